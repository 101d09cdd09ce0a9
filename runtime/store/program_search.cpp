// Program file names and paths: extension, case, program directories, the
// search list, compressed programs, creation and backup.
#include "store/program_search.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/command_runner.h"
#include "base/config.h"
#include "base/dialects.h"
#include "base/job_state.h"
#include "base/program_name.h"
#include "qrt/config_access.h"
#include "store/store_hooks.h"


namespace {

// Turns program names into open descriptors and makes or replaces program files. uUNIopen opens an
// absolute or escaped name as it stands; another name gets its extension and case, then is tried
// in the program directories, the search list and last through a link hook. Extension, case and
// search list are shared state taken from settings: the two read functions have to run before
// names are built, while uUNIopen refills the search list itself. On the creating side uPopen
// calls uBACKUP before it replaces a file.
std::string g_extn;        // with its leading "."
bool g_upper = false;      // BBCASE begins "U" or "u"
// The two flags differ for a value such as "upper": g_upper is set and this one is not, so
// uUNIopen folds to lower case while backup_name and uSETpnam fold to upper.
bool g_upper_strict = false;  // BBCASE begins with a capital "U"
std::vector<std::string> g_search;
constexpr int kMaxSearch = 100;
constexpr std::size_t kMaxBackupPath = 334;

std::size_t last_component(const std::string& s) {
  const std::size_t slash = s.find_last_of('/');
  return slash == std::string::npos ? 0 : slash + 1;
}

bool exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

// Entries of one setting's value: each starts at the beginning (unless the
// value begins with ":") or behind a ":" not followed by another ":".
void collect(const char* value) {
  if (!value) return;
  const std::string v = value;
  // npos means that no entry is open. For "a::b" the first ":" stores "a" and opens nothing, the
  // second opens an entry at 3, and the end of the text stores "b".
  std::size_t start = v.empty() || v[0] == ':' ? std::string::npos : 0;
  // The loop runs one step past the last character so that the end of the value closes an entry as
  // a ":" does.
  for (std::size_t i = 0; i <= v.size(); ++i) {
    if (i < v.size() && v[i] != ':') continue;
    if (start != std::string::npos && i > start) {
      if (static_cast<int>(g_search.size()) >= kMaxSearch) return;
      g_search.push_back(v.substr(start, i - start));
    }
    start = i + 1 < v.size() && v[i + 1] != ':' ? i + 1 : std::string::npos;
  }
}

// Runs the host decompressor on path (one argument, no shell; behind "--",
// so that a path beginning with "-" is never read as an option).
bool decompress(const std::string& path) {
  const char* argv[] = {"uncompress", "--", path.c_str(), nullptr};
  const int status = run_system_program(argv);
  // The host error code is ruled out before the result is read as a wait status; a decompressor
  // ended by a signal counts as failed.
  return status != kErrUnknownHostError && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

void read_extension_setting() {
  const char* e = uGETenv("BBEXTN");
  g_extn = e ? e : "";
  if (!g_extn.empty() && g_extn[0] != '.') g_extn.insert(0, ".");
}

void read_case_setting() {
  const char* c = uGETenv("BBCASE");
  g_upper = c && (c[0] == 'U' || c[0] == 'u');
  g_upper_strict = c && c[0] == 'U';
}

const char* program_extension() { return g_extn.c_str(); }
int upper_case_names() { return g_upper ? 1 : 0; }

std::string with_extension(const std::string& name) {
  const bool force = is_M47 && add_extn;
  // A caller that clears add_extn does so for one call: it is set again here, ahead of every
  // return.
  add_extn = 1;
  if (g_extn.empty()) return name;
  const std::size_t comp = last_component(name);
  const std::size_t dot = name.find_last_of('.');
  // Only a dot in the last component counts. With ".bb", "menu.BB" comes back unchanged, but when
  // forced it becomes "menu.BB.bb".
  if (!force && dot != std::string::npos && dot >= comp &&
      strcasecmp(name.c_str() + dot, g_extn.c_str()) == 0)
    return name;
  return name + g_extn;
}

// Directories keep their case: "Data/Menu" folded down gives "Data/menu".
std::string fold_name(const std::string& name, bool upper) {
  std::string s = name;
  for (std::size_t i = last_component(s); i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    s[i] = static_cast<char>(upper ? std::toupper(c) : std::tolower(c));
  }
  return s;
}

// True means that the name is to be opened as it stands, with no extension, folding or search. The
// "!" or "=" and the blanks behind it are removed, so "! menu" becomes "menu"; a mark with nothing
// behind it leaves an empty name.
bool uPATHesc(std::string* name) {
  if (name->empty()) return false;
  if ((*name)[0] == '/') return true;
  if ((*name)[0] != '!' && (*name)[0] != '=') return false;
  const std::size_t first = name->find_first_not_of(" \t", 1);
  *name = first == std::string::npos ? std::string() : name->substr(first);
  return true;
}

int uOPprog(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) return fd;
  std::string other = path;
  // The dots change in the whole path, directories included: "/a.d/menu.bb" is tried again as
  // "/a_d/menu_bb".
  for (char& c : other)
    if (c == '.') c = '_';
  if (other == path) return -1;
  return open(other.c_str(), O_RDONLY | O_CLOEXEC);
}

std::string backup_name(const std::string& path, const std::string& extension) {
  const std::size_t comp = last_component(path);
  const std::size_t dot = path.find_last_of('.');
  std::string stem = dot != std::string::npos && dot >= comp ? path.substr(0, dot) : path;
  std::string ext = "." + extension;
  for (char& c : ext) c = static_cast<char>(g_upper ? std::toupper(static_cast<unsigned char>(c))
                                                     : std::tolower(static_cast<unsigned char>(c)));
  // The stem is cut, not the extension: with ".bak" it keeps at most 330 bytes. The inner min
  // stops the unsigned subtraction from wrapping when the extension alone is over the limit.
  if (stem.size() + ext.size() > kMaxBackupPath) stem.resize(kMaxBackupPath - std::min(ext.size(), kMaxBackupPath));
  return stem + ext;
}

bool uBACKUP(const std::string& path, int mode) {
  const char* ext = glob_text(kGlobBackupAt);
  // No backup extension means nothing to do, which counts as success.
  if (!ext || !*ext) return true;
  const std::string to = backup_name(path, ext);
  if (to == path || rename(path.c_str(), to.c_str()) != 0) return false;
  // The old file has just been renamed away, so an exclusive create fails if something else has
  // taken its place. An empty file is left behind because uPopen opens the path afterwards without
  // O_CREAT. If this fails, the old contents remain under the backup name.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
  if (fd < 0) return false;
  close(fd);
  return true;
}

int uPopen(const std::string& path, int flags, int mode) {
  flags |= O_CLOEXEC;
  if (!(flags & O_CREAT)) return open(path.c_str(), flags);
  // A file made or replaced is never reached through a symbolic link in its
  // place: the open fails (an exclusive create finds the link there) and the
  // link's target stays as it was.
  flags |= O_NOFOLLOW;
  if (flags & O_EXCL) {
    const int fd = open(path.c_str(), flags, mode);
    // -2 tells the caller that the file already exists, apart from other failures.
    return fd >= 0 ? fd : errno == EEXIST ? -2 : -1;
  }
  struct stat st {};
  // lstat looks at a link itself, so even one that points nowhere is refused here and not taken
  // for a missing file.
  if (lstat(path.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode)) {
      errno = ELOOP;
      return -1;
    }
    // This has to come before the backup: a rename needs write permission on the directory and not
    // on the file, so a write-protected program could otherwise be moved aside and replaced.
    if (access(path.c_str(), W_OK) != 0) return -1;
    const char* ext = glob_text(kGlobBackupAt);
    if (ext && *ext && !uBACKUP(path, mode)) return -1;
    return open(path.c_str(), flags & ~O_CREAT);
  }
  // Only a path that does not exist leads to a create; any other lstat error ends the call.
  if (errno != ENOENT) return -1;
  return open(path.c_str(), flags, mode);
}

