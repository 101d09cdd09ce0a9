// Debug mode. See debug_mode.h.
#include "component/debug_mode.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <string>
#include <vector>

#include "registry/context_definitions.h"
#include "registry/service_descriptions.h"
#include "registry/services.h"
#include "support/ini_reader.h"
#include "support/log_writer.h"

namespace {

constexpr int kMsgOpenFailed = 1020;
constexpr int kMsgNameFailed = 1021;
constexpr int kHexMax = 256;
constexpr int kBinaryWork = 10000;
constexpr int kInputLine = 257;
constexpr const char* kContinue = "Hit <return> or CTRL-J to continue ..";

struct Variable {
  std::string name, value;
};

struct DefinedContext {
  std::string name;
  std::vector<char> block;  // the item values, NUL-ended, in item order
};

// One instance serves the process. Variables and contexts last from one request to the next, while
// maxrow and numrow start again with each DBG_SVCGET.
struct DebugState {
  bool on = false;
  RegistryHandle* h = nullptr;
  FILE* script = nullptr;
  ServiceRecord* service = nullptr;
  ServerRecord* server = nullptr;
  std::vector<Variable> vars;
  std::vector<DefinedContext> contexts;
  int maxrow = 0, numrow = 0;
  SVCDebugOutput output = nullptr;
  SVCDebugInput input = nullptr;
  int out_fd = -2;  // -2 undecided, -1 the terminal functions, else the DebugLogFile
};

DebugState& dbg() {
  static DebugState s;
  return s;
}

bool same(const std::string& a, const char* b) { return SVC_cbeq(a.c_str(), b) != 0; }

void show(const std::string& text) {
  DebugState& d = dbg();
  // The destination is chosen once, at the first output. A log file that cannot be opened gives
  // -1, so output falls back to the caller's function or, without one, to stdout.
  if (d.out_fd == -2) {
    char path[256] = {};
    int n = sizeof path;
    HCAgetenv("DebugLogFile", path, &n);
    d.out_fd = n && path[0] ? open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600) : -1;
  }
  if (d.out_fd >= 0) {
    if (write(d.out_fd, text.data(), text.size()) < 0) return;
  } else if (d.output) {
    d.output(text.c_str());
  } else {
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
  }
}

void wait_key() {
  DebugState& d = dbg();
  // With output going to a log file nobody sees the prompt, so the run goes on without a pause.
  // Otherwise one line is read and its content ignored.
  if (d.out_fd >= 0) return;
  char line[kInputLine] = {};
  if (d.input) d.input(line, sizeof line);
  else if (!std::fgets(line, sizeof line, stdin)) line[0] = 0;
}

// Carriage returns are stripped at the end as well, so scripts with CR LF line ends read the same
// as those with LF.
std::string trim(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r')) s.pop_back();
  std::size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  return s.substr(i);
}

// The next script line that counts, split into name and value: false at
// the end of the script.
bool next_line(std::string* name, std::string* value) {
  char buf[kDebugScriptLine];
  while (dbg().script && std::fgets(buf, sizeof buf, dbg().script)) {
    const std::string l = trim(buf);
    if (l.empty() || l[0] == '#') continue;
    // Only the first equals sign splits the line: "a = b=c" gives the name "a" and the value
    // "b=c". A line without one is all name, with an empty value.
    const std::size_t eq = l.find('=');
    *name = trim(l.substr(0, eq));
    *value = eq == std::string::npos ? "" : trim(l.substr(eq + 1));
    return true;
  }
  return false;
}

// The pointer leads into the vector, so it must not be kept across an insertion into vars.
Variable* variable(const std::string& name) {
  for (Variable& v : dbg().vars)
    if (same(v.name, name.c_str())) return &v;
  return nullptr;
}

std::string item_name(DataItem* d) {
  char name[kDataNameMax] = {};
  if (DATA_GetName(dbg().h, d, name) != 0) return {};
  return name;
}

std::vector<DataItem*> items(int kind) {
  std::vector<DataItem*> list(kMaxItems, nullptr);
  // The registry call writes into the list without being told its size, hence the kMaxItems slots
  // first and the cut to the real count afterwards.
  list.resize(static_cast<std::size_t>(SVC_GetDataItems(dbg().h, dbg().service, list.data(), kind)));
  return list;
}

