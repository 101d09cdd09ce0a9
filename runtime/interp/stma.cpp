/*
 * Carries out a numbered group of small services for interpreted programs: terminal and input
 * settings, job texts, dates, string conversions and table look-ups. uSTMA takes the number behind
 * the escape from the code stream and calls that entry of kRoutines, which reads its operands from
 * uA, ARG, strA and str2 and leaves numbers in uA and NRES or text in a string variable. Many
 * entries only wrap a selector switch that the exported functions near the end share, so a
 * statement and a direct call behave alike. Terminal type and output device come from the
 * environment on first use and then stay in shared state, which the setters overwrite.
 */
#include "interp/stma.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/base_state.h"
#include "base/calendar.h"
#include "base/config.h"
#include "base/console.h"
#include "base/errors.h"
#include "base/host_services.h"
#include "base/job_state.h"
#include "base/program_name.h"
#include "base/signals.h"
#include "base/terminal.h"
#include "compiler/compiler_state.h"
#include "files/channel_close.h"
#include "files/channels.h"
#include "files/dg_paths.h"
#include "files/print_buffer.h"
#include "files/shared_area.h"
#include "interp/background_jobs.h"
#include "interp/engine.h"
#include "interp/for_gosub.h"
#include "interp/interp_hooks.h"
#include "interp/interp_state.h"
#include "interp/name_patterns.h"
#include "interp/print_using.h"
#include "interp/registers.h"
#include "interp/string_target.h"
#include "interp/terminal_lines.h"
#include "screen/control_codes.h"
#include "screen/screen_memory.h"
#include "screen/screen_state.h"
#include "screen/terminal_def.h"
#include "screen/terminal_switches.h"
#include "screen/terminal_verbs.h"
#include "store/labels.h"
#include "store/opcodes.h"
#include "store/program_levels.h"
#include "store/program_library.h"
#include "store/string_store.h"
#include "store/workspace.h"

namespace {

constexpr int kUserNameMax = 6;
constexpr int kDeviceMax = 20;
constexpr int kDefinitionNameMax = 80;
constexpr int kCramCharacters = 4;
constexpr int kFormatRows = 24;
// The channels stma20 refuses as a source for a library.
constexpr int kFirstLibraryChannel = 16, kLastLibraryChannel = 17;
constexpr int kPageWidthMin = 14, kPageWidthMax = 132;
constexpr int kWideLine = 255, kNarrowLine = 132;
constexpr int kCursorSelector = 101;
constexpr int kQdmSelector = 100;
constexpr int kPassThroughSelector = 102, kBinaryPassThroughSelector = 103;

// Argument 1 and result 1 share uA, so a routine must read its argument before it calls result().
int32_t arg1() { return static_cast<int32_t>(var_get(uA)); }
int32_t arg2() { return static_cast<int32_t>(var_get(ARG[2])); }
int32_t arg3() { return static_cast<int32_t>(var_get(ARG[3])); }
void result(int32_t v) { uA = var_make(v); }
void result_k(int k, int32_t v) { NRES[k] = var_make(v); }

int32_t terminal_type() {
  // The flag, not the value, tells whether BBTTYPE was read, because 0 is a valid type. STMA 2
  // with selector 0 sets it too, so a type stored by the program wins over the environment.
  if (!stma_tty_set) {
    const char* v = uGETenv("BBTTYPE");
    tty_type = v ? std::atoi(v) : 0;
    stma_tty_set = 1;
  }
  return tty_type;
}

const char* output_device() {
  if (!dev_set) {
    const char* v = uGETenv("BBOUTDEV");
    // An empty BBOUTDEV counts as unset and gives the default.
    std::snprintf(out_dev, sizeof out_dev, "%s", v && *v ? v : "@LPT");
    dev_set = 1;
  }
  return out_dev;
}

// The text of a string register.
std::string text_of(const StrReg& r) { return std::string(reinterpret_cast<const char*>(str_data(r)), r.length); }

// Bytes of a receiving register's variable that hold its current value
// (changed in place by STMA 13 and 14).
uint32_t current_bytes(const StrReg& r) {
  // Zero makes the callers leave the string alone. With start 3 and register length 4, a current
  // length of 10 gives min(8, 4) = 4 bytes, and a current length of 2 gives none, since the
  // register then begins behind the value.
  if (r.area != StrArea::Strings) return 0;
  const uint32_t clen = uSSTclen(static_cast<int>(r.variable));
  const uint32_t from = r.start - 1;
  return clen > from ? std::min(clen - from, r.length) : 0;
}

void store_text(const StrReg& target, const std::string& text) {
  store_into(target, reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()));
}

