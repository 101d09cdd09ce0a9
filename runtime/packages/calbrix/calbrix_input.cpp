// The field editor @INPUT.
#include "packages/calbrix/calbrix_input.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <exception>

#include "base/base_state.h"
#include "base/config.h"
#include "base/console.h"
#include "base/input_def.h"
#include "base/terminal.h"
#include "packages/calbrix/calbrix_display.h"
#include "packages/calbrix/calbrix_fields.h"
#include "packages/calbrix/calbrix_keyboard.h"
#include "qrt/usr_interface.h"
#include "screen/keyboard_map.h"
#include "screen/screen_hooks.h"
#include "screen/screen_state.h"
#include "screen/terminal_verbs.h"
#include "store/store_state.h"

namespace {

constexpr int kInput = 59;
constexpr int kBell = 7;
constexpr int kLastHotKey = 211;
constexpr int kAltStart = 44, kAltEnd = 45;
// Values given to uCXset_tlsk when a run ends. Before an edit subroutine the same variable carries
// 0 for valid and 1 for invalid input instead.
enum Tlsk : int { kRunEnded = 0, kBackedOut = 1, kAbandoned = 2 };
// Codes given to uCXsetfkey when the run is left without an edit subroutine; the subroutine gets
// the key's distance from kSpecialBase plus 1.
enum Ukey : int { kUkeyAbandon = 3, kUkeyBackOut = 4 };

// The editor's state kept for a hot key: the text, its length and the
// cursor (-1 when nothing is saved).
struct SavedEdit {
  // Not terminated; uSave_AtInputLen says how much of it counts.
  char uSave_AtInputBuf[kEditBuffer] = {};
  int uSave_AtInputLen = -1;
  int uSave_AtInputPos = -1;
};
// Filled by edit_field around the hot-key hook and taken up by input(), which uses it once in
// place of the record's text.
SavedEdit saved;
// How many leading characters of the edited text count. The editors set it on return and input()
// passes it on when packing the field.
int max_input = 0;

void beep() {
  uCONout(kBell);
  uCONflush();
}

bool env_has(int bit) { return (cx_input_env(1) & bit) != 0; }

// Ignore_HotKey set for one key wait.
int read_key() {
  // The former value is put back, not 0, so a wait nested in another leaves the outer setting
  // intact. The catch does the same when the wait is left by an exception.
  const int kept = Ignore_HotKey;
  Ignore_HotKey = 1;
  int k = 0;
  try {
    k = uCXkbch();
  } catch (...) {
    Ignore_HotKey = kept;
    throw;
  }
  Ignore_HotKey = kept;
  return k;
}

// The signal keys off while a field is edited, when BBMIKEY asks for it.
class SignalKeysOff {
 public:
  // The setting is read once and remembered, so the destructor undoes exactly what was done here,
  // also when the edit is left by an exception.
  SignalKeysOff() : on_(setting_is("BBMIKEY", 'Y')) {
    if (on_) (void)uISIGoff();
  }
  ~SignalKeysOff() {
    if (on_) uISIGon();
  }
  SignalKeysOff(const SignalKeysOff&) = delete;
  SignalKeysOff& operator=(const SignalKeysOff&) = delete;

