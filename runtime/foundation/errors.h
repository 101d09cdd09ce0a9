// Run-time errors, the return to the command loop and fatal ends.
#pragma once

// Thrown by uBEGIN: unwinds to the command loop, which acts on code
// (0 new prompt, 1 after an error message, 2 interrupt key, 3 and 10 resume
// the engine, 4 end of a timed input, 5 after NEW, 20 becomes 10).
struct LoopJump {
  int code;
  int error;  // the run-time error that caused it, 0 for none
};

[[noreturn]] void uBEGIN(int code);
[[noreturn]] void uRTERR(int n);
[[noreturn]] void uFATAL(int n);
