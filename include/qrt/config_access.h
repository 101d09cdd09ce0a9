// The one accessor through which every setting is read. A value in the
// process environment wins over the same name in the configuration file
// named by BBENV. Exported: the framework library calls back into it.
#pragma once

#include "qrt/export.h"

extern "C" {
// Value of name, or nullptr when unset. An empty file entry counts as unset;
// an empty environment value is an empty text.
QRT_EXPORT const char* uGETenv(const char* name);
// Sets one entry from "NAME=VALUE"; 0 or a negative code.
int uPUTenv(const char* text, int at_startup);
}
