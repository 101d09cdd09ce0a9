// The PRINT statement's items and layout.
#include "interp/print_statement.h"

#include "base/arith64.h"
#include "base/console.h"
#include "files/channels.h"
#include "files/print_buffer.h"
#include "interp/print_using.h"
#include "interp/registers.h"
#include "qrt/config_access.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {
constexpr int kDefaultLine = 132;
constexpr int kMinLine = 14;

struct ChannelPrint {
  int column = 0;
  int state = 0;  // 0 normal, 1 the statement ended with ";" or ","
};

std::vector<ChannelPrint> channels(kTerminalChannel + 1);
int current = kTerminalChannel;
int pln_maxlen = kDefaultLine;
int tab_width = 0;
bool settings_read = false;

ChannelPrint& chan(int n) {
  if (n < 0) n = kTerminalChannel;
  if (static_cast<size_t>(n) >= channels.size()) channels.resize(static_cast<size_t>(n) + 1);
  return channels[static_cast<size_t>(n)];
}

void read_settings() {
  if (!settings_read) uPLNinit();
}

void print_bytes(const uint8_t* p, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) uPCHAR(p[i]);
}
}  // namespace

void uPLNinit() {
  settings_read = true;
  pln_maxlen = kDefaultLine;
  if (const char* v = uGETenv("BBLINE")) {
    int n = std::atoi(v);
    pln_maxlen = n < kMinLine ? kDefaultLine : n;
  }
  tab_width = 0;
  if (const char* v = uGETenv("BBTABWIDTH")) {
    int n = std::atoi(v);
    tab_width = n < 0 || n > pln_maxlen ? 0 : n;
  }
}

int print_line_width() {
  read_settings();
  return pln_maxlen;
}
int print_tab_width() {
  read_settings();
  return tab_width;
}
int uSETtab_width(int n) {
  read_settings();
  if (n >= 0 && n <= pln_maxlen) tab_width = n;
  return pln_maxlen;
}

int print_column(int channel) { return chan(channel).column; }

void print_reset() {
  for (auto& c : channels) c = ChannelPrint{};
  current = kTerminalChannel;
}

void uPCHAR(int c) {
  c &= 0xFF;
  if (current == kTerminalChannel) uCONbuf(c);
  else uTEXT_ch(current, c);
  ChannelPrint& ch = chan(current);
  if (c == '\n' || c == '\r' || c == 12) ch.column = 0;
  else ++ch.column;
}

void uPRINTit(int channel) {
  read_settings();
  // A channel other than the terminal must be open (errors 27 and 44).
  if (channel != kTerminalChannel) uCHKCH(channel);
  using_stop();
  current = channel;
  ChannelPrint& ch = chan(current);
  if (ch.state != 1) ch.column = 0;
  ch.state = 0;
}

void uOUTTTY() { uPRINTit(kTerminalChannel); }
void uPRINT() { uPRINTit(uNarg1()); }

void uPEXP() {
  if (using_active()) {
    uPUEXP();
    return;
  }
  char text[kCellTextMax + 2];
  u64tos(&uA, text);  // error 16 when A does not fit the precision
  chan(current).state = 0;
  if (text[0] != '-') uPCHAR(' ');
  print_bytes(reinterpret_cast<const uint8_t*>(text), static_cast<uint32_t>(std::strlen(text)));
  uPCHAR(' ');
}

void uPSTR() {
  if (using_active()) {
    uPUSTR();
    return;
  }
  chan(current).state = 0;
  print_bytes(str_data(strA), strA.length);
}

void uPTAB() {
  read_settings();
  chan(current).state = 0;
  int target = uNarg1();
  if (target < 0) target = 0;
  target %= pln_maxlen;
  while (chan(current).column < target) uPCHAR(' ');
}

void uPCOMMA() {
  read_settings();
  chan(current).state = 0;
  if (tab_width <= 0) return;
  int column = chan(current).column;
  int blanks = (column / tab_width + 1) * tab_width - column;
  for (int i = 0; i < blanks; ++i) uPCHAR(' ');
}

void uPSEMICO() { chan(current).state = 1; }

void uPEND(bool last_was_comma) {
  ChannelPrint& ch = chan(current);
  if (using_active()) {
    // A line ending with nothing keeps the terminal on it.
    if (uPUEND() && current == kTerminalChannel) ch.state = 1;
  } else {
    if (last_was_comma) ch.state = 1;
    if (ch.state != 1) uPCHAR('\n');
  }
  if (current == kTerminalChannel) uCONflush();
  else if (ch.state != 1) uPRTflush(current);
}
