// Only a program for this machine takes the program's place.
#include "updater/elf.h"

#include <gtest/gtest.h>

#include "support/elf_image.h"

namespace {

using test_support::elf_image;
using test_support::ElfShape;

TEST(UpdaterElf, OnlyAProgramForThisMachine) {
  // The last field is the ELF machine number a file has to carry: 62 here, 183 for the arm64 build
  // further down.
  const updater::Machine x86_64{"x86_64", true, true, 62};
  // The 64-byte ELF header survives this cut and the program headers lose their last 20 bytes,
  // which sets this case apart from the one cut to 40 bytes, inside the header itself.
  std::string cut_headers = elf_image();
  cut_headers.resize(100);  // the header says its program headers run to byte 120
  std::string no_headers = elf_image();
  no_headers[56] = 0;  // e_phnum
  // Byte 4 is the ELF class, where 1 means 32-bit and 2 means 64-bit; 7 is neither.
  std::string bad_class = elf_image();
  bad_class[4] = 7;

  // The exact text is compared, so a file refused for the wrong reason fails too. A
  // position-independent executable and a shared library share an ELF type, and the interpreter
  // tells them apart. The 32-bit row also has a foreign machine number, which pins that its class
  // is what gets reported.
  const struct {
    const char* name;
    std::string file;
    std::string outcome;  // "" when it is accepted
  } cases[] = {
      {"a position-independent executable", elf_image(), ""},
      {"a fixed-address executable", elf_image({.type = 2, .interpreter = false}), ""},
      {"a program for arm64", elf_image({.machine = 183}), "it is a program for another processor (aarch64)"},
      {"a program for RISC-V", elf_image({.machine = 243}), "it is a program for another processor (RISC-V)"},
      {"an unknown processor", elf_image({.machine = 9999}),
       "it is a program for another processor (machine 9999)"},
      {"a 32-bit program", elf_image({.machine = 3, .elf64 = false}), "it is a 32-bit program"},
      {"big-endian", elf_image({.little_endian = false}), "its byte order is not this computer's"},
      {"a shared library", elf_image({.interpreter = false}), "it is a shared library, not a program"},
      {"an object file", elf_image({.type = 1}), "it is not an executable (ELF type 1)"},
      {"a core dump", elf_image({.type = 4}), "it is not an executable (ELF type 4)"},
      {"no entry point", elf_image({.entry = 0}), "it has no entry point"},
      {"program headers cut off", cut_headers, "its program headers are missing or cut off"},
      {"no program headers", no_headers, "its program headers are missing or cut off"},
      {"a malformed identification", bad_class, "its ELF identification is malformed"},
      {"a header cut off", elf_image().substr(0, 40), "its ELF header is cut off"},
      {"a shell script", "#!/bin/sh\necho this is no program\n", "it is not an ELF file"},
      {"an empty file", "", "it is not an ELF file"},
  };
  for (const auto& c : cases) {
    auto checked = updater::check_program(c.file, x86_64);
    // error() is read only for a refused file; an accepted one becomes "", matching the table's
    // convention.
    EXPECT_EQ(checked ? "" : checked.error(), c.outcome) << c.name;
  }
  // And the other way round: an x86_64 program is foreign to an arm64 build.
  auto on_arm = updater::check_program(elf_image(), updater::Machine{"aarch64", true, true, 183});
  // The message names the processor the file was built for, not the one doing the check.
  EXPECT_EQ(on_arm ? "" : on_arm.error(), "it is a program for another processor (x86_64)");
}

// The update target follows the machine the program was built for.
TEST(UpdaterElf, TheTargetIsTheBuildsMachine) {
#if defined(__x86_64__)
  // These values are chosen at compile time, so a build for a third processor skips them and still
  // runs the check on its own file below.
  EXPECT_EQ(updater::build_target(), "linux-x86_64");
  EXPECT_EQ(updater::this_machine().elf_machine, 62);
#elif defined(__aarch64__)
  EXPECT_EQ(updater::build_target(), "linux-aarch64");
  EXPECT_EQ(updater::this_machine().elf_machine, 183);
#endif
  // This test program is itself a program for this machine.
  std::FILE* self = std::fopen("/proc/self/exe", "rb");
  ASSERT_NE(self, nullptr);
  std::string head(4096, '\0');
  // Shrinks the buffer to what was read, so a short read leaves no zero padding that could pass
  // for file content.
  head.resize(std::fread(head.data(), 1, head.size(), self));
  std::fclose(self);
  // The first 4096 bytes are enough to be accepted, so the check must not demand the rest of the
  // file.
  auto checked = updater::check_program(head, updater::this_machine());
  EXPECT_TRUE(checked.ok()) << checked.error();
}

}  // namespace
