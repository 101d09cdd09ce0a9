// The service-side API (see service_api.h).
#include "packages/web/service_api.h"

#include <cstdint>
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "qrt/cf_component.h"

namespace {

// Lets a service read the values of a request and send back outputs and result rows, as NUL-ended
// texts packed one after another in a buffer. The shared state g holds that buffer, a cursor and
// the descriptions of the current kind of item; cursor and item index advance together.
// abaNextService starts a request and clears this state, the get calls fetch the input text when
// first needed, and the store calls fill a buffer that abaReturnParams sends, outputs first and
// columns after that. Context values use the same buffer. A failed value blocks further ones until
// the buffer is set up again or the request changes.
constexpr int kMaxItems = 1024;
constexpr int kNameMax = 32;
constexpr int kTextMax = 512;
constexpr int kTraceValue = 64;
constexpr int kLogError = 6;
constexpr int kLogDebug = 0;
constexpr int kLogTrace = 3;
// Tested as a bit, not as a threshold: LOGLEVEL 6 turns the call messages on, 4 does not.
constexpr int kCallLoggingBit = 2;  // of LOGLEVEL: the level-3 messages

// Framework codes ConvSVCErr maps.
constexpr int kSvcOverflow = -7;
constexpr int kSvcStop = -4;
constexpr int kSvcNoRegistry = -1002;
constexpr int kSvcNoInstance = -1003;

// Item types.
constexpr int kText = 1;
constexpr int kNumeric = 2;
constexpr int kNumeric2 = 3;
// One byte in the caller's memory, "0" or "1" as text.
constexpr int kFlag = 4;
// Travels as the escaped text of BinToStr and StrToBin; the precision is the number of raw bytes.
constexpr int kBinary = 5;
constexpr int kWide = 6;

// As SVCDINFO reports it. The precision counts digits, characters or bytes, depending on the type.
struct ItemInfo {
  int type = 0;
  int precision = 0;
  int scale = 0;
};

// One state for the whole process, so only one request and one buffer are in use at a time. start
// and pos point into own or into a buffer of the caller, which this module does not release.
struct AbaState {
  std::vector<char> own;       // the block this module allocated
  char* start = nullptr;       // start of the parameter buffer
  char* pos = nullptr;         // where the next value goes or comes from
  int length = 0;              // usable length for output values
  DataItem* items[kMaxItems] = {};
  ItemInfo infos[kMaxItems];   // each item's type, precision and scale
  int count = 0;
  int needed = 0;              // the room the items' texts take
  int kind = -1;               // the kind whose items are held (-1: none this request)
  bool row_buffer_kept = false;  // the row block stays for the next row
  bool have_inputs = false;    // the request's input text was read
  // The index of the next item, or -(index + 1) once a value has failed.
  int current = 0;
  int last_error = 0;
  int stores = 0;
  // 0 selects the output items for the next return buffer, anything above it the column items.
  int returns = 0;
  // Keeps the first store from dropping the context buffer.
  bool context_started = false;
  // Text mode: NUL-ended when set, else blank-padded fields without a NUL.
  bool nul_term = false;
  bool trace_get = false;
  bool trace_store = false;
  int call_logging = -1;       // -1 until LOGLEVEL was read
  char language[kNameMax + 1] = "";
  int number = 0;
  // SVCINIT still has to run; the first abaNextService does it.
  bool start_pending = true;
  int client_id = 0;
};

AbaState g;

// LOGLEVEL, read on the first call that logs.
[[gnu::noinline]] bool read_call_logging() {
  // Set before the read, so that a missing LOGLEVEL is settled too and not looked up again.
  g.call_logging = 0;
  char value[16] = "";
  int size = sizeof value;
  if (HCAgetenv("LOGLEVEL", value, &size) == 0 && size > 0) {
    const int level = std::atoi(value);
    LogDebugInfo(level);
    g.call_logging = (level & kCallLoggingBit) ? 1 : 0;
  }
  return g.call_logging == 1;
}

inline bool call_logging() { return g.call_logging < 0 ? read_call_logging() : g.call_logging == 1; }

// "name start" and "name end : Returning n" around a call, when logging.
// Without logging it costs a test of the setting read once.
class CallLog {
 public:
  // Whether to log is fixed here, so the start and end messages of a call go together.
  explicit CallLog(const char* name) : name_(name), on_(call_logging()) {
    if (on_) log(name_, " start");
  }
  // Hands the result through, so that a return statement can log it on the way out.
  int end(int result) const {
    if (on_) log(name_, " end : Returning ", result);
    return result;
  }

