// A stand-in for the Linkvane library: every message is appended as one line
// to the file named by LKVBB_LOG, with the data in hexadecimal.
#include <cstdio>
#include <cstdlib>

namespace {
FILE* log_file() {
  const char* path = std::getenv("LKVBB_LOG");
  return path ? std::fopen(path, "a") : nullptr;
}
}  // namespace

extern "C" {

__attribute__((visibility("default"))) int SendLKVMessage(int kind, const char* name, long record, const void* data,
                                                          int length, long offset) {
  FILE* f = log_file();
  if (!f) return 0;
  std::fprintf(f, "kind=%d name=%s record=%ld offset=%ld length=%d data=", kind, name ? name : "", record, offset,
               length);
  const auto* p = static_cast<const unsigned char*>(data);
  for (int i = 0; p && i < length; ++i) std::fprintf(f, "%02X", p[i]);
  std::fprintf(f, "\n");
  std::fclose(f);
  return 0;
}

#ifndef LKVBB_WITHOUT_ID_STRING
__attribute__((visibility("default"))) int LKV_BB_SETIDSTRING(const char* text) {
  FILE* f = log_file();
  if (!f) return 0;
  std::fprintf(f, "id=%s\n", text ? text : "");
  std::fclose(f);
  return 0;
}
#endif
}
