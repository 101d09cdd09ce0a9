// DEF FN user functions FNA to FNZ: the table of definitions and the small
// stack of active calls.
#pragma once

#include <cstdint>

constexpr int kUserFunctions = 26;
constexpr int kMaxFnCalls = 10;
constexpr int kUfnTableBytes = 104;
constexpr int kUfnNodeVersion = 7786;

// Escape routines: DEF, FN, FRTN, LDUM.
int uDEF();
int uFN();
int uFRTN();
int uLDUM();
void uUFNinit();
void uUFNclear();
// Unwinds every active call (after a run-time error).
void uUFNreset();
// The error position while a call is active: the outermost call's line.
bool user_function_position(int32_t* node, int32_t* line_no, int32_t* label);

// The table in level environment records (104 bytes, this job only) and
// in saved environments (26 big-endian node numbers; older versions hold
// 26 big-endian 2-byte line numbers). Return the bytes used.
int uEgufn(unsigned char* buffer);
int uEpufn(const unsigned char* buffer);
int uEsvufn(unsigned char* buffer);
int uEldufnQRT(const unsigned char* buffer, int version);

// Installs the escapes and the error-position hook.
void user_functions_install();

// The layer's record holds what this header defines.
#include "interp/interp_state.h"
