#include "interp/builtin_routines.h"
void builtin_table_routines(BuiltinRoutine*) {}
