// Job start-up and end.
#include "shell/startup.h"

#include "base/batch_report.h"
#include "base/calendar.h"
#include "base/command_runner.h"
#include "base/config.h"
#include "base/console.h"
#include "base/dialects.h"
#include "base/errors.h"
#include "base/host_services.h"
#include "base/input_def.h"
#include "base/job_state.h"
#include "base/memory_size.h"
#include "base/optional_interfaces.h"
#include "base/signals.h"
#include "base/terminal.h"
#include "compiler/list_command.h"
#include "compiler/lister_core.h"
#include "compiler/renum_package.h"
#include "compiler/reserved_words.h"
#include "compiler/translator_state.h"
#include "files/channel_close.h"
#include "files/channels.h"
#include "files/descriptor_pool.h"
#include "files/m47_client.h"
#include "files/printers.h"
#include "files/file_links.h"
#include "files/file_control.h"
#include "files/index_blocks.h"
#include "files/job_table.h"
#include "files/large_file.h"
#include "files/lock_table.h"
#include "files/shared_area.h"
#include "files/table_attach.h"
#include "interp/common_area.h"
#include "interp/cram.h"
#include "interp/dataman_sort.h"
#include "interp/interp_state.h"
#include "interp/message_ports.h"
#include "interp/package_table.h"
#include "interp/program_verbs.h"
#include "interp/rtl_escapes.h"
#include "interp/pack.h"
#include "interp/shared_libraries.h"
#include "interp/string_functions.h"
#include "packages/datrova/dtv_hooks.h"
#include "packages/linkvane/lkv_hooks.h"
#include "packages/m47/m47_support.h"
#include "packages/memory_report.h"
#include "packages/odbc/odbc_loader.h"
#include "packages/odbc/qdm_package.h"
#include "packages/remote_ide.h"
#include "packages/web/web_backend.h"
#include "qrt/config_access.h"
#include "screen/control_codes.h"
#include "screen/line_editor.h"
#include "screen/screen_manager.h"
#include "screen/screen_output.h"
#include "screen/gui_protocol.h"
#include "screen/terminal_verbs.h"
#include "screen/window_routines.h"
#include "shell/command_loop.h"
#include "shell/layer_hooks.h"
#include "shell/program_commands.h"
#include "store/numeric_names.h"
#include "store/program_library.h"
#include "store/workspace.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>


namespace {

constexpr const char* kProductName = "Quorten Business Language ";
constexpr int kRevMajor = 5, kRevMinor = 30, kRevPatch = 0;
constexpr std::size_t kLogNameMax = 256;
constexpr std::size_t kNoticeWidth = 64;
constexpr const char kNotice[] = "   Multi-user Business BASIC for character terminals and hosts  ";
static_assert(sizeof kNotice - 1 == kNoticeWidth);
constexpr const char* kPointer = "   News of this release: see the NEWS file of the installation.";
constexpr const char* kHelpLine = "Enter  ?  for On-line Help ";

char g_log_name[kLogNameMax];
FILE* g_log = nullptr;

void consolidated_line(const char* what) {
  if (!uOpenConsolidatedLog()) return;
  char line[128];
  std::snprintf(line, sizeof line, "%6d: Q/RT %s at %s", static_cast<int>(getpid()), what,
                uTimeNow().c_str());
  uWriteConsolidatedLog(line);
  uCloseConsolidatedLog();
}

// BBBYE is followed when a later entry changes it.
void reread_bye(const char* name, int /*at_startup*/) {
  if (std::strcmp(name, "BBBYE") == 0) uAutoBYEout();
}

// BBOPTIMISE, when its first character is a digit: a number without the
// bit 16 is the screen optimisation level, with it transparent printing
// (printing passes straight through, optimisation level -2). BBNOOPT "Y"
// holds over it.
void read_optimise_setting() {
  const char* no_opt = uGETenv("BBNOOPT");
  const char* opt = uGETenv("BBOPTIMISE");
  if (no_opt && no_opt[0] == 'Y') {
    SMset_Optimisation(-36);
  } else if (opt && std::isdigit(static_cast<unsigned char>(opt[0]))) {
    const int level = std::atoi(opt);
    uBBopt_transparent = (level & kTransparentBit) ? 1 : 0;
    SMset_Optimisation(uBBopt_transparent ? -2 : level);
  }
}

// BBTRACE: the trace bits.
void read_trace_setting() {
  const char* bits = uGETenv("BBTRACE");
  QRB_TRACE = bits ? std::atoi(bits) : 0;
}

}  // namespace

