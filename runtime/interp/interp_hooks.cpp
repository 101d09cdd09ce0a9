/*
 * Keeps the one hook record that callers share.
 */
#include "interp/interp_hooks.h"

// Returns a reference, so stored entries persist between calls.
InterpHooks& interp_hooks() {
  static InterpHooks hooks;
  return hooks;
}
