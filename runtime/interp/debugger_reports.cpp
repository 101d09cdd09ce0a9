/*
 * Turns the interpreter's live tables (variables, channels, stacks, traps, settings) into readable
 * reports, and makes the stops at CHAIN, SWAP and RETURN. debugger_report takes a sub-code, reads
 * its operands at uPC and calls the matching report. Paged reports pass their text to uDBGfilter
 * and end at the first refusal; since a refusal lasts, functions without a result leave it to the
 * caller's next text to notice. uDBdump runs the same debug_report as uDBGpd with the output
 * stream switched to a file meanwhile. The status screen and the terminal's memory summary go to
 * the console directly, because they place text by cursor position.
 */
#include "interp/debugger_reports.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "base/arith64.h"
#include "base/base_hooks.h"
#include "base/base_state.h"
#include "base/config.h"
#include "base/console.h"
#include "base/errors.h"
#include "base/input_def.h"
#include "base/job_state.h"
#include "base/messages.h"
#include "base/program_key.h"
#include "base/program_name.h"
#include "base/terminal.h"
#include "compiler/list_command.h"
#include "compiler/lister_core.h"
#include "files/channels.h"
#include "files/print_buffer.h"
#include "interp/arrays.h"
#include "interp/break_points.h"
#include "interp/debugger_output.h"
#include "interp/debugger_window.h"
#include "interp/interp_hooks.h"
#include "interp/interp_state.h"
#include "interp/line_manager.h"
#include "interp/message_ports.h"
#include "interp/program_linkage.h"
#include "interp/program_verbs.h"
#include "interp/real_numbers.h"
#include "interp/registers.h"
#include "interp/shared_libraries.h"
#include "interp/string_arguments.h"
#include "interp/trace_hooks.h"
#include "screen/gui_objects.h"
#include "screen/help_windows.h"
#include "screen/screen_manager.h"
#include "store/code_dump.h"
#include "store/line_table.h"
#include "store/numeric_names.h"
#include "store/opcodes.h"
#include "store/program_levels.h"
#include "store/string_store.h"
#include "store/workspace.h"
#include "qrt/config_access.h"

