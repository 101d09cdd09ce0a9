// The terminal verbs' switches.
#include "screen/terminal_switches.h"

#include "screen/screen_manager.h"
#include "screen/screen_scrolling.h"
#include "screen/screen_state.h"
#include "screen/sm_record.h"
#include "screen/terminal_def.h"
#include "screen/terminal_verbs.h"
#include "screen/window_engine.h"

#include <strings.h>

namespace {

// The longest attribute name a keyword's value gives.
constexpr int kAttrNameMax = 20;

struct AttrName {
  const char* word;
  int attr;
};
constexpr AttrName kAttrNames[] = {
    {"REVERSE", kAttrReverse}, {"BLINK", kAttrBlink}, {"DIM", kAttrDim}, {"UNDERSCORE", kAttrUnderscore}, {"NORMAL", 0}};

// The attribute the keyword's value names.
int user_attribute(const char* keyword) {
  // The array has one byte more than the size passed to uVDUinq, so a value that fills all 20
  // bytes still has room for its terminator.
  unsigned char value[kAttrNameMax + 1] = {};
  const int n = uVDUinq(keyword, value, kAttrNameMax);
  // A negative result ends the string at index 0, and the empty text then matches no name, so an
  // unknown keyword gives reverse.
  value[n > 0 ? n : 0] = '\0';
  return TdfAttrToNum(reinterpret_cast<const char*>(value));
}

}  // namespace

void uVcursor_on() { SM_CursorOn(); }
void uVcursor_off() { SM_CursorOff(); }
int uVcursor_mode() { return SM_GetCursorMode(); }
void uVcursor_set(int mode) { SM_SetCursorMode(mode); }
int uWmaxr() { return 0; }

int TdfAttrToNum(const char* word) {
  for (const AttrName& a : kAttrNames)
    if (strcasecmp(word, a.word) == 0) return a.attr;
  return kAttrReverse;
}

void uStartUserAttr(const char* keyword) {
  // user_attribute returns one of the five table values, so the default branch is the one for
  // REVERSE.
  switch (user_attribute(keyword)) {
    case 0: uSETattr(0); return;
    case kAttrBlink: uST_BL(); return;
    case kAttrDim: uST_DIM(); return;
    case kAttrUnderscore: uST_US(); return;
    default: uST_REV(); return;
  }
}

void uEndUserAttr(const char* keyword) {
  switch (user_attribute(keyword)) {
    // NORMAL has no bit to clear, and what uStartUserAttr replaced with 0 is not put back.
    case 0: return;
    case kAttrBlink: uEND_BL(); return;
    case kAttrDim: uEND_DIM(); return;
    case kAttrUnderscore: uEND_US(); return;
    default: uEND_REV(); return;
  }
}

int uWStoreScreenContents(int rows, int cols) {
  // This works on the base display whatever window is current, unlike the -1 calls below.
  return windows_on() ? W2_SaveScreenContents(base_handle, rows, cols) : 0;
}

int uWRestoreScreenContents(int oldrows, int oldcols, int rows, int cols) {
  return windows_on() ? W2_RestoreScreenContents(base_handle, oldrows, oldcols, rows, cols) : 0;
}

void uWSCROLLoff() {
  if (windows_on()) W2_SetPageMode(-1, 1);
}

void uWSCROLLon() {
  if (windows_on()) W2_SetPageMode(-1, 0);
}

int uWgetscroll() {
  int v = 0;
  // A query that fails falls through to the screen manager's roll state, so the caller gets a
  // state and not an error code.
  if (windows_on() && W2_GetScrollMode(-1, &v) == 0) return v;
  return SM_GetRoll();
}

int uWredraw() { return windows_on() ? W2_RedrawWindow(-1) : 0; }
int uWSetSpaces() { return windows_on() ? W2_SetSpaces(-1) : 0; }
