// Start-up and end of a job: the command line, the order in which the job
// comes up, the sign-on banner, the one orderly exit and its clean-up, and
// the consolidated log lines at both ends.
#pragma once

#include <cstdint>
#include <string>

#include "base/job_end.h"
#include "base/job_state.h"

constexpr uint16_t kTaskNone = 65535;
constexpr uint16_t kTaskPort = 65534;

// Entry pieces in start-up order.
void GenInit(int argc, char** argv, char** envp);
void main_part1(int argc, char** argv);
void uMAIN(int argc, char** argv, char** envp);
void uMAIN_part1(int argc, char** argv);
void uMAIN_part2();
// Memory pool and tables (fatal 14 when the pool is too small).
void uCONFIGURE();
// The further settings of uMAIN_part2, read in their order, each by the
// layer that uses it.
void read_further_settings();
// The banner (unless a program argument or web mode) and NEW; the first
// thing the command loop does, which on its return acts as after NEW.
void main_part2();

// Index of the program argument, or -1; sets the mode flags on the way.
int uGet_command_args(int argc, char** argv);

// The clean-up sequence that uEXIT runs once (installed as its hook).
void clean_up_job();
// The initialisers that depend on settings, run again after every stored
// setting (installed as a hook of the configuration table).
void rerun_setting_initialisers(const char* name, int at_startup);
// The configuration file (BBENV) read into the settings table, the
// initialisers run once behind all of its entries.
void read_settings_file();

int is_BJOB();
void uChangeJobToFG();

// Consolidated log (BBCONSOLIDATEDLOG): open for appending, append and
// flush, close. Write does nothing unless the log is open.
bool uOpenConsolidatedLog();
void uWriteConsolidatedLog(const char* text);
void uCloseConsolidatedLog();
// Name of the consolidated log, "" when unset or 256 characters or more.
const char* consolidated_log_name();

// Current time as the platform's 26-character date text, newline included.
std::string uTimeNow();
// "Quorten Business Language Rev 5.30.00 ".
void GetProductVersionString(char* buffer);
const char* uDATE();
// The banner lines as the console receives them.
std::string banner_text();

// The layer's record holds what this header defines.
#include "shell/shell_state.h"
