// The base layer's job state: one record of every value that the base
// modules keep for the job and that other modules read, under the system's
// names (bound below), with one reset. Module-private state stays with its
// module.
#pragma once

#include <termios.h>

#include <csignal>
#include <cstdint>

// Masks on the high word for each precision (uOVMASK, uRCMASK).
constexpr uint32_t kMask4 = 0xFFFFFFFFu;
constexpr uint32_t kMask6 = 0xFFFF8000u;
constexpr uint32_t kMask8 = 0;
// Words of the input definition block uIDEF, and two of its values.
constexpr int kIdefWords = 14;
constexpr int kNoKey = 255;    // a key word that names no key
constexpr int line_len = 256;  // longest typed line
constexpr int kBrkWords = 13;  // words of the break record uBRK
// Words of the job-state block uGLOB.
constexpr int kGlobWords = 229;

struct BaseState {
  // arith64
  int32_t uPRECISION = 8;  // 4, 6 or 8 significant bytes
  uint32_t uOVMASK = kMask8;  // store check
  uint32_t uRCMASK = 0;  // check of arithmetic results
  int16_t uBBOFLOW = 1;  // 0 when BBOVERFLOW is N; chooses the quotient check
  int32_t uAscPrecision = 8;  // bytes that ASC converts
  bool asc_wide = false;  // BBASCX: ASC takes the last 8 bytes, signed
  // calendar
  // Calendar settings of the job, set by the start-up initialisers.
  int32_t uJulianFlags = 0x92A;  // the flag word
  int32_t uBASEDATE = 1900;  // base century
  int32_t uJDWINDOW = 68;  // two-digit-year window
  int32_t date_window_given = 0;  // BBDATEWINDOW was given
  int32_t uBBATINPYR = 3;  // year digits taken by the input statements, 2 to 4
  int32_t uBBZEROJD = 0;  // BBZEROJD is on: the zero date is day 0
  int32_t uBBCLBXDATE = 0;  // BBCLBXDATE is on: the Calbrix flag word by default
  // command_runner
  // BBEXECRETURN's bits, taken only when a setting is stored.
  int32_t exec_return_bits = 0;
  // dialects
  // The Calbrix and M47 modes: the start-up sets both to 1 just before the
  // packages' initialisers run, and each module clears its own unless
  // BBEXTENSION names its dialect. A new job's record keeps them 0.
  int is_CLBX = 0;
  int is_M47 = 0;
  // The M47 variant (BBUXM47 "Y" in the M47 mode): ASC of a text longer
  // than its precision takes the last 8 bytes, signed.
  int is_M47UX = 0;
  // BBKCHAN: keyed calls address channels; CALBRIX 0 saves and clears it.
  int is_KChan = 0;
  // $SET_VALUE(ACCOUNT) named the account: STMA 9's user name is BBUSER.
  int m47_account = 0;
  // The Calbrix module's start-up switches: BBWRITECHECK "N" clears the
  // write check, BBTXTINIT "Y" lets INIT empty a text file.
  uint8_t rIRWriteCheck = 1;
  uint8_t rIRTxtInit = 0;
  // BBEXTENSION names QRB: the structured-loop words are reserved, and names
  // keep more than 12 characters. Re-read with the translator's settings.
  bool dialect_loop_words = false;
  // errors
  // Error state (see the ON ERR statements and the SYS block).
  int32_t last_erno = 0;  // last error number
  int32_t err_ln = 0;  // line node current when it was raised
  int32_t on_err = 0;  // ON ERR armed
  int32_t onerr_ln = 0;  // its target line
  int32_t on_ikey = 0;  // ON IKEY armed
  int32_t onikey_ln = 0;  // its target line
  int32_t ikey_or_err = 0;  // 0 none, 1 ON ERR handler runs, 2 ON IKEY handler runs
  int32_t onret_ln = -1;  // where the running handler returns to
  // The last interrupt: the line node it came at, whether the job waited at
  // the keyboard then, and the node it was taken at (the arrival node until
  // an ON IKEY handler takes it).
  int32_t ikeyat_ln = 0;
  uint16_t uIkey_on_input = 0;
  int32_t last_ikey_line = 0;
  int32_t stopat = 0;  // stop position: node, line number, label
  int32_t stopatLineNo = 0;
  int32_t stopatLineLabel = 0;
  int32_t err_or = 0;  // debugger's error override
  int32_t ik_or = 0;  // debugger's ON IKEY override
  int32_t uDBon = 0;  // the debugger is switched on ($DEBUG)
  int32_t pkg_trap = 0;  // the foreign-file package takes its own errors
  int32_t pkg_trap_ln = -1;  // and continues at this line
  int32_t pb_errchan = -1;  // channel of the last failed file operation
  // input_def
  int32_t uIDEF[kIdefWords] = {10, 13, 127, 24, 1, 0, 0, line_len, 0, 0, 27, kNoKey, 10, 13};
  // The input and error state a debugger break saved for CON (uBRKstart),
  // and whether a break holds it.
  int32_t uBRK[kBrkWords]{};
  int32_t uISbreak = 0;
  // input_timeout
  // A time-out is armed, and its seconds.
  int uALARMset = 0;
  int uALARMsecs = 0;
  // job_state
  // Words may be written from signal handlers (interrupt words), hence volatile.
  volatile uint32_t uGLOB[kGlobWords]{};
  // How the job was started, set once by start-up.
  unsigned char uGUI = 0;  // graphical client in use
  unsigned char uGuiTTY = 0;  // graphical client on a terminal line
  int uCFWeb = 0;  // web back-end mode
  unsigned char uRemDbg = 0;  // remote IDE link requested on the command line
  // literal_escape
  // BBSLITCH: when on, a candidate escape whose value reaches 256 is abandoned.
  bool slit_check = false;
  // run_mode
  int uni_mode = 0;
  // signals
  // SIGTERM seen: the job ends with BYE at the end of the current line.
  volatile sig_atomic_t uSig15 = 0;
  // A hang-up waits to be acted on.
  volatile sig_atomic_t uHang = 0;
  // A hang-up was signalled at some time: the terminal line may be gone.
  volatile sig_atomic_t hangup_seen = 0;
  // The interrupt came from another process (SIGUSR1).
  volatile sig_atomic_t op_ikey = 0;
  // Control-Z was pressed at the abort prompt.
  int ctrl_z = 0;
  // The plain signal call is used instead of the reliable interface.
  int uXENIX = 0;
  // From BBSIGACTION: 0 = use the plain signal call.
  int uSIGACTION = 1;
  // Hang-up action chosen by the program: -1 none set.
  int hangup_action = -1;
  // Kind + 1 of an interrupt a handler recorded; 0 none.
  volatile sig_atomic_t intr_signal = 0;
  // The abort key (SIGQUIT with BBABORT) was pressed.
  volatile sig_atomic_t abort_key_seen = 0;
  // SIGUSR2 announced a job message: the keyboard reader and the engine take
  // the messages waiting on the job-message queue.
  volatile sig_atomic_t msg_pending = 0;
  // Something the engine polls at a statement's start may want action: set
  // after any of the flags above and after an interrupt is posted, so that
  // the engine tests this one word on every statement and looks at the
  // others only when it is set.
  volatile sig_atomic_t poll_request = 0;
  // terminal
  // Standard input, resp. standard output, is not a terminal.
  int in_redirected = 1;
  int out_redirected = 1;
  // The standard streams were reopened on the null device.
  int null_dev = 0;
  // 1 once the job's raw modes were applied.
  int yes = 0;
  // The terminal itself turns the interrupt and quit characters into signals.
  int async_ikey = 1;
  // Modes found at start, and the job's own modes saved when raw mode is left.
  struct termios save_tio{};
  struct termios uni_tio{};
  // End of input was read on the keyboard.
  int uENDstdin = 0;
  // The job waits for a key (a SIGTERM then ends it at once).
  volatile int uKBwait = 0;
  // A zero-second timed input is pending.
  int uZERO_TIME = 0;
};