 private:
  [[gnu::noinline, gnu::cold]] static void log(const char* name, const char* what) {
    LogInfo(kLogTrace, 1057, (std::string(name) + what).c_str(), 0);
  }
  [[gnu::noinline, gnu::cold]] static void log(const char* name, const char* what, int result) {
    log(name, (what + std::to_string(result)).c_str());
  }
  const char* name_;
  bool on_;
};

// The block's memory is kept for the next values: row after row of a
// request needs one of the same size.
void free_buffer() {
  g.own.clear();
  g.start = g.pos = nullptr;
  g.length = 0;
  g.row_buffer_kept = false;
}

// The caller's buffer in place of the module's block.
void use_buffer(char* buffer) {
  // g.length is left to the caller of this function, as in allocate.
  g.own.clear();
  g.start = g.pos = buffer;
  g.row_buffer_kept = false;
}

// The block is zero-filled, so texts in it are NUL-ended even where nothing was written.
bool allocate(size_t bytes) {
  try {
    g.own.assign(bytes, '\0');
  } catch (const std::bad_alloc&) {
    return false;
  }
  g.start = g.pos = g.own.data();
  g.row_buffer_kept = false;
  return true;
}

ItemInfo info_of(DataItem* item) {
  ItemInfo i;
  i.type = SVCDINFO(item, &i.precision, &i.scale);
  return i;
}

// The room one item's text takes: its width, a sign, a point, the NUL.
int text_length(const ItemInfo& i) {
  // Precision 9 with scale 2 in a kNumeric item needs 12: nine digits, a sign, a point and the
  // NUL.
  return i.precision + 1 + (i.type == kNumeric ? 1 : 0) + (i.scale > 0 ? 1 : 0);
}

// The room the texts of a kind's items take, read afresh (the items held
// stay as they are).
int items_length(int kind) {
  DataItem* list[kMaxItems] = {};
  int n = SVCDITEM(list, kind);
  if (n > kMaxItems) n = kMaxItems;
  int total = 0;
  for (int k = 0; k < n; ++k) total += text_length(info_of(list[k]));
  return total;
}

// The items of a kind for the current service, with their descriptions
// and the room their texts take. A request's service stays the same until
// the next abaNextService, which lets the items held go: the items of a
// kind are read once a request, not again for every row.
int load_items(int kind) {
  // Relies on g.kind being reset to -1 for a new request, whose service may have other items.
  if (kind == g.kind) return g.count;
  DataItem* list[kMaxItems];
  const int n = SVCDITEM(list, kind);
  // A failed listing counts as no items, and a list longer than the table is cut to it.
  g.count = n < 0 ? 0 : (n > kMaxItems ? kMaxItems : n);
  g.needed = 0;
  for (int i = 0; i < g.count; ++i) {
    g.items[i] = list[i];
    g.infos[i] = info_of(list[i]);
    g.needed += text_length(g.infos[i]);
  }
  g.kind = kind;
  return g.count;
}

// Empty for an index outside the held items or an item without a name, so messages can use it
// directly.
std::string item_name(int index) {
  const char* n = index >= 0 && index < g.count ? SVCDNAME(g.items[index]) : nullptr;
  return n ? n : "";
}

void trace_value(const char* what, int index, const char* value, size_t n) {
  // Long values are cut to 64 characters in the trace; the value itself is not changed.
  std::string v(value, n > kTraceValue ? kTraceValue : n);
  char text[kTextMax];
  std::snprintf(text, sizeof text, "%s parameter %d (%s) value = '%s'", what, index, item_name(index).c_str(),
                v.c_str());
  LogInfo(kLogDebug, 1095, text, 0);
}

int fail_at(int index, int error) {
  // Adding 1 keeps item 0 apart from "no failure": a failure at item 2 stores -3, and
  // abaLastParamNumber turns that back into 2.
  g.current = -(index + 1);
  g.last_error = error;
  return error;
}

// The framework's result: 0 or more as it is, a failure as an aba code.
int conv(int code) { return code >= 0 ? code : ConvSVCErr(code); }

// The value text at the cursor, its length, and the item it belongs to;
// false with the error returned through *error.
bool next_input(int* index, ItemInfo* info, const char** value, size_t* length, int* error) {
  // The input text is read once a request: after its last item the buffer
  // is gone, and a further read fails as one beyond the items.
  if (!g.have_inputs || g.kind != kAbaInputs) {
    // Also runs when items of another kind are held. The buffer is then replaced and reading
    // starts at the first input.
    const int rc = abaGetInParams(nullptr, -1);
    if (rc < 0) {
      *error = rc;
      return false;
    }
  }
  // After a failure the same error comes back until the cursor is set up again.
  if (g.current < 0) {
    *error = g.last_error;
    return false;
  }
  // Must come before the text is measured, because the buffer is already gone after the last item.
  if (g.current >= g.count) {
    LogInfo(kLogError, 1094, "", g.count);
    *error = fail_at(g.current, kAbaTooManyParams);
    return false;
  }
  *index = g.current;
  *info = g.infos[g.current];
  *value = g.pos;
  *length = std::strlen(g.pos);
  return true;
}

void advance_input(size_t length) {
  // Steps over the text and its NUL: with "12" followed by "AB" the cursor moves from 0 to 3.
  g.pos += length + 1;
  ++g.current;
  if (g.current >= g.count) free_buffer();
}

// Copies text of n bytes into a field of width w in the module's text mode.
void fill_field(char* dest, const char* text, size_t n, int w) {
  if (w < 0) w = 0;
  const size_t k = n < static_cast<size_t>(w) ? n : static_cast<size_t>(w);
  // This mode may write w + 1 bytes, so the caller's field needs room for the NUL. The
  // blank-padded mode writes exactly w.
  if (g.nul_term) {
    std::memcpy(dest, text, k);
    dest[k] = '\0';
  } else {
    std::memset(dest, ' ', static_cast<size_t>(w));
    std::memcpy(dest, text, k);
  }
}

// Serves both text getters; a null length means abaGetParam, which formats by the item's width.
int get_text(void* dest, int* length) {
  CallLog log(length ? "abaGetParamLen" : "abaGetParam");
  int index = 0, error = 0;
  ItemInfo info;
  const char* value = nullptr;
  size_t n = 0;
  if (!next_input(&index, &info, &value, &n, &error)) return log.end(error);
  char* out = static_cast<char*>(dest);
  if (info.type == kBinary) {
    StrToBin(value, out, info.precision);
    if (length) *length = info.precision;
  } else if (info.type == kWide) {
    // A text that fills the whole precision is stored without a terminating wide NUL.
    const size_t got = std::mbstowcs(static_cast<wchar_t*>(dest), value, static_cast<size_t>(info.precision));
    if (got == static_cast<size_t>(-1)) return log.end(fail_at(index, kAbaFailed));
    if (length) *length = static_cast<int>(got);
  } else if (length) {
    // *length brings the room in dest and takes the bytes copied. This form adds neither padding
    // nor a NUL.
    const size_t k = n < static_cast<size_t>(*length) ? n : static_cast<size_t>(*length);
    std::memcpy(out, value, k);
    *length = static_cast<int>(k);
  } else {
    int width = info.precision;
    // The precision counts digits alone: "-12.34" with precision 4 and scale 2 needs a width of 6.
    if (info.type == kNumeric) width += (value[0] == '-' ? 1 : 0) + (info.scale > 0 ? 1 : 0);
    fill_field(out, value, n, width);
  }
  // Must come before advance_input, which may drop the buffer that value points into.
  if (g.trace_get) trace_value("Get", index, value, n);
  advance_input(n);
  return log.end(0);
}

// A 16-bit (precision up to 4) or 32-bit integer in decimal, NUL-ended,
// cut to size - 1 characters; its length.
size_t integer_text(int precision, const void* value, char* out, size_t size) {
  if (size == 0) return 0;
  // The precision decides how many bytes are read, so the caller's variable must have the type
  // abaCType names for the item.
  const int v = precision < 5 ? *static_cast<const int16_t*>(value) : *static_cast<const int32_t*>(value);
  const auto r = std::to_chars(out, out + size - 1, v);
  // to_chars reports an error when the room is too small, and the text is then empty.
  char* end = r.ec == std::errc() ? r.ptr : out;
  *end = '\0';
  return static_cast<size_t>(end - out);
}

// Stores text of n bytes as the next value; explicit: the length was given.
[[gnu::always_inline]] inline int store_text(const char* text, size_t n, bool explicit_length, int index,
                                             const ItemInfo& info) {
  const int remaining = static_cast<int>(g.start + g.length - g.pos);
  // Blanks at the end are taken as padding in blank-padded mode, but count as data when the length
  // was given.
  if (!g.nul_term && !explicit_length)
    while (n > 0 && text[n - 1] == ' ') --n;
  int width = info.precision;
  if (info.type == kNumeric || info.type == kNumeric2 || info.type == kFlag)
    width = info.precision + (n > 0 && text[0] == '-' ? 1 : 0) + (info.scale > 0 ? 1 : 0);
  // The NUL needs room as well: a text of 5 bytes must find 6 remaining.
  if (static_cast<int>(n) + 1 > remaining) {
    LogInfo(kLogError, 1093, item_name(index).c_str(), remaining);
    return fail_at(index, kAbaTooSmall);
  }
  // Binary values are exempt because their escaped text may be longer than the precision; a
  // precision of 0 sets no limit.
  if (info.type != kBinary && info.precision > 0 && static_cast<int>(n) > width) {
    LogInfo(kLogError, 1096, item_name(index).c_str(), static_cast<int>(n));
    // The caller gets kAbaTooSmall for this store, while abaLastParamError and the stores that
    // follow give kAbaValueTooLong.
    fail_at(index, kAbaValueTooLong);
    return kAbaTooSmall;
  }
  std::memcpy(g.pos, text, n);
  g.pos[n] = '\0';
  if (g.trace_store) trace_value("Store", index, text, n);
  g.pos += n + 1;
  ++g.current;
  return 0;
}

// Binary bytes as the framework's escaped text.
int store_binary(const char* bytes, int n, int index, const ItemInfo& info) {
  // Sized for at most two characters a byte and the NUL: 10 bytes get 21.
  std::vector<char> out(2 * static_cast<size_t>(n < 0 ? 0 : n) + 1);
  const int k = BinToStr(bytes, n, out.data());
  // The length is passed as given, so that blank bytes at the end of the data are not trimmed.
  return store_text(out.data(), static_cast<size_t>(k < 0 ? 0 : k), true, index, info);
}

// Wide characters as multibyte text.
int store_wide(const wchar_t* w, int index, const ItemInfo& info) {
  // With a null target wcstombs only counts the bytes needed; -1 means a character the locale
  // cannot express.
  const size_t need = std::wcstombs(nullptr, w, 0);
  if (need == static_cast<size_t>(-1)) {
    LogInfo(kLogError, 1195, item_name(index).c_str(), -1);
    return fail_at(index, kAbaFailed);
  }
  std::string mb(need + 1, '\0');
  std::wcstombs(mb.data(), w, need + 1);
  return store_text(mb.data(), need, true, index, info);
}

// The first store after a return or a new request starts a new buffer,
// but for the row buffer a later return kept: the next row is stored from
// its start, with the same items.
[[gnu::always_inline]] inline int begin_store(int* index, ItemInfo* info) {
  if (g.stores == 0 && !g.context_started) {
    if (g.row_buffer_kept) {
      // The held items and the block still fit the next row, so setting the cursor back replaces a
      // new allocation.
      g.pos = g.start;
      g.current = 0;
      g.last_error = 0;
    } else {
      free_buffer();
    }
  }
  ++g.stores;
  // The buffer is made when the first value needs one; abaSetReturnBuff picks outputs or columns
  // by the returns so far.
  if (!g.start) {
    const int rc = abaSetReturnBuff(nullptr, -1);
    if (rc < 0) return rc;
  }
  if (g.current < 0) return g.last_error;
  if (g.current >= g.count) {
    LogInfo(kLogError, 1094, "", g.count);
    return fail_at(g.current, kAbaTooManyParams);
  }
  *index = g.current;
  *info = g.infos[g.current];
  return 0;
}

int store_from_text(const char* text, int length) {
  int index = 0;
  ItemInfo info;
  if (const int rc = begin_store(&index, &info); rc < 0) return rc;
  // A null text is stored as an empty value and still takes up its item.
  if (!text) text = "";
  const bool explicit_length = length >= 0;
  // Without a length: up to the NUL, or in blank-padded mode the item's
  // field.
  size_t n = explicit_length ? static_cast<size_t>(length)
             : g.nul_term || info.precision <= 0 ? std::strlen(text)
                                                  : strnlen(text, static_cast<size_t>(info.precision));
  // Without a length a binary value ends at its first NUL byte; data that may hold zeros needs
  // abaStoreParamLen or abaStoreBinParam.
  if (info.type == kBinary) return store_binary(text, static_cast<int>(n), index, info);
  if (info.type == kWide) return store_wide(reinterpret_cast<const wchar_t*>(text), index, info);
  return store_text(text, n, explicit_length, index, info);
}

}  // namespace

