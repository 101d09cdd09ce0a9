// qrttdf500 [terminal]: writes the terminal definition file of the terminal
// (the argument, else TERM) on standard output, warnings on standard error.
#include <cstdio>

#include "tdf_writer.h"

int main(int argc, char** argv) {
  termdef::TermcapEntry entry;
  const char* name = termdef::load_asked_entry(argc, argv, entry);
  if (name == nullptr) return 1;
  TdfOutput out = write_tdf(name, entry);
  std::fwrite(out.warnings.data(), 1, out.warnings.size(), stderr);
  std::fwrite(out.text.data(), 1, out.text.size(), stdout);
  return 0;
}