namespace {

// Room for one line of a shared-library level in the SWAP stack report.
constexpr std::size_t kLibraryReportBytes = 80;

constexpr const char* kShortName = "QRT";
constexpr const char* kMasked = "********";
constexpr int kRowWidth = 78;       // an array's element row breaks before this
constexpr int kNameWidth = 12;      // characters of a string's name in its heading
constexpr int kDirectoryShown = 80;
constexpr int kBrkNameChars = 8;
constexpr int kErrorSourceRows = 24;  // rows the status screen's error line may take

// The variable counts the remote IDE's walk took at its index 0; -1 before.
struct IdeCounts {
  // Splits the index range of the walk: indexes below it are numeric variables, the following ones
  // strings. With 5 numeric variables and 3 strings, index 6 is string 1 and index 8 is past the
  // end.
  int numeric = -1;
  int strings = -1;
} g_ide_counts;

// Report-file mode, read once from BBDELBRK at the first $D: -1 not read,
// 1 overwrite, 0 append.
int g_brk_overwrite = -1;

// Gives an empty text for a node of 0 or less, so callers can print the result without testing the
// node first.
std::string line_text(int32_t node) {
  char text[64] = "";
  if (node > 0) uReportLineStrf(node, text);
  return text;
}

std::string numeric_name(int v) {
  char name[256] = "";
  uNSTfull_name(v, name);
  return name;
}

std::string string_name(int s) {
  char name[256] = "";
  uSSTfull_name(s, name);
  return name;
}

// The decimal text of a cell; a real variable's with its decimals.
std::string cell_text(const VAR& cell, int decimals) {
  if (decimals > 0) return pexp_text(real_load(&cell, decimals), decimals);
  char text[kCellTextMax + 1];
  u64tos_nocheck(&cell, text);
  return text;
}

// A variable counts as unassigned only while uINIT is on and the table exists; otherwise each one
// is reported with whatever its cell holds.
bool assigned(int v) { return !(uINIT && initialized && initialized[v] == 0); }

// Numeric variables that are not arrays, and every real variable.
bool listed_as_scalar(int v) { return uNSTnele(v) <= 0; }

// Lists two variables to a row and prints the heading only once a first one is found. The result
// is false as soon as a text is refused, which also keeps uDBGvar from going on to the arrays.
bool scalars() {
  int listed = 0;
  for (int v = 0; v < uNSTnum(); ++v) {
    if (!listed_as_scalar(v)) continue;
    if (listed == 0 && !uDBGfilter("\nNumeric Variables:\n\n")) return false;
    if (!debugger_say("%-12s  ", numeric_name(v).c_str())) return false;
    if (assigned(v)) {
      const int decimals = uNSTreal(v) ? uNSTndec(v) : 0;
      // Name and value cells have fixed widths, 12 and 20 characters with two blanks after each;
      // the UNASSIGNED text is padded to the same 22 columns so that the second variable of the
      // row stays aligned.
      if (!debugger_say("%-20s  ", cell_text(num_cell(v), decimals).c_str())) return false;
    } else if (!uDBGfilter("UNASSIGNED            ")) {
      return false;
    }
    if (++listed % 2 == 0 && !uDBGfilter("\n")) return false;
  }
  // An even count has already ended its last row, so this adds a blank line. An odd count leaves
  // the row open, and the new line that starts the next text ends it.
  return listed == 0 || listed % 2 != 0 || uDBGfilter("\n");
}

// One array: its bounds, then every element in subscript order, the first
// subscript outermost.
bool array_elements(int v) {
  // Bounds are inclusive and count from 0. A negative third bound is taken as 0, because the loop
  // below recognises the end of a subscript only by equality with its bound.
  const int32_t b[4] = {uNSTsub1(v), uNSTsub2(v), uNSTsub3(v) < 0 ? 0 : uNSTsub3(v), array_b4(v)};
  // The number of subscripts shown is set by the last bound that is not 0: bounds 5, 3, 0, 0 give
  // two, so elements print as [i,j].
  int dims = 1;
  for (int d = 1; d < 4; ++d)
    if (b[d] != 0) dims = d + 1;
  std::string head = numeric_name(v) + " [" + std::to_string(b[0]);
  for (int d = 1; d < 4; ++d)
    if (b[d] != 0) head += "," + std::to_string(b[d]);
  if (!uDBGfilter((head + "]\n").c_str())) return false;

  // Elements are read in the array layer's four-subscript mode.
  struct FourSubscripts {
    // uA4get delivers each element in uA, so the register's value is kept here. The destructor
    // puts it back and leaves the four-subscript mode on every way out, an exception included.
    VAR kept = uA;
    FourSubscripts() { uA3dAccess(1); }
    ~FourSubscripts() {
      uA3dAccess(0);
      uA = kept;
    }
  } mode;
  std::string row;
  int32_t s[4] = {0, 0, 0, 0};
  bool ok = true;
  while (ok) {
    uA4get(v, s[0], s[1], s[2], s[3]);
    std::string item = "[";
    for (int d = 0; d < dims; ++d) item += (d ? "," : "") + std::to_string(s[d]);
    item += "] = " + cell_text(uA, 0) + "  ";
    // The row is written before an item that would take it past kRowWidth. An empty row is never
    // written, so an item wider than that still gets a row to itself.
    if (!row.empty() && row.size() + item.size() > kRowWidth) {
      ok = uDBGfilter((row + "\n").c_str()) != 0;
      row.clear();
    }
    row += item;
    // Steps the subscripts like an odometer: one that stands at its bound returns to 0 and carries
    // to its left neighbour. Bounds 1, 2 give [0,0] [0,1] [0,2] [1,0] [1,1] [1,2]; the next carry
    // runs past the first subscript, d becomes -1 and the loop ends.
    int d = dims - 1;
    while (d >= 0 && s[d] == b[d]) s[d--] = 0;
    if (d < 0) break;
    ++s[d];
  }
  if (ok && !row.empty()) ok = uDBGfilter((row + "\n").c_str()) != 0;
  return ok;
}

// Takes exactly the variables scalars() passes over, so each numeric variable appears in one of
// the two lists.
bool arrays() {
  bool first = true;
  for (int v = 0; v < uNSTnum(); ++v) {
    if (listed_as_scalar(v)) continue;
    if (first && !uDBGfilter("\nNumeric Arrays:\n\n")) return false;
    first = false;
    if (!array_elements(v)) return false;
  }
  return true;
}

// Shows name, current length and maximum length, 26 columns for names of up to 12 characters, so
// three fit in 78. A last row of one or two strings stays open for the next text's new line to
// end.
bool strings() {
  for (int s = 0; s < uSSTnum(); ++s) {
    if (s == 0 && !uDBGfilter("\nStrings:\n\n")) return false;
    if (!debugger_say("%-12s %6u%6u ", string_name(s).c_str(), uSSTclen(s), uSSTmlen(s))) return false;
    if ((s + 1) % 3 == 0 && !uDBGfilter("\n")) return false;
  }
  return true;
}

// Every string variable's name and its current contents in hex.
bool string_contents() {
  if (!uDBGfilter("\nString Contents:\n")) return false;
  for (int s = 0; s < uSSTnum(); ++s) {
    if (!debugger_say("\n%.*s:\n\n", kNameWidth, string_name(s).c_str())) return false;
    // A string with location 0 has no bytes to point at and shows its heading only.
    if (uSSTloc(s) != 0) uDBGhexit(uSpos(s), static_cast<int>(uSSTclen(s)));
  }
  // uDBGhexit returns nothing, so a stop during the last string's dump is noticed here; one during
  // an earlier dump is noticed at the next heading.
  return uDBGfilter("") != 0;
}

bool in_use(const CCB& c) { return c.fd != -1; }

// The host file's offset, 0 for pipes and files that are not regular.
long long host_offset(int fd) {
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  // A seek by 0 from the current place only asks for the offset and leaves the file where it was,
  // so the report does not disturb the program's reading or writing.
  const off_t at = lseek(fd, 0, SEEK_CUR);
  return at < 0 ? 0 : static_cast<long long>(at);
}

// Decides by name alone whether settings() masks a value. The two fixed names must match exactly;
// the other parts are looked for in an upper-cased copy, so db_password matches through PASS.
bool secret_name(const std::string& name) {
  // The relational log-on text can hold a user and a password.
  if (name == "BBKEY" || name == "QSQLRELA") return true;
  std::string upper = name;
  // The cast to unsigned char is needed because toupper is undefined for negative values, which a
  // plain char above 127 can have.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper.find("PASS") != std::string::npos || upper.find("PWD") != std::string::npos ||
         upper.find("SECRET") != std::string::npos;
}

// Every setting as NAME=VALUE, the settings table first, then the
// environment's BB names.
bool settings() {
  char entry[kEnvEntryMax + 2];
  // The first call starts the walk with restart 1, later ones continue it with 0, and an empty
  // entry ends it.
  for (int restart = 1; uGETnextenv(entry, restart)[0]; restart = 0) {
    const char* eq = std::strchr(entry, '=');
    const std::string name(entry, eq ? static_cast<std::size_t>(eq - entry) : 0);
    const bool shown = !eq || !secret_name(name);
    // Only the value is replaced: DB_PASSWORD=abc is written as DB_PASSWORD=********. An entry
    // without "=" has no name to test and is written whole.
    if (!(shown ? uDBGfilter(entry) : debugger_say("%s=%s\n", name.c_str(), kMasked))) return false;
  }
  return true;
}

// The text from ctime_r ends in a new line of its own, so the formats that print it add none.
std::string host_time(time_t when) {
  char text[32] = "";
  ctime_r(&when, text);
  return text;
}

// "Defined At <line>", "SUPPRESSED." or "Not Defined." of a trap.
bool trap(const char* label, int32_t suppressed, int32_t armed, int32_t line) {
  if (!uDBGfilter(label)) return false;
  // Suppression is tested before the armed flag, so a trap that is both defined and suppressed
  // reads SUPPRESSED.
  if (suppressed) return uDBGfilter("SUPPRESSED.\n") != 0;
  if (armed) return debugger_say("Defined At %s\n", line_text(line).c_str());
  return uDBGfilter("Not Defined.\n") != 0;
}

bool program_part() {
  const char* name = uUprognam();
  if (curnode <= 0) return debugger_say("\n\n%s in Immediate Mode.\n", kShortName);
  if (!debugger_say("\n\nProgram:            %s\n", name ? name : "")) return false;
  // uISprog yields an open descriptor, which is ours to close once the date has been read. A
  // program that cannot be opened loses just its date line; the line number and traps still
  // follow.
  const int fd = name ? uISprog(name) : -1;
  if (fd >= 0) {
    struct stat st;
    const bool dated = fstat(fd, &st) == 0;
    close(fd);
    if (dated && !debugger_say("Program Date:       %s", host_time(st.st_mtime).c_str())) return false;
  }
  return debugger_say("Line No.:           %s\n", line_text(curnode).c_str()) &&
         trap("On IKEY:            ", ik_or, on_ikey, onikey_ln) &&
         trap("On ERROR:           ", err_or, on_err, onerr_ln);
}

// "\nPress any key ..." and one key, on the terminal only.
void size_pause() {
  // Holds back the size display, which places text at fixed screen rows, until the user has read
  // what is there. Typed-ahead keys are dropped first, as one of them would otherwise end the
  // pause at once.
  if (!debugger_output_on_terminal()) return;
  uKBDflush();
  clear_read_ahead();
  uCONstr("\nPress any key for size display.\n");
  uCONflush();
  (void)uKBgetc();
  uCONbuf('\n');
  uCONflush();
}

// The memory summary beside the table report: placed at fixed rows and
// columns of the screen on the terminal, a line each into a file.
void memory_summary(FILE* file) {
  const uint32_t allocated = uTabVariableSize() + uTabFixedSize() + uTabSwapStackSize() + uTabProgSize();
  const uint32_t total = uWkSpcSize();
  char lines[9][48];
  std::snprintf(lines[0], sizeof lines[0], "Swap Levels.");
  std::snprintf(lines[1], sizeof lines[1], "on disk   : %3d", uTabSwapsOnDisk());
  std::snprintf(lines[2], sizeof lines[2], "in memory : %3d", uTabSwapsInMemory());
  std::snprintf(lines[3], sizeof lines[3], "Max swap disk used.");
  std::snprintf(lines[4], sizeof lines[4], "%8li bytes", static_cast<long>(uTabMaxBytesOnDisk()));
  std::snprintf(lines[5], sizeof lines[5], "Allocated  : %8u", allocated);
  // The sizes are unsigned, so the comparison guards the subtraction: a total of 100 with 120
  // allocated shows 0, where 100 - 120 would wrap to 4294967276.
  std::snprintf(lines[6], sizeof lines[6], "Available  : %8u", total > allocated ? total - allocated : 0u);
  std::snprintf(lines[7], sizeof lines[7], "Max. Usage : %8u", uWkSpcMaxBytesUsed());
  std::snprintf(lines[8], sizeof lines[8], "Total Usage: %8u", total);
  if (file) {
    for (int k = 0; k < 9; ++k) {
      std::fputs(lines[k], file);
      std::fputc('\n', file);
      // The blank line before the total matches the row left free on the screen.
      if (k == 7) std::fputc('\n', file);
    }
    return;
  }
  // Row and column of each line on the screen (1-based); the empty row
  // before the total is left alone.
  static const int kAt[9][2] = {{7, 56}, {8, 58}, {9, 58}, {11, 56}, {12, 58},
                                {14, 56}, {15, 56}, {16, 56}, {18, 56}};
  // Buffered text has to reach the screen before the cursor is asked for; otherwise the position
  // saved here would not be the one after that text.
  uCONflush();
  int row = 0, col = 0;
  SM_GetCursorPosition(&row, &col);
  for (int k = 0; k < 9; ++k) {
    // The table counts from 1 and the screen manager from 0, so {7, 56} becomes row 6, column 55.
    SM_CursorPosition(kAt[k][0] - 1, kAt[k][1] - 1);
    uCONstr(lines[k]);
    uCONflush();
  }
  SM_CursorPosition(row, col);
}

// The whole debug report; a refused text ends it.
void debug_report() {
  uCONflush();
  const time_t now = std::time(nullptr);
  const char* built = interp_hooks().build_date ? interp_hooks().build_date() : "";
  char cwd[PATH_MAX] = "";
  // The buffer's contents are undefined after a failed getcwd, so it is emptied before it is
  // printed.
  if (!getcwd(cwd, sizeof cwd)) cwd[0] = '\0';
  // The && chain keeps the order of the sections and skips all the rest after the first refused
  // text.
  const bool ok = debugger_say("                 %s Debug Report - %s", kShortName, host_time(now).c_str()) &&
                  debugger_say("\n%s Build date %s\n", kShortName, built) &&
                  debugger_say("\n%s Environment Variables:\n", kShortName) && settings() &&
                  debugger_say("\n\nCurrent Directory:  %.*s", kDirectoryShown, cwd) && program_part();
  if (!ok) return;
  uDBGlast_err();
  if (!uDBGstack(1) || !uDBGfilter("\nOpen Channels:\n")) return;
  uDBGfile();
  uDBGvar();
  // uDBGlast_err, uDBGfile and uDBGvar report no refusal themselves. A stop in one of them makes
  // the filter refuse here at the latest, before the string contents, the pause and the size
  // display.
  if (!uDBGfilter("") || !string_contents()) return;
  // Without a workspace there are no sizes to read, so the report ends with the bare heading.
  if (WkSpc.base == nullptr) {
    uDBGfilter("\n\nProgram Size:");
    return;
  }
  size_pause();
  uSIZE();
}

// The report file's descriptor: "<first 8 characters>.brk" of the
// program's name (its last path component), never through a symbolic link.
int open_report_file() {
  if (g_brk_overwrite < 0) {
    const char* v = uGETenv("BBDELBRK");
    g_brk_overwrite = v && (v[0] == 'y' || v[0] == 'Y') ? 1 : 0;
  }
  const char* program = uUprognam();
  // A program /a/b/payroll_main gives payroll_.brk in the current directory. An empty last
  // component, "." or ".." becomes SCRATCH.brk.
  std::string base = program ? program : "";
  const std::size_t slash = base.find_last_of('/');
  if (slash != std::string::npos) base = base.substr(slash + 1);
  if (base.empty() || base == "." || base == "..") base = "SCRATCH";
  const std::string name = base.substr(0, kBrkNameChars) + ".brk";
  // O_NOFOLLOW makes the open fail when the name is a symbolic link, and O_CLOEXEC keeps the
  // descriptor out of programs started by exec. The mode 0600 applies only when the file is
  // created; an existing file keeps its permissions.
  const int mode = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (g_brk_overwrite ? O_TRUNC : O_APPEND);
  return open(name.c_str(), mode, 0600);
}

// Tracing is off while uDBfail runs for a level above 2, and stays off if that call does not
// return. uTRset comes last so that it runs with the new level in place.
void step_trace_level(int level) {
  trace_level = 0;
  if (level > 2) uDBfail();
  trace_level = level;
  uTRset();
}

void help() {
  uHallow(1);
  uDBGHelp(1);
  uHallow(0);
}

// Status screen: the labels of message 9790, then the values at their
// places on the rows the labels took.
void status_values() {
  // Writes a text at a 0-based row and a 1-based column; a negative row stands for the row the
  // cursor is on. The flush before and after keeps console text and cursor moves in step.
  auto at = [](int row, int col, const std::string& text) {
    uCONflush();
    int r = 0, c = 0;
    SM_GetCursorPosition(&r, &c);
    SM_CursorPosition(row < 0 ? r : row, col - 1);
    uCONstr(text.c_str());
    uCONflush();
  };
  uCONflush();
  int top = 0, col = 0;
  SM_GetCursorPosition(&top, &col);
  // The cursor stands below the labels just written, so their first row is found by counting 14
  // back: with the cursor on row 20 top is 6, and the last error number goes on row 12. This holds
  // only if nothing is written between labels and values.
  top -= 14;
  if (top < 0) top = 0;
  const char* last = uLASTprog();
  at(top, 17, uUprognam() ? uUprognam() : "");
  at(top + 1, 17, last ? last : "");
  // Line numbers of the saved GOTO nodes (0 for none).
  const auto number = [](int node) {
    // Nodes outside 1 to nlines are not looked up, and a label or an unnumbered line, whose number
    // is not positive, shows as 0.
    const int n = node > 0 && node <= nlines ? uLTlno(node) : 0;
    return std::to_string(n > 0 ? n : 0);
  };
  char last_line[16];
  std::snprintf(last_line, sizeof last_line, "%05d", static_cast<int>(uLastLineNo));
  at(top + 3, 27, last_line);
  at(top + 4, 27, number(uGOTO_from_save));
  at(top + 4, 55, number(uGOTO_to_save));
  at(top + 5, 27, number(uGOTO_from_save2));
  at(top + 5, 55, number(uGOTO_to_save2));
  at(top + 6, 27, std::to_string(static_cast<long>(last_erno)));
  at(top + 7, 27, std::to_string(static_cast<long>(errno)));
  at(top + 9, 27, std::to_string(uGetLastChan()));
  if (on_err) at(top + 10, 7, "at line           : " + line_text(onerr_ln));
  if (on_ikey) at(top + 11, 8, "at line          : " + line_text(onikey_ln));
  SM_CursorPosition(top + 14, 0);
}

// A line of the stack report in 16 columns: a label's text, the physical
// line of a node without a number ("-" without one), else "%05d".
std::string stack_line(uint32_t node) {
  // The sign of the table's number picks the form: below 0 a label, 0 a line without a number,
  // above 0 a numbered line, so 120 gives "00120" and 11 blanks. A text longer than 16 characters
  // is not cut and moves the columns after it.
  std::string text;
  const int n = node > 0 && static_cast<int>(node) <= nlines ? uLTlno(static_cast<int>(node)) : 0;
  char buffer[40];
  if (node == 0 || static_cast<int>(node) > nlines) {
    text = "-";
  } else if (n < 0) {
    text = line_text(static_cast<int32_t>(node));
  } else if (n == 0) {
    const int phys = line_physical(static_cast<int>(node));
    if (phys > 0) std::snprintf(buffer, sizeof buffer, "phys.%-6d", phys);
    text = phys > 0 ? buffer : "-";
  } else {
    std::snprintf(buffer, sizeof buffer, "%05d", n);
    text = buffer;
  }
  if (text.size() < 16) text.append(16 - text.size(), ' ');
  return text;
}

}  // namespace

