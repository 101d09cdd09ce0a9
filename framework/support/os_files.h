// Files of the operating-system layer: sizes and kinds, copy, rename across
// file systems, comparison, truncation and full paths.
#pragma once

#include <sys/types.h>

extern "C" {
long long HVfilesize(const char* path);  // -1 when it cannot be examined
int HVIsDir(const char* path);
int HVFileExists(const char* path);
// 1 when writing is refused for lack of permission.
int HVReadOnlyAccess(const char* path);
// Copies into a new or emptied file: 0 or the errno.
int HVCopyFile(const char* from, const char* to);
// Renames; across file systems copies and deletes the source (when that
// delete fails, deletes the copy and gives the rename's result).
int HVRenameOrCopy(const char* from, const char* to);
int HVftruncate_current(int fd, off_t length);
// 0 equal, 1 different, -1 when one cannot be opened.
int HVCompareFiles(const char* a, const char* b);
// A path from "/" (or a drive letter and ":") as given, else below the
// current directory with a leading "./" dropped; into out (size bytes).
void HVGetFullPath(char* out, int size, const char* path);
}
