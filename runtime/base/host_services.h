// Host services of the job: the current-directory cache and the change of
// directory under the job's root, the home and root directories of start-up,
// the process id and CPU time, and the OSCALLS allow-list.
#pragma once

#include <cstddef>
#include <string>

// Directory cache.
void uCWDinit();
void uCWDset(const char* text);
// Copies n bytes of the cached current directory (filled from the host when
// empty) into buffer.
void uGETCWD(char* buffer, std::size_t n);
// 0 on success, the host's failure result, or -1 when the new directory lies
// outside the job's root (check_root set); the process then stays where it was.
int uCHDIR(const char* path, int check_root);

// 1 when path begins with root at a separator boundary ("/srv/root2" is not
// under "/srv/root").
int path_under_root(const char* path, const char* root);

// Start-up: BBHOME becomes the current directory, BBROOT the root (kept in
// uGLOB). Returns 0 or the fatal code the job must end with (9402, 9160, 9174).
int init_home_and_root();
// The remembered home directory, empty when BBHOME was unset.
const char* home_directory();

// A file name no file has yet: three letters from a counter, "a" and the
// process id, with the directory in front and the extension behind when given.
void uUNIQUE(const char* directory, char* buffer, const char* extension);
void set_unique_counter(unsigned value);

// Make a directory, remove a directory tree: mkdir and rm through the host
// command runner (under the allow-list), the name one quoted argument.
// The runner's status.
int uMKDIR(const char* directory);
int uDELDIR(const char* directory);
// Renames a file, copying it across file systems: 0, -8 failure, -9 the
// target exists, -10 the source does not exist.
int uDOrename(const char* from, const char* to);

// Process.
int uGETpid();
void uCPUinit();
// CPU time used, in tenths of a second.
long uCPUtime(int user_only);

// Allow-list.
constexpr int kOSCallsAllowed = 1;
constexpr int kOSCallsRefused = 2;
int OSCmdInitialize(const char* file);
// A loaded list without entries: every command refused (a bad list fails closed).
void oscalls_load_empty();
void OSCmdCleanup();
// 1 allowed, 2 refused; 1 whenever no list is loaded. A "+" pattern allows a
// shell builtin only when equal to it, and a word holding "/" only when it
// spells the whole word, or reaches it with a "*" (standing behind a "/" of
// the pattern when the rest holds a "/") and the word has no ".." component.
int OSCmdIsAllowed(const char* word);
// Whether an allow-list (possibly empty) is loaded.
bool oscalls_list_loaded();
// A whole command line under the list: split at unquoted ";", "&", "|" and
// newline, the first word of every piece must be a plain command name
// (letters, digits, "_", "-", ".", "/", "+"; no shell keyword) that the list
// allows. A backquote or "$(" anywhere, an unquoted redirection or
// parenthesis, and "${" or "$'" outside single quotes refuse it. 1 allowed,
// 2 refused; 1 whenever no list is loaded.
int oscalls_command_allowed(const char* command);
// The search path a host command gets while a list is loaded: of the
// directories of path (the job's PATH; the system's standard path when
// unset), the absolute ones that only root can change (they and every
// directory above them owned by root, writable by neither group nor others),
// each once in its canonical form. With none left, those of the standard
// path; never an empty text, which would mean the current directory.
std::string secure_search_path(const char* path);
// For tests that watch the list's commands through stand-in programs: dir is
// kept on that search path as a directory of root's would be (nullptr: no
// longer). Nothing in the run-time calls it.
void keep_search_directory_for_tests(const char* dir);
// The text of an error code, "" for 0 and 1.
const char* OSCmdGetErrorString(int code);