// Framework codes without a counterpart of their own, positive ones included, become kAbaFailed.
int ConvSVCErr(int code) {
  switch (code) {
    case 0: return 0;
    case kSvcNoInstance: return kAbaNoInstance;
    case kSvcNoRegistry: return kAbaNoRegistry;
    case kSvcOverflow: return kAbaTooSmall;
    case kSvcStop: return kAbaStop;
    default: return kAbaFailed;
  }
}

// Formats a value from the C type its description implies. Returns false for binary, wide and
// unknown types and then leaves out untouched.
bool aba_text_of_binary(int type, int precision, int scale, const void* value, char* out, size_t size) {
  switch (type) {
    case kText:
      std::snprintf(out, size, "%s", static_cast<const char*>(value));
      return true;
    case kNumeric:
    case kNumeric2:
      // Whole numbers of up to 9 digits are held as integers, the others as doubles: 12.5 with
      // scale 2 becomes "12.50".
      if (precision > 9 || scale > 0) {
        std::snprintf(out, size, "%.*lf", scale > 0 ? scale : 0, *static_cast<const double*>(value));
        if (scale <= 0) {
          if (char* point = std::strchr(out, '.')) *point = '\0';
        } else if (char* point = std::strchr(out, '.')) {
          point[1 + scale] = '\0';
        }
      } else {
        integer_text(precision, value, out, size);
      }
      return true;
    case kFlag:
      std::snprintf(out, size, "%s", *static_cast<const unsigned char*>(value) ? "1" : "0");
      return true;
    default:
      return false;
  }
}

