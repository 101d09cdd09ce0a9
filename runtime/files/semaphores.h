// The job's guards on its installation's semaphores: take and give on the
// System V set or on the test-and-set records (qrt/sem_ops.h), and the repair
// of semaphores a dead job left taken. Without shared memory both do nothing.
//
// A give undoes the way its take did: a take with the kernel's undo and a
// give without it would leave an adjustment that raises the value to 2 when
// the process ends.
#pragma once

#include <sys/types.h>

// Takes semaphore n for this job; a failure is fatal 9182.
void uSEMv(int n);
// Gives it back; a record held by another process is run-time error 9183,
// other failures fatal 9182.
void uSEMp(int n);
// The job-table guard of the job's start: taken with the kernel's undo
// whatever BBSEMUNDO says, so that a start killed inside it leaves it free.
// On test-and-set records, where nothing is undone, a record whose holder
// has died is freed first. Given back with uSEMp.
void take_start_job_guard();
// Gives back every semaphore this process still holds (the end of the job,
// also a fatal one).
void release_held_semaphores();
// uSEMctl of the installation's set or records; an unknown command prints
// "Unknown semctl value %d" and gives -1.
int uSEMctl_job(int n, int cmd);
// One-second waits spent on test-and-set records.
long uPROFsleep_xmem();
// Repair after a dead job, semaphores 0 to 5 + extra partitions: a taken
// semaphore whose last operation was pid's is given back, a value other than
// 0 or 1 is set to 1. A semaphore a live process holds stays taken.
void uCLRsems(pid_t pid);
// Gives back every guard whose holder has died, whoever it was (a start
// killed inside its clean-up of dead jobs holds guards but no job slot): a
// taken semaphore whose last operation was made by a process that no longer
// exists, a record whose holder no longer exists. Semaphore except (the
// caller's own) is left alone.
void free_guards_of_dead_holders(int except);
