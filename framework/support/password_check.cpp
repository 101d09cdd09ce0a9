/*
 * Checks a password by hashing it again with the stored hash as the setting and comparing the two
 * texts. The stored text comes through the replaceable source, from the passwd entry or, behind a
 * one-character mark, from the shadow entry.
 */
#include "support/password_check.h"

#include "support/host_libraries.h"

#include <pwd.h>
#include <shadow.h>

#include <cstring>
#include <memory>

namespace {

constexpr std::size_t kDesHashLength = 13;
constexpr std::size_t kDesPasswordLength = 8;
constexpr std::size_t kShortestHash = 3;

bool system_passwd(const char* user, std::string* field) {
  struct passwd pw {}, *found = nullptr;
  char buf[4096];
  // A missing entry gives 0 with found left null, so both are tested. The field is copied out
  // because found points into buf.
  if (getpwnam_r(user, &pw, buf, sizeof buf, &found) != 0 || !found) return false;
  *field = found->pw_passwd ? found->pw_passwd : "";
  return true;
}

bool system_shadow(const char* user, std::string* field) {
  struct spwd sp {}, *found = nullptr;
  char buf[4096];
  if (getspnam_r(user, &sp, buf, sizeof buf, &found) != 0 || !found) return false;
  *field = found->sp_pwdp ? found->sp_pwdp : "";
  return true;
}

const PasswordSource kSystem{system_passwd, system_shadow};
const PasswordSource* source = &kSystem;

// crypt of the password with the stored text as its setting; empty when no
// hash can be made.
std::string hash_of(const std::string& password, const std::string& stored) {
  // On the heap because crypt_data is too large to put on the stack lightly.
  auto data = std::make_unique<crypt_data>();
  std::memset(data.get(), 0, sizeof(crypt_data));
  const char* h = host_crypt_r(password.c_str(), stored.c_str(), data.get());
  // crypt signals failure by null or a text starting with "*"; callers must treat the empty result
  // as no match.
  if (!h || h[0] == '*') return {};
  return h;
}

bool traditional_des(const std::string& stored) { return stored.size() == kDesHashLength && stored[0] != '$'; }

}  // namespace

// Only the pointer is kept, so *s must outlive its use as the source.
void set_password_source(const PasswordSource* s) { source = s ? s : &kSystem; }

extern "C" int HVCheckPwd(const char* user, const char* password) {
  std::string stored;
  if (!source->passwd_field(user, &stored)) return kPasswordUnknownUser;
  if (stored.size() == 1 && !source->shadow_field(user, &stored)) return kPasswordUnknownUser;
  // An empty field ends here too: an account without a password is refused, even for an empty
  // password.
  if (stored.size() < kShortestHash) return kPasswordWrong;
  const std::string given = password ? password : "";
  std::string h = hash_of(given, stored);
  if (!h.empty() && h == stored) return kPasswordOk;
  if (traditional_des(stored) && given.size() > kDesPasswordLength) {
    h = hash_of(given.substr(0, kDesPasswordLength), stored);
    if (!h.empty() && h == stored) return kPasswordOk;
  }
  return kPasswordWrong;
}
