// Commands of the remote IDE on the terminal's input stream: ESC "%", a
// command letter and its parameters. A number is up to 7 decimal digits
// ended by ";"; a text is a number n followed by n bytes. Only terminal bytes
// are read as commands; bytes typed in by job messages never are.
#pragma once

#include <string>

struct IdeRequest {
  char letter = 0;    // "A" to "J"
  int digit = -1;     // "B" and "J": the one-digit parameter
  long number = -1;   // "F": the watch number
  std::string text;   // "B", "C", "E"
};

// Reads the bytes after ESC "%" through next (one byte, or -1 when none came
// in time); every byte read is appended to consumed. True when they formed a
// command, which is then in request.
bool read_ide_command(int (*next)(), std::string& consumed, IdeRequest& request);

// A recognised command goes to the IDE link's hook (base_hooks); without
// one the request is only kept as the last one.
const IdeRequest& last_ide_request();
void store_ide_request(const IdeRequest& request);
