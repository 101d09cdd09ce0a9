// Host commands and hot keys.
#include "base/host_commands.h"

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "interp/for_gosub.h"
#include "store/line_table.h"
#include "base/console.h"
#include "base/errors.h"
#include "screen/line_reader.h"
#include "base/host_services.h"
#include "base/input_timeout.h"
#include "files/print_buffer.h"
#include "base/terminal.h"
#include "interp/engine.h"
#include "qrt/config_access.h"
#include "screen/screen_manager.h"

// Runs shell commands for the job and keeps the hot-key table. The runners set SIGCHLD to its
// default around the child, and those that hand over the terminal restore its modes before the
// command and set them up again afterwards. A hot key leads either to a shell command through
// systemX or to a GOSUB in the running program, which leaves by throwing a LoopJump. The flag here
// is 1 while a hot-key command runs and blocks a second one.
int hot_on = 0;

namespace {

// Packed entries of key byte, text and NUL, closed by a zero where the next key byte would be. Key
// 3 with "ls" fills offsets 0 to 3, and the next entry starts at 4.
unsigned char g_hot[kHotTableSize] = {};
// Indexed by key 1 to 15: 0 for no line, a positive line number, or a negated label.
int g_hot_line[16] = {};

int setting_bits(const char* name) {
  const char* v = uGETenv(name);
  return v ? std::atoi(v) : 0;
}

// SIGCHLD at its default from before the fork to after the wait, so the
// wait sees the child's status; ignored again afterwards.
class ChildWait {
 public:
  // While SIGCHLD is ignored, the host discards a child's status and the wait fails.
  ChildWait() {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ok_ = sigaction(SIGCHLD, &dfl, nullptr) == 0;
  }
  ~ChildWait() {
    struct sigaction ign {};
    ign.sa_handler = SIG_IGN;
    sigemptyset(&ign.sa_mask);
    sigaction(SIGCHLD, &ign, nullptr);
  }
  bool ok() const { return ok_; }

 private:
  bool ok_;
};

int exit_status(int wait_status) {
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
  return 255;
}

int run_shell(const char* command) {
  int st = std::system(command);
  // A failed start becomes the wait status of exit code 127, the code a shell gives for a command
  // it cannot find.
  return st < 0 ? 127 << 8 : st;
}

}  // namespace

// For example, it's becomes 'it'\''s', and an empty name becomes '', which is still one word.
std::string uSHquote(const char* name) {
  std::string q = "'";
  for (const char* p = name; *p; ++p) {
    if (*p == '\'')
      q += "'\\''";
    else
      q += *p;
  }
  q += "'";
  return q;
}

int systemX(const char* command) {
  // Tested before the screen is touched, so a refused command leaves the display as it was.
  if (OSCmdIsCommandAllowed(command) != kOSCallsAllowed) return kRefusedByOSCalls;
  uCONflush();
  SM_Finish();
  uCONflush();
  int status;
  {
    ChildWait child;
    if (!child.ok()) {
      SM_Begin();
      return kNoSigchld;
    }
    status = run_shell(command);
  }
  SM_Begin();
  uCONflush();
  return exit_status(status);
}

int systemXNoAtt(const char* command) {
  ChildWait child;
  if (!child.ok()) return kNoSigchld;
  return run_shell(command);
}

int uEXECUTE(const char* command) {
  bool keep_modes = setting_bits("BBPATCH") & 16;
  if (!keep_modes) uKBrestore();
  uCONflush();
  uCLRprtbuf();
  int rc = systemX(command);
  if (!keep_modes) uKBinit();
  // The two special codes are kept unscaled so that callers can still recognise them; an exit
  // status of 2 becomes 512.
  if (rc != kRefusedByOSCalls && rc != kNoSigchld && (setting_bits("BBEXECRETURN") & 2)) rc *= 256;
  return rc;
}

int uEXECPIPE(const char* command, std::string& out, std::size_t max_len) {
  out.clear();
  if (OSCmdIsCommandAllowed(command) != kOSCallsAllowed) return kRefusedByOSCalls;
  bool keep_modes = setting_bits("BBPATCH") & 16;
  if (!keep_modes) uKBrestore();
  uCONflush();
  uCLRprtbuf();
  int status;
  {
    ChildWait child;
    FILE* pipe = popen(command, "r");
    if (!pipe) {
      if (!keep_modes) uKBinit();
      return 10;
    }
    char buf[4096];
    size_t n;
    // Reads to the end even when out is full, so the command is not stopped by a blocked or closed
    // pipe. With max_len 5000, a full first block keeps 4096 bytes and the next at most 904.
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) {
      size_t room = max_len > out.size() ? max_len - out.size() : 0;
      out.append(buf, n < room ? n : room);
    }
    status = pclose(pipe);
  }
  if (!keep_modes) uKBinit();
  if (status < 0) return 10;
  return (setting_bits("BBEXECRETURN") & 1) ? status : exit_status(status);
}

