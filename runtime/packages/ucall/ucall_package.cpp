// The call package "UCALL": unit texts, separated code displays and scaled
// decimal texts.
#include "packages/ucall/ucall_package.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "base/error_numbers.h"
#include "interp/call_dispatch.h"
#include "interp/package_table.h"
#include "qrt/config_access.h"
#include "qrt/usr_interface.h"

namespace {

// Serves the one BASIC routine UCALL, whose first argument selects a conversion. UCALLinit
// registers it, and UCALLpkg sends a CALL to the chosen function, which checks its argument count,
// reads its inputs and writes its results back into the program's variables. Functions 1 and 2 use
// the same argument layout in opposite directions: separators in 2 to 5, the code in 6 and the
// display in 7. Wrong arguments end the CALL through fail, while scaling problems come back as a
// status.
const char* const UCALLfunctions[] = {"UCALL"};

// The unit codes and their texts, in the same order.
constexpr char codes[] = "123456789ABCDEFGHIJKLMNOP";
// Must keep the order of codes, since the position of a code character is the index here. The
// texts are blank-padded to the four characters unit_text copies.
const char* const text[] = {"EACH", "PAIR", "LB  ", "FOOT", "ROLL", "PINT", "QT  ", "GAL ", "ASST",
                            "CARD", "SHT ", "DRUM", "SET ", "BOX ", "PKG ", "CASE", "BAG ", "INCH",
                            "ML  ", "LITR", "GRAM", "KG  ", "MM  ", "METR", "CM  "};
constexpr char kUnknownUnit[] = "UNK.";
constexpr int kUnitText = 4;

// The separators by their number from 1.
constexpr char kSeparatorCharacters[] = "- /.";
constexpr int kSeparators = 4;
constexpr int kCodeLength = 12;
// Twelve code characters and up to four separators.
constexpr int kDisplayLength = 16;
constexpr int kNumberTextMax = 20;  // characters of function 3's text that end the CALL

enum Function { kUnit = 0, kDisplay = 1, kCode = 2, kScaled = 3 };
// Function 3's statuses.
constexpr int32_t kMorePlaces = 1, kOutOfRange = 37;

// Traces the message before ending the CALL; callers rely on it not returning.
[[noreturn]] void fail(int message) {
  call_trace(message);
  USRerror();
}

// The count includes the function number in argument 1.
void need_arguments(int count) {
  if (USRnarg() != count) fail(kErrArgumentCount);
}

// Writes bytes into string argument n, which must hold at least need of
// them, and sets its length to the count.
void put_text(int n, const char* bytes, int count, int need) {
  const int room = USRsout(n);
  if (room < need) fail(kErrStringSizeWrong);
  // Clears the whole room, so nothing of the old value remains behind the new text. count must not
  // exceed need, because only need was checked against the room.
  std::memset(USRaddr(n), 0, static_cast<std::size_t>(room));
  std::memcpy(USRaddr(n), bytes, static_cast<std::size_t>(count));
  USRsfix(n, count);
}

// Copies by length, so NUL characters inside the argument are kept.
std::string string_arg(int n) {
  const int length = USRalen(n);
  return length > 0 ? std::string(USRaddr(n), static_cast<std::size_t>(length)) : std::string();
}

void unit_text() {
  need_arguments(3);
  const std::string code = string_arg(2);
  const char* found = kUnknownUnit;
  // Only the first character counts: "A" is at index 9 and gives "CARD". NUL is excluded because
  // strchr would find the end of codes, whose index lies past the table.
  if (!code.empty() && code[0] != '\0')
    if (const char* at = std::strchr(codes, code[0])) found = text[at - codes];
  put_text(3, found, kUnitText, kUnitText);
}

// Builds the display from the code and also writes the blank-padded code back to argument 6 when
// that is a string the program can change.
void code_display() {
  need_arguments(7);
  int32_t wanted[kSeparators];
  for (int i = 0; i < kSeparators; ++i) wanted[i] = USRnget(2 + i);
  // The code's significant characters; what follows them becomes blanks.
  char code[kCodeLength] = {};
  const std::string given = string_arg(6);
  // A code longer than 12 characters is cut.
  std::memcpy(code, given.data(), std::min<std::size_t>(given.size(), kCodeLength));
  int significant = kCodeLength;
  while (significant > 0 && (code[significant - 1] == '\0' || code[significant - 1] == ' ')) --significant;
  std::memset(code + significant, ' ', static_cast<std::size_t>(kCodeLength - significant));
  std::string display;
  int previous = 0;
  for (int32_t s : wanted) {
    if (s == 0) continue;
    // 31 is separator 1 ("-") after 3 characters. A negative number leaves a separator below 1 and
    // ends the CALL.
    const int32_t separator = s % 10, position = s / 10;
    if (separator < 1 || separator > kSeparators) fail(kErrBadArgumentCode);
    // Separators out of order, or past the code's significant length, are left out.
    if (position < previous || position > significant) continue;
    // Code ABC123 with 31 and 53 becomes ABC-12/3: first ABC and "-", then 12 and "/", and the
    // rest after the loop.
    display.append(code + previous, static_cast<std::size_t>(position - previous));
    display += kSeparatorCharacters[separator - 1];
    previous = position;
  }
  // Takes the remaining characters with their blanks, so all 12 are in the display whichever
  // separators were left out.
  display.append(code + previous, static_cast<std::size_t>(kCodeLength - previous));
  display.resize(kDisplayLength, ' ');
  put_text(7, display.data(), kDisplayLength, kDisplayLength);
  // A literal code is read only.
  const int32_t kind = USRatype(6);
  if (kind == kArgStringVar || kind == kArgString) {
    const int room = USRsout(6);
    const int count = std::min(room, kCodeLength);
    std::memcpy(USRaddr(6), code, static_cast<std::size_t>(count));
    USRsfix(6, count);
  }
}

// Splits a display into its code and separator numbers. Blank is separator 2, so padding counts as
// well: ABC-12/3 followed by blanks gives code ABC123 and 31, 53, 62, 62.
void code_of_display() {
  need_arguments(7);
  const std::string display = string_arg(7);
  char code[kCodeLength];
  std::memset(code, ' ', sizeof code);
  int32_t found[kSeparators] = {};
  int taken = 0, count = 0;
  for (char c : display) {
    // NUL is tested first, since strchr would match it with the end of the separator text.
    if (const char* at = c ? std::strchr(kSeparatorCharacters, c) : nullptr) {
      // The position is the count of code characters so far; separators after the fourth are
      // dropped.
      if (taken < kSeparators) found[taken++] = 10 * count + static_cast<int32_t>(at - kSeparatorCharacters) + 1;
    } else if (c != '\0' && count < kCodeLength) {
      code[count++] = c;
    }
  }
  put_text(6, code, kCodeLength, kCodeLength);
  for (int i = 0; i < kSeparators; ++i) USRnput(2 + i, found[i]);
}

// Digits with an optional sign after leading white space, as the host's
// reader takes them, held at the signed 32-bit range.
int32_t read_integer(const std::string& digits) {
  std::size_t i = 0;
  while (i < digits.size() && std::isspace(static_cast<unsigned char>(digits[i]))) ++i;
  bool negative = false;
  if (i < digits.size() && (digits[i] == '+' || digits[i] == '-')) negative = digits[i++] == '-';
  int64_t value = 0;
  // One above the largest positive value, so that -2147483648 can still be reached.
  constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
  // Limiting the value at each digit keeps the product within 64 bits however long the text is.
  for (; i < digits.size() && digits[i] >= '0' && digits[i] <= '9'; ++i)
    value = std::min(value * 10 + (digits[i] - '0'), kLimit);
  if (negative) return static_cast<int32_t>(-value);
  return static_cast<int32_t>(std::min<int64_t>(value, kLimit - 1));
}

// Turns a decimal text into an integer with the wanted number of places. "12.34" with 4 places
// gives 123400 and status 0; with 1 place it gives the unscaled 1234 and status 1.
void scaled_number() {
  need_arguments(5);
  std::string number = string_arg(2);
  // A long argument may be a short text followed by NULs, so it is cut at the first NUL before its
  // length is judged.
  if (number.size() >= kNumberTextMax) number.resize(std::strlen(number.c_str()));
  if (number.size() >= kNumberTextMax) fail(kErrNumberTextTooLong);
  const int32_t decimals = USRnget(3);
  int32_t status = 0;
  int places = 0;
  if (const std::size_t point = number.find('.'); point != std::string::npos) {
    for (std::size_t i = point + 1; i < number.size() && number[i] >= '0' && number[i] <= '9'; ++i) ++places;
    // Removing the point joins the digits: "12.34" reads as 1234 with 2 places.
    number.erase(point, 1);
  }
  int32_t value = read_integer(number);
  if (decimals < places) {
    status = kMorePlaces;
  } else {
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max(), kMin = std::numeric_limits<int32_t>::min();
    // Zero stops at once, however many places are asked for.
    for (int32_t i = places; i < decimals && value != 0; ++i) {
      // Tested before multiplying, to avoid overflow: 214748364 may still be scaled, 214748365
      // gives status 37. The value then stays as far as it was scaled.
      if (value > kMax / 10 || value < kMin / 10) {
        status = kOutOfRange;
        break;
      }
      value *= 10;
    }
  }
  USRnput(4, status);
  USRnput(5, value);
}

}  // namespace

void UCALLpkg() {
  if (USRfunction() != 0) USRerror();
  switch (USRnget(1)) {
    case kUnit: unit_text(); break;
    case kDisplay: code_display(); break;
    case kCode: code_of_display(); break;
    case kScaled: scaled_number(); break;
    default: fail(kErrUnknownFunction);
  }
}

int UCALLinit() {
  const char* setting = uGETenv("BBUCALL");
  // Switching the package off counts as success, so the start-up goes on.
  if (setting && (setting[0] == 'N' || setting[0] == 'n')) return 0;
  if (USRinit("UCALL", UCALLpkg, 1, UCALLfunctions) == 0) {
    uUSRstarts_no_child("UCALL");
    return 0;
  }
  std::fputs("FAILURE IN UCALL INITIALISE\n", stderr);
  std::exit(1);
}
