// Fills every layer's hooks record with the functions of the layers above.
#include "shell/layer_hooks.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "base/base_hooks.h"
#include "base/base_state.h"
#include "base/messages.h"
#include "base/program_key.h"
#include "base/program_name.h"
#include "compiler/compiler_hooks.h"
#include "compiler/line_translator.h"
#include "compiler/lister_core.h"
#include "compiler/renum_package.h"
#include "files/channels.h"
#include "files/descriptor_pool.h"
#include "files/file_links.h"
#include "files/files_hooks.h"
#include "files/job_table.h"
#include "files/print_buffer.h"
#include "files/semaphores.h"
#include "files/shared_area.h"
#include "files/temp_files.h"
#include "interp/break_points.h"
#include "interp/builtin_routines.h"
#include "interp/debugger_commands.h"
#include "interp/debugger_keys.h"
#include "interp/debugger_reports.h"
#include "interp/debugger_window.h"
#include "interp/engine.h"
#include "interp/interp_hooks.h"
#include "interp/interp_state.h"
#include "interp/job_messages.h"
#include "interp/level_environment.h"
#include "interp/program_linkage.h"
#include "interp/package_table.h"
#include "interp/shared_libraries.h"
#include "interp/trace_hooks.h"
#include "packages/calbrix/calbrix_display.h"
#include "packages/calbrix/calbrix_fcb.h"
#include "packages/calbrix/calbrix_fields.h"
#include "packages/calbrix/calbrix_keyboard.h"
#include "packages/calbrix/calbrix_files.h"
#include "packages/calbrix/calbrix_jobs.h"
#include "packages/calbrix/calbrix_locks.h"
#include "packages/calbrix/calbrix_mode.h"
#include "packages/calbrix/calbrix_rings.h"
#include "packages/datrova/dtv_hooks.h"
#include "packages/foreign/foreign_package.h"
#include "packages/linkvane/lkv_hooks.h"
#include "packages/m47/m47_dates.h"
#include "packages/m47/m47_queue.h"
#include "packages/m47/m47_support.h"
#include "packages/odbc/qdm_package.h"
#include "packages/memory_report.h"
#include "packages/remote_ide.h"
#include "packages/web/web_backend.h"
#include "packages/web/web_screen_ops.h"
#include "packages/float/float_package.h"
#include "packages/sockets/socket_package.h"
#include "packages/ucall/ucall_package.h"
#include "packages/wpedit/wp_package.h"
#include "qrt/cf_framework.h"
#include "query/query_hooks.h"
#include "query/sql_package.h"
#include "screen/char_maps.h"
#include "screen/gui_protocol.h"
#include "screen/help_windows.h"
#include "screen/keyboard_map.h"
#include "screen/printer_def.h"
#include "screen/screen_hooks.h"
#include "screen/screen_manager.h"
#include "screen/terminal_def.h"
#include "screen/terminal_verbs.h"
#include "screen/window_package.h"
#include "screen/window_store.h"
#include "shell/command_loop.h"
#include "shell/enter_input.h"
#include "shell/hangup_actions.h"
#include "shell/hot_keys.h"
#include "shell/program_commands.h"
#include "shell/startup.h"
#include "store/code_store.h"
#include "store/line_table.h"
#include "store/program_levels.h"
#include "store/store_hooks.h"
#include "store/store_state.h"
#include "store/workspace.h"

