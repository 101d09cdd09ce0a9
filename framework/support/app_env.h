// The application environment file: named sections of name=value lines that
// give a component its working directory, executable, options and
// environment when it is started (the setting LanguageIniFile names it).
//
// Lines hold at most 512 characters and leading white space is skipped.
// Blank lines and lines beginning with "#" are skipped; "[" or "(" opens a
// section "[ name ]" (letters, digits and "_"; closed by "]" or ")"); a line
// beginning with a letter or digit is split at its last "="; any other line
// is an error. Reading stops at the first error, whose code is the result.
#pragma once

#include <ctime>

// Result codes.
constexpr int kAppEnvOk = 1;
constexpr int kAppEnvNoFile = 2;
constexpr int kAppEnvNotFound = 3;
constexpr int kAppEnvEmptyName = 4;
constexpr int kAppEnvNoMemory = 6;
constexpr int kAppEnvTwice = 7;
constexpr int kAppEnvNoSection = 8;
constexpr int kAppEnvBadChar = 9;
constexpr int kAppEnvNoCloser = 10;
constexpr int kAppEnvNoEquals = 11;
constexpr int kAppEnvTooLong = 12;

constexpr int kAppEnvNoWatch = 1;  // flag: the file is not watched for changes
constexpr int kAppEnvLineMax = 512;
constexpr int kAppIniValueMax = 256;  // each output of ReadIniFile, with its NUL

struct HVAppEnvLine {
  HVAppEnvLine* next;  // newest first
  char* name;
  char* value;
};

struct HVApp;

struct HVAppEnv {
  HVAppEnv* next;  // newest first
  char* name;
  HVApp* app;
  HVAppEnvLine* lines;
};

struct HVApp {
  int line_no;  // the last line read, for error reports
  int flags;
  char path[256];
  time_t mtime;
  time_t checked;
  HVAppEnv* sections;
  int result;
};

extern "C" {
// Reads the file; the record comes back in every case but out of memory.
int HVAppEnvInitialize(const char* path, int flags, HVApp** app);
HVAppEnv* HVAppEnvFindEntry(HVApp* app, const char* section);
// The value of name from the first section, else the second: 1, 3 or 12.
int HVAppEnvGetEnv(HVAppEnv* first, HVAppEnv* second, const char* name, char* out, int size);
// name=value texts of both sections (the first's win), sorted by name, each
// NUL-ended, ending with an empty text; null when there are no lines.
char* HVAppEnvCreateEnvBlock(HVAppEnv* first, HVAppEnv* second);
void HVAppEnvFreeEnvBlock(char* block);
void HVAppEnvFree(HVApp* app);
int HVAppEnvLineNo(HVApp* app);
// The start-up look-up of a component: 0 when nothing stands in the way of
// the start (the outputs filled, or empty without LanguageIniFile), 1 with
// error set when the file is unusable. Each output holds 256 bytes.
int ReadIniFile(HVApp** app, char** env, const char* server, const char* second, char* workdir, char* exe,
                char* options, char* error);
// The section names of a server: its name after the last "\" without its
// extension, and the second name as given.
void GetSectionNames(char* section, char* second_section, const char* server, const char* second);
}
