// The job's guards on its installation's semaphores: take and give on the
// System V set or on the test-and-set records (qrt/sem_ops.h), and the repair
// of semaphores a dead job left taken. Without shared memory both do nothing.
#pragma once

#include <sys/types.h>

// Takes semaphore n for this job; a failure is fatal 9182.
void uSEMv(int n);
// Gives it back; a record held by another process is run-time error 9183,
// other failures fatal 9182.
void uSEMp(int n);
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
