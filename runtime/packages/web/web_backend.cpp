// The web back end (see web_backend.h).
#include "packages/web/web_backend.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/base_state.h"
#include "base/errors.h"
#include "base/input_def.h"
#include "base/job_end.h"
#include "base/terminal.h"
#include "files/job_table.h"
#include "packages/web/service_api.h"
#include "screen/screen_attributes.h"
#include "screen/screen_manager.h"
#include "screen/screen_memory.h"

namespace {

constexpr int kField = 133;
constexpr int kParamText = 80;
constexpr int kLineMax = 132;
constexpr int kText2Max = 255;
constexpr int kAddressBytes = 50;
constexpr int kLastRow = 23;
constexpr int kTimeoutReply = 7;
constexpr int kAcceptJump = 1;
constexpr int kFieldLenShown = 10;
constexpr int kWideFieldLen = 80;

// Display flags of a text row.
constexpr int kEraseDisplay = 1;
constexpr int kEraseLine = 2;
constexpr int kAttrBit128 = 64;
constexpr int kNormalWidth = 128;
constexpr int kWideWidth = 256;
// Input-field flags.
constexpr int kNoEcho = 1;
constexpr int kUpperCase = 2;
constexpr int kNegativeLength = 4;
constexpr int kNoDelimiters = 5;
constexpr int kTimed = 8;

struct WebState {
  bool open = false;      // iCFWebStat
  int result = 0;         // iResult
  char prog_id[kField] = "";
  char accept[kField] = "";
  int accept_pos = 0;
  int accept_flags = 0;
  char input_line[kField] = "";
  bool input_line_given = false;
  char common[kField] = "";
  char address[kAddressBytes] = "";
  std::string line;       // szCFDispLine
  int columns = 0;        // the screen's columns, read again after each row (0: not yet)
  int row = 0, col = 0;   // iCFDispY, iCFDispX
  int disp_attr = 0;
  int infield_attr = 0;
  int timeout = 0, timeout_jump = 0;
  bool notify_prog_change = false;
  bool locked = false;
};

WebState g;

// text, cut to size - 1 bytes, NUL-ended.
void copy_text(char* dest, int size, const char* text) {
  if (size <= 0) return;
  const size_t n = text ? strnlen(text, static_cast<size_t>(size - 1)) : 0;
  std::memcpy(dest, text ? text : "", n);
  dest[n] = '\0';
}

int report(const char* what, const char* service) {
  char text[256];
  std::snprintf(text, sizeof text, "Error %s for %s. Error = %d Parameter = %d", what, service, abaLastParamError(),
                abaLastParamNumber());
  abaReturnError(text, 0);
  return -1;
}

// The three inputs of "ProcessScreen"; its output parameters are none.
int do_ProcessScreen() {
  char id[kField] = "", accept[kField] = "";
  int16_t flags = 0;
  abaGetParam(id);
  abaGetParam(accept);
  abaGetBinParam(&flags);
  if (abaLastParamError() != 0) return report("getting input parameters", "ProcessScreen");
  id[kParamText] = '\0';
  accept[kParamText] = '\0';
  copy_text(g.prog_id, kField, id);
  copy_text(g.accept, kField, accept);
  g.accept_pos = 0;
  g.accept_flags = flags;
  if (abaReturnParams(0) < 0) return report("returning parameters", "ProcessScreen");
  return 0;
}

// "Terminate": one output parameter from a zeroed area.
int do_Terminate() {
  char zero[512] = {};
  abaStoreBinParam(zero);
  if (abaLastParamError() != 0) return report("returning parameters", "Terminate");
  abaReturnParams(0);
  return 0;
}

// Ends the rows of the open request.
void close_request() {
  if (!g.open) return;
  abaWait();
  abaEndFetch(g.result);
  g.open = false;
}

// Takes requests until a "ProcessScreen" has been read; "Terminate" ends
// the job with 0, a failed wait with 1.
void next_screen_request() {
  for (;;) {
    char name[kAbaNameField] = "";
    if (abaNextService(name) < 0) uEXIT(1);
    g.result = 0;
    if (!g.locked) {
      g.locked = true;
      abaLockService();
    }
    if (strcasecmp(name, "Terminate") == 0) {
      do_Terminate();
      uEXIT(0);
    }
    if (strcasecmp(name, "ProcessScreen") == 0) {
      g.prog_id[0] = '\0';
      if (do_ProcessScreen() == 0) return;
      continue;
    }
    char text[160];
    std::snprintf(text, sizeof text, "No service named '%.80s' found.", name);
    abaReturnError(text, 0);
  }
}

// A program id may hold letters, digits and "_ . - / : ^ $ #" only.
bool valid_program_id(const std::string& id) {
  for (unsigned char c : id)
    if (!std::isalnum(c) && !std::strchr("_.-/:^$#", c)) return false;
  return true;
}

void take_first_request() {
  std::string id = g.prog_id;
  std::string tail;
  if (const size_t blank = id.find(' '); blank != std::string::npos) {
    tail = id.substr(blank + 1);
    id.resize(blank);
  }
  copy_text(g.common, kField, tail.c_str());
  std::string accept = g.accept;
  std::string user;
  if (const size_t semi = accept.find(';'); semi != std::string::npos) {
    user = accept.substr(semi + 1);
    accept.resize(semi);
  }
  copy_text(g.address, kAddressBytes, accept.c_str());
  if (!user.empty()) ::setenv("USERNAME", user.c_str(), 1);
  g.accept[0] = '\0';
  g.accept_pos = 0;
  g.open = true;
  if (id.empty()) {
    g.input_line[0] = '\0';
  } else if (!valid_program_id(id)) {
    g.input_line[0] = '\0';
    CFWebError("Invalid program id");
  } else {
    std::snprintf(g.input_line, kField, "RUN \"%s\"", id.c_str());
  }
  g.input_line_given = true;
}

int next_accept_char() {
  if (g.accept[g.accept_pos] == '\0') return 0;
  const int c = static_cast<unsigned char>(g.accept[g.accept_pos++]);
  if (g.accept[g.accept_pos] == '\0') {
    g.accept[0] = '\0';
    g.accept_pos = 0;
  }
  return c;
}

// The screen's columns, read from the screen manager once a row: the width
// changes only between rows (CFWebChangeScreenSize sends the pending text).
int screen_columns() {
  if (g.columns == 0) {
    int rows = 0, cols = 0;
    SM_GetCurrentScreenSize(&rows, &cols);
    g.columns = cols > 0 ? cols : 80;
  }
  return g.columns;
}

void send_row(const ProcessScreenRow& row) {
  if (RtnRset_ProcessScreen(row) != 0) g.result = 1;
}

// The pending line (or pending erase flags) as a text row.
void send_line() {
  if (g.line.empty() && !(g.disp_attr & (kEraseDisplay | kEraseLine))) return;
  ProcessScreenRow row;
  row.code = kWebText;
  int attr = SM_GetCurrentAttribute();
  if (attr < 0) attr = 0;  // none set yet
  int flags = g.disp_attr | ((attr & 0x0F) * 4) | ((attr & 128) ? kAttrBit128 : 0);
  row.value1 = static_cast<short>(g.row);
  row.value2 = static_cast<short>(g.col);
  row.value3 = static_cast<short>(g.line.size());
  row.value4 = static_cast<short>(flags);
  copy_text(row.text1, sizeof row.text1, g.line.c_str());
  send_row(row);
  g.col += static_cast<int>(g.line.size());
  g.line.clear();
  g.disp_attr = 0;
  g.columns = 0;
}

void next_row() {
  g.col = 0;
  if (++g.row > kLastRow) g.row = kLastRow;
}

}  // namespace

