// What the run-time calls in the component framework library libcfqrt.
#pragma once

extern "C" {
// Registers the framework's call package "CF" (one of the packages'
// initialisers); ends the process with status 1 when it cannot.
int uCFinit(void);
// The framework's part of the job's clean-up.
void CFEXIT(void);
}
