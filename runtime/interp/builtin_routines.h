// The built-in routines: numbered package 453, reached by escape 197 with
// the routine number as one byte after the usual argument records. This
// module owns the routine table and the escape; the routines live in the
// builtin_* modules beside it, grouped by what they act on.
#pragma once

#include <cstdint>
#include <string>

constexpr int kBuiltinLibrary = 453;

// Registers package 453 with its name table; always package 0, before the
// initialiser slots. Also puts uBUILTIN into the escape table.
int uBINinit();
// Escape 197: reads the routine number at uPC and runs the routine. An
// argument error raises run-time error 37; an unknown number too, after
// message 9835 with the call trace on.
int uBUILTIN();

// The error path's hook while an EVAL's line runs: the error ends that line
// and becomes EVAL's status (does not return); false outside EVAL.
bool builtin_eval_takes(int n);

// Routine groups, each a table of handlers indexed by routine number; a
// group fills only its own numbers.
using BuiltinRoutine = void (*)();
void builtin_program_routines(BuiltinRoutine* table);
void builtin_channel_routines(BuiltinRoutine* table);
void builtin_screen_routines(BuiltinRoutine* table);
void builtin_table_routines(BuiltinRoutine* table);
void builtin_line_routines(BuiltinRoutine* table);
void builtin_edit_routine(BuiltinRoutine* table);

// Helpers the routines share (arguments numbered from 1 after the routine
// number, as USR... functions count them).
// The string argument n, at most max characters.
std::string builtin_string(int n, int max);
// Writes text into string argument n, cut to its DIM length; the count
// written.
int builtin_put_string(int n, const void* text, int length);
// Stores value into numeric argument n when the call has one.
void builtin_status(int n, int32_t value);
// The status argument as the last one of the call.
void builtin_last_status(int32_t value);
