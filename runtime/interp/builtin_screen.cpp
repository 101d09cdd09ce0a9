#include "interp/builtin_routines.h"
void builtin_screen_routines(BuiltinRoutine*) {}
