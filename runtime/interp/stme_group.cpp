/*
 * Runs the operations of the STME escape: uSTME takes the selector byte from the program stream
 * and stme_run calls the routine for it. A routine reads its operands from the engine's registers,
 * works through the host or the path, channel and console layers, and reports its outcome in
 * numeric result 1. Directory search keeps state between calls: its stream reads on while the
 * caller passes back the position it got last, and is opened afresh for an earlier position or
 * another channel.
 */
#include "interp/stme_group.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/base_hooks.h"
#include "base/command_runner.h"
#include "base/config.h"
#include "base/console.h"
#include "base/job_state.h"
#include "base/terminal.h"
#include "files/channels.h"
#include "files/dg_paths.h"
#include "files/status_blocks.h"
#include "interp/engine.h"
#include "interp/message_ports.h"
#include "interp/registers.h"
#include "interp/name_patterns.h"
#include "interp/stma.h"
#include "interp/stmc.h"
#include "interp/string_target.h"
#include "interp/terminal_lines.h"
#include "qrt/config_access.h"
#include "screen/line_reader.h"
#include "screen/screen_state.h"
#include "store/opcodes.h"
#include "store/string_store.h"
#include "store/workspace.h"

namespace {

// Values for result 1. Some routines also give a bare 0: channel_name for a number out of range,
// link_target for a name without a link, host_command for an empty command or one whose status is
// not 0.
constexpr int kDone = -1;
constexpr int kNoStatusBlock = 10;
constexpr int kClosedChannel = 13;
constexpr int kNotFound = 21;
constexpr int kNoMoreEntries = 24;
constexpr int kNoDirectory = 58;
constexpr std::size_t kUserNameMax = 32;
constexpr std::size_t kDgNameMax = 257;
constexpr std::size_t kLinkNameMax = 256;
constexpr std::size_t kConsoleDeviceMax = 20;
constexpr std::size_t kCommandMax = 3582;
constexpr std::size_t kDelimBytes = sizeof uDELIMtable;
constexpr int kEntryStep = 16;

// Directory search state: the open stream, the channel it belongs to and the
// position of the entry read last (1, then 16 more a further entry).
DIR* dfd = nullptr;
// -1 matches no channel, since valid_channel accepts only 0 and up, so it makes the next search
// open its directory again.
int uSTME0_chan = -1;
int old_ptr = 0;

void set_result(int k, int64_t v) { NRES[k] = var_make(v); }

// NUL bytes within the length are kept, so callers that build a path cut the result with
// cut_at_nul.
std::string text_of(const StrReg& r, std::size_t most) {
  std::size_t n = r.length < most ? r.length : most;
  return std::string(reinterpret_cast<const char*>(str_data(r)), n);
}

// The value a receiving register's variable holds (a receiving register
// describes the variable's room, not its length).
std::string value_of(const StrReg& r, std::size_t most) {
  if (r.area == StrArea::Strings && r.kind == 0) {
    std::size_t n = uSSTclen(static_cast<int>(r.variable));
    // The variable's length is bounded by the room the register describes, then by the caller's
    // limit.
    if (n > r.length) n = r.length;
    if (n > most) n = most;
    return std::string(reinterpret_cast<const char*>(str_data(r)), n);
  }
  return text_of(r, most);
}

void put(const StrReg& target, const std::string& s) {
  store_into(target, reinterpret_cast<const uint8_t*>(s.data()), static_cast<uint32_t>(s.size()));
}

std::string cut_at_nul(std::string s) {
  if (std::size_t z = s.find('\0'); z != std::string::npos) s.resize(z);
  return s;
}

// Must hold before uCCB is indexed; it also covers a null channel table.
bool valid_channel(int chan) { return uCCB && chan >= 0 && chan < MAX_CHAN; }

// Leaves uSTME0_chan and old_ptr alone: a null dfd is enough to make the next search reopen.
void close_search() {
  if (dfd) closedir(dfd);
  dfd = nullptr;
}

// The name lies in the stream's own entry, which the next read or close may overwrite, so it must
// be used or copied before then.
const char* next_entry() {
  const dirent* e = dfd ? readdir(dfd) : nullptr;
  return e ? e->d_name : nullptr;
}

// Position 0 starts at the directory's first entry, which has position 1. Passing 1 back reads on
// to the second entry at 17, then 17 gives 33. Skipped names count too, so result 2 can grow by
// more than 16 from one call to the next.
void directory_search() {
  const int position = uNarg1();
  const int chan = uNarg3();
  const std::string pattern = text_of(str3, 4096);
  if (!valid_channel(chan) || uCCB[chan].fd < 0) {
    uNres1(kClosedChannel);
    set_result(2, 0);
    return;
  }
  char directory[kDgPathBytes];
  std::snprintf(directory, sizeof directory, "%s", uCCB[chan].name);
  uHOSTpath(directory);
  const char* name = nullptr;
  // The stream is only read forward, so a position below old_ptr means opening the directory again
  // and walking from its start.
  if (position < old_ptr || chan != uSTME0_chan || !dfd) {
    close_search();
    dfd = opendir(directory);
    if (!dfd) {
      uNres1(kNoDirectory);
      set_result(2, 0);
      return;
    }
    uSTME0_chan = chan;
    name = next_entry();
    old_ptr = 1;
  } else {
    // The stream stands behind the entry read last; the walk reads on.
    name = "";
  }
  // When the stream reads on, old_ptr is not above position, so at least one turn runs and the
  // empty placeholder name is never matched or returned.
  while (name && old_ptr <= position) {
    name = next_entry();
    old_ptr += kEntryStep;
  }
  // The pattern is tested first, so BBSTMEHIDDEN is looked up only for names that match it.
  auto skip = [&](const char* n) {
    return !uS15match(pattern.data(), n, static_cast<int>(pattern.size()), static_cast<int>(std::strlen(n))) ||
           FileIsHidden(directory, n);
  };
  while (name && skip(name)) {
    name = next_entry();
    old_ptr += kEntryStep;
  }
  if (!name) {
    // The stream stays open but belongs to no channel now; the next search closes it and starts
    // over.
    uSTME0_chan = -1;
    uNres1(kNoMoreEntries);
    set_result(2, position);
    return;
  }
  put(str2, name);
  set_result(2, old_ptr);
  uNres1(kDone);
}

// The first source present wins: BBUSER outside M47 mode, USERNAME when uCFWeb is set, then the
// password entry of the effective user. A BBUSER that is set but empty still wins, and the name
// becomes AAAAAA.
void user_name() {
  std::string name;
  const char* v = nullptr;
  if (!is_M47 && (v = uGETenv("BBUSER"))) {
    name = v;
  } else if (uCFWeb && (v = std::getenv("USERNAME"))) {
    name = v;
  } else if (const passwd* pw = getpwuid(geteuid())) {
    name = pw->pw_name;
  }
  if (name.empty()) name = "AAAAAA";
  if (name.size() > kUserNameMax) name.resize(kUserNameMax);
  if (is_M47)
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  put(strA, name);
  uNres1(kDone);
}

// The arguments the run-time was started with, from the host's record of
// its command line.
void arguments() {
  std::string all;
  if (FILE* f = std::fopen("/proc/self/cmdline", "r")) {
    int c;
    while ((c = std::fgetc(f)) != EOF) all += static_cast<char>(c);
    std::fclose(f);
  }
  // With room for 10 characters, the arguments prog, -x and file give "prog -x fi".
  const std::size_t room = strA.length;
  std::string out;
  std::size_t from = 0;
  while (from < all.size()) {
    std::size_t end = all.find('\0', from);
    if (end == std::string::npos) end = all.size();
    std::string arg = all.substr(from, end - from);
    from = end + 1;
    if (!out.empty()) {
      // Room is needed for the blank and one character more, so no blank is added where nothing of
      // the argument would fit.
      if (room < out.size() + 2) break;
      out += ' ';
    }
    if (out.size() + arg.size() > room) {
      out += arg.substr(0, room - out.size());
      break;
    }
    out += arg;
  }
  put(strA, out);
  uNres1(kDone);
}

void full_dg_name() {
  char path[kDgPathBytes];
  std::snprintf(path, sizeof path, "%s", cut_at_nul(text_of(strA, kDgNameMax)).c_str());
  // Taken before uDpath1 gets the buffer, since that call may rewrite it.
  const bool relative = !uISabsolute(path);
  const int linked = uDpath1(path);
  auto exists = [&] { return access(path[0] == '!' ? path + 1 : path, F_OK) == 0; };
  // An absolute name, or one that went through a link, must exist where it points; only a plain
  // relative name may also be found by uSRCHpath.
  if ((linked || !relative) ? !exists() : (!exists() && uSRCHpath(path, F_OK) != 0)) {
    uNres1(kNotFound);
    return;
  }
  std::string host = path[0] == '!' ? path + 1 : path;
  if (host.empty() || host[0] != '/') {
    char cwd[kDgPathBytes];
    if (getcwd(cwd, sizeof cwd)) host = std::string(cwd) + "/" + host;
  }
  char dg[kDgPathBytes];
  uCONV_dgname(dg, host.c_str());
  std::string out = dg;
  // A name that is only ":" keeps its colon.
  if (out.size() > 1 && out.back() == ':') out.pop_back();
  put(str2, out);
  uNres1(kDone);
}

void put_block(const unsigned char* block) {
  store_into(str2, block, kAosBlockBytes);
}

// 5: the AOS block of an open channel.
void channel_status_block() {
  unsigned char block[kAosBlockBytes];
  if (uSTaoschan(uNarg1(), block) != 0) return uNres1(kNoStatusBlock);
  put_block(block);
  uNres1(kDone);
}

// 6: the AOS block of a named file; a name that a link replaced gives the
// block of a link, zeros with bytes 2 to 5 all ones.
void file_status_block() {
  char path[kDgPathBytes];
  std::snprintf(path, sizeof path, "%s", cut_at_nul(text_of(strA, kDgNameMax)).c_str());
  unsigned char block[kAosBlockBytes] = {};
  if (uDpath2(path)) {
    std::memset(block + 2, 0xFF, 4);
  } else {
    uHOSTpath(path);
    if (uSTfname(path, block) != 0) return uNres1(kNoStatusBlock);
  }
  put_block(block);
  uNres1(kDone);
}

// 7: the AOS block of the file a name's links lead to, written over the
// string's characters without changing its length.
void resolved_status_block() {
  char path[kDgPathBytes];
  std::snprintf(path, sizeof path, "%s", cut_at_nul(text_of(strA, kDgNameMax)).c_str());
  uDpath1(path);
  unsigned char block[kAosBlockBytes];
  if (uSTfname(path, block) != 0) return uNres1(kNoStatusBlock);
  if (str2.area == StrArea::Strings)
    std::memmove(uSTR + str2.data, block, std::min<std::size_t>(str2.length, kAosBlockBytes));
  uNres1(kDone);
}

// A number out of range gives 0, while a channel with kind 0 or without a descriptor gives 13.
void channel_name() {
  const int chan = uNarg1();
  if (!valid_channel(chan)) {
    uNres1(0);
    return;
  }
  if (uCCB[chan].kind == 0 || uCCB[chan].fd < 0) {
    uNres1(kClosedChannel);
    return;
  }
  // The whole name field is copied and then cut, so a name that fills it needs no NUL behind it.
  put(str2, cut_at_nul(std::string(uCCB[chan].name, sizeof uCCB[chan].name)));
  uNres1(kDone);
}

void link_target() {
  const std::string name = cut_at_nul(text_of(strA, kLinkNameMax));
  char path[kDgPathBytes];
  std::snprintf(path, sizeof path, "%s", name.c_str());
  // The name is tried as given, then with a colon in front; path is built again from name because
  // uDpath2 works in that buffer.
  if (!uDpath2(path)) {
    std::snprintf(path, sizeof path, ":%s", name.c_str());
    if (!uDpath2(path)) {
      uNres1(0);
      return;
    }
  }
  std::string out = path;
  if (!out.empty() && out[0] == ':') out.erase(0, 1);
  out.erase(0, out.find_first_not_of(' ') == std::string::npos ? out.size() : out.find_first_not_of(' '));
  store_into(str2, nullptr, 0);
  put(str2, out);
  uNres1(kDone);
}

// The text as another user's terminal gets it: every control byte but TAB,
// CR and LF as "^" and a character (ESC "^[", DEL "^?"), and the 8-bit
// control bytes 128 to 159 as "M-" and the same, so that no job sends a
// sequence to a terminal that is not its own.
std::string with_visible_controls(const std::string& text) {
  std::string out;
  for (const char ch : text) {
    unsigned c = static_cast<unsigned char>(ch);
    if (c == '\t' || c == '\r' || c == '\n' || (c >= 32 && c < 127) || c >= 160) {
      out += ch;
      continue;
    }
    // Byte 155 gets "M-" here and goes on as 27, which gives "^[" below.
    if (c >= 128) {
      out += "M-";
      c -= 128;
    }
    out += '^';
    out += static_cast<char>(c == 127 ? '?' : c + 64);
  }
  return out;
}

void console_message() {
  const std::string device = cut_at_nul(text_of(strA, kConsoleDeviceMax));
  const bool named = device.size() >= 5 && (device.compare(0, 4, "@CON") == 0 || device.compare(0, 4, "@con") == 0) &&
                     std::isdigit(static_cast<unsigned char>(device[4]));
  std::string line;
  if (!named || uGETdevice(&line, std::atoi(device.c_str() + 4)) != 0) {
    uNres1(kNotFound);
    return;
  }
  // O_NOCTTY keeps the line from becoming this process's controlling terminal, and O_CLOEXEC keeps
  // the descriptor out of programs executed later.
  const int fd = ::open(line.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    uNres1(kNotFound);
    return;
  }
  char head[32];
  std::snprintf(head, sizeof head, "From Pid %5d : ", uPROCno());
  const std::string text = std::string(head) + with_visible_controls(value_of(str2, 65535));
  ssize_t w = ::write(fd, text.data(), text.size());
  (void)w;
  ::close(fd);
  uNres1(kDone);
}

void delimiter_table_out() {
  store_into(strA, uDELIMtable, static_cast<uint32_t>(kDelimBytes));
  uNres1(kDone);
}

// A shorter string replaces only the first bytes of the table; value_of cuts a longer one, which
// keeps the copy inside the table.
void delimiter_table_in() {
  const std::string table = value_of(strA, kDelimBytes);
  std::memcpy(uDELIMtable, table.data(), table.size());
  uNres1(kDone);
}

// uKBrestore and uKBreset bracket the command, so an exit added between them must still call
// uKBreset. The program learns only whether the status was 0, not its value.
void host_command() {
  uCONflush();
  const std::string command = cut_at_nul(text_of(strA, kCommandMax));
  const std::string args = cut_at_nul(text_of(str2, kCommandMax));
  if (command.empty()) {
    uNres1(0);
    return;
  }
  std::string line = command;
  if (!args.empty()) line += " " + uSHquote(args.c_str());
  uKBrestore();
  if (base_hooks().flush_print_buffer) base_hooks().flush_print_buffer();
  const int status = systemX(line.c_str(), command.c_str());
  uKBreset();
  uNres1(status == 0 ? kDone : 0);
}

// The text ends before its first byte below 32, so "AB", CR, "CD" leaves "AB". Bytes from 128 up
// stay, as the test is unsigned.
void preload_input() {
  std::string text = value_of(str2, line_len);
  std::size_t n = 0;
  while (n < text.size() && static_cast<unsigned char>(text[n]) >= 32) ++n;
  text.resize(n);
  u27setup(text.c_str(), uNarg1());
  uNres1(kDone);
}

}  // namespace

