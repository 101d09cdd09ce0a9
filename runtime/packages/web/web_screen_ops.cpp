// The window package's routines in web mode (see web_screen_ops.h).
#include "packages/web/web_screen_ops.h"

#include <algorithm>
#include <map>
#include <new>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/error_numbers.h"
#include "base/errors.h"
#include "packages/web/web_backend.h"
#include "qrt/usr_interface.h"
#include "screen/package_args.h"
#include "screen/screen_hooks.h"
#include "screen/window_routines.h"

int uCFWebHandleCount = 0;

namespace {

// The rows that carry their arguments as they are. A setter's result is 1
// when its row did not go back; the others report success.
enum class Carries {
  kNothing, kName, kLines, kRegion, kMove, kTitle, kAtSay, kControl, kOne, kTwo, kThree, kTwoAndText, kOneAndText,
};
struct PlainRow {
  int slot;
  int code;
  Carries carries;
  bool setter = false;
};
constexpr PlainRow kPlainRows[] = {
    {3, 5, Carries::kName},    {4, 4, Carries::kName},      {5, 19, Carries::kMove},    {6, 13, Carries::kName},
    {7, 6, Carries::kName},    {10, 16, Carries::kName},    {12, 8, Carries::kNothing}, {15, 11, Carries::kNothing},
    {16, 10, Carries::kNothing}, {17, 23, Carries::kTitle}, {18, 18, Carries::kName},   {21, 22, Carries::kRegion},
    {22, 21, Carries::kLines}, {23, 20, Carries::kLines},   {25, 17, Carries::kAtSay},
    // Graphical objects: COMBOBOX, EDITBOX, LISTBOX, RADIOBUTTON, ADDITEM,
    // DELITEM, DELETEWO, ENABLEWO, SETFOCUS, SETNUMBER, SHOWWO,
    // CLEARHOTSPOTS, SETCOLOUR, SETCOLOR, SETGUIOPT.
    {49, 25, Carries::kControl}, {39, 26, Carries::kControl}, {37, 27, Carries::kControl},
    {50, 28, Carries::kControl}, {51, 30, Carries::kTwoAndText}, {52, 31, Carries::kTwo}, {38, 32, Carries::kOne},
    {44, 33, Carries::kTwo},     {45, 36, Carries::kOne, true},   {48, 37, Carries::kTwo, true},
    {53, 39, Carries::kTwo, true}, {31, 42, Carries::kNothing, true}, {63, 44, Carries::kThree, true},
    {65, 44, Carries::kThree, true}, {33, 46, Carries::kOneAndText, true},
};
constexpr int kAxCall = 56;  // AXCALL does nothing in web mode

const PlainRow* plain_row(int slot) {
  for (const PlainRow& p : kPlainRows)
    if (p.slot == slot) return &p;
  return nullptr;
}

// The WINDOWS package's slots of the routines sent here.
enum Slot {
  kWinit = 0, kWcreate = 1, kWdelete = 2, kMcreate = 9, kMaction = 11, kWmake = 14, kBox = 19, kMessageBox = 27,
  kStatusMessage = 32, kButton = 35, kGetText = 40, kGetNumber = 41, kSetText = 47, kGetGuiOpt = 54, kAxSet = 57,
  kGetColour = 62, kGetColor = 64, kHotSpot = 28, kTextBox = 34, kAddMenu = 46, kAxCreate = 55, kWresize = 26,
};

// Row codes.
constexpr int kRowWindow = 3;
constexpr int kRowResize = 12;
constexpr int kRowButton = 24;
constexpr int kRowMaction = 15;
constexpr int kRowTextBox = 29;
constexpr int kRowAddMenu = 40;
constexpr int kRowHotSpot = 41;
constexpr int kRowAxCreate = 51;
constexpr int kAxDataMax = 135;
constexpr int kAxPartMax = 79;
constexpr int kRowMcreate = 14;
constexpr int kTitleMax = 80;
constexpr int kMenuListMax = 1 << 20;
constexpr int kStyleWithDescriptions = 2;
constexpr int kReplyMenu = 1;
constexpr int kRowAxSet = 52;
constexpr int kRowDelete = 7;
constexpr int kRowInit = 9;
constexpr int kRowGetNumber = 34;
constexpr int kRowGetText = 35;
constexpr int kRowGetColour = 43;
constexpr int kRowGetGuiOpt = 45;
constexpr int kRowMessageBox = 47;
constexpr int kReplyText = 3;
constexpr int kReplyColour = 4;
constexpr int kReplyGuiOpt = 5;
constexpr int kReplyButton = 6;
constexpr int kRowSetText = 38;
constexpr int kRowStatus = 48;
constexpr int kRowBox = 55;
constexpr int kReplyNumber = 2;

constexpr int kNameMax = 10;
constexpr int kStatusMax = 132;
constexpr int kExtraMax = 80;  // BUTTON's extra text
constexpr int kText2Max = 255;
constexpr int kSpecBytes = 5;  // WCREATE's row, column, rows, columns, flags
constexpr int kBorder = 1;
constexpr int kHalfBorder = 4;

std::string window_name(int n) {
  std::string name = usr::text(n, kNameMax);
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

// 0 when the row went back, 1 when it did not.
int send(const ProcessScreenRow& row) {
  uCFWebFlushDisplayOutput();
  return RtnRset_ProcessScreen(row) == 0 ? 0 : 1;
}

// The style flags of the windows the browser shows, by name, for WRESIZE.
std::map<std::string, int> window_flags;

// What the window's border takes off its size.
int border_less(int flags) { return (flags & kBorder) ? 2 : (flags & kHalfBorder) ? 1 : 0; }

// The window the browser shows: its size less its border.
int window_row(const std::string& name, int row, int col, int rows, int cols, int flags) {
  const int less = border_less(flags);
  window_flags[name] = flags;
  ProcessScreenRow r;
  r.code = kRowWindow;
  r.value1 = static_cast<short>(row);
  r.value2 = static_cast<short>(col);
  std::snprintf(r.text1, sizeof r.text1, "%s", name.c_str());
  std::snprintf(r.text2, sizeof r.text2, "%d;%d;%d;", rows - less, cols - less, flags);
  send(r);
  ++uCFWebHandleCount;
  return 0;
}

int wcreate() {
  const std::string spec = usr::text(2, kSpecBytes);
  if (spec.size() < kSpecBytes) return kWebRoutineNotHandled;
  auto byte = [&](int i) { return static_cast<unsigned char>(spec[static_cast<size_t>(i)]); };
  return window_row(window_name(1), byte(0), byte(1), byte(2), byte(3), byte(4));
}

int wmake() {
  return window_row(window_name(1), usr::nget(2), usr::nget(3), usr::nget(4), usr::nget(5), usr::nget(6));
}

int wdelete() {
  ProcessScreenRow r;
  r.code = kRowDelete;
  std::snprintf(r.text1, sizeof r.text1, "%s", window_name(1).c_str());
  send(r);
  window_flags.erase(window_name(1));
  if (uCFWebHandleCount > 0) --uCFWebHandleCount;
  return 0;
}

int winit() {
  ProcessScreenRow r;
  r.code = kRowInit;
  send(r);
  window_flags.clear();
  uCFWebHandleCount = 0;
  return 0;
}

// WRESIZE name, row, column, rows, columns: the size less the border of
// the window's style, a bordered window's position one further in. The
// form without a size (the engine's zoom toggle) has nothing to show.
int wresize() {
  if (usr::narg() < 5) return 0;
  const std::string name = window_name(1);
  const auto known = window_flags.find(name);
  const int flags = known == window_flags.end() ? 0 : known->second;
  const int less = border_less(flags), in = (flags & kBorder) ? 1 : 0;
  ProcessScreenRow r;
  r.code = kRowResize;
  r.value1 = static_cast<short>(usr::nget(2) + in);
  r.value2 = static_cast<short>(usr::nget(3) + in);
  std::snprintf(r.text1, sizeof r.text1, "%s", name.c_str());
  std::snprintf(r.text2, sizeof r.text2, "%d;%d;", usr::nget(4) - less, usr::nget(5) - less);
  send(r);
  return 0;
}

// BOX r1, c1, r2, c2: 0-based first corner, then c2 and r2.
int box() {
  ProcessScreenRow r;
  r.code = kRowBox;
  r.value1 = static_cast<short>(usr::nget(1) - 1);
  r.value2 = static_cast<short>(usr::nget(2) - 1);
  r.value3 = static_cast<short>(usr::nget(4));
  r.value4 = static_cast<short>(usr::nget(3));
  return send(r);
}

int status_message() {
  std::string text = usr::text(1, kStatusMax);
  uWTranslateOutward(text);
  ProcessScreenRow r;
  r.code = kRowStatus;
  std::snprintf(r.text1, sizeof r.text1, "%.*s", kStatusMax, text.c_str());
  return send(r);
}

// SETTEXT object, text: 256 characters or more go as the first 255.
int set_text() {
  std::string text = usr::text(2, usr::alen(2));
  uWTranslateOutward(text);
  const int length = text.size() > static_cast<size_t>(kText2Max) ? kText2Max : static_cast<int>(text.size());
  ProcessScreenRow r;
  r.code = kRowSetText;
  std::snprintf(r.text1, sizeof r.text1, "%d;%d;", static_cast<int>(usr::nget(1)), length);
  std::snprintf(r.text2, sizeof r.text2, "%.*s", length, text.c_str());
  return send(r);
}

// BUTTON object, row, column, arg 4, arg 5, caption, style, error, extra:
// the position 0-based.
int button() {
  std::string caption = usr::text(6, kStatusMax);
  uWTranslateOutward(caption);
  const std::string extra = usr::narg() >= 9 ? usr::text(9, kExtraMax) : "";
  ProcessScreenRow r;
  r.code = kRowButton;
  r.value1 = static_cast<short>(usr::nget(2) - 1);
  r.value2 = static_cast<short>(usr::nget(3) - 1);
  r.value3 = static_cast<short>(usr::nget(5));
  r.value4 = static_cast<short>(usr::nget(7));
  std::snprintf(r.text1, sizeof r.text1, "%s", caption.c_str());
  std::snprintf(r.text2, sizeof r.text2, "%d;%d;%s;", static_cast<int>(usr::nget(1)), static_cast<int>(usr::nget(4)),
                extra.c_str());
  send(r);
  return 0;
}

bool numeric_argument(int n) {
  const int kind = usr::atype(n);
  return kind >= kArgNumVar && kind <= kArgNumValue;
}

// A property with indexes: each position of the bracketed list, ended by
// "," or ")", becomes the next numeric argument from first on.
std::string property_with_indexes(const std::string& name, int first) {
  const size_t open = name.find('(');
  if (open == std::string::npos) return name;
  std::string out = name.substr(0, open + 1);
  std::string position;
  int n = first;
  for (size_t i = open + 1; i < name.size(); ++i) {
    const char c = name[i];
    if (c != ',' && c != ')') {
      position += c;
      continue;
    }
    while (n <= usr::narg() && !numeric_argument(n)) ++n;
    out += n <= usr::narg() ? std::to_string(usr::nget(n++)) : position;
    out += c;
    position.clear();
    if (c == ')') return out + name.substr(i + 1);
  }
  return out + position;
}

// AXSET object, property, value, error, indexes...: the value's kind in
// value 4 (0 a number, 1 a text, -1 neither).
int ax_set() {
  ProcessScreenRow r;
  r.code = kRowAxSet;
  const std::string property = property_with_indexes(usr::text(2, kStatusMax), 5);
  std::snprintf(r.text1, sizeof r.text1, "%s", property.c_str());
  const int kind = usr::atype(3);
  if (kind == kArgNumVar || kind == kArgNumValue) {
    r.value4 = 0;
    std::snprintf(r.text2, sizeof r.text2, "%d", static_cast<int>(usr::nget(3)));
  } else if (kind >= kArgLiteral && kind <= kArgString) {
    std::string value = usr::text(3, kText2Max);
    uWTranslateOutward(value);
    r.value4 = 1;
    std::snprintf(r.text2, sizeof r.text2, "%s", value.c_str());
  } else {
    r.value4 = -1;
  }
  send(r);
  return 0;
}

int number(int n) { return static_cast<int>(usr::nget(n)); }

std::string outward(int n, int max) {
  std::string text = usr::text(n, max);
  uWTranslateOutward(text);
  return text;
}

// TEXTBOX object, row, column, arg 4, arg 5, text, arg 7, arg 8.
int text_box() {
  ProcessScreenRow r;
  r.code = kRowTextBox;
  r.value1 = static_cast<short>(number(2) - 1);
  r.value2 = static_cast<short>(number(3) - 1);
  r.value3 = static_cast<short>(number(5));
  r.value4 = static_cast<short>(number(8));
  std::snprintf(r.text1, sizeof r.text1, "%d;%d;%s;", number(1), number(4), outward(7, kStatusMax).c_str());
  std::snprintf(r.text2, sizeof r.text2, "%s", outward(6, kText2Max).c_str());
  send(r);
  return 0;
}

// ADDMENU text, text 2, args 3 to 5.
int add_menu() {
  ProcessScreenRow r;
  r.code = kRowAddMenu;
  std::snprintf(r.text1, sizeof r.text1, "%s", outward(1, kStatusMax).c_str());
  std::snprintf(r.text2, sizeof r.text2, "%d;%d;%d;%s;", number(3), number(4), number(5),
                outward(2, kStatusMax).c_str());
  return send(r);
}

// HOTSPOT row, column, arg 3, arg 4, arg 5, text 6, arg 7, text 8.
int hot_spot() {
  ProcessScreenRow r;
  r.code = kRowHotSpot;
  r.value1 = static_cast<short>(number(1) - 1);
  r.value2 = static_cast<short>(number(2) - 1);
  r.value3 = static_cast<short>(number(4));
  r.value4 = static_cast<short>(number(3));
  std::snprintf(r.text1, sizeof r.text1, "%d;%s;", number(7), outward(8, kStatusMax).c_str());
  std::snprintf(r.text2, sizeof r.text2, "%d;%s;", number(5), outward(6, kStatusMax).c_str());
  return send(r);
}

// The part of an AXCREATE data text after its marker, up to the other
// marker, without a trailing ":"; empty without the marker.
std::string ax_part(const std::string& data, const char* marker, const char* other) {
  const size_t at = data.find(marker);
  if (at == std::string::npos) return "";
  std::string part = data.substr(at + std::strlen(marker));
  if (const size_t end = part.find(other); end != std::string::npos) part.resize(end);
  if (part.size() > static_cast<size_t>(kAxPartMax)) part.resize(kAxPartMax);
  if (!part.empty() && part.back() == ':') part.pop_back();
  return part;
}

// AXCREATE object, row, column, arg 4, arg 5, text 6, text 7, data, arg 9:
// the position as given.
int ax_create() {
  ProcessScreenRow r;
  r.code = kRowAxCreate;
  r.value1 = static_cast<short>(number(2));
  r.value2 = static_cast<short>(number(3));
  r.value3 = static_cast<short>(number(5));
  r.value4 = static_cast<short>(usr::narg() >= 9 ? number(9) : 0);
  std::snprintf(r.text1, sizeof r.text1, "%s", outward(6, kStatusMax).c_str());
  const std::string data = usr::text(8, kAxDataMax);
  std::snprintf(r.text2, sizeof r.text2, "%d;%d;%s;%s;%s;", number(1), number(4), outward(7, kStatusMax).c_str(),
                ax_part(data, "LIC:", "DATA:").c_str(), ax_part(data, "DATA:", "LIC:").c_str());
  send(r);
  return 0;
}

// A menu list of counted entries (a length byte, then its bytes, up to a 0
// byte or the end): its entries and the bytes they take.
void count_list(const std::string& list, int* entries, int* used) {
  *entries = 0;
  size_t i = 0;
  while (i < list.size() && list[i] != 0) {
    const size_t n = static_cast<unsigned char>(list[i]);
    if (i + 1 + n > list.size()) break;
    ++*entries;
    i += 1 + n;
  }
  *used = static_cast<int>(i);
}

// MCREATE menu, window, title, items, descriptions, style: the item text in
// rows of 255 characters, each saying whether more follow. Without memory
// for the text the job cannot go on.
int send_menu();
int mcreate() {
  try {
    return send_menu();
  } catch (const std::bad_alloc&) {
    uFATAL(kErrMemoryFault);
  }
}

int send_menu() {
  const std::string items = usr::text(4, kMenuListMax), descs = usr::text(5, kMenuListMax);
  int n_items = 0, item_bytes = 0, n_descs = 0, desc_bytes = 0;
  count_list(items, &n_items, &item_bytes);
  count_list(descs, &n_descs, &desc_bytes);
  int style = usr::nget(6);
  if (style == 0 && n_descs > 0) style = kStyleWithDescriptions;
  const std::string menu = window_name(1), window = window_name(2);
  const std::string title = usr::text(3, kTitleMax);
  const std::string text = std::to_string(n_items) + ";" + std::to_string(item_bytes) + ";" + items + ";" +
                           std::to_string(n_descs) + ";" + std::to_string(desc_bytes) + ";" + descs + ";";
  for (size_t at = 0; at < text.size() || at == 0; at += kText2Max) {
    const bool more = text.size() - at > static_cast<size_t>(kText2Max);
    ProcessScreenRow r;
    r.code = kRowMcreate;
    std::snprintf(r.text1, sizeof r.text1, "%s;%s;%d;%s;%d;", window.c_str(), menu.c_str(), style, title.c_str(),
                  more ? 1 : 0);
    const std::string slice = text.substr(at, kText2Max);
    std::memcpy(r.text2, slice.data(), slice.size());
    r.text2[slice.size()] = '\0';
    send(r);
    if (!more) break;
  }
  return 0;
}

// MACTION menu, item, error, text: the browser's reply "item;text" sets
// the item and, when the caller gave a text of some room, the text.
int maction() {
  ProcessScreenRow r;
  r.code = kRowMaction;
  r.value4 = static_cast<short>(usr::nget(2));
  std::snprintf(r.text1, sizeof r.text1, "%s", window_name(1).c_str());
  if (send(r) != 0) return 1;
  char reply[256];
  if (uCFWebGetReturn(kReplyMenu, reply, sizeof reply) != 0) return 1;
  usr::nput(2, static_cast<int>(std::strtol(reply, nullptr, 10)));
  const char* semi = std::strchr(reply, ';');
  if (semi && usr::narg() >= 4) {
    const int room = usr::sout(4);
    if (room > 0) {
      std::string text(semi + 1);
      if (!text.empty() && text.back() == ';') text.pop_back();
      const int n = text.size() < static_cast<size_t>(room) ? static_cast<int>(text.size()) : room;
      std::memcpy(usr::addr(4), text.data(), static_cast<size_t>(n));
      usr::sfix(4, n);
    }
  }
  return 0;
}

// Sends the question row and takes the browser's reply of that kind:
// false when the row did not go back or no reply came.
bool ask(const ProcessScreenRow& r, int kind, char* reply, int size) {
  return send(r) == 0 && uCFWebGetReturn(kind, reply, size) == 0;
}

// A numeric answer into argument n: -1 unless the browser answers.
int number_question(ProcessScreenRow& r, int kind, int n) {
  usr::nput(n, -1);
  char reply[256];
  if (!ask(r, kind, reply, sizeof reply)) return 1;
  usr::nput(n, static_cast<int>(std::strtol(reply, nullptr, 10)));
  return 0;
}

// A text answer into string argument n, at most its room.
int text_question(ProcessScreenRow& r, int kind, int n) {
  const int room = usr::sout(n);
  char reply[256];
  if (!ask(r, kind, reply, sizeof reply)) return 1;
  const int length = std::min(static_cast<int>(std::strlen(reply)), room < 0 ? 0 : room);
  std::memcpy(usr::addr(n), reply, static_cast<size_t>(length));
  usr::sfix(n, length);
  return 0;
}

// GETNUMBER object, value.
int get_number() {
  ProcessScreenRow r;
  r.code = kRowGetNumber;
  std::snprintf(r.text1, sizeof r.text1, "%d;", static_cast<int>(usr::nget(1)));
  return number_question(r, kReplyNumber, 2);
}

// GETTEXT object, text: the receiving text's room in value 3.
int get_text() {
  ProcessScreenRow r;
  r.code = kRowGetText;
  r.value3 = static_cast<short>(usr::sout(2));
  std::snprintf(r.text1, sizeof r.text1, "%d;", static_cast<int>(usr::nget(1)));
  return text_question(r, kReplyText, 2);
}

// GETCOLOUR object, part, colour.
int get_colour() {
  ProcessScreenRow r;
  r.code = kRowGetColour;
  std::snprintf(r.text1, sizeof r.text1, "%d;%d;", static_cast<int>(usr::nget(1)), static_cast<int>(usr::nget(2)));
  return number_question(r, kReplyColour, 3);
}

// GETGUIOPT option, text.
int get_gui_opt() {
  ProcessScreenRow r;
  r.code = kRowGetGuiOpt;
  std::snprintf(r.text1, sizeof r.text1, "%d;", static_cast<int>(usr::nget(1)));
  return text_question(r, kReplyGuiOpt, 2);
}

// MESSAGEBOX text, title, style: the button pressed goes into argument 3
// when that is a numeric variable.
int message_box() {
  std::string text = usr::text(1, kText2Max), title = usr::text(2, kStatusMax);
  uWTranslateOutward(text);
  uWTranslateOutward(title);
  ProcessScreenRow r;
  r.code = kRowMessageBox;
  r.value4 = static_cast<short>(usr::nget(3));
  std::snprintf(r.text1, sizeof r.text1, "%s", title.c_str());
  std::snprintf(r.text2, sizeof r.text2, "%s", text.c_str());
  char reply[256];
  if (!ask(r, kReplyButton, reply, sizeof reply)) return 1;
  if (usr::atype(3) == kArgNumVar) usr::nput(3, static_cast<int>(std::strtol(reply, nullptr, 10)));
  return 0;
}

// WSHOW, WHIDE, WTOP, WBOTTOM, MDELETE, WCLEAR: the name; WERASE, WON,
// WOFF: nothing; WSCROLLUP/DOWN lines; WSREGION its two rows; WMOVE the
// position; WTITLE the title and its attribute; WATSAY the text at a place.
int plain(const PlainRow& p) {
  ProcessScreenRow r;
  r.code = static_cast<short>(p.code);
  auto name = [&] { std::snprintf(r.text1, sizeof r.text1, "%s", window_name(1).c_str()); };
  switch (p.carries) {
    case Carries::kNothing: break;
    case Carries::kName: name(); break;
    case Carries::kLines: r.value1 = static_cast<short>(usr::nget(1)); break;
    case Carries::kRegion:
      r.value1 = static_cast<short>(usr::nget(1));
      r.value2 = static_cast<short>(usr::nget(2));
      break;
    case Carries::kMove:
      name();
      r.value1 = static_cast<short>(usr::nget(2));
      r.value2 = static_cast<short>(usr::nget(3));
      break;
    case Carries::kTitle: {
      name();
      std::string title = usr::text(2, kText2Max);
      uWTranslateOutward(title);
      std::snprintf(r.text2, sizeof r.text2, "%s", title.c_str());
      r.value4 = static_cast<short>(usr::nget(3));
      break;
    }
    case Carries::kAtSay: {
      name();
      std::string text = usr::text(4, kText2Max);
      uWTranslateOutward(text);
      r.value1 = static_cast<short>(usr::nget(2));
      r.value2 = static_cast<short>(usr::nget(3));
      r.value3 = static_cast<short>(text.size());
      r.value4 = static_cast<short>(usr::nget(5));
      std::snprintf(r.text2, sizeof r.text2, "%s", text.c_str());
      break;
    }
    case Carries::kControl: {
      std::string caption = usr::text(6, kText2Max);
      uWTranslateOutward(caption);
      r.value1 = static_cast<short>(usr::nget(2) - 1);
      r.value2 = static_cast<short>(usr::nget(3) - 1);
      r.value3 = static_cast<short>(usr::nget(5));
      r.value4 = static_cast<short>(usr::nget(7));
      std::snprintf(r.text1, sizeof r.text1, "%d;%d;", static_cast<int>(usr::nget(1)), static_cast<int>(usr::nget(4)));
      std::snprintf(r.text2, sizeof r.text2, "%s", caption.c_str());
      break;
    }
    case Carries::kOne: std::snprintf(r.text1, sizeof r.text1, "%d;", static_cast<int>(usr::nget(1))); break;
    case Carries::kTwo:
      std::snprintf(r.text1, sizeof r.text1, "%d;%d;", static_cast<int>(usr::nget(1)), static_cast<int>(usr::nget(2)));
      break;
    case Carries::kThree:
      std::snprintf(r.text1, sizeof r.text1, "%d;%d;%d;", static_cast<int>(usr::nget(1)),
                    static_cast<int>(usr::nget(2)), static_cast<int>(usr::nget(3)));
      break;
    case Carries::kTwoAndText:
    case Carries::kOneAndText: {
      const bool two = p.carries == Carries::kTwoAndText;
      std::string text = usr::text(two ? 3 : 2, kText2Max);
      uWTranslateOutward(text);
      if (two)
        std::snprintf(r.text1, sizeof r.text1, "%d;%d;", static_cast<int>(usr::nget(1)), static_cast<int>(usr::nget(2)));
      else
        std::snprintf(r.text1, sizeof r.text1, "%d;", static_cast<int>(usr::nget(1)));
      std::snprintf(r.text2, sizeof r.text2, "%s", text.c_str());
      break;
    }
  }
  const int failed = send(r);
  return p.setter ? failed : 0;
}

}  // namespace

int web_window_routine(int slot) {
  if (const PlainRow* p = plain_row(slot)) return web_request_open() ? plain(*p) : 0;
  if (slot == kAxCall) return 0;
  switch (slot) {
    case kWinit: case kWcreate: case kWdelete: case kWmake: case kBox: case kStatusMessage: case kSetText:
    case kGetNumber: case kButton: case kAxSet: case kMaction: case kGetText: case kGetColour: case kGetColor:
    case kGetGuiOpt: case kMessageBox: case kMcreate: case kTextBox: case kAddMenu: case kHotSpot: case kAxCreate:
    case kWresize:
      break;
    default: return kWebRoutineNotHandled;
  }
  if (!web_request_open()) return 0;
  switch (slot) {
    case kWinit: return winit();
    case kWcreate: return wcreate();
    case kWdelete: return wdelete();
    case kWresize: return wresize();
    case kWmake: return wmake();
    case kBox: return box();
    case kStatusMessage: return status_message();
    case kSetText: return set_text();
    case kGetNumber: return get_number();
    case kButton: return button();
    case kAxSet: return ax_set();
    case kMaction: return maction();
    case kMcreate: return mcreate();
    case kTextBox: return text_box();
    case kAddMenu: return add_menu();
    case kHotSpot: return hot_spot();
    case kAxCreate: return ax_create();
    case kGetText: return get_text();
    case kGetColour: case kGetColor: return get_colour();
    case kGetGuiOpt: return get_gui_opt();
    case kMessageBox: return message_box();
    default: return kWebRoutineNotHandled;
  }
}