namespace {
// While start-up reads the settings file, the readers of every setting run
// once behind it, not once for each setting stored.
bool batch_of_settings = false;
bool readers_due = false;

// The readers of the settings that any stored setting may change.
void reread_settings(const char* name, int at_startup) {
  read_trace_setting();
  uCOMinit();
  // The program search list.
  read_extension_setting();
  read_case_setting();
  uNewListInit();
  calendar_clbx_date_reinit(name, at_startup);
  calendar_settings_reinit(name, at_startup);
  read_exec_return_setting();
  string_functions_reinit(name, at_startup);
  record_string_settings();
  uInitBBlimitNrow();
}
}  // namespace

void read_settings_file() {
  batch_of_settings = true;
  uENVinit();
  batch_of_settings = false;
  if (readers_due) {
    readers_due = false;
    reread_settings("", 1);
  }
}

void rerun_setting_initialisers(const char* name, int at_startup) {
  reread_bye(name, at_startup);
  if (std::strncmp(name, "BBSCROUT", 8) == 0) uScrOutInit(at_startup);
  // A stored BBLINK names the link table afresh: it is opened again on use.
  if (std::strcmp(name, "BBLINK") == 0) uLINKclose();
  if (batch_of_settings) {
    readers_due = true;
    return;
  }
  reread_settings(name, at_startup);
  // After start-up the printer strings and the screen optimisation follow
  // a changed setting too.
  if (!at_startup) {
    uPRNinit();
    read_optimise_setting();
  }
}

namespace {

void large_files_init() {
  if (setting_yes("BBLFSLOG")) LFS_Log_Calls(1);
  int large = 0;
  if (const char* v = uGETenv("BBLARGEFILES"); v && std::strcmp(v, "Y") == 0) {
    const char* p = uGETenv("BBPRECISION");
    if (p && std::strcmp(p, "8") != 0) uFATAL(kErrLargeFilePrecision);
    large = 1;
  }
  LFS_log("About to call LFS_Init with bLargeFiles = %d\n", large);
  if (LFS_Init(large) != 0) uFATAL(kErrLargeFileStart);
}

void screen_switches() {
  read_optimise_setting();
  if (!isatty(STDOUT_FILENO) && !uCFWeb && !std::getenv("BBKEEPSYS4")) uNOWIN = 1;
  else if (const char* w = uGETenv("BBWINDOWS"); w && (w[0] == 'N' || w[0] == 'n')) uNOWIN = 1;
  save_uNOWIN = uNOWIN;
}

void oscalls_init() {
  const char* file = uGETenv("BBOSCALLS");
  if (!file) return;
  if (OSCmdInitialize(file) == 0) return;
  // A list that cannot be read refuses every command rather than none.
  oscalls_load_empty();
  uCONstr("WARNING: OSCALLS file is invalid\n");
  uCONflush();
  sleep(2);
}

void printer_files() {
  const char* per = uGETenv("BBPER");
  if (per && std::strlen(per) > 335) uFATAL(kErrPerTooLong);
  const char* ptype = uGETenv("BBPTYPE");
  if (ptype && std::strlen(ptype) > 335) uFATAL(kErrPtypeTooLong);
  glob_set_text(kGlobPerAt, kGlobPerMax, per);
  glob_set_text(kGlobPtypeAt, kGlobPtypeMax, ptype);
}

}  // namespace

