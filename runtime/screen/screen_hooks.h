// What the screen layer calls in the layers above it. The shell fills the
// record once at start-up (install_layer_hooks); an empty entry leaves its
// step out.
#pragma once

struct ScreenHooks {
  // A hot key (201 and up) read at a key wait: 1 when the hot-key layer
  // handled it (ran its command), 0 when the key goes to the reader's
  // caller. It may leave the wait for a program line and not return.
  int (*hot_key)(int key) = nullptr;
};

ScreenHooks& screen_hooks();
