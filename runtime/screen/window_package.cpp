// The WINDOWS package: registration and dispatch.
#include "screen/window_package.h"

#include <cstdio>
#include <cstdlib>

#include "base/base_state.h"
#include "base/console.h"
#include "base/error_numbers.h"
#include "base/messages.h"
#include "qrt/config_access.h"
#include "screen/gui_objects.h"
#include "screen/package_args.h"
#include "screen/screen_hooks.h"
#include "screen/screen_state.h"
#include "screen/window_routines.h"

namespace {

// Connects BASIC calls to the window and GUI object handlers. uETIinit registers the names with
// uETI as their common entry; uETI then works from the routine's number and argument count. A call
// may be answered by the web hook, by the no-window mode or by a handler, in that order, and its
// code goes into the error variable found by er_var_pos. The flow relies on usr::rtn and
// usr::raise not coming back, as no return follows them.
constexpr int kTraceCall = 128;
// Routine numbers are positions in kNames, so these must change with any reordering of that table.
constexpr int kWinit = 0, kWon = 15, kWoff = 16, kSetGuiOpt = 33, kWminimise = 24, kWresize = 26;
constexpr int kGetNumber = 41, kGetColour = 62, kGetColor = 64;

// GETNUMBER's and GETCOLOUR's number is -1 unless a browser or a graphical
// client answers.
void preset_number_answer(int n, int args) {
  // The answer's argument sits just before the error variable: 2 for GETNUMBER, 3 for both colour
  // spellings. Arguments of another kind than a numeric variable are left alone.
  const int p = n == kGetNumber ? 2 : (n == kGetColour || n == kGetColor) ? 3 : 0;
  if (p > 0 && args >= p && usr::atype(p) == kArgNumVar) usr::nput(p, -1);
}

// The order is the numbering: kErrPos and the handler lookups use the same index.
const char* const kNames[kWindowRoutines] = {
    "WINIT", "WCREATE", "WDELETE", "WHIDE", "WSHOW", "WMOVE", "WTOP", "WBOTTOM", "WSTAT", "MCREATE",
    "MDELETE", "MACTION", "WERASE", "MFKEY", "WMAKE", "WON", "WOFF", "WTITLE", "WCLEAR", "BOX", "WINFO",
    "WSREGION", "WSCROLLUP", "WSCROLLDOWN", "WMINIMISENOTSUPPORTED", "WATSAY", "WRESIZE", "MESSAGEBOX",
    "HOTSPOT", "FILEBROWSE", "FILETRANSFER", "CLEARHOTSPOTS", "STATUSMESSAGE", "SETGUIOPT", "TEXTBOX",
    "BUTTON", "CHECKBOX", "LISTBOX", "DELETEWO", "EDITBOX", "GETTEXT", "GETNUMBER", "DDEMESSAGE", "SETHELP",
    "ENABLEWO", "SETFOCUS", "ADDMENU", "SETTEXT", "SETNUMBER", "COMBOBOX", "RADIOBUTTON", "ADDITEM",
    "DELITEM", "SHOWWO", "GETGUIOPT", "AXCREATE", "AXCALL", "AXSET", "AXGET", "AXEVENT", "SETXTRAINF",
    "GETXTRAINF", "GETCOLOUR", "SETCOLOUR", "GETCOLOR", "SETCOLOR", "SETLEN", "HOTSPOTATTR", "GETWOTYPE",
    "LISTVIEW", "ADDCOLUMN", "ADDLVITEM", "ADDLVSUBITEM", "BEGINUPDATE", "ENDUPDATE", "RICHEDITBOX", "GON",
    "GOFF"};

// The error variable's position per slot (WRESIZE's depends on the count).
const signed char kErrPos[kWindowRoutines] = {
    1, 3, 2, 2, 2, 4, 2, 2, 4, 7, 2, 3, 1, 4, 7, 1, 1, 4, 2, 5, 3, 3, 2, 2, -1, 6, 2, 4, 9, 4, 4, 1, 2, 3, 9,
    8, 8, 8, 2, 8, 3, 3, 3, 3, 3, 2, 6, 3, 3, 8, 8, 4, 3, 3, 3, 10, 4, 4, 4, 5, 4, 4, 4, 4, 4, 4, 3, 5, 3, 8,
    6, 6, 5, 2, 2, 8, 1, 1};


}  // namespace

// Several engine codes share one program code, so the mapping cannot be reversed: -2 and -1 both
// give 5. Codes not listed, 0 included, pass through.
int map_w2_err(int code) {
  switch (code) {
    case -13: case -12: case -11: case -10: case -8: case -7: case -6: return 99;
    case -9: return 9;
    case -5: return 6;
    case -4: return 3;
    case -3: return 4;
    case -2: case -1: return 5;
    case 10: return -1;
    default: return code;
  }
}

int er_var_pos(int n, int user_args) {
  if (n < 0 || n >= kWindowRoutines || n == kWminimise) return -1;
  // With three or more arguments the variable is the sixth, so a call with four counts as passing
  // none.
  if (n == kWresize) return user_args >= 3 ? 6 : 2;
  return kErrPos[n];
}

void uETI() {
  const int n = usr::function();
  const int args = usr::narg();
  const int p = er_var_pos(n, args);
  if (p < 0) usr::raise(kErrBadOperand);
  preset_number_answer(n, args);
  // In web mode the browser shows the windows and objects.
  if (uCFWeb && screen_hooks().web_window) {
    const int code = screen_hooks().web_window(n);
    // The hook may decline a routine, which then takes the ordinary path below. A code it does
    // return is stored without map_w2_err.
    if (code != kWebRoutineNotHandled) {
      if (args >= p) usr::nput(p, code);
      usr::rtn();
    }
  }
  if (uNOWIN && n != kWinit && n != kWon && n != kWoff && n != kSetGuiOpt) {
    // Stored directly: through map_w2_err this -1 would become 5.
    if (args >= p) usr::nput(p, -1);
    usr::rtn();
  }
  int code;
  if (n == kWinit) {
    code = uWinit();
    // Positive results of uWinit count as success; without this they would reach the program as
    // errors.
    if (code > 0) code = 0;
  } else {
    WindowHandler h = window_handler(n);
    if (!h) h = gui_object_handler(n);
    if (!h) {
      // A routine whose handler is not part of the run-time yet.
      if (screen_trace_flags() & kTraceCall) {
        char text[kErrTextMax + 1];
        uBER(kErrNoRoutineHandler, text, sizeof text);
        uCONstr("\n");
        uCONstr(text);
        uCONflush();
      }
      usr::raise(kErrBadOperand);
    }
    code = h();
  }
  if (args >= p) {
    usr::nput(p, map_w2_err(code));
    usr::rtn();
  }
  // With no error variable to hold it, a non-zero code fails the CALL instead of being lost.
  if (code != 0) usr::error();
  usr::rtn();
}

int uETIinit() {
  if (usr::init("WINDOWS", uETI, kWindowRoutines, kNames) != 0) {
    std::fputs("FAILURE IN WINDOWS INITIALISE\n", stderr);
    std::exit(1);
  }
  // The graphical client is asked for the cursor at every read.
  const char* update = uGETenv("BBGUICURSORUPDATE");
  // An unset variable means off, and only a capital Y in first place switches it on.
  bForceQGXCursorUpdate = update && update[0] == 'Y';
  return 0;
}