// Only keeps the values. The first abaNextService passes them to SVCINIT, so a later call has no
// effect on the start.
int abaInit(const char* name, int number) {
  std::snprintf(g.language, sizeof g.language, "%s", name ? name : "");
  g.number = number;
  return 0;
}

int abaSetNullTerm() {
  if (call_logging()) LogInfo(kLogTrace, 1057, "abaSetNullTerm", 0);
  g.nul_term = true;
  return 0;
}

int abaDebugFile(const char* name) {
  CallLog log("abaDebugFile");
  char script[257];
  std::snprintf(script, sizeof script, "%s", name ? name : "");
  const int rc = SVCDBG(script);
  // Results 1 and 2 of SVCDBG get codes of their own; others pass unchanged.
  return log.end(rc == 2 ? kAbaDebugScript : rc == 1 ? kAbaDebugOpen : rc);
}

int abaDebugIO(void (*out)(const char* text), int (*in)(char* buffer, int size)) {
  CallLog log("abaDebugIO");
  SVCDBG_IO(out, in);
  return log.end(0);
}

// Drops what is left of the last request, then asks the framework for the next service. Returns
// the framework's result when it is 0 or more, else an aba code.
int abaNextService(char* name) {
  CallLog log("abaNextService");
  free_buffer();
  g.stores = 0;
  g.returns = 0;
  g.context_started = false;
  // Makes load_items read the descriptions again for the new service.
  g.kind = -1;
  g.have_inputs = false;
  g.current = 0;
  g.last_error = 0;
  if (g.start_pending) {
    g.start_pending = false;
    SVCINIT(g.language, g.number, 1);
  }
  char got[kAbaNameField + 1] = "";
  const int rc = SVCNEXT(got, nullptr);
  // Limits the name to one character less than the field, so both text modes below stay inside it.
  got[kAbaNameField - 1] = '\0';
  if (name) {
    if (g.nul_term) {
      std::snprintf(name, kAbaNameField, "%s", got);
    } else {
      // Blank-padded mode fills the whole field and adds no NUL.
      std::memset(name, ' ', kAbaNameField);
      std::memcpy(name, got, std::strlen(got));
    }
  }
  if (rc < 0) return log.end(conv(rc));
  g.client_id = rc;
  return log.end(rc);
}

