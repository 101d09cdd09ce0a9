// Console output: standard output before the screen manager, the screen
// manager afterwards.
#include "base/console.h"

#include "qrt/cf_framework.h"

#include <cerrno>
#include <cstdio>
#include <termios.h>
#include <unistd.h>

#include "base/base_hooks.h"
#include "base/base_state.h"
#include "base/escape_sequences.h"
#include "base/terminal.h"

namespace {

const ConsoleScreen* g_screen = nullptr;
// Output column of the console, 0-based: what the line editor starts from.
int g_column = 0;
// The bytes of an escape sequence show nothing and take no column.
EscapeSequence g_sequence{EscapeSequence::Forms::kOutput};

void count_column(int c) {
  if (c == 10 || c == 13)
    g_column = 0;
  else if (c == 8)
    g_column = g_column > 0 ? g_column - 1 : 0;
  else if (c >= 32 || c == 9)
    ++g_column;
}

void track_column(int c) {
  if (!g_sequence.take(c)) count_column(c);
}

// A byte for the browser's row in web mode. The bytes of an escape sequence
// are none of its text: a terminal acts on them and shows nothing, and the
// screen's model of the display (its attribute and cells) stays as it was.
void web_byte(int c) {
  if (g_sequence.take(c)) return;
  base_hooks().web_out(c);
  count_column(c);
}

// Writes all n bytes to standard output; a write error drops the rest (the
// console has nowhere to report it).
void write_stdout(const char* p, int n) {
  while (n > 0) {
    ssize_t w = ::write(1, p, static_cast<size_t>(n));
    if (w < 0) {
      if (errno == EINTR) continue;
      return;
    }
    p += w;
    n -= static_cast<int>(w);
  }
}

// A new line on standard output. In raw mode the terminal no longer adds the
// carriage return, so the console writes it.
void stdout_new_line() {
  if (raw_output())
    write_stdout("\r\n", 2);
  else
    write_stdout("\n", 1);
}

void put_byte(int c) {
  char b = static_cast<char>(c & 0xFF);
  if (g_screen) {
    g_screen->write_character(c & 0xFF);
  } else {
    write_stdout(&b, 1);
  }
}

}  // namespace

void console_attach(const ConsoleScreen* sm) { g_screen = sm; }

int console_column() { return g_column; }

void uCONbuf(int c) {
  c &= 0xFF;
  if (uCFWeb && base_hooks().web_out) {
    web_byte(c);
    return;
  }
  track_column(c);
  if (c == 7) {
    if (g_screen)
      g_screen->bell();
    else
      write_stdout("\a", 1);
  } else if (c == 10) {
    if (g_screen)
      g_screen->new_line();
    else
      stdout_new_line();
  } else {
    put_byte(c);
  }
}

void uCONout(int c) {
  c &= 0xFF;
  if (uCFWeb && base_hooks().web_out) {
    web_byte(c);
    return;
  }
  track_column(c);
  if (c == 7) {
    if (g_screen)
      g_screen->bell();
    else
      write_stdout("\a", 1);
    return;
  }
  put_byte(c);
}

void uCONbufn(const char* text, int n) {
  for (int i = 0; i < n && text[i] != '\0'; ++i) uCONbuf(static_cast<unsigned char>(text[i]));
}

void uCONtext(const char* text, int n) {
  if (n <= 0) return;
  if (uCFWeb && base_hooks().web_out_text && !g_sequence.inside()) {
    base_hooks().web_out_text(text, n);
    g_sequence.take(static_cast<unsigned char>(text[n - 1]));  // printable: no sequence begins
    g_column += n;
    return;
  }
  for (int i = 0; i < n; ++i) uCONbuf(static_cast<unsigned char>(text[i]));
}

void uCONstrn(const char* bytes, int n) {
  if (n <= 0) return;
  if (g_screen)
    g_screen->write_string_n(bytes, n);
  else
    write_stdout(bytes, n);
}

void uOUTFLUSH() {
  if (g_screen) g_screen->clear_buffer();
  if (!out_redirected) hv_tcflush("uOUTflush", 1, TCOFLUSH);
  std::fflush(stdout);
  if (!out_redirected) hv_tcflush("uOUTflush", 1, TCOFLUSH);
}

extern "C" void uCONstr(const char* text) {
  if (!text) return;
  for (; *text; ++text) uCONbuf(static_cast<unsigned char>(*text));
}

extern "C" void uCONflush() {
  std::fflush(stdout);
  if (g_screen) g_screen->flush_buffer();
  std::fflush(stdout);
}