std::string upper(std::string s) {
  // toupper() is undefined for negative values, so a char with bit 7 set has to become unsigned
  // first.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}
std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A program name from after its last "^" or ":".
std::string last_part(const char* name) {
  std::string s = name ? name : "";
  // This step matters for "%", which the search below does not look for: "%ABC" gives "ABC", and
  // "%A:B" gives "B".
  if (!s.empty() && (s[0] == '%' || s[0] == '^' || s[0] == ':')) s.erase(0, 1);
  const size_t at = s.find_last_of("^:");
  if (at != std::string::npos) s.erase(0, at + 1);
  return s;
}

// ASCII to EBCDIC as the dd utility's conv=ebcdic table; its exact inverse
// (conv=ascii) converts back.
constexpr uint8_t kToEbcdic[256] = {
    0000, 0001, 0002, 0003, 0067, 0055, 0056, 0057, 0026, 0005, 0045, 0013, 0014, 0015, 0016, 0017,
    0020, 0021, 0022, 0023, 0074, 0075, 0062, 0046, 0030, 0031, 0077, 0047, 0034, 0035, 0036, 0037,
    0100, 0132, 0177, 0173, 0133, 0154, 0120, 0175, 0115, 0135, 0134, 0116, 0153, 0140, 0113, 0141,
    0360, 0361, 0362, 0363, 0364, 0365, 0366, 0367, 0370, 0371, 0172, 0136, 0114, 0176, 0156, 0157,
    0174, 0301, 0302, 0303, 0304, 0305, 0306, 0307, 0310, 0311, 0321, 0322, 0323, 0324, 0325, 0326,
    0327, 0330, 0331, 0342, 0343, 0344, 0345, 0346, 0347, 0350, 0351, 0255, 0340, 0275, 0232, 0155,
    0171, 0201, 0202, 0203, 0204, 0205, 0206, 0207, 0210, 0211, 0221, 0222, 0223, 0224, 0225, 0226,
    0227, 0230, 0231, 0242, 0243, 0244, 0245, 0246, 0247, 0250, 0251, 0300, 0117, 0320, 0137, 0007,
    0040, 0041, 0042, 0043, 0044, 0025, 0006, 0027, 0050, 0051, 0052, 0053, 0054, 0011, 0012, 0033,
    0060, 0061, 0032, 0063, 0064, 0065, 0066, 0010, 0070, 0071, 0072, 0073, 0004, 0024, 0076, 0341,
    0101, 0102, 0103, 0104, 0105, 0106, 0107, 0110, 0111, 0121, 0122, 0123, 0124, 0125, 0126, 0127,
    0130, 0131, 0142, 0143, 0144, 0145, 0146, 0147, 0150, 0151, 0160, 0161, 0162, 0163, 0164, 0165,
    0166, 0167, 0170, 0200, 0212, 0213, 0214, 0215, 0216, 0217, 0220, 0152, 0233, 0234, 0235, 0236,
    0237, 0240, 0252, 0253, 0254, 0112, 0256, 0257, 0260, 0261, 0262, 0263, 0264, 0265, 0266, 0267,
    0270, 0271, 0272, 0273, 0274, 0241, 0276, 0277, 0312, 0313, 0314, 0315, 0316, 0317, 0332, 0333,
    0334, 0335, 0336, 0337, 0352, 0353, 0354, 0355, 0356, 0357, 0372, 0373, 0374, 0375, 0376, 0377,
};

struct FromEbcdic {
  uint8_t table[256] = {};
  FromEbcdic() {
    // Inverting the table works because each byte value occurs in it once; a duplicate would
    // overwrite one entry and leave another at 0.
    for (int i = 0; i < 256; ++i) table[kToEbcdic[i]] = static_cast<uint8_t>(i);
  }
};
const FromEbcdic kFromEbcdic;

// --- the routines of the STMA numbers ---

int32_t stma1_value(int32_t selector) {
  switch (selector) {
    case 0: return terminal_type();
    case 1: return glob_get(kGlobStma);
    case 2: return uIntp_d1;
    case 3: return uIntp_d2;
    default: return 0;
  }
}
void stma1() { result(stma1_value(arg1())); }

void stma2_set(int32_t selector, int32_t v) {
  switch (selector) {
    case 0: tty_type = v; stma_tty_set = 1; break;
    case 1: glob_set(kGlobStma, v); break;
    case 2: uIntp_d1 = v; break;
    case 3: uIntp_d2 = v; break;
    default: break;
  }
}
void stma2() { stma2_set(arg1(), arg2()); }

// The dialect's special keys and system flags, in the Calbrix mode.
int32_t calbrix_special(int i) {
  return is_CLBX && interp_hooks().calbrix_get_special ? interp_hooks().calbrix_get_special(i) : 0;
}

// The selector is not the index into uIDEF: 1 reads slot 3 and 4 reads slot 0. stma4 must keep the
// same pairs, or a program that saves a setting and puts it back would change a different one.
int32_t stma3_value(int32_t selector) {
  switch (selector) {
    case 1: return uIDEF[3];
    case 3: return uIDEF[2];
    case 4: return uIDEF[0];
    case 5: return uIDEF[1];
    case 6: return uIDEF[10];
    case 7: return uIDEF[11];
    case 8: return page_width;
    case 9: return tab_width;
    // The sign carries the flag in slot 8: a length of 80 reads as -80 while the flag is on, which
    // is the form stma4 takes back.
    case 10: return uIDEF[8] ? -uIDEF[7] : uIDEF[7];
    case 11: return uSWPlev();
    case 12: return ldel_c1;
    case 13: return ldel_c2;
    case 16: return calbrix_special(2);
    case 17: return calbrix_special(3);
    case 18:
      if (is_CLBX && interp_hooks().calbrix_sys_flags) return interp_hooks().calbrix_sys_flags();
      return uIDEF[12];
    case 19: return uIDEF[13];
    case 21: return stma_21;
    case 22: return stma_22;
    case 23: return stma_23;
    default: return 0;
  }
}
void stma3() { result(stma3_value(arg1())); }

void stma4(int32_t selector, int32_t v) {
  switch (selector) {
    case 1: uIDEF[3] = v; break;
    case 3: uIDEF[2] = v; break;
    case 4:
    case 5:
      uIDEF[selector - 4] = v;
      // The terminators are the dialect's special keys 0 and 1 too.
      if (is_CLBX && interp_hooks().calbrix_set_special) (void)interp_hooks().calbrix_set_special(selector - 4, v);
      break;
    case 16:
    case 17:
      // Selectors 16 and 17 become special keys 2 and 3, the numbers stma3_value reads. Outside
      // the dialect mode, or without its hook, the value is dropped.
      if (is_CLBX && interp_hooks().calbrix_set_special) (void)interp_hooks().calbrix_set_special(selector - 14, v);
      break;
    // uSETikey() takes no argument, so the slot has to hold the new key before the call.
    case 6: uIDEF[10] = v; uSETikey(); break;
    case 7: uIDEF[11] = v; uSETikey(); break;
    case 8:
      // A width outside 14 to 132 is ignored without an error and the old one stays.
      if (v >= kPageWidthMin && v <= kPageWidthMax) page_width = v;
      break;
    case 9:
      // The upper limit is not fixed: selector 13 of STMA 6 and 7 sets pln_maxlen to 255 or 132.
      if (v >= 0 && v <= pln_maxlen) tab_width = v;
      break;
    case 10:
      // The size is capped at line_len and the sign is kept apart: -200 with a line_len of 132
      // stores length 132 and flag 1.
      uIDEF[7] = std::min(v < 0 ? -v : v, line_len);
      uIDEF[8] = v < 0 ? 1 : 0;
      break;
    case 11: uSWPset(v); break;
    case 12: ldel_c1 = v; break;
    case 13: ldel_c2 = v; break;
    case 18:
      // With the dialect's hook in place the flags live behind it and slot 12 is not touched.
      if (is_CLBX && interp_hooks().calbrix_set_sys_flags) interp_hooks().calbrix_set_sys_flags(v);
      else uIDEF[12] = v;
      break;
    case 19: uIDEF[13] = v; break;
    case 21: stma_21 = v; break;
    case 22: stma_22 = v; break;
    case 23: stma_23 = v; break;
    case kCursorSelector:
      // The first flush sends earlier output ahead of the cursor change; the second sends the
      // change itself without waiting for more output.
      uCONflush();
      if (v) uVcursor_on();
      else uVcursor_off();
      uCONflush();
      break;
    default: break;
  }
}

// The switches of STMA 5, 6 and 7: read (the value), set to 1, set to 0.
int32_t switches(int how, int32_t sel) {
  // Settings that are a plain word share one path for reading, setting and clearing. A selector
  // that needs a call or a computed value leaves word null and is handled by the second switch.
  int* word = nullptr;
  switch (sel) {
    case 0: case 8: word = &uIDEF[6]; break;
    case 1: word = &uIDEF[4]; break;
    case 2: word = &uIDEF[5]; break;
    case 3: word = &stma6_3; break;
    case 7: word = &stma6_7; break;
    case 9: word = &uLIST_8BT; break;
    default: break;
  }
  if (word) {
    if (how == 5) return *word;
    *word = how == 6 ? 1 : 0;
    return 0;
  }
  switch (sel) {
    case 5:
      if (how == 5) return glob_get(kGlobIkeyState);
      if (how == 6) {
        glob_set(kGlobIkeyState, 1);
      } else {
        // An interrupt that came while they were deferred is delivered now.
        glob_set(kGlobIkeyState, 0);
        // The state is already 0 here, so uIchk() runs with deferral off. Any value other than 1
        // means there is nothing to deliver.
        if (glob_get(kGlobSys26) == 1) {
          glob_set(kGlobIntrPending, 1);
          uIchk();
        }
      }
      return 0;
    case 11:
      if (how == 5) return uGETflow_ctrl();
      if (how == 6) uSETflow_ctrl();
      else uCLRflow_ctrl();
      return 0;
    case 13:
      // There is no separate flag: the line limit is the state, and any limit above 132 reads as
      // on.
      if (how == 5) return pln_maxlen > kNarrowLine ? 1 : 0;
      pln_maxlen = how == 6 ? kWideLine : kNarrowLine;
      return 0;
    case kQdmSelector:
      // The QDM package's field truncation: read, or switched off.
      if (how == 5) return interp_hooks().qdm_field_trunc_flag ? interp_hooks().qdm_field_trunc_flag() : 1;
      // STMA 6 does nothing for this selector, and a read without the hook answers 1.
      if (how == 7 && interp_hooks().qdm_field_trunc) interp_hooks().qdm_field_trunc(0);
      return 0;
    case kPassThroughSelector:
    case kBinaryPassThroughSelector:
      // Selector 102 switches on mode 1 and 103 mode 2; switching either off ends both. A read
      // answers 0.
      if (how == 6) uPtrans(sel == kPassThroughSelector ? 1 : 2);
      else if (how == 7) uPtrans(0);
      return 0;
    default:
      return 0;
  }
}

void stma8_do(int32_t selector) {
  switch (selector) {
    case 0: uFinit(); uGinit(); break;
    case 1: uFinit(); break;
    case 2: uGinit(); break;
    case 3: uCLRsys26(); break;
    case 4: uKBDflush(); clear_read_ahead(); break;
    case 5: uPRTflush(16); uCONflush(); break;
    case 6:
      glob_set(kGlobSerial, 0);
      // In RDOS column mode SYS(29) counts for the installation.
      if (uBBRDOS) uResetRDOS_serno();
      break;
    default: break;
  }
}

// Builds a field of six characters and then cuts it to the size asked for. With BBUSER "OPER", no
// rule, terminal type 3 and neither dialect mode on, a request for 6 pads to "OPER  " and puts the
// type in the last place, giving "OPER 3"; a request for 4 gives "OPER" without a digit.
std::string user_name(size_t asked) {
  const char* user = uGETenv("BBUSER");
  const char* rule = uGETenv("BBSTMA9_0");
  // BBSTMA9_0 without BBUSER gives the placeholder in every mode.
  std::string name = "AAAAAA";
  // BBSTMA9_0 has two uses: being set at all matters here, whatever its text, and its first letter
  // picks the case below.
  const bool placeholder = rule && !user;
  if (!placeholder && is_M47) {
    const char* login = getlogin();
    name = upper(login ? login : "");
  } else if (!placeholder && user) {
    name = user;
  }
  // The rule is applied last, so it also changes the placeholder and the capitals just given to a
  // login name: L turns "AAAAAA" into "aaaaaa".
  if (rule && (rule[0] == 'L' || rule[0] == 'l')) name = lower(name);
  else if (rule && (rule[0] == 'U' || rule[0] == 'u')) name = upper(name);
  name.resize(kUserNameMax, ' ');
  const size_t n = std::min<size_t>(asked, kUserNameMax);
  name.resize(n);
  if (n >= kUserNameMax && !is_CLBX) name[kUserNameMax - 1] = static_cast<char>('0' + terminal_type());
  return name;
}

// The text of STMA 9 selector for a target of asked characters; false for
// a selector without one.
bool stma9_text(int32_t selector, size_t asked, std::string& text) {
  // Only selector 0 looks at asked; the other texts come back whole, and the caller has to fit
  // them to its target.
  switch (selector) {
    case 0: text = user_name(asked); break;
    case 1: {
      char cwd[kDgPathBytes];
      const int n = uCWD(cwd, sizeof cwd);
      // A negative count would turn into a huge size_t, so it is taken as an empty text.
      text.assign(cwd, static_cast<size_t>(std::max(n, 0)));
      break;
    }
    case 2: {
      text = last_part(uUprognam());
      const char* rule = uGETenv("BBSTMA9_2");
      text = rule && (rule[0] == 'L' || rule[0] == 'l') ? lower(text) : upper(text);
      break;
    }
    case 3: text = output_device(); break;
    case 6: {
      text = last_part(uLASTprog());
      // The suffix is cut after the directory part is gone. For "A.B:C" the other order would find
      // the dot in the directory and leave "A" instead of "C".
      const size_t dot = text.rfind('.');
      if (dot != std::string::npos) text.resize(dot);
      text = upper(text);
      break;
    }
    // The four bytes are taken by count, so zero bytes among them are kept and no end mark is
    // needed.
    case 7: text.assign(crm_c, kCramCharacters); break;
    case 20: {
      const char* label = uLastLineLabel > 0 ? QRT_GetLabel(uLastLineLabel) : nullptr;
      text = label ? label : "";
      break;
    }
    case 99: {
      const char* name = GetTTYName(0);
      text = name ? name : "";
      break;
    }
    default: return false;
  }
  return true;
}

void stma9() {
  std::string text;
  // For a selector without a text the variable keeps its old value.
  if (stma9_text(arg1(), str2.length, text)) store_text(str2, text);
}

void stma10_set(int32_t selector, const std::string& s) {
  switch (selector) {
    case 0:
      // A text shorter than four characters replaces only the first ones: "XY" over "ABCD" leaves
      // "XYCD".
      for (int i = 0; i < kCramCharacters && i < static_cast<int>(s.size()); ++i) crm_c[i] = s[static_cast<size_t>(i)];
      break;
    case 1:
      // memcpy writes no end mark, so the cleared bytes end the name and keep the tail of a longer
      // earlier one from showing. An empty text leaves an empty device, not the default, because
      // dev_set is 1 afterwards.
      std::memset(out_dev, 0, sizeof out_dev);
      std::memcpy(out_dev, s.data(), std::min<size_t>(s.size(), kDeviceMax));
      dev_set = 1;
      break;
    case 98:
      uChangeTdfNoCls(s.c_str(), static_cast<int>(std::min<size_t>(s.size(), kDefinitionNameMax)));
      break;
    case 99:
      // A definition that cannot be read leaves the old one in force.
      uCONflush();
      uNEWtdf(s.c_str(), static_cast<int>(std::min<size_t>(s.size(), kDefinitionNameMax)));
      break;
    default: break;
  }
}
void stma10() { stma10_set(arg1(), text_of(str2)); }

void stma11() {
  int32_t y = 0, m = 0, d = 0;
  DATE_FromJulian(arg1(), &y, &m, &d, uBASEDATE, kJulianOffset, uJulianFlags, uJDWINDOW);
  // uA held the day number until here; from now on it holds the month.
  result(m);
  result_k(2, d);
  result_k(3, y);
}

void stma12() {
  int32_t day = 0;
  // The arguments come as month, day and year, the order in which stma11 returns them, and are
  // turned round to year, month and day for the call.
  DATE_ToJulian(&day, arg3(), arg1(), arg2(), uBASEDATE, kJulianOffset, uJulianFlags, uJDWINDOW);
  result(day);
}

void stma13() {
  const uint32_t n = current_bytes(strA);
  if (!n) return;
  // The bytes are rewritten where they lie, hence the cast. Only the current value is touched and
  // its length stays the same, so no store_into() is needed.
  uConvert(const_cast<uint8_t*>(str_data(strA)), n, str_data(str2), str2.length);
}

void stma14() {
  // Here the target is str2, while stma13 changes strA and uses str2 as its table.
  const uint32_t n = current_bytes(str2);
  if (!n) return;
  uTranslateStr(const_cast<uint8_t*>(str_data(str2)), n, arg1());
}

void stma15() {
  const std::string pattern = text_of(strA), text = text_of(str2);
  result(uS15match(pattern.c_str(), text.c_str(), static_cast<int>(pattern.size()), static_cast<int>(text.size())));
}

// Detaching into the background and attaching to a terminal line.
void stma16() { uSTMA16(arg1()); }
void stma17() { result(uSTMA17(arg1())); }

void stma19() { uRTERR(arg1()); }

// Hands the file open on a channel over to the library reader and closes the channel. Result 1 is
// the channel number, whether or not there was a file to read.
void stma20() {
  const int chan = arg1();
  if (chan == kFirstLibraryChannel || chan == kLastLibraryChannel) uRTERR(kErrChannelRange);
  uCHKCH(chan);
  const int fd = uGETfd(chan);
  // The descriptor is duplicated before uCLOSEit() so that the open file outlives the channel. The
  // copy shares the file position, so reading goes on from where the channel stood. Without a
  // descriptor, or when dup() fails, the channel is still closed but nothing is read.
  const int copy = fd >= 0 ? ::dup(fd) : -1;
  result(chan);
  uCLOSEit(1, chan, 0);
  if (copy >= 0) uLIBread(copy, 1);
}

// Finds one three-byte group in the table in str2. A selector above 100 holds row and field
// together, so 305 is row 3, field 5; from 0 to 100 it is the field and argument 2 the row; a
// negative one counts fields through all rows. With two groups, a zero group and a third group,
// both 201 and -3 find the bytes at offset 9: the results are row 2, position 10 and the three
// bytes.
void stma21() {
  const uint8_t* s = str_data(str2);
  const int64_t n = str2.length;
  const int32_t sel = arg1();
  int32_t row = 0, field = 0;
  if (sel > 100) {
    row = sel / 100;
    field = sel % 100;
  } else if (sel >= 0) {
    row = arg2();
    field = sel;
  }
  // Walk the groups; a group of three zero bytes ends a row.
  int32_t cur_row = 1, cur_field = 0, found = -1;
  int64_t at = 0;
  int32_t counted = 0;
  // Only whole groups are read, so one or two bytes left at the end are ignored and s[at + 2]
  // stays inside the string.
  while (cur_row <= kFormatRows && at + 3 <= n) {
    const bool end = s[at] == 0 && s[at + 1] == 0 && s[at + 2] == 0;
    if (end) {
      ++cur_row;
      cur_field = 0;
    } else {
      ++cur_field;
      ++counted;
      // Groups that end a row are not counted. Negating in 64 bits keeps the smallest int32_t from
      // overflowing.
      if (sel < 0 ? counted == -static_cast<int64_t>(sel) : (cur_row == row && cur_field == field)) {
        found = static_cast<int32_t>(at);
        // A negative selector named no row, so the row where the field was found is reported.
        row = cur_row;
        break;
      }
    }
    at += 3;
  }
  result(row);
  if (found < 0) {
    // Position -1 means not found; result 1 is then the row asked for, or 0 for a negative
    // selector.
    result_k(2, -1);
    for (int k = 3; k <= 5; ++k) result_k(k, 0);
    return;
  }
  // The position handed out counts from 1, the offset from 0.
  result_k(2, found + 1);
  for (int k = 0; k < 3; ++k) result_k(3 + k, s[found + k]);
}

using Routine = void (*)();
// The routine of each STMA number (index 0 and 18 unused).
constexpr Routine kRoutines[] = {
    nullptr,
    stma1,
    stma2,
    stma3,
    [] { uSTMA4(arg1(), arg2()); },
    [] { result(switches(5, arg1())); },
    [] { uSTMA6(arg1()); },
    [] { uSTMA7(arg1()); },
    [] { stma8_do(arg1()); },
    stma9,
    stma10,
    stma11,
    stma12,
    stma13,
    stma14,
    stma15,
    stma16,
    stma17,
    nullptr,
    stma19,
    stma20,
    stma21,
};

}  // namespace

