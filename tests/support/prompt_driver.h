// Lines typed at the prompt, in-process: each is handed to the line
// translator the way the command loop hands over a line read from the
// terminal, so numbered lines are stored and immediate ones run.
#pragma once

#include <cstdio>
#include <string>

#include "base/errors.h"
#include "compiler/line_translator.h"
#include "shell/command_loop.h"

namespace qrt_test {

// What type_at_prompt gives for a line that ended normally.
constexpr int kLineEnded = -1;

// Types text at the prompt. The line that ends by a loop jump gives the
// run-time error it carries, else the line's syntax error (0 when it carries
// neither, as a refused line does).
inline int type_at_prompt(const std::string& text) {
  std::snprintf(input_line, sizeof input_line, "%s", text.c_str());
  try {
    uTokenizeInputLine(0);
  } catch (const LoopJump& j) {
    return j.error != 0 ? j.error : synerr;
  }
  return kLineEnded;
}

}  // namespace qrt_test
