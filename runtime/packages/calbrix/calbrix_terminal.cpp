// Bindings of the terminal and state routines.
#include "packages/calbrix/calbrix_terminal.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/base_state.h"
#include "base/calendar.h"
#include "base/errors.h"
#include "interp/cram.h"
#include "interp/for_gosub.h"
#include "interp/name_patterns.h"
#include "interp/print_statement.h"
#include "interp/stma.h"
#include "packages/calbrix/calbrix_fields.h"
#include "packages/calbrix/calbrix_keyboard.h"
#include "qrt/usr_interface.h"
#include "screen/window_routines.h"
#include "store/program_levels.h"

namespace {

// Adapts interpreter services to the plain function form that the two package tables hold. The
// functions take arguments by position through USRnget or cx_string_arg, call a service, and hand
// numbers back through USRnput or change a string argument in place. The position of a function in
// a table is its routine number, so the arrays near the end are order-sensitive. No mutable state
// is kept here: the settings that the getters and setters reach live in the services.
constexpr int kScreenInfo = 530;
// Routine numbers of the first package.
constexpr int kScreenBox = 88, kScreenInfoRoutine = 91, kSetUnpend1 = 105;
constexpr int kBoxStyle = 1;
constexpr int kDeviceMax = 20;
constexpr int kCramMax = 4;

// Argument 1 is the usual place for a result. A routine whose result belongs elsewhere, such as
// strmatch with argument 3, calls USRnput itself.
void put(int32_t v) { USRnput(1, v); }
int32_t arg(int n) { return USRnget(n); }

// STMA 9 with a selector into the string argument; its length becomes its
// capacity.
void text_of_stma9(int selector) {
  CxString s = cx_string_arg(1);
  std::string text(static_cast<size_t>(std::max(s.capacity, 0)), ' ');
  const int n = uSTMA9_text(selector, text.data(), s.capacity);
  std::memcpy(s.data, text.data(), static_cast<size_t>(n));
  // The tail is blanked because the length is then set to the full capacity: with capacity 10 and
  // a 3-byte text, bytes 3 to 9 become spaces.
  if (n < s.capacity) std::memset(s.data + n, ' ', static_cast<size_t>(s.capacity - n));
  cx_string_set_length(s, s.capacity);
}

// The second package, by routine number.
void control() { uSTMA6(2); }
void convert() {
  CxString s = cx_string_arg(1);
  const CxString t = cx_string_arg(2);
  // The table is copied first, so converting argument 1 in place cannot alter it midway when both
  // arguments share storage.
  const std::string table(t.data, static_cast<size_t>(t.length));
  uConvert(reinterpret_cast<uint8_t*>(s.data), static_cast<uint32_t>(std::min(s.length, s.capacity)),
           reinterpret_cast<const uint8_t*>(table.data()), static_cast<uint32_t>(table.size()));
}
void forcerr() { uRTERR(arg(1)); }
void getdelkey() { put(uSTMA3_value(3)); }
void getikey1() { put(uSTMA3_value(6)); }
void getikey2() { put(uSTMA3_value(7)); }
void getinmax() { put(uSTMA3_value(10)); }
void getlinecan() { put(uSTMA3_value(1)); }
void getprtkind() { put(uSTMA3_value(19)); }
void getqueue() { text_of_stma9(3); }
void getswaplev() { put(uSWPlev()); }
void getsysbits() { put(uSTMA3_value(18)); }
void gettabsz() { put(print_tab_width()); }
void gettype() { put(uSTMA1_value(0)); }
void getunpend1() { put(uSTMA3_value(4)); }
void getunpend2() { put(uSTMA3_value(5)); }
// The third and fourth values sit in special slots 2 and 3, while the first two are STMA values 4
// and 5. The matching setters use the same numbers.
void getunpend3() { put(uCXget_special(2)); }
void getunpend4() { put(uCXget_special(3)); }
void lowercase() { uSTMA6(1); }
// uSTMA6 and uSTMA7 act as a pair on one selector, but which of them means "on" differs: control
// is 6 and nocontrol 7, whereas setechoff is 6 and setechon 7.
void nocontrol() { uSTMA7(2); }
void nofillc() { uSTMA7(7); }
void rgstack() { uGinit(); }
void setdelkey() { uSTMA4(3, arg(1)); }
void setfillc() { uSTMA6(7); }
void setinmax() { uSTMA4(10, arg(1)); }
void setlinecan() { uSTMA4(1, arg(1)); }
void setprtkind() { uSTMA4(19, arg(1)); }
void setqueue() {
  const CxString s = cx_string_arg(1);
  uSTMA10_set(1, s.data, std::min(s.length, kDeviceMax));
}
void setswaplev() { uSWPset(arg(1)); }
void setsysbits() { uSTMA4(18, arg(1)); }
void settabsz() { (void)uSETtab_width(arg(1)); }
void settype() { uSTMA2_set(0, arg(1)); }
void statcase() { put(uSTMA5_value(1)); }
void statcontrol() { put(uSTMA5_value(2)); }
void statecho() { put(uSTMA5_value(0)); }
void statfillc() { put(uSTMA5_value(7)); }
void statikey() { put(uSTMA5_value(5)); }
void strmatch() {
  const CxString a = cx_string_arg(1), b = cx_string_arg(2);
  // The copies supply the terminating zero that c_str gives, since the variables' data comes with
  // a separate length.
  const std::string pattern(a.data, static_cast<size_t>(a.length)), text(b.data, static_cast<size_t>(b.length));
  const int r = uS15match(pattern.c_str(), text.c_str(), static_cast<int>(pattern.size()), static_cast<int>(text.size()));
  USRnput(3, r ? 1 : 0);
}
void uppercase() { uSTMA7(1); }
void rfstack() { uFinit(); }

// The index is the routine number, so an entry inserted in the middle renumbers those after it.
// Too many entries fail to compile, but too few would compile and leave empty ones at the end.
constexpr CalbrixRoutine kSecond[kCalbrixQrtRoutines] = {
    control,    convert,    forcerr,    getdelkey,  getikey1,   getikey2,   getinmax,   getlinecan,
    getprtkind, getqueue,   getswaplev, getsysbits, gettabsz,   gettype,    getunpend1, getunpend2,
    getunpend3, getunpend4, lowercase,  nocontrol,  nofillc,    rgstack,    setdelkey,  setfillc,
    setinmax,   setlinecan, setprtkind, setqueue,   setswaplev, setsysbits, settabsz,   settype,
    statcase,   statcontrol, statecho,  statfillc,  statikey,   strmatch,   uppercase,  rfstack};

// The first package's routines.
void screen_box() {
  const int row = arg(3), col = arg(4), rows = arg(5), cols = arg(6);
  // Sizes become inclusive corners, hence the - 1: row 5 with 3 rows ends at row 7.
  put(uDrawBox(row, col, row + rows - 1, col + cols - 1, kBoxStyle));
}
void screen_info() { put(kScreenInfo); }
void fromjulian() {
  // The conversion's status is dropped, so these zeros are what the program gets if no date is
  // stored.
  int32_t y = 0, m = 0, d = 0;
  (void)DATE_FromJulian(arg(1), &y, &m, &d, uBASEDATE, kJulianOffset, uJulianFlags, uJDWINDOW);
  USRnput(2, m);
  USRnput(3, d);
  USRnput(4, y);
}
void tojulian() {
  // Arguments 2 to 4 are month, day and year, as in fromjulian, but the date function takes the
  // year first, hence the order 4, 2, 3.
  int32_t day = 0;
  (void)DATE_ToJulian(&day, arg(4), arg(2), arg(3), uBASEDATE, kJulianOffset, uJulianFlags, uJDWINDOW);
  USRnput(1, day);
}
void yesikey() { uSTMA7(5); }
void setikey1() { uSTMA4(6, arg(1)); }
void setikey2() { uSTMA4(7, arg(1)); }
void clearinp() { uSTMA8_do(4); }
void getprog() { text_of_stma9(2); }
void notikey() { uSTMA6(5); }
void resetikey() { uSTMA8_do(3); }
void setcom1() { uSTMA2_set(1, arg(1)); }
void setcram() {
  const CxString s = cx_string_arg(1);
  uCRMset(s.data, std::min(s.length, kCramMax));
}
void setunpend1() { uSTMA4(4, arg(1)); }
void setunpend2() { uSTMA4(5, arg(1)); }
void setunpend3() { (void)uCXset_special(2, arg(1)); }
void setunpend4() { (void)uCXset_special(3, arg(1)); }
void setcom2() { uSTMA2_set(2, arg(1)); }
void setcom3() { uSTMA2_set(3, arg(1)); }
void getacct() { text_of_stma9(0); }
void getcom1() { put(uSTMA1_value(1)); }
void getcom2() { put(uSTMA1_value(2)); }
void getcom3() { put(uSTMA1_value(3)); }
void rstacks() { uSTMA8_do(0); }
void translate() {
  CxString s = cx_string_arg(1);
  uTranslateStr(reinterpret_cast<uint8_t*>(s.data), static_cast<uint32_t>(std::min(s.length, s.capacity)), arg(2));
}
void setechoff() { uSTMA6(0); }
void setechon() { uSTMA7(0); }

}  // namespace

void calbrix_terminal_qrt_routines(CalbrixRoutine* table) {
  std::copy(std::begin(kSecond), std::end(kSecond), table);
}

// Fills entries 88, 91 to 102 and 105 to 118 and leaves 89, 90, 103 and 104 as the caller had
// them. The table must therefore reach at least index 118.
void calbrix_terminal_routines(CalbrixRoutine* table) {
  table[kScreenBox] = screen_box;
  const CalbrixRoutine from91[] = {screen_info, fromjulian, tojulian, yesikey,  setikey1,  setikey2,
                                   clearinp,    getprog,    notikey,  resetikey, setcom1,  setcram};
  std::copy(std::begin(from91), std::end(from91), table + kScreenInfoRoutine);
  const CalbrixRoutine from105[] = {setunpend1, setunpend2, setunpend3, setunpend4, setcom2, setcom3, getacct,
                                    getcom1,    getcom2,    getcom3,    rstacks,    translate, setechoff, setechon};
  std::copy(std::begin(from105), std::end(from105), table + kSetUnpend1);
}
