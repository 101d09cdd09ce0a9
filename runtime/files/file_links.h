// File links: another name under which a program opens a file. The link
// type (uLINKtype, from BBLINK and BBLINKTYPE) chooses one of three kinds:
//   TABLE     records of the link table file named by BBLINK ("BBLINK" by
//             default): 160-byte records, record n at byte 160 * n, byte 0
//             1 for a record in use, bytes 1-80 the link's canonical DG name
//             and bytes 81-159 its target, both NUL-terminated;
//   SYMBOLIC  the host's symbolic links;
//   PSEUDO    small files whose text is "@LINK:" and the target, ended by a
//             blank, a new line or the end of the data; 128 bytes, zero
//             padded (with BBLINKTYPE=B or M exactly the text, and files of
//             any size are examined).
// The link table file is shared by every job of the installation; adding and
// removing a record hold a byte lock on byte 0 of the file from the search
// to the write. Link files and table records are outside input: a chain is
// followed at most kMaxLinkSteps times and a longer one, like a symbolic
// link target of kSymbolicTargetMax characters or more, raises 9153.
#pragma once

#include <cstddef>
#include <string>

constexpr int kLinkNone = 0;
constexpr int kLinkTable = 1;
constexpr int kLinkSymbolic = 2;
constexpr int kLinkPseudo = 3;

constexpr std::size_t kLinkRecordBytes = 160;
constexpr std::size_t kLinkNameAt = 1, kLinkNameBytes = 80;
constexpr std::size_t kLinkTargetAt = 81, kLinkTargetBytes = 79;
constexpr std::size_t kLinkSearchBlock = 44 * kLinkRecordBytes;
constexpr std::size_t kLinkFileBytes = 128;
constexpr std::size_t kSymbolicTargetMax = 80;
constexpr int kMaxLinkSteps = 40;

// The link type by the settings: 1 when BBLINK is set; otherwise the first
// letter of BBLINKTYPE: T 1, S 2, P 3, B or M 3 with link files of any size;
// another letter 0; unset 2.
int uLINKtype();
// BBLINKTYPE asks for link files of any size.
bool uWASM47();
// Whether BBLINK is set.
bool uBBLINKset();

// --- the link table file ---
// Takes the table's name from BBLINK ("BBLINK" when unset).
void uLINKinit();
// Closes the table (it is opened again, by its name then, on next use) and
// restarts the search position.
void uLINKclose();
// Opens the table when it is not open yet: read/write, else read-only;
// failing that the table counts as unavailable until uLINKclose.
void uOPNlnk();
// Creates the table (0666) and opens it.
void uCRElnk();
// The descriptor of the open table, 0 not yet opened, -1 unavailable.
int link_table_fd();
// Circular search from where the last one ended: the record number of the
// link, or -1; the record found stays in the current record.
int uFNDlnk(const char* name);
// Record n into the current record: 0, or -1 when no whole record is there.
int uGETlnk(int n);
// The current record written as record n (a short write raises 9147).
void uPUTlnk(int n);
// The first record number that is free or past the end.
int uNEWlnk();
// The current record (kLinkRecordBytes bytes).
unsigned char* link_record();

// --- resolution ---
// The name replaced by its table target: 0 when a link was found, else -1.
int uTABLEresolve(char* name);
// Follows host symbolic links of source into result (size bytes with the
// terminator); host_form 0 takes and gives DG names (a name that is no link
// is looked up on the program search path). 0 when a link was followed, 1
// when none.
int uSYMBOLICresolve(const char* source, char* result, std::size_t size, int host_form);
// Tests the file at path for being a link file: 0 yes (its text kept for
// uWBUFlink), -1 no. With *fd of -1 the path is opened with flags (and, when
// that fails, looked up on the search path, the found path replacing it);
// the descriptor is left in *fd.
int uOPlnkm47(char* path, int* fd, int flags);
// The target of the link file last tested, at most kDgPathMax characters.
void uWBUFlink(char* name);
// Follows link files from path: 0 when at least one was followed (result
// the final name in DG form under the root, else "!" and its host path),
// -1 otherwise.
int uPSEUDOresolve(int* fd, char* path, int flags, char* result);
// Resolution by the link type, in place: 0 when a link replaced the name.
int uRESOLVE(char* name);
// Table resolution for OPEN: 1 when the name is no table link; 0 when the
// name and host path were replaced by the target's, and *error then holds
// 0 or the error of cleaning the target (which OPEN reports).
int uOPEN_tresolve(char* name, char* host, int* error, int printer_class);
// The host path of a program's file name as OPEN finds it (the case rule,
// the current directory, BBROOT, table links) into host (size bytes): 0, or -1.
int uOPENhost_path(const char* name, char* host, int size);

// The program search's last step: with table links (or none configured),
// the name in canonical form replaced by the host path of its target; false
// when it is no table link.
bool program_table_link(std::string* name);

// --- creation and removal ---
// Makes link a link to target (typed: the target as the program typed it,
// which a link file holds): 0, -1 (exists or the table is unavailable) or -2
// (the symbolic link call failed; errno tells why).
int uADDlnk(const char* link, const char* target, const char* typed);
// A link file made by one exclusive create: 0 or -1.
int uADDm47lnk(const char* link, const char* target);
// Removes a link: 0 or -1.
int uRMlnk(const char* link);
