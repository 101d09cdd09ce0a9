// Stands in for a program that another one starts: it appends to the file
// that QRT_ARGV_RECORD names one line a argument ("argv[i]=..."), the name
// of the process that started it ("parent=..."), and for an argument
// beginning "@!" the lines of the file it names, then exits 0.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  const char* record = std::getenv("QRT_ARGV_RECORD");
  if (!record) return 2;
  std::ofstream out(record, std::ios::app);
  for (int i = 0; i < argc; ++i) out << "argv[" << i << "]=" << argv[i] << "\n";
  std::string parent;
  std::ifstream comm("/proc/" + std::to_string(::getppid()) + "/comm");
  std::getline(comm, parent);
  out << "parent=" << parent << "\n";
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("@!", 0) != 0) continue;
    std::ifstream batch(a.substr(2));
    for (std::string line; std::getline(batch, line);) out << "batch: " << line << "\n";
  }
  return 0;
}
