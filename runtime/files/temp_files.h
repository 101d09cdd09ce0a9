// Job-private temporary files: made by one exclusive create, readable and
// writable by the job's user alone.
#pragma once

#include <cstddef>

// Creates directory/prefix + 6 random letters and digits + extension (as
// given, when given) with O_RDWR|O_CREAT|O_EXCL|O_CLOEXEC and mode 0600,
// trying new letters while the name exists. Without a directory the file
// goes to BBTMP, or to the current directory when BBTMP is unset. The path (at most size - 1 characters)
// goes to path; returns the descriptor, or -1 with errno set.
int uMKTEMP(const char* directory, const char* prefix, const char* extension, char* path,
            std::size_t size);
