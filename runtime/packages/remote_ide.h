// The link to a remote IDE (option -D) and its notices.
#pragma once

// Suspends source-change notices (on) and returns the previous state.
int uQGLSourceChangeNotifySuspend(int on);
void uQRT_IkeyChanged(int key);
void uRemFennickCmdFinished();
int uRemFennickSupressNextPrompt();
void RemoteFennickCloseDown();
