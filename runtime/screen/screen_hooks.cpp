#include "screen/screen_hooks.h"

ScreenHooks& screen_hooks() {
  static ScreenHooks hooks;
  return hooks;
}
