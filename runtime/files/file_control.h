// The file control table: the registration of every file a channel opens,
// shared or exclusive, so that jobs can refuse each other's exclusive opens.
// Until the installation's shared area is attached the table holds only
// this job's channels: every registration succeeds, and a file counts as
// open while one of this job's channels has it.
#pragma once

#include <sys/stat.h>

// Register the file open on channel (descriptor fd, host status st): 0, or
// -1 when the table refuses it.
int uFCshare(int channel, int fd, const struct stat& st);
int uFCexclusive(int channel, int fd, const struct stat& st);
// The channel's registration ends.
void uFCclose(int channel);
// 1 when a channel has the file of status st (same inode and device) open.
int uFileIsOpen(const struct stat& st);
