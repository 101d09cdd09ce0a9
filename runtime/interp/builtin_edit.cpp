// EDIT: the current program, or the files named, in the host editor
// (BBEDIT), or with BBREMEDIT on the graphical client's machine. The program
// goes out as source text to a job-private file and, when the editor changed
// that file, comes back in through ENTER. While the editor runs the terminal
// has the modes from before the job (unless the client edits), the cursor is
// on, the attribute plain, print output written out, the input time-out held
// and the job's signals ignored; all comes back afterwards.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "base/base_hooks.h"
#include "base/base_state.h"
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
#include "screen/gui_objects.h"
#include "screen/gui_protocol.h"
#include "screen/gui_transfer.h"
#include "screen/screen_manager.h"
#include "screen/terminal_verbs.h"
#include "store/store_state.h"

namespace {

constexpr int kEdit = 41;
constexpr int kEditArgsMax = 10;
constexpr int kEditArgMax = 256;
// The job record's status bit while the editor runs.
constexpr uint32_t kInEditor = 4;
// Editing on the graphical client: the level it needs, the levels from which
// the transfer flags and the client-side name change, the client's editor
// command, and the transfer flags (with one more flag from the escape level).
constexpr int kClientEditLevel = 300;
constexpr int kClientEscapeLevel = 306;
constexpr int kClientTempDirLevel = 323;
constexpr int kClientEditCommand = 82;
constexpr int kSendForEdit = kXferUnreadableIsDone;
constexpr int kFetchAfterEdit = kXferAnnounceOnly | kXferToServer;
constexpr int kNewerClientFlag = 2;
constexpr int kAllObjects = -1;

bool modified_at(const std::string& path, timespec* when) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return false;
  *when = st.st_mtim;
  return true;
}

// BBREMEDIT Y or y with a graphical client of level 300 or later: the
// editing takes place on the client's machine.
bool edit_on_client() {
  const char* v = uGETenv("BBREMEDIT");
  return v && (v[0] == 'Y' || v[0] == 'y') && uGUI && W_GetGUIVersion() >= kClientEditLevel;
}

// The path of file from the root: itself when it is one, else behind the
// current directory (as given when that cannot be found).
std::string absolute_path(const std::string& file) {
  if (!file.empty() && file[0] == '/') return file;
  char* cwd = getcwd(nullptr, 0);
  if (!cwd) return file;
  std::string path(cwd);
  std::free(cwd);
  if (path.empty() || path.back() != '/') path += '/';
  return path + file;
}

// The file goes to the client, the client's editor runs on it (command 82)
// and, when the client says it is done, the file comes back over the host
// file. False when the file is not there or the client refused a step.
bool edit_file_on_client(const std::string& file, const char* editor) {
  struct stat st {};
  if (stat(file.c_str(), &st) != 0) return false;
  const int version = W_GetGUIVersion();
  char client_name[32];
  std::snprintf(client_name, sizeof client_name,
                version >= kClientTempDirLevel ? "$(TMPDIR)\\QGTM%04x.TXT" : "QGTM%04x.TXT",
                static_cast<unsigned>(getpid()) & 0xFFFFu);
  // The host file by its host path, whatever the case rule and the root.
  const std::string local = "!" + absolute_path(file);
  const int send_flags =
      st.st_size == 0 ? kXferAnnounceOnly : version >= kClientEscapeLevel ? kSendForEdit | kNewerClientFlag : kSendForEdit;
  if (W_FileTransfer(client_name, local.c_str(), send_flags) != 0) return false;
  const std::string command = std::string(editor) + " " + client_name + ";30;";
  if (TUI_extention(kClientEditCommand, command.c_str(), static_cast<int>(command.size())) != 0) return false;
  const int fetch_flags = kFetchAfterEdit | (version >= kClientEscapeLevel ? kNewerClientFlag : 0);
  W_FileTransfer(client_name, local.c_str(), fetch_flags);
  return true;
}

// The graphical client's objects stay hidden while the editor runs.
class HiddenClientObjects {
 public:
  HiddenClientObjects() : on_(uGUI && W_GetGUIVersion() >= kClientEditLevel) {
    if (on_) W_ShowWO(kAllObjects, 0);
  }
  ~HiddenClientObjects() {
    if (on_) W_ShowWO(kAllObjects, 1);
  }
  HiddenClientObjects(const HiddenClientObjects&) = delete;
  HiddenClientObjects& operator=(const HiddenClientObjects&) = delete;

 private:
  bool on_;
};

// Runs the editor on the files; true when the first one's modification
// time changed. Every name reaches the editor as one shell word.
bool QRT_DoEditFile(const std::vector<std::string>& files) {
  const char* editor = uGETenv("BBEDIT");
  if (!editor || !*editor) {
    uCONstr("\nNo editor set \n");
    uCONflush();
    return false;
  }
  const HiddenClientObjects hidden;
  if (edit_on_client()) {
    if (files.empty()) return false;
    const char* remote = uGETenv("BBREMEDITOR");
    timespec before{}, after{};
    if (!modified_at(files[0], &before)) return false;
    uCONflush();
    uPUTjstat(true, kInEditor);
    const bool done = edit_file_on_client(files[0], remote && *remote ? remote : editor);
    uPUTjstat(false, kInEditor);
    if (!done || !modified_at(files[0], &after)) return false;
    return after.tv_sec != before.tv_sec || after.tv_nsec != before.tv_nsec;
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
  // An editor on the client's machine leaves this terminal in the job's modes.
  const bool on_client = edit_on_client();
  const int attribute = uWget_cur_attr();
  uWset_cur_attr(0);
  uCONflush();
  if (!on_client) uKBrestore();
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
  if (!on_client) uKBreset();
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
  if (const auto told = base_hooks().ide_run_state) told(4, -1, -1);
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
