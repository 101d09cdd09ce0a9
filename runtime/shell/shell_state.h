// The shell's job state: one record of the command loop's line, the ENTER
// and batch files in progress and the command line the job started with,
// under the system's names (bound below), with one reset. Module-private
// state stays with its module.
#pragma once

#include <cstdint>
#include <cstdio>

// The sizes the fields hold.
#include "shell/command_loop.h"
#include "shell/startup.h"

// Include files nest three deep; a name holds 334 characters.
constexpr int kMaxIncludeLevel = 3;
constexpr int kIncludeNameSize = 335;

struct ShellState {
  // command_loop
  char input_line[kInputLineSize]{};
  int uAUTOBYE = 0;  // BBBYE: end the job at the prompt
  int uAUTORET = 0;  // BBRETURN
  // enter_input
  FILE* ent_f = nullptr;  // the open source file of an ENTER
  int EnterLines = 0;  // physical line of the last line read
  int TotalLines = 0;  // lines read in this ENTER
  int nbatch = 0;  // open batch files
  // The include stack of an ENTER: per level the outer stream, the outer
  // file's line count to go on with, and the include file's name.
  int IncludeLevel = 0;
  FILE* SaveIncFiles[kMaxIncludeLevel]{};
  int EnterLineCount[kMaxIncludeLevel]{};
  char IncFileNames[kMaxIncludeLevel][kIncludeNameSize]{};
  // hot_keys
  // A hot-key shell command runs.
  int hot_on = 0;
  // startup
  // Process-wide state of the job.
  int is_bg = 0;  // 1 background job
  int32_t uSIGS = 0;  // interrupt handlers also in a background job
  uint16_t uTask_no = kTaskNone;  // requested job slot: 65535 none, 65534 the port's
  int16_t uNxtarg = -1;  // index of the program argument, -1 none
  int job_argc = 0;
  char** job_argv = nullptr;
};

extern ShellState shell_state;

// Every field back to the value a new job starts with.
void shell_state_reset();

// The system's names, bound to the fields.
inline char (&input_line)[kInputLineSize] = shell_state.input_line;
inline int& uAUTOBYE = shell_state.uAUTOBYE;
inline int& uAUTORET = shell_state.uAUTORET;
inline FILE*& ent_f = shell_state.ent_f;
inline int& EnterLines = shell_state.EnterLines;
inline int& TotalLines = shell_state.TotalLines;
inline int& nbatch = shell_state.nbatch;
inline int& IncludeLevel = shell_state.IncludeLevel;
inline FILE* (&SaveIncFiles)[kMaxIncludeLevel] = shell_state.SaveIncFiles;
inline int (&EnterLineCount)[kMaxIncludeLevel] = shell_state.EnterLineCount;
inline char (&IncFileNames)[kMaxIncludeLevel][kIncludeNameSize] = shell_state.IncFileNames;
inline int& hot_on = shell_state.hot_on;
inline int& is_bg = shell_state.is_bg;
inline int32_t& uSIGS = shell_state.uSIGS;
inline uint16_t& uTask_no = shell_state.uTask_no;
inline int16_t& uNxtarg = shell_state.uNxtarg;
inline int& job_argc = shell_state.job_argc;
inline char**& job_argv = shell_state.job_argv;