int uCHused() {
  // One channel is counted whatever its state and kTermChan is skipped in the loop, so the result
  // is at least 1, and 4 with three other channels in use.
  int used = 1;  // channel 16
  for (int c = 0; c < MAX_CHAN; ++c)
    if (c != kTermChan && in_use(uCCB[c])) ++used;
  return used;
}

void uDBGvar() {
  if (scalars() && arrays() && strings()) uDBGfilter("\n");
}

void uDBGfile() {
  // All buffers are flushed before the listing, because host_offset sees only what has reached the
  // descriptor.
  for (int c = 0; c < MAX_CHAN; ++c)
    if (c != kTermChan && in_use(uCCB[c])) uPRTflush(c);
  if (!uDBGfilter("\nChan  Mode    Gpos  Name................\n")) return;
  for (int c = 0; c < MAX_CHAN; ++c) {
    const CCB& ccb = uCCB[c];
    if (c == kTermChan || !in_use(ccb)) continue;
    // A kind above 10 shows its last digit, so 23 is listed as mode 3.
    const int mode = ccb.kind > 10 ? ccb.kind % 10 : ccb.kind;
    const char* flag = "*";
    long long position = ccb.saved_pos;
    // A saved position of 0 or more is shown with "*". A negative one means none is saved, and the
    // host file's offset is shown instead, with "D" for kinds from kKindDeletedOpen up.
    if (ccb.saved_pos < 0) {
      flag = ccb.kind >= kKindDeletedOpen ? "D" : " ";
      position = host_offset(ccb.fd);
    }
    if (!debugger_say("%4d%4d %s%8lld  %-20s\n", c, mode, flag, position, ccb.name)) return;
  }
  uDBGfilter("\n");
}

