/*
 * Holds the job's one screen record and resets it together with the modules' own state.
 */
#include "screen/screen_state.h"
#include "screen/window_engine.h"

#include "screen/gui_protocol.h"
#include "screen/keyboard_map.h"
#include "screen/keystroke_file.h"
#include "screen/screen_output.h"
#include "screen/sm_record.h"
#include "screen/terminal_def.h"

constinit ScreenState screen_state;

void screen_state_reset() {
  // Assigns in place, so the references bound to its fields stay valid.
  screen_state = ScreenState{};
  terminal_definition_reset();
  uKBD_INIT();
  sm_record_reset();
  w2_reset();
  uScrOutClose();
  set_output_debug(0);
  gui_protocol_reset();
  keystroke_file_reset();
}
