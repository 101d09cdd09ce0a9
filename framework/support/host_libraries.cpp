/*
 * Loads the compression and password-hashing libraries with dlopen when a wrapper first needs
 * them, and forwards calls through pointers fetched with dlsym. Each LazyLibrary holds the shared
 * result: get runs the lookup once, and the wrappers then test their own pointer before using it.
 */
#include "support/host_libraries.h"

#include <dlfcn.h>

#include <cerrno>
#include <mutex>

namespace {

// One library's functions, looked up once; every pointer stays null when the
// library or a function is missing.
template <typename Functions>
struct LazyLibrary {
  const char* soname;
  std::once_flag once;
  Functions fns{};

  // Simultaneous first callers wait until one lookup is done. A failed dlopen also counts as done,
  // so it is not tried again in this process.
  const Functions& get(void (*bind)(void* handle, Functions& f)) {
    std::call_once(once, [&] {
      // Kept open for the process's life: the functions are used until exit.
      if (void* h = dlopen(soname, RTLD_NOW | RTLD_LOCAL)) bind(h, fns);
    });
    return fns;
  }
};

struct ZlibFunctions {
  // decltype only reads the header's signature and creates no link-time need for the library.
  decltype(&::compress) compress = nullptr;
  decltype(&::uncompress) uncompress = nullptr;
};

struct CryptFunctions {
  decltype(&::crypt_r) crypt_r = nullptr;
};

LazyLibrary<ZlibFunctions> zlib{"libz.so.1", {}, {}};
LazyLibrary<CryptFunctions> crypt_library{"libcrypt.so.1", {}, {}};

template <typename F>
void bind_one(void* handle, const char* name, F& fn) {
  // dlsym gives null for a missing name, which the wrappers report as ELIBACC.
  fn = reinterpret_cast<F>(dlsym(handle, name));
}

const ZlibFunctions& zlib_functions() {
  return zlib.get([](void* h, ZlibFunctions& f) {
    bind_one(h, "compress", f.compress);
    bind_one(h, "uncompress", f.uncompress);
  });
}

}  // namespace

int host_compress(Bytef* dest, uLongf* dest_len, const Bytef* source, uLong source_len) {
  const auto& f = zlib_functions();
  if (!f.compress) {
    errno = ELIBACC;
    return Z_ERRNO;
  }
  return f.compress(dest, dest_len, source, source_len);
}

int host_uncompress(Bytef* dest, uLongf* dest_len, const Bytef* source, uLong source_len) {
  const auto& f = zlib_functions();
  if (!f.uncompress) {
    errno = ELIBACC;
    return Z_ERRNO;
  }
  return f.uncompress(dest, dest_len, source, source_len);
}

char* host_crypt_r(const char* phrase, const char* setting, crypt_data* data) {
  const auto& f = crypt_library.get([](void* h, CryptFunctions& fns) { bind_one(h, "crypt_r", fns.crypt_r); });
  if (!f.crypt_r) {
    errno = ELIBACC;
    return nullptr;
  }
  return f.crypt_r(phrase, setting, data);
}