// Key 0 matches no entry, so hot_pos(0) finds the end of the table.
int hot_pos(int key) {
  int i = 0;
  while (i < kHotTableSize && g_hot[i] != 0) {
    if (g_hot[i] == key) return i;
    ++i;
    while (i < kHotTableSize && g_hot[i] != 0) ++i;  // the command text
    ++i;                                             // its NUL
  }
  return i < kHotTableSize ? i : kHotTableSize - 1;
}

const char* find_hot(int key) {
  int at = hot_pos(key);
  // An unknown key lands on the terminating zero; key 0 would equal that byte and is therefore
  // refused separately.
  if (g_hot[at] != key || key == 0) return nullptr;
  return reinterpret_cast<const char*>(g_hot + at + 1);
}

void remove_hot(int key) {
  int at = hot_pos(key);
  if (key == 0 || g_hot[at] != key) return;
  int len = 1 + static_cast<int>(strnlen(reinterpret_cast<const char*>(g_hot + at + 1),
                                         static_cast<size_t>(kHotTableSize - at - 1))) + 1;
  // Closes the gap so that the entries stay contiguous, as hot_pos needs; the freed tail is then
  // zeroed.
  std::memmove(g_hot + at, g_hot + at + len, static_cast<size_t>(kHotTableSize - at - len));
  std::memset(g_hot + kHotTableSize - len, 0, static_cast<size_t>(len));
}

void change_hot(int key, const char* text) {
  // The old entry goes first, so its room counts for the new text. If the new one still does not
  // fit, the key is left without a command.
  remove_hot(key);
  if (!text || !*text) return;
  int end = hot_pos(0);
  int len = static_cast<int>(std::strlen(text));
  // Key byte, text, NUL and the terminating zero must fit.
  if (end + 1 + len + 1 + 1 > kHotTableSize) return;
  g_hot[end] = static_cast<unsigned char>(key);
  std::memcpy(g_hot + end + 1, text, static_cast<size_t>(len) + 1);
  g_hot[end + len + 2] = 0;
}

void hot_reset() {
  std::memset(g_hot, 0, sizeof g_hot);
  std::memset(g_hot_line, 0, sizeof g_hot_line);
}

void uHOT(int key, const char* text) {
  if (key < 1 || key > 15) return;
  std::string t = text ? std::string(text).substr(0, kHotMaxText) : std::string();
  change_hot(key, t.c_str());
  g_hot_line[key] = 0;
}

int uHOTsetlno(int key, int line) {
  if (key < 1 || key > 15) return -1;
  int old = g_hot_line[key];
  g_hot_line[key] = line;
  return old;
}

namespace {

// A hot key with a line: the program does GOSUB to it from the line before
// the current one, so that the RETURN runs the interrupted line (an INPUT
// waiting for its keys) again. Needs a running program.
int hot_gosub(int line, int from_line_editor) {
  if (curnode <= 0 || immediate_flag) return 0;
  int target = line > 0 ? uLTfind(line) : uLTfind_any_label(-line);
  if (target <= 0) return 0;
  // GOSUB returns to the line after curnode, so curnode is moved back one line to make the
  // interrupted line run again.
  int before = uLTprevIncZero(curnode);
  // The first line has no line before it to return to.
  if (before <= 0) return 0;
  if (!from_line_editor) {
    u27kill();
    uKBwait = 0;
  }
  uTOcancel();
  curnode = before;
  uGOSUBnode(target);
  // The engine goes on at the target.
  throw LoopJump{10, 0};
}

}  // namespace

int uDOhot(int key, int from_line_editor) {
    if (key < 201 || key > 215) return 0;
  int n = key - 200;
  // A line takes precedence over a command text stored for the same key.
  if (g_hot_line[n] != 0) return hot_gosub(g_hot_line[n], from_line_editor);
  const char* cmd = find_hot(n);
  if (!cmd || hot_on) return 0;
  // A program to start ("!name") needs SWAP from an input statement.
  if (cmd[0] == '!') return 0;
  // Copied because find_hot points into the table, whose entries move when a key is changed.
  std::string command = cmd;
  uCONflush();
  uTIME_SAVE_RESTORE(1);
  hot_on = 1;
  uKBrestore();
  uCLRprtbuf();
  // The status is dropped: the key counts as handled even when the command is refused or fails.
  systemX(command.c_str());
  hot_on = 0;
  uKBinit();
  uCONflush();
  uTIME_SAVE_RESTORE(0);
  return 1;
}