// Hexadecimal digits (at most 256 of them, in pairs) as the escaped text of
// their bytes.
std::string from_hex(const std::string& hex) {
  std::string bytes;
  const std::size_t n = std::min<std::size_t>(hex.size(), kHexMax);
  // Stops when no full pair is left, so an odd last digit is dropped. "000001" gives the bytes 0,
  // 0, 1, which BinToStr then writes as 01 03 01 01.
  for (std::size_t i = 0; i + 1 < n; i += 2) bytes += static_cast<char>(std::strtol(hex.substr(i, 2).c_str(), nullptr, 16));
  // In the worst case each byte becomes two, and BinToStr adds a NUL; the resize below cuts the
  // text to the length it reports.
  std::string text(2 * bytes.size() + 2, '\0');
  text.resize(static_cast<std::size_t>(BinToStr(bytes.data(), static_cast<int>(bytes.size()), text.data())));
  return text;
}

// A parameter or context value as the script writes it.
std::string script_value(const std::string& value, DataItem* d) {
  // A variable's value is returned as it stands, without hex conversion, even for a type 5 item.
  // That fits show_items, which stores the escaped text. An unknown variable gives an empty value.
  if (!value.empty() && value[0] == '$') {
    const Variable* v = variable(value.substr(1));
    return v ? v->value : "";
  }
  // The rest of the value is a file path, and the file's bytes are the value, again without
  // conversion. A file that cannot be opened gives an empty value.
  if (!value.empty() && value[0] == '@') {
    std::string out;
    if (FILE* f = std::fopen(value.c_str() + 1, "rb")) {
      char b[4096];
      std::size_t n;
      while ((n = std::fread(b, 1, sizeof b, f)) > 0) out.append(b, n);
      std::fclose(f);
    }
    return out;
  }
  if (d && d->type == 5) return from_hex(value);
  return value;
}

// The items with their values from a run of texts of length bytes.
void show_items(const std::vector<DataItem*>& list, const char* text, int length) {
  // The longest name sets the column width, so the names are read once before anything is shown.
  std::size_t width = 0;
  for (DataItem* d : list) width = std::max(width, item_name(d).size());
  int at = 0;
  for (DataItem* d : list) {
    std::string name = item_name(d);
    std::string value;
    // The run may hold fewer texts than there are items. For two items and the 3 bytes "ab" plus
    // NUL, the first shows "ab", at becomes 3, and the second shows NULL.
    if (at >= length) {
      value = "NULL";
    } else {
      value.assign(text + at, strnlen(text + at, static_cast<std::size_t>(length - at)));
      at += static_cast<int>(value.size()) + 1;
    }
    // Recorded before the hex conversion below, so that a later "$name" in the script passes on
    // the same text that the service exchanged.
    if (Variable* v = variable(name)) v->value = value;
    if (d->type == 5 && value != "NULL") {
      std::vector<char> bytes(kBinaryWork, 0);
      const int n = std::min<int>(d->precision, kBinaryWork);
      StrToBin(value.c_str(), bytes.data(), n);
      // StrToBin zero-fills the buffer, so the value's real end is not known and zeros at the end
      // are left out. Bytes 12 00 34 00 00 show as "120034"; zeros in the middle stay.
      int last = n;
      while (last > 0 && bytes[static_cast<std::size_t>(last - 1)] == 0) --last;
      std::string hex;
      char h[3];
      for (int i = 0; i < last; ++i) {
        std::snprintf(h, sizeof h, "%02x", static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]));
        hex += h;
      }
      value = hex;
    }
    name.resize(std::max(width, name.size()), ' ');
    show(name + " : " + value + "\r\n");
  }
}

void not_found(const char* what, const std::string& name) {
  show(std::string("\r\nCould not find ") + what + " description for " + name + "\r\n");
  show("Ensure the CF runtime is initialised\r\n");
}

// Reads the script up to "*end" and stores the values in the order of the definition's fields,
// whatever order the script uses. When a field is given twice, the later line wins.
void define_context(const std::string& name) {
  DebugState& d = dbg();
  ContextDefinition* def = SVC_FindContext(d.h, name.c_str());
  if (!def) {
    not_found("context", name);
    return;
  }
  std::vector<DataItem*> fields(kMaxItems, nullptr);
  fields.resize(static_cast<std::size_t>(CTXT_GetDataItems(d.h, def, fields.data())));
  std::vector<std::string> values(fields.size());
  std::string key, value;
  while (next_line(&key, &value) && !same(key, "*end")) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      const std::string n = item_name(fields[i]);
      if (n.empty()) {
        show("Internal error in get_context\r\n");
        // Gives up before anything is stored, so an earlier definition of this context stays in
        // force.
        return;
      }
      if (same(n, key.c_str())) values[i] = script_value(value, fields[i]);
    }
  }
  DefinedContext c{name, {}};
  // A field that the script leaves out still gets its NUL, which keeps the later ones in position.
  // With fields A, B, C and only B=5, the block is NUL, "5", NUL, NUL.
  for (const std::string& v : values) {
    c.block.insert(c.block.end(), v.begin(), v.end());
    c.block.push_back('\0');
  }
  // A second definition of the same name replaces the first in place, so it takes no further slot
  // even when the table is full.
  for (DefinedContext& old : d.contexts)
    if (same(old.name, name.c_str())) {
      old = c;
      return;
    }
  // Once kDebugContexts contexts are held, a new name is dropped without a message; its script
  // lines have been read all the same.
  if (static_cast<int>(d.contexts.size()) < kDebugContexts) d.contexts.push_back(std::move(c));
}

