// The window package's routines in web mode: each sends one row of the open
// "ProcessScreen" request in place of drawing or of a graphical-client
// command. Window and menu names go upper-cased and cut to 10 characters;
// rows and columns that the program gives from 1 go from 0.
#pragma once

// The routine's result for the WINDOWS package slot, or
// kWebRoutineNotHandled (screen_hooks.h) for a routine not sent here. With
// no request open a routine sent here does nothing and reports success.
int web_window_routine(int slot);

// Web window handles: 0 at WINIT, one more for each window made, one less
// for each deleted.
extern int uCFWebHandleCount;
