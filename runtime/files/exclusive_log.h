// The exclusive-failure log (BBLOGEXFAIL): when an exclusive open is refused
// because other jobs hold the file, a report of the refused open, the file
// control entries of the file, the jobs that hold it, and what "ps -f" says
// of their processes.
#pragma once

#include <sys/stat.h>

#include <cstdio>

#include "files/job_table.h"

// Appends the report to the log named by BBLOGEXFAIL ("." and the pid
// added at start-up: log names the file as it is then).
void uLogExclusiveError(const char* log, int channel, int fd, const char* name, const struct stat& status);
// The file's entries and the lines of the jobs whose bits are set; the jobs'
// pids into pids (at most max), their count returned.
int get_files(FILE* out, const struct stat& status, long* pids, int max);
// One job line.
void show_job(FILE* out, int job, const JOBREC& record);
