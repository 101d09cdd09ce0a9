// The debugger window: a window the program names "DEBUG", brought up
// cleared where the debugger stops a program (break points, watch points,
// interrupts, STOP and reported errors) so that its texts go there, and put
// away again when a program starts or goes on. Without such a window, or
// with windows off, the texts stay where the output is.
#pragma once

// Marks the window as wanted; with windows on, clears and shows the window
// "DEBUG" when it exists.
void uDBwindow_on();
// When the window was wanted, exists and is shown: it is erased and hidden.
// NEW, RUN, RUNL and CON call it.
void uDBwindow_off();
