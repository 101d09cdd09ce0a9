// File transfer with the graphical client (see gui_transfer.h).
#include "screen/gui_transfer.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/command_runner.h"
#include "base/console.h"
#include "screen/gui_protocol.h"
#include "screen/package_args.h"
#include "screen/screen_hooks.h"
#include "screen/screen_state.h"

namespace {

constexpr int kPiece = 1024;
constexpr int kLengthChars = 8;
constexpr int kTextLineMax = 1023;
constexpr int kRoutineTextMax = 1023;
constexpr int kRawParamsMax = 10;
constexpr unsigned long kLengthMax = 0xFFFFFFFFUL;

// The host path of a local name; empty when the name has none.
std::string host_path_of(const char* name) {
  if (const auto resolve = screen_hooks().host_path) {
    char host[4096];
    return resolve(name, host, sizeof host) == 0 ? std::string(host) : std::string();
  }
  return name;
}

// The local file's last modification in seconds, 0 when it cannot be
// examined; present tells whether it could.
long modified_seconds(const std::string& path, bool* present) {
  struct stat st {};
  *present = !path.empty() && stat(path.c_str(), &st) == 0;
  return *present ? static_cast<long>(st.st_mtime) : 0;
}

void send_long(long value) {
  char text[24];
  std::snprintf(text, sizeof text, "%ld;", value);
  uGUIoutput(text);
}

void send_command_97(long modified, const char* client_name, int flags, long length) {
  uGUI_hdr(97);
  send_long(modified);
  uGUI_str(client_name);
  uGUI_num(flags);
  send_long(length);
  uGUI_end();
}

// The eight raw characters of a length: false when they do not all come or
// are not all hexadecimal digits.
bool read_length(unsigned long* length) {
  char head[kLengthChars + 1] = {};
  if (GUIGetBlock(head, kLengthChars) != 0) return false;
  unsigned long value = 0;
  for (int i = 0; i < kLengthChars; ++i) {
    const char c = head[i];
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else return false;
    value = value << 4 | static_cast<unsigned long>(digit);
  }
  *length = value;
  return true;
}

// Block data still to come is read and dropped, so that it never reaches
// the keyboard as keystrokes.
void dispose(unsigned long n) {
  while (n > 0) {
    const int take = n > 0x10000000UL ? 0x10000000 : static_cast<int>(n);
    TUIDispose(take);
    n -= static_cast<unsigned long>(take);
  }
}

// A name for a host program: one argument, never taken for an option.
std::string program_argument(const char* name) {
  return name[0] == '-' ? std::string("./") + name : std::string(name);
}

// Runs a host program on the job's terminal under the allow-list: its
// arguments as the program gets them, and the same as quoted shell text for
// the list to judge.
int run_transfer_program(const std::vector<std::string>& args) {
  std::vector<const char*> argv;
  std::string judged;
  for (const std::string& a : args) {
    const bool word = argv.empty() || a[0] == '-';
    argv.push_back(a.c_str());
    if (!judged.empty()) judged += ' ';
    judged += word ? a : uSHquote(a.c_str());
  }
  argv.push_back(nullptr);
  return run_host_program(argv.data(), judged.c_str());
}

// Command 90 or 91, which hands the line to a host program: the client name
// and the flags.
void send_host_transfer(int number, const char* client_name, int flags) {
  uGUI_hdr(number);
  uGUI_str_u(client_name);
  uGUI_num(flags);
  uGUI_end();
}

// Command 92 ends a host-program transfer: its status.
int end_host_transfer() {
  uGUI_hdr(92);
  uGUI_end();
  return uGUI_read_status();
}

// The raw command's parameters, split at each ';' (at most ten).
std::vector<std::string> raw_parameters(const char* text, int length) {
  std::vector<std::string> out;
  std::string p;
  for (int i = 0; i < length && static_cast<int>(out.size()) < kRawParamsMax; ++i) {
    if (text[i] == ';') {
      out.push_back(p);
      p.clear();
    } else {
      p += text[i];
    }
  }
  return out;
}

}  // namespace

long GetFileEffectiveLength(FILE* stream) {
  char piece[2 * kPiece];
  long length = 0;
  std::rewind(stream);
  for (;;) {
    const size_t got = std::fread(piece, 1, sizeof piece, stream);
    length += static_cast<long>(got);
    if (got < sizeof piece) break;
  }
  const bool complete = std::feof(stream) && !std::ferror(stream);
  std::clearerr(stream);
  std::rewind(stream);
  return complete ? length : 0;
}

int FileTransferServerToClient(const char* client_name, const char* local_path, int flags) {
  if (flags == kXferAnnounceOnly) {
    send_command_97(0, client_name, kXferAnnounceOnly, 0);
    return uGUI_read_status_always();
  }
  const std::string path = host_path_of(local_path);
  bool present = false;
  const long modified = modified_seconds(path, &present);
  FILE* in = path.empty() ? nullptr : std::fopen(path.c_str(), "rb");
  if (!in) return (flags & kXferUnreadableIsDone) && present ? 0 : kXferNoLocalFile;
  const long length = GetFileEffectiveLength(in);
  if (static_cast<unsigned long>(length) > kLengthMax) {
    std::fclose(in);
    return kXferNoLocalFile;
  }
  send_command_97(modified, client_name, flags, length);
  if (const int status = uGUI_read_status_always(); status != 0) {
    std::fclose(in);
    return status;
  }
  char head[kLengthChars + 1];
  std::snprintf(head, sizeof head, "%08lx", static_cast<unsigned long>(length));
  uGUI_send_block(head, kLengthChars);
  // Never more than the length told: a file that grew meanwhile is cut, one
  // that shrank ends with its short piece.
  char piece[kPiece];
  char hex[2 * kPiece];
  long left = length;
  for (;;) {
    const size_t want = left < kPiece ? static_cast<size_t>(left) : kPiece;
    const int got = static_cast<int>(std::fread(piece, 1, want, in));
    ConvertBinaryToHex(hex, piece, got);
    uGUI_send_block(hex, 2 * got);
    left -= got;
    if (got < kPiece) break;
  }
  std::fclose(in);
  return uGUI_read_status_always();
}