int abaInParamLen() { return SVCPARAMLEN(); }

// Fetches the request's whole input text and puts the cursor on its first value. A negative length
// means the size the framework reports.
int abaGetInParams(char* buffer, int length) {
  CallLog log("abaGetInParams");
  load_items(kAbaInputs);
  if (length < 0) length = SVCPARAMLEN();
  if (length < 0) length = 0;
  if (!buffer) {
    if (!allocate(static_cast<size_t>(length) + 1)) return log.end(kAbaNoMemory);
  } else {
    // The caller's buffer needs length + 1 bytes, because SVCGETLEN is told it may use that many.
    use_buffer(buffer);
  }
  g.length = length;
  g.current = 0;
  g.last_error = 0;
  g.have_inputs = true;
  return log.end(conv(SVCGETLEN(g.start, length + 1)));
}

int abaGetParam(void* dest) { return get_text(dest, nullptr); }
int abaGetParamLen(void* dest, int* length) { return get_text(dest, length); }

// Delivers the next input in its C type instead of as text; dest must point to the type that
// abaCType gives for the item.
int abaGetBinParam(void* dest) {
  CallLog log("abaGetBinParam");
  int index = 0, error = 0;
  ItemInfo info;
  const char* value = nullptr;
  size_t n = 0;
  if (!next_input(&index, &info, &value, &n, &error)) return log.end(error);
  switch (info.type) {
    case kText:
      fill_field(static_cast<char*>(dest), value, n, info.precision);
      break;
    case kNumeric:
    case kNumeric2:
      // The same limits as in abaCType: up to 4 digits 16 bits, 5 to 9 digits 32 bits, more digits
      // or a scale a double.
      if (info.precision <= 9 && info.scale == 0) {
        if (info.precision >= 5) *static_cast<int32_t*>(dest) = static_cast<int32_t>(std::strtol(value, nullptr, 10));
        else *static_cast<int16_t*>(dest) = static_cast<int16_t>(std::strtol(value, nullptr, 10));
      } else {
        *static_cast<double*>(dest) = std::strtod(value, nullptr);
      }
      break;
    // Just a leading "0" means off; an empty text sets the flag.
    case kFlag:
      *static_cast<unsigned char*>(dest) = value[0] == '0' ? 0 : 1;
      break;
    case kBinary:
      StrToBin(value, static_cast<char*>(dest), info.precision);
      break;
    case kWide:
      if (std::mbstowcs(static_cast<wchar_t*>(dest), value, static_cast<size_t>(info.precision)) ==
          static_cast<size_t>(-1))
        return log.end(fail_at(index, kAbaFailed));
      break;
    default:
      break;
  }
  if (g.trace_get) trace_value("Get", index, value, n);
  advance_input(n);
  return log.end(0);
}