extern BaseState base_state;

// Every field back to the value a new job starts with.
void base_state_reset();

// The system's names, bound to the fields.
inline int32_t& uPRECISION = base_state.uPRECISION;
inline uint32_t& uOVMASK = base_state.uOVMASK;
inline uint32_t& uRCMASK = base_state.uRCMASK;
inline int16_t& uBBOFLOW = base_state.uBBOFLOW;
inline int32_t& uAscPrecision = base_state.uAscPrecision;
inline bool& asc_wide = base_state.asc_wide;
inline int32_t& uJulianFlags = base_state.uJulianFlags;
inline int32_t& uBASEDATE = base_state.uBASEDATE;
inline int32_t& uJDWINDOW = base_state.uJDWINDOW;
inline int32_t& date_window_given = base_state.date_window_given;
inline int32_t& uBBATINPYR = base_state.uBBATINPYR;
inline int32_t& uBBZEROJD = base_state.uBBZEROJD;
inline int32_t& uBBCLBXDATE = base_state.uBBCLBXDATE;
inline int32_t& exec_return_bits = base_state.exec_return_bits;
inline int& is_CLBX = base_state.is_CLBX;
inline int& is_M47 = base_state.is_M47;
inline int& is_M47UX = base_state.is_M47UX;
inline int& is_KChan = base_state.is_KChan;
inline int& m47_account = base_state.m47_account;
inline uint8_t& rIRWriteCheck = base_state.rIRWriteCheck;
inline uint8_t& rIRTxtInit = base_state.rIRTxtInit;
inline bool& dialect_loop_words = base_state.dialect_loop_words;
inline int32_t& last_erno = base_state.last_erno;
inline int32_t& err_ln = base_state.err_ln;
inline int32_t& on_err = base_state.on_err;
inline int32_t& onerr_ln = base_state.onerr_ln;
inline int32_t& on_ikey = base_state.on_ikey;
inline int32_t& onikey_ln = base_state.onikey_ln;
inline int32_t& ikeyat_ln = base_state.ikeyat_ln;
inline uint16_t& uIkey_on_input = base_state.uIkey_on_input;
inline int32_t& last_ikey_line = base_state.last_ikey_line;
inline int32_t& ikey_or_err = base_state.ikey_or_err;
inline int32_t& onret_ln = base_state.onret_ln;
inline int32_t& stopat = base_state.stopat;
inline int32_t& stopatLineNo = base_state.stopatLineNo;
inline int32_t& stopatLineLabel = base_state.stopatLineLabel;
inline int32_t& err_or = base_state.err_or;
inline int32_t& ik_or = base_state.ik_or;
inline int32_t& uDBon = base_state.uDBon;
inline int32_t& pkg_trap = base_state.pkg_trap;
inline int32_t& pkg_trap_ln = base_state.pkg_trap_ln;
inline int32_t& pb_errchan = base_state.pb_errchan;
inline int32_t (&uIDEF)[kIdefWords] = base_state.uIDEF;
inline int32_t (&uBRK)[kBrkWords] = base_state.uBRK;
inline int32_t& uISbreak = base_state.uISbreak;
inline int& uALARMset = base_state.uALARMset;
inline int& uALARMsecs = base_state.uALARMsecs;
inline volatile uint32_t (&uGLOB)[kGlobWords] = base_state.uGLOB;
inline unsigned char& uGUI = base_state.uGUI;
inline unsigned char& uGuiTTY = base_state.uGuiTTY;
inline int& uCFWeb = base_state.uCFWeb;
inline unsigned char& uRemDbg = base_state.uRemDbg;
inline bool& slit_check = base_state.slit_check;
inline int& uni_mode = base_state.uni_mode;
inline volatile sig_atomic_t& uSig15 = base_state.uSig15;
inline volatile sig_atomic_t& uHang = base_state.uHang;
inline volatile sig_atomic_t& hangup_seen = base_state.hangup_seen;
inline volatile sig_atomic_t& op_ikey = base_state.op_ikey;
inline int& ctrl_z = base_state.ctrl_z;
inline int& uXENIX = base_state.uXENIX;
inline int& uSIGACTION = base_state.uSIGACTION;
inline int& hangup_action = base_state.hangup_action;
inline volatile sig_atomic_t& intr_signal = base_state.intr_signal;
inline volatile sig_atomic_t& abort_key_seen = base_state.abort_key_seen;
inline volatile sig_atomic_t& msg_pending = base_state.msg_pending;
inline volatile sig_atomic_t& poll_request = base_state.poll_request;
inline int& in_redirected = base_state.in_redirected;
inline int& out_redirected = base_state.out_redirected;
inline int& null_dev = base_state.null_dev;
inline int& yes = base_state.yes;
inline int& async_ikey = base_state.async_ikey;
inline struct termios& save_tio = base_state.save_tio;
inline struct termios& uni_tio = base_state.uni_tio;
inline int& uENDstdin = base_state.uENDstdin;
inline volatile int& uKBwait = base_state.uKBwait;
inline int& uZERO_TIME = base_state.uZERO_TIME;
