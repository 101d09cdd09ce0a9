// The graphical client's objects (see gui_objects.h).
#include "screen/gui_objects.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/base_state.h"
#include "base/console.h"
#include "qrt/usr_interface.h"
#include "screen/gui_activex.h"
#include "screen/gui_protocol.h"
#include "screen/package_args.h"
#include "screen/screen_manager.h"
#include "screen/screen_state.h"

namespace {

// One less than a slot, which leaves room for the terminating NUL.
constexpr int kText = kGuiSlot - 1;  // option, title, item and help texts
constexpr int kHotText = 100;
constexpr int kHotLabel = 120;
constexpr int kHotAttr = 15;
constexpr int kFilter = 10;
// From this length on a text goes to a 307 client as a counted block.
constexpr int kLongText = 150;
// GETXTRAINF: the first field that announces a block.
constexpr int kXtraBlock = 23;
// The result of get_xtra_inf when the announced block comes in short.
constexpr int kXtraShort = 4;
constexpr int kOptTranslateSwitch = 51;
constexpr int kOptCursorAfter = 25;
constexpr int kCmdCursor = 46;
// Style bit 32 makes button send its label as given, without translation.
constexpr int kButtonNoTranslate = 32;

// The numbers are the slots gui_object_handler is asked for, so a name inserted in the middle
// would shift all those after it. The first run goes from 27 to 54, the second from 60 to 75.
enum Slot : int {
  kMessageBox = 27, kHotSpot, kFileBrowse, kFileTransfer, kClearHotSpots, kStatusMessage,
  kSetGuiOpt, kTextBox, kButton, kCheckBox, kListBox, kDeleteWo, kEditBox, kGetText, kGetNumber,
  kDdeMessage, kSetHelp, kEnableWo, kSetFocus, kAddMenu, kSetText, kSetNumber, kComboBox,
  kRadioButton, kAddItem, kDelItem, kShowWo, kGetGuiOpt,
  kSetXtraInf = 60, kGetXtraInf, kGetColour, kSetColour, kGetColor, kSetColor, kSetLen,
  kHotSpotAttr, kGetWoType, kListView, kAddColumn, kAddLvItem, kAddLvSubItem, kBeginUpdate,
  kEndUpdate, kRichEditBox,
};

// A routine that sends its arguments as fields and reads one status. Each
// letter of fields is one user argument in order: n a number; t, h, w, a a
// text of 1023, 100, 120 or 15 characters translated outward, T, H, A the
// same sent as given; | a text translated with its item separators kept.
enum class After { kStatus, kSetter };
// With After::kSetter the result comes through gui_setter_status, which skips the reply while
// bFastWO is set; After::kStatus reads it each time.
struct PlainRoutine {
  int slot;
  // Checked by usr::achk. The letter for argument n stands at position n + 1: in "eeeeeexe" the x
  // at position 7 is argument 6, which matches the t in "nnnnntn".
  const char* signature;
  int command;
  const char* fields;
  After after;
  int version = 300;     // the oldest client that has the command
  int too_old = kGuiNoClient;  // the result for an older one
};

// One row is one routine. For kAddItem, arguments 1 and 2 go as numbers and 3 as translated text
// behind command 124. The two spellings of the colour setter need a row each because they have
// separate slots. kHotSpotAttr returns 0 on a client that is too old, so callers see no error
// there.
const PlainRoutine kPlain[] = {
    {kHotSpot, "eeeeeexex", 94, "nnnnnhnw", After::kStatus},
    {kClearHotSpots, "e", 99, "", After::kStatus},
    {kStatusMessage, "ex", 100, "t", After::kSetter},
    {kTextBox, "eeeeeexxe", 104, "nnnnnttn", After::kStatus},
    {kCheckBox, "eeeeeexe", 106, "nnnnntn", After::kStatus},
    {kListBox, "eeeeeexe", 108, "nnnnntn", After::kStatus},
    {kDeleteWo, "ee", 107, "n", After::kSetter},
    {kEditBox, "eeeeeexe", 109, "nnnnntn", After::kStatus},
    {kSetHelp, "exe", 114, "Tn", After::kStatus},
    {kEnableWo, "eee", 117, "nn", After::kSetter},
    {kSetFocus, "ee", 118, "n", After::kSetter},
    {kAddMenu, "exxeee", 119, "ttnnn", After::kStatus},
    {kSetNumber, "eee", 121, "nn", After::kSetter},
    {kComboBox, "eeeeeexe", 122, "nnnnn|n", After::kStatus},
    {kRadioButton, "eeeeeexe", 123, "nnnnntn", After::kStatus},
    {kAddItem, "eeex", 124, "nnt", After::kSetter},
    {kDelItem, "eee", 125, "nn", After::kSetter},
    {kSetXtraInf, "eeex", 145, "nnT", After::kStatus, 306},
    {kSetColour, "eeee", 153, "nnn", After::kSetter, 315},
    {kSetColor, "eeee", 153, "nnn", After::kSetter, 315},
    {kSetLen, "eee", 154, "nn", After::kSetter, 316},
    {kHotSpotAttr, "exxxx", 155, "HAAA", After::kStatus, 317, 0},
    {kListView, "eeeeeexe", 157, "nnnnnTn", After::kStatus},
    {kAddColumn, "eeexee", 158, "nntnn", After::kStatus},
    {kAddLvSubItem, "eeeex", 160, "nnnt", After::kStatus},
    {kBeginUpdate, "ee", 161, "n", After::kStatus},
    {kEndUpdate, "ee", 162, "n", After::kStatus},
    {kRichEditBox, "eeeeeexe", 164, "nnnnntn", After::kStatus},
};

// A linear search by slot; nullptr tells gui_object_handler to look among the routines with a
// handler of their own.
const PlainRoutine* plain_routine(int slot) {
  for (const PlainRoutine& r : kPlain)
    if (r.slot == slot) return &r;
  return nullptr;
}

// The client may have objects of a version at least v.
bool client_has(int version) { return uGUI30 && iGUIVersion >= version; }

// Text translated outward with every '|' of the original kept.
std::string items_out(int n) {
  std::string text = usr::text(n, kText);
  const std::string original = text;
  uWTranslateOutward(text);
  // The separators are put back by position, which relies on the translation changing bytes in
  // place without altering the length.
  for (size_t i = 0; i < text.size(); ++i)
    if (original[i] == '|') text[i] = '|';
  return text;
}

// Puts the percent codes of original back into translated: '%' and one of
// "%bcdiptu", or "%j" and one of "clr".
void keep_percent_codes(const std::string& original, std::string& translated) {
  // Codes are restored at the same offsets, so the translation must keep the length. The last
  // character alone cannot start a code, hence the bound.
  for (size_t i = 0; i + 1 < original.size(); ++i) {
    if (original[i] != '%') continue;
    const char c = original[i + 1];
    size_t len = 0;
    if (std::strchr("%bcdiptu", c)) len = 2;
    else if (c == 'j' && i + 2 < original.size() && std::strchr("clr", original[i + 2])) len = 3;
    if (len == 0) continue;
    translated.replace(i, len, original, i, len);
    // Skips the whole code, so its second character cannot start another. In "%%d" the pair "%%"
    // is restored and the d stays translated.
    i += len - 1;
  }
}

int plain() {
  // The look-up is not tested for nullptr: gui_object_handler returns this handler only for slots
  // that have a row.
  const PlainRoutine& r = *plain_routine(usr::function());
  usr::achk(r.signature);
  // Without object support the result is 12. A client that has objects but is too old for the
  // command gives the row's own value.
  if (!client_has(r.version)) return uGUI30 ? r.too_old : kGuiNoClient;
  uGUI_hdr(r.command);
  for (int i = 0; r.fields[i]; ++i) {
    const int arg = i + 1;
    const char f = r.fields[i];
    if (f == 'n') {
      uGUI_num(usr::nget(arg));
      continue;
    }
    // The letter's case decides only about translation, so h and a are matched in either case for
    // their limits.
    const int max = std::tolower(f) == 'h' ? kHotText
                    : f == 'w'             ? kHotLabel
                    : std::tolower(f) == 'a' ? kHotAttr
                                             : kText;
    std::string text = f == '|' ? items_out(arg) : usr::text(arg, max);
    // '|' is not a lower-case letter, so a text that items_out has already translated is not
    // translated a second time.
    if (std::islower(static_cast<unsigned char>(f))) uWTranslateOutward(text);
    uGUI_strn(text.data(), static_cast<int>(text.size()));
  }
  uGUI_end();
  return r.after == After::kSetter ? gui_setter_status() : uGUI_read_status();
}

// Has result codes of its own: -1 without a client, 1 for a bad reply and 0 once a button was
// pressed.
int message_box() {
  usr::achk("exxe");
  if (!uGUI) return -1;
  int button = 0;
  if (W_MessageBox(gui_text_out(1, kText), gui_text_out(2, kText), usr::nget(3), &button) != 0) return 1;
  // The pressed button goes back only into a variable.
  if (usr::atype(3) == kArgNumVar) usr::nput(3, button);
  return 0;
}

// Argument 1 is both the text sent and the variable that receives the client's answer; argument 3
// likewise gives a number and gets one back. Neither changes when the reply has the wrong shape.
int file_browse() {
  usr::achk("esxn");
  if (!uGUI) return -1;
  uCONflush();
  uGUI_hdr(96);
  uGUI_str(usr::text(1, kText).c_str());
  uGUI_str(usr::text(2, kFilter).c_str());
  uGUI_num(usr::nget(3));
  uGUI_end();
  GuiSlot slots[2];
  // The user may take any time over the dialog, so the reply is awaited without a timeout.
  if (uGUI_read_reply_no_timeout(slots, 2) != 2) return 1;
  gui_store_text(1, usr::sout(1), slots[0]);
  usr::nput(3, std::atoi(slots[1]));
  return 0;
}

int button() {
  usr::achk("eeeeeexe");
  if (!uGUI30) return kGuiNoClient;
  const int style = usr::nget(7);
  uGUI_hdr(105);
  for (int i = 1; i <= 5; ++i) uGUI_num(usr::nget(i));
  // The style is read before the label because its bit 32 decides whether the label is translated.
  // Clients from 301 on get one more text field after the style, empty when the caller gave none.
  uGUI_str((style & kButtonNoTranslate ? usr::text(6, kText) : gui_text_out(6, kText)).c_str());
  uGUI_num(style);
  // The extra text follows the error variable.
  if (iGUIVersion >= 301) uGUI_str(usr::narg() > 8 ? gui_text_out(9, kText).c_str() : "");
  uGUI_end();
  return uGUI_read_status();
}

int set_gui_opt() {
  usr::achk("eex");
  // The text is passed on untranslated, since W_SetGUIOpt decides by option what is done to it.
  return W_SetGUIOpt(usr::nget(1), usr::text(2, kText));
}

int get_gui_opt() {
  usr::achk("ees");
  const int option = usr::nget(1);
  const int room = usr::sout(2);
  std::string text;
  bool answered = false;
  const int r = W_GetGUIOpt(option, text, room, &answered);
  // The variable changes only when a proper reply came. The result alone cannot show that, as 1
  // may also be the client's own answer.
  if (answered) gui_store_text(2, room, text);
  return r;
}

int set_text() {
  usr::achk("eex");
  if (!uGUI30) return kGuiNoClient;
  const int object = usr::nget(1);
  // Takes the argument's full length and not kText, because a long text can travel as a block.
  std::string text = usr::text(2, usr::alen(2));
  uWTranslateOutward(text);
  const int len = static_cast<int>(text.size());
  // A text of 149 bytes still goes inside command 120; from 150 bytes on a client of 307 or later
  // gets command 146 with the text behind it.
  if (iGUIVersion >= 307 && len >= kLongText) {
    uGUI_hdr(146);
    uGUI_num(object);
    // The command is not flushed here because its text still follows.
    uGUI_end_noflush();
    uGUI_send_xstringn(text.data(), len);
  } else {
    uGUI_hdr(120);
    uGUI_num(object);
    uGUI_strn(text.data(), len);
    uGUI_end();
  }
  return gui_setter_status();
}

// A length the client announces: -1 when the field is no count.
long announced_length(const char* field) {
  char* end = nullptr;
  const long n = std::strtol(field, &end, 10);
  // The whole field must be a count: "12" gives 12, while an empty field, "12x" and "-1" all give
  // -1.
  return end == field || *end != '\0' || n < 0 ? -1 : n;
}

// Reads a text of n bytes announced by the client into at most room bytes
// of text, the rest read and dropped; hex counts n in hexadecimal digits.
// False at a short block.
bool read_announced_text(long n, int room, bool hex, std::string& text) {
  // The text is cut to the caller's room, but all announced bytes are consumed. With 300 plain
  // bytes and room for 100, 100 are kept and 200 dropped.
  const long m = std::min<long>(n, room);
  const long take = hex ? m / 2 : m;
  const long rest = (hex ? n / 2 : n) - take;
  text.assign(static_cast<size_t>(take), '\0');
  if (take > 0 && TUIGetBlock(text.data(), static_cast<int>(take)) == 0) return false;
  // Left unread, these bytes would be taken for the start of the next reply.
  if (rest > 0) TUIDispose(static_cast<int>(std::min<long>(rest, INT32_MAX)));
  return true;
}

int get_text() {
  usr::achk("ees");
  if (!uGUI30) return kGuiNoClient;
  const int room = usr::sout(2);
  // A target without room can receive nothing, so the client is not asked.
  if (room == 0) return 0;
  uGUI_hdr(110);
  uGUI_num(usr::nget(1));
  uGUI_end();
  // From 320 on a third field tells whether the text comes as hexadecimal digits, marked by "1".
  const int fields = iGUIVersion >= 320 ? 3 : 2;
  GuiSlot slots[3];
  if (uGUI_read_reply_sigoff(slots, fields) != fields) return 1;
  int result = 0;
  std::string text;
  // Older clients put the result and the text itself into the two fields. From 307 on the second
  // field is a length and the text follows as a block; the first field is then not looked at and
  // the result is 0.
  if (iGUIVersion < 307) {
    result = std::atoi(slots[0]);
    text = slots[1];
    if (static_cast<int>(text.size()) > room - 1) text.resize(static_cast<size_t>(room - 1));
  } else {
    const long n = announced_length(slots[1]);
    if (n < 0) return 1;
    const bool hex = fields == 3 && std::strcmp(slots[2], "1") == 0;
    if (!read_announced_text(n, room, hex, text)) return 1;
  }
  // Reverses the translation done by set_text; it must come before the store, which copies the
  // bytes as they are.
  uWTranslateInward(text);
  gui_store_text(2, room, text);
  return result;
}

int get_xtra_inf() {
  usr::achk("eees");
  if (!client_has(306)) return kGuiNoClient;
  const int room = std::max(usr::sout(3), 0);
  uGUI_hdr(144);
  uGUI_num(usr::nget(1));
  uGUI_num(usr::nget(2));
  uGUI_end();
  GuiSlot slots[2];
  if (uGUI_read_reply_sigoff(slots, 2) != 2) return 1;
  const int first = std::atoi(slots[0]);
  std::string text;
  // The value 23 in the first field is no result but a marker: the second field is then a block
  // length. With any other value the second field is the text and the first the result.
  if (first == kXtraBlock) {
    const long n = announced_length(slots[1]);
    if (n < 0) return 1;
    if (!read_announced_text(n, room, false, text)) return kXtraShort;
  } else {
    text = slots[1];
  }
  // Stored without translation, in line with kSetXtraInf, whose text is sent as given.
  gui_store_text(3, room, text);
  return first == kXtraBlock ? 0 : first;
}

// Sends command with the first inputs arguments as numbers and reads a
// reply of two fields: the result and a number. False for another shape.
bool number_query(int command, int inputs, int* result, int* value) {
  uGUI_hdr(command);
  for (int i = 1; i <= inputs; ++i) uGUI_num(usr::nget(i));
  uGUI_end();
  GuiSlot slots[2];
  // On a reply of the wrong shape both outputs stay unset, so callers must test the return value
  // before using them.
  if (uGUI_read_reply_sigoff(slots, 2) != 2) return false;
  *result = std::atoi(slots[0]);
  *value = std::atoi(slots[1]);
  return true;
}

int get_number() {
  usr::achk("een");
  if (!uGUI30) return kGuiNoClient;
  int result, value;
  // The caller's variable keeps its value when the reply is bad.
  if (!number_query(111, 1, &result, &value)) return 1;
  usr::nput(2, value);
  return result;
}

int get_colour() {
  usr::achk("eeen");
  if (!client_has(315)) return kGuiNoClient;
  int result, value;
  if (!number_query(152, 2, &result, &value)) return 1;
  usr::nput(3, value);
  return result;
}

// The type is 0 when no reply was read.
int get_wo_type() {
  usr::achk("een");
  if (!uGUI30) return kGuiNoClient;
  int type = 0, result = 0;
  // A client below 318 is not asked: the type is then 0 and so is the result, which does not count
  // as an error.
  if (iGUIVersion >= 318 && !number_query(156, 1, &result, &type)) {
    result = 1;
    type = 0;
  }
  usr::nput(2, type);
  return result;
}

int dde_message() {
  usr::achk("ese");
  if (!uGUI30) return kGuiNoClient;
  const int mode = usr::nget(2);
  uGUI_hdr(113);
  uGUI_str(usr::text(1, kText).c_str());
  uGUI_num(mode);
  uGUI_end();
  GuiSlot slot[1];
  if (uGUI_read_reply_sigoff(slot, 1) != 1) return 1;
  // Mode 1 only sends; in other modes the client's answer overwrites the text in argument 1.
  if (mode != 1) gui_store_text(1, usr::sout(1), slot[0]);
  return 0;
}

int show_wo() {
  usr::achk("eee");
  return W_ShowWO(usr::nget(1), usr::nget(2));
}

int add_lv_item() {
  usr::achk("eeexex");
  if (!uGUI30) return kGuiNoClient;
  uGUI_hdr(159);
  uGUI_num(usr::nget(1));
  uGUI_num(usr::nget(2));
  uGUI_str(gui_text_out(3, kText).c_str());
  uGUI_num(usr::nget(4));
  // The data as upper-case digit pairs: no separator can occur in it.
  const std::string data = usr::text(5, kText);
  // Two digits for each byte and one place for the closing separator: the data "AB" goes out as
  // "4142;", and empty data as ";" alone.
  std::vector<char> hex(2 * data.size() + 1);
  ConvertBinaryToHex(hex.data(), data.data(), static_cast<int>(data.size()));
  // Written after the conversion because uGUIoutputn sends these bytes as they are and the field
  // has to end with its separator.
  hex[2 * data.size()] = ';';
  uGUIoutputn(hex.data(), static_cast<int>(hex.size()));
  uGUI_end();
  return uGUI_read_status();
}

}  // namespace

