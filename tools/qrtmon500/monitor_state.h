// What the monitor knows of its run: the program name, the installation's
// settings (raised by the command line) and whether the installation exists.
#pragma once

#include <string>

#include "common/shared_area_layout.h"

struct MonitorState {
  std::string program = "qrtmon500";  // base name, at most 13 characters
  InstallSettings settings;
  bool installed = false;
};

MonitorState& monitor();
// The installed or not-installed text, printed in text mode.
void show_installed();
// Reads one answer line of at most 80 characters (the rest is dropped);
// false at the end of the input.
bool read_answer(std::string& line);
