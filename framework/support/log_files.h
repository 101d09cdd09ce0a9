// General log files: a log handle names a file, writes time-stamped lines
// under a one-byte lock, keeps the file below a size limit by moving it
// aside to "<path>.prev", and opens the file again when it was deleted
// underneath it. Also the time stamps and dated names that both this and
// the server log use.
//
// A stamp reads "15/Dec/2026 05:24:39 text" (with milliseconds
// "15/Dec/2026 05:24:39.123 text"); a dated name "appserver.log.15Dec2026".
#pragma once

#include <cstdint>
#include <cstdio>

// Flags of a log handle.
constexpr int kLogMillis = 1;     // milliseconds in the stamp
constexpr int kLogPerLine = 2;    // the file is opened for each line and closed after it
constexpr int kLogNoStamp = 4;    // no time stamp
constexpr int kLogNoLock = 8;     // no lock around a write
constexpr int kLogTruncate = 16;  // the first open empties the file

constexpr int kLogPathMax = 256;
constexpr int kLogLineMax = 2048;  // a stamped line longer than this gets a buffer of its own

struct HVLog {
  char path[kLogPathMax];
  int limit;  // bytes, 0: no limit
  int flags;
  char second[kLogPathMax];  // kept for the caller
  int value;                 // kept for the caller
  int16_t lines;             // starts at 100
  int16_t opened;            // the file was opened before
  FILE* file;                // null while closed
};

extern "C" {
// The stamped text into out (size bytes, cut to fit); an absent text (also
// an empty one for TimeStampLogEx) writes nothing. The HV forms return the
// length; flag kLogMillis adds milliseconds.
void TimeStampLogEx(const char* text, char* out, int size, char date_sep, char time_sep);
int HVTimeStampLogEx(const char* text, char* out, int size, char date_sep, char time_sep, int flags);
void TimeStampLog(const char* text, char* out, int size);
int HVTimeStampLog(const char* text, char* out, int size);
// Today's dated name of base into out (size bytes).
void LogFileNameDate(const char* base, char* out, int size);
void HVLogFileNameDate(const char* base, char* out, int size);

// A new handle with its file open (closed again at once with kLogPerLine),
// or null when the file cannot be opened.
HVLog* HVOpenLogFile(const char* path, int limit, int flags, const char* second, int value);
// One line; a null handle or a closed log writes it to standard error.
void HVLogLine(HVLog* log, const char* text, int unused);
void HVCloseLogFile(HVLog* log);
// Replaces the first "#p" (else the first "#P") of path, a buffer of size
// bytes, by the process id; 1 when replaced.
int HVSubPidNo(char* path, int size);
// The file's size, 0 when it cannot be examined.
long long LogFileSize(const char* path);
void HVLogStrError(int error, char* out, int size);
void HVWriteEventLog(void);
}