// While bFastWO is set, setters do not wait for an answer and report 0, so a refusal by the client
// goes unnoticed there.
int gui_setter_status() { return bFastWO ? 0 : uGUI_read_status(); }

std::string gui_text_out(int n, int max) {
  std::string text = usr::text(n, max);
  uWTranslateOutward(text);
  return text;
}

int gui_store_text(int n, int room, const std::string& text) {
  // A negative room counts as 0. With room for 5, the text "window" is stored as "windo" and 5 is
  // returned.
  const int count = std::clamp(static_cast<int>(text.size()), 0, std::max(room, 0));
  if (count > 0) std::memcpy(usr::addr(n), text.data(), static_cast<size_t>(count));
  // Done for an empty text too, so that the variable's length is updated and no old content seems
  // to remain.
  usr::sfix(n, count);
  return count;
}

// Prepares the text as the option demands, then sends it with command 101. The switch comes before
// the client test so that the translate option, which is purely local, also works without a
// client.
int W_SetGUIOpt(int option, const std::string& given) {
  std::string text = given;
  switch (option) {
    case 7: case 9: case 35: case 38: case 50: case 52: uWTranslateOutward(text); break;
    case 24: case 25:
      for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      break;
    case 39: case 40:
      uWTranslateOutward(text);
      keep_percent_codes(given, text);
      break;
    // Sets two flags of this process and sends nothing; every path through this case returns.
    // Spaces and letter case do not matter: "tdfin = y, tdfout=n" turns the first flag on and the
    // second off.
    case kOptTranslateSwitch: {
      std::string list;
      for (char c : text)
        if (c != ' ') list += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      // An empty or all-blank list changes nothing and counts as success.
      if (list.empty()) return 0;
      size_t at = 0;
      for (;;) {
        const size_t comma = list.find(',', at);
        const std::string item = list.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        unsigned char* flag = nullptr;
        std::string value;
        if (item.rfind("TDFIN=", 0) == 0) flag = &process_tdf_in, value = item.substr(6);
        else if (item.rfind("TDFOUT=", 0) == 0) flag = &process_tdf_out, value = item.substr(7);
        // Items take effect one by one, so those before a bad one stay set: "TDFIN=Y,X=N" turns
        // the first flag on and then returns -1. A trailing comma leaves an empty last item, which
        // is also refused.
        if (!flag || (value != "Y" && value != "N")) return -1;
        *flag = value == "Y";
        if (comma == std::string::npos) return 0;
        at = comma + 1;
      }
    }
    default: break;
  }
  if (!uGUI30) return kGuiNoClient;
  uGUI_hdr(101);
  uGUI_num(option);
  uGUI_strn(text.data(), static_cast<int>(text.size()));
  uGUI_end();
  const int status = gui_setter_status();
  // After this option the client's cursor is asked and copied to the screen manager, converted
  // from 1-based to 0-based. The query does not influence the returned status.
  if (option == kOptCursorAfter) {
    uGUI_hdr(kCmdCursor);
    uGUI_end();
    int row = 0, col = 0;
    if (uGUI_read_curpos(&row, &col) != kGuiBadReply) SM_SetCursorPosition(row - 1, col - 1);
  }
  return status;
}

