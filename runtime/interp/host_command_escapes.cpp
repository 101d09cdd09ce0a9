// EXECUTE and EXECPIPE at run time: the command text from string register A,
// run through the host-command runner (and its allow-list).
#include "interp/host_command_escapes.h"

#include <string>

#include "base/command_runner.h"
#include "interp/engine.h"
#include "interp/registers.h"
#include "interp/string_target.h"

namespace {

constexpr std::size_t kMaxCommand = 511;

std::string command_text() {
  const uint8_t* p = str_data(strA);
  std::size_t n = strA.length;
  if (n > kMaxCommand) n = kMaxCommand;
  std::string text(reinterpret_cast<const char*>(p), n);
  // A command ends at a NUL: nothing behind it reaches the shell.
  std::size_t nul = text.find('\0');
  if (nul != std::string::npos) text.resize(nul);
  return text;
}

}  // namespace

int esc_execute() {
  uNres1(uEXECUTE(command_text().c_str()));
  return 0;
}

int esc_execpipe() {
  std::string out;
  int status = uEXECPIPE(command_text().c_str(), out, str2.length);
  // A refused command runs nothing and leaves the variable as it was.
  if (status != kErrRefusedByOSCalls)
    store_into(str2, reinterpret_cast<const uint8_t*>(out.data()), static_cast<uint32_t>(out.size()));
  uNres1(status);
  return 0;
}

void install_host_command_escapes() {
  set_escape(op::esc(op::EXECUTE), esc_execute);
  set_escape(op::esc(op::EXECPIPE), esc_execpipe);
}