int abaStoreParam(const char* text) {
  CallLog log("abaStoreParam");
  return log.end(store_from_text(text, -1));
}

int abaStoreParamLen(const char* text, int length) {
  CallLog log("abaStoreParamLen");
  return log.end(store_from_text(text, length));
}

int abaStoreBinParam(const void* value) {
  CallLog log("abaStoreBinParam");
  int index = 0;
  ItemInfo info;
  if (const int rc = begin_store(&index, &info); rc < 0) return log.end(rc);
  // Reads as many bytes as the item's precision, zeros included.
  if (info.type == kBinary) return log.end(store_binary(static_cast<const char*>(value), info.precision, index, info));
  if (info.type == kWide) return log.end(store_wide(static_cast<const wchar_t*>(value), index, info));
  if (info.type == kText) {
    const char* text = static_cast<const char*>(value);
    const size_t n = g.nul_term || info.precision <= 0 ? std::strlen(text)
                                                        : strnlen(text, static_cast<size_t>(info.precision));
    // Passing nul_term as the explicit length lets store_text trim trailing blanks in blank-padded
    // mode alone.
    return log.end(store_text(text, n, g.nul_term, index, info));
  }
  char text[kTextMax];
  size_t n = 0;
  // A shortcut for plain integers, which avoids snprintf and strlen for each value.
  if ((info.type == kNumeric || info.type == kNumeric2) && info.precision <= 9 && info.scale <= 0) {
    n = integer_text(info.precision, value, text, sizeof text);
  } else {
    // A type without a text form is stored as an empty value.
    if (!aba_text_of_binary(info.type, info.precision, info.scale, value, text, sizeof text)) text[0] = '\0';
    n = std::strlen(text);
  }
  return log.end(store_text(text, n, true, index, info));
}