 private:
  bool on_;
};

// Filled by position in input() from bytes 6, 7, 8 and 0 of the field record, so the member order
// must not change.
struct Field {
  int row, col, flags, type, number;
};

// A field with a display subroutine is not drawn here: its text is set first, then the subroutine,
// which gets no argument, is run.
void show(const Field& f, const std::string& text) {
  if (f.flags & kFieldDispSub) {
    (void)uCXset_field_s(text.data(), static_cast<int>(text.size()));
    uCheck_disp_sub();
  } else {
    cx_show_at(f.row, f.col, text);
  }
}

// The row offset is added here, while cx_show_at is given the bare row.
void place_cursor(const Field& f, int cursor) {
  uCONflush();
  uCUP(f.row + cx_row_offset(), f.col + cursor);
  uCONflush();
}

// Redraws the text from position from on and puts the cursor back.
void redraw(const Field& f, const std::string& text, int from, int cursor) {
  cx_show_at(f.row, f.col + from, text.substr(static_cast<size_t>(from)));
  place_cursor(f, cursor);
}

std::string underscores_as_blanks(std::string s) {
  std::replace(s.begin(), s.end(), '_', ' ');
  return s;
}

// Stops at the first other character from the right, so typed underscores inside the text survive:
// "AB_C__" becomes "AB_C" and two blanks.
std::string trailing_underscores_as_blanks(std::string s) {
  for (size_t i = s.size(); i > 0 && s[i - 1] == '_'; --i) s[i - 1] = ' ';
  return s;
}

// Edits the text in place and returns the key that ended the edit, with max_input set. The text
// keeps its length throughout: a deletion appends '_' and an insertion drops the last character.
// The cursor runs from 0 to len, where len means that the last position has been typed.
int edit_field(std::string& text, const Field& f, int cursor) {
  const int len = static_cast<int>(text.size());
  const std::string first = text;
  if (f.flags & kFieldDispSub) {
    std::string shown = text.substr(0, static_cast<size_t>(len));
    show(f, shown);
  } else {
    cx_show_at(f.row, f.col, text);
  }
  place_cursor(f, cursor);
  cursor = std::clamp(cursor, 0, len);
  bool full = false;
  // The farthest cursor position reached; kKeyAcceptRest uses it to tell untouched placeholders
  // from typed underscores.
  int furthest = cursor;
  for (;;) {
    int k = read_key();
    // Tested on the raw code, before special_key maps it.
    if (k >= kFirstHotKey && k <= kLastHotKey) {
      std::memcpy(saved.uSave_AtInputBuf, text.data(), std::min<size_t>(text.size(), kEditBuffer));
      saved.uSave_AtInputLen = len;
      saved.uSave_AtInputPos = cursor;
      const ScreenHooks& h = screen_hooks();
      const int handled = h.hot_key ? h.hot_key(k) : 0;
      // Reached when the hook returns. If it leaves by an exception, the saved text stays and the
      // next input() resumes with it.
      saved.uSave_AtInputLen = saved.uSave_AtInputPos = -1;
      // A hot key that the hook did not handle goes on below as an ordinary key.
      if (handled) continue;
    }
    k = special_key(k);
    if (k < kSpecialBase && valid_data(k)) {
      int c = k;
      // Type 'C' is always raised to upper case, type 'A' just with the variant flag and the
      // lower-case switch at 0.
      if (f.type == 'C' || (f.type == 'A' && (f.flags & kFieldVariant) && uIDEF[kIdefLower] == 0))
        c = std::toupper(c);
      if (full || cursor >= len) {
        beep();
        continue;
      }
      const char ch = static_cast<char>(c);
      uCONstrn(&ch, 1);
      uCONflush();
      text[static_cast<size_t>(cursor)] = ch;
      // Typing in the last position of a 5-character field moves the cursor from 4 to 5; more
      // characters then beep until an editing key moves back.
      if (cursor + 1 >= len) {
        full = true;
        cursor = len;
      } else {
        ++cursor;
      }
      furthest = std::max(furthest, cursor);
      continue;
    }
    // Keeps the field's text when accept is pressed at its start; without the switch the case
    // below would blank it.
    if (k == kKeyAccept && cursor == 0 && env_has(kEnvKeepOnEmpty)) k = kKeyAcceptRest;
    switch (k) {
      case kKeyAccept:
        // Accept cuts the text at the cursor: "SMITH" with the cursor at 2 becomes "SM" and three
        // blanks, with max_input 2.
        if (cursor == 0) std::fill(text.begin(), text.end(), ' ');
        else if (!full) std::fill(text.begin() + cursor, text.end(), ' ');
        max_input = cursor;
        return k;
      case kKeyAcceptRest: {
        // Accepts the text beyond the cursor too. Placeholders from the end down to the farthest
        // position reached turn into blanks: "AB___" with furthest 2 becomes "AB" and three
        // blanks, so max_input is 2.
        for (int i = len - 1; i >= std::min(furthest, len - 1) && i >= 0 && text[static_cast<size_t>(i)] == '_'; --i)
          text[static_cast<size_t>(i)] = ' ';
        const size_t last = text.find_last_not_of(' ');
        max_input = last == std::string::npos ? 0 : static_cast<int>(last) + 1;
        return k;
      }
      case kKeyAbandon:
      case kKeyBack:
        max_input = std::min(cursor, len);
        return k;
      case kKeyDeleteLeft:
        if (cursor == 0) {
          beep();
          break;
        }
        if (cursor >= len) cursor = len;
        // "ABCD" with the cursor at 2 becomes "ACD_" with the cursor at 1.
        text.erase(static_cast<size_t>(cursor - 1), 1);
        text.push_back('_');
        --cursor;
        redraw(f, text, cursor, cursor);
        break;
      case kKeyInsert:
        if (cursor >= len) {
          beep();
          break;
        }
        // "ABCD" with the cursor at 1 becomes "A BC"; the last character is lost.
        text.insert(static_cast<size_t>(cursor), 1, ' ');
        text.pop_back();
        redraw(f, text, cursor, cursor);
        break;
      case kKeyLeft:
        if (cursor == 0) beep();
        else place_cursor(f, --cursor);
        break;
      case kKeyRight:
        if (cursor >= len - 1) beep();
        else place_cursor(f, ++cursor);
        // Positions passed by moving right count as reached, so an underscore there is kept by
        // kKeyAcceptRest.
        furthest = std::max(furthest, cursor);
        break;
      case kKeyDeleteAt:
        if (cursor == 0 || cursor >= len) {
          beep();
          break;
        }
        text.erase(static_cast<size_t>(cursor), 1);
        text.push_back('_');
        redraw(f, text, cursor, cursor);
        break;
      case kKeyClearEnd:
        if (cursor < len) std::fill(text.begin() + cursor, text.end(), '_');
        redraw(f, text, std::min(cursor, len), std::min(cursor, len));
        break;
      case kKeyRestore:
        text = first;
        cursor = 0;
        redraw(f, text, 0, 0);
        break;
      default:
        // Key-table codes also end the field and cut the text at the cursor, except at position 0
        // with kEnvKeepOnEmpty, where the text stays.
        if (k > kKeyRestore) {
          if (!full && !(cursor == 0 && env_has(kEnvKeepOnEmpty)))
            std::fill(text.begin() + std::min(cursor, len), text.end(), ' ');
          max_input = std::min(cursor, len);
          return k;
        }
        continue;  // anything else is ignored
    }
    // Ignored keys skip this by their continue; after an editing key the cursor test alone decides
    // whether there is room.
    full = false;
  }
}

// An 'O' field: the blank key steps through the list.
int edit_o(std::string& text, const Field& f, int listvar, int width, int len) {
  // The entries start behind 2 leading bytes, so entry i is at 2 + i * entry_size and its code
  // lies code_at bytes further.
  const ChoiceList list = cx_choice_list(listvar, width, len, f.flags);
  int code_at = 0, code_len = 0;
  cx_choice_code(width, len, f.flags, &code_at, &code_len);
  // A code that is not in the list shows entry 0, and accepting then stores that entry's code.
  int chosen = 0;
  for (int i = 0; i < list.entries; ++i)
    if (list.bytes.compare(static_cast<size_t>(2 + i * list.entry_size + code_at), static_cast<size_t>(code_len),
                           text, 0, static_cast<size_t>(code_len)) == 0) {
      chosen = i;
      break;
    }
  auto entry_text = [&](int i) {
    return list.entries > 0 ? list.bytes.substr(static_cast<size_t>(2 + i * list.entry_size), static_cast<size_t>(width))
                            : std::string(static_cast<size_t>(width), ' ');
  };
  cx_show_at(f.row, f.col, entry_text(chosen));
  place_cursor(f, 0);
  for (;;) {
    const int k = special_key(read_key());
    if (k == ' ' && list.entries > 0) {
      // Wraps around: with 3 entries, entry 2 is followed by entry 0.
      chosen = (chosen + 1) % list.entries;
      cx_show_at(f.row, f.col, entry_text(chosen));
      place_cursor(f, 0);
    } else if (k == kKeyAccept || k == kKeyAcceptRest) {
      if (list.entries > 0)
        text.replace(0, static_cast<size_t>(code_len),
                     list.bytes.substr(static_cast<size_t>(2 + chosen * list.entry_size + code_at),
                                       static_cast<size_t>(code_len)));
      max_input = len;
      return k;
    } else if (k == kKeyAbandon || k == kKeyBack) {
      max_input = len;
      return k;
    } else {
      // Key-table codes end up here as well; they do not end a choice field.
      beep();
    }
  }
}

// The engine's line and program counter, given back at the end. A run that
// is left by a jump (an error, a hot key's line) leaves them to the jump.
class KeepPlace {
 public:
  KeepPlace() : pc_(uPC), node_(curnode), unwinding_(std::uncaught_exceptions()) {}
  ~KeepPlace() {
    // Compares with the count at construction, so an object made while another exception is
    // already unwinding still restores the place.
    if (std::uncaught_exceptions() > unwinding_) return;
    uPC = pc_;
    curnode = node_;
  }
  KeepPlace(const KeepPlace&) = delete;
  KeepPlace& operator=(const KeepPlace&) = delete;

