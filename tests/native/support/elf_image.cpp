/*
 * Builds an ELF file in memory from a zero-filled string. The identification bytes are set
 * directly, and every multi-byte field goes through put(), which applies the byte order of the
 * shape. Word size decides both the width and the offset of the later fields.
 */
#include "support/elf_image.h"

#include <algorithm>

namespace test_support {

namespace {

void put(std::string& out, std::size_t at, std::uint64_t value, std::size_t size, bool little) {
  for (std::size_t i = 0; i < size; ++i) {
    auto byte = static_cast<char>((value >> (8 * i)) & 0xFF);
    // Big-endian mirrors the index: 0x1040 in two bytes is 40 10 in little-endian and 10 40 in
    // big-endian.
    out[at + (little ? i : size - 1 - i)] = byte;
  }
}

}  // namespace

std::string elf_image(const ElfShape& shape, std::size_t size) {
  const bool l = shape.little_endian;
  const std::size_t word = shape.elf64 ? 8 : 4;
  const std::size_t header = shape.elf64 ? 64 : 52;
  const std::size_t phentsize = shape.elf64 ? 56 : 32;
  // Both headers always fit, so the writes below stay in range even for size 0: 64 + 56 = 120
  // bytes, or 52 + 32 = 84.
  std::string out(std::max(size, header + phentsize), '\0');
  out[0] = '\x7f';
  out[1] = 'E';
  out[2] = 'L';
  out[3] = 'F';
  out[4] = shape.elf64 ? 2 : 1;
  out[5] = l ? 1 : 2;
  out[6] = 1;
  put(out, 16, shape.type, 2, l);
  put(out, 18, shape.machine, 2, l);
  put(out, 20, 1, 4, l);                              // e_version
  put(out, 24, shape.entry, word, l);                 // e_entry
  put(out, 24 + word, header, word, l);               // e_phoff
  put(out, shape.elf64 ? 52 : 40, header, 2, l);      // e_ehsize
  put(out, shape.elf64 ? 54 : 42, phentsize, 2, l);   // e_phentsize
  put(out, shape.elf64 ? 56 : 44, 1, 2, l);           // e_phnum
  put(out, header, shape.interpreter ? 3 : 1, 4, l);  // p_type: PT_INTERP or PT_LOAD
  for (std::size_t i = header + phentsize; i < out.size(); ++i) out[i] = static_cast<char>(i * 7 % 251);
  return out;
}

}  // namespace test_support