void uConvert(uint8_t* text, uint32_t n, const uint8_t* table, uint32_t ntable) {
  // For an empty table ntable - 1 would wrap round to the largest uint32_t and index far outside
  // it.
  if (ntable == 0) return;
  // With a table of three bytes, byte 1 becomes table[1] and byte 200 becomes table[2].
  for (uint32_t i = 0; i < n; ++i) text[i] = text[i] < ntable ? table[text[i]] : table[ntable - 1];
}

void uTranslateStr(uint8_t* text, uint32_t n, int mode) {
  for (uint32_t i = 0; i < n; ++i) {
    uint8_t& c = text[i];
    // An unknown mode returns at the first byte, before anything has changed.
    switch (mode) {
      case 0: c = static_cast<uint8_t>(std::toupper(c)); break;
      case 1: c = kToEbcdic[c]; break;
      case 2: c = kFromEbcdic.table[c]; break;
      case 3: c = static_cast<uint8_t>(std::tolower(c)); break;
      case 6: c = static_cast<uint8_t>(c & 0x7F); break;
      case 7: c = static_cast<uint8_t>(c | 0x80); break;
      default: return;
    }
  }
}

void uSTMA4(int32_t selector, int32_t value) { stma4(selector, value); }
void uSTMA6(int32_t selector) { switches(6, selector); }
void uSTMA7(int32_t selector) { switches(7, selector); }

