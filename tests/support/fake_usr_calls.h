// The user-subroutine interface played by the test, for a call package
// linked without the run-time: the test's variables, the arguments of one
// CALL, and the package's dispatcher run as the run-time runs it (its end
// by uUSRrtn, its errors by uUSRerror, both thrown back here).
//
// Include it in one test source of a binary only: it defines the run-time's
// names that the package imports.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "qrt/usr_interface.h"

namespace fake_usr {

struct Var {
  bool numeric = false;
  int32_t value = 0;
  std::string text;  // its current contents
  int32_t capacity = 0;
};

struct Arg {
  int var = -1;  // a variable, or a value
  bool numeric = false;
  int32_t value = 0;
  std::string text;
};

struct Ended {
  int code;  // 0 returned, else the argument error's code
};

inline std::vector<Var> vars;
inline std::vector<Arg> args;
inline std::map<std::string, std::string> env;
inline PackageDispatcher dispatcher = nullptr;
inline std::string registered;
inline int last_error = 0;

// A numeric or string variable (capacity: its DIM): its number.
inline int num_var(int32_t v = 0) {
  vars.push_back(Var{true, v, "", 0});
  return static_cast<int>(vars.size()) - 1;
}
inline int str_var(int32_t capacity, const std::string& text = "") {
  vars.push_back(Var{false, 0, text.substr(0, static_cast<std::size_t>(capacity)), capacity});
  return static_cast<int>(vars.size()) - 1;
}
inline Arg V(int var) { return Arg{var, vars[static_cast<std::size_t>(var)].numeric, 0, ""}; }
inline Arg N(int32_t value) { return Arg{-1, true, value, ""}; }
inline Arg T(const std::string& text) { return Arg{-1, false, 0, text}; }
inline Var& var(int n) { return vars[static_cast<std::size_t>(n)]; }

// CALL with the arguments (the routine number first): 0 when the routine
// returned, 37 when it ended with an argument error.
inline int call(std::vector<Arg> a) {
  args = std::move(a);
  try {
    dispatcher();
  } catch (const Ended& e) {
    last_error = e.code;
    return e.code == 0 ? 0 : 37;
  }
  throw std::logic_error("the dispatcher returned without uUSRrtn");
}

inline void reset() {
  vars.clear();
  args.clear();
  env.clear();
}

inline Arg& arg(int n) {
  if (n < 0 || n >= static_cast<int>(args.size())) throw Ended{5};
  return args[static_cast<std::size_t>(n)];
}

}  // namespace fake_usr

extern "C" {

int USRinit(const char* name, PackageDispatcher d, int, const char* const*) {
  fake_usr::registered = name;
  fake_usr::dispatcher = d;
  return 0;
}
int32_t USRnarg() { return static_cast<int32_t>(fake_usr::args.size()) - 1; }
int32_t USRnget(int n) {
  fake_usr::Arg& a = fake_usr::arg(n);
  if (!a.numeric) throw fake_usr::Ended{4};
  return a.var >= 0 ? fake_usr::var(a.var).value : a.value;
}
int32_t uUSRnget(int n) { return USRnget(n - 1); }
void USRnput(int n, int32_t value) {
  fake_usr::Arg& a = fake_usr::arg(n);
  if (!a.numeric || a.var < 0) throw fake_usr::Ended{4};
  fake_usr::var(a.var).value = value;
}
int32_t USRalen(int n) {
  fake_usr::Arg& a = fake_usr::arg(n);
  if (a.numeric) throw fake_usr::Ended{4};
  return static_cast<int32_t>(a.var >= 0 ? fake_usr::var(a.var).text.size() : a.text.size());
}
char* USRaddr(int n) {
  fake_usr::Arg& a = fake_usr::arg(n);
  if (a.numeric) throw fake_usr::Ended{4};
  if (a.var < 0) return a.text.data();
  fake_usr::Var& v = fake_usr::var(a.var);
  v.text.reserve(static_cast<std::size_t>(v.capacity));
  return v.text.data();
}
int32_t USRsout(int n) {
  fake_usr::Arg& a = fake_usr::arg(n);
  if (a.numeric) throw fake_usr::Ended{4};
  if (a.var < 0) return 0;
  fake_usr::Var& v = fake_usr::var(a.var);
  v.text.resize(static_cast<std::size_t>(v.capacity));
  return v.capacity;
}
void USRsfix(int n, int32_t written) {
  fake_usr::Arg& a = fake_usr::arg(n);
  if (a.var < 0) return;
  fake_usr::var(a.var).text.resize(static_cast<std::size_t>(written));
}
int32_t USRsno(int n) {
  fake_usr::Arg& a = fake_usr::arg(n);
  return a.numeric ? -1 : a.var;
}
int usr_string_var(int32_t number, UsrStringVar* out) {
  if (number < 0 || number >= static_cast<int32_t>(fake_usr::vars.size()) || fake_usr::var(number).numeric) return 0;
  fake_usr::Var& v = fake_usr::var(number);
  out->data = v.text.data();
  out->length = static_cast<int32_t>(v.text.size());
  out->capacity = v.capacity;
  return 1;
}
int usr_string_var_fix(int32_t number, int32_t length) {
  UsrStringVar v;
  if (!usr_string_var(number, &v)) return -1;
  fake_usr::var(number).text.resize(static_cast<std::size_t>(length));
  return 0;
}
void uUSRachk(const char* tmpl) {
  const int n = static_cast<int>(std::strlen(tmpl));
  if (n > static_cast<int>(fake_usr::args.size())) throw fake_usr::Ended{2};
  for (int i = 0; i < n; ++i) {
    const fake_usr::Arg& a = fake_usr::args[static_cast<std::size_t>(i)];
    const char c = static_cast<char>(tmpl[i] & ~0x20);
    const bool ok = c == 'E' ? a.numeric : c == 'N' ? a.numeric && a.var >= 0 : c == 'S' ? !a.numeric && a.var >= 0
                                                                                          : !a.numeric;
    if (!ok) throw fake_usr::Ended{4};
  }
}
void uUSRerror(int code) { throw fake_usr::Ended{code}; }
void uUSRrtn() { throw fake_usr::Ended{0}; }
const char* uGETenv(const char* name) {
  auto it = fake_usr::env.find(name);
  return it == fake_usr::env.end() ? nullptr : it->second.c_str();
}

}  // extern "C"