// Returns 0 once a text is refused, else 1. With full 0 the FOR/NEXT part is left out.
int uDBGstack(int full) {
  if (full) {
    if (!uDBGfilter("\nFOR/NEXT stack:\n")) return 0;
    bool headed = false;
    for (const ForFrame& f : fortab) {
      // A negative variable marks a free frame. The scan passes over it rather than ending, so
      // frames after a gap are still listed.
      if (f.variable < 0) continue;
      if (!headed && !uDBGfilter("Index Var.   FOR at            NEXT at                Value      From        To\n"))
        return 0;
      headed = true;
      if (!debugger_say("%-12s %s  %s  ", numeric_name(f.variable).c_str(), stack_line(f.for_node).c_str(),
                        stack_line(f.next_node).c_str()) ||
          !debugger_say("%10s%10s%10s\n", cell_text(f.current, 0).c_str(), cell_text(f.start, 0).c_str(),
                        cell_text(f.limit, 0).c_str()))
        return 0;
    }
  }
  if (!uDBGfilter("\nGOSUB/RETURN stack:\n")) return 0;
  // The second test keeps the index inside gostack even if ngosub exceeds the depth. Entries run
  // from the oldest call to the newest, and a kPieceReturn entry has no line to show.
  for (int k = 0; k < ngosub && k < kGosubDepth; ++k) {
    const std::string line = gostack[k] == kPieceReturn ? std::string("-") : stack_line(gostack[k]);
    if (!debugger_say("%s\n", line.c_str())) return 0;
  }
  if (!uDBGfilter("\n")) return 0;
  return uDBGswap_stack();
}

