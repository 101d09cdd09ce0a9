/*
 * Keeps numbered input forms in one shared slot table and runs them modally in a window. Callers
 * create a transaction, add fields and texts, store options, then call the run, which sizes and
 * draws a fresh window and loops between editing a field and choosing the next one. Setup calls
 * mostly just store settings that the next run reads. Field values outlive the window, so they can
 * be read after the run returns, but the next run blanks them.
 */
#include "qrtmon500/data_entry.h"

#include "qrtmon500/key_reader.h"
#include "screen/screen_manager.h"
#include "screen/window_engine.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// kSkipped fields are drawn but no move reaches them; kHiddenField ones are not drawn at all.
// kSelected marks the field being edited and is set only by the run.
constexpr int kShown = 0, kSkipped = 1, kHiddenField = 2, kSelected = 3;
constexpr int kMaxPlace = 30000;
constexpr int kActions = 19;
// No window: a handle the engine refuses (-1 would mean its current one).
constexpr int kNoWindow = kW2MaxHandles + 1;

// The value is kept at exactly length characters, padded with blanks; the editing code indexes up
// to length - 1 and relies on this.
struct Field {
  int number = 0;
  int state = kShown;
  int row = 0, label_col = 0, data_col = 0, length = 0;
  std::string value;
  std::string label;
  int attr_label = 8, attr_label_sel = 0, attr_data = 8, attr_data_sel = 2;
  bool no_echo = false;
  // Character shown in place of typed ones when no_echo is set; 0 shows blanks.
  int echo = 0;
  bool auto_skip = false;
};

struct Text {
  int row, col;
  std::string text;
  int attr;
};

// Entry i is the key for action kNext + i, so the order must follow the de_action numbers: entry
// 4, key::DOWN, belongs to kBelow (5004).
constexpr std::array<int, kActions> kDefaultKeys = {
    key::ACCEPT, key::F1 + 9, key::F1,     key::F1 + 1,    key::DOWN,   key::UP,     key::F1 + 2,
    key::F1 + 3, key::CANCEL, key::ABORT,  key::RIGHT,     key::LEFT,   key::ERASE,  key::BACKSPACE,
    key::DELETE, key::INSERT, key::BEGINING, key::ENDING,  key::HELP};

struct Transaction {
  int number = 0;
  // Holds a real handle only from the start of a run until it finishes; after an abandoned or
  // failed run the handle stays for a later call to delete.
  int window = kNoWindow;
  int row = 0, col = 0;
  bool framed = false, shadow = false, titled = false;
  int title_pos = -1, title_align = -1, title_attr = -1;
  std::string title;
  std::vector<Field> fields;  // in the order of adding
  std::vector<Text> texts;
  std::array<int, kActions> keys = kDefaultKeys;
  DeFieldFn field_end = nullptr;
  DeEndFn end = nullptr;
  DeFieldFn help = nullptr;
};

// Slots hold pointers, so a transaction keeps its address while others are created; its number is
// its slot index.
struct Transactions {
  std::vector<std::unique_ptr<Transaction>> slots;
  int current = -1;
  DeErrorFn error_fn = nullptr;
};

Transactions de;

// Public calls pass their errors through here so that the error function hears of each once; the
// helpers below return plain codes for that reason.
int result(int code) {
  if (code < 0 && de.error_fn) de.error_fn(code);
  return code;
}

// Gives -1 for a number out of range, or for -1 when nothing is current, and -5 for an empty slot.
// The out pointer is set only on success.
int find(int t, Transaction** out) {
  if (t == -1) t = de.current;
  if (t < 0 || t >= static_cast<int>(de.slots.size())) return -1;
  if (!de.slots[t]) return -5;
  *out = de.slots[t].get();
  return 0;
}

// The field pointer leads into the vector, so it holds only until another field is added.
int find_field(int t, int field, Transaction** tr, Field** out) {
  if (int rc = find(t, tr)) return rc;
  for (Field& f : (*tr)->fields)
    if (f.number == field) {
      *out = &f;
      return 0;
    }
  return -5;
}

bool attr_ok(int a) { return a >= 0 && a <= 15; }

bool movable(const Field& f) { return f.state == kShown || f.state == kSelected; }

