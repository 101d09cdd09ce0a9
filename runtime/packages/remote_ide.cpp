// The remote IDE link (see remote_ide.h).
#include "packages/remote_ide.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/base_state.h"
#include "base/console.h"
#include "base/errors.h"
#include "base/ide_command_reader.h"
#include "base/job_end.h"
#include "base/program_key.h"
#include "compiler/compiler_hooks.h"
#include "compiler/list_command.h"
#include "compiler/renumber.h"
#include "files/temp_files.h"
#include "interp/break_points.h"
#include "interp/debugger_reports.h"
#include "qrt/config_access.h"
#include "screen/gui_protocol.h"
#include "screen/gui_transfer.h"
#include "screen/line_reader.h"
#include "store/line_table.h"

namespace {

// The longest command text kept, in characters; store_text cuts anything beyond it.
constexpr size_t kArgMax = 511;
// A variable block: a three-digit length, then at most this many
// characters, so that no block reaches 512 in all.
constexpr size_t kBlockMax = 508;
// The command loop's line buffer holds at least this many bytes.
constexpr size_t kLineBytes = 257;
constexpr int kTransferToClient = 2;
constexpr int kTransferFromClient = 3;

// There is one command slot and no queue: a Store function fills it, overwriting a command still
// pending, and DoFennickCmd empties it. The flags below it outlive the command that set them.
struct LinkState {
  char command = 0;            // the pending letter, 0 none
  std::string arg;             // its text argument
  bool store_wait = false;     // B: acknowledge after the command has run
  bool wait_for_results = false;
  long watch_number = -1;      // F
  int edit_state = 0;          // J
  // Set by G and consumed in uRemFennickGETS, once the next typed line has been read.
  bool source_changed = false;
  // Starts at 1, so source changes are not reported until a J with a nonzero value or
  // uQGLSourceChangeNotifySuspend(0) allows it.
  int suspend_notify = 1;
  bool in_gets = false;
  int suppress_prompt = 0;
  // Set when a command has left the line empty, so that the loop's next pass reports no run state;
  // the next real wait for a line clears it.
  bool suppress_run_state = false;
  bool close_down = false;
  // Holds a reported state only once any_run_state is true.
  int last_run_state = -1;
  bool any_run_state = false;
  bool started = false;  // the start exchange has opened the link
};

LinkState g;

bool link_on() { return uRemDbg != 0 && g.started; }

// The pointer array borrows the characters of fields, which stay alive until the call returns. The
// result is the client layer's own, and uQRTFENNICKAskCopyIfBranch passes it on.
int event(int kind, const std::vector<std::string>& fields = {}) {
  std::vector<const char*> texts;
  for (const std::string& f : fields) texts.push_back(f.c_str());
  return W_RemFennickEsc(kind, static_cast<int>(texts.size()), texts.data());
}

void acknowledge(const std::vector<std::string>& fields = {}) {
  std::vector<const char*> texts;
  for (const std::string& f : fields) texts.push_back(f.c_str());
  W_RemFennickAcknowledge(static_cast<int>(texts.size()), texts.data());
}

// The server file: made private and new for each use, removed by its owner.
class ServerFile {
 public:
  ServerFile() {
    const char* dir = uGETenv("BBTMP");
    if (!dir || !*dir) dir = "/tmp";
    char path[4096];
    fd_ = uMKTEMP(dir, "qrtfennicktmp.", "", path, sizeof path);
    // path_ stays empty when no file was made, and the destructor then unlinks nothing.
    if (fd_ >= 0) path_ = path;
  }
  ~ServerFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  // A copy would close the same descriptor and unlink the same file a second time.
  ServerFile(const ServerFile&) = delete;
  ServerFile& operator=(const ServerFile&) = delete;

  bool ok() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }
  // The program's source, or the refusal text when its key refuses it.
  void write_listing() {
    FILE* stream = ::fdopen(fd_, "w");
    if (!stream) return;
    // The stream owns the descriptor from here, so the destructor must not close it again. When
    // fdopen fails, fd_ keeps its value and the destructor closes it.
    fd_ = -1;
    if (uKEYcheck() == 0) std::fputs("BBKEY Failure!", stream);
    else list_program_source(stream);
    // Closing flushes the text to disk, which must happen before the transfer opens the file by
    // its path.
    std::fclose(stream);
  }

