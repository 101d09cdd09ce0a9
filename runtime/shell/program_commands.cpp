// Program commands: program names, SAVE and REPLACE, LOAD, RUN with a name
// and NEW.
#include "shell/program_commands.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/base_state.h"
#include "base/batch_report.h"
#include "base/config.h"
#include "base/console.h"
#include "base/dialects.h"
#include "base/errors.h"
#include "base/job_state.h"
#include "files/channel_close.h"
#include "files/channels.h"
#include "files/dg_paths.h"
#include "interp/debugger_window.h"
#include "interp/engine.h"
#include "packages/remote_ide.h"
#include "interp/program_linkage.h"
#include "interp/shared_libraries.h"
#include "packages/calbrix/calbrix_display.h"
#include "packages/calbrix/calbrix_jobs.h"
#include "packages/calbrix/calbrix_mode.h"
#include "packages/calbrix/calbrix_rings.h"
#include "qrt/config_access.h"
#include "shell/command_loop.h"
#include "store/block_structure_check.h"
#include "store/code_store.h"
#include "store/line_table.h"
#include "store/numeric_names.h"
#include "store/numeric_store.h"
#include "store/opcodes.h"
#include "store/program_file.h"
#include "store/program_library.h"
#include "store/string_store.h"
#include "store/workspace.h"


namespace {

constexpr std::size_t kMaxNameOperand = 335;


// The name operand of the running instruction, trimmed.
std::string operand_name() { return trimmed_name_operand(kMaxNameOperand); }

// SAVE and REPLACE save values too when BBSAVE asks for it, and always in
// the M47 mode.
int save_values() { return setting_yes("BBSAVE") || is_M47 ? 1 : 0; }

bool verbose() { return setting_yes("BBVERBOSE"); }

// The program name in host syntax ("^" steps above the root raise -43).
std::string host_syntax(const std::string& name) {
  char n[kDgPathBytes];
  std::snprintf(n, sizeof n, "%s", name.c_str());
  uDGprog_path(n);
  return n;
}

// A program to save: 0, or the error that refuses the save.
int save_refusal() { return uLTfirst() < 0 ? kErrNoProgram : 0; }

int open_error() { return errno == ENOENT || errno == ENOTDIR ? kErrAboveRoot : kErrAccessDenied; }

// Writes the program on the opened file: 0 or the error.
int write_opened(int fd, int with_values, const std::string& path) {
  if (verbose()) {
    uCONstr(path.c_str());
    uCONbuf('\n');
    uCONflush();
    uSave_check();
  }
  // The saved program's entry of the batch report ends here.
  uBRend();
  return write_program(fd, with_values);
}

}  // namespace

std::string save_path(const std::string& given) {
  std::string name = host_syntax(trim_blanks(given));
  uSETpnam(name.c_str());
  if (uPATHesc(&name)) return trim_blanks(name);
  name = with_extension(name);
  uSETpnam(name.c_str());
  name = fold_name(name, upper_case_names() != 0);
  if (const char* progs = uGETenv("BBPROGS")) name = uGETfirst(progs) + name;
  return trim_blanks(name);
}

void uDOsaveit(int with_values, const std::string& name) {
  if (const int e = save_refusal()) uRTERR(e);
  const std::string path = save_path(name);
  const int fd = uPopen(path, O_WRONLY | O_CREAT | O_EXCL, 0666);
  if (fd == -2) uRTERR(kErrFileExists);
  if (fd < 0) uRTERR(open_error());
  if (const int e = write_opened(fd, with_values, path)) uRTERR(e);
}

int uREPLACEit_Internal(const std::string& name, int with_values) {
  if (const int e = save_refusal()) return e;
  const std::string path = save_path(name);
  const int fd = uPopen(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) return open_error();
  return write_opened(fd, with_values, path);
}

void uREPLACEit(const std::string& name, int with_values) {
  if (const int e = uREPLACEit_Internal(name, with_values)) uRTERR(e);
}

