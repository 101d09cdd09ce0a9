// The CALL package "SQL": registration, the routine table and the
// dispatcher. Each routine runs with the terminal-key signals held off; a
// query error returns to the CALL with its number in the status argument.
#include "query/sql_package.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "interp/interp_state.h"
#include "interp/line_manager.h"
#include "interp/program_verbs.h"
#include "qrt/usr_interface.h"
#include "query/compile_driver.h"
#include "query/line_entry.h"
#include "query/query_state.h"

namespace {

constexpr int kSqlRoutines = 6;
enum Routine : int { kQsql = 1, kQsqlEnd = 2, kQsqlBf = 3, kQsqlIc = 4, kQsqlChk = 5 };
// A routine's number is its index; 0 names no routine.
const char* const qSQLfunctions[kSqlRoutines] = {"SQL0",   "QSQL",   "QSQLEND",
                                                 "QSQLBF", "QSQLIC", "QSQLCHK"};
// Argument templates by routine number; null checks nothing.
const char* const kTemplates[kSqlRoutines] = {nullptr, "exxn", nullptr, "ens", "esxs", "exxns"};

// The terminal's interrupt and quit keys are held while a routine runs and
// take effect after it.
class KeySignalsHeld {
 public:
  KeySignalsHeld() {
    sigset_t keys;
    sigemptyset(&keys);
    sigaddset(&keys, SIGINT);
    sigaddset(&keys, SIGQUIT);
    sigprocmask(SIG_BLOCK, &keys, &saved_);
  }
  ~KeySignalsHeld() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }
  KeySignalsHeld(const KeySignalsHeld&) = delete;
  KeySignalsHeld& operator=(const KeySignalsHeld&) = delete;

 private:
  sigset_t saved_{};
};

// QSQL and QSQLCHK. The lines entered may move the caller's running line in
// the code store; its place is kept. A failure stores its number in the
// status argument and returns to the CALL.
void compile(bool check) {
  int failed = 0;
  keep_running_place([&] {
    try {
      qSQLgen(check);
    } catch (const QueryFailure& f) {
      failed = f.number;
    }
  });
  if (failed != 0) {
    USRnput(3, failed);
    return;
  }
  if (check) return;
  // The report runs from its first line: at once from an immediate line,
  // after the CALL from a program line.
  uLsetnxtlno(kFirstGenerated);
}

}  // namespace

void qSQL() {
  int routine = USRfunction();
  if (routine < 1 || routine >= kSqlRoutines) USRerror();
  uUSRachk(kTemplates[routine]);
  {
    KeySignalsHeld held;
    switch (routine) {
      case kQsql: compile(false); break;
      case kQsqlChk: compile(true); break;
      case kQsqlEnd: qSQLend(); break;
      case kQsqlBf: qSQLbf(); break;
      case kQsqlIc: qSQLic(); break;
      default: break;
    }
  }
  USRrtn();
}

int qSQLinit() {
  if (USRinit("SQL", qSQL, kSqlRoutines, qSQLfunctions) != 0) {
    std::fputs("\nFailed to initialise SQL package\n", stderr);
    std::exit(1);
  }
  return 0;
}
