// The clean-up daemon's passes over its installation: semaphores left taken
// by dead processes, then job records of dead jobs, and in the same pass
// their lock entries and file-control bits. Reports go to standard output.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

struct ObitOptions {
  bool large = false;
  int retries = 10;   // -R
  int seconds = 10;   // -S: between passes and one semaphore wait
  bool verbose = false;
};

ObitOptions parse_obit_options(int argc, char** argv);
// Local time as ctime gives it, without its line end.
std::string obit_time();
// Report name of semaphore n.
std::string obit_sem_name(int n);
// The time, the message, the system's error text when one is set; exit 1.
[[noreturn]] void obit_fatal(const char* message);

// One pass; false when the installation has gone.
bool obit_pass(const ObitOptions& options);
