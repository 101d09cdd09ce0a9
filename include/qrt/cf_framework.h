// What the run-time calls in the component framework library libcfqrt, and
// what the library calls back in the run-time.
#pragma once

#include "qrt/export.h"

extern "C" {
// Registers the framework's call package "CF" (one of the packages'
// initialisers); ends the process with status 1 when it cannot.
int uCFinit(void);
// The framework's part of the job's clean-up: closes every client
// connection of the process.
void CFEXIT(void);
// The debug mode's input and output through the run-time's console: one
// line into buffer (size bytes) by the line input; a text written and
// flushed.
int InputString(char* buffer, int size);
void OutputString(const char* text);
void DummySVCEXIT(void);
// Closes every client connection.
void DummySVCDISCONNECT(void);
int DummyFunction(void);

// ---- in the run-time, exported for the library ----
// One line of the line input into buffer (257 bytes): its length.
QRT_EXPORT int uGETS(char* buffer, int flag);
QRT_EXPORT void uCONstr(const char* text);
QRT_EXPORT void uCONflush(void);
// The job uses the framework's debug mode; the job serves requests.
QRT_EXPORT void uCFDBGcalled(void);
QRT_EXPORT void uCFNEXTcalled(void);
}
