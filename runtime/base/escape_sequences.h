// Escape sequences in a stream of terminal bytes: ESC and the bytes behind
// it up to the sequence's final byte. A terminal acts on a sequence and shows
// none of its bytes, so in output they take no column, and in typed input a
// function key's sequence is one key, never text.
//
// Output knows every form: ESC with intermediate bytes (0x20 to 0x2F) and a
// final byte (0x30 to 0x7E); the control sequence ESC "[", parameter and
// intermediate bytes (0x20 to 0x3F) and a final byte (0x40 to 0x7E), with
// the console's function keys ESC "[" "[" and one byte; ESC "O" and one byte;
// and the strings ESC "]", "P", "X", "^" or "_" up to BEL or ESC "\".
// Typed input knows only the two forms keys send, ESC "[" and ESC "O" (the
// latter with parameter bytes as well), so that a lone ESC followed by an
// ordinary key stays two keys.
//
// A control byte inside a sequence is acted on by the terminal and does not
// end it: take() gives false for it, as for every byte outside a sequence.
// A byte that no form allows ends the sequence and is a byte of its own.
#pragma once

class EscapeSequence {
 public:
  enum class Forms : unsigned char { kOutput, kKeys };

  explicit EscapeSequence(Forms forms) : forms_(forms) {}

  // Feeds one byte (0 to 255): true when it belongs to a sequence, the ESC
  // that starts one included.
  bool take(int c);
  // A sequence is open: the next byte may belong to it.
  bool inside() const { return state_ != State::kNone; }
  // The byte just taken was the last of its sequence.
  bool ended() const { return ended_; }
  void reset() { state_ = State::kNone; }

 private:
  enum class State : unsigned char {
    kNone, kEsc, kIntermediate, kControl, kControlFirst, kConsoleKey, kSingleShift, kString, kStringEsc
  };
  bool finish();

  Forms forms_;
  State state_ = State::kNone;
  bool ended_ = false;
};