// dfd stays open here; the next search closes it before opening its own.
void stme_forget_search_channel() { uSTME0_chan = -1; }

// With the setting on, "." and ".." are skipped as well.
int FileIsHidden(const char* /*directory*/, const char* name) {
  return setting_yes("BBSTMEHIDDEN") && name[0] == '.' ? 1 : 0;
}

void stme_run(int n) {
  switch (n) {
    case 0: directory_search(); break;
    case 1: user_name(); break;
    case 2:
      set_result(2, getpid());
      uNres1(kDone);
      break;
    case 3: arguments(); break;
    case 4: full_dg_name(); break;
    case 5: channel_status_block(); break;
    case 6: file_status_block(); break;
    case 7: resolved_status_block(); break;
    case 8: stmc_run(0); break;
    case 9: stmc_run(6); break;
    case 10: channel_name(); break;
    case 11: link_target(); break;
    case 16: console_message(); break;
    case 17: delimiter_table_out(); break;
    case 18: delimiter_table_in(); break;
    case 19: host_command(); break;
    case 20: stme_port_send(); break;
    case 21: stme_port_receive(); break;
    case 22: stme_port_request(); break;
    case 23: stme_port_create(); break;
    case 24: stme_port_key_parts(); break;
    case 25: stme_port_file_key(); break;
    case 26: stme_port_own_key(); break;
    case 27: preload_input(); break;
    // Result 1 keeps its earlier value, so it says nothing about such a selector.
    default: break;
  }
}

int uSTME() {
  // uPC is already past the selector byte when the operation runs.
  stme_run(*uPC++);
  return 0;
}

void install_stme_escapes() { set_escape(op::esc(op::STME), uSTME); }
