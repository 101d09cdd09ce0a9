// Web back end. The service itself is not part of this run-time yet, so web
// mode cannot be entered: CFWeb_main refuses and uCFWeb stays 0.
#include "packages/web_backend.h"

#include "base/job_state.h"

int CFWeb_main(int /*argc*/, char** /*argv*/) { return -1; }

void CFWebTerminate() { uCFWeb = 0; }
