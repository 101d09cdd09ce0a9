// The call package "$WPEDIT": its arguments, the parameter block, and the
// load, edit and save of the text.
#include "packages/wpedit/wp_package.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/error_numbers.h"
#include "base/errors.h"
#include "base/terminal.h"
#include "packages/wpedit/wp_editor.h"
#include "qrt/byte_order.h"
#include "qrt/usr_interface.h"
#include "screen/screen_scrolling.h"
#include "screen/screen_state.h"
#include "screen/terminal_verbs.h"
#include "screen/window_engine.h"

namespace {

const char* const kNames[] = {"$WPEDIT"};

constexpr int kParamBytes = kWpWords * 4;
constexpr int32_t kDisplayOnly = 0x80;
constexpr int32_t kSavedAtStart = 2;
constexpr int32_t kSavedDone = 1;
constexpr int32_t kLastScreenRow = 24;
constexpr int32_t kLastScreenColumn = 79;
// The edit limit of a text area of no size.
constexpr int32_t kUnboundedLimit = 200000;

// The interrupt and quit keys are plain keys during the edit; they come
// back on however the call ends, unless they were off before it.
class InterruptKeysOff {
 public:
  InterruptKeysOff() : was_on_(uISIGoff() == 0) {}
  ~InterruptKeysOff() {
    if (was_on_) uISIGon();
  }
  InterruptKeysOff(const InterruptKeysOff&) = delete;
  InterruptKeysOff& operator=(const InterruptKeysOff&) = delete;

 private:
  bool was_on_;
};

// While the editor draws, a character in the screen's last cell must not
// scroll the screen (or the window it writes to): scrolling is off and comes
// back as it was.
class NoScrolling {
 public:
  NoScrolling() : roll_(SM_GetRoll()), window_(windows_on()) {
    if (window_ && W2_GetScrollMode(-1, &scroll_) == 0) W2_SetScrollMode(-1, 0);
    SM_RollOff();
  }
  ~NoScrolling() {
    if (window_) W2_SetScrollMode(-1, scroll_);
    if (roll_) SM_RollOn();
  }
  NoScrolling(const NoScrolling&) = delete;
  NoScrolling& operator=(const NoScrolling&) = delete;

 private:
  int roll_;
  bool window_;
  int scroll_ = 0;
};

bool parameters_refused(const int32_t (&w)[kWpWords]) {
  for (int32_t v : w)
    if (v < 0) return true;
  return w[kWpFirstColumn] >= w[kWpLastColumn] || w[kWpFirstRow] > w[kWpLastRow] || w[kWpLastRow] > kLastScreenRow;
}

// The text as the area takes it: whole lines while they fit. The length
// word counts the first line that no longer fits too.
std::string saved_text(const WpDocument& doc, int32_t capacity, int32_t* length) {
  std::string area;
  long running = 0;
  for (int l = 0; l < doc.lines(); ++l) {
    running += static_cast<long>(doc.line(l).size());
    if (running > capacity) break;
    area += doc.line(l);
  }
  *length = static_cast<int32_t>(running);
  return area;
}

}  // namespace

int xwpedit(const std::string& text, int32_t capacity, int32_t (&words)[kWpWords], std::string* saved) {
  words[kWpLastColumn] = std::min(words[kWpLastColumn], kLastScreenColumn);
  if (parameters_refused(words)) return kWpBadParameters;
  words[kWpSaved] = kSavedAtStart;
  words[kWpLength] = capacity;
  words[kWpExitKey] = uWPEXITKEY;
  const WpWindow window{words[kWpFirstRow], words[kWpLastRow], words[kWpFirstColumn], words[kWpLastColumn]};
  const WpMessageLine message(words[kWpMessage]);
  NoScrolling no_scrolling;
  try {
    WpDocument doc(window.width(), words[kWpTabSize]);
    if (doc.load(text.data(), static_cast<int>(text.size())) != kWpDone) return kWpTooLarge;
    if (words[kWpStart] > 0) doc.cursor = doc.position_of(words[kWpStart] - 1L);
    WpEditor editor(doc, window, message, capacity > 0 ? capacity : kUnboundedLimit, uWPEXITKEY);
    editor.draw();
    if (words[kWpFlags] & kDisplayOnly) return kWpDone;
    const WpResult result = editor.edit();
    words[kWpExitKey] = result.exit_key;
    if (result.saved) {
      words[kWpSaved] = kSavedDone;
      *saved = saved_text(doc, capacity, &words[kWpLength]);
    }
    message.blank();
    return result.status;
  } catch (const std::bad_alloc&) {
    message.blank();
    return kWpNoMemory;
  }
}

void uWP_qrb() {
  const auto storable = [](int32_t kind) { return kind >= kArgNumVar && kind <= kArgElement2; };
  if (USRnarg() != 3 || !storable(USRatype(1)) || USRatype(2) != kArgStringVar || USRatype(3) != kArgStringVar)
    uRTERR(kErrBadArguments);
  if (USRalen(2) < kParamBytes) {
    USRnput(1, kWpBadParameters);
    return;
  }
  int32_t words[kWpWords];
  const auto* block = reinterpret_cast<const unsigned char*>(USRaddr(2));
  for (int i = 0; i < kWpWords; ++i) words[i] = uDGlds_f(block + 4 * i, 4);
  // The text runs to its first NUL within the variable's current length.
  const std::string text(USRaddr(3), strnlen(USRaddr(3), static_cast<std::size_t>(USRalen(3))));
  const int32_t capacity = USRsout(3);
  std::string saved;
  int status;
  {
    InterruptKeysOff keys;
    status = xwpedit(text, capacity, words, &saved);
  }
  USRnput(1, status);
  if (status == kWpBadParameters) return;
  if (words[kWpSaved] == kSavedDone) {
    // The area is found again: the string store may have moved meanwhile.
    const int32_t room = USRsout(3);
    char* area = USRaddr(3);
    std::memset(area, 0, static_cast<std::size_t>(room));
    const int32_t n = std::min(static_cast<int32_t>(saved.size()), room);
    std::memcpy(area, saved.data(), static_cast<std::size_t>(n));
    USRsfix(3, n);
  }
  unsigned char out[kParamBytes];
  for (int i = 0; i < kWpWords; ++i) uDGsts_f(words[i], out + 4 * i, 4);
  uUSRsput(3, reinterpret_cast<const char*>(out), kParamBytes);
}

int uWPedit_init() {
  if (USRinit("$WPEDIT", uWP_qrb, 1, kNames) == 0) return 0;
  std::fputs("FAILURE IN WPEDIT INITIALISE\n", stderr);
  std::exit(1);
}
