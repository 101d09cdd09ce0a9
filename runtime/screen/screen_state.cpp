#include "screen/screen_state.h"

#include "screen/screen_output.h"
#include "screen/sm_record.h"

ScreenState screen_state;

void screen_state_reset() {
  screen_state = ScreenState{};
  sm_record_reset();
  uScrOutClose();
}
