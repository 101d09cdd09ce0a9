// EDIT: the current program, or the files named, in the host editor
// (BBEDIT). The program goes out as source text to a job-private file and,
// when the editor changed that file, comes back in through ENTER. While the
// editor runs the terminal has the modes from before the job, the cursor is
// on, the attribute plain, print output written out, the input time-out
// held and the job's signals ignored; all comes back afterwards.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "base/command_runner.h"
#include "base/config.h"
#include "base/console.h"
#include "base/errors.h"
#include "base/input_timeout.h"
#include "base/program_key.h"
#include "base/signals.h"
#include "base/terminal.h"
#include "compiler/list_command.h"
#include "files/job_table.h"
#include "files/print_buffer.h"
#include "files/temp_files.h"
#include "interp/builtin_routines.h"
#include "interp/interp_hooks.h"
#include "qrt/config_access.h"
#include "qrt/usr_interface.h"
#include "screen/screen_manager.h"
#include "screen/terminal_verbs.h"
#include "store/store_state.h"

namespace {

constexpr int kEdit = 41;
constexpr int kEditArgsMax = 10;
constexpr int kEditArgMax = 256;
// The job record's status bit while the editor runs.
constexpr uint32_t kInEditor = 4;

bool modified_at(const std::string& path, timespec* when) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return false;
  *when = st.st_mtim;
  return true;
}

// Runs the editor on the files; true when the first one's modification
// time changed. Every name reaches the editor as one shell word.
bool QRT_DoEditFile(const std::vector<std::string>& files) {
  const char* editor = uGETenv("BBEDIT");
  if (!editor || !*editor) {
    uCONstr("\nNo editor set \n");
    uCONflush();
    return false;
  }
  std::string command = std::string(editor) + " ";
  for (const std::string& f : files) command += uSHquote(f.c_str()) + " ";
  timespec before{}, after{};
  const bool had = !files.empty() && modified_at(files[0], &before);
  uCONflush();
  uPUTjstat(true, kInEditor);
  systemX(command.c_str());
  uPUTjstat(false, kInEditor);
  uCONflush();
  if (files.empty() || !modified_at(files[0], &after)) return false;
  return !had || after.tv_sec != before.tv_sec || after.tv_nsec != before.tv_nsec;
}

// The terminal and the job made ready for the editor around the edit, and
// made the job's own again after it (the screen itself is saved and
// redrawn by the shell escape).
bool QRT_InvokeEditor(const std::vector<std::string>& files) {
  const int attribute = uWget_cur_attr();
  uWset_cur_attr(0);
  uCONflush();
  uKBrestore();
  uCLRprtbuf();
  uTIME_SAVE_RESTORE(1);
  const int cursor = SM_GetCursorMode();
  SM_CursorOn();
  uCONflush();
  SavedSignals signals;
  SUP_SaveSigs(&signals);
  const bool changed = QRT_DoEditFile(files);
  SUP_RestoreSigs(&signals);
  SM_SetCursorMode(cursor);
  uWset_cur_attr(attribute);
  uKBreset();
  uCONflush();
  uTIME_SAVE_RESTORE(0);
  return changed;
}

// The program as source text into a private file, edited, and entered
// again when it was changed.
void edit_program() {
  char path[512];
  const int fd = uMKTEMP(nullptr, "EDIT", ".txt", path, sizeof path);
  FILE* stream = fd >= 0 ? fdopen(fd, "w") : nullptr;
  if (!stream) {
    const int e = errno;
    if (fd >= 0) {
      close(fd);
      unlink(path);
    }
    char text[600];
    std::snprintf(text, sizeof text, "Could not open %s errno = %d\n", fd >= 0 ? path : "EDIT", e);
    uCONstr(text);
    uCONflush();
    return;
  }
  const bool has_lines = nlines > 0;
  if (has_lines) uSMdo_listing(0, stream, -65535, -1, 0);
  std::fclose(stream);
  if (QRT_InvokeEditor({path})) {
    if (has_lines) uERASEall();
    if (const auto enter = interp_hooks().enter) enter(path);
  }
  if (unlink(path) != 0) {
    uCONstr("Warning: problem removing temporary file.\n");
    uCONflush();
  }
}

// EDIT [name, ...].
void edit() {
  const int count = USRnarg();
  if (count > kEditArgsMax) uUSRerror(kErrCall);
  uDBfail();
  if (!uGETenv("BBEDIT")) uSTOREenv("BBEDIT=", "vi");
  if (count == 0) return edit_program();
  std::vector<std::string> files;
  for (int n = 1; n <= count; ++n) files.push_back(builtin_string(n, kEditArgMax));
  QRT_InvokeEditor(files);
}

}  // namespace

void builtin_edit_routine(BuiltinRoutine* t) { t[kEdit] = edit; }
