// Break points, line references and watch slots of the debugger.
#include "interp/break_points.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/base_hooks.h"
#include "base/base_state.h"
#include "base/config.h"
#include "base/console.h"
#include "base/errors.h"
#include "base/input_def.h"
#include "base/messages.h"
#include "interp/debugger_window.h"
#include "interp/interp_state.h"
#include "interp/program_verbs.h"
#include "interp/trace_hooks.h"
#include "store/labels.h"
#include "store/line_table.h"
#include "store/numeric_names.h"
#include "store/workspace.h"

namespace {

constexpr int kSlots = 5;
// A slot is three 32-bit words: variable index, mode, value. Word k of slot s sits at byte s * 12
// + k * 4, so the value of slot 2 starts at byte 32.
constexpr int kSlotBytes = 12;
constexpr int kNameCut = 12;  // characters of a watched name compared

int32_t word(const unsigned char* table, int slot, int k) {
  int32_t w;
  std::memcpy(&w, table + slot * kSlotBytes + k * 4, 4);
  return w;
}

// Patches one slot in a copy and hands the whole table back through uDBset_watch. The watch flag
// is not touched here, so callers follow with uDBset_won.
void set_slot(int slot, int32_t variable, int32_t mode, int32_t value) {
  unsigned char table[kWatchBytes];
  std::memcpy(table, watch_table(), kWatchBytes);
  const int32_t words[3] = {variable, mode, value};
  std::memcpy(table + slot * kSlotBytes, words, sizeof words);
  uDBset_watch(table);
}

bool new_list_mode() { return setting_yes("BBNEWLIST"); }

}  // namespace

void uTRset() {
  uTRdo = trace_level != 0 || break_point != 0 || uLTnext_break(0) > 0 ? 1 : 0;
  // The poll request is only raised here; when nothing is set any more it is left as it stands.
  if (uTRdo) poll_request = 1;
}

int uDBGFindLnode(const char* text, int message) {
  std::string t = text ? text : "";
  if (!t.empty() && t.back() == '\n') t.pop_back();
  int node = -1;
  if (!t.empty() && t[0] == '@') {
    const int label = QRT_FindLabel(t.c_str() + 1);
    if (label > 0) node = uLTfind_any_label(label);
  } else if (!t.empty() && std::isdigit(static_cast<unsigned char>(t[0]))) {
    char* end = nullptr;
    const long n = std::strtol(t.c_str(), &end, 10);
    if (*end == '.') {
      // n.k: the first statement is the line's own node, the k-th one its
      // (k-1)-th continuation.
      const int k = std::atoi(end + 1);
      node = k == 1 ? uLTfind(static_cast<int>(n)) : k > 1 ? uLTfind_decimal(static_cast<int>(n), k - 1) : -1;
    }
    else if (new_list_mode()) node = uLTfind_lineno(static_cast<int>(n));
    else node = uLTfind(static_cast<int>(n));
  }
  // Node 0 counts as not found, like -1.
  if (node <= 0) {
    if (message) uCONstr("No such line.\n");
    return -1;
  }
  return node;
}

int uDBG_add_watch(const char* condition, int* slot) {
  const char* eq = std::strchr(condition, '=');
  std::string name(condition, eq ? static_cast<size_t>(eq - condition) : std::strlen(condition));
  // The cut comes before the lookup, so a longer name is looked up by its first 12 characters.
  if (name.size() > kNameCut) name.resize(kNameCut);
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const int variable = name.empty() ? -1 : uNSTfind(name.c_str());
  if (variable < 0) return 1;
  const unsigned char* table = watch_table();
  int free = -1, k = -1;
  // The search goes on past a free slot, because a later one may already watch the variable: with
  // slot 0 free and slot 1 holding it, slot 1 is reused.
  for (int s = 0; s < kSlots && k < 0; ++s) {
    if (word(table, s, 0) == variable) k = s;
    else if (word(table, s, 0) == -1 && free < 0) free = s;
  }
  if (k < 0) k = free;
  if (k < 0) return 2;
  // "N=5" stores mode 1 and value 5, "N" alone mode 0 and value 0. A value without digits counts
  // as 0.
  set_slot(k, variable, eq ? 1 : 0, eq ? static_cast<int32_t>(std::strtol(eq + 1, nullptr, 10)) : 0);
  if (slot) *slot = k;
  uDBset_won();
  return 0;
}

