// Where program files are: the default extension, the case of names on
// disk, the program directories of BBPROGS, the search list of BBPATH and
// BBSEARCH, compressed programs, and the creation and backup of the files
// that SAVE and REPLACE write.
#pragma once

#include "store/store_state.h"

#include <string>

// BBEXTN (kept with a leading "."), BBCASE; read at start-up and whenever
// they change.
void read_extension_setting();
void read_case_setting();
const char* program_extension();
int upper_case_names();

// The name with the default extension appended unless its last component
// already ends in it (compared without regard to case).
std::string with_extension(const std::string& name);
// Sets the current program name from a path: its last component, in the
// case that BBCASE gives names on disk.
void uSETpnam(const char* name);
// The last component of the name folded to capitals or small letters.
std::string fold_name(const std::string& name, bool upper);

// True for an explicit path: a leading "/", or "!" or "=" (which is
// removed, and the rest left-trimmed).
bool uPATHesc(std::string* name);
// Opens a program read-only; failing that, with every "." made "_".
int uOPprog(const std::string& path);
// Open with creation: the file is made when absent and, when it exists and
// a backup extension is configured, the old file is kept as its backup
// first. An exclusive create is one open. A symbolic link in the file's place
// is never followed. -1 on failure (errno set; ELOOP for a link), -2 when an
// exclusive create finds the file or a link.
int uPopen(const std::string& path, int flags, int mode);
// Renames the file to its backup name (a link of that name is replaced
// itself, never written through) and creates the path empty; false when the
// rename fails.
bool uBACKUP(const std::string& path, int mode);
// The path the file of path is backed up to (extension from BBBACKUP).
std::string backup_name(const std::string& path, const std::string& extension);

// "dir/" for the first directory of a colon-separated list ("/" for none).
std::string uGETfirst(const char* list);

// Search list.
void uSEAinit();
int search_entries();
// mode -1: the first existing path replaces name (0); mode 0 or more: the
// first path that opens with that mode replaces name, its descriptor is
// returned. -1 when none.
int uCHKsearch(std::string* name, int mode);
int uSEAget(std::string* name);

// Finds and opens a program file for reading: the name as an explicit path;
// else with the extension and case in the program directories (or here),
// then on the search list, then as a table link (store_hooks' program_link);
// -1 when there is none. opened receives the path.
int uUNIopen(const std::string& name, std::string* opened);
