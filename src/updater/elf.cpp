/*
 * Decides from a file's bytes whether it is an ELF program for a given machine. check_program goes
 * from the outside in: identification, word size and byte order, processor, type, entry point, and
 * last the program header table. Each step makes the next one's reads valid, because read_uint
 * does no bounds checks of its own. this_machine supplies the build's own values, chosen at
 * compile time, and build_target derives the update target's name from them.
 */
#include "updater/elf.h"

#include <cstring>
#include <string>

namespace updater {

namespace {

constexpr std::uint16_t kEtExec = 2;
constexpr std::uint16_t kEtDyn = 3;
constexpr std::uint32_t kPtInterp = 3;

// Reads an unsigned integer of `size` bytes at `at` in the file's byte order.
std::uint64_t read_uint(std::string_view file, std::size_t at, std::size_t size, bool little) {
  // The caller must make sure that at + size lies within the file. Bytes are taken from the most
  // significant down: for the little-endian pair 3E 00, the loop reads 00 and then 3E, giving 62.
  // The cast to an unsigned byte keeps values above 127 from being sign-extended.
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < size; ++i) {
    auto byte = static_cast<std::uint8_t>(file[at + (little ? size - 1 - i : i)]);
    v = (v << 8) | byte;
  }
  return v;
}

const char* machine_name(std::uint16_t machine) {
  switch (machine) {
    case 3:
      return "x86 (32-bit)";
    case 40:
      return "ARM (32-bit)";
    case 62:
      return "x86_64";
    case 183:
      return "aarch64";
    case 243:
      return "RISC-V";
    default:
      return nullptr;
  }
}

}  // namespace

const Machine& this_machine() {
#if defined(__x86_64__)
  static const Machine m{"x86_64", true, true, 62};
#elif defined(__aarch64__) && defined(__AARCH64EL__)
  static const Machine m{"aarch64", true, true, 183};
#elif defined(__riscv) && __riscv_xlen == 64
  static const Machine m{"riscv64", true, true, 243};
#else
  static const Machine m{"", true, true, 0};
#endif
  return m;
}

std::string_view build_target() {
  // Static because the function returns a view, which needs a string that outlives the call.
  static const std::string target =
      this_machine().name.empty() ? "" : "linux-" + std::string(this_machine().name);
  return target;
}

Status check_program(std::string_view file, const Machine& machine) {
  // The identification takes 16 bytes, so the indexed reads below stay inside. The magic is split
  // into two literals because E is a hex digit and would otherwise be read as part of the \x7f
  // escape.
  if (file.size() < 16 || std::memcmp(file.data(),
                                      "\x7f"
                                      "ELF",
                                      4) != 0)
    return Error{"it is not an ELF file"};
  const bool elf64 = file[4] == 2;
  const bool little = file[5] == 1;
  // Byte 4 is the class (1 for 32-bit, 2 for 64-bit), byte 5 the byte order (1 little, 2 big) and
  // byte 6 the ELF version. Without this check, an invalid class would pass as 32-bit and an
  // invalid order as big-endian.
  if ((file[4] != 1 && file[4] != 2) || (file[5] != 1 && file[5] != 2) || file[6] != 1) {
    return Error{"its ELF identification is malformed"};
  }
  if (elf64 != machine.elf64) return Error{elf64 ? "it is a 64-bit program" : "it is a 32-bit program"};
  if (little != machine.little_endian) return Error{"its byte order is not this computer's"};
  const std::size_t header_size = elf64 ? 64 : 52;
  // Covers the fixed-offset reads below: the furthest ends at byte 58 of 64 in the 64-bit header
  // and at byte 46 of 52 in the 32-bit one.
  if (file.size() < header_size) return Error{"its ELF header is cut off"};
  const auto type = static_cast<std::uint16_t>(read_uint(file, 16, 2, little));
  const auto arch = static_cast<std::uint16_t>(read_uint(file, 18, 2, little));
  if (arch != machine.elf_machine) {
    const char* name = machine_name(arch);
    return Error{std::string("it is a program for another processor (") +
                 (name != nullptr ? name : "machine " + std::to_string(arch)) + ")"};
  }
  if (type != kEtExec && type != kEtDyn)
    return Error{"it is not an executable (ELF type " + std::to_string(type) + ")"};
  const std::size_t word = elf64 ? 8 : 4;
  const std::uint64_t entry = read_uint(file, 24, word, little);
  // The entry address comes before this field and is one word long, so the table's offset is read
  // at 32 in a 64-bit file and at 28 in a 32-bit one.
  const std::uint64_t phoff = read_uint(file, 24 + word, word, little);
  const std::uint64_t phentsize = read_uint(file, elf64 ? 54 : 42, 2, little);
  const std::uint64_t phnum = read_uint(file, elf64 ? 56 : 44, 2, little);
  if (entry == 0) return Error{"it has no entry point"};
  const std::uint64_t min_entry = elf64 ? 56 : 32;
  // phoff is compared with the size first, so the subtraction cannot wrap. The product of two
  // 16-bit values fits easily in 64 bits. In a 1000-byte file with the table at 64, 936 bytes
  // remain: 13 entries of 56 bytes need 728 and pass, 17 need 952 and fail.
  if (phnum == 0 || phentsize < min_entry || phoff > file.size() || phnum * phentsize > file.size() - phoff) {
    return Error{"its program headers are missing or cut off"};
  }
  if (type == kEtDyn) {
    bool interpreter = false;
    for (std::uint64_t i = 0; i < phnum && !interpreter; ++i) {
      // The segment type is the first four bytes of an entry in both classes. The table check
      // above keeps each of these reads inside the file.
      interpreter = read_uint(file, static_cast<std::size_t>(phoff + i * phentsize), 4, little) == kPtInterp;
    }
    if (!interpreter) return Error{"it is a shared library, not a program"};
  }
  return ok_status();
}

}  // namespace updater
