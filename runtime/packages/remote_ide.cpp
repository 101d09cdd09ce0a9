// Remote IDE link. No IDE client exists for this run-time yet, so the link
// never opens: notices go nowhere and no prompt is suppressed.
#include "packages/remote_ide.h"

#include "base/job_state.h"

namespace {
int g_suspended = 0;
}

int uQGLSourceChangeNotifySuspend(int on) {
  int old = g_suspended;
  g_suspended = on;
  return old;
}

void uQRT_IkeyChanged(int /*key*/) {}
void uRemFennickCmdFinished() {}
int uRemFennickSupressNextPrompt() { return 0; }
void RemoteFennickCloseDown() {}
