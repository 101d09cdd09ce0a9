// The ini reader: sections of key=value lines in a text file, read afresh at
// every call (nothing is cached). The file is the one named by the
// environment variable APPSERVERINI, else "appserver.ini" in the current
// directory, unless a call names its own.
//
// A section opens at a line "[name]" or "(name)" (either closer after either
// opener; names compare without regard to case) and ends at the next line
// that begins with "[" or "(". A key line is the key, "=" and the value,
// with no blank before the "="; keys compare without regard to case. A value
// that ends with "\" goes on with the next line, joined by a newline, up to
// 1,023 characters. "$NAME" in a value is the environment variable's value,
// "$$" one "$"; at most 10 references are handled in one value.
//
// The file is outside input: every result is cut to the caller's size and
// NUL-terminated, whatever the file holds.
#pragma once

#include <string>

constexpr int kIniSectionLineMax = 256;  // characters of a line searched for a section
constexpr int kIniKeyLineMax = 1024;     // characters of a line read for a key
constexpr int kIniValueMax = 1023;       // a value with its continuations
constexpr int kIniMaxReferences = 10;    // "$" references handled in one value

// Called with each key, its value and the user value; non-zero stops.
using HVEnvVarFunc = int (*)(const char* key, const char* value, void* user);

extern "C" {
// The value of key in section, else default, into out (at most size - 1
// characters and a NUL), with its environment references expanded.
void HVGetPrivateProfileString(const char* section, const char* key, const char* def, char* out, int size,
                               const char* file);
// The key of the first line of the section whose value begins with value
// (without regard to case), else default.
void HVGetPrivateProfileStringReverse(const char* section, const char* value, const char* def, char* out,
                                      int size, const char* file);
// Each line of the section that does not begin with prefix (none: every
// line), NUL-terminated one after the other into out while it fits; blank,
// "#" and ";" lines are skipped. 0 when the section is not there.
int HVGetEnvVars(const char* section, char* out, int size, const char* prefix, const char* file);
// Calls f for each key=value line of the section, the value expanded.
void HVEnumerateEnvVars(const char* section, const char* file, void* user, HVEnvVarFunc f);
// The ini file's name into out (256 bytes): 0 a readable regular file, 1 not
// a regular file, 2 missing, 3 cannot be opened.
int HVIniFileCheck(char* out);
void GetDefaultIniFile(char* out);

// A key of "Server Settings": an absent or empty value sets *size to 0, a
// present one leaves it unchanged. 0.
int HCAgetenv(const char* key, char* out, int* size);
// The same for any section.
int HCAgetenvEx(const char* section, const char* key, char* out, int* size);
int HCAgetenvUserEx(const char* section, const char* key, char* out, int* size);
// Every key absent (size 0, result 0).
int HCAgetenvSkel(const char* key, char* out, int* size);
int HCAgetenvSkelLang(const char* key, char* out, int* size);
int HCAgetenvSkelKeys(const char* key, char* out, int* size);
int HCAgetenvVerdane(const char* key, char* out, int* size);
}

// The main section of the framework's ini file.
constexpr const char* kServerSettings = "Server Settings";

// Environment references of text expanded into out (size bytes); a
// replacement that would not fit is left as written.
void expand_env_references(const char* text, char* out, int size);
// A key of "Server Settings" as a string, empty when absent.
std::string server_setting(const char* key);
