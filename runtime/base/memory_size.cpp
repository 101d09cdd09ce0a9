/*
 * Measures growth as the distance between two sbrk(0) readings, so memory that malloc maps outside
 * the program break is not counted. Before uMEMSIZEinit has run the answer is 0.
 */
#include "base/memory_size.h"

#include <unistd.h>

#include <string>

namespace {
const char* g_start_break = nullptr;
std::string g_argument0;

const char* program_break() { return static_cast<const char*>(sbrk(0)); }
}  // namespace

void uMEMSIZEinit(const char* argument0) {
  g_start_break = program_break();
  g_argument0 = argument0 ? argument0 : "";
}

int32_t uUSERmem_used() {
  if (g_start_break == nullptr) return 0;
  return static_cast<int32_t>(program_break() - g_start_break);
}