int32_t uSTMA1_value(int32_t selector) { return stma1_value(selector); }
void uSTMA2_set(int32_t selector, int32_t value) { stma2_set(selector, value); }
int32_t uSTMA3_value(int32_t selector) { return stma3_value(selector); }
int32_t uSTMA5_value(int32_t selector) { return switches(5, selector); }
void uSTMA8_do(int32_t selector) { stma8_do(selector); }
int uSTMA9_text(int32_t selector, char* buffer, int size) {
  std::string text;
  // A negative size is refused before the cast could make it huge. The size is also the length
  // asked for, so selector 0 includes the terminal digit only from size 6 on.
  if (size < 0 || !stma9_text(selector, static_cast<size_t>(size), text)) return 0;
  const int n = std::min(static_cast<int>(text.size()), size);
  // No end mark is written; the caller has to go by the count returned.
  std::memcpy(buffer, text.data(), static_cast<size_t>(n));
  return n;
}
void uSTMA10_set(int32_t selector, const char* text, int length) {
  stma10_set(selector, std::string(text, static_cast<size_t>(std::max(length, 0))));
}

int uChangeTdfNoCls(const char* name, int length) { return tdf_switch_keeping_screen(name, length); }

int uSTMA() {
  // The code pointer moves past the number even when no routine exists for it, so execution goes
  // on at the right place.
  const int n = *uPC++;
  if (n > 0 && n < static_cast<int>(std::size(kRoutines)) && kRoutines[n]) kRoutines[n]();
  return 0;
}

void install_stma_escapes() { set_escape(op::esc(op::STMA), uSTMA); }
