/*
 * Keeps one hook record, built with empty entries on first use.
 */
#include "store/store_hooks.h"

StoreHooks& store_hooks() {
  static StoreHooks hooks;
  return hooks;
}