// Prepares the buffer for the next return and puts the cursor on its first item.
int abaSetReturnBuff(char* buffer, int length) {
  CallLog log("abaSetReturnBuff");
  // The first return of a request carries the outputs, the later ones a row of columns.
  const int kind = g.returns == 0 ? kAbaOutputs : kAbaColumns;
  load_items(kind);
  const int needed = g.needed;
  if (buffer) {
    use_buffer(buffer);
    g.length = length >= 0 ? length : needed;
  } else {
    // The block is larger than the length that store_text checks against: 12 needed bytes get 28
    // allocated and 12 usable.
    if (!allocate(static_cast<size_t>(needed * 1.5 + 10))) return log.end(kAbaNoMemory);
    g.length = needed;
  }
  g.current = 0;
  g.last_error = 0;
  return log.end(0);
}

// Sends the stored values, then makes ready for the next row.
int abaReturnParams(int value) {
  CallLog log("abaReturnParams");
  // The count runs up to the cursor and so includes the NULs: "12" and "AB" make 6 bytes.
  const int n = g.start ? static_cast<int>(g.pos - g.start) : 0;
  const int rc = SVCRTN(g.start ? g.start : "", n, value);
  // After the first return the block goes (the rows need one of their own);
  // later returns keep the module's row block for the next row.
  if (g.returns == 0) free_buffer();
  else g.row_buffer_kept = g.start && g.start == g.own.data() && g.kind == kAbaColumns;
  ++g.returns;
  g.stores = 0;
  if (g.start) g.pos = g.start;
  g.current = 0;
  return log.end(conv(rc));
}

int abaReturnRset() { return abaReturnParams(0); }

int abaWait() {
  CallLog log("abaWait");
  return log.end(conv(SVCWAIT()));
}

int abaEndFetch(int value) {
  CallLog log("abaEndFetch");
  return log.end(conv(SVCEND(value)));
}

int abaReturnError(const char* text, int mode) {
  CallLog log("abaReturnError");
  std::string t(text ? text : "");
  if (t.size() > kTextMax) t.resize(kTextMax);
  // In blank-padded mode blanks at the end are padding and not part of the message.
  if (!g.nul_term)
    while (!t.empty() && t.back() == ' ') t.pop_back();
  return log.end(conv(SVCERR(mode, t.c_str())));
}

int abaCancelled() { return SVCCANCELLED(); }

int abaLockService() {
  CallLog log("abaLockService");
  SVCLOCK();
  return log.end(0);
}

int abaUnlockService() {
  CallLog log("abaUnlockService");
  SVCUNLOCK();
  return log.end(0);
}

// Makes a buffer for the context items, which the store calls then fill as they fill a return
// buffer. A negative length means the room those items need.
int abaContextBuffer(char* buffer, int length) {
  CallLog log("abaContextBuffer");
  load_items(kAbaContext);
  if (length < 0) length = g.needed;
  if (buffer) {
    use_buffer(buffer);
  } else if (!allocate(static_cast<size_t>(length) + 1)) {
    return log.end(kAbaNoMemory);
  }
  g.length = length;
  g.current = 0;
  g.last_error = 0;
  // Without this mark the first store would drop the buffer just made.
  g.context_started = true;
  return log.end(0);
}

int abaContextStart() { return abaContextBuffer(nullptr, -1); }

int abaContextGet() {
  CallLog log("abaContextGet");
  // Passes one byte more than the usable length for the NUL, so a caller's buffer must have that
  // byte as well.
  if (g.start && g.length > 0) SVCGETCONTEXTLEN(g.start, g.length + 1);
  return log.end(0);
}

int abaContextPut() {
  CallLog log("abaContextPut");
  if (g.start) {
    // The stored values, each NUL-ended, as one text for the framework.
    SVCPUTCONTEXT(g.start);
  }
  // Ends the use of the buffer for context, so that the next store sets up a return buffer.
  free_buffer();
  g.stores = 0;
  g.context_started = false;
  return log.end(0);
}

int abaLastParamError() { return g.last_error; }
// Undoes the mark of fail_at; -1 when no value has failed.
int abaLastParamNumber() { return g.current < 0 ? -g.current - 1 : -1; }
int abaParamCurrent() { return g.current >= g.count ? 0 : g.current; }
int abaReturnCount() { return g.returns; }

// Asks the framework directly and leaves the held items alone, so it may be called between stores.
// No items and a failed listing both give kAbaBadIndex.
int abaParamCount(int kind) {
  DataItem* list[kMaxItems] = {};
  const int n = SVCDITEM(list, kind);
  return n > 0 ? n : kAbaBadIndex;
}