 private:
  uint8_t* pc_;
  int node_;
  int unwinding_;
};

void input() {
  const int first = USRnget(1), count = USRnget(2);
  int start = USRnarg() >= 4 ? USRnget(4) : 1;
  // A start of 0 means the last field of the run: with a count of 5 editing begins at index 4.
  if (start == 0) start = count;
  if (first < 1 || first > cx_field_count() || count < 1 || start < 1 || start > count) uCXerror(cx::kFieldRange);
  KeepPlace place;
  int last_code = 0;
  bool protected_met = false;
  // i is the index within the run, and the increment also follows each continue. Code that picks
  // another field therefore sets i one lower than the index it wants.
  for (int i = start - 1; i < count; ++i) {
    const int number = first + i;
    if (number > cx_field_count()) uCXerror(cx::kFieldBeyondTable);
    (void)uCXset_field_n(number);
    uint8_t* fr = cx_field(number);
    if (fr[8] & kFieldProtected) {
      protected_met = true;
      if (last_code == kKeyBack) {
        // Moving back passes over protected fields: from index 1, i becomes -1 and the loop goes
        // on at 0. From index 0 it becomes -2, so there is nothing left to go back to.
        i -= 2;
        if (i < -1) {
          (void)uCXset_tlsk(kBackedOut);
          return;
        }
      }
      continue;
    }
    const int pos = cx_field_pos(fr), length = fr[3];
    {
      const CxString rec = cx_string_arg(3);
      // Positions count from 1: position 10 with length 5 needs a capacity of 14. The direct reads
      // and writes of the record below depend on this test.
      if (pos < 1 || length < 1 || pos - 1 + length > rec.capacity) uCXerror(cx::kBadPlace);
    }
    const Field f{fr[6], fr[7], fr[8], fr[0], number};
    std::string text;
    int cursor = 0;
    {
      CxString rec = cx_string_arg(3);
      if (saved.uSave_AtInputLen >= 0) {
        text.assign(saved.uSave_AtInputBuf, static_cast<size_t>(std::min(saved.uSave_AtInputLen, kEditBuffer)));
        cursor = saved.uSave_AtInputPos;
        saved.uSave_AtInputLen = saved.uSave_AtInputPos = -1;
      } else if (f.type == 'O') {
        text.assign(rec.data + pos - 1, static_cast<size_t>(length));
      } else {
        std::string record(rec.data, static_cast<size_t>(rec.capacity));
        text = cx_display_text(fr, reinterpret_cast<const uint8_t*>(record.data()), 1);
      }
    }
    const bool attribute = env_has(kEnvAttribute);
    if (!attribute && (f.type == 'A' || f.type == 'C')) {
      // Blanks at the end become visible placeholders, but the first character is left alone: "AB"
      // and three blanks shows as "AB___".
      for (size_t j = text.size(); j > 1 && (text[j - 1] == ' ' || (f.type == 'C' && text[j - 1] == '\0')); --j)
        text[j - 1] = '_';
    } else if (attribute) {
      cx_alt_start(cx_input_env(2));
    }
    const std::string original = text;
    max_input = static_cast<int>(text.size());
    int code;
    {
      // The block ends the signal-key guard right after the edit, before any edit or display
      // subroutine called below.
      SignalKeysOff keys;
      code = f.type == 'O' ? edit_o(text, f, cx_field_listvar(fr), fr[5], length) : edit_field(text, f, cursor);
    }
    const bool valid = valid_field(length, text.c_str(), f.type, fr[5], static_cast<int>(text.size())) != 0;
    last_code = code;
    bool field_set = false;
    int next_i = i;  // the index the loop goes on after
    bool end_after = false;
    if (code == kKeyAccept || code == kKeyAcceptRest) {
      (void)uCXset_field_s(text.data(), static_cast<int>(text.size()));
      field_set = true;
      if (f.flags & kFieldEditSub) {
        // Stored before the subroutine runs, so that it finds the new value in the record; invalid
        // input is not stored.
        if (!(f.flags & kFieldNoStore) && valid) {
          CxString rec = cx_string_arg(3);
          (void)uCXpack_rec(text.data(), max_input, reinterpret_cast<uint8_t*>(rec.data) + pos - 1, length, f.type, fr[5]);
        }
        (void)uCXset_tlsk(valid ? 0 : 1);
        (void)uCXsetfkey(code - kSpecialBase + 1);
        const int stay = uCheck_edit_sub();
        const int named = uCXget_field_n();
        if (stay) {
          if (named != number) {
            if (named >= first + count) break;
            // The loop's increment leads to the named field: with first 10 and named 12, i becomes
            // 1 and goes on at 2. A field before the run leads to its first one.
            i = std::max(named, first) - first - 1;
          } else {
            --i;
          }
          continue;
        }
        if (named != number) {
          // The current field is still stored and shown before the run ends or moves. It goes on
          // behind the named field: with first 10 and named 12, next_i is 2 and field 13 follows.
          if (named >= first + count) end_after = true;
          else next_i = std::max(named, first) - first - (named < first ? 1 : 0);
        }
        // The text is rebuilt from what the subroutine left in the record (a
        // choice field's text is its code).
        const CxString rec = cx_string_arg(3);
        std::string record(rec.data, static_cast<size_t>(rec.capacity));
        text = f.type == 'O' ? record.substr(static_cast<size_t>(pos - 1), static_cast<size_t>(length))
                             : cx_display_text(fr, reinterpret_cast<const uint8_t*>(record.data()), 1);
        max_input = static_cast<int>(text.size());
      } else if (!valid) {
        // Edits the same field again, starting from the record's text, not from the rejected
        // input.
        --i;
        continue;
      }
    } else if (code == kKeyAbandon) {
      cx_show_at(f.row, f.col, underscores_as_blanks(original));
      (void)uCXsetfkey(kUkeyAbandon);
      (void)uCXset_tlsk(kAbandoned);
      return;
    } else if (code == kKeyBack) {
      show(f, trailing_underscores_as_blanks(original));
      if (i == 0) {
        (void)uCXsetfkey(kUkeyBackOut);
        (void)uCXset_tlsk(kBackedOut);
        return;
      }
      // Together with the loop's increment this goes one field back.
      i -= 2;
      continue;
    }
    // Store and show.
    {
      CxString rec = cx_string_arg(3);
      // Lets a kFieldNoStore field be packed and shown in its edited form while the record stays
      // unchanged. The length comes from one byte, so at most 255 bytes are needed.
      uint8_t scratch[256] = {};
      uint8_t* dest = (f.flags & kFieldNoStore) ? scratch : reinterpret_cast<uint8_t*>(rec.data) + pos - 1;
      if (f.flags & kFieldNoStore) std::memcpy(scratch, rec.data + pos - 1, static_cast<size_t>(length));
      (void)uCXpack_rec(text.data(), std::min<int>(max_input, static_cast<int>(text.size())), dest, length, f.type, fr[5]);
      // A numeric field left blank is shown blank, not as the number its packed bytes would give.
      const bool empty = f.type == 'N' && text.substr(0, static_cast<size_t>(std::max(max_input, 0))).find_first_not_of(' ') == std::string::npos;
      uint8_t field_copy[kFieldRecord];
      // dest points at the field itself, not at the record's start, so the copy gets position 1 in
      // its bytes 1 and 2.
      std::memcpy(field_copy, fr, kFieldRecord);
      field_copy[1] = 0;
      field_copy[2] = 1;
      std::string shown = empty ? std::string(text.size(), ' ') : cx_display_text(field_copy, dest, 1);
      // After an accept the field text was already set and the subroutine may have changed it, so
      // it is not set again.
      if (!field_set) (void)uCXset_field_s(shown.data(), static_cast<int>(shown.size()));
      (void)uCXset_field_n(number);
      show(f, shown);
      if (attribute) cx_alt_end(cx_input_env(3));
    }
    if (end_after) break;
    if (code > kKeyRestore) break;  // a key-table code ends the run
    i = next_i;
  }
  // A run that met a protected field leaves the value as it stands.
  if (!protected_met) (void)uCXset_tlsk(kRunEnded);
}

}  // namespace

