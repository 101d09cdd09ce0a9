// The job table: one slot for every job of the installation, held for the
// job's whole life; the slot number is the job number (SYS(9)). At start the
// job frees the slots, locks and file-control bits that dead jobs of this
// machine left, takes its slot and fills its record; while it runs it keeps
// its own record current; at its end it frees the slot.
//
// Area layout (machine byte order): a header {u16 job slots, u16 slots
// reserved for fixed terminal numbers, 4 bytes}, then one JOBREC per slot,
// job n at 8 + (n - 1) x 100. The table is changed only under its guard;
// a job changes its own record without it.
//
// The layer does not attach the area: the attaching code hands it in
// (job_table_attach). Without an area the job runs single user in slot 1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "qrt/shared_area.h"

// Type bit 8: the job has the focus (monitor's label FOC).
constexpr uint16_t kJobFocus = 8;

// What the attaching code hands in. take gives 0 or -1; give hears whether
// the area changed (a shared-file user writes it back then). take_at_start
// is the job start's take, one that a start killed inside it never leaves
// taken (take when empty). repair runs at every start under the guard with
// the pids of the dead jobs found (none, maybe), before their locks and
// files are cleaned, so that it can give back the guards dead processes
// held.
struct JobArea {
  uint8_t* area = nullptr;
  int slots = 0;
  int (*take)() = nullptr;
  int (*take_at_start)() = nullptr;
  int (*give)(bool changed) = nullptr;
  // Writes job n's record back after a change of the job's own record
  // outside the guard; empty when the area is the shared memory itself.
  void (*write_record)(int n, const JOBREC& record) = nullptr;
  void (*repair)(const uint32_t* pids, int n) = nullptr;
};

void job_table_attach(const JobArea& area);
void job_table_detach();

// Forced job numbers of the -T option: none, or the terminal number (-Tx).
constexpr int kForcedNone = -1;
constexpr int kForcedByPort = 65534;

// Takes the job's slot (the start-up sequence) and keeps its number; the
// job's terminal number (SYS(4)) is set too. forced: kForcedNone, the slot
// of -T<n>, or kForcedByPort. Fatal 9129, 9178, 9180 or 9181 as the table
// gives.
void uSETjob(int forced);
// Frees the job's slot (the end of the job).
void uFREEjob();

int uGETmax_jobs();
int uPORTno();
const char* GetCuserid();
int uGETbbttyno();
// With QRTNTCOMMS "Y" and QRTNTCOMMPORT set: "COM" and the port number into
// out (16 bytes), and the number; else -1.
int GetNtCommPort(char* out);
// The device field of the job's record: "IP" and the last octet with the
// four octets in bytes 6 to 9 for a graphical client with a dotted IPv4
// address (unless BBIPTTY is "N"); inside a window of the window manager the
// terminal name it answers; else standard input's device without "/dev/".
std::string uPsuedo_tty();
// For tests only: the window manager's information program at path in place
// of the system's (nullptr: the system's again).
void set_window_info_for_tests(const char* path);
// The terminal number from BBTTYNO or the BBTTYS line file, -1 none; a
// lookup that finds nothing leaves its warning in *warning.
int uGsys4(std::string* warning);

// Changes of this job's own record.
void uSETprog();
void uSETbbuser(const char* text);
// The current shared procedure of the job (14 bytes, packed by the module
// layer for the monitor), and its clearing.
void set_current_procedure(const uint8_t* packed);
void uRESETslib_ent();
void uPUTjstat(bool set, uint32_t bits);
uint32_t uGETjstat();
void uJOBflag(int n, uint16_t type);
uint16_t uJOBtype();
void uFGsys4(int n);
void uBGsys4();
void uNEWpid(uint32_t old_pid, uint32_t new_pid);
// What the framework's CF package reports of the job (qrt/cf_framework.h).
extern "C" {
void uCFDBGcalled(void);
void uCFNEXTcalled(void);
}
// The statement trace (BBSTMT), for the statement the engine starts: its
// line number, the line node's physical line field and the physical line
// position of the node.
void uDoSTMTtrace(int32_t line_number, int32_t physical_field, int32_t physical_position);
// 0 off, 1 "Y", 2 "P", 3 "R", 4 "F".
int stmt_trace_level();

// Other jobs' records. Where the layer holds a copy of the table (a shared
// file), job_table_refresh reads it afresh under the guard first.
void job_table_refresh();
long uJOBlkup(int n, uint32_t* status);
long uJOBin_use(int n);
int uJOBsys9(uint32_t pid);
// The number of the in-use record of pid, looked for once; -1 none.
int job_of_pid(uint32_t pid);
void uGETprog_name(int n, char* out);
// A copy of job n's record (n from 1); false outside the table.
bool uREADjob_copy(int n, JOBREC* out);

// The table as the consolidated log shows it, header and end line included.
std::string job_table_state(const char* title);
void uLogJobTableState(const char* title);

// True when a record's process has gone (the signal test says no such
// process; a process of another user still counts as alive).
bool job_process_dead(uint32_t pid);

// A job slot for a program that is no run-time (the lock front end's jobs):
// the first free slot, filled under the guard with this process, the
// program name and the type; its number, or 0 when none is free or the
// guard fails.
int take_program_job(const char* program, uint16_t type);
// Frees slot n when this process holds it.
void free_program_job(int n);
