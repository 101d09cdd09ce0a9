// The emulator's file commands on the host's files. Each reports its
// failures on standard output and returns; BYE ends the program.
#pragma once

#include "qrtcli500/command_line.h"

namespace aoscli {

// Runs one typed line: a known command, or the line as typed through the
// host's shell.
void run_line(const std::string& typed);

}  // namespace aoscli
