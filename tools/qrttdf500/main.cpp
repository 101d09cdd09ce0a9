// qrttdf500 [terminal]: writes the terminal definition file of the terminal
// (the argument, else TERM) on standard output, warnings on standard error.
#include <cstdio>
#include <cstdlib>

#include "qrttdf500/tdf_writer.h"

int main(int argc, char** argv) {
  const char* name = argc > 1 ? argv[1] : std::getenv("TERM");
  if (name == nullptr || *name == '\0') {
    std::fputs("TERM variable is not set. Can not continue.\n", stderr);
    return 1;
  }
  termdef::TermcapEntry entry;
  termdef::LoadStatus st = entry.load(name);
  if (st != termdef::LoadStatus::kOk) {
    std::fputs(termdef::load_message(st), stderr);
    return 1;
  }
  TdfOutput out = write_tdf(name, entry);
  std::fwrite(out.warnings.data(), 1, out.warnings.size(), stderr);
  std::fwrite(out.text.data(), 1, out.text.size(), stdout);
  return 0;
}