// text is emptied at the start, so after a failure the caller finds it empty; answered separates a
// client's own result of 1 from a missing reply.
int W_GetGUIOpt(int option, std::string& text, int room, bool* answered) {
  text.clear();
  if (answered) *answered = false;
  if (!uGUI30 && !uGuiTTY) return kGuiNoClient;
  uGUI_hdr(127);
  uGUI_num(option);
  uGUI_end();
  GuiSlot slots[2];
  if (uGUI_read_reply_sigoff(slots, 2) != 2) return 1;
  if (answered) *answered = true;
  text = slots[1];
  // Cut to the caller's room before the translation; a negative room gives an empty text.
  if (static_cast<int>(text.size()) > room) text.resize(static_cast<size_t>(std::max(room, 0)));
  const std::string original = text;
  if (option == 12 || option == 13 || option == 38 || option == 39 || option == 40) uWTranslateInward(text);
  // Options 39 and 40 contain percent codes, which must come back unchanged just as W_SetGUIOpt
  // sent them.
  if (option == 39 || option == 40) keep_percent_codes(original, text);
  return std::atoi(slots[0]);
}

// Sends the six numbers, waits for a 0, then sends the counted data. Two more statuses follow the
// data, and the first that is not 0 is returned.
int W_GridWnd(const int (&numbers)[6], const char* data, int n) {
  if (!client_has(302)) return kGuiNoClient;
  uGUI_hdr(136);
  for (int v : numbers) uGUI_num(v);
  uGUI_end();
  if (int status = uGUI_read_status(); status != 0) return status;
  char count[9];
  // The announced count is twice the byte count: 5 bytes are announced as "0000000a". A negative n
  // is announced as 0.
  std::snprintf(count, sizeof count, "%08lx", 2ul * static_cast<unsigned long>(std::max(n, 0)));
  uGUI_send_block(count, 8);
  TUISendBlock(data, n);
  if (int status = uGUI_read_status(); status != 0) return status;
  return uGUI_read_status();
}

