// The job's attachment to its installation's shared area (records and layout
// in qrt/shared_area.h): the IPC keys, one of three modes, the job's copy of
// the master header, the positions of the tables and the guarded transfer of
// their areas.
//
// Modes, exactly one a job:
//   shared memory  the anchor and main segments attached, the semaphore set
//                  (or, when the installation has none, the test-and-set
//                  records) as guards;
//   shared file    BBSHARE names the file: it is opened once for the life of
//                  the process (a close anywhere would drop every record lock
//                  the process holds), guards are one-byte record locks at
//                  300002 (locks), 300004 (jobs), 300006 (file control), and
//                  the lock and file control areas are read into a work
//                  buffer while their guard is held, written back on release;
//   single user    the BBSHARE file cannot be opened: one job slot, guards do
//                  nothing, tables read as zeros.
//
// A reader could break: in shared-file mode uLTpos, uLTposHigh, uLThdr_pos and
// uFCpos point into the work buffer and are valid only while the guard of
// their table is held; job records and user memory are reached there only
// through uREADjob, uWRITEjob and uSMin_umem, uSMout_umem (uJTpos and uUMpos
// are nullptr). A single user has no positions at all (nullptr).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "qrt/shared_area.h"

// Keys.
int GetBBShmKey();
int GetBBMaxMultiShm();
// c of the installation number, 0 without one, -1 when out of range; keys
// as for SetShmKeys.
int AttachMultiShmBanArea(bool large, int* anchor, int* main, int* sem);
// The job's keys from BBLARGEFILES, BBSHMKEY and BBMAXMULTISHM; fatal 9877
// for an installation number out of range.
void uSHMinitkeys();
const ShmKeys& shm_keys();
// The key of the message queue between the installation's jobs: the
// installation's own for a numbered shared-memory installation, else 9998.
int job_message_queue_key();

// Start-up attachment: the mode from BBSHARE, then the segments and the set
// (fatal 9125 when an installation is not there), BBSEMUNDO and BBSEMNO
// (fatal 9182 outside 1 .. extra partitions), the master header.
void uLattach();
// The shared-memory part: 1 attached, 0 not.
int uSHMattach();
// Copies the master header for the mode and sets the table positions.
void uSETsm_sf();
// BBSEMNO again after a change of the configuration; a bad value is ignored.
void uSETbbsemno();
// Detaches both segments or closes the shared file; the job is then single
// user. Guards held are not given back here.
void uLrlse();

// The group of the installation's objects: the anchor's, or the shared
// file's; -1 for a single user.
gid_t installation_group();
// Gives a file or a message queue this job has just made for the users of
// the installation (link table, procedure-library file, port file, port
// queue) kSharedObjectMode, whatever the umask, and the installation's
// group (kept when the job cannot give it).
void share_file_with_installation(int fd);
void share_queue_with_installation(int qid);

int uUSEshm();     // 1 with shared memory
int Net_User();    // 1 unless single user
int uSHMfile();    // 1 in shared-file mode
const M_HDR& uSHMhdr();
// Bytes of the main segment as its anchor gives them; 0 when not attached.
uint32_t uSHMsize();
unsigned char* uSHMpos();  // main segment, nullptr without shared memory
int uSHMfd();              // shared file descriptor, -1 without one

// Semaphore state the guards use.
int shm_semid();            // -1 without a set
bool shm_use_testandset();  // the SEMREC records stand in for the set
SEMREC* shm_semrecs();
int shm_sem_flags();        // SEM_UNDO with BBSEMUNDO=Y, else 0
int shm_extra_sems();       // lock partitions beyond the first
int shm_sem_saving();       // semaphore-saving (no-unlock) mode
int shm_partition();        // BBSEMNO, 0 = partition 0
pid_t shm_pid();

// Table positions (see the header comment for shared-file mode).
unsigned char* uJTpos();     // job 1's record
unsigned char* uLThdr_pos(); // lock table header
unsigned char* uLTpos();     // partition 0's first entry
unsigned char* uLTposHigh(); // first high-halves record, nullptr without large files
// The lock queue area of a shared-memory installation (its header first);
// nullptr elsewhere, or where its words are not aligned for atomic use.
unsigned char* lock_queue_pos();
unsigned char* uFCpos();     // first file control entry
unsigned char* uUMpos();     // user memory header
unsigned char* uSHMLIB();    // procedure library when the anchor flags it, else nullptr
int uSHMsys4_MaxJobSlots();
int uIsMonSwapStack();
int IsNTRealInodes();
bool shm_large_files();

// Guards, each around one table operation. The lock-table guard of a
// partition is its semaphore and then, in shared memory, its front
// (qrt/lock_fronts.h): the guard every program but the lock layer's own
// additions and removals takes.
void uLKjobs();
void uUNLKjobs();
void uLTLOCK();
void uLTUNLK(int changed);
void uLTLOCKsem(int partition);
void uLTUNLKsem(int changed, int partition);
void uLOCKfc();
void uUNLKfc(int changed);
void uLOCKserno();
void uUNLKserno();
// Area transfers of shared-file mode (no-ops otherwise): the lock and file
// control areas into the work buffer and back, user memory at an offset.
void uSMin_locks();
void uSMout_locks();
void uSMin_fc();
void uSMout_fc();
void uSMin_umem(unsigned char* buffer, std::size_t offset, std::size_t n);
void uSMout_umem(const unsigned char* buffer, std::size_t offset, std::size_t n);

// Job records, n from 1: copies of the 100 bytes.
const JOBREC* uGETjob(int n);
void uREADjob(int n, JOBREC* buffer);
void uWRITEjob(int n, const JOBREC* buffer);
// Shared-file mode only: the previous traced line of record n.
void uWRITEline(int n, uint16_t value);
// Lock entry n of all partitions (from 0), and its high halves with large files.
void uGETLK(int n, LOCKREC* rec, LOCKHIGH* high, bool* large);
void uPUTLK(int n, const LOCKREC* rec);
// File control entry n (from 0).
void uGETfc(int n, FCREC* rec);
void uPUTfc(int n, const FCREC* rec);

// Swap-stack records of job n (from 1).
void uWriteMonSwapStackRec(int job, int i, char type, const char* name);
void uClearMonSwapStackRec(int job);
// This job's record rewritten from its program levels: one entry of type
// '1' and the program name a level.
void uMonSwapStackUpd();

// The installation serial counter: raised and returned under semaphore 4;
// -1 without shared memory.
long uRDOS_serno();
void uResetRDOS_serno();
