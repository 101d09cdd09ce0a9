// The monitor's log: one record for every action that changes the
// installation and for every fatal error, appended to QRTMON.LOG (MONITOR.LOG
// under the program name "monitor") in BBMONLOGDIR, else the current
// directory. A log that cannot be opened loses the record.
#pragma once

#include <string>

#include "qrt/shared_area.h"

constexpr int kLogCreatedSharedFile = 1;
constexpr int kLogCreatedSharedMemory = 2;
constexpr int kLogErrorDeletingSharedFile = 3;
constexpr int kLogDeletedSharedFile = 4;
constexpr int kLogErrorDeletingSharedMemory = 5;
constexpr int kLogErrorRemovingSemaphores = 6;
constexpr int kLogDeletedSharedMemory = 7;
constexpr int kLogFatal = 13;
constexpr int kLogErrorDeletingJob = 14;
constexpr int kLogDeletedJob = 15;
constexpr int kLogErrorInterruptingJob = 16;
constexpr int kLogInterruptedJob = 17;
constexpr int kLogErrorTerminatingJob = 18;
constexpr int kLogTerminatedJob = 19;
constexpr int kLogDeletedLock = 20;

// The name the program was started by; it chooses the file and the first word.
void monitor_log_program(const char* argv0);
const char* monitor_program_name();
// Path of the log file.
const char* monitor_log_path();
// Appends one record: message number, and the job number, lock entry number
// or fatal code it names; errno is the system error number of the failed
// step. details follows a job or lock message.
void uLOG(int message, long value = 0, int error_number = 0, const char* details = nullptr);

// The details that follow a job message: the heading, its dashes and job
// (number from 1) as the record reads before the action.
std::string log_job_details(int job, const JOBREC& rec);
// The details that follow a lock message, entry numbered from 1.
std::string log_lock_details(int entry, const LOCKREC& rec, const LOCKHIGH& high, bool large);