// Leading colons are skipped, so "::a:b" gives "a/"; a null or empty list gives "/".
std::string uGETfirst(const char* list) {
  if (!list) return "/";
  while (*list == ':') ++list;
  const char* end = std::strchr(list, ':');
  std::string dir = end ? std::string(list, end) : std::string(list);
  return dir + "/";
}

void uSEAinit() {
  // The order of the settings is the order of the search, and all of them share the limit of 100
  // entries, so the later ones are cut first.
  g_search.clear();
  collect(uGETenv("BBPATH"));
  collect(uGETenv("BBSEARCH"));
  for (int i = 1; i <= 20; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "BBSEARCH%02d", i);
    collect(uGETenv(name));
  }
}

int search_entries() { return static_cast<int>(g_search.size()); }

int uCHKsearch(std::string* name, int mode) {
  for (const std::string& entry : g_search) {
    std::string path = entry;
    if (path.back() != '/') path += '/';
    path += *name;
    // A ":" in the name works as a directory separator: "util:menu" under "/p" is looked for as
    // "/p/util/menu".
    for (char& c : path)
      if (c == ':') c = '/';
    // A negative mode only tests for existence and answers 0, which is then not a descriptor. In
    // both modes the name changes only on a hit.
    if (mode < 0) {
      if (exists(path)) {
        *name = path;
        return 0;
      }
      continue;
    }
    // O_CREAT is taken out so that a search cannot make a file in the first directory it tries.
    const int fd = open(path.c_str(), (mode & ~O_CREAT) | O_CLOEXEC);
    if (fd >= 0) {
      *name = path;
      return fd;
    }
  }
  return -1;
}

