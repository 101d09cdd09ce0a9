// "<n>" escapes in string literals and message records.
#pragma once

#include "base/base_state.h"

// Copies length bytes of source to destination, decoding "<digits>" into the
// byte of that value unless raw is set. Returns the number of bytes written.
int uDGs(const char* source, char* destination, int length, int raw);