// The field that a move from field at (row, col) reaches, or nullptr.
Field* next_field(Transaction& t, const Field* from, int row, int col, int action) {
  Field* best = nullptr;
  // Whether c beats the best so far. The comparisons are strict, so on a tie the field added first
  // wins.
  auto better = [&](const Field& c) -> bool {
    if (!best) return true;
    switch (action) {
      // From row 2, column 10, with fields at (3,0), (2,30) and (2,20), the choice is (2,20);
      // (3,0) is reached only when nothing is left to the right on row 2.
      case de_action::kNextField: {  // same row to the right first, then the nearest later row
        const bool cs = c.row == row, bs = best->row == row;
        if (cs != bs) return cs;
        return c.row != best->row ? c.row < best->row : c.data_col < best->data_col;
      }
      case de_action::kPrevField: {
        const bool cs = c.row == row, bs = best->row == row;
        if (cs != bs) return cs;
        return c.row != best->row ? c.row > best->row : c.data_col > best->data_col;
      }
      default: {  // below or above: the nearest row, then the nearest column
        if (c.row != best->row) return std::abs(c.row - row) < std::abs(best->row - row);
        return std::abs(c.data_col - col) < std::abs(best->data_col - col);
      }
    }
  };
  for (Field& c : t.fields) {
    // The starting field is never its own target; with a null from, any shown field may be chosen.
    if (!movable(c) || &c == from) continue;
    bool candidate = false;
    switch (action) {
      case de_action::kNextField: candidate = (c.row == row && c.data_col > col) || c.row > row; break;
      case de_action::kPrevField: candidate = (c.row == row && c.data_col < col) || c.row < row; break;
      case de_action::kBelow: candidate = c.row > row; break;
      default: candidate = c.row < row; break;
    }
    if (candidate && better(c)) best = &c;
  }
  return best;
}

// Column -1 lies just before the first place, so a field at row 0, column 0 counts as being to the
// right of it.
Field* first_field(Transaction& t) { return next_field(t, nullptr, 0, -1, de_action::kNextField); }

int write(int h, int row, int col, const std::string& text, int attr) {
  return W2_AtSay(h, row, col, text.c_str(), attr);
}

void show_field(int h, const Field& f, bool selected) {
  if (!f.label.empty()) write(h, f.row, f.label_col, f.label, selected ? f.attr_label_sel : f.attr_label);
  std::string shown = f.value;
  if (f.no_echo) shown.assign(static_cast<size_t>(f.length), f.echo ? static_cast<char>(f.echo) : ' ');
  write(h, f.row, f.data_col, shown, selected ? f.attr_data_sel : f.attr_data);
}

// With one key mapped to two actions the lower action number wins. 0 means the key is no action
// and may be text.
int action_of(const Transaction& t, int k) {
  for (int i = 0; i < kActions; ++i)
    if (t.keys[i] == k) return de_action::kNext + i;
  return 0;
}

// Edits one field; the action that ended the edit.
int edit_field(Transaction& t, Field& f) {
  const int h = t.window;
  std::vector<char> buf(static_cast<size_t>(f.length) + 1, 0);
  // Takes up what the window shows at the field, such as text a callback wrote there. A no-echo
  // field is left out because its window cells do not hold the real value.
  if (W2_getstr(h, f.row, f.data_col, f.length, buf.data()) >= 0 && !f.no_echo) f.value.assign(buf.data(), static_cast<size_t>(f.length));
  f.value.resize(static_cast<size_t>(f.length), ' ');
  int pos = 0;
  // full means the last place has been filled and further typing is refused until an action key is
  // pressed.
  bool insert = false, full = false;
  const int last = f.length - 1;
  auto redraw = [&] { show_field(h, f, true); };
  SM_CursorOn();
  for (;;) {
    W2_CursorPosition(h, f.row, f.data_col + pos);
    const int k = KB_GetCharacter();
    // Actions are looked up before text, so a printable character mapped to an action can no
    // longer be typed.
    const int a = action_of(t, k);
    if (a == 0) {
      if (k < 32 || k > 255) {
        SM_Bell();
        continue;
      }
      // Inserting pushes the last character out, so it is allowed only while that character is a
      // blank.
      if (full || (insert && f.value[static_cast<size_t>(last)] != ' ')) {
        SM_Bell();
        continue;
      }
      if (insert) {
        f.value.erase(static_cast<size_t>(last), 1);
        f.value.insert(static_cast<size_t>(pos), 1, static_cast<char>(k));
        redraw();
      } else {
        f.value[static_cast<size_t>(pos)] = static_cast<char>(k);
        if (!f.no_echo) write(h, f.row, f.data_col + pos, std::string(1, static_cast<char>(k)), f.attr_data_sel);
        else if (f.echo) write(h, f.row, f.data_col + pos, std::string(1, static_cast<char>(f.echo)), f.attr_data_sel);
      }
      // When overwriting a field of length 3, the third character sets full while pos stays at 2,
      // so a fourth rings the bell instead of replacing the third.
      full = insert ? f.value[static_cast<size_t>(last)] != ' ' : pos == last;
      if (pos < last) ++pos;
      if (full && f.auto_skip) return de_action::kAutoSkip;
      continue;
    }
    full = false;
    switch (a) {
      case de_action::kRight:
        if (pos < last) ++pos;
        else SM_Bell();
        break;
      case de_action::kLeft:
        if (pos > 0) --pos;
        else SM_Bell();
        break;
      case de_action::kErase:
        f.value.assign(static_cast<size_t>(f.length), ' ');
        pos = 0;
        redraw();
        break;
      case de_action::kBackspace:
        if (pos == 0) {
          SM_Bell();
          break;
        }
        // Backspace is a step left followed by a delete at the new place.
        --pos;
        [[fallthrough]];
      case de_action::kDelete:
        f.value.erase(static_cast<size_t>(pos), 1);
        // Refills the end so that the value keeps its length.
        f.value.push_back(' ');
        redraw();
        break;
      case de_action::kInsert: insert = !insert; break;
      case de_action::kBegin: pos = 0; break;
      case de_action::kEnd: pos = last; break;
      case de_action::kHelp:
        if (t.help) t.help(t.number, f.number);
        else SM_Bell();
        break;
      case de_action::kCancel: SM_Bell(); break;
      default: SM_CursorOff(); return a;  // the moves, finish and abandon
    }
  }
}

}  // namespace