namespace {

// The slots of the packages' initialisers, in the order they register.
constexpr int kWindowsPackageSlot = 1;
// The number, not the order of these lines, decides where an initialiser lands in package_init.
// Each number from 0 to 14 is used once; a second constant with the same value would make the
// later assignment in install_interp_hooks replace the earlier one without any message.
constexpr int kMemoryPackageSlot = 0;
constexpr int kRenumPackageSlot = 2;
constexpr int kForeignPackageSlot = 3;
// The Calbrix package's include procedure, acting while its line is entered.
constexpr int kCalbrixInclude = 89;
constexpr int kSqlPackageSlot = 5;
constexpr int kFloatPackageSlot = 4;
constexpr int kWpeditPackageSlot = 6;
constexpr int kUcallPackageSlot = 9;
constexpr int kSocketPackageSlot = 11;
constexpr int kCalbrixPackageSlot = 7;
constexpr int kShlibPackageSlot = 8;
constexpr int kQdmPackageSlot = 10;
constexpr int kOraclePackageSlot = 12;
constexpr int kFrameworkPackageSlot = 13;
// The M47 module registers no package; its start-up runs after every one.
constexpr int kM47StartSlot = 14;

// Gives nullptr while there is no channel table and for numbers outside 0 to MAX_CHAN - 1, so a
// caller must be ready for a channel without a name.
const char* channel_name(int channel) {
  if (!uCCB || channel < 0 || channel >= MAX_CHAN) return nullptr;
  return uCCB[channel].name;
}

// A job-private file in BBTMP that has no name once made.
int make_unlinked_temp(const char* prefix) {
  char path[4096];
  // The name is removed as soon as the file exists; the open descriptor keeps the file usable, and
  // the system frees it when the last descriptor closes, even if the job dies. The caller owns the
  // descriptor. After a failure path is not used, and the negative result is passed on.
  const int fd = uMKTEMP(nullptr, prefix, nullptr, path, sizeof path);
  if (fd >= 0) unlink(path);
  return fd;
}

// The job's record shows it waits at its keyboard for the time of a line.
void mark_keyboard_wait(int waiting) { uPUTjstat(waiting != 0, kJobAtKeyboard); }

// Without a line table there is no current node: the result is false and *node keeps its old
// value, so callers must test the result first.
bool current_node(int32_t* node) {
  if (!uLINET) return false;
  *node = uLTcur();
  return true;
}

// A STOP inside a shared-library routine names the routine.
bool library_stop_message() { return uSL_StopMessage(2, uReportLineStr(stopat)) != 0; }

// The base layer calls upward only through these slots. A function whose form fits is stored
// directly; a lambda stands where arguments are fixed, a result is dropped or two calls belong
// together.
void install_base_hooks() {
  BaseHooks& h = base_hooks();
  h.channel_name = channel_name;
  h.current_node = current_node;
  h.end_web_mode = CFWebTerminate;
  h.web_send = CFWebError;
  h.web_key = [] { return CFWebCommand(0); };
  h.web_out = CFWebOutCh;
  h.web_out_text = CFWebOutText;
  h.web_in_field = CFWebInField;
  h.web_timeout = uCFWebSetTimeout;
  h.flush_print_buffer = uCLRprtbuf;
  h.park_channels = uCCshutdown;
  // A host command has the terminal to itself. The graphical client keeps
  // the line for the command (sz and rz talk to it): it is told to save its
  // screen only around hot-key programs.
  h.screen_release = [] {
    if (!uGUI) uSsave();
    SM_Finish();
  };
  // Mirrors screen_release in reverse: there the screen is saved and then SM_Finish runs, here
  // SM_Begin runs before the screen is restored. Both sides test uGUI, so that each uSrestore has
  // its uSsave; changing the condition on one side alone would unbalance them.
  h.screen_resume = [] {
    SM_Begin();
    if (!uGUI) uSrestore();
  };
  h.read_key = uKBchar;
  h.setting_stored = rerun_setting_initialisers;
  // May leave by throwing LoopJump (SWAP, CHAIN, RUN, GOTO and GOSUB) instead of returning, so
  // whoever calls this slot must let that exception pass up to the engine.
  h.hangup_act = hangup_act;
  h.clean_up = clean_up_job;
  h.release_semaphores = release_held_semaphores;
  // uSETprog runs in either mode and before the browser is told; the name sent to the browser is
  // read by uUprognam only after that.
  h.program_named = [] {
    uSETprog();
    if (uCFWeb) uCFWebProgramChange(uUprognam());
  };
  h.own_stop_message = library_stop_message;
  h.take_job_messages = take_job_messages;
  h.keyboard_line_wait = mark_keyboard_wait;
  h.eval_takes = builtin_eval_takes;
  h.debug_window = uDBwindow_on;
  h.run_mode_changed = [](int mode) { W_SetRunState(mode); };
  h.ide_command = remote_ide_command;
  h.ide_breakpoint = [](int set, int line) { set ? uQRTBreakpointSet(line) : uQRTBreakpointCleared(line); };
  h.ide_run_state = uQGLSetRunState;
  h.ide_debug_message = uQRTFENNICKDebugMessage;
  h.ide_code_trace = uQRTFENNICKCodeTrace;
  // A run starts: the IDE is told, and in web mode the browser is told of
  // each program change from now on.
  h.ide_run_started = [] {
    uQRTFENNICKRunStarted();
    if (uCFWeb) uCFWebEnablePrognameNotifier();
  };
  h.ide_ask_copy_if_branch = uQRTFENNICKAskCopyIfBranch;
  h.ide_source_changed = uQGLSourceChangeNotify;
  h.ide_ikey_changed = uQRT_IkeyChanged;
  h.ide_prompt_wanted = [] { uRemFennickSetSupressNextPrompt(0); };
  h.calbrix_intface = calbrix_intface;
  engine_install_hooks();
}

// What the fixed tables' owners hold, for the workspace report.
void fixed_table_use(WorkspaceUse* use) {
  // Tables that are not allocated yet count as 0, so the report can be asked for at any time in a
  // job's life.
  use->channels = uCCB ? uCHused() : 0;
  use->hmem = uHMEMused();
  use->htext = uHtextUsed();
  use->windows = uWBASE ? uGETfree_win() : 0;
  use->frozen = 0;
  // The table pointer is part of the loop condition, so a missing table ends the loop at once with
  // 0. Each nonzero flag counts as one whatever its value: flags 0, 1, 5 give 2.
  for (int i = 0; uUsedFrozenICB && i < MAX_FREEZE; ++i) use->frozen += uUsedFrozenICB[i] ? 1 : 0;
}

void install_store_hooks() {
  StoreHooks& h = store_hooks();
  h.workspace_use = fixed_table_use;
  h.syntax_warning = uSYNwarning;
  h.clear_after_failed_load = clear_to_empty_level;
  h.program_link = program_table_link;
  // The store layer gets a descriptor only; the file has no name left by which it could be opened
  // again.
  h.make_temp = make_unlinked_temp;
  h.swap_out = [] { return uTabSwapOutALevel() != 0; };
  h.swap_stack_changed = uMonSwapStackUpd;
  h.library_depth = uSLdepth;
  // A level's record keeps its run state and its hot keys' lines.
  h.level_save = [](LevelStateRec* r) {
    // hot_keys_level_save also clears the live lines and labels, which is how the new level starts
    // without them. Running the save twice on one record would therefore overwrite the kept lines
    // with zeros.
    uEoutMem(r);
    hot_keys_level_save(r);
    uCXswapout_at_dim_Mem(swaplev, r->calbrix_fields);
  };
  h.level_restore = [](const LevelStateRec* r) {
    uEinMem(r);
    hot_keys_level_restore(r);
    uCXswapin_at_dim_Mem(swaplev, r->calbrix_fields);
  };
  h.run_state_write = uSVenv;
  h.run_state_read = uLDenv;
}

// The job table's lines: the log opened for them and closed again.
void write_consolidated_log_lines(const char* text) {
  // When the log cannot be opened the text is dropped and the caller is not told. Opening and
  // closing around each text means the log is not held open between calls.
  if (!uOpenConsolidatedLog()) return;
  uWriteConsolidatedLog(text);
  uCloseConsolidatedLog();
}

// The entry of the shared-library call a level runs.
bool library_level(int level, char* buffer) {
  // Emptied first, because an empty buffer after the call is the sign that the level runs no
  // shared-library entry. The length 20 is fixed here and not asked of the caller, so the buffer
  // handed in must have at least 20 bytes.
  buffer[0] = '\0';
  uSL_reportLevel(level, buffer, 20, "", "");
  return buffer[0] != '\0';
}

// The package entries are stored whether or not a package is in use, so a filled slot does not
// tell that its package is active.
void install_files_hooks() {
  FilesHooks& h = files_hooks();
  h.library_level = library_level;
  h.read_terminal_definition = read_terminal_channel_definitions;
  h.terminal_input_setup = uTinit;
  h.consolidated_log = write_consolidated_log_lines;
  h.printer_sequence = uPRTget_at_pdf;
  h.printer_map_open = new_prt_map;
  h.printer_map_close = map_close;
  h.printer_map_char = map_prtch;
  h.gui_host = uGUI_get_host;
  h.gui_ip = uGUI_get_ip;
  h.DTV_Kroutine = DTV_Kroutine;
  h.DTV_Open_File = DTV_Open_File;
  h.DTV_Close_File = DTV_Close_File;
  h.DTV_Read_File = DTV_Read_File;
  h.DTV_Read_File_Into_Var = DTV_Read_File_Into_Var;
  h.DTV_Write_File_Prepare = DTV_Write_File_Prepare;
  h.DTV_Write_File_From_Var = DTV_Write_File_From_Var;
  h.DTV_Position_File = DTV_Position_File;
  h.DTV_LOpen = DTV_LOpen;
  h.DTV_LOpen2 = DTV_LOpen2;
  h.DTV_Getrec = DTV_Getrec;
  h.DTV_Delrec = DTV_Delrec;
  h.DTV_LRead = DTV_LRead;
  h.DTV_LWrite = DTV_LWrite;
  // The lambda gives the slot a form without arguments or result.
  h.DTV_LClose_All = [] { DTV_LClose_All(); };
  h.DTV_Getrec_File = DTV_Getrec_File;
  h.DTV_Delrec_File = DTV_Delrec_File;
  h.DTV_Set_File_Opt = DTV_Set_File_Opt;
  h.DTV_Use_AltQuery = DTV_Use_AltQuery;
  h.DTV_Disuse_AltQuery = DTV_Disuse_AltQuery;
  h.LKV_Write = LKV_Write;
  h.LKV_GetRec = LKV_GetRec;
  h.LKV_DelRecP1 = LKV_DelRecP1;
  h.LKV_DelRecP2 = LKV_DelRecP2;
  h.LKV_LWrite = LKV_LWrite;
  h.LKV_CloseAll = LKV_CloseAll;
  h.uQDMkroutine = uQDMkroutine;
  h.uQDMlopen = uQDMlopen;
  h.uQDMgetrec = uQDMgetrec;
  h.uQDMdelrec = uQDMdelrec;
  h.uQDMlread = uQDMlread;
  h.uQDMlwrite = uQDMlwrite;
  h.CanDeactivateChan = CanDeactivateChan;
  h.uCXnew_fcb = uCXnew_fcb;
  h.uCXfcb_off = uCXfcb_off;
  h.uCXseterr = uCXseterr;
  h.uCXno_err = uCXno_err;
  h.uCXerror = uCXerror;
  h.uCLR_cx_fields = uCLR_cx_fields;
  h.M47_QCheck = M47_QCheck;
}

// Hot keys reach the hot-key layer from the key wait of an input field.
int hot_key_at_input(int key) { return uDOhot(key, 1); }

// The WINDOWS package's view of the user-subroutine interface.
const UsrCalls kUsrCalls = {USRinit, USRnarg, USRfunction, USRnget, USRnput, USRalen, USRaddr,
                            USRsout, USRsfix, USRrtn, USRerror, USRraiseAnError,
                            USRatype, uUSRachk};

void install_screen_hooks() {
  ScreenHooks& h = screen_hooks();
  h.extern_act = _uExternAct;
  // The entry passes 1 for from_line_editor: a GOSUB key then leaves out u27kill, and a "!" key
  // keeps the typed text and cursor for the return. When a program line or program is started the
  // call does not return but throws LoopJump.
  h.hot_key = hot_key_at_input;
  // Reads QRB_TRACE at each call, so a change made after the hooks were filled is seen.
  h.trace_flags = [] { return QRB_TRACE; };
  // The slot keeps an address, which stays valid because kUsrCalls lives as long as the process.
  // The compiler hooks point to the same table.
  h.usr = &kUsrCalls;
  h.product_version = GetProductVersionString;
  h.debugger_head = [] {
    uDBGhead();
    uDisplayPrompt();
  };
  h.host_path = uOPENhost_path;
  h.calbrix_key = uCXkbch;
  h.calbrix_extend_char = uCX_is_extend_char;
  h.calbrix_special = uCXget_special;
  h.calbrix_set_special = uCXset_special;
  h.calbrix_set_fkey = [](int code) { (void)uCXsetfkey(code); };
  h.web_cursor = CFWebCUP;
  // Nonzero erases in the display (ED), zero in the line (EL), as the terminal control functions
  // of those names do.
  h.web_erase = [](int display) { display ? CFWebED() : CFWebEL(); };
  h.web_attribute = uCFWebDispAttrsChanged;
  h.web_width = CFWebChangeScreenSize;
  h.web_window = web_window_routine;
  h.web_screen_op = CFWebScreenOp;
}

void install_compiler_hooks() {
  CompilerHooks& h = compiler_hooks();
  h.usr_proc = uUSRproc;
  h.is_clbx_module = uIsCLBXMod;
  h.calbrix_routine_lengths = package_calbrix_lengths;
  h.calbrix_outside_routine_lengths = package_calbrix_outside_lengths;
  h.routine_name_lengths = uUSRname_lengths;
  // For a package other than the Calbrix module the answer is 0 without asking further; the file
  // and index questions below work the same way.
  h.routine_takes_on_off = [](int p, int r) { return uIsCLBXMod(p) ? uCX_IsOnOffAllowed(r) : 0; };
  h.include_line = [](int id, const char* line, int number, int skip, std::string* text) {
    // The id packs package and routine as package * 128 + routine: 985 is package 7, routine 89.
    // Only the Calbrix module's routine 89 is taken; for anything else the result is false and
    // *text stays untouched, so the line is translated as it stands.
    if (!uIsCLBXMod(id / 128) || id % 128 != kCalbrixInclude) return false;
    *text = uCXinclude(line, number, skip);
    // True even when the text came back empty: the include was carried out, and with skip set
    // there is nothing to translate in its place.
    return true;
  };
  h.routine_takes_file = [](int p, int r) { return uIsCLBXMod(p) ? uCX_IsFileAllowed(r) : 0; };
  h.routine_takes_index = [](int p, int r) { return uIsCLBXMod(p) ? uCX_IsIndexAllowed(r) : 0; };
  h.routine_package = uUSRpdet;
  h.shlib_entry_name = uSLename;
  h.shlib_check_args = uSLdif_args;
  h.usr = &kUsrCalls;
  h.enter_source = uEnterByName;
  h.find_line = uDBGFindLnode;
  h.swap_to_utility = swap_to_utility;
  h.leave_utility_level = leave_utility_level;
  h.resume_level = resume_level;
}

// What the statement trace and the single steps show of a node: its code
// listed, while the program's source may be shown.
const char* trace_statement_text(int32_t node) {
  // Static, so that the returned pointer outlives the call. The next call overwrites the text; a
  // caller that wants to keep it must copy it.
  static std::string text;
  // The check comes before the code is fetched, so a program whose source may not be shown gives
  // nullptr and nothing is listed.
  if (uKEYcheck() == 0) return nullptr;
  unsigned char code[kLongRecord + 2];
  const int n = uCget(uLTgetcode(node), code, -1);
  // No code for the node also gives nullptr, so the caller cannot tell this case from the refused
  // one.
  if (n <= 0) return nullptr;
  // The string still holds the last statement's listing.
  text.clear();
  uSMmake(code, text, n);
  return text.c_str();
}

// The trace lister has its own setter and is not part of the hooks record. The initialisers are
// placed by slot number, so the order of their assignments below has no effect.
void install_interp_hooks() {
  trace_set_lister(trace_statement_text);
  InterpHooks& h = interp_hooks();
  h.package_init[kWindowsPackageSlot] = uETIinit;
  h.package_init[kMemoryPackageSlot] = uMEMORYinit;
  h.package_init[kRenumPackageSlot] = uRENUMinit;
  h.package_init[kForeignPackageSlot] = IC_Init;
  h.package_init[kSqlPackageSlot] = qSQLinit;
  h.package_init[kFloatPackageSlot] = FP_init;
  h.package_init[kWpeditPackageSlot] = uWPedit_init;
  h.package_init[kUcallPackageSlot] = UCALLinit;
  // The job goes on without "QRTSock" when it cannot register.
  h.package_init[kSocketPackageSlot] = uSOCKinit;
  h.package_init[kCalbrixPackageSlot] = uCX_INIT;
  h.package_init[kShlibPackageSlot] = uSL_init;
  // QDM and ORACLE go on without their package when it cannot register.
  h.package_init[kQdmPackageSlot] = [] {
    // The result is 0 whatever happens in QDM_Init, so a failure there does not reach the code
    // that runs the initialisers.
    QDM_Init();
    return 0;
  };
  h.package_init[kOraclePackageSlot] = [] {
    Oracle2Odbc_init();
    return 0;
  };
  h.package_init[kFrameworkPackageSlot] = uCFinit;
  h.package_init[kM47StartSlot] = uM47_init;
  h.enter = uENTER;
  h.denter = uDENTER;
  h.hot_set = uHOT;
  h.hot_set_line = uHOTsetlno;
  // Called when a level has ended. It returns unless a hot key's program is running and the level
  // it was started from is current again; then it throws LoopJump, and code behind the call is not
  // reached.
  h.hot_program_end = uQRBhot_end;
  h.save_program = [](const char* name) { uDOsaveit(1, name); };
  h.build_date = uDATE;
  h.calbrix_read_ring = calbrix_getringbuf;
  h.calbrix_set_max_rec = uCXset_max_rec;
  h.calbrix_stma9 = uCXstma9;
  h.calbrix_allowed_outside = uCmdAllowedOutsideCLBX;
  h.calbrix_common_clen = uCXcommon_clen;
  h.calbrix_common_save = uCXcommon_save;
  h.calbrix_common_load = uCXcommon_load;
  h.calbrix_auto_dim = uCXauto_dim;
  // Both halves belong to one clean-up: the module's own state first, then its screen side.
  h.calbrix_cleanup_all = [] {
    uCXcleanup_all();
    calbrix_screen_cleanup();
  };
  h.calbrix_get_special = uCXget_special;
  h.calbrix_set_special = uCXset_special;
  h.calbrix_sys_flags = cx_sys_flags;
  h.calbrix_input_env = [](int i) { return static_cast<int>(cx_input_env(i)); };
  h.calbrix_set_sys_flags = cx_set_sys_flags;
  h.calbrix_return = cx_return_at_depth;
  h.calbrix_ftype = uCXftype;
  h.calbrix_recsize = uCXrecsize;
  h.calbrix_lastrec = uCXlastrec;
  h.calbrix_write_check = uCXWriteCheck;
  // The date selector goes to the M47 package; every other selector is handed to Calbrix, which
  // therefore also gets selectors it may not know.
  h.dialect_string_function = [](int selector) {
    return selector == kSfnDate ? m47_date_operand() : calbrix_inline_text(selector);
  };
  h.m47_save_unpend_keys = uM47save_unpend_keys;
  h.m47_reset_unpend_keys = uM47reset_unpend_keys;
  h.replace_program = replace_program_without_values;
  h.qdm_field_trunc = uQDMFieldTrunc;
  h.qdm_field_trunc_flag = uQDMGetFieldTruncFlag;
  // These four add the escapes of their own modules.
  install_program_command_escapes();
  install_program_linkage_escapes();
  install_m47_escape();
  install_debugger_escape();
}

// Uses the entry that refuses a text longer than the input line with error 1547, so a generated
// statement is never stored cut short.
void install_query_hooks() { query_hooks().enter_line = enter_generated_line; }

}  // namespace

// Has to run before a layer calls upward through its record. Repeating it stores the same
// functions again, which is what job_reset relies on for each new job.
void install_layer_hooks() {
  install_base_hooks();
  install_store_hooks();
  install_files_hooks();
  install_screen_hooks();
  install_compiler_hooks();
  install_interp_hooks();
  install_query_hooks();
}