int uSEAget(std::string* name) { return uCHKsearch(name, O_RDONLY); }

int uUNIopen(const std::string& given, std::string* opened) {
  std::string name = given;
  if (uPATHesc(&name)) {
    const int fd = uOPprog(name);
    if (fd >= 0 && opened) *opened = name;
    // A miss is final for an escaped name; nothing below is tried.
    return fd;
  }
  uSEAinit();  // the settings may have changed since the last search
  name = with_extension(name);
  // Folding follows the extension, so the extension is folded as well.
  if (!setting_yes("BBIGNPROGSCASE")) name = fold_name(name, g_upper_strict);
  const char* progs = uGETenv("BBPROGS");
  std::string first_path;
  if (progs) {
    const std::string list = progs;
    std::size_t start = 0;
    while (start <= list.size()) {
      std::size_t end = list.find(':', start);
      if (end == std::string::npos) end = list.size();
      if (end > start) {
        const std::string path = list.substr(start, end - start) + "/" + name;
        // The first non-empty directory is the one place where a compressed program is looked for.
        if (first_path.empty()) first_path = path;
        const int fd = uOPprog(path);
        if (fd >= 0) {
          if (opened) *opened = path;
          return fd;
        }
      }
      // At the last entry end equals the size, so start passes it and the loop ends.
      start = end + 1;
    }
    if (!first_path.empty() && uGETenv("BBZPROGS")) {
      const std::string packed = first_path + ".Z";
      // Opened just to see that the packed file is there and readable before a process is started
      // for it.
      const int fd = open(packed.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd >= 0) {
        close(fd);
        if (decompress(packed)) {
          const int out = uOPprog(first_path);
          if (out >= 0) {
            if (opened) *opened = first_path;
            return out;
          }
        }
      }
    }
  } else {
    const int fd = uOPprog(name);
    if (fd >= 0) {
      if (opened) *opened = name;
      return fd;
    }
  }
  // The search works on a copy, since a hit overwrites it with the full path and the retry below
  // needs the plain name.
  std::string found = name;
  int fd = uSEAget(&found);
  // "menu.sv" is searched once more as "menu"; the length test keeps a bare ".sv" from becoming an
  // empty name.
  if (fd < 0 && name.size() > 3) {
    const std::string tail = name.substr(name.size() - 3);
    if (tail == ".sv" || tail == ".SV") {
      found = name.substr(0, name.size() - 3);
      fd = uSEAget(&found);
    }
  }
  if (fd < 0 && store_hooks().program_link) {
    // A link of the name as given, as OPEN would find it.
    std::string target = given;
    if (store_hooks().program_link(&target)) {
      fd = uOPprog(target);
      found = target;
    }
  }
  if (fd >= 0 && opened) *opened = found;
  return fd;
}

void uSETpnam(const char* name) {
  const char* base = name;
  // The last "!", "/" or "\" decides where the name starts: "!/p/Menu.bb" is recorded as
  // "menu.bb", or as "MENU.BB" when upper case is set.
  for (const char* p = name; *p; ++p)
    if (*p == '!' || *p == '/' || *p == '\\') base = p + 1;
  std::string folded = base;
  const bool upper = upper_case_names() != 0;
  for (char& c : folded)
    c = static_cast<char>(upper ? std::toupper(static_cast<unsigned char>(c))
                                : std::tolower(static_cast<unsigned char>(c)));
  push_program_name(folded);
}