DefinedContext* defined(const char* name) {
  for (DefinedContext& c : dbg().contexts)
    if (same(c.name, name)) return &c;
  return nullptr;
}

}  // namespace

bool debug_mode_on() { return dbg().on; }
RegistryHandle* debug_registry() { return dbg().h; }

// The script and log file are closed before the state is overwritten, as their handles would be
// lost after that. The output choice returns to undecided, so the next show makes it again.
void reset_debug_mode() {
  DebugState& d = dbg();
  if (d.script) std::fclose(d.script);
  if (d.out_fd >= 0) close(d.out_fd);
  RegistryHandle* h = d.h;
  d = DebugState{};
  d.h = h;  // the registry stays attached, as a process attaches it once
}

extern "C" {

RegistryHandle* DBG_Init(const char* path, int* code) {
  DebugState& d = dbg();
  if (!d.h) d.h = SVC_Get(nullptr);
  if (!d.h) {
    *code = 2;
    return nullptr;
  }
  if (d.script) std::fclose(d.script);
  d.script = std::fopen(path ? path : "", "r");
  if (!d.script) {
    char cwd[512] = {};
    if (!getcwd(cwd, sizeof cwd)) cwd[0] = 0;
    char text[1024];
    std::snprintf(text, sizeof text, "fopen(%s... : cwd=%s", path ? path : "", cwd);
    LogInfo(kLogAlways, kMsgOpenFailed, text, errno);
    *code = 1;
    return nullptr;
  }
  // Looks ahead for the first service that the registry knows, so that DBG_Service and DBG_Server
  // can answer before the first DBG_SVCNEXT.
  std::string name, value;
  while (next_line(&name, &value)) {
    if (!same(name, "*service")) continue;
    if (ServiceRecord* s = SVC_Find(d.h, value.c_str())) {
      d.service = s;
      d.server = SVC_Server(d.h, s);
      break;
    }
  }
  // The look-ahead has passed over context definitions and parameters; DBG_SVCNEXT must read them
  // from the top.
  std::rewind(d.script);
  d.on = true;
  *code = 0;
  return d.h;
}

void DBG_IO(SVCDebugOutput output, SVCDebugInput input) {
  dbg().output = output;
  dbg().input = input;
}

ServerRecord* DBG_Server(void) { return dbg().server; }
ServiceRecord* DBG_Service(void) { return dbg().service; }

// Plays the script forward to its next "*service" line, taking in the context definitions on the
// way and skipping other lines. It returns -1 at the end of the script or at an unknown service.
int DBG_SVCNEXT(char* name, char* context) {
  DebugState& d = dbg();
  if (!d.h || !d.script) return -1;
  std::string key, value;
  while (next_line(&key, &value)) {
    if (same(key, "*context")) {
      define_context(value);
    } else if (same(key, "*service")) {
      ServiceRecord* s = SVC_Find(d.h, value.c_str());
      if (!s) {
        not_found("service", value);
        return -1;
      }
      d.service = s;
      // Must be set before DBG_GetContext below, which takes the list of contexts from this
      // server.
      d.server = SVC_Server(d.h, s);
      std::snprintf(name, kServiceNameBuffer, "%s", value.c_str());
      if (context) DBG_GetContext(context);
      return 0;
    }
  }
  return -1;
}

// Collects the parameters up to "*end" and writes them in item order, not script order. An item
// that the script does not mention becomes an empty text. Lines that match no item are ignored.
int DBG_SVCGET(char* buffer) {
  DebugState& d = dbg();
  const std::vector<DataItem*> in = items(kItemsInput);
  std::vector<std::string> values(in.size());
  d.maxrow = d.numrow = 0;
  int room = kDebugParamArea;
  std::string key, value;
  while (next_line(&key, &value) && !same(key, "*end")) {
    if (same(key, "*maxrow")) {
      d.maxrow = std::atoi(value.c_str());
      continue;
    }
    // Declares a variable, with no value yet; show_items fills it when an item of that name is
    // shown. A name already known keeps its value, so a result of one request can feed a later
    // one.
    if (!key.empty() && key[0] == '$') {
      if (!variable(key.substr(1)) && static_cast<int>(d.vars.size()) < kDebugVariables)
        d.vars.push_back({key.substr(1), ""});
      continue;
    }
    for (std::size_t i = 0; i < in.size(); ++i) {
      const std::string n = item_name(in[i]);
      if (n.empty()) {
        LogInfo(kLogAlways, kMsgNameFailed, "DATA_GetName", errno);
        return -1;
      }
      if (!same(n, key.c_str())) continue;
      std::string v = script_value(value, in[i]);
      if (value.empty() || value[0] != '@') {
        // Values share the parameter area; each is cut to the room left.
        if (static_cast<int>(v.size()) > room - 1) v.resize(static_cast<std::size_t>(std::max(room - 1, 0)));
        // The added 1 pays for the value's NUL. With room 5, "abcdef" is cut to "abcd" and room
        // becomes 0; a further value is then cut to nothing.
        room -= static_cast<int>(v.size()) + 1;
      }
      values[i] = v;
    }
  }
  std::string texts;
  for (const std::string& v : values) {
    texts += v;
    texts += '\0';
  }
  std::memcpy(buffer, texts.data(), texts.size());
  show("Service " + std::string(SVC_Name(d.h, d.service)) + "\r\n");
  show("Inputs:\r\n");
  show_items(in, texts.data(), static_cast<int>(texts.size()));
  return 0;
}

// A non-zero row means a result row: its texts are matched to the columns and it counts towards
// maxrow. Otherwise the text is the output record, which is not counted.
int DBG_SVCRTN(const char* text, int length, int row) {
  DebugState& d = dbg();
  if (row) {
    show("\r\nresult row from service " + std::string(d.service ? SVC_Name(d.h, d.service) : "NONE") + "\r\n");
    show_items(items(kItemsColumns), text, length);
    ++d.numrow;
  } else {
    show("Outputs:\r\n");
    show_items(items(kItemsOutput), text, length);
  }
  show(kContinue);
  wait_key();
  return 0;
}

int DBG_Error(int fatal, const char* text) {
  DebugState& d = dbg();
  show("\r\n" + std::string(fatal ? "FATAL" : "") + " error condition from service " +
       (d.service ? SVC_Name(d.h, d.service) : "NONE") + "\r\n");
  show("message is : " + std::string(text ? text : "") + "\r\n");
  show("hit <return> or CTRL-J to continue ..");
  wait_key();
  return 0;
}

// Returns 1 once the row limit is reached. With "*maxrow=2" it gives 0 after the first row and 1
// after the second; a limit of 0 means none.
int DBG_Wait(void) { return dbg().maxrow != 0 && dbg().numrow >= dbg().maxrow ? 1 : 0; }

int DBG_GetContext(char* buffer) {
  DebugState& d = dbg();
  const char* names[kMaxItems];
  const int n = d.server ? SVR_UsesContexts(d.h, d.server, names) : 0;
  int at = 0;
  for (int i = 0; i < n; ++i) {
    const DefinedContext* c = defined(names[i]);
    // Values are told apart by position alone, so a later block must not move into the place of an
    // undefined one; the text ends here instead.
    if (!c) break;
    // Cuts the block to the space left of kContextReadMax, the size that the caller's buffer must
    // have. Once that is used up, k is 0 and nothing more is copied.
    const int k = std::min<int>(static_cast<int>(c->block.size()), kContextReadMax - at);
    std::memcpy(buffer + at, c->block.data(), static_cast<std::size_t>(std::max(k, 0)));
    at += std::max(k, 0);
  }
  return at;
}

int DBG_PutContext(const char* text) {
  DebugState& d = dbg();
  const char* names[kMaxItems];
  const int n = d.server ? SVR_UsesContexts(d.h, d.server, names) : 0;
  int at = 0;
  for (int i = 0; i < n; ++i) {
    DefinedContext* c = defined(names[i]);
    if (!c) break;
    std::memcpy(c->block.data(), text + at, c->block.size());
    at += static_cast<int>(c->block.size());
  }
  return 0;
}

}  // extern "C"