bool web_request_open() { return uCFWeb && g.open; }

int CFWeb_main(int /*argc*/, char** /*argv*/) {
  std::setlocale(LC_CTYPE, "");
  abaSetNullTerm();
  abaInit("QRW", 0);
  return 0;
}

int CFWebCommand(int first) {
  if (!first) {
    if (g.accept[0]) return next_accept_char();
  }
  if (g.open) {
    uCFWebFlushDisplayOutput();
    close_request();
  }
  next_screen_request();
  if (first) {
    take_first_request();
    return 0;
  }
  if (g.accept_flags == kTimeoutReply && g.timeout_jump == kAcceptJump) {
    g.open = true;
    uPUTjstat(false, kJobAtKeyboard);
    uBEGIN(kLoopTimedInputEnd);
  }
  g.open = true;
  return next_accept_char();
}

const char* uCFWebGetInputLine() {
  g.input_line_given = false;
  return g.input_line;
}
int uCFWebInputLineWaiting() { return g.input_line_given ? 1 : 0; }
const char* uCFWebGetIPAddr() { return g.address; }
const char* uCFWebCommonBlk() { return g.common; }

void CFWebOutCh(int c) {
  if (!web_request_open()) return;
  if (static_cast<int>(g.line.size()) >= screen_columns() || static_cast<int>(g.line.size()) >= kLineMax) {
    send_line();
    next_row();
  }
  if (c == '\n') {
    send_line();
    next_row();
    return;
  }
  // Control characters act through the cursor, erase and attribute calls
  // of the screen; they are no text of the row.
  if (c < ' ' || c == 127) return;
  g.line += static_cast<char>(c);
}

