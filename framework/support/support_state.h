// The support layer's process state: the values that the support modules
// keep once per process and that other modules read, under the system's
// names, with one reset. Every framework process is single-threaded, so
// none of it is locked.
#pragma once

#include <map>
#include <string>

// The two report hooks of the HV wrappers: a text and a number.
using HVReportFunc = void (*)(const char* text, int number);

struct SupportState {
  // log_writer
  int Debug = 0;                   // the log level: a set of bits
  bool max_log_size_read = false;  // MaxLogSize is read once per process
  long long max_log_bytes = 0;     // 0: no limit
  // message_catalogue
  bool message_file_read = false;  // MessageFile is read once per process
  char message_file[256] = {};
  std::map<int, std::string> message_file_texts;  // code -> text of the file
  // os_calls
  HVReportFunc err_func = nullptr;   // HVSysSetErrFunc
  HVReportFunc warn_func = nullptr;  // HVSysSetWarnFunc
  // registry_naming
  bool proj_read = false;  // Proj is read once per process
  std::string proj;        // its value, empty when unset
  // component_start
  int core_count = 0;  // calls of HVHandleCore
};

SupportState& support_state();
// Everything back to its state at process start.
void reset_support_state();