// "Unread, in their place" marks where settings that are read where they are
// used, not here, stand in the start-up order; start-up looks none of them up.
void read_further_settings() {
  // Unread, in their place: BBDEFACL, BBASCX.
  read_extension_setting();
  // Unread, in their place: BBFLUSH, BBOVERWRITE, BBPOUND, BBPRINTCR, BBMIKEY, BBRESOLVE, BBSTMT,
  // BBSCROLL, BBLINKTYPE.
  // The output channel's switches (BBSTRIP among them) before BBCHAR, which
  // can clear the 7-bit rule.
  uSEToutput();
  // Unread, in their place: BBSTRIP, BBEXCL.
  read_case_setting();
  // A library file with a bad header warns and pauses here.
  library_settings();
  // Unread, in their place: BBLONGFNAME, BBVAL.
  uAutoBYEout();
  uAUTORET = setting_yes("BBRETURN") ? 1 : 0;
  // Unread, in their place: BBSYS30, BBRDOS, BB2048.
  uScrOutInit(1);
  // Unread, in their place: BBVERBOSE, BBSEQUENCE, BBLOPEN, BBREMBAD.
  // The M47 screen record: on with BBSCR=Y, and when it is unset, outside
  // the M47 mode.
  if (uGETenv("BBSCR") ? setting_yes("BBSCR") : !is_M47) uM47auto_srecord();
  // Unread, in their place: BBUSI, BBEXTENSION, BBIKEYWAIT, BBTTYPE, BBSEDIT, BBCOMMENT, BBEOF,
  // BBTTYEOF, BBMSGLK, BBDELREC, BBNULLFILL, BBMINBAN.
  printer_files();
  // Unread, in their place: BBNOUSCORE, BBPAGE.
  uSETbbchar();
  // Unread, in their place: BBTIMEOUT.
  uInitBBlimitNrow();
  // Unread, in their place: BBHIGHKEY, BBLASTKEY, BBSLOCK, BB30FF.
  if (setting_yes("BBHANGUP")) install_hangup_signal();
  // Unread, in their place: BBPRINTTRUNC, BBCLBXPATH, BBPACKERR, BBCLBXSTMT, BBDGTINPUT.
  // BBFVAL and BBSLITLIST (the lister's, read together).
  read_lister_settings();
  // Unread, in their place: BBREDRAW.
  if (const char* b = uGETenv("BBBACKUP")) glob_set_text(kGlobBackupAt, kGlobBackupMax, b[0] == '.' ? b + 1 : b);
  uSetBBWRITENL();
  // Unread, in their place: BBPATCH, BBZEROJD.
  read_reuse_setting();
  // Unread, in their place: BBDELFILE, BBSLITCH, BBOLDRINGBUF, BBLOGFILETABLE, BBLOGEXFAIL,
  // BBLWRITETRUN, BBLFTABOVR.
  uSetBBTxtInit();
  // Unread, in their place: BBTXTINIT.
}

namespace {

void last_settings() {
  // Unread, in their place: BBNEWRECZERO, BBLONGCMD, BBCLBXPUFILL, BBOLDGUIBOX, BBNOGUIBOX,
  // BBIGNPROGSCASE, BBSHLIBTRACE.
  string_functions_settings();
  record_string_settings();
  // The interface libraries are loaded when switched on; one that cannot
  // start leaves the job without it.
  if (setting_yes("BBDTV") && DTV_Init(1) != 0) uCONstr("\nFailed to initialize the Datrova functionality!!!!\n");
  LKV_QRTInit();
  const char* lkv = uGETenv("BBLKV");
  const bool sync = lkv && std::strcmp(lkv, "Y") == 0;
  LKV_SetSync(sync);
  if (sync) {
    if (LKV_Init(1) != 0) {
      uCONstr("\nFailed to initialize the Linkvane functionality!\n");
    } else if (const char* id = uGETenv("BBLKVIDSTRING")) {
      LKV_IDString(id, static_cast<int>(std::strlen(id)));
    }
  }
  // Unread, in their place: BBSECUREKEY.
}

// The job's slot, with the number -T forced: -T<n> that slot, -Tx the
// terminal number.
void take_job_slot() {
  int forced = kForcedNone;
  if (uTask_no == kTaskPort) forced = kForcedByPort;
  else if (uTask_no >= 1 && uTask_no <= 32767) forced = uTask_no;
  uSETjob(forced);
}

// With a year offset a foreground job asks whether to go on: N ends it.
void date_offset_check() {
  const int offset = year_offset();
  if (offset <= 0 || glob_get(kGlobPort) == -1) return;
  uCONstr("\nYear 2000 testing enabled\n");
  uCONstr("Dates will be returned to RUVIRA offset by\n");
  char years[32];
  if (offset == 1) std::snprintf(years, sizeof years, "1 year.");
  else std::snprintf(years, sizeof years, "%d years.", offset);
  uCONstr(years);
  uCONstr(" Do You wish to continue (Y/N)? ");
  uCONflush();
  for (;;) {
    int k = uKBgetc();
    if (k == 'y' || k == 'Y') break;
    if (k == 'n' || k == 'N') uEXIT(0);
  }
  uCONbuf('\n');
  uCONflush();
}

}  // namespace