void CFWebOutText(const char* text, int n) {
  if (!web_request_open()) return;
  while (n > 0) {
    int limit = std::min(screen_columns(), kLineMax);
    int size = static_cast<int>(g.line.size());
    if (size >= limit) {
      send_line();
      next_row();
      limit = std::min(screen_columns(), kLineMax);  // the width is read again after a row
      size = static_cast<int>(g.line.size());
    }
    const int take = std::min(n, std::max(limit - size, 1));
    g.line.append(text, static_cast<std::size_t>(take));
    text += take;
    n -= take;
  }
}

void CFWebCUP(int row, int column) {
  if (!web_request_open()) return;
  send_line();
  CFWebCUPNoSend(row, column);
}

void CFWebCUPNoSend(int row, int column) {
  g.row = row - 1 > kLastRow ? kLastRow : (row > 0 ? row - 1 : 0);
  g.col = column > 0 ? column - 1 : 0;
}

void CFWebED() {
  g.disp_attr |= kEraseDisplay;
  g.row = g.col = 0;
  g.line.clear();
}

void CFWebEL() { g.disp_attr |= kEraseLine; }
// The width goes with the text written after the switch.
void CFWebChangeScreenSize(int mode) {
  if (web_request_open() && !g.line.empty()) send_line();
  g.disp_attr |= mode == 1 ? kWideWidth : kNormalWidth;
  g.columns = 0;
}
void CFWebNewline() {}

void uCFWebDispAttrsChanged() {
  if (web_request_open() && !g.line.empty()) send_line();
}

void uCFWebFlushDisplayOutput() {
  if (web_request_open()) send_line();
}

int CFWebScreenOp(int code) {
  if (!web_request_open()) return 0;
  send_line();
  ProcessScreenRow row;
  row.code = static_cast<short>(code);
  if (code == kWebInsertLine || code == kWebDeleteLine) row.value1 = static_cast<short>(g.row);
  if (RtnRset_ProcessScreen(row) == 0) return 0;
  g.result = 1;
  return -1;
}

void CFWebInField(int length) {
  if (!web_request_open()) return;
  send_line();
  int flags = 0;
  if (uIDEF[kIdefNoEcho] == 1) flags |= kNoEcho;
  if (uIDEF[kIdefLower] == 0) flags |= kUpperCase;
  // Word 8 is 1 when the field length was set negative.
  if (uIDEF[kIdefAutoRet] != 0) flags |= kNegativeLength;
  if ((uIDEF[kIdefTerm1] & 0xFFFF) == 255 && (uIDEF[kIdefTerm2] & 0xFFFF) == 255) {
    flags |= kNoDelimiters;
    length = 1;
  }
  // The field stands where the browser's text ends: the characters the
  // console hands over reach the browser alone, not the screen manager.
  ProcessScreenRow row;
  row.code = kWebInField;
  row.value1 = static_cast<short>(g.row);
  row.value2 = static_cast<short>(g.col);
  row.value3 = static_cast<short>(length > kWideFieldLen ? kFieldLenShown : length);
  if (g.timeout > 0) {
    flags |= kTimed;
    std::snprintf(row.text1, sizeof row.text1, "%d", g.timeout);
    g.timeout = 0;
  } else {
    // The time-out's jump belongs to its own field: a reply of kind 7 to a
    // field without one is typed input.
    g.timeout_jump = 0;
  }
  row.value4 = static_cast<short>(flags);
  send_row(row);
  g.infield_attr = 0;
}

