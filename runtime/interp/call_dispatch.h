// CALL at run time: the argument records that the CALL escape fills, and the
// call of a package's dispatcher with its ways back.
#pragma once

#include <cstdint>

#include "qrt/usr_interface.h"
#include "qrt/var.h"

// String forms of kinds 6 and 7 (kept in the low word of the cell).
enum StringForm : uint32_t {
  kFormWhole = 0,
  kFormToEnd = 1,
  kFormSubstring = 2,
  kFormOther = 3,  // no part of a variable
};

// One argument record (held in memory only, native widths).
struct uCallArg {
  int32_t kind;
  int32_t variable;  // numeric or string variable number; line node for kind 8
  VAR cell;          // number cell (kinds 1-4); cell.lo is the string form (6, 7)
  uint8_t* data;     // first character (5-7); re-derived for variable parts
  int32_t length;    // length in characters (5-7)
  uint32_t location; // string location (6), 0 when the variable has no data
  int32_t first;     // first subscript (2, 3) or start position (7)
  int32_t second;    // second subscript (3) or end position (7)
};

constexpr int kMaxCallArgs = 20;
constexpr int kCallNameMax = 99;

// Thrown by the ways back to the dispatcher's caller: 1 after an error,
// 2 for a plain return.
struct CallExit {
  int value;
};

// Marks a package's routine as running for its lifetime. Every place that
// catches CallExit holds one: outside them a way back has nowhere to go and
// becomes run-time error 37 instead.
class RunningCall {
 public:
  RunningCall();
  ~RunningCall();
  RunningCall(const RunningCall&) = delete;
  RunningCall& operator=(const RunningCall&) = delete;
  static bool active();
};

// Element access of numeric arrays, filled in by the array module: load
// element (i) or (i, j) of array v into the accumulator, or store the
// accumulator there, with the normal subscript checks. Without them an
// element argument is refused with error 31.
struct CallArrayHooks {
  void (*get1)(int v, int32_t i) = nullptr;
  void (*get2)(int v, int32_t i, int32_t j) = nullptr;
  void (*put1)(int v, int32_t i) = nullptr;
  void (*put2)(int v, int32_t i, int32_t j) = nullptr;
};
CallArrayHooks& call_array_hooks();

// The sub-ops of the CALL escape, with the operands the engine takes from
// its registers and the code. Each record-writing one first checks that a
// record is free (error 37 after 20).
void call_start();                                   // 1: start a call
void call_numeric_variable(int v);                                // 2: numeric variable
void call_element1(int v, int32_t i);                     // 3: 1-D element
void call_element2(int v, int32_t i, int32_t j);          // 4: 2-D element
void call_numeric_value(VAR value);                            // 5: numeric value
void call_string_literal(const uint8_t* data, int32_t len);   // 6: string literal
// 7: other string: the string register's data, length, variable, form and
// saved positions.
void call_string(uint8_t* data, int32_t len, int v, uint32_t form, int32_t first, int32_t second);
void call_string_variable(int v);                              // 10: whole string variable
void call_label(int32_t node);                      // 11: line or label
void uCALLchkarg();
// With the call trace switched on, message n on a new line of the console.
void call_trace(int message);

// 8 and 9: finds the package named by the first 99 characters of name
// (case-blind), runs its dispatcher and reports the status through uCALLer.
// mode 0 ($CALL) leaves the status in the accumulator; mode 1 raises a
// non-zero status as that run-time error. Returns the status.
int uCALLdo(const char* name, int length, int mode);
void uCALLer(int32_t status);
// Adds delta to the data address of every literal record (the calling code
// moved while the records are live).
void uMoveStringLiterals(std::intptr_t delta);

// The layer's record holds what this header defines.
#include "interp/interp_state.h"
