// Small ELF files for the updater's tests: a header and one program header, as a linker writes
// them for a position-independent executable, padded to the size asked for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace test_support {

struct ElfShape {
  std::uint16_t machine = 62;  // e_machine: x86_64
  std::uint16_t type = 3;      // ET_DYN
  bool elf64 = true;
  bool little_endian = true;
  bool interpreter = true;  // a PT_INTERP program header (an executable, not a shared library)
  std::uint64_t entry = 0x1040;
};

std::string elf_image(const ElfShape& shape = {}, std::size_t size = 4096);

}  // namespace test_support
