// What the files layer calls in the layers above it and in its sibling, the
// screen layer. The shell fills the record once at start-up
// (install_layer_hooks); an empty entry leaves its step out.
#pragma once

struct FilesHooks {
  // Reads the terminal definition file at path for channel 16: 0, or -1
  // when it cannot be read (the channel start-up then ends the job).
  int (*read_terminal_definition)(const char* path) = nullptr;
  // The terminal's input state from the definition: the interrupt key, the
  // terminators, then the keyboard in raw mode.
  void (*terminal_input_setup)() = nullptr;
  // Appends lines to the consolidated log (the job table's log lines).
  void (*consolidated_log)(const char* text) = nullptr;
};

FilesHooks& files_hooks();
