// The password check against the password and shadow files, with crypt.
// The entries come through a source that a test can replace, so that the
// check is tried with hashes of its own.
#pragma once

#include <string>

constexpr int kPasswordOk = 0;
constexpr int kPasswordUnknownUser = 1;
constexpr int kPasswordWrong = 2;

// Where the stored password texts come from: each gives false when the user
// has no entry.
struct PasswordSource {
  bool (*passwd_field)(const char* user, std::string* field);
  bool (*shadow_field)(const char* user, std::string* field);
};

// The source to use from now on; null: the system's files.
void set_password_source(const PasswordSource* source);

extern "C" {
// 0 correct, 1 unknown user, 2 wrong. A password field of one character
// sends the look-up to the shadow file. Only a traditional DES hash (13
// characters, no "$") is tried a second time with the password's first 8
// characters, on a private copy: the caller's text is never changed.
int HVCheckPwd(const char* user, const char* password);
}
