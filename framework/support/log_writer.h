// The one report function of the framework, LogInfo, and the server log it
// appends to. A message passes the level filter against the process's log
// level (a set of bits), takes its text from the message catalogue, gets the
// caller's text and number, the errno explanation and the process id, and
// goes time-stamped into the server log (the setting ServerLog, default
// "appserver.log"), which is rotated by size. A level-8 message ends the
// process with status 1.
//
// Each line is written under a one-byte lock of the log, held from the open
// to the close, so that lines of processes sharing the log never mix.
#pragma once

// Message levels that pass whatever the log level holds.
constexpr int kLogAlways = 6;
constexpr int kLogFatal = 8;    // written, then the process ends with status 1
constexpr int kLogClient = 11;  // client calls and exchanges

extern "C" {
void LogInfo(int level, int code, const char* text, int number);
// Sets the log level and returns it; GetLogDebugFlag reads it.
int LogDebugInfo(int level);
int GetLogDebugFlag(void);
// Reads the setting LOGLEVEL (at most 4 characters) into the log level when
// it is present; 0.
int UpdateLogLevel(void);
// Appends one time-stamped line to the server log; an empty line is not
// written, and a log that cannot be opened gets the line on standard error.
// Level and flag are not used.
void AddToMessageLog(const char* line, int level, int flag);
}

// Whether a message of the level passes the filter of the log level.
bool log_level_passes(int level, int log_level);
