// The administration programs' own fatal errors: each is logged as "Fatal
// MONITOR error, code = ", reported on the terminal and ends the program with
// exit status 1 after the operator's line.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

constexpr int kMonSegmentCreate = 9125;
constexpr int kMonSegmentAttach = 9126;
constexpr int kMonSemaphoreCreate = 9127;
constexpr int kMonSemaphoreInit = 9128;
constexpr int kMonInstallationNumber = 9877;

// The size the size hint names when shared memory cannot be created.
void monitor_error_size(std::size_t total);
// In window mode the monitor shows a fatal report in its own window: show
// gets the lines (the last one the key prompt), waits for a key and ends
// window mode. Without one the report is printed.
using FatalWindow = void (*)(const std::vector<std::string>& lines);
void monitor_fatal_window(FatalWindow show);
[[noreturn]] void uMonSPLAT(int code);
// A shared-file write that did not complete: the code from the error number
// (47 for a bad descriptor, -152 for a file too large or a partial write,
// else 9138), exit status 1.
[[noreturn]] void uMonRTERR(int error_number, bool partial);
// Prints the fatel-error line and returns.
void uMonFATAL(int code);
