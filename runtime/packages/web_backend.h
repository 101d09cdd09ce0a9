// The web back end: a job started for the web screen service takes one
// request's program and ends.
#pragma once

// Starts web mode with the whole argument vector; 0 when the service is up.
int CFWeb_main(int argc, char** argv);
// Ends web mode (first step of the clean-up).
void CFWebTerminate();
