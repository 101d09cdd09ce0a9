// The command loop: prompt, one line, the host escapes and otherwise the
// line translator; every abandoned line comes back here by LoopJump.
#pragma once

#include "base/errors.h"
#include "base/program_key.h"
// keep_line: the line editor's pre-load that the next prompt keeps.
#include "screen/line_reader.h"

constexpr int kInputLineSize = 513;

// Never returns; the job ends through uEXIT.
[[noreturn]] void QRB_MainLoop(int argc, char** argv, char** envp);

// Translates input_line (mode as translate_line): a typed line's syntax
// error returns to the prompt with the line offered again; an entered
// line's raises the syntax error.
void uTokenizeInputLine(int mode);

// Runs the named program as an immediate RUN.
void run_prog(const char* name);

// Acts on a LoopJump code as the loop does after the jump.
void loop_act_on(LoopCode code);

void uDisplayPrompt();
const char* GetPrompt();
// A first and a last "_" of text become blanks (in place).
void uUscoreToSpace(char* text);
// BBBYE into uAUTOBYE; set_auto_bye sets it (and the line end that a
// played keystroke file then ends with).
void uAutoBYEout();
void set_auto_bye(int on);

// Source access lies with the program key (base/program_key.h).

// Host escapes of a typed line: 1 when the escape took the line.
int uSYScall(char* line);

// The layer's record holds what this header defines.
#include "shell/shell_state.h"
