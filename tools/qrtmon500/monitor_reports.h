// The monitor's text reports: the lock, job and file control tables with the
// procedure library (R), and the semaphore set (X). The line builders are
// the ones the job and lock actions show.
#pragma once

#include <string>

#include "qrt/shared_area.h"

// One job line (job from 1), by BBMONJOBFMT when it is set; at most 199
// characters.
std::string FormatJobText(int job, const JOBREC& rec);
// The job heading lines: kind 2 the titles, kind 3 the dashes.
std::string FormatJobHdr(int kind);
std::string lock_line(const LOCKREC& rec, const LOCKHIGH& high, bool large);
// File control entry n's line: name, open count, mode and the jobs using it.
std::string file_line(int n, const FCREC& rec);

void report();
void semaphores();