int valid_data(int c) { return c >= 32 && c <= 126 ? 1 : 0; }

int valid_field(int len, const char* text, int type, int format, int textlen) {
  (void)len;
  if (type != 'N') return 1;
  const std::string s(text, static_cast<size_t>(textlen));
  // Just the part between the outer blanks is checked: " 12 " passes, "1 2" fails on its inner
  // blank, and an all-blank field is valid.
  const size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
  if (a == std::string::npos) return 1;
  for (size_t i = a; i <= b; ++i) {
    const char c = s[i];
    if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '+' || c == ',')) return 0;
  }
  uint8_t bytes[8];
  if (uCXpack_rec(s.data(), textlen, bytes, 8, 'N', format) != 0) return 1;
  int64_t v = 0;
  for (uint8_t byte : bytes) v = static_cast<int64_t>((static_cast<uint64_t>(v) << 8) | byte);
  // The value must fit the configured precision.
  const int bits = 8 * std::clamp<int>(uPRECISION, 1, 8) - 1;
  // A precision of 4 gives 31 bits, so -2147483648 to 2147483647 passes. At 63 bits every int64_t
  // fits, and the shift would overflow.
  if (bits < 63) {
    const int64_t limit = int64_t{1} << bits;
    if (v >= limit || v < -limit) return 0;
  }
  // Digits that wrapped the 64-bit reading do not fit either.
  std::string digits;
  for (char c : s)
    if (std::isdigit(static_cast<unsigned char>(c))) digits += c;
  const size_t lead = digits.find_first_not_of('0');
  // Leading zeros do not count. The last digit of the format adds to the 18 digits allowed: a
  // format ending in 2 admits 20.
  if (lead != std::string::npos && digits.size() - lead > 18 + static_cast<size_t>(format % 10)) return 0;
  return 1;
}

// Codes other than these two change no attribute and just flush the output.
void cx_alt_start(int code) {
  if (code == kAltStart) uST_REV();
  else if (code == kAltEnd) uEND_REV();
  uCONflush();
}

void cx_alt_end(int code) { cx_alt_start(code); }

void calbrix_input_routines(CalbrixRoutine* table) { table[kInput] = input; }

void calbrix_input_reset() {
  // Drops an edit left by a hot key, so the next input() starts from the record.
  saved = SavedEdit();
  max_input = 0;
}
