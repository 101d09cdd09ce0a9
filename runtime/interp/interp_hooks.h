// What the interp layer calls in the layers above it. The shell fills the
// record once at start-up (install_layer_hooks); every entry is optional,
// and an empty one leaves its step out.
#pragma once

#include <cstdint>
#include <string>

#include "interp/package_table.h"

// A call package's start-up: registers its name, dispatcher and routines.
using PackageInit = int (*)();

struct InterpHooks {
  // The packages' initialisers, called in slot order at start-up (slot 5 the
  // query compiler's "SQL", slot 13 the component framework's "CF").
  PackageInit package_init[kUsrPkgSlots] = {};
  // ENTER of a source file (the program's ENTER statement): its lines are
  // translated as typed lines of a file.
  void (*enter)(const char* name) = nullptr;
  // DENTER: one line translated as typed, every piece stored; the result is
  // its syntax error number, 0 for none.
  int (*denter)(const char* text) = nullptr;
  // HOT: key n's command text (empty removes it).
  void (*hot_set)(int key, const char* text) = nullptr;
  // The built-in routines' services of the shell: the line of hot key key
  // set (its previous line, -1 for a bad key), the current program saved
  // under name with its values (SAVEV's file).
  int (*hot_set_line)(int key, int line) = nullptr;
  // A level ended while a hot key's program runs: back to the interrupted
  // input when the level it started from is current again (does not return
  // then).
  void (*hot_program_end)() = nullptr;
  void (*save_program)(const char* name) = nullptr;
  // The build date text that the sign-on shows (the debug report's too).
  const char* (*build_date)() = nullptr;
  // The Calbrix module's built-in routines (ring buffer, record count, text
  // of another job); empty until that module is linked: the routine does
  // nothing.
  void (*calbrix_read_ring)() = nullptr;
  void (*calbrix_set_max_rec)() = nullptr;
  void (*calbrix_stma9)() = nullptr;
  // The Calbrix module (empty until it is linked: no routine of its
  // library is found outside the mode, COMMON is 0 and nothing is kept,
  // the clean-ups do nothing, block writes are not checked).
  int (*calbrix_allowed_outside)(const char* name) = nullptr;
  int (*calbrix_common_clen)() = nullptr;
  void (*calbrix_common_save)() = nullptr;
  void (*calbrix_common_load)() = nullptr;
  void (*calbrix_auto_dim)() = nullptr;
  void (*calbrix_cleanup_all)() = nullptr;
  // The channel's file type letter, record size and last record, and the
  // write check (block output in the mode).
  int (*calbrix_ftype)(int chan) = nullptr;
  int (*calbrix_recsize)(int chan) = nullptr;
  int (*calbrix_lastrec)(int chan) = nullptr;
  int (*calbrix_write_check)() = nullptr;
  // The Calbrix keyboard layer: special key i (0 to 10; -1 for another),
  // set (0, or -1), the dialect's system flags (STMA 3 and 4 selector 18
  // in the mode) and byte i of its input environment (the one-key INPUT). RETURN's pop, with the GOSUB depth left, which ends a
  // display or edit subroutine called at that depth (not returning then).
  int (*calbrix_get_special)(int i) = nullptr;
  int (*calbrix_set_special)(int i, int v) = nullptr;
  int32_t (*calbrix_sys_flags)() = nullptr;
  int (*calbrix_input_env)(int i) = nullptr;
  void (*calbrix_set_sys_flags)(int32_t flags) = nullptr;
  void (*calbrix_return)(int depth) = nullptr;
  // The dialects' string functions as string operands (SFN selectors
  // kSfnIchr to kSfnDate): their text from the registers (A, B, ARG3).
  // Empty, they give an empty text.
  std::string (*dialect_string_function)(int selector) = nullptr;
  // The M47 module: STOP saves the unpend keys, CON gives them back.
  void (*m47_save_unpend_keys)() = nullptr;
  void (*m47_reset_unpend_keys)() = nullptr;
  // REPLACE of the current program (name nullptr) or of name, without
  // values; the replace's error is raised.
  void (*replace_program)(const char* name) = nullptr;
  // The QDM package's field-truncation flag (STMA 7,100 and 5,100): set,
  // and read; empty, the flag reads as it starts, 1.
  void (*qdm_field_trunc)(int flag) = nullptr;
  int (*qdm_field_trunc_flag)() = nullptr;
};

InterpHooks& interp_hooks();
