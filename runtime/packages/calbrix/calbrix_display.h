// Fields of the screen-field table on the screen and in print lines, the
// row offset, and the two BASIC user subroutines of the dialect: the display
// subroutine that may take over how a field is shown, and the edit
// subroutine that checks a field the field editor accepted.
//
// A subroutine runs as a GOSUB in a nested run of the engine; the RETURN
// that brings the GOSUB depth back to where it was called ends that run
// (it throws, the runner catches), and the routine goes on after the call.
// A guard clears the running mark and gives the engine its line, program
// counter and call arguments back however the run ends.
#pragma once

#include <cstdint>
#include <string>

#include "packages/calbrix/calbrix_mode.h"

int32_t cx_row_offset();
// The field text at (row + offset, column).
void cx_show_at(int row, int col, const std::string& text);

// Run the subroutines; uCheck_edit_sub gives 1 when #TLSK is at least 1
// afterwards. Calbrix error 88 when one is on but has no line.
void uCheck_disp_sub();
int uCheck_edit_sub();
bool cx_disp_sub_on();
bool cx_edit_sub_on();
// RETURN after its pop, with the depth left: ends a subroutine's run when it
// was called at that depth (does not return then).
void cx_return_at_depth(int depth);
void uCXcleanup_subs();
int uCX_subactive();
void uCXinit_at_offset();

// The subroutines' lines (line nodes, 0 none), parked with the field table.
void cx_subroutine_lines(int32_t* disp, int32_t* edit);
void cx_set_subroutine_lines(int32_t disp, int32_t edit);

// What RUN, CHAIN, NEW and the end of a level clear: the field table, the
// row offset, the subroutines' marks and lines and the key table variable.
void calbrix_screen_cleanup();

void calbrix_display_routines(CalbrixRoutine* table);
void calbrix_display_reset();