// Drops all transactions and their windows; -1 asks for 50 slots. The error function stays set.
int DE_Initialise(int n) {
  if (n == -1) n = 50;
  if (n < 1 || n > kMaxPlace) return result(-1);
  for (auto& s : de.slots)
    if (s && s->window != kNoWindow) W2_DeleteLogicalDisplay(s->window);
  de.slots.clear();
  de.slots.resize(static_cast<size_t>(n));
  de.current = -1;
  return 0;
}

// Takes the lowest free slot, so the number of a deleted transaction is used again. The table is
// set up with the default size on first use.
int DE_CreateTransaction() {
  if (de.slots.empty()) DE_Initialise(-1);
  for (size_t i = 0; i < de.slots.size(); ++i)
    if (!de.slots[i]) {
      de.slots[i] = std::make_unique<Transaction>();
      de.slots[i]->number = static_cast<int>(i);
      de.current = static_cast<int>(i);
      return de.current;
    }
  return result(-4);
}

// Columns are worked out first and checked afterwards, so a label that would start left of column
// 0 is refused.
int DE_AddField(int t, int field, int row, int label_col, const char* label, int data_col, int length) {
  Transaction* tr = nullptr;
  if (int rc = find(t, &tr)) return result(rc);
  for (const Field& f : tr->fields)
    if (f.number == field) return result(-6);
  Field f;
  f.label = label ? label : "";
  const int len = static_cast<int>(f.label.size());
  // With a label this ends in -1, since the label would run past data column 0; both columns can
  // be left out only for a field without a label.
  if (label_col == -1 && data_col == -1) {
    label_col = 0;
    data_col = 0;
  } else if (label_col == -1) {
    // A label of 4 characters with data at column 10 starts at 5, ends at 8 and leaves column 9
    // blank.
    label_col = data_col - len - 1;
  } else if (data_col == -1) {
    data_col = label_col + len + 1;
  }
  if (row < 0 || row > kMaxPlace || length < 1 || label_col < 0 || data_col < 0 ||
      (len && label_col + len > data_col))
    return result(-1);
  f.number = field;
  f.row = row;
  f.label_col = label_col;
  f.data_col = data_col;
  f.length = length;
  f.value.assign(static_cast<size_t>(length), ' ');
  tr->fields.push_back(std::move(f));
  return 0;
}

int DE_AddText(int t, int row, int col, const char* text, int attr) {
  Transaction* tr = nullptr;
  if (int rc = find(t, &tr)) return result(rc);
  if (attr == -1) attr = 0;
  if (row < 0 || row > kMaxPlace || col < 0 || col > kMaxPlace || !attr_ok(attr)) return result(-1);
  // Stored newest first; the run draws from the back, so texts appear in the order of adding and a
  // later one overwrites an earlier one.
  tr->texts.insert(tr->texts.begin(), Text{row, col, text ? text : "", attr});
  return 0;
}

