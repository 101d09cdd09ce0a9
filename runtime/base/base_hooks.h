// What the base layer calls in the layers above it. The shell fills the
// record once at start-up (install_layer_hooks); every entry is optional,
// and an empty one leaves its step out, as a unit test without the upper
// layers has it.
#pragma once

#include <cstdint>

struct IdeRequest;

struct BaseHooks {
  // --- the error path ---
  // Input state reset at every error (zero-time input, echo, timed input).
  void (*reset_input)() = nullptr;
  // EVAL mode: takes the error and does not return; false when not in EVAL.
  bool (*eval_takes)(int n) = nullptr;
  // Error position of the current line: (node, line number, label).
  void (*current_position)(int32_t* node, int32_t* line_no, int32_t* label) = nullptr;
  // Inside a DEF FN: resets its state, gives the call site; false outside one.
  bool (*def_fn_position)(int32_t* node, int32_t* line_no, int32_t* label) = nullptr;
  // Ends the statement in progress (with_end_cleanup 0 for the ON ERR jump).
  void (*end_statement)(int with_end_cleanup) = nullptr;
  // Positions the program at a line reference (-1 no line); false when the
  // line is not valid.
  bool (*goto_line)(int32_t line, int skip_operand) = nullptr;
  // The line operand of the statement being run (ON ERR / ON IKEY target).
  int32_t (*line_operand)() = nullptr;
  // Ends the program as END does.
  void (*end_program)() = nullptr;
  // The shared-library layer prints its own stop message: true when it did.
  bool (*own_stop_message)() = nullptr;
  // Brings up the debugger window.
  void (*debug_window)() = nullptr;
  // Releases the semaphores this process holds (fatal end).
  void (*release_semaphores)() = nullptr;
  // The current program's name changed (the job's record shows it).
  void (*program_named)() = nullptr;

  // --- the lines a report names ---
  // The number text of the line at node (at most 31 characters) and its
  // physical line; without it a report gives the recorded line number.
  void (*line_text)(int32_t node, char* number_text, int32_t* physical) = nullptr;
  // The node of the current line into *node; false when no program is laid
  // out.
  bool (*current_node)(int32_t* node) = nullptr;
  // The name of the file open on channel, nullptr when none.
  const char* (*channel_name)(int channel) = nullptr;

  // --- the web back end ---
  // Sends a message text to the web client.
  void (*web_send)(const char* text) = nullptr;
  // Ends web mode (a fatal end in web mode).
  void (*end_web_mode)() = nullptr;
  // In web mode: the next typed character (from the requests), one
  // character of terminal output, and an input field of that length.
  int (*web_key)() = nullptr;
  void (*web_out)(int c) = nullptr;
  // A run of printable characters (0x20-0x7E) for the browser in one call.
  void (*web_out_text)(const char* text, int n) = nullptr;
  void (*web_in_field)(int length) = nullptr;
  // The next input field is timed (seconds); jump 1: its time-out abandons
  // the input.
  void (*web_timeout)(int seconds, int jump) = nullptr;

  // --- the terminal and the host commands ---
  // Writes what the print buffer holds (before the keyboard waits and before
  // a host command runs).
  void (*flush_print_buffer)() = nullptr;
  // Parks every pooled channel descriptor, each channel's position kept for
  // its reopen (a host command with BBSHUTDOWN).
  void (*park_channels)() = nullptr;
  // Hands the screen to a host command and takes it back afterwards.
  void (*screen_release)() = nullptr;
  void (*screen_resume)() = nullptr;
  // The next key through the keyboard map; without it the bytes as read.
  int (*read_key)() = nullptr;
  // A remote IDE command read from the terminal's input.
  void (*ide_command)(const IdeRequest& request) = nullptr;
  // The run-mode word is about to change (window layer, remote IDE).
  void (*run_mode_changed)(int mode) = nullptr;

  // --- notices to the remote IDE link (option -D); each does nothing while
  // the link is off ---
  // A break point was set (1) or cleared (0) at line (-1: all of them).
  void (*ide_breakpoint)(int set, int line) = nullptr;
  // The run state: 0 command line read, 1 stopped, 2 running, 3 INPUT, 4 EDIT.
  void (*ide_run_state)(int state, int value1, int value2) = nullptr;
  void (*ide_debug_message)(const char* text) = nullptr;
  void (*ide_code_trace)(int line, const char* text1, const char* text2, int number) = nullptr;
  void (*ide_run_started)() = nullptr;
  // The IDE's answer whether skipped code is shown; 0 without the link.
  int (*ide_ask_copy_if_branch)() = nullptr;
  // The program changed (loaded, cleared, restarted, a line stored, a file
  // entered).
  void (*ide_source_changed)() = nullptr;
  void (*ide_ikey_changed)(int key) = nullptr;
  // RUN and CON: the next prompt is shown again.
  void (*ide_prompt_wanted)() = nullptr;

  // --- job messages ---
  // Takes the job messages waiting for this job once SIGUSR2 announced them
  // (normal context: a message may deliver an interrupt or raise an error).
  void (*take_job_messages)() = nullptr;
  // The line editor begins (1) or ends (0) reading a line: the job's record
  // shows whether it waits at its keyboard, the one state in which other
  // jobs may type into it.
  void (*keyboard_line_wait)(int waiting) = nullptr;

  // --- settings ---
  // A setting was stored: the initialisers that depend on settings run
  // again (at_startup 1 while the configuration file is read).
  void (*setting_stored)(const char* name, int at_startup) = nullptr;
  // A BBKEY entry is about to be stored (it changes the program's key).
  void (*program_key_setting)(const char* value) = nullptr;

  // --- hang-up ---
  // The hang-up actions 2 to 7 of the layers above (SWAP, CHAIN or RUN of
  // the action's program, an interrupt, GOTO or GOSUB of its line). They
  // leave by the jump that resumes the engine; an interrupt returns 1 with
  // the interrupt pending; 0 when the action has nowhere to go.
  int (*hangup_act)(int action) = nullptr;

  // --- the dialect modules ---
  // The Calbrix file and command hook (uCXintface): operation, a length or
  // a channel, a text (changed in place by operation 4).
  void (*calbrix_intface)(int operation, int a, char* b) = nullptr;

  // --- the end of the job ---
  // The clean-up sequence of the layers above, run once by uEXIT.
  void (*clean_up)() = nullptr;
};

BaseHooks& base_hooks();
