// DG path names and host paths.
#include "files/dg_paths.h"

#include "files/file_links.h"

#include "base/base_state.h"
#include "base/console.h"
#include "base/error_numbers.h"
#include "base/errors.h"
#include "base/host_services.h"
#include "base/job_state.h"
#include "qrt/config_access.h"
#include "store/program_search.h"

#include <unistd.h>

#include <cctype>
#include <cstring>
#include <string>

namespace {

std::string trim_left(const std::string& s) {
  const std::size_t a = s.find_first_not_of(' ');
  return a == std::string::npos ? std::string() : s.substr(a);
}

std::string trim(const std::string& s) {
  const std::string t = trim_left(s);
  const std::size_t b = t.find_last_not_of(' ');
  return b == std::string::npos ? std::string() : t.substr(0, b + 1);
}

// Copies text into a kDgPathBytes buffer, cut to kDgPathMax characters.
void put(char* buffer, const std::string& text) {
  // The text is a string of its own, so callers can pass a value computed from the same buffer, as
  // in put(path, ux_to_dg(path)), without the copy overlapping its source.
  const std::size_t n = std::min(text.size(), kDgPathMax);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

std::string host_cwd() {
  char buffer[kDgPathBytes] = {};
  uGETCWD(buffer, sizeof buffer);
  return buffer;
}

std::string root() { return glob_root(); }

std::string replaced(std::string s, char from, char to) {
  for (char& c : s)
    if (c == from) c = to;
  return s;
}

// The result begins with ":" whatever the input: "/usr/data" and "usr/data" both become
// ":usr:data", and an empty string becomes ":". remove_root relies on this, since with the root
// "/" it leaves "usr" of "/usr".
std::string ux_to_dg(std::string s) {
  for (char& c : s)
    if (c == '/' || c == '\\') c = ':';
  if (s.empty() || s[0] != ':') s.insert(0, 1, ':');
  return s;
}

// The root prefix removed at a component boundary; false when the path does
// not begin with the root.
bool remove_root(std::string* path) {
  const std::string r = root();
  if (r.empty() || path->compare(0, r.size(), r) != 0) return false;
  // A matching prefix is not enough. With the root "/data", "/data/x" gives "/x", while
  // "/database" has "b" next and is left alone. A root that itself ends in a separator, such as
  // "/", is its own boundary.
  const char next = path->size() > r.size() ? (*path)[r.size()] : '\0';
  const char last = r.back();
  const bool boundary = next == '\0' || next == '\\' || next == '/' || next == ':' || last == '\\' ||
                        last == '/' || last == ':';
  if (!boundary) return false;
  path->erase(0, r.size());
  if (path->empty()) *path = ":";
  return true;
}

// The current directory in DG form, root removed.
std::string dg_cwd() {
  std::string d = host_cwd();
  remove_root(&d);
  return ux_to_dg(d);
}

// Resolves "./" and "../" by text alone, without asking the host, and turns colons into slashes. A
// leading "!" is kept in front of the result.
std::string remove_dots(const std::string& path) {
  std::string in = path;
  std::string out;
  if (!in.empty() && in[0] == '!') {
    out = "!";
    in.erase(0, 1);
  }
  in = replaced(in, ':', '/');
  // Going back never cuts below this length, so the "!" survives any number of "../".
  const std::size_t base = out.size();
  std::size_t i = 0;
  while (i < in.size()) {
    // Only whole components count: the dots of "a../b" follow a letter and are copied as they are.
    const bool at_start = i == 0 || in[i - 1] == '/';
    if (at_start && in.compare(i, 2, "./") == 0) {
      i += 2;
      continue;
    }
    if (at_start && in.compare(i, 3, "../") == 0) {
      // Back to the "/" before the last component copied.
      std::size_t end = out.size();
      if (end > base && out[end - 1] == '/') --end;
      // For "a/b/../c", out is "a/b/" here and end is 3; the slash found at 1 cuts out to "a/",
      // and the copy goes on to "a/c". When no slash is found above base, as in "a/../b", the
      // first component goes and out is back to base.
      const std::size_t slash = out.rfind('/', end == 0 ? 0 : end - 1);
      if (end > base && (slash == std::string::npos || slash < base)) {
        out.resize(base);
      } else if (end > base) {
        out.resize(slash + 1);
      } else {
        out += "../";
      }
      i += 3;
      continue;
    }
    out += in[i++];
  }
  return out.substr(0, kDgPathMax);
}

// With the root "/data", both ":x:y" and "x:y" give "/data/x/y". A name beginning "/" is already a
// host path and comes back unchanged, and "!" only loses its mark and the blanks after it, so
// neither gets the root or has its colons replaced.
std::string host_of(const std::string& name) {
  if (!name.empty() && name[0] == '/') return name;
  if (!name.empty() && name[0] == '!') return trim_left(name.substr(1));
  const std::string r = root();
  std::string p;
  if (!name.empty() && name[0] == ':') {
    // Joining the root "/" to ":x" would give "//x" after the colons are replaced.
    p = r == "/" ? name : r + name;
  } else {
    p = r + (r.empty() || r.back() == '/' ? "" : "/") + name;
  }
  return replaced(p, ':', '/');
}

// The case rule of BBCASE on a name (not one beginning "!", "/" or ".").
std::string case_of(std::string name) {
  if (name.empty() || name[0] == '!' || name[0] == '/' || name[0] == '.') return name;
  const char* setting = uGETenv("BBCASE");
  const char first = setting ? setting[0] : '\0';
  const char second = first ? setting[1] : '\0';
  auto fold = [](std::string& s, std::size_t from, bool upper) {
    for (std::size_t i = from; i < s.size(); ++i) {
      const auto c = static_cast<unsigned char>(s[i]);
      s[i] = static_cast<char>(upper ? std::toupper(c) : std::tolower(c));
    }
  };
  if (first == 'O') return name;
  if (first == 'U' || first == 'L') {
    fold(name, 0, first == 'U');
    return name;
  }
  // A name ending in a separator has no last component to fold.
  const char last = name.back();
  if (last == ':' || last == '/') return name;
  const std::size_t sep = name.find_last_of(":/");
  const std::size_t from = sep == std::string::npos ? 0 : sep + 1;
  // Without a setting, or with any other than those handled above, only the last component is
  // folded, and to upper case: ":dir:file" becomes ":dir:FILE". "DL" folds it to lower case
  // instead.
  fold(name, from, !(first == 'D' && second == 'L'));
  return name;
}

// The M47 dialect's program and source names: the extension (programs
// only) and one case for the whole name.
std::string m47_name(std::string name, bool with_extn) {
  if (!is_M47 || name.empty() || (name[0] != '=' && name[0] != ':')) return name;
  if (with_extn) name = with_extension(name);
  const char* c = uGETenv("BBCASE");
  const bool upper = c && (c[0] == 'U' || c[0] == 'u');
  for (char& ch : name) {
    const auto u = static_cast<unsigned char>(ch);
    ch = static_cast<char>(upper ? std::toupper(u) : std::tolower(u));
  }
  return name;
}

}  // namespace

int uISsep(int c) { return c == ':' || c == '/' || c == '\\' ? 1 : 0; }

int uISabsolute(const char* name) {
  const char c = name[0];
  return c == '/' || c == '!' || c == '=' || c == '^' || std::strchr(name, ':') ? 1 : 0;
}

// Gives the offset just after the last separator, or 0 without one: ":a:bc" gives 3. The result
// thus serves both as the test for a directory part and as the point where the last component
// starts.
int uISpath(const char* name) {
  int at = 0;
  for (int i = 0; name[i]; ++i)
    if (uISsep(static_cast<unsigned char>(name[i]))) at = i + 1;
  return at;
}

void uCHANGEcolons(char* path) {
  for (char* p = path; *p; ++p)
    if (*p == ':') *p = '/';
}

void uUXtoDG(char* path) { put(path, ux_to_dg(path)); }

void uDGtoUX(char* path) { uCHANGEcolons(path); }

// Returns 1 when the root was removed; on 0 the buffer is untouched.
int uREMroot(char* path) {
  std::string p = path;
  if (!remove_root(&p)) return 0;
  put(path, p);
  return 1;
}

int uCHKroot(const char* path) {
  std::string p = path;
  return remove_root(&p) ? 1 : 0;
}

// Returns the length stored, cut to n - 1 characters; with n of 0 nothing is written.
int uCWD(char* buffer, std::size_t n) {
  if (n == 0) return 0;
  const std::string d = dg_cwd();
  const std::size_t k = std::min(d.size(), n - 1);
  std::memcpy(buffer, d.data(), k);
  buffer[k] = '\0';
  return static_cast<int>(k);
}

void uDGconv(char* path) {
  std::string name = trim_left(path);
  if (!name.empty() && name[0] == '=') {
    std::string d = host_cwd();
    remove_root(&d);
    const std::string joined = d + "/" + name.substr(1);
    if (joined.size() < kDgPathBytes) name = ux_to_dg(joined);
  }
  // Also needed after the "=" step: in the root directory itself d is ":", so "=f" is joined to
  // ":/f" and becomes "::f", which must end as ":f".
  if (name.compare(0, 2, "::") == 0) name.erase(0, 1);
  name = trim(name);
  if (name.empty() || name[0] == '!' || name[0] == '/' || name[0] == ':') {
    put(path, name);
    return;
  }
  // A leading backslash marks a host path: "\a\b" becomes "/a/b", which uHOSTpath later leaves
  // alone.
  if (name[0] == '\\') {
    put(path, replaced(name, '\\', '/'));
    return;
  }
  std::string dir = host_cwd();
  if (name[0] == '^') {
    const std::size_t slash = dir.rfind('/');
    dir = slash == std::string::npos || slash == 0 ? "/" : dir.substr(0, slash);
    name.erase(0, 1);
  }
  std::string stripped = dir;
  remove_root(&stripped);
  // The length is judged without the root, because the root is taken off again before the result
  // is stored.
  if (stripped.size() + 1 + name.size() <= kDgPathMax)
    name = dir + (dir.back() == '/' ? "" : "/") + name;
  remove_root(&name);
  put(path, ux_to_dg(name));
}

void uCHGCASE(char* name) { put(name, case_of(name)); }

// The conversion comes first so that the case rule sees the full name. With BBCASE unset, "f" in
// directory ":sub" becomes ":sub:F".
void uDGpath1(char* path) {
  uDGconv(path);
  uCHGCASE(path);
}

// Returns 0, -1 for a name that is empty, too long or has a misplaced "^", or kErrAboveRoot. The
// caller's buffer is written only on success.
int uCleanDGpath(char* path, int /*printer_class*/) {
  std::string name = trim(path);
  if (!name.empty() && (name[0] == '!' || name[0] == '/')) {
    if (name[0] == '!') name = trim_left(name.substr(1));
    if (name.empty()) return -1;
    if (name[0] != '/') {
      const std::string dir = host_cwd();
      const std::string joined = dir + (dir.back() == '/' ? "" : "/") + name;
      if (joined.size() > kDgPathMax - 1) return -1;
      name = joined;
    }
    name = remove_dots(name);
    // One character must stay free for the "!" put in front.
    if (name.size() >= kDgPathMax) return -1;
    put(path, "!" + name);
    return 0;
  }
  if (!name.empty() && (name[0] == '=' || name[0] == '^')) {
    std::string dir = dg_cwd();
    const bool from_cwd = name[0] == '=';
    if (from_cwd) {
      name = trim_left(name.substr(1));
    } else {
      // Each "^" drops one component of the current directory: from ":a:b", "^^f" goes through
      // ":a" to ":" and yields ":f", and a third "^" is an error.
      while (!name.empty() && name[0] == '^') {
        const std::size_t colon = dir.rfind(':');
        if (dir == ":" || colon == std::string::npos) return kErrAboveRoot;
        dir.resize(colon == 0 ? 1 : colon);
        name.erase(0, 1);
      }
      if (dir.size() + name.size() > kDgPathMax) return -1;
    }
    if (name.empty() || name[0] != ':') name.insert(0, 1, ':');
    if (dir != ":") name = dir + name;
    if ((from_cwd && name.size() > kDgPathMax - 1) || name.size() > kDgPathMax) return -1;
    if (name.find('^') != std::string::npos) return -1;
    put(path, name);
    return 0;
  }
  if (name.empty() || name.find('^') != std::string::npos) return -1;
  put(path, name);
  return 0;
}

void uRemoveDots(char* path) { put(path, remove_dots(path)); }

// A bare name such as "f" is taken from the current directory here, while host_of takes it from
// the root. On -1 the host buffer is not written.
int uDGtoHOST(const char* dg, char* host) {
  const std::string name = dg;
  std::string p;
  if (!name.empty() && name[0] == '!') {
    p = name.substr(1);
  } else if (!name.empty() && name[0] == ':') {
    const std::string r = root();
    p = r == "/" ? name : r + name;
  } else {
    const std::string dir = host_cwd();
    p = dir + (dir == "/" ? "" : "/") + name;
  }
  if (p.size() >= kDgPathBytes) return -1;
  put(host, replaced(p, ':', '/'));
  return 0;
}

// BBLONGFNAME beginning with "Y" or "y" applies kHostPathMax to the last component only and lets
// the whole path reach kDgPathMax; otherwise the whole path must keep to kHostPathMax.
bool host_path_fits(const char* host) {
  const std::size_t n = std::strlen(host);
  const char* v = uGETenv("BBLONGFNAME");
  if (v && (v[0] == 'Y' || v[0] == 'y')) {
    const char* slash = std::strrchr(host, '/');
    const std::size_t last = slash ? std::strlen(slash + 1) : n;
    return n <= kDgPathMax && last <= kHostPathMax;
  }
  return n <= kHostPathMax;
}

void uCONV_dgname(char* name, const char* host) {
  std::string n = trim_left(remove_dots(host));
  if (!n.empty() && n[0] == '!') n = trim_left(n.substr(1));
  // With the root "/data", "/data/x" becomes ":x". A path outside the root gets "!", so that
  // host_of gives it back without adding the root.
  if (remove_root(&n))
    n = ux_to_dg(n);
  else
    n.insert(0, 1, '!');
  put(name, n);
}

void uHOSTpath(char* path) { put(path, host_of(path)); }

// Returns 1 when uRESOLVE answers 0, the reverse of its own convention; uDpath1 passes this on
// after making the host path.
int uDpath2(char* path) {
  uDGpath1(path);
  return uRESOLVE(path) == 0 ? 1 : 0;
}

int uDpath1(char* path) {
  const int linked = uDpath2(path);
  uHOSTpath(path);
  return linked;
}

// Only names beginning ":" or "^" are placed under the root; others just have their colons
// replaced. Unlike uCleanDGpath, going above the root raises the error instead of returning it.
void uDGprog_path(char* name) {
  std::string n = m47_name(name, true);
  if (!n.empty() && (n[0] == ':' || n[0] == '^')) {
    if (n[0] == '^') {
      std::string dir = dg_cwd();
      while (!n.empty() && n[0] == '^') {
        const std::size_t colon = dir.rfind(':');
        if (dir == ":" || colon == std::string::npos) uRTERR(kErrAboveRoot);
        dir.resize(colon == 0 ? 1 : colon);
        n.erase(0, 1);
      }
      // In the root directory dir is already ":", and a second colon must not be added.
      n = (dir == ":" ? ":" : dir + ":") + n;
    }
    if (n.find('^') != std::string::npos) uRTERR(kErrAboveRoot);
    put(name, host_of(n));
    return;
  }
  put(name, replaced(n, ':', '/'));
}

void uDGsrc_path(char* name) {
  const std::string n = m47_name(name, false);
  if (!n.empty() && n[0] == ':') {
    put(name, host_of(n));
  } else if (!n.empty() && n[0] == '!') {
    put(name, n);
  } else {
    put(name, replaced(n, ':', '/'));
  }
}

void uDIR() {
  char d[kDgPathBytes];
  uCWD(d, sizeof d);
  uCONstr(d);
  uCONbuf('\n');
}

int uDIRit(const char* given, int raise) {
  char p[kDgPathBytes];
  put(p, given);
  uDGconv(p);
  // This differs from uCHGCASE: the whole name is folded, also one beginning "!" or "/", and
  // without a U or L setting nothing is. Folding comes before uHOSTpath, so the root prefix it
  // adds keeps its case.
  const char* c = uGETenv("BBCASE");
  if (c && (c[0] == 'U' || c[0] == 'u' || c[0] == 'L' || c[0] == 'l')) {
    const bool upper = c[0] == 'U' || c[0] == 'u';
    for (char* q = p; *q; ++q)
      *q = static_cast<char>(upper ? std::toupper(static_cast<unsigned char>(*q))
                                   : std::tolower(static_cast<unsigned char>(*q)));
  }
  uHOSTpath(p);
  if (uCHDIR(p, 1) == 0) return 1;
  if (raise) uRTERR(kErrFileNotFound);
  return 0;
}

// Tries the name as given first, then only its last component along the search path. Returns 0
// when found; name changes only in the second case, and its buffer then needs room for 65 bytes,
// however short the given name was.
int uSRCHpath(char* name, int mode) {
  const bool named_from_root = name[0] == ':' || name[0] == '!' || name[0] == '/';
  if (access(named_from_root ? host_of(name).c_str() : name, mode) == 0) return 0;
  std::string last = name + uISpath(name);
  if (uCHKsearch(&last, -1) != 0) return -1;
  // The "!" marks the result as a host path, so a later uHOSTpath does not put the root in front.
  put(name, "!" + last.substr(0, 63));
  return 0;
}

// The caller's buffer is changed: blanks are trimmed, and a file found by the search leaves its
// "!" name there.
int uFexist(char* name) {
  put(name, trim(name));
  return uSRCHpath(name, F_OK) == 0 ? 1 : 0;
}
