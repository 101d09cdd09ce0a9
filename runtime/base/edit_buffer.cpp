/*
 * Both text setters share one clamped copy; the replace mark and the listed node are stored
 * separately and combined only in uSEreplaceLine.
 */
#include "base/edit_buffer.h"

#include <cstring>

namespace {
char g_edit_buf[kEditBufSize + 1];
int g_listed = -1;
int g_replace = 0;

void set_buffer(const char* text, std::size_t n) {
  if (n > kEditBufSize) n = kEditBufSize;
  // memmove because text may point into this buffer, which uGET_edit_buf hands out.
  std::memmove(g_edit_buf, text, n);
  g_edit_buf[n] = '\0';
}
}  // namespace

const char* uGET_edit_buf() { return g_edit_buf; }
char* edit_buffer() { return g_edit_buf; }

void uSET_edit_buf(const char* text) {
  const char* nl = std::strchr(text, '\n');
  set_buffer(text, nl ? static_cast<std::size_t>(nl - text) : std::strlen(text));
}

// Reads at most 256 bytes, so longer text needs no NUL.
void uDOTsetup(const char* text) { set_buffer(text, strnlen(text, kEditBufSize)); }

void set_listed_node(int node) { g_listed = node; }
int listed_node() { return g_listed; }
// Also -1 when marked with no line listed.
int uSEreplaceLine() { return g_replace ? g_listed : -1; }
void uSEReplaceReset() { g_replace = 0; }
void mark_replace_line() { g_replace = 1; }
