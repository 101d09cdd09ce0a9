// Configuration table: entries read from the BBENV file, behind the process
// environment.
#include "qrt/config_access.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {
// Looks a name up in the process environment first, then in this table, which uPUTenv fills; a
// name the environment holds cannot be stored (-3). A pointer into the table may dangle after the
// next store.
std::vector<std::string> g_entries;  // "NAME=VALUE"
}

extern "C" const char* uGETenv(const char* name) {
  if (const char* v = std::getenv(name)) return v;
  size_t n = std::strlen(name);
  // The '=' must follow at once, so BB does not match BBKEY=1; an empty value reads as unset.
  for (const auto& e : g_entries)
    if (e.size() > n && e.compare(0, n, name) == 0 && e[n] == '=')
      return e.size() == n + 1 ? nullptr : e.c_str() + n + 1;
  return nullptr;
}

extern "C" int uPUTenv(const char* text, int /*at_startup*/) {
  const char* eq = std::strchr(text, '=');
  if (!eq) return -2;
  std::string name(text, static_cast<size_t>(eq - text));
  if (std::getenv(name.c_str())) return -3;
  for (auto it = g_entries.begin(); it != g_entries.end(); ++it)
    if (it->compare(0, name.size() + 1, name + "=") == 0) { g_entries.erase(it); break; }
  g_entries.emplace_back(text);
  return 0;
}
