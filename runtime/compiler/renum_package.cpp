// The call package "RENUM" and its hand-over to the RENUM and RNAM utilities.
#include "compiler/renum_package.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/base_state.h"
#include "base/console.h"
#include "base/dialects.h"
#include "base/errors.h"
#include "compiler/compiler_hooks.h"
#include "compiler/compiler_state.h"
#include "compiler/list_command.h"
#include "compiler/renumber.h"
#include "compiler/reserved_words.h"
#include "files/temp_files.h"
#include "store/line_table.h"
#include "store/numeric_names.h"
#include "store/store_hooks.h"
#include "store/store_state.h"
#include "store/string_store.h"

namespace {

const char* const kNames[] = {"RENUM",       "UNDEF",        "RNAM",       "DUP",     "FINISH_RENUM",
                              "ABORT_RENUM", "FINISH_RNAM",  "ABORT_RNAM", "RENUMBB", "LSTRIP"};
constexpr int kRoutines = static_cast<int>(std::size(kNames));
constexpr int kFieldGap = 5;  // NULs behind each field of the hand-over block
constexpr int kMaxQuestion = 69;
constexpr int kCommandText = 4;  // the Calbrix hook's command-text operation

RenumState& state() { return compiler_state.renum; }

void say(const char* text) {
  uCONstr(text);
  uCONflush();
}

// The part of COMMON the hand-over block covers, kept while a utility runs.
// Freeing it also removes the work file of the request it served.
void free_save_area() {
  RenumState& s = state();
  s.save_area_held = false;
  if (!s.work_file.empty()) ::unlink(s.work_file.c_str());
  s.work_file.clear();
}

// A request that a utility left without finishing or giving up is dropped.
void take_save_area() {
  free_save_area();
  RenumState& s = state();
  s.save_area_held = true;
  std::memset(s.save_area, 0, sizeof s.save_area);
}

[[noreturn]] void work_file_failed() {
  free_save_area();
  uRTERR(kErrWorkFileCreate);
}

int common_bytes() { return uCOM_BUF ? std::min<int>(kRenumCommonSave, uCOMSIZE) : 0; }

void restore_common() {
  if (const int n = common_bytes()) std::memcpy(uCOM_BUF, state().save_area, static_cast<std::size_t>(n));
}

void fill_common(const unsigned char* block, int length) {
  const int n = common_bytes();
  if (n == 0) return;
  std::memcpy(state().save_area, uCOM_BUF, static_cast<std::size_t>(n));
  std::memset(uCOM_BUF, 0, static_cast<std::size_t>(n));
  std::memcpy(uCOM_BUF, block, static_cast<std::size_t>(std::min(length, n)));
}

// Lists the whole program into a new job-private work file; its name.
std::string write_work_file() {
  char prefix[32];
  std::snprintf(prefix, sizeof prefix, "REN%d", static_cast<int>(::getpid()));
  char path[4096];
  const int fd = uMKTEMP("", prefix, nullptr, path, sizeof path);
  if (fd < 0) work_file_failed();
  FILE* stream = ::fdopen(fd, "w");
  if (!stream) {
    ::close(fd);
    ::unlink(path);
    work_file_failed();
  }
  state().work_file = path;
  try {
    list_program_source(stream);
  } catch (...) {
    std::fclose(stream);
    throw;
  }
  std::fclose(stream);
  return path;
}

// Hands the request to the utility program: the block into COMMON, then the
// SWAP. False (COMMON back as it was, the save area freed) when the utility
// cannot be found.
bool start_utility(const char* program, int command_length, const char* const* fields, int count) {
  unsigned char block[kRenumCommonSave];
  const int length = renum_hand_over(fields, count, block, sizeof block);
  fill_common(block, length);
  char command[8];
  std::snprintf(command, sizeof command, "%s", program);
  uCXintface(kCommandText, command_length, command);
  const auto swap = compiler_hooks().swap_to_utility;
  if (swap && swap(program)) return true;
  char text[64];
  std::snprintf(text, sizeof text, "Cannot access %s utility - check BBLIB\n\r", program);
  say(text);
  restore_common();
  free_save_area();
  return false;
}

void renumber_through_utility() {
  if (uLTanyUnNumbered()) {
    say("Can't renumber code with un-numbered lines.\n");
    return;
  }
  if (!inspection_allowed()) return;
  RenumRange& r = state().range;
  if (!ask_renumber_range(&r)) return;
  take_save_area();
  const std::string file = "!" + write_work_file();
  const std::string numbers[] = {std::to_string(r.first), std::to_string(r.last), std::to_string(r.new_start),
                                 std::to_string(r.increment)};
  const char* fields[] = {"_RENUM", file.c_str(), "-", numbers[0].c_str(), numbers[1].c_str(),
                          numbers[2].c_str(), numbers[3].c_str()};
  start_utility("RENUM", 2, fields, static_cast<int>(std::size(fields)));
}

// The first word of the answer, upper case, at most 31 characters.
std::string name_answer(const char* question) {
  std::string a = ask(question);
  const std::size_t from = a.find_first_not_of(' ');
  if (from == std::string::npos) return {};
  a = a.substr(from, a.find(' ', from) == std::string::npos ? std::string::npos : a.find(' ', from) - from);
  if (a.size() > static_cast<std::size_t>(kRenumNameMax)) a.resize(kRenumNameMax);
  for (char& c : a) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return a;
}

bool is_suffix(char c) { return c == '$' || c == '|' || c == '#' || c == '%'; }

// The question a change of a name's suffix asks, or nullptr for none.
const char* conversion_question(const std::string& from, const std::string& to) {
  const char a = from.back(), b = to.back();
  if (a == b) return nullptr;
  switch (b) {
    case '#': return "Convert to a 6 byte numeric";
    case '$': return "Convert to a string";
    case '%': return "Convert to a 2 byte numeric";
    case '|': return "Convert to a 8 byte numeric";
    default: return is_suffix(a) ? "Convert to a 4 byte numeric" : nullptr;
  }
}

// Asks until the answer begins with Y or N; true for Y.
bool confirmed(const char* question) {
  const std::string text =
      std::strlen(question) >= kMaxQuestion ? std::string(question) : std::string(question) + " [Y/N] ? : ";
  for (;;) {
    const std::string a = ask(text.c_str());
    const std::size_t i = a.find_first_not_of(' ');
    const char c = i == std::string::npos ? '\0' : static_cast<char>(std::toupper(static_cast<unsigned char>(a[i])));
    if (c == 'Y') return true;
    if (c == 'N') return false;
  }
}

bool variable_exists(const std::string& name) {
  return uNSTfind(name.c_str()) >= 0 || uSSTfind(name.c_str()) >= 0;
}

// The reason the names cannot be used, or nullptr.
const char* name_refusal(const std::string& from, const std::string& to) {
  if (!rnam_name_ok(from.c_str()) || !rnam_name_ok(to.c_str())) return "Illegal character(s) in name\n\n";
  if (!variable_exists(from)) return "Old name not found\n\n";
  if (variable_exists(to)) return "New name already exists\n\n";
  if (uRSVDwd(to.c_str(), static_cast<int>(to.size())) >= 0) return "Reserved word cannot be used\n\n";
  return nullptr;
}

void rename_through_utility() {
  if (!inspection_allowed()) return;
  take_save_area();
  RenumState& s = state();
  s.old_name = name_answer("Old name : ");
  if (s.old_name.empty()) return free_save_area();
  s.new_name = name_answer("New name : ");
  if (s.new_name.empty()) return free_save_area();
  if (const char* q = conversion_question(s.old_name, s.new_name); q && !confirmed(q)) return free_save_area();
  if (const char* refusal = name_refusal(s.old_name, s.new_name)) {
    say(refusal);
    return free_save_area();
  }
  const std::string file = "!" + write_work_file();
  const char* fields[] = {"_RNAM", file.c_str(), "-", s.old_name.c_str(), s.new_name.c_str()};
  start_utility("RNAM", 4, fields, static_cast<int>(std::size(fields)));
}

// Where a statement stands in the program: its physical line and the
// statements before it in that line. Renumbering and renaming keep it.
struct ProgramPlace {
  int line = 0;
  int statement = 0;
};

ProgramPlace place_of(int node) {
  ProgramPlace p;
  if (node <= 0) return p;
  p.line = uLTget_phys_lineno(node);
  for (int n = node; n > 0 && uLTisMulti(n); n = uLTprev(n)) ++p.statement;
  return p;
}

int node_at(const ProgramPlace& p) {
  int node = uLTfind_lineno(p.line);
  for (int k = 0; k < p.statement && node > 0; ++k) node = uLTnext(node);
  return node > 0 ? node : 0;
}

// The utility rewrote the work file: back to the caller's level, which gets
// the program of that file.
void finish_utility(bool rename) {
  RenumState& s = state();
  if (!s.save_area_held) return;
  restore_common();
  if (const auto leave = compiler_hooks().leave_utility_level) leave();
  if (rename && uNSTren(s.old_name.c_str(), s.new_name.c_str()) < 0)
    uSSTren(s.old_name.c_str(), s.new_name.c_str());
  const ProgramPlace place = place_of(uLTcur());
  uERASEall();
  const std::string file = "!" + s.work_file;
  try {
    if (const auto enter = compiler_hooks().enter_source) enter(file.c_str());
  } catch (...) {
    free_save_area();
    throw;
  }
  free_save_area();
  // A program that started the utility goes on behind that statement: the
  // same place in the program entered again.
  if (place.line > 0) uLTset(node_at(place));
  if (const auto resume = compiler_hooks().resume_level) resume();
}

void abort_utility() {
  if (!state().save_area_held) return;
  restore_common();
  free_save_area();
}

}  // namespace

