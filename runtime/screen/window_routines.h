// The window layer of the WINDOWS package: named windows for BASIC programs,
// kept in the name table over the window engine, the layer's start and the
// switches that turn windows on and off. Handlers read their CALL through the
// user-subroutine interface and return a code: 0, the package's own positive
// codes (1 unknown name, 2 name in use, 5 too large, 8 description too
// short, 9 table full), -1 when windows are configured off, or an engine
// code that the dispatcher maps.
#pragma once

#include <cstdint>
#include <string>

// Window flags as the program gives them.
constexpr int kWinFrame = 1;
constexpr int kWinTitle = 2;
constexpr int kWinShadow = 4;
constexpr int kWinMenuStays = 8;
constexpr int kWinSwapNormal = 16;
constexpr int kWinMenuKeeps = 64;

// Codes of the package.
constexpr int kWinUnknown = 1;
constexpr int kWinNameUsed = 2;
constexpr int kWinTooLarge = 5;
constexpr int kWinNoRoom = 6;
constexpr int kWinTooShort = 8;
constexpr int kWinTableFull = 9;
constexpr int kWinNotAvailable = 12;

// Starts or restarts the window layer: the store emptied, the engine started,
// the name and menu tables emptied, the base display made, shown and made
// current. Its handle, or a failure (windows then go off).
int uWinit();
// Makes a named window (row, col: 0-based outer top left; rows, cols: outer
// size); map is the 16-byte attribute map.
int uWadd(const char* name, int row, int col, int rows, int cols, int flags, const uint8_t* map);
int uWON();
int uWOFF();

// Look-ups: the entry of a name (the first 10 characters, case-blind), of a
// handle, the handle of a name; -1 when none.
int uWfind(const char* name);
int htow(int handle);
int namtoh(const char* name);
int uWflags(int i);
// As WSHOW, WHIDE and WDELETE: 1 for an unknown name.
int uWshowit(const char* name);
int uWhideit(const char* name);
int uWremove(const char* name);
void uWclear(int i);
void uWstats(int i, int* rows, int* cols);
// The current window's name, empty when it has no entry.
void uWGetCurWinName(char* buf);
// BOX: 1-based coordinates on the current window.
int uDrawBox(int r1, int c1, int r2, int c2, int clear);
// The top window current, or the base display when none is shown.
void uWtop_current();
// The base display current again (the prompt after a program stopped).
void uWprompt_window();
// Windows in use, for SYS(50).
int uWGetNumWindows();

// Client texts through the terminal's character map: outward every
// character with a pair becomes the pair's second byte, inward through the
// inverse map; each only while its switch is on.
void uWTranslateOutward(std::string& text);
void uWTranslateInward(std::string& text);
// The two switches from BBGUIMAP: its first character "1" turns outward
// translation on, its second inward.
void read_gui_map();

// The handlers of the package's routines, by slot.
using WindowHandler = int (*)();
WindowHandler window_handler(int slot);