int DE_SetFieldAttributes(int t, int field, int label, int label_selected, int data, int data_selected) {
  Transaction* tr = nullptr;
  Field* f = nullptr;
  if (int rc = find_field(t, field, &tr, &f)) return result(rc);
  // All four are checked before any is stored, so a bad one changes nothing.
  for (int a : {label, label_selected, data, data_selected})
    if (a != -1 && !attr_ok(a)) return result(-1);
  if (label != -1) f->attr_label = label;
  if (label_selected != -1) f->attr_label_sel = label_selected;
  if (data != -1) f->attr_data = data;
  if (data_selected != -1) f->attr_data_sel = data_selected;
  return 0;
}

int DE_SetFieldValue(int t, int field, const char* text) {
  Transaction* tr = nullptr;
  Field* f = nullptr;
  if (int rc = find_field(t, field, &tr, &f)) return result(rc);
  std::string v = text ? text : "";
  if (static_cast<int>(v.size()) > f->length) return result(-1);
  v.resize(static_cast<size_t>(f->length), ' ');
  // The window is written first and the value kept only if that worked. Outside a run the handle
  // is kNoWindow, which the engine refuses, so the old value stays.
  if (int rc = write(tr->window, f->row, f->data_col, f->no_echo ? std::string(v.size(), ' ') : v, f->attr_data); rc < 0)
    return result(rc);
  f->value = v;
  return 0;
}

// The buffer must have room for the field's length plus one: the value is copied with its trailing
// blanks and a terminating zero.
int DE_GetFieldValue(int t, int field, char* buffer) {
  Transaction* tr = nullptr;
  Field* f = nullptr;
  if (int rc = find_field(t, field, &tr, &f)) return result(rc);
  std::memcpy(buffer, f->value.c_str(), f->value.size() + 1);
  return 0;
}

int DE_SetFieldState(int t, int field, int state) {
  Transaction* tr = nullptr;
  Field* f = nullptr;
  if (int rc = find_field(t, field, &tr, &f)) return result(rc);
  // kSelected is refused, as it belongs to the run.
  if (state != kShown && state != kSkipped && state != kHiddenField) return result(-1);
  f->state = state;
  return 0;
}

int DE_SetFieldAutoSkip(int t, int field, int flag) {
  Transaction* tr = nullptr;
  Field* f = nullptr;
  if (int rc = find_field(t, field, &tr, &f)) return result(rc);
  f->auto_skip = flag != 0;
  return 0;
}

int DE_SetFieldNoEcho(int t, int field, int flag, int echo) {
  Transaction* tr = nullptr;
  Field* f = nullptr;
  if (int rc = find_field(t, field, &tr, &f)) return result(rc);
  f->no_echo = flag != 0;
  f->echo = echo;
  return 0;
}

int DE_SetFieldEndFunction(int t, DeFieldFn fn) {
  Transaction* tr = nullptr;
  if (int rc = find(t, &tr)) return result(rc);
  tr->field_end = fn;
  return 0;
}

int DE_SetTransactionEndFunction(int t, DeEndFn fn) {
  Transaction* tr = nullptr;
  if (int rc = find(t, &tr)) return result(rc);
  tr->end = fn;
  return 0;
}

int DE_SetTransactionHelpFunction(int t, DeFieldFn fn) {
  Transaction* tr = nullptr;
  if (int rc = find(t, &tr)) return result(rc);
  tr->help = fn;
  return 0;
}

int DE_MapTransactionActionKey(int t, int action, int key) {
  Transaction* tr = nullptr;
  if (int rc = find(t, &tr)) return result(rc);
  // kAutoSkip lies outside the range: it comes from a filled field and has no key.
  if (action < de_action::kNext || action > de_action::kHelp) return result(-1);
  tr->keys[static_cast<size_t>(action - de_action::kNext)] = key;
  return 0;
}

int DE_PositionTransactionWindow(int t, int row, int col) {
  Transaction* tr = nullptr;
  if (int rc = find(t, &tr)) return result(rc);
  if (row < 0 || row > kMaxPlace || col < 0 || col > kMaxPlace) return result(-1);
  tr->row = row;
  tr->col = col;
  return 0;
}

int DE_FrameTransactionWindow(int t) {
  Transaction* tr = nullptr;
  if (int rc = find(t, &tr)) return result(rc);
  tr->framed = true;
  return 0;
}

int DE_ShadowTransactionWindow(int t) {
  Transaction* tr = nullptr;
  if (int rc = find(t, &tr)) return result(rc);
  tr->shadow = true;
  return 0;
}

int DE_TitleTransactionWindow(int t, int position, int alignment, int attr, const char* text) {
  Transaction* tr = nullptr;
  if (int rc = find(t, &tr)) return result(rc);
  tr->titled = true;
  tr->title_pos = position;
  tr->title_align = alignment;
  tr->title_attr = attr;
  tr->title = text ? text : "";
  return 0;
}