void GetProductVersionString(char* buffer) {
  std::sprintf(buffer, "%sRev %d.%02d.%02d ", kProductName, kRevMajor, kRevMinor, kRevPatch);
}

const char* uDATE() { return "15-Nov-12"; }

std::string uTimeNow() {
  std::time_t t = std::time(nullptr);
  char buf[32];
  if (!ctime_r(&t, buf)) return "Thu Jan  1 00:00:00 1970\n";
  return buf;
}

const char* consolidated_log_name() { return g_log_name; }

bool uOpenConsolidatedLog() {
  if (g_log) return true;
  if (!g_log_name[0]) return false;
  g_log = std::fopen(g_log_name, "a");
  return g_log != nullptr;
}

void uWriteConsolidatedLog(const char* text) {
  if (!g_log) return;
  std::fputs(text, g_log);
  std::fflush(g_log);
}

void uCloseConsolidatedLog() {
  if (g_log) std::fclose(g_log);
  g_log = nullptr;
}

int is_BJOB() { return is_bg; }

void uChangeJobToFG() {
  is_bg = 0;
  glob_set(kGlobPort, 0);
}

int uGet_command_args(int argc, char** argv) {
  if (argc < 2) return -1;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (a[0] == '-') {
      switch (a[1]) {
        case 'D': case 'd':
          uRemDbg = 1;
          uGUI = 1;
          SMset_Optimisation(1);
          break;
        case 'F': case 'f': uGuiTTY = 1; break;
        case 'G': case 'g':
          uGUI = 1;
          SMset_Optimisation(1);
          break;
        case 'S': case 's': uSIGS = 1; break;
        case 'T': case 't':
          if (a[2] == 'x') uTask_no = kTaskPort;
          else uTask_no = static_cast<uint16_t>(std::atoi(a + 2));
          break;
        default: break;
      }
      continue;
    }
    if (std::strcmp(a, "QRWLaunch") == 0) {
      if (!uCFWeb && CFWeb_main(argc, argv) == 0) {
        uCFWeb = 1;
        uChangeJobToFG();
      }
      continue;
    }
    return i;
  }
  return -1;
}

void main_part1(int argc, char** argv) {
  install_layer_hooks();
  // The program break before anything takes heap: SYS(1000) and the MEMORY
  // report measure from here.
  uMEMSIZEinit(argc > 0 ? argv[0] : nullptr);
  glob_init();
  glob_set(kGlobPort, 0);
  job_argc = argc;
  job_argv = argv;
  // A missing reliable signal interface switches the wrapper to the plain call.
  std::signal(SIGSYS, uBAD_SYS);
  // A fatal signal from here on gives the terminal back the modes it had.
  install_fatal_signals();
  struct sigaction ign {}, old {};
  ign.sa_handler = SIG_IGN;
  sigemptyset(&ign.sa_mask);
  sigaction(SIGINT, &ign, &old);
  // Known before anything can end the job, so that a fatal end before the
  // keyboard is set up leaves a redirected input alone.
  in_redirected = isatty(STDIN_FILENO) ? 0 : 1;
  out_redirected = isatty(STDOUT_FILENO) ? 0 : 1;
  if (old.sa_handler == SIG_IGN || in_redirected) {
    if (!std::getenv("BBKEEPSYS4")) glob_set(kGlobPort, -1);
    is_bg = 1;
  }
  // The probes above leave ENOTTY behind; a later report must not show it.
  errno = 0;
}

