// What the run-time calls in the component framework library libcfqrt, and
// what the library calls back in the run-time.
#pragma once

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

// ---- in the run-time ----
// One line of the line input into buffer (257 bytes): its length.
int uGETS(char* buffer, int flag);
void uCONstr(const char* text);
void uCONflush(void);
// The job uses the framework's debug mode; the job serves requests.
void uCFDBGcalled(void);
void uCFNEXTcalled(void);
}
