/*
 * Hands out one hook record, built empty on first call.
 */
#include "base/base_hooks.h"

BaseHooks& base_hooks() {
  static BaseHooks hooks;
  return hooks;
}
