// What the screen layer calls in the layers above it. The shell fills the
// record once at start-up (install_layer_hooks); an empty entry leaves its
// step out.
#pragma once

#include <cstdint>

#include "qrt/usr_interface.h"

// The user-subroutine interface as the screen layer's call package reaches
// it: the run-time's own functions, numbered as there (user arguments from
// 1). The ways back do not return.
struct UsrCalls {
  int (*init)(const char* name, PackageDispatcher dispatcher, int count, const char* const* names);
  int32_t (*narg)();
  int32_t (*function)();
  int32_t (*nget)(int n);
  void (*nput)(int n, int32_t value);
  int32_t (*alen)(int n);
  char* (*addr)(int n);
  int32_t (*sout)(int n);
  void (*sfix)(int n, int32_t written);
  void (*rtn)();
  void (*error)();
  void (*raise)(int number);
  // The kind of argument n (CallArgKind), and the check of the arguments
  // from the routine number on against a template of E, N, S and X.
  int32_t (*atype)(int n) = nullptr;
  void (*achk)(const char* tmpl) = nullptr;
};

struct ScreenHooks {
  // A hot key (201 and up) read at a key wait: 1 when the hot-key layer
  // handled it (ran its command), 0 when the key goes to the reader's
  // caller. It may leave the wait for a program line and not return.
  int (*hot_key)(int key) = nullptr;
  // The job's trace switches (BBTRACE): bit 16 shows help errors, bit 128
  // the reasons of failed calls.
  int (*trace_flags)() = nullptr;
  // The user-subroutine interface (the WINDOWS package's arguments).
  const UsrCalls* usr = nullptr;
  // The product version text (at most 80 characters), told to the
  // graphical client at start.
  void (*product_version)(char* buffer) = nullptr;
  // An external action key was read (the job's context is saved around it).
  void (*extern_act)() = nullptr;
  // The debugger's function-key row and the prompt below it, before a
  // command line is read while the debugger is on.
  void (*debugger_head)() = nullptr;
  // The host path of a file name that a program gives, as OPEN finds it
  // (the files layer): 0, or -1 when the name has none. The graphical
  // client's file transfers open their local files by it; without it the
  // name is the host path.
  int (*host_path)(const char* name, char* host, int size) = nullptr;
  // The Calbrix keyboard layer, for the line input in the mode: the next
  // key (its type-ahead of unmatched sequence bytes first), the extended
  // code of a key (0 for none), special key i (-1 for none), setting it,
  // and the program's function-key code (#UKEY).
  int (*calbrix_key)() = nullptr;
  int (*calbrix_extend_char)(int key) = nullptr;
  int (*calbrix_special)(int i) = nullptr;
  int (*calbrix_set_special)(int i, int key) = nullptr;
  void (*calbrix_set_fkey)(int code) = nullptr;
  // In web mode the browser is told of cursor moves (1-based), erasures
  // (display 1, line 0), a change of the current attribute (before it),
  // and a switch of the screen width (1 wide).
  void (*web_cursor)(int row, int col) = nullptr;
  void (*web_erase)(int display) = nullptr;
  void (*web_attribute)() = nullptr;
  void (*web_width)(int wide) = nullptr;
  // In web mode a screen operation the browser performs itself: a line
  // inserted (49) or deleted (50) at the cursor row, print pass-through on
  // (53) or off (54). 0, or -1 when its row did not go back.
  int (*web_screen_op)(int code) = nullptr;
  // A WINDOWS routine (its slot) in web mode: its result, or
  // kWebRoutineNotHandled when the package acts as it does without web mode.
  int (*web_window)(int slot) = nullptr;
};

inline constexpr int kWebRoutineNotHandled = -32768;

ScreenHooks& screen_hooks();
// The job's trace switches, 0 while no trace_flags entry is filled.
int screen_trace_flags();