int uDBG_del_watch(int slot) {
  if (slot < 0 || slot >= kSlots || word(watch_table(), slot, 0) < -1) return 1;
  if (word(watch_table(), slot, 0) == -1) {
    (void)uDBnew_watch(nullptr);
    uDBset_won();
  } else {
    free_watch_slot(slot);
  }
  return 0;
}

void free_watch_slot(int k) {
  if (k < 0 || k >= kSlots) return;
  set_slot(k, -1, 0, 0);
  uDBset_won();
}

void uDBset_won() {
  uDBGis_watch_on = 0;
  for (int s = 0; s < kSlots; ++s)
    if (word(watch_table(), s, 0) != -1) uDBGis_watch_on = 1;
}

// Only the first slot holding v is tested; uDBG_add_watch keeps a variable to one slot by reusing
// its old one.
void uDBis_watch(int v) {
  const unsigned char* table = watch_table();
  int k = 0;
  while (k < kSlots && word(table, k, 0) != v) ++k;
  if (k == kSlots) return;
  const int32_t low = static_cast<int32_t>(static_cast<uint32_t>(uVAR[v].lo));
  if (word(table, k, 1) == 1 && low != word(table, k, 2)) return;
  uDBwindow_on();
  char name[64] = "";
  uNSTname(v, name);
  char text[200];
  char line[40] = "";
  // Without a current node the report's line stays empty.
  if (curnode > 0) uReportLineStrf(curnode, line);
  std::snprintf(text, sizeof text, "\nWatch Point on variable %s at line %s", name, line);
  uCONstr(text);
  std::snprintf(text, sizeof text, ". Value of %s is %ld\n", name, static_cast<long>(low));
  uCONstr(text);
  uCONflush();
  note_stop_point();
  uSetstopatCurr();
  // CON gets the program's input state back.
  uBRKstart();
  uBEGIN(kLoopPrompt);
}

int watch_variable(int k, int* mode, int32_t* value) {
  if (k < 0 || k >= kSlots) return -1;
  if (mode) *mode = word(watch_table(), k, 1);
  if (value) *value = word(watch_table(), k, 2);
  return word(watch_table(), k, 0);
}

// The single break point and the trace level stay, so uTRdo can still be 1 afterwards.
void uDBno_brk() {
  uLTclear_breaks();
  uTRset();
  if (const auto told = base_hooks().ide_breakpoint) told(0, -1);
}

void uQGL_toggle_breakpoint(const char* text) {
  const int node = uLTfind_lineno(std::atoi(text));
  if (node <= 0) return;
  if (uLTis_breakpoint(node)) uLTunset_breakpoint(node);
  else uLTset_breakpoint(node);
  uTRset();
}

// The level must be read before qSQLno_brk zeroes it. Break flags and the single break point are
// not saved, so qSQLreset_brk does not bring them back.
void qSQLsave_brk(int32_t* saved) {
  *saved = trace_level;
  qSQLno_brk();
}

// The watch slots keep their contents and only the flag drops, which lets qSQLreset_brk rebuild it
// from them.
void qSQLno_brk() {
  uLTclear_breaks();
  break_point = 0;
  trace_level = 0;
  uDBGis_watch_on = 0;
  uTRset();
}

void qSQLreset_brk(int32_t saved) {
  trace_level = saved;
  uDBset_won();
  // Comes after the level is restored, since uTRdo is computed from it.
  uTRset();
}
