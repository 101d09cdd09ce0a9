// CHAIN and SWAP, and the END of a SWAP level.
#include "interp/program_linkage.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/base_hooks.h"
#include "base/base_state.h"
#include "base/console.h"
#include "base/dialects.h"
#include "base/errors.h"
#include "base/program_name.h"
#include "base/run_mode.h"
#include "compiler/compiler_state.h"
#include "files/dg_paths.h"
#include "files/file_links.h"
#include "interp/data_read.h"
#include "interp/engine.h"
#include "interp/interp_hooks.h"
#include "interp/interp_state.h"
#include "interp/line_manager.h"
#include "interp/shared_libraries.h"
#include "interp/trace_hooks.h"
#include "qrt/byte_order.h"
#include "store/code_store.h"
#include "store/labels.h"
#include "store/line_table.h"
#include "store/numeric_names.h"
#include "store/numeric_store.h"
#include "store/opcodes.h"
#include "store/program_file.h"
#include "store/program_levels.h"
#include "store/program_library.h"
#include "store/program_search.h"
#include "store/string_store.h"

namespace {

constexpr std::size_t kNameBytes = 534;
constexpr std::size_t kProgramLinkNameBytes = 62;

// How the loaded program starts.
enum StartMode { kFirstLine = 0, kAtTarget = 1, kWhereSaved = 2 };

std::string name_operand() { return trimmed_name_operand(kNameBytes); }

// The record that holds the running instruction: the immediate line's
// buffer or the stored line (line operands' widths follow from it).
const uint8_t* running_record() {
  if (immediate_flag) return code;
  const int offset = curnode > 0 ? uLTgetcode(curnode) : -1;
  return offset >= 0 ? uCSEG + offset : nullptr;
}

// The target of THEN GOTO as text, read behind the escape: the line's number
// in decimal, or "@" and the name of its label. The old program's line
// reference means nothing in the new one.
std::string target_operand(int opcode) {
  const int width = line_operand_width(opcode, uPC, running_record());
  std::string text;
  if (width == 2) {
    text = std::to_string(uLTintegerQRB(uPC));
  } else {
    int32_t node = uLTinteger(uPC);
    if (node < 0) node = uLTfind(-node);
    int32_t number = 0, label = 0;
    if (node > 0 && node <= nlines) line_number_of(node, &number, &label);
    const char* name = label > 0 ? QRT_GetLabel(label) : nullptr;
    text = name ? std::string("@") + name : std::to_string(number);
  }
  uPC += width;
  return text;
}

// Makes the target line current: false when the program has none.
bool GotoTarget(const std::string& target) {
  int node = -1;
  if (!target.empty() && target[0] == '@') {
    const int label = QRT_FindLabel(target.c_str() + 1);
    if (label > 0) node = uLTfind(-label);
  } else {
    node = uLTfind(std::atoi(target.c_str()));
  }
  return node > 0 && line_enter(node);
}

// The first two bytes of the file at its current offset, big-endian; -1 for
// fewer.
int magic_of(int fd) {
  unsigned char b[2];
  return read(fd, b, 2) == 2 ? (b[0] << 8) | b[1] : -1;
}

bool program_magic(int magic) { return magic >= kMagicOldest && magic <= kMagicValues; }

}  // namespace

int uISprog(const std::string& given) {
  char host[kDgPathBytes];
  std::snprintf(host, sizeof host, "%s", trim_blanks(given).c_str());
  uDGprog_path(host);
  std::string name = host;
  std::string path = name;
  if (!uPATHesc(&path)) {
    library_settings();
    const int fd = uLIBprog(name.c_str());
    if (fd >= 0) {
      // A library program starts where the library's index puts it.
      const off_t at = lseek(fd, 0, SEEK_CUR);
      if (program_magic(magic_of(fd)) && lseek(fd, at, SEEK_SET) == at) return fd;
      close(fd);
      return -2;
    }
  }
  return uUNIprog(name);
}