int uDBGswap_stack() {
  if (!uDBGfilter("SWAP stack:\n")) return 0;
  int programs = 0;
  for (int level = 0; level <= swaplev && level < MAX_SWAP; ++level) {
    // A level a shared-library call entered is the library's to name.
    char entry[kLibraryReportBytes] = "";
    // The entry stays empty for a level that is not a library's, and the program's own line is
    // written below instead.
    uSL_reportLevel(level, entry, sizeof entry, " Shared Proc: ", "\n");
    if (entry[0]) {
      if (!uDBGfilter(entry)) return 0;
      continue;
    }
    // The level equal to swaplev is the running program, named by uUprognam; lower levels take the
    // name from their saved record. Only these lines advance the number shown, so program,
    // library, program are numbered 0, none, 1.
    const LevelStateRec* r = level < swaplev ? level_state(level) : nullptr;
    const char* name = level == swaplev ? uUprognam() : r ? reinterpret_cast<const char*>(r->image) : "";
    if (!debugger_say("%2d)  Program: %s\n", programs++, name ? name : "")) return 0;
  }
  return 1;
}

void uDBGlast_err() {
  if (!uDBGfilter("Last error:         ")) return;
  // With no error line recorded, the label stands alone on its row.
  if (err_ln > 0) {
    char text[kErrTextMax + 1] = "";
    uBER(last_erno, text, sizeof text);
    if (!debugger_say("ERROR %d  %s", static_cast<int>(last_erno), text)) return;
    if (!debugger_say(" at line %s", line_text(err_ln).c_str())) return;
  }
  uDBGfilter("\n");
}

