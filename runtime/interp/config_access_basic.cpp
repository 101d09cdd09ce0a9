// GENV and PENV.
#include "interp/config_access_basic.h"

#include "base/arith64.h"
#include "base/config.h"
#include "base/errors.h"
#include "base/host_services.h"
#include "files/job_table.h"
#include "files/lock_table.h"
#include "files/shared_area.h"
#include "qrt/config_access.h"
#include "screen/control_codes.h"
#include "store/program_library.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {
std::string name_of(const char* name, std::size_t n) {
  return std::string(name, std::min(n, kEnvNameMax));
}

bool starts_with(const std::string& s, const char* prefix) {
  return s.compare(0, std::strlen(prefix), prefix) == 0;
}

// What a stored setting changes at once.
void after_store(const std::string& name) {
  // A library file with a bad header is an error here (9201).
  if (name == "BBLIB") uLIBenv(uGETenv("BBLIB"), 1);
  if (starts_with(name, "BBPRECISION") || starts_with(name, "BBASCPRECISION") ||
      starts_with(name, "BBOVERFLOW") || starts_with(name, "BBASCX"))
    uSETprecision();
  if (name == "BBUSER") uSETbbuser(uGETenv("BBUSER"));
  if (name == "BBRAWOUT") uSEToutput();
  if (name == "BBPREFIX") uSETbbprefix();
  if (name == "BBSEMNO") {
    // The lock layer locks in the partition chosen from now on.
    uSETbbsemno();
    if (shm_partition() > 0) qrb_semno_init(shm_partition());
  }
  // BBLINK closes the link table on every stored entry; BBMIKEY and BBPAGE
  // are read afresh where they are used.
}
}  // namespace

bool names_host_command(const char* name) {
  static const char* const kCommands[] = {"BBERRLOGCMD", "BBSHELL",  "BBSPOOL",
                                          "BBEDIT",      "BBPOPEN", "BBPCLOSE"};
  for (const char* c : kCommands)
    if (std::strcmp(name, c) == 0) return true;
  return false;
}

int32_t genv_value(const char* name, std::size_t n, char* out, int32_t max) {
  const std::string key = name_of(name, n);
  const char* value = uGETenv(key.c_str());
  if (!value || max <= 0) return 0;
  const std::size_t len = std::min(std::strlen(value), static_cast<std::size_t>(max));
  std::memcpy(out, value, len);
  return static_cast<int32_t>(len);
}

int32_t penv_store(const char* name, std::size_t name_len, const char* value,
                   std::size_t value_len, bool result_taken) {
  const std::string key = name_of(name, name_len);
  std::string text = key + "=" + std::string(value, value_len);
  if (text.size() > kPenvTextMax) uRTERR(kErrTextTooLong);
  // The store takes the name up to the first "=", wherever the program put
  // it: the checks look at that same name.
  const std::string stored = text.substr(0, text.find('='));
  int32_t result;
  if (oscalls_list_loaded() && names_host_command(stored.c_str())) {
    result = kEnvInEnvironment;
  } else {
    result = uPUTenv(text.c_str(), 0);
    if (result == 0) after_store(stored);
  }
  if (result != 0 && !result_taken) uRTERR(kErrSettingRefused);
  return result;
}
