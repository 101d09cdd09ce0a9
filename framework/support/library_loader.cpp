/*
 * Wraps dlopen and dlsym so that a failure returns null and copies the loader's reason, cut to
 * kLoaderErrorMax bytes, into the caller's buffer unless that is null.
 */
#include "support/library_loader.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

void put_error(char* error, const char* text) {
  if (error) std::snprintf(error, kLoaderErrorMax, "%s", text ? text : "");
}

}  // namespace

extern "C" void* HVLoadLibrary(const char* name, char* error) {
  void* h = nullptr;
  if (std::strchr(name, '.')) h = dlopen(name, RTLD_NOW);
  if (!h) h = dlopen((std::string(name) + ".so").c_str(), RTLD_NOW);
  if (!h) put_error(error, dlerror());
  return h;
}

extern "C" void* HVGetProcAddress(void* handle, const char* symbol, char* error) {
  if (!handle) {
    put_error(error, "handle is NULL");
    return nullptr;
  }
  // Drops an older pending error, so that dlerror below reports this lookup.
  dlerror();
  void* p = dlsym(handle, symbol);
  if (!p) put_error(error, dlerror());
  return p;
}