int renum_hand_over(const char* const* fields, int count, unsigned char* block, int size) {
  int at = 0;
  std::memset(block, 0, static_cast<std::size_t>(size));
  for (int i = 0; i < count; ++i) {
    const int n = static_cast<int>(std::strlen(fields[i]));
    if (at + n + kFieldGap > size) break;
    std::memcpy(block + at, fields[i], static_cast<std::size_t>(n));
    at += n + kFieldGap;
  }
  return at;
}

bool rnam_name_ok(const char* name) {
  const std::size_t n = std::strlen(name);
  if (n == 0 || !std::isalpha(static_cast<unsigned char>(name[0]))) return false;
  for (std::size_t i = 1; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (std::isalnum(c) || c == '_' || c == '?' || (c == '#' && is_CLBX && i + 1 < n)) continue;
    if (i + 1 == n && is_suffix(static_cast<char>(c))) continue;
    return false;
  }
  return true;
}

void uRENUM() {
  const UsrCalls* usr = compiler_hooks().usr;
  const int routine = usr ? usr->function() : -1;
  if (store_hooks().library_depth && store_hooks().library_depth() > 0) uRTERR(kErrLibraryFileWrite);
  switch (routine) {
    case renum_routine::kRenum: renumber_in_place(); break;
    case renum_routine::kUndef: report_undefined_lines(); break;
    case renum_routine::kRnam: rename_through_utility(); break;
    case renum_routine::kDup: duplicate_lines(); break;
    case renum_routine::kFinishRenum: finish_utility(false); break;
    case renum_routine::kFinishRnam: finish_utility(true); break;
    case renum_routine::kAbortRenum:
    case renum_routine::kAbortRnam: abort_utility(); break;
    case renum_routine::kRenumbb: renumber_through_utility(); break;
    case renum_routine::kLstrip: strip_line_numbers(); break;
    default: break;
  }
}

void renum_end_of_job() { free_save_area(); }

int uRENUMinit() {
  const UsrCalls* usr = compiler_hooks().usr;
  if (!usr || !usr->init) return -1;
  return usr->init("RENUM", uRENUM, kRoutines, kNames);
}