void uCFWebSetTimeout(int seconds, int jump) {
  g.timeout = seconds;
  g.timeout_jump = jump;
}

void uCFWebSpecialKeys() {
  if (!web_request_open()) return;
  ProcessScreenRow row;
  row.code = kWebSpecialKeys;
  row.value1 = static_cast<short>(uIDEF[kIdefIkey]);
  row.value2 = static_cast<short>(uIDEF[kIdefQkey]);
  row.value3 = static_cast<short>(uIDEF[kIdefTerm1]);
  row.value4 = static_cast<short>(uIDEF[kIdefTerm2]);
  send_row(row);
}

void CFWebError(const char* text) {
  if (!web_request_open()) return;
  send_line();
  ProcessScreenRow row;
  row.code = kWebError;
  copy_text(row.text1, sizeof row.text1, text);
  send_row(row);
}

void CFWebTerminate() {
  if (!web_request_open()) {
    uCFWeb = 0;
    return;
  }
  send_line();
  ProcessScreenRow row;
  row.code = kWebEnd;
  if (RtnRset_ProcessScreen(row) == 0) close_request();
  g.open = false;
  uCFWeb = 0;
}

void uCFWebEnablePrognameNotifier() { g.notify_prog_change = true; }

void uCFWebProgramChange(const char* name) {
  if (!web_request_open() || !g.notify_prog_change) return;
  send_line();
  ProcessScreenRow row;
  row.code = kWebProgramChange;
  copy_text(row.text1, sizeof row.text1, name);
  send_row(row);
}

// No wait comes before a row: the framework gathers the rows into blocks
// and waits for the broker's word on one block before it hands over the
// next, so the program goes on making rows while the broker serves the
// last block to the browser (a wait before each row held it still for
// every block's round trip). The wait that fails is then the return's.
int RtnRset_ProcessScreen(const ProcessScreenRow& row) {
  const short values[5] = {row.code, row.value1, row.value2, row.value3, row.value4};
  for (const short& v : values) abaStoreBinParam(&v);
  abaStoreBinParam(row.text1);
  abaStoreBinParam(row.text2);
  if (abaLastParamError() != 0) {
    report("returning result set parameters", "ProcessScreen");
    return -1;
  }
  if (abaReturnRset() < 0) {
    abaReturnError("abaWait failed for ProcessScreen", 0);
    return -1;
  }
  return 0;
}

int uCFWebGetReturn(int kind, char* reply, int size) {
  if (size > 0) reply[0] = '\0';
  close_request();
  for (;;) {
    char name[kAbaNameField] = "";
    if (abaNextService(name) < 0) return 1;
    g.result = 0;
    if (strcasecmp(name, "Terminate") == 0) {
      do_Terminate();
      uEXIT(0);
    }
    if (strcasecmp(name, "ProcessScreen") != 0) {
      char text[160];
      std::snprintf(text, sizeof text, "No service named '%.80s' found.", name);
      abaReturnError(text, 0);
      continue;
    }
    if (do_ProcessScreen() != 0) continue;
    g.open = true;
    if (g.accept_flags == kind) {
      if (size > 0) copy_text(reply, size, g.accept);
      g.accept[0] = '\0';
      g.accept_pos = 0;
      return 0;
    }
    // Another kind: its text is typed ahead, and its rows end here.
    uIPCcpy(g.accept, static_cast<int>(std::strlen(g.accept)));
    g.accept[0] = '\0';
    g.accept_pos = 0;
    close_request();
  }
}

void web_backend_reset() { g = WebState{}; }
