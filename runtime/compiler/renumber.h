// Renumbering and the other rewrites of the current program that the
// package "RENUM" offers: the range questions, the code scan that reports
// references to lines that have no code (and, while renumbering, points them
// at the line that now carries their number), renumbering in place, the
// duplication of a range of lines, line stripping, and the relist that
// rebuilds the whole program from its source text.
//
// Every tool writes its questions to the terminal and reads one keyboard
// line as the answer; a refused or failed tool writes its message and
// returns with the program as it was.
#pragma once

#include <cstdio>
#include <string>

// What a renumbering works on: the first and last line nodes of the range,
// their numbers, the new first number and the increment.
struct RenumRange {
  int first_node = -1;
  int last_node = -1;
  int first = 0;
  int last = 0;
  int new_start = 10;
  int increment = 10;
};

// The package's state between its calls: the range of the last questions,
// whether the scan patches references and still owes the report's header,
// the names of a rename, and the part of COMMON kept while a utility runs.
constexpr int kRenumCommonSave = 435;
constexpr int kRenumNameMax = 31;
struct RenumState {
  RenumRange range{};
  bool patching = false;
  bool header_due = true;
  std::string old_name;
  std::string new_name;
  bool save_area_held = false;
  unsigned char save_area[kRenumCommonSave] = {};
  std::string work_file;  // the work file handed to a utility ("" none)
};

// The whole program as source text, in the form ENTER reads back.
void list_program_source(FILE* stream);
// Rewrites the whole program through its source text: lists it to a private
// temporary file, erases it and enters the file again (which marks every jump
// target and converts a program of the old format). 0, or -1 when the file
// cannot be made.
int uReList();

// The questions of a renumbering range, with the overlap test; false (with
// its message written) when the tool is to stop.
bool ask_renumber_range(RenumRange* range);
// Scans every line's code for line references: reports those to lines
// without code under the header "Undefined Line Numbers:" (printed once) and,
// with patching set, points each at the line with code of the same number.
// References by line number (old code) follow the count lines a renumbering
// moved from old_numbers to new_numbers (count 0: nothing moved).
void scan_line_references(bool patching, const int* old_numbers, const int* new_numbers, int count);

// The tools. Each writes its own messages; none raises on a refusal.
void renumber_in_place();
void report_undefined_lines();
void duplicate_lines();
void strip_line_numbers();

// Reads one answer to a question written to the terminal: the keyboard
// line, with a pending interrupt taken after it.
std::string ask(const char* question);
// A bell and "What?": the current program may not be inspected. True when
// the tool may go on.
bool inspection_allowed();
