// CLOSE, DELETE, RENAME and DIR at run time.
#include "interp/file_name_statements.h"

#include "base/errors.h"
#include "files/channel_close.h"
#include "files/delete_rename.h"
#include "files/dg_paths.h"
#include "interp/engine.h"
#include "interp/registers.h"
#include "interp/string_arguments.h"
#include "interp/string_target.h"
#include "store/opcodes.h"
#include "store/string_store.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// Runs the file-name statements as engine escapes: each takes its channel or names from the
// registers and hands them to the files layer. Deleting and renaming share one helper for both
// forms of the statement; the plain form raises a nonzero result, while the form ending in 1
// returns it as a number. Names are copied into a local buffer first, so the files layer gets a
// NUL-terminated string. install_file_name_escapes ties the routines to their opcodes.
std::string operand(void (*copy)(char*, std::size_t)) {
  char text[kDgPathBytes];
  copy(text, sizeof text);
  return text;
}

int deleted() { return uDELETEit(operand(uSarg1s).c_str()); }
int renamed() { return uRENAMEit(operand(uSarg1s).c_str(), operand(uSarg2s).c_str()); }

// The raising forms raise what the result forms give.
void raise_nonzero(int e) {
  if (e) uRTERR(e);
}

int esc_close() {
  uCLOSEit(0, 0, 1);
  return 0;
}

int esc_close1() {
  uCLOSEit(1, uNarg1(), 1);
  return 0;
}

int esc_delete() {
  raise_nonzero(deleted());
  return 0;
}

int esc_delete1() {
  uNres1(deleted());
  return 0;
}

int esc_rename() {
  raise_nonzero(renamed());
  return 0;
}

int esc_rename1() {
  uNres1(renamed());
  return 0;
}

int esc_dir() {
  uDIR();
  return 0;
}

// DIR with a name: an empty name (an empty string variable) receives the
// current directory; any other changes to it.
int esc_dir1() {
  uint32_t current = strA.length;
  // A variable's register length may exceed the characters it holds, so the length is cut to those
  // from start on. With 5 characters, start 3 and register length 10, current is 3; with 2
  // characters it is 0.
  if (strA.area == StrArea::Strings) {
    const uint32_t clen = uSSTclen(static_cast<int>(strA.variable));
    current = clen >= strA.start ? std::min(clen - strA.start + 1, strA.length) : 0;
  }
  if (current == 0) {
    char d[kDgPathBytes];
    const int n = uCWD(d, sizeof d);
    store_into(strA, reinterpret_cast<const uint8_t*>(d), static_cast<uint32_t>(n));
    return 0;
  }
  // Only the current characters go into the name, at most kDgPathMax of them.
  const std::string name(reinterpret_cast<const char*>(str_data(strA)), std::min<uint32_t>(current, kDgPathMax));
  uDIRit(name.c_str(), 1);
  return 0;
}

}  // namespace

void install_file_name_escapes() {
  set_escape(op::esc(op::CLOSE), esc_close);
  set_escape(op::esc(op::CLOSE1), esc_close1);
  set_escape(op::esc(op::DELETE), esc_delete);
  set_escape(op::esc(op::DELETE1), esc_delete1);
  set_escape(op::esc(op::RENAME), esc_rename);
  set_escape(op::esc(op::RENAME1), esc_rename1);
  set_escape(op::esc(op::DIR), esc_dir);
  set_escape(op::esc(op::DIR1), esc_dir1);
}