int uSAVE() {
  uDOsaveit(save_values(), operand_name());
  return 0;
}
int uSAVE1() {
  add_extn = 0;
  uDOsaveit(save_values(), uUprognam());
  return 0;
}
int uSAVEV() {
  uDOsaveit(1, operand_name());
  return 0;
}
int uSAVEV1() {
  add_extn = 0;
  uDOsaveit(1, uUprognam());
  return 0;
}
int uREPLACE() {
  add_extn = 0;
  uREPLACEit(uUprognam(), save_values());
  return 0;
}
int uREPLACE1() {
  add_extn = 1;
  uREPLACEit(operand_name(), save_values());
  return 0;
}
int uREPLCV() {
  add_extn = 0;
  uREPLACEit(uUprognam(), 1);
  return 0;
}
int uREPLCV1() {
  add_extn = 1;
  uREPLACEit(operand_name(), 1);
  return 0;
}

void replace_program_without_values(const char* name) {
  add_extn = name ? 1 : 0;
  uREPLACEit(name ? std::string(name) : uUprognam(), 0);
}

void load_program(const std::string& given) {
  uSLreset(1);
  // The dialect's hook splits a command text off the name.
  std::vector<char> text(given.begin(), given.end());
  text.resize(given.size() + kMaxNameOperand + 1, '\0');
  uCXintface(4, static_cast<int>(given.size()), text.data());
  // The lookup makes the name host syntax itself, once: in the M47 mode a
  // second pass would add the extension again.
  const std::string given_name = trim_blanks(std::string(text.data()));
  const int fd = uISprog(given_name);
  if (fd == -2) {
    // What opened is no program (or a broken program link).
    clear_to_empty_level();
    uRTERR(kErrBadProgram);
  }
  if (fd < 0) uSWPCHerr(fd);
  char stored[21] = {};
  uLDit(fd, 1, 0, stored);
  uSETpnam(stored[0] ? stored : host_syntax(given_name).c_str());
  // The Calbrix variables and COMMON of the program.
  uCXauto_dim();
  uCXcommon_load();
}

int uLOAD() {
  load_program(operand_name());
  return 0;
}

int uRUNF() {
  uDBwindow_off();
  load_program(operand_name());
  program_run_start();
  return 0;
}

void uNEWdo(bool laid_out) {
  uSLreset(1);
  uCXcleanup_all();
  calbrix_screen_cleanup();
  on_ikey = 0;
  on_err = 0;
  if (uCCB) close_all_channels(1);
  if (WkSpc.base) {
    uNSTinit();
    uSSTinit();
    uCinit();
    uSinit();
    uLTinit();
    if (laid_out)
      numbers_init_laid_out();
    else
      uVinit();
    if (initialized) std::memset(initialized, 0, TabCtrl[kTabInit].current * kBlock);
  }
  // The program name is set as it is, not folded: "SCRATCH" names no file.
  program_name_after_new();
  glob_set(kGlobErrNode, 0);
  glob_set(kGlobErrLine, 0);
  glob_set(kGlobErrLabel, 0);
  set_program_key("");
  uQGLSourceChangeNotify();
}

void clear_to_empty_level() {
  uNEWdo(WkSpc.base && uTabSetEmpty() == 0);
}

void uNEW() {
  clear_for_new();
  uBEGIN(kLoopAfterNew);
}

void clear_for_new() {
  uDBwindow_off();
  if (uTabSetEmpty() != 0) uRTERR(kErrMemoryFault);
  uNEWdo(true);
  // At a SWAP level NEW ends the level as END does.
  end_swap_level();
  uSETsys7(0);
}

void install_program_command_escapes() {
  set_escape(op::esc(op::NEW), []() -> int { uNEW(); });
  set_escape(op::esc(op::LDPRG), uLOAD);
  set_escape(op::esc(op::REPLACE), uREPLACE);
  set_escape(op::esc(op::REPLACE1), uREPLACE1);
  set_escape(op::esc(op::RUNF), uRUNF);
  set_escape(op::esc(op::SAVE), uSAVE);
  set_escape(op::esc(op::SAVEV), uSAVEV);
  set_escape(op::esc(op::REPLACEV), uREPLCV);
  set_escape(op::esc(op::REPLACEV1), uREPLCV1);
  set_escape(op::esc(op::SAVE1), uSAVE1);
  set_escape(op::esc(op::SAVEV1), uSAVEV1);
}
