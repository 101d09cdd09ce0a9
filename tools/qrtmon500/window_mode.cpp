/*
 * Starts and ends window mode and runs its main menu. Once PIO_init has succeeded, w2_init gives
 * the window engine its store, builds the welcome window and sets wm.on last, so window_mode()
 * stays false after a failed start. w2_main_menu fills that window for the time of one choice, and
 * w2_fini erases the windows before it closes the console under them.
 */
#include "qrtmon500/window_mode.h"

#include "qrtmon500/monitor_menus.h"
#include "qrtmon500/window_console.h"
#include "qrt/config_access.h"
#include "screen/screen_manager.h"
#include "screen/window_engine.h"
#include "screen/window_store.h"
#include "store/store_state.h"

#include <vector>

namespace {

// The window store's area: the welcome, report, semaphore, error and
// confirmation windows with the menus' windows fit with room to spare.
constexpr size_t kWindowStore = 2 * 1024 * 1024;

struct WindowMode {
  bool on = false;
  std::vector<uint8_t> store;
  int welcome = -1;
  int main_menu = -1;
};

WindowMode wm;

}  // namespace

int w2_init() {
  const char* term = uGETenv("BBTERM");
  if (!term || !*term) return 1;
  if (PIO_init(term) != 0) return -1;
  wm.store.assign(kWindowStore, 0);
  // The engine gets a raw pointer into this vector, so wm.store must not be resized while window
  // mode is on.
  uWBASE = wm.store.data();
  MAX_WSTORE = static_cast<int32_t>(wm.store.size());
  uWSinit();
  W2_Initialise(-1);
  SM_EraseDisplay();
  SM_CursorOff();
  wm.welcome = W2_CreateLogicalDisplay(24, 80);
  W2_FrameWindow(wm.welcome, -1, nullptr);
  W2_TitleWindow(wm.welcome, -1, -1, -1, "Welcome");
  W2_ShadowWindow(wm.welcome, -1, -1, -1);
  MN_Initialise(-1);
  wm.on = true;
  return 0;
}

bool window_mode() { return wm.on; }

void w2_fini() {
  if (!wm.on) return;
  wm.on = false;
  W2_EraseAllWindows();
  SM_CursorOn();
  SM_EraseDisplay();
  PIO_fini();
}

int w2_main_menu(const std::vector<StatusText>& status,
                 const std::vector<std::pair<char, std::string>>& rows) {
  W2_ClearLogicalDisplay(wm.welcome);
  for (const StatusText& s : status) W2_AtSay(wm.welcome, s.row, s.col, s.text.c_str(), 0);
  W2_SetPhysicalWindow(wm.welcome, 14, 52);
  W2_PositionWindowOnScreen(wm.welcome, 5, 26);
  W2_ShowWindow(wm.welcome);
  // Built on the first call and kept: later calls must pass the same rows in the same order for
  // the returned index to fit.
  if (wm.main_menu < 0) {
    wm.main_menu = MN_CreateMenu(kMnDropDown);
    for (size_t i = 0; i < rows.size(); ++i) {
      const int id = static_cast<int>(i) + 1;
      const char name[2] = {rows[i].first, 0};
      MN_AddItem(wm.main_menu, id, name, rows[i].second.c_str());
      if (i) MN_SeperateBefore(wm.main_menu, id);
    }
    MN_FrameMenuWindow(wm.main_menu, -1);
    MN_PositionMenuWindow(wm.main_menu, 2, 2);
    MN_TitleMenuWindow(wm.main_menu, -1, -1, -1, "monitor");
    MN_ShadowMenuWindow(wm.main_menu, -1, -1, -1);
  }
  const int choice = MN_ActionMenu(wm.main_menu);
  W2_HideWindow(wm.welcome);
  W2_ClearLogicalDisplay(wm.welcome);
  // Item ids start at 1, so id 3 becomes row index 2; 0 or less becomes -1.
  return choice > 0 ? choice - 1 : -1;
}
