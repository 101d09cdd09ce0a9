// DELETE and RENAME of files, links and directories, and the side links of
// files deleted while a channel of the job has them open.
//
// DELETE removes the target of a link, not the link, and a directory with
// everything in it. A file that a channel of this job has open keeps its
// descriptor (the channel's kind gets kKindDeletedOpen added, and the pool
// never parks it); with BBDELFILE set it also keeps a hard link named
// "<directory>/.<BBDELFILE>.<job>.<channel>" until that channel closes.
// RENAME renames a file, or moves a link to the new name.
//
// Which channels have a file open is told by the channel inode table (uICB,
// filled by uICBput when a file is bound to a channel); a channel without an
// entry is judged by its descriptor.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>

// DELETE and RENAME: 0, or the run-time error number (the statements raise
// it, or give it as their result in the error-returning form).
int uDELETEit(const char* name);
int uRENAMEit(const char* old_name, const char* new_name);

// The side-link base of a host path: its directory part up to its last "/"
// (nothing when there is none), ".", the BBDELFILE text.
void uMakeDelBase(const char* name, char* base, std::size_t size);
// The side link of the file named by host path for channel chan.
void side_link_name(const char* host, int chan, char* out, std::size_t size);
// 1 when the path, without a trailing "/", is a leading part of the current
// directory (character by character).
int uINUSE(const char* path);
// Removes a host file: 0, or -1 with errno set.
int uUNLINK(const char* path);

// The channel inode table: the inode and device of the file bound to each
// channel (0 when none).
void uICBput(int chan, const struct stat& st);
void uICBclear(int chan);
// Whether the channel's entry (or, without one, its descriptor) names the
// file of st.
bool channel_has_file(int chan, const struct stat& st);