 private:
  int fd_ = -1;
  std::string path_;
};

// Silent on 0. The callers pass -1 when the server file could not be made, other codes come from
// W_FileTransfer.
void report_transfer(int rc) {
  if (rc == 0) return;
  char text[80];
  std::snprintf(text, sizeof text, "Fennick file transfer error code = %d\r\n", rc);
  uCONstr(text);
  uCONflush();
}

// Lists the program into a server file and sends it to the client.
void send_listing() {
  ServerFile file;
  if (!file.ok()) {
    report_transfer(-1);
    return;
  }
  file.write_listing();
  report_transfer(W_FileTransfer(kIdeClientFile, file.path().c_str(), kTransferToClient));
}

// Fetches the client's source and enters it in place of the program.
void fetch_source() {
  event(kIdeSourceWanted);
  ServerFile file;
  if (!file.ok()) {
    report_transfer(-1);
    return;
  }
  const int rc = W_FileTransfer(kIdeClientFile, file.path().c_str(), kTransferFromClient);
  report_transfer(rc);
  // A failed transfer returns before the erase, so the program in memory is kept.
  if (rc != 0) return;
  if (uLTfirst() > 0) uERASEall();
  // The path names a file that lives only as long as the local object, so the source must be
  // entered before this function returns.
  const std::string name = "!" + file.path();
  if (const auto enter = compiler_hooks().enter_source) enter(name.c_str());
}

void write_raw(const std::string& bytes) {
  // Buffered console output goes first, or the raw bytes would overtake it.
  uCONflush();
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t w = ::write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
    if (w <= 0) return;
    // A short write is continued from where it stopped; an error or a zero result drops the rest.
    done += static_cast<size_t>(w);
  }
}

// The variable list: blocks of a three-digit length and that many
// characters, ended by the block "000".
void send_variables() {
  // Example: name A, maximum 10, current 5, elements 0 and value HELLO give the entry
  // "1;A10;5;0;5;HELLO" of 17 characters. If it is the only variable, the client receives "017",
  // the entry, then "000".
  std::string out, block;
  auto flush_block = [&] {
    // An empty block would be written as "000", which is the end mark.
    if (block.empty()) return;
    char length[24];
    std::snprintf(length, sizeof length, "%03zu", block.size());
    out += length;
    out += block;
    block.clear();
  };
  for (int i = 0;; ++i) {
    char name[kIdeNameBytes] = "";
    char value[kIdeValueBytes] = "";
    int32_t max_len = 0, cur_len = 0, elements = 0;
    const int rc = uDBG_output_var(i, name, &max_len, &cur_len, &elements, value);
    // 1 ends the list; any other nonzero result skips just this index.
    if (rc == 1) break;
    if (rc != 0) continue;
    name[kIdeNameBytes - 1] = '\0';
    value[kIdeValueBytes - 1] = '\0';
    char entry[kIdeNameBytes + kIdeValueBytes + 64];
    std::snprintf(entry, sizeof entry, "%zu;%s%d;%d;%d;%zu;%s", std::strlen(name), name,
                  static_cast<int>(max_len), static_cast<int>(cur_len), static_cast<int>(elements),
                  std::strlen(value), value);
    std::string e(entry);
    if (e.size() > kBlockMax) e.resize(kBlockMax);
    // An entry is never split over two blocks: with 500 characters waiting, one of 17 would make
    // 517, so the 500 go out first. The cut above makes each entry fit an empty block.
    if (block.size() + e.size() > kBlockMax) flush_block();
    block += e;
  }
  flush_block();
  out += "000";
  write_raw(out);
}

// Only the letter and text are cleared; DoFennickCmd still reads store_wait, watch_number and
// edit_state afterwards.
void clear_command() {
  g.command = 0;
  g.arg.clear();
}

// Takes a pending A, B or G away from a wait for a typed line: the loop
// comes back to its line read without a prompt.
void leave_line_wait() {
  if (!g.in_gets || (g.command != 'A' && g.command != 'B' && g.command != 'G')) return;
  // Both flags are set before uBEGIN, since control goes back to the command loop there.
  g.in_gets = false;
  g.suppress_prompt = 1;
  uBEGIN(kLoopAfterMessage);
}

std::string number_text(long n) { return std::to_string(n); }

}  // namespace

