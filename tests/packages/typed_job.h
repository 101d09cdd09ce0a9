// A job at its prompt whose lines wait for their echo, with the files of its
// directory at hand.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/prompt_job.h"

namespace pkg_test {

using Env = std::vector<std::pair<std::string, std::string>>;

class TypedJob : public qrt_test::PromptJob {
 public:
  using PromptJob::PromptJob;
  std::string type(const std::string& line) { return type_echoed(line); }
  // Types each line; the output of the last.
  std::string lines(const std::vector<std::string>& ls) {
    std::string out;
    for (const std::string& l : ls) out = type(l);
    return out;
  }
  // What a file of the job's directory holds, and the file removed.
  std::string take(const std::string& name) {
    const std::filesystem::path p = dir() / name;
    std::ifstream in(p);
    std::stringstream b;
    b << in.rdbuf();
    std::filesystem::remove(p);
    return b.str();
  }
};

// The numbers a line printed, in order.
inline std::vector<long> numbers(const std::string& shown) {
  std::vector<long> out;
  std::istringstream in(shown);
  long v;
  while (in >> v) out.push_back(v);
  return out;
}

}  // namespace pkg_test
