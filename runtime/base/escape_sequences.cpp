// Escape sequences in a stream of terminal bytes.
#include "base/escape_sequences.h"

namespace {

constexpr int kEsc = 27;
constexpr int kBel = 7;
constexpr int kCan = 0x18;
constexpr int kSub = 0x1A;
constexpr int kDel = 0x7F;

bool in(int c, int low, int high) { return c >= low && c <= high; }

}  // namespace

bool EscapeSequence::finish() {
  state_ = State::kNone;
  ended_ = true;
  return true;
}

bool EscapeSequence::take(int c) {
  c &= 0xFF;
  ended_ = false;
  const bool keys = forms_ == Forms::kKeys;
  if (c == kEsc) {
    // In a string ESC may begin its terminator; anywhere else it begins a
    // new sequence and cuts the one that was open.
    state_ = state_ == State::kString ? State::kStringEsc : State::kEsc;
    return true;
  }
  switch (state_) {
    case State::kNone: return false;
    case State::kEsc:
      if (c == '[') return state_ = State::kControlFirst, true;
      if (c == 'O') return state_ = State::kSingleShift, true;
      if (keys) break;
      if (c == ']' || c == 'P' || c == 'X' || c == '^' || c == '_') return state_ = State::kString, true;
      if (in(c, 0x20, 0x2F)) return state_ = State::kIntermediate, true;
      if (in(c, 0x30, 0x7E)) return finish();
      break;
    case State::kIntermediate:
      if (in(c, 0x20, 0x2F)) return true;
      if (in(c, 0x30, 0x7E)) return finish();
      break;
    case State::kControlFirst:
      if (c == '[') return state_ = State::kConsoleKey, true;
      state_ = State::kControl;
      [[fallthrough]];
    case State::kControl:
      if (in(c, 0x20, 0x3F)) return true;
      if (in(c, 0x40, 0x7E)) return finish();
      break;
    case State::kConsoleKey:
      if (in(c, 0x40, 0x7E)) return finish();
      break;
    case State::kSingleShift:
      // A key's parameters (its modifiers) come before the final byte; in
      // output the one byte behind is the whole rest.
      if (keys && in(c, 0x20, 0x3F)) return true;
      if (in(c, keys ? 0x40 : 0x20, 0x7E)) return finish();
      break;
    case State::kString:
      if (c == kBel) return finish();
      if (c == kCan || c == kSub) break;
      return true;
    case State::kStringEsc:
      if (c == '\\') return finish();
      state_ = State::kEsc;
      return take(c);
  }
  // A byte that the open sequence does not allow. In output a control byte
  // is acted on inside it (CAN and SUB cancel it) and DEL is ignored there.
  if (!keys) {
    if (c < 0x20) {
      if (c == kCan || c == kSub) state_ = State::kNone;
      return false;
    }
    if (c == kDel) return true;
  }
  state_ = State::kNone;
  return false;
}