void uMAIN_part1(int argc, char** argv) {
  uSig15 = 0;
  uTask_no = kTaskNone;
  uNxtarg = static_cast<int16_t>(uGet_command_args(argc, argv));
  rtl_escapes_install();
  dataman_sort_install();
  read_settings_file();
  // Both dialect modes are on while the packages start: each module keeps
  // its own only when BBEXTENSION names it.
  is_CLBX = 1;
  is_M47 = 1;
  uUSRstartup();
  // The reserved words of the mode that is on.
  read_translator_settings();
  uRSVsort();
  program_verbs_init();
  large_files_init();
  uCONFIGURE();
  uBprime(argc, argv);
  uNewListInit();
  uSetODBCDLL();
}

void uCONFIGURE() {
  long pool = 524288;
  if (const char* v = uGETenv("BBMEMPOOL")) pool = std::strtol(v, nullptr, 10);
  if (pool < 0) pool = 0;
  if (int min = uChkMemSize(static_cast<unsigned long>(pool)); min != 0) {
    std::printf("\n\nSerious memory fault. Increase BBMEMPOOL ( Required min = %d ) \n\n", min);
    std::fflush(stdout);
    uFATAL(kErrMemoryFault);
  }
  uQRBSetTotMem(static_cast<unsigned long>(pool));
  uCOMinit();
  read_init_setting();
  if (uTabSetEmpty() != 0) {
    std::printf("\n\nSerious memory fault. Increase BBMEMPOOL\n\n");
    std::fflush(stdout);
    uFATAL(kErrMemoryFault);
  }
  // Unread, in their place: BBTOPICS.
}

void uMAIN_part2() {
  // Consolidated log: the header and the start line.
  g_log_name[0] = '\0';
  if (const char* n = uGETenv("BBCONSOLIDATEDLOG"); n && std::strlen(n) < kLogNameMax)
    std::strcpy(g_log_name, n);
  if (uOpenConsolidatedLog()) {
    uWriteConsolidatedLog("  PID\n");
    uCloseConsolidatedLog();
  }
  consolidated_line("starting up");

  if (const char* y = uGETenv("BBYROFFSET")) set_year_offset(std::atoi(y));
  uIPCinit();
  // Unread, in their place: BBGENTAPE.
  rIRWriteCheckInit();
  screen_switches();
  uCWDinit();
  // Unread, in their place: BBSIGNAL, BBSXTRA, BBATINPWAIT.
  if (const char* s = uGETenv("BBSIGACTION"); s && (s[0] == 'N' || s[0] == 'n')) uSIGACTION = 0;
  // Unread, in their place: BBLINE, BBABORT, BBCLS132, BBDELAY, BBCHECKPATH, BBSTME10,
  // BBFFONPPCLEAR, BBGETCMD.
  oscalls_init();
  // Unread, in their place: BBDEVICE, BBDEACTIVATE.

  // From here on console output goes through the screen manager.
  uIOinit();
  // A web job keeps the screen manager's attributes: its rows carry them.
  if (!isatty(STDOUT_FILENO) && !uCFWeb) SM_PlainText();

  // The shared area: shared memory, the BBSHARE file, or single user when
  // that file cannot be opened.
  uSHMinitkeys();
  uLattach();
  // The lock and file-control layers over the shared area's tables.
  shared_tables_attach();
  uLTshm();
  uFCshm(MAX_CHAN);
  // The window layer: the base display over the whole screen, or the start
  // exchange with the graphical client, whose replies need the raw keyboard.
  // A graphical terminal without windows (-F) has the protocol and the
  // host name started alone.
  if (uGUI || uGuiTTY) uKBinit();
  W_Initialise();
  if (!uGUI && uGuiTTY) {
    uGUI_InitProtocol();
    uGUI_InitHostname();
  }
  read_trace_setting();
  // Unread, in their place: BBVERIFY.
  // The private area of the shared program libraries, from BBSHLIBFILE.
  slib_init_shlib();
  if (int fatal = init_home_and_root(); fatal != 0) uFATAL(fatal);
  read_further_settings();
  // The flag word takes its window bit from the window, so the window first.
  uDateWindowInit();
  uJulianFlagsInit();
  uCRMinit();
  last_settings();

  take_job_slot();
  uSETmsg();
  date_offset_check();
  bool ikey = glob_get(kGlobPort) != -1 || uTask_no <= 32767 || uSIGS;
  install_job_signals(ikey);
}