void uDBGpd() { debug_report(); }

void uDBdump() {
  const int fd = open_report_file();
  // After a successful fdopen the stream owns the descriptor and fclose closes it; if fdopen
  // fails, the descriptor is still open and is closed separately.
  FILE* f = fd >= 0 ? fdopen(fd, "w") : nullptr;
  if (!f) {
    if (fd >= 0) close(fd);
    char text[kErrTextMax + 1] = "";
    uBER(kErrDebugReportOpen, text, sizeof text);
    uReportErrorToUser(text, 0);
    return;
  }
  debugger_output_to(f);
  try {
    debug_report();
  } catch (...) {
    // The output goes back to the terminal before the file is closed, so no later report text can
    // reach a closed stream; the exception then continues to the caller.
    debugger_output_to(nullptr);
    std::fclose(f);
    throw;
  }
  debugger_output_to(nullptr);
  std::fclose(f);
}

void uSIZE() {
  uCONflush();
  FILE* file = debugger_output_file();
  // The table is given the stream itself and does not pass through uDBGfilter, hence the flush
  // above: console text written earlier has to come out before it.
  uQRBShowGlobs(file ? file : stdout);
  // Any non-empty BBREPREORGS, whatever its value, leaves out the memory summary.
  const char* reorgs = uGETenv("BBREPREORGS");
  if (!(reorgs && *reorgs)) memory_summary(file);
}

