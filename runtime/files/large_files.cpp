// Large-file layer switches. Every host file is opened with 64-bit offsets,
// so large-file mode only changes what the job reports and which IPC keys it uses.
#include "files/large_files.h"

#include <cstdio>

namespace {
int g_log_calls = 0;
int g_large = 0;
}  // namespace

void LFS_Log_Calls(int on) { g_log_calls = on; }

void LFS_log(const char* format, int value) {
  if (!g_log_calls) return;
  std::fprintf(stderr, format, value);
}

int LFS_Init(int large) {
  g_large = large ? 1 : 0;
  return 0;
}

int LFS_LargeFilesAllowed() { return g_large; }
