// What the files layer calls in the layers above it and in its sibling, the
// screen layer. The shell fills the record once at start-up
// (install_layer_hooks); an empty entry leaves its step out.
#pragma once

struct FilesHooks {
  // Reads the terminal definition file at path for channel 16, then the
  // printer definitions (a failure ends the job) and the console map: 0, or
  // -1 when the terminal definition cannot be read (the channel start-up
  // then ends the job).
  int (*read_terminal_definition)(const char* path) = nullptr;
  // The terminal's input state from the definition: the interrupt key, the
  // terminators, then the keyboard in raw mode.
  void (*terminal_input_setup)() = nullptr;
  // Printer definitions: the sequence of printer type's code (what 0), its
  // init (1) or term (2) sequence into buffer; the length, 0 when the type
  // has none, -1 when the type has no definition.
  int (*printer_sequence)(int type, int code, unsigned char* buffer, int what) = nullptr;
  // Printer character maps: a printer channel was opened on device (its map
  // becomes the one in force), a channel closes, and the byte that goes to
  // the printer for c printed on channel.
  void (*printer_map_open)(int channel, const char* device) = nullptr;
  void (*printer_map_close)(int channel) = nullptr;
  int (*printer_map_char)(int channel, int c) = nullptr;
};

FilesHooks& files_hooks();