// Stores the request, then tries to run it at once. A, B and G stay pending for the next line
// read, because they need the command loop; an unknown letter leaves the slot untouched.
void remote_ide_command(const IdeRequest& r) {
  if (!link_on()) return;
  switch (r.letter) {
    case 'A': StoreGetServerSource(); break;
    case 'B': StoreExecuteCommand(r.digit, r.text.c_str()); break;
    case 'C': StoreSetBrkPointCommand(r.text.c_str()); break;
    case 'D': StoreClearAllBreakpoints(); break;
    case 'E': StoreAddWatch(r.text.c_str()); break;
    case 'F': StoreRemoveWatch(r.number); break;
    case 'G': StoreSourceChanged(); break;
    case 'H': StoreGetVariables(); break;
    case 'I': DoCloseDown();
    case 'J': StoreEditorState(r.digit); break;
    default: return;
  }
  DoFennickCmd(1, nullptr);
  leave_line_wait();
}

namespace {
// A command with a text argument, kept to its longest.
void store_text(char letter, const char* text) {
  g.command = letter;
  g.arg.assign(text ? text : "");
  if (g.arg.size() > kArgMax) g.arg.resize(kArgMax);
}
}  // namespace

void StoreGetServerSource() { g.command = 'A'; }

void StoreExecuteCommand(int wait, const char* text) {
  store_text('B', text);
  g.store_wait = wait > 0;
}

void StoreSetBrkPointCommand(const char* text) { store_text('C', text); }

void StoreClearAllBreakpoints() { g.command = 'D'; }

void StoreAddWatch(const char* text) { store_text('E', text); }

void StoreRemoveWatch(long number) {
  g.command = 'F';
  g.watch_number = number;
}

void StoreSourceChanged() { g.command = 'G'; }
void StoreGetVariables() { g.command = 'H'; }

void StoreEditorState(int value) {
  g.command = 'J';
  g.edit_state = value;
}

void DoCloseDown() {
  // Set before the exit, so that RemoteFennickCloseDown acknowledges the client's request and does
  // not announce a close of its own.
  g.close_down = true;
  uEXIT(0);
}

// Flag 0 comes from the line read, with a buffer for B's text; flag 1 comes from the arrival of a
// request and has no buffer.
void DoFennickCmd(int flag, char* line) {
  if (!link_on() || !g.command) return;
  // Only B fills the line again, so after other commands it is empty, which uRemFennickGETS tests.
  if (flag == 0 && line) line[0] = '\0';
  const char letter = g.command;
  if (flag != 0 && (letter == 'A' || letter == 'B' || letter == 'G')) return;
  const std::string arg = g.arg;
  // Cleared before the command runs, so that a command stored meanwhile is not wiped; hence the
  // copies of letter and text.
  clear_command();
  switch (letter) {
    case 'A':
      send_listing();
      acknowledge();
      break;
    case 'B':
      if (line) {
        std::snprintf(line, kLineBytes, "%s", arg.c_str());
      }
      // With the wait flag the acknowledgement is held until uRemFennickCmdFinished.
      if (g.store_wait) g.wait_for_results = true;
      else acknowledge();
      break;
    case 'C':
      uQGL_toggle_breakpoint(arg.c_str());
      acknowledge();
      break;
    case 'D':
      uDBno_brk();
      acknowledge();
      break;
    case 'E': {
      int slot = -1;
      const int rc = uDBG_add_watch(arg.c_str(), &slot);
      // The slot goes out as -1 if uDBG_add_watch sets none.
      acknowledge({number_text(rc), number_text(slot)});
      break;
    }
    case 'F':
      acknowledge({number_text(uDBG_del_watch(static_cast<int>(g.watch_number)))});
      break;
    case 'G':
      g.source_changed = true;
      acknowledge();
      break;
    case 'H':
      // The acknowledgement precedes the raw variable blocks, unlike A, which acknowledges after
      // its transfer.
      acknowledge();
      send_variables();
      break;
    case 'J':
      // Inverted: edit state 0 suspends the source change reports, any other value turns them on.
      g.suspend_notify = g.edit_state == 0 ? 1 : 0;
      acknowledge();
      break;
    default: break;
  }
}

