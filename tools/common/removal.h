// Removal of an installation: the test for live jobs, the stop of the
// clean-up daemon, and the removal of the segments, the semaphore set, the
// message queue or the shared file. Each failed step is shown and logged and
// leaves the installation counted as installed.
#pragma once

#include <cstdio>
#include <string>

#include "common/installation.h"

// True when a job record in use names a process of the installation.
bool any_active_jobs(const Installation& inst);
// Kills the installation's daemon when one runs, retrying twice a second
// apart.
void kill_obit(const Installation& inst);
// A window that a step shows its texts in, in window mode: the monitor
// gives one, so that these steps need none of its window code. Rows and
// columns are the window's own.
struct RemovalWindow {
  virtual ~RemovalWindow() = default;
  virtual void clear() = 0;
  virtual void say(int row, int col, const std::string& text) = 0;
  // Shows the window until a key is pressed.
  virtual void wait_key() = 0;
};
// Removes the message queue key, with a warning when it is missing or
// cannot be removed: printed, or in the window when one is given.
void kill_msg(int key, RemovalWindow* window = nullptr);
struct RemovalOptions {
  bool stop_daemon = true;   // else the daemon ends at its next pass
  bool remove_queue = true;  // the installation's job-message queue
  RemovalWindow* window = nullptr;  // window mode: the monitor's error window
};
// Stops the daemon, removes both segments and the set, and the installation's
// job-message queue (9998 for the default keys). True
// when the segments and the set went; else it waits for the operator's line,
// or in window mode for a key.
bool kill_shm(Installation& inst, const RemovalOptions& options = {});
// Closes and deletes the shared file; true when it went.
bool kill_shfile(Installation& inst);

// Waits used while clearing semaphores; the defaults are the monitor's.
struct SemClearTimes {
  int alarm = 10;     // seconds to wait for a taken semaphore
  int retry = 2;      // pause after freeing it by force
  int between = 3;    // pause after each further cleared semaphore
};
// Clears every taken semaphore of the installation: it waits up to the
// alarm for the holder to give it back, else frees it by force and waits
// again; once taken it is given back. Each semaphore's text goes to row 1,
// column 1 of the window when one is given. Returns the number cleared.
int reset_semaphores(Installation& inst, const SemClearTimes& times = {}, std::FILE* out = stdout,
                     RemovalWindow* window = nullptr);
