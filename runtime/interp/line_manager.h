// Moving the running program from line to line: the first line of a run,
// the end of a line, jumps to a node, and the forward skips of a block IF
// and of a FOR loop that is not entered. Every move sets curnode and uPC.
#pragma once

#include "interp/interp_state.h"

#include <cstdint>

#include "store/line_table.h"
#include "store/workspace.h"


// Makes node current and points uPC at its code; false when the node is
// out of range or has no code (nothing changes then).
inline bool line_enter(int node);
// The same for a node whose code offset the caller has just read.
inline bool line_enter_at(int node, int offset);
// The same without leaving the immediate mode: a function called from an
// immediate line runs its definition as part of that line.
inline bool line_enter_keeping_mode(int node);
// A jump out of an immediate line starts the stored program.
void leave_immediate_mode();
void uLend();
// Gives up the rest of the line: its continuation statements are passed over
// and the program goes on at the next line (an immediate line ends).
void end_whole_line();
void uLstart();
void uLgoto(int node);
void uLgosub(int node);
void uLsetnxtlno(int line_no);
void uLbnif();
void uLbendif();
// One line (or immediate piece) met by the forward skip of a block IF,
// whose code begins with the instruction op and op2 behind it: passed over,
// the line where the skip stops and goes on behind (END IF), or the line
// where it stops and runs the rest of (the ELSE, else_stops set, with the
// statement behind it). depth counts the block IFs opened meanwhile; an
// ELSE IF opens one.
enum class BlockSkipStep { kPass, kStopBehind, kRunRest };
BlockSkipStep block_skip_step(int op, int op2, bool else_stops, int32_t& depth);
void uL_NEXT(int variable);
// The 2-byte line-number operand at p, and the 4-byte node operand at p.
int uLTintegerQRB(const uint8_t* p);
int32_t uLTinteger(const uint8_t* p);
// The node that names the line of node: a statement after the first of a
// line (a continuation node, number 0) belongs to the nearest numbered or
// labelled node before it.
int numbered_node(int node);
// The number of that line (0 for a label) and its label (0 for a number).
void line_number_of(int node, int32_t* line_no, int32_t* label);
// Ends the program as running off its last line does.
[[noreturn]] void program_end();

inline bool line_enter_at(int node, int offset) {
  if (node < 1 || node > nlines || offset < 0 || offset >= MAX_CODE) return false;
  curnode = node;
  uPC = uCSEG + offset + 1;  // the record's first code byte (LBEG)
  if (immediate_flag) [[unlikely]]
    leave_immediate_mode();
  return true;
}

inline bool line_enter_keeping_mode(int node) {
  if (node < 1 || node > nlines) return false;
  const int offset = uLTgetcode(node);
  if (offset < 0 || offset >= MAX_CODE) return false;
  curnode = node;
  uPC = uCSEG + offset + 1;
  return true;
}

inline bool line_enter(int node) {
  if (node < 1 || node > nlines) return false;
  return line_enter_at(node, uLTgetcode(node));
}