int W_MessageBox(const std::string& text, const std::string& title, int style, int* button) {
  uCONflush();
  uGUI_hdr(95);
  uGUI_str(text.c_str());
  uGUI_str(title.c_str());
  uGUI_num(style);
  uGUI_end();
  GuiSlot slots[2];
  // Only the second field, the button, is used. The wait has no timeout because the user decides
  // when to answer.
  if (uGUI_read_reply_no_timeout(slots, 2) != 2) return 1;
  if (button) *button = std::atoi(slots[1]);
  return 0;
}

WindowHandler gui_object_handler(int slot) {
  // The table goes first, so a slot with a row in kPlain would not reach a case added below.
  if (plain_routine(slot)) return plain;
  switch (slot) {
    case kMessageBox: return message_box;
    case kFileBrowse: return file_browse;
    case kSetGuiOpt: return set_gui_opt;
    case kButton: return button;
    case kGetText: return get_text;
    case kGetNumber: return get_number;
    case kDdeMessage: return dde_message;
    case kSetText: return set_text;
    case kShowWo: return show_wo;
    case kGetGuiOpt: return get_gui_opt;
    case kGetXtraInf: return get_xtra_inf;
    case kGetColour: case kGetColor: return get_colour;
    case kGetWoType: return get_wo_type;
    case kAddLvItem: return add_lv_item;
    // Slots unknown here are offered to the ActiveX routines, whose nullptr then means that nobody
    // handles the slot.
    default: return activex_handler(slot);
  }
}

// No status is read, so 0 only means that the command was sent. Pending console output goes out
// first to keep the order on the client.
int W_ShowWO(int object, int state) {
  if (!uGUI30) return kGuiNoClient;
  uCONflush();
  uGUI_hdr(128);
  uGUI_num(object);
  uGUI_num(state);
  uGUI_end();
  return 0;
}