// The command loop's line read. A pending command is run in place of reading, and B's text comes
// back as if typed; without one it waits for a real line, during which in_gets lets
// leave_line_wait break in.
void uRemFennickGETS(char* line, int flag) {
  if (!link_on()) {
    uGETS(line, flag);
    return;
  }
  if (!g.command) {
    g.in_gets = true;
    // Must precede the report of state 0, which would otherwise be dropped.
    g.suppress_run_state = false;
    uQGLSetRunState(0, -1, -1);
    uGETS(line, flag);
    g.in_gets = false;
    if (g.source_changed) {
      // ENTER reads through the command line's buffer: the typed line is
      // kept aside meanwhile.
      const std::string typed = line;
      g.source_changed = false;
      fetch_source();
      std::snprintf(line, kLineBytes, "%s", typed.c_str());
    }
    return;
  }
  DoFennickCmd(0, line);
  g.suppress_prompt = 1;
  if (line[0] == '\0') g.suppress_run_state = true;
}

int uRemFennickCommandAvailable() { return link_on() ? g.command : 0; }
int uIsInGets() { return g.in_gets ? 1 : 0; }
void uResetInGets() { g.in_gets = false; }

int uRemFennickSupressNextPrompt() {
  if (!link_on()) return 0;
  // One-shot: reading the flag clears it, so one prompt is skipped for each setting.
  const int s = g.suppress_prompt;
  g.suppress_prompt = 0;
  return s;
}

void uRemFennickSetSupressNextPrompt(int flag) { g.suppress_prompt = flag; }

void uRemFennickCmdFinished() {
  if (!link_on() || !g.wait_for_results) return;
  g.wait_for_results = false;
  acknowledge();
}

void uQGLSourceChangeNotify() {
  if (!link_on() || g.suspend_notify) return;
  send_listing();
  event(kIdeSourceSent);
  // After the new source, the client's breakpoints are cleared with -1 in place of a line number,
  // then each one still set in the line table is sent again.
  event(kIdeBreakpointCleared, {"-1"});
  for (int node = uLTfirst(); node > 0; node = uLTnext(node))
    if (uLTis_breakpoint(node)) event(kIdeBreakpointSet, {number_text(uLTget_phys_lineno(node))});
}

// Returns the former value so that a caller can put it back; J writes the same flag.
int uQGLSourceChangeNotifySuspend(int on) {
  const int old = g.suspend_notify;
  g.suspend_notify = on;
  return old;
}

void uQRTBreakpointSet(int line) {
  if (link_on()) event(kIdeBreakpointSet, {number_text(line)});
}

void uQRTBreakpointCleared(int line) {
  if (link_on()) event(kIdeBreakpointCleared, {number_text(line)});
}

void uQGLSetRunState(int state, int value1, int value2) {
  if (!link_on() || g.suppress_run_state) return;
  // States 0, 1 and 3 are sent each time, others only on a change of state: 2 after 2 is dropped
  // even if its values differ, 2 after 0 is sent.
  if (state != 0 && state != 1 && state != 3 && g.any_run_state && state == g.last_run_state) return;
  event(kIdeRunState, {number_text(state), number_text(value1), number_text(value2)});
  g.last_run_state = state;
  g.any_run_state = true;
}

void uQRTFENNICKDebugMessage(const char* text) {
  // A null text is sent as an empty field, keeping the field count fixed.
  if (link_on()) event(kIdeDebugMessage, {text ? text : ""});
}

void uQRTFENNICKCodeTrace(int line, const char* text1, const char* text2, int number) {
  if (link_on())
    event(kIdeCodeTrace, {number_text(line), text1 ? text1 : "", text2 ? text2 : "", number_text(number)});
}

void uQRTFENNICKRunStarted() {
  if (link_on()) event(kIdeRunStarted);
}

int uQRTFENNICKAskCopyIfBranch() { return link_on() ? event(kIdeAskCopyIfBranch) : 0; }

void uQRT_IkeyChanged(int key) {
  if (link_on()) event(kIdeKeyChanged, {number_text(key)});
}

void RemoteFennickCloseDown() {
  if (!link_on()) return;
  if (g.close_down) acknowledge();
  else event(kIdeCloseDown);
}

void remote_ide_start() {
  W_GUIRemoteDebug();
  // Set only after the opening exchange, so the hooks above stay silent while it runs.
  g.started = true;
}

// Also clears started, so the link is off until remote_ide_start runs again.
void remote_ide_reset() { g = LinkState{}; }