void uDBGstatus32() {
  char labels[kErrTextMax + 1] = "";
  uBER(kErrDebugStatusLabels, labels, sizeof labels);
  std::string text;
  // A backslash followed by n in the message text becomes a real new line; the extra step skips
  // the second character. status_values depends on the rows this produces.
  for (const char* p = labels; *p; ++p) {
    if (p[0] == '\\' && p[1] == 'n') {
      text += '\n';
      ++p;
    } else {
      text += *p;
    }
  }
  uCONstr(text.c_str());
  uCONflush();
  status_values();
  char line[160];
  std::snprintf(line, sizeof line, "Last line number encountered before error : %d\n",
                static_cast<int>(uGLOB[kGlobErrLine]));
  uCONstr(line);
  std::string label;
  // The label is looked up only when one was recorded; otherwise the line is printed with nothing
  // after the colon.
  if (uGLOB[kGlobErrLabel] > 0) label = line_text(static_cast<int32_t>(uGLOB[kGlobErrNode]));
  std::snprintf(line, sizeof line, "Last label encountered before error       : %s\n", label.c_str());
  uCONstr(line);
  std::snprintf(line, sizeof line, "Last error at physical line               : %d\n",
                static_cast<int>(err_ln > 0 ? report_physical_line(err_ln) : 0));
  uCONstr(line);
  std::snprintf(line, sizeof line, "Last IKEY at line number : %s\n", line_text(last_ikey_line).c_str());
  uCONstr(line);
  if (err_ln > 0) {
    uCONstr("\nLast error source :\n");
    int node = err_ln;
    uLISTsrc(&node, nullptr, kErrorSourceRows);
  }
  uCONflush();
  uDBGstack(1);
}

// Can switch the debugger on but never off. If it is on already, or BBDEBUG says yes, the code is
// not looked at; otherwise it must equal BBDEBUGCODE.
void uDBcheck(int64_t code) {
  if (uDBon || setting_yes("BBDEBUG")) {
    uDBon = 1;
    return;
  }
  const char* given = uGETenv("BBDEBUGCODE");
  if (!given || !*given) return;
  char* end = nullptr;
  errno = 0;
  const long long wanted = std::strtoll(given, &end, 10);
  // The setting must be a decimal number to its last character: "12x" fails on the rest and a
  // number too large on errno, which is cleared first because strtoll sets it only on failure.
  if (errno == 0 && end != given && *end == '\0' && wanted == code) uDBon = 1;
}

void set_trace_level(int level) { step_trace_level(level); }

// Returns 0 with the outputs filled, 1 for an index outside the walk, or 3 when no walk was begun
// at index 0. The caller provides kIdeNameBytes for name and kIdeValueBytes for value; longer
// texts are cut to fit with their terminator.
int uDBG_output_var(int index, char* name, int32_t* max_len, int32_t* cur_len, int32_t* elements, char* value) {
  if (index == 0) {
    // The counts are frozen for the whole walk, so a numeric variable added meanwhile does not
    // shift the strings' indexes.
    g_ide_counts = {uNSTnum(), uSSTnum()};
  } else if (g_ide_counts.numeric < 0) {
    return 3;
  }
  const auto copy = [](const std::string& text, char* out, std::size_t size) {
    std::snprintf(out, size, "%s", text.c_str());
  };
  if (index < 0 || index >= g_ide_counts.numeric + g_ide_counts.strings) return 1;
  if (index < g_ide_counts.numeric) {
    // The table may have shrunk since the counts were taken, so the index is also tested against
    // its present size.
    if (index >= uNSTnum()) return 1;
    copy(numeric_name(index), name, kIdeNameBytes);
    *max_len = 0;
    *cur_len = 0;
    *elements = uNSTnele(index);
    copy(cell_text(num_cell(index), uNSTreal(index) ? uNSTndec(index) : 0), value, kIdeValueBytes);
    return 0;
  }
  const int s = index - g_ide_counts.numeric;
  if (s >= uSSTnum()) return 1;
  copy(string_name(s), name, kIdeNameBytes);
  *max_len = static_cast<int32_t>(uSSTmlen(s));
  *cur_len = static_cast<int32_t>(uSSTclen(s));
  *elements = 0;
  std::string shown;
  if (uSSTloc(s) != 0) {
    const unsigned char* data = uSpos(s);
    const uint32_t n = std::min<uint32_t>(uSSTclen(s), kIdeValueBytes - 1);
    // Replacing unprintable bytes with "." also keeps a zero byte from ending the value early in
    // the copy.
    for (uint32_t k = 0; k < n; ++k) shown += data[k] >= 32 && data[k] < 127 ? static_cast<char>(data[k]) : '.';
  }
  copy(shown, value, kIdeValueBytes);
  return 0;
}

// With the two GOTO origins at 0, the status screen shows 0 for them until new ones are saved.
void uDBGinit_vars() {
  do_step = 0;
  uGOTO_from_save = 0;
  uGOTO_from_save2 = 0;
  last_lnode = 0;
}