// Callbacks run while x and cur point into this transaction, so they must not delete it or add
// fields to it.
int DE_TransactionAction(int t) {
  Transaction* tr = nullptr;
  if (int rc = find(t, &tr)) return result(rc);
  Transaction& x = *tr;
  int rows = 0, cols = 0;
  for (const Field& f : x.fields) {
    if (f.state == kHiddenField) continue;
    rows = std::max(rows, f.row + 1);
    // Labels need no check here, because DE_AddField makes each end at or before its data column.
    // Data at column 10 with length 5 needs 15 columns.
    cols = std::max(cols, f.data_col + f.length);
  }
  for (const Text& s : x.texts) {
    rows = std::max(rows, s.row + 1);
    cols = std::max<int>(cols, s.col + static_cast<int>(s.text.size()));
  }
  Field* cur = first_field(x);
  if (!cur) return result(-1);
  // A window left by an abandoned or failed run is removed before a new one is made.
  if (x.window != kNoWindow) W2_DeleteLogicalDisplay(x.window);
  x.window = kNoWindow;
  const int h = W2_CreateLogicalDisplay(std::max(1, rows), std::max(1, cols));
  if (h < 0) return result(h);
  // Stored before the steps that can fail, so that a later run or deletion finds the window and
  // frees it.
  x.window = h;
  int rc = 0;
  if (x.framed && (rc = W2_FrameWindow(h, -1, nullptr)) < 0) return result(rc);
  if (x.shadow && (rc = W2_ShadowWindow(h, -1, -1, -1)) < 0) return result(rc);
  if (x.titled && (rc = W2_TitleWindow(h, x.title_pos, x.title_align, x.title_attr, x.title.c_str())) < 0)
    return result(rc);
  if ((rc = W2_PositionWindowOnScreen(h, x.row, x.col)) < 0) return result(rc);
  for (auto it = x.texts.rbegin(); it != x.texts.rend(); ++it) write(h, it->row, it->col, it->text, it->attr);
  for (Field& f : x.fields) {
    if (f.state == kHiddenField) continue;
    f.value.assign(static_cast<size_t>(f.length), ' ');
    show_field(h, f, false);
  }
  if ((rc = W2_ShowWindow(h)) < 0) return result(rc);
  for (;;) {
    const int state = cur->state;
    cur->state = kSelected;
    show_field(h, *cur, true);
    const int a = edit_field(x, *cur);
    // Put back before the callback, so a state that the field-end function sets for this field is
    // kept.
    cur->state = state;
    if (x.field_end) x.field_end(x.number, cur->number);
    // The field-end function has already run, but the transaction's end function is not called.
    if (a == de_action::kAbort) return result(kDeAbandoned);
    Field* to = nullptr;
    bool finish = a == de_action::kFinish;
    switch (a) {
      case de_action::kNext:
      case de_action::kAutoSkip:
        to = next_field(x, cur, cur->row, cur->data_col, de_action::kNextField);
        // Accepting the last field in reading order finishes the form, whereas kNextField there
        // only rings the bell.
        finish = !to;
        break;
      case de_action::kNextField:
      case de_action::kPrevField:
      case de_action::kBelow:
      case de_action::kAbove: to = next_field(x, cur, cur->row, cur->data_col, a); break;
      // No starting field is given, so asking for the first field while on it selects it again
      // rather than ringing the bell.
      case de_action::kFirst: to = next_field(x, nullptr, 0, -1, de_action::kNextField); break;
      case de_action::kLast: to = next_field(x, nullptr, kMaxPlace, kMaxPlace + 1, de_action::kPrevField); break;
      default: break;
    }
    if (finish) break;
    if (!to) {
      SM_Bell();
      continue;
    }
    show_field(h, *cur, false);
    cur = to;
  }
  // Called while the window still exists, so the end function can still set field values.
  if (x.end) x.end(x.number);
  W2_HideWindow(h);
  W2_DeleteLogicalDisplay(h);
  x.window = kNoWindow;
  return 0;
}

int DE_DeleteTransaction(int t) {
  Transaction* tr = nullptr;
  if (int rc = find(t, &tr)) return result(rc);
  if (tr->window != kNoWindow) W2_DeleteLogicalDisplay(tr->window);
  // Uses the stored number because t may be -1.
  de.slots[static_cast<size_t>(tr->number)].reset();
  // No other transaction becomes current; calls with -1 fail until one is created.
  if (de.current == t || t == -1) de.current = -1;
  return 0;
}

void DE_SetErrorFunction(DeErrorFn fn) { de.error_fn = fn; }

void DE_ClearErrorFunction() { de.error_fn = nullptr; }