namespace {

// The dialect's steps around a change of program (the Calbrix COMMON, its
// variables and its ports); nothing while the module is not linked.
void dialect_common_save() {
  if (interp_hooks().calbrix_common_save) interp_hooks().calbrix_common_save();
}
void dialect_after_load() {
  if (interp_hooks().calbrix_auto_dim) interp_hooks().calbrix_auto_dim();
  if (interp_hooks().calbrix_common_load) interp_hooks().calbrix_common_load();
}
void dialect_cleanup() {
  if (interp_hooks().calbrix_cleanup_all) interp_hooks().calbrix_cleanup_all();
}

// The program name with the command text that may follow it split off by
// the dialect's program-name hook (which keeps the text for GETCMD).
std::string split_name(const std::string& given) {
  std::vector<char> text(given.begin(), given.end());
  text.resize(std::max<std::size_t>(kNameBytes + 1, text.size() + 1), '\0');
  uCXintface(4, static_cast<int>(given.size()), text.data());
  return trim_blanks(std::string(text.data()));
}

// The tables of the level laid out for the program to load, and its run
// state cleared.
void clear_store() {
  dialect_cleanup();
  uCONflush();
  uNSTinit();
  uSSTinit();
  uCinit();
  uSinit();
  uLTinit();
  uVinit();
  engine_program_reset();
}

// Loads the program on fd into the current level; a SWAP's failed load gives
// the caller's level back.
void load(int fd, const std::string& name, bool values, bool swap) {
  char stored[21] = {};
  uLDit(fd, values ? 1 : 0, swap ? 1 : 0, stored);
  uSETpnam(stored[0] ? stored : name.c_str());
  // Without its saved state the program starts clean.
  if (!values) engine_program_reset();
  dialect_after_load();
}

void start(StartMode mode, const std::string& target) {
  if (mode == kAtTarget) {
    if (!GotoTarget(target)) uRTERR(kErrLineExpected);
  } else if (mode == kWhereSaved && curnode > 0 && line_enter(curnode)) {
    // The saved state's current line.
  } else {
    uLstart();
  }
  leave_immediate_mode();
}

void uCHAINdo(bool values, StartMode mode, int opcode) {
  const std::string target = mode == kAtTarget ? target_operand(opcode) : std::string();
  const std::string name = split_name(name_operand());
  dialect_common_save();
  const int fd = uISprog(name);
  if (fd < 0) uSWPCHerr(fd);
  // The watch points name variables of the program that goes.
  (void)uDBnew_watch(nullptr);
  uDBGis_watch_on = 0;
  // A CHAIN from inside a shared-library routine ends its calls first.
  if (uSLactive()) uEndShProcs();
  uCSinit();
  load(fd, name, values, false);
  start(mode, target);
  uTRchain(uUprognam());
}

// A new level for the program on fd, started as mode says.
void swap_to(int fd, const std::string& name, bool values, StartMode mode, const std::string& target) {
  try {
    uSWPout();
  } catch (...) {
    close(fd);
    throw;
  }
  uCSinit();
  load(fd, name, values, true);
  start(mode, target);
  uTRswap(uUprognam());
}

void uSWAPdo(bool values, StartMode mode, int opcode) {
  const std::string target = mode == kAtTarget ? target_operand(opcode) : std::string();
  const std::string name = split_name(name_operand());
  dialect_common_save();
  const int fd = uISprog(name);
  if (fd < 0) uSWPCHerr(fd);
  swap_to(fd, name, values, mode, target);
}

}  // namespace

std::string trim_blanks(const std::string& s) {
  const std::size_t a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return {};
  const std::size_t b = s.find_last_not_of(" \t");
  return s.substr(a, b - a + 1);
}

std::string trimmed_name_operand(std::size_t limit) {
  std::string n = program_name_operand();
  if (n.size() > limit) n.resize(limit);
  return trim_blanks(n);
}

int uCHAIN() {
  uCHAINdo(false, kFirstLine, op::CHAIN);
  return 0;
}
int uCHAIN1() {
  uCHAINdo(true, kAtTarget, op::CHAIN1);
  return 0;
}
int uCHAIN2() {
  uCHAINdo(true, kWhereSaved, op::CHAIN2);
  return 0;
}
int uSWAP() {
  uSWAPdo(false, kFirstLine, op::SWAP);
  return 0;
}
int uSWAP1() {
  uSWAPdo(true, kAtTarget, op::SWAP1);
  return 0;
}
int uSWAP2() {
  uSWAPdo(true, kWhereSaved, op::SWAP2);
  return 0;
}

