// What the store layer calls in the layers above it. The shell fills the
// record once at start-up (install_layer_hooks); every entry is optional,
// and an empty one leaves its step out.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct WorkspaceUse;
struct LevelStateRec;

struct StoreHooks {
  // A warning of the line translator about the line being translated (the
  // verbose name-length warnings of the name tables).
  void (*syntax_warning)(int n) = nullptr;
  // Where the line table's notes go ("% Line ... being overwritten."); the
  // console when empty.
  void (*line_message)(const char* text) = nullptr;
  // What a failed load leaves: an empty level, cleared as NEW clears it.
  void (*clear_after_failed_load)() = nullptr;
  // Program levels saved below the current one are moved out of the pool by
  // the level module: it writes the oldest saved level held in memory to the
  // swap file, closes the gap and returns true, or returns false when none
  // can be moved.
  bool (*swap_out)() = nullptr;
  // A job-private scratch file: prefix plus random characters in BBTMP
  // (else the current directory), already unlinked; its descriptor, or -1
  // with errno set.
  int (*make_temp)(const char* prefix) = nullptr;
  // The run state of the layers above into, and out of, the state record of
  // a level being left or returned to.
  void (*level_save)(LevelStateRec* record) = nullptr;
  void (*level_restore)(const LevelStateRec* record) = nullptr;
  // The run state of the layers above (stacks, handlers, DATA pointer,
  // current line) as the last section of a program file saved with values,
  // and back from one: the reader gets the section of a file of the given
  // magic and answers 0, or the load error when the section is damaged.
  void (*run_state_write)(std::vector<unsigned char>* out) = nullptr;
  int (*run_state_read)(const unsigned char* state, std::size_t length, int magic) = nullptr;
  // The depth of the shared-library calls, whose levels are not the user's.
  int (*library_depth)() = nullptr;
  // The level stack changed (the monitor's swap-stack record follows it).
  void (*swap_stack_changed)() = nullptr;
  // Fill counts the tables' owners report for the workspace report.
  void (*workspace_use)(WorkspaceUse* use) = nullptr;
  // The last step of the program search: the name, taken as a file name of
  // the job's tree, replaced by the host path of its table link's target;
  // false when it is no table link (or links are not table links).
  bool (*program_link)(std::string* name) = nullptr;
};

StoreHooks& store_hooks();
