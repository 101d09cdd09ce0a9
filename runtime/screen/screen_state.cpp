#include "screen/screen_state.h"

ScreenState screen_state;

void screen_state_reset() { screen_state = ScreenState{}; }