void uMAIN(int argc, char** argv, char** /*envp*/) {
  uMAIN_part1(argc, argv);
  uMAIN_part2();
}

void GenInit(int argc, char** argv, char** envp) {
  main_part1(argc, argv);
  uMAIN(argc, argv, envp);
}

std::string banner_text() {
  char version[64];
  GetProductVersionString(version);
  int len = static_cast<int>(std::strlen(version));
  int w = std::max(len, static_cast<int>(kNoticeWidth));
  std::string s = "\n\n";
  s.append(static_cast<std::size_t>((w - len) / 2), ' ');
  s += version;
  s += "\n";
  s.append(static_cast<std::size_t>((w - 64) / 2), ' ');
  s += kNotice;
  s += "\n";
  s += kPointer;
  s += "\n";
  s.append(static_cast<std::size_t>((w - 27) / 2), ' ');
  s += kHelpLine;
  s += "\n\n";
  return s;
}

void main_part2() {
  // A web job takes its first request once it is up: its program, its
  // browser's address and user.
  if (uCFWeb) CFWebCommand(1);
  if (uNxtarg < 0 && !uCFWeb) {
    std::string b = banner_text();
    std::size_t help = b.find(kHelpLine);
    std::size_t cut = b.rfind('\n', help) + 1;
    uCONstr(b.substr(0, cut).c_str());
    uCONflush();
    uCONstr(b.substr(cut).c_str());
    uCONflush();
  }
  if (is_bg) set_auto_bye(0);
  remote_ide_start();
  // The IDE's source-change notices stay off across NEW and come back as
  // they were, also when NEW leaves by its return to the loop.
  struct Resume {
    int was;
    ~Resume() {
      if (!was) uQGLSourceChangeNotifySuspend(0);
    }
  } resume{uQGLSourceChangeNotifySuspend(1)};
  uQRT_IkeyChanged(uIDEF[kIdefIkey]);
  // NEW, whose return to the loop the command loop makes when this returns.
  clear_for_new();
}

void clean_up_job() {
  CFWebTerminate();
  uQDMfinish();
  uIC2_End();
  uVistaFinish();
  if (uCCB) close_all_channels(1);
  uCCcleanup();
  renum_end_of_job();
  // The job's file-control bits, its locks and its slot, in this order.
  uFCclear();
  _uExternExit();
  uUNLKALL();
  m47_Finish_Locks();
  uFREEjob();
  if (uGUI && uRemDbg) RemoteFennickCloseDown();
  consolidated_line("shutting down");
  OSCmdCleanup();
  // After a hang-up the line is gone: no terminal-control call on it.
  if (job_exit_code() != kHangupExit) uKBrestore();
  // A report still open gets its totals however the job ends.
  uBRoff();
  uCONstr("\n\nTerminating.\n");
  uVIDfinish();
  uCONflush();
  uKILLmsg();
  SM_UnInitialise();
  // The layers let go of the tables before the area is detached.
  shared_tables_detach();
  uLrlse();
  uWkSpcDestroy();
}
