// Whether a file is a program this computer can run: an ELF executable of the running build's
// architecture. An update is checked before it takes the program's place, since a program for
// another machine (or no program at all) would leave nothing that starts.
#pragma once

#include <cstdint>
#include <string_view>

#include "util/result.h"

namespace updater {

struct Machine {
  std::string_view name;  // as the update target names it: "x86_64", "aarch64"
  bool elf64 = true;
  bool little_endian = true;
  std::uint16_t elf_machine = 0;  // e_machine
};

// The machine this program was built for; its name is empty on one the updater does not know.
const Machine& this_machine();

// This build's entry in the manifest's "platforms": "linux-" and the machine's name; empty when
// the machine is not known, and then nothing is offered.
std::string_view build_target();

// Whether `file` (the whole file) is an ELF executable for `machine`: the identification, the
// type (a fixed-address executable, or a position-independent one that names its interpreter,
// unlike a shared library), the machine, an entry point, and program headers inside the file.
// Errors say what is wrong, for a user text.
Status check_program(std::string_view file, const Machine& machine);

}  // namespace updater