void uDBuni_out() {
  if (uPC == nullptr) return;
  // Four code bytes, fewer at the end of the code table.
  const bool in_code = uCSEG && uPC >= uCSEG && uPC < uCSEG + MAX_CODE;
  // Outside the code table its end says nothing about the bytes at uPC, so the full count is read.
  // Inside it, bytes past the end print as 00: two bytes before the end, two real ones and two 00
  // appear.
  const long room = in_code ? static_cast<long>(uCSEG + MAX_CODE - uPC) : kUniDumpBytes;
  char text[160];
  int at = 0;
  for (long i = 0; i < kUniDumpBytes; ++i)
    at += std::snprintf(text + at, sizeof text - at, " %02x ", i < room ? uPC[i] : 0u);
  int length = 0;
  const char* mnemonic = uUcode(uPC, &length);
  std::string name = mnemonic ? mnemonic : "?";
  const VarOperand v = variable_operand(uPC);
  if (v.kind == VarOperand::Numeric) name += " , " + num_name(v.number);
  if (v.kind == VarOperand::String) name += " , " + str_name(v.number);
  at += std::snprintf(text + at, sizeof text - at, " %-20s", name.c_str());
  std::snprintf(text + at, sizeof text - at, " %08x %08x   %08x %08x\n", static_cast<unsigned>(uA.hi), uA.lo,
                static_cast<unsigned>(B.hi), B.lo);
  uCONstr(text);
}

// The message box of a trace action for the remote IDE: an information box.
constexpr int kTraceActionBoxStyle = 64;

// Shows the text, then stops the program at the current line. The stop point and the input state
// are set before uBEGIN is called for the prompt loop, so the order matters.
void uTRaction(const char* text) {
  // The remote IDE shows the text in a message box of its own.
  if (uRemDbg) {
    W_MessageBox(text, "Trace Action", kTraceActionBoxStyle);
  } else {
    uDBwindow_on();
    uCONstr(text);
    uCONflush();
  }
  // The remote IDE sees the program stopped at the current line.
  if (uRemDbg && base_hooks().ide_run_state) base_hooks().ide_run_state(1, uLTget_phys_lineno(uLTcur()), -1);
  uSetstopatCurr();
  // CON gets the program's input state back.
  uBRKstart();
  uBEGIN(kLoopPrompt);
}

// Unlike a SWAP or RETURN, a CHAIN also resets the watch through uDBnew_watch. The old stop point
// is forgotten before uTRaction, because that call sets a new one at the current line.
void uTRchain_x(const char* name) {
  (void)uDBnew_watch(nullptr);
  uDBset_won();
  forget_stop_point();
  uTRaction(("\nCHAIN to prog: " + std::string(name ? name : "") + "\n").c_str());
}

void uTRswap_x(const char* name) {
  forget_stop_point();
  uTRaction(("\nSWAP to prog: " + std::string(name ? name : "") + "\n").c_str());
}

void uTRreturn_x(const char* name) {
  forget_stop_point();
  uTRaction(("\nRETURN to prog: " + std::string(name ? name : "") + "\n").c_str());
}

// Returns false for a sub-code it does not know, with uPC unmoved. Cases with operands in the code
// must advance uPC past them, or execution would go on in the middle of the statement.
bool debugger_report(int sub) {
  switch (sub) {
    case subop::DBG_VAR: uDBGvar(); return true;
    case subop::DBG_HEX: {
      // The base byte is consumed even when the string is empty and nothing is dumped.
      const int base = *uPC++;
      int32_t length = 0;
      const char* data = uSarg1(&length);
      if (data && length > 0) uDBGhex(reinterpret_cast<const unsigned char*>(data), length, base);
      return true;
    }
    case subop::DBG_UNI: {
      // Two four-byte line numbers follow, and uPC is moved past both before uDBfail and the
      // listing run. A first of 0 becomes kNoLineLow and a last of kNoLineLow becomes -1; other
      // values pass unchanged.
      const int32_t first = uLTinteger(uPC);
      const int32_t last = uLTinteger(uPC + 4);
      uPC += 8;
      uDBfail();
      list_code(nullptr, first == 0 ? kNoLineLow : first, last == kNoLineLow ? -1 : last);
      return true;
    }
    case subop::DBG_FILE: uDBGfile(); return true;
    case subop::DBG_STACK: uDBGstack(1); return true;
    case subop::DBG_TRACE: set_trace_level(*uPC++); return true;
    case subop::DBG_SIZE: uSIZE(); return true;
    case subop::DBG_PD: uDBGpd(); return true;
    case subop::DBG_ON: uDBcheck(var_get(uA)); return true;
    case subop::DBG_DUMP: uDBdump(); return true;
    case subop::DBG_COMMON: uDBGhexit(uCOM_BUF, uCOMSIZE); return true;
    case subop::DBG_HELP: help(); return true;
    case subop::DBG_MSG: uDMPmsg(port_queue_id(*uPC++), debugger_port_out); return true;
    case subop::DBG_QID: uDBqid(debugger_port_out); return true;
    case subop::DBG_STATUS32: uDBGstatus32(); return true;
    default: return false;
  }
}
