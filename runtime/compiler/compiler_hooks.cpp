/*
 * Hands out one shared hook table, built on the first call.
 */
#include "compiler/compiler_hooks.h"

CompilerHooks& compiler_hooks() {
  static CompilerHooks hooks;
  return hooks;
}
