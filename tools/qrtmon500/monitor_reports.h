// The monitor's text reports: the lock, job and file control tables with the
// procedure library (R), and the semaphore set (X). The line builders are
// the ones the job and lock actions show.
#pragma once

#include <string>

#include "qrt/shared_area.h"

// What a job line shows in its program field: the program, the shared
// procedure the job runs in its place (the browser's toggle), or, for a
// search, the procedure followed by the program.
enum class ProgramShown { kProgram, kProcedure, kSearch };
// The program field: the program name, or, with procedure tracing on in
// the installation and a procedure in the job's record, ">" and the
// procedure's name (followed by the program for a search).
std::string GetJobProgname(const JOBREC& rec, ProgramShown shown);
// One job line (job from 1), by BBMONJOBFMT when it is set; at most 199
// characters.
std::string FormatJobText(int job, const JOBREC& rec, ProgramShown shown = ProgramShown::kProgram);
// The job heading lines: kind 2 the titles, kind 3 the dashes.
std::string FormatJobHdr(int kind);
std::string lock_line(const LOCKREC& rec, const LOCKHIGH& high, bool large);
// File control entry n's line: name, open count, mode and the jobs using it.
std::string file_line(int n, const FCREC& rec);

void report();
// The window-mode library report: shared memory only.
void w2_procedures();
void semaphores();
