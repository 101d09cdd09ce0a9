// The package table and start-up registration.
#include "interp/package_table.h"

#include <strings.h>

#include <cstring>

extern "C" int uCFinit(void);

PackageRecord packages[kMaxPackages];
int npak = 0;

// Slots of packages whose modules are not part of the run-time yet stay
// empty; the framework's initialiser is the last filled slot.
PackageInit uUSRpkgs[kUsrPkgSlots] = {
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, uCFinit, nullptr};
const int uNUSRpkg = kUsrPkgSlots;

namespace {
bool routine_known(const char* n) {
  for (int p = 0; p < npak; ++p)
    for (int r = 0; r < packages[p].count; ++r)
      if (packages[p].names[r] && std::strcmp(packages[p].names[r], n) == 0) return true;
  return false;
}

bool names_free(int count, const char* const* names) {
  for (int i = 0; i < count; ++i)
    if (names && names[i] && routine_known(names[i])) return false;
  return true;
}

int add(const char* name, int library, PackageDispatcher d, int count, const char* const* names) {
  if (npak >= kMaxPackages) return -1;
  PackageRecord& r = packages[npak];
  std::memset(r.name, 0, sizeof r.name);
  if (name) std::memcpy(r.name, name, strnlen(name, kPackageNameLen - 1));
  r.library = library;
  r.dispatcher = d;
  r.count = count;
  r.names = names;
  ++npak;
  return 0;
}
}  // namespace

extern "C" int USRinit(const char* name, PackageDispatcher dispatcher, int count,
                       const char* const* names) {
  if (!name || count < 0 || count > 128) return -1;
  char cut[kPackageNameLen] = {};
  std::memcpy(cut, name, strnlen(name, kPackageNameLen - 1));
  if (uUSRfind(cut) >= 0 || !names_free(count, names)) return -1;
  return add(cut, 0, dispatcher, count, names);
}

extern "C" int USRinit2(int number, PackageDispatcher dispatcher, int count,
                        const char* const* names) {
  if (count < 0 || count > 128 || !names_free(count, names)) return -1;
  return add(nullptr, number, dispatcher, count, names);
}

void uUSRstartup() {
  for (int i = 0; i < uNUSRpkg; ++i)
    if (uUSRpkgs[i]) uUSRpkgs[i]();
}

int uUSRfind(const char* name) {
  for (int p = 0; p < npak; ++p)
    if (packages[p].name[0] && strcasecmp(packages[p].name, name) == 0) return p;
  return -1;
}

int uUSRproc(const char* name, int* id, int hide_underscore, char* first) {
  if (hide_underscore && name[0] == '_') return 0;
  for (int p = 0; p < npak; ++p)
    for (int r = 0; r < packages[p].count; ++r) {
      const char* n = packages[p].names[r];
      if (n && std::strcmp(n, name) == 0) {
        if (id) *id = p * 128 + r;
        if (first) *first = n[0];
        return 1;
      }
    }
  return 0;
}

void uUSRreset() {
  std::memset(packages, 0, sizeof packages);
  npak = 0;
}