int uUNIprog(const std::string& given) {
  std::string name = trim_blanks(given);
  if (!name.empty() && (name[0] == '#' || name[0] == '%')) name = trim_blanks(name.substr(1));
  std::string opened;
  int fd = uUNIopen(name, &opened);
  if (fd < 0) return -1;
  int magic = magic_of(fd);
  if (magic != kMagicProgramLink && !program_magic(magic) && uLINKtype() == kLinkPseudo) {
    // PSEUDO link files in the program's place name the program.
    char link[kDgPathBytes];
    std::snprintf(link, sizeof link, "%s", opened.c_str());
    char target[kDgPathBytes] = {};
    lseek(fd, 0, SEEK_SET);
    const int followed = uPSEUDOresolve(&fd, link, O_RDONLY, target);
    if (fd >= 0) close(fd);
    if (followed != 0) return -2;
    uDGprog_path(target);
    fd = uUNIopen(target, nullptr);
    if (fd < 0) return -1;
    magic = magic_of(fd);
  }
  if (magic == kMagicProgramLink) {
    // A program link: the next 62 bytes name the program to open instead.
    char target[kProgramLinkNameBytes + 1] = {};
    const ssize_t got = read(fd, target, kProgramLinkNameBytes);
    close(fd);
    if (got != static_cast<ssize_t>(kProgramLinkNameBytes)) return -2;
    fd = uUNIopen(trim_blanks(target), nullptr);
    if (fd < 0) return -1;
    magic = magic_of(fd);
  }
  if (!program_magic(magic) || lseek(fd, 0, SEEK_SET) != 0) {
    close(fd);
    return -2;
  }
  return fd;
}

void uSWPCHerr(int code) {
  if (code == -2) uRTERR(kErrBadProgram);
  uRTERR(is_CLBX ? kErrCalbrixNotFound : kErrFileNotFound);
}

void uCSinit() { clear_store(); }

bool swap_to_utility(const char* name) {
  const int fd = uISprog(name);
  if (fd < 0) return false;
  swap_to(fd, name, false, kFirstLine, std::string());
  return true;
}

void leave_utility_level() {
  if (swaplev < 1) return;
  dialect_common_save();
  dialect_cleanup();
  // The levels under a hot key's program are kept for its return.
  if (!uSLactive() && !in_qrbhot) uSWPfix();
  uSWPin();
  if (interp_hooks().calbrix_common_load) interp_hooks().calbrix_common_load();
}

void resume_level() {
  registers_reset_statement();
  // The program shown in the remote IDE is this level's again.
  if (const auto told = base_hooks().ide_source_changed) told();
  if (in_qrbhot && interp_hooks().hot_program_end) interp_hooks().hot_program_end();
  // A SWAP typed at the prompt comes back to the prompt.
  if (level_restart(swaplev) || uUNImode() != 2) {
    immediate_flag = 0;
    uCONflush();
    uTRreturn(uUprognam());
    throw LoopJump{kLoopPrompt, 0};
  }
  immediate_flag = 0;
  uLend();
  // A traced return stops here: CON goes on with the caller's next line.
  uTRreturn(uUprognam());
  throw LoopJump{kLoopResumeTarget, 0};
}

void end_swap_level() {
  // Level 0 ends at the prompt; the level of a shared-library call is left
  // to the library's own return.
  if (swaplev < 1 || uIsSwapAProc(swaplev - 1)) return;
  leave_utility_level();
  resume_level();
}

void install_program_linkage_escapes() {
  set_escape(op::esc(op::CHAIN), uCHAIN);
  set_escape(op::esc(op::CHAIN1), uCHAIN1);
  set_escape(op::esc(op::CHAIN2), uCHAIN2);
  set_escape(op::esc(op::SWAP), uSWAP);
  set_escape(op::esc(op::SWAP1), uSWAP1);
  set_escape(op::esc(op::SWAP2), uSWAP2);
}
