// What the interp layer calls in the layers above it. The shell fills the
// record once at start-up (install_layer_hooks); every entry is optional,
// and an empty one leaves its step out.
#pragma once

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
};

InterpHooks& interp_hooks();