// Reads the list afresh, without disturbing the items in use. Null result pointers are skipped,
// which the shorter queries below rely on.
int abaParamInfo(int kind, int i, int* precision, int* scale, int* type) {
  DataItem* list[kMaxItems] = {};
  int n = SVCDITEM(list, kind);
  if (n > kMaxItems) n = kMaxItems;
  if (i < 0 || i >= n) return kAbaBadIndex;
  const ItemInfo info = info_of(list[i]);
  if (precision) *precision = info.precision;
  if (scale) *scale = info.scale;
  if (type) *type = info.type;
  return 0;
}

int abaParamLength(int kind, int i) {
  int precision = 0, scale = 0, type = 0;
  const int rc = abaParamInfo(kind, i, &precision, &scale, &type);
  // Counts the room for a sign, a point and the NUL as well as the precision.
  return rc < 0 ? rc : text_length(ItemInfo{type, precision, scale});
}

int abaParamPrecision(int kind, int i) {
  int precision = 0;
  const int rc = abaParamInfo(kind, i, &precision, nullptr, nullptr);
  return rc < 0 ? rc : precision;
}

int abaParamType(int kind, int i) {
  int type = 0;
  const int rc = abaParamInfo(kind, i, nullptr, nullptr, &type);
  return rc < 0 ? rc : type;
}

// Must agree with the conversions in abaGetBinParam and integer_text, which read and write the
// caller's memory by the same limits. Wide items give -1.
int abaCType(int kind, int i) {
  int precision = 0, scale = 0, type = 0;
  if (abaParamInfo(kind, i, &precision, &scale, &type) < 0) return -1;
  switch (type) {
    case kText:
    case kBinary: return kAbaCChars;
    case kFlag: return kAbaCByte;
    case kNumeric:
    case kNumeric2:
      if (scale == 0 && precision <= 4) return kAbaCShort;
      if (scale == 0 && precision <= 9) return kAbaCLong;
      return kAbaCDouble;
    default: return -1;
  }
}

int abaGetLenParams(int kind) {
  CallLog log("abaGetLenParams");
  return log.end(items_length(kind));
}

int abaGetRevision() { return 1; }

int abaGetChecksum(const char* data, int length, unsigned* result) {
  SVCCHKSUM(data, length, result);
  return 0;
}

int abaTraceGet(int flag) {
  g.trace_get = flag != 0;
  return 0;
}

int abaTraceStore(int flag) {
  g.trace_store = flag != 0;
  return 0;
}

int abaLogErrMsg(const char* text) {
  std::string t(text ? text : "");
  if (t.size() > kTextMax) t.resize(kTextMax);
  LogInfo(kLogError, 1095, t.c_str(), 0);
  return 0;
}

int abaLogInfoMsg(const char* text) {
  std::string t(text ? text : "");
  if (t.size() > kTextMax) t.resize(kTextMax);
  LogInfo(kLogDebug, 1095, t.c_str(), 0);
  return 0;
}

// Shortens the text in place, so it must be writable; returns the new length.
int abaTrimSpaces(char* text) {
  size_t n = std::strlen(text);
  while (n > 0 && text[n - 1] == ' ') --n;
  text[n] = '\0';
  return static_cast<int>(n);
}

// Copies up to length characters or the first NUL and ends the copy with a NUL, so dest needs one
// byte more. "AB" and two blanks give 2 characters, or 4 when nulterm is set.
int abaUnPad(char* dest, const char* text, int length, int nulterm) {
  size_t n = 0;
  while (n < static_cast<size_t>(length < 0 ? 0 : length) && text[n]) ++n;
  if (!nulterm)
    while (n > 0 && text[n - 1] == ' ') --n;
  std::memcpy(dest, text, n);
  dest[n] = '\0';
  return static_cast<int>(n);
}

// Returns the characters copied, not the padded width: "AB" into length 5 writes two letters and
// three blanks and returns 2. With nulterm dest needs room for the NUL instead of the blanks.
int abaSpacePad(char* dest, const char* text, int length, int nulterm) {
  if (length < 0) length = 0;
  size_t n = std::strlen(text);
  if (n > static_cast<size_t>(length)) n = static_cast<size_t>(length);
  if (nulterm) {
    std::memcpy(dest, text, n);
    dest[n] = '\0';
  } else {
    std::memset(dest, ' ', static_cast<size_t>(length));
    std::memcpy(dest, text, n);
  }
  return static_cast<int>(n);
}

// Also restores the first-use marks, so LOGLEVEL is read again and the next abaNextService runs
// SVCINIT again.
void aba_reset() { g = AbaState{}; }