int FileTransferClientToServer(const char* client_name, const char* local_path, int flags) {
  const std::string path = host_path_of(local_path);
  bool present = false;
  const long modified = modified_seconds(path, &present);
  long local_length = 0;
  if (present) {
    if (flags & kXferRefuseExisting) return kXferExists;
    if (FILE* in = std::fopen(path.c_str(), "rb")) {
      local_length = GetFileEffectiveLength(in);
      std::fclose(in);
    }
  }
  send_command_97(modified, client_name, flags, local_length);
  if (const int status = uGUI_read_status_always(); status != 0) return status;
  unsigned long length = 0;
  if (!read_length(&length)) return kXferNoLength;
  FILE* out = path.empty() ? nullptr : std::fopen(path.c_str(), (flags & kXferAppend) ? "ab" : "wb");
  if (!out) {
    // Nothing is written; the data and the final status are taken off the
    // line all the same.
    dispose(length);
    uGUI_read_status_always();
    return 0;
  }
  char piece[kPiece];
  while (length > 0) {
    const int want = length < kPiece ? static_cast<int>(length) : kPiece;
    if (TUIGetBlock(piece, want) == 0) break;
    length -= static_cast<unsigned long>(want);
    if (std::fwrite(piece, 1, static_cast<size_t>(want), out) != static_cast<size_t>(want)) {
      dispose(length);
      break;
    }
  }
  std::fclose(out);
  return uGUI_read_status_always();
}

int W_FileTransfer(const char* client_name, const char* local_path, int flags) {
  if (!uGUI30) return kGuiNoClient;
  uCONflush();
  return (flags & kXferToServer) ? FileTransferClientToServer(client_name, local_path, flags)
                                 : FileTransferServerToClient(client_name, local_path, flags);
}

int GUISendFile(const char* local_path, const char* client_name) {
  const std::string path = host_path_of(local_path);
  FILE* in = path.empty() ? nullptr : std::fopen(path.c_str(), "rb");
  if (!in) return kXferCannotOpen;
  uGUI_hdr(70);
  uGUI_str_u(client_name);
  uGUI_end();
  int status = uGUI_read_status();
  char line[kTextLineMax + 1];
  while (status == 0 && std::fgets(line, sizeof line, in)) {
    uGUI_hdr(71);
    uGUI_str(line);
    uGUI_end();
    status = uGUI_read_status();
  }
  std::fclose(in);
  if (status != 0) return status;
  uGUI_hdr(72);
  uGUI_end();
  return uGUI_read_status();
}

int GUISendFileBIN(const char* local_path, const char* client_name, int flags) {
  const std::string path = program_argument(local_path);
  FILE* in = std::fopen(path.c_str(), "rb");
  if (!in) return kXferCannotOpen;
  std::fclose(in);
  send_host_transfer(90, client_name, flags);
  if (const int status = uGUI_read_status_always(); status != 0) return status;
  std::vector<std::string> args = {"sz"};
  if (flags & kXferSendAppend) args.emplace_back("-+");
  args.push_back(path);
  const int run = run_transfer_program(args);
  // A refused run is the transfer's result; the client is told the end.
  int transfer = run == kErrRefusedByOSCalls ? run : 0;
  if (iGUIVersion < 312) {
    const int status = uGUI_read_status();
    if (transfer == 0) transfer = status;
  }
  const int end = end_host_transfer();
  return transfer != 0 ? transfer : end;
}

int GUIReceiveFileBIN(const char* client_name, int flags) {
  send_host_transfer(91, client_name, flags);
  if (const int status = uGUI_read_status(); status != 0) return status;
  std::vector<std::string> args = {"rz"};
  if (flags & kXferReceiveOverwrite) args.emplace_back("-y");
  const int run = run_transfer_program(args);
  const int end = end_host_transfer();
  return run == kErrRefusedByOSCalls ? run : end;
}

int uGUI_raw_transfer(int number, const char* text, int length) {
  const std::vector<std::string> p = raw_parameters(text, length);
  const size_t n = p.size();
  switch (number) {
    case 70:
      if (n != 2) return kGuiBadRaw;
      return GUISendFile(p[0].c_str(), p[1].c_str());
    case 90: {
      if (n < 2) return kGuiBadRaw;
      const int flags = n >= 3 ? std::atoi(p[2].c_str()) : 0;
      if (bGUIXTOFileTransfer)
        return W_FileTransfer(p[1].c_str(), p[0].c_str(), (flags & 1) ? kXferRefuseExisting : 0);
      return GUISendFileBIN(p[0].c_str(), p[1].c_str(), flags);
    }
    case 91: {
      if (n < 1 || n > 3) return kGuiBadRaw;
      const int flags = n >= 3 ? std::atoi(p[2].c_str()) : 0;
      if (bGUIXTOFileTransfer) {
        const std::string& local = n >= 2 && !p[1].empty() ? p[1] : p[0];
        return W_FileTransfer(p[0].c_str(), local.c_str(), kXferToServer);
      }
      return GUIReceiveFileBIN(p[0].c_str(), flags);
    }
    default:
      return kGuiBadRaw;
  }
}

int uFileTransferRoutine() {
  const std::string local = usr::text(1, kRoutineTextMax);
  const std::string client = usr::text(2, kRoutineTextMax);
  return W_FileTransfer(client.c_str(), local.c_str(), usr::nget(3));
}
