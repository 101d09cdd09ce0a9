/*
 * Carries out typed lines as file operations. run_line parses the line, finds the command, checks
 * its switches and argument count, and only then calls the handler; a line whose word is not in
 * the table goes to the host's shell. Handlers convert names to host form before touching files,
 * and mostly show them in the typed notation in messages. COPY, MOVE and TYPE share append_file
 * for the data, while the process's current directory is the state that carries over from one line
 * to the next.
 */
#include "qrtcli500/commands.h"

#include <fcntl.h>
#include <ftw.h>
#include <glob.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace aoscli {
namespace {

constexpr std::size_t kCopyBlock = 10000;

// The format must come from the code, with at most two %s; names go in as arguments, so a percent
// sign in a name is printed as it is. The void result lets a handler report and leave in one
// return statement.
void say(const char* fmt, const std::string& a = "", const std::string& b = "") {
  std::printf(fmt, a.c_str(), b.c_str());
}

// lstat looks at the entry itself, so a link whose target is gone still exists here. st is filled
// only when the result is true.
bool exists(const std::string& path, struct stat* st = nullptr) {
  struct stat s;
  if (::lstat(path.c_str(), &s) != 0) return false;
  if (st) *st = s;
  return true;
}
// stat follows links, so a link to a directory counts as one, unlike in exists.
bool is_directory(const std::string& path) {
  struct stat s;
  return ::stat(path.c_str(), &s) == 0 && S_ISDIR(s.st_mode);
}

// A template in host form expanded into names; one without matches stands
// for itself. The names are used as they are, never read as shell syntax.
std::vector<std::string> expand(const std::string& aos_template) {
  std::vector<std::string> names;
  const std::string pattern = aostoux(aos_template);
  glob_t g{};
  // GLOB_NOCHECK hands back the pattern itself when nothing matches, so the caller's own test can
  // report the missing name. The else branch does the same when glob fails.
  if (::glob(pattern.c_str(), GLOB_NOCHECK, nullptr, &g) == 0)
    for (std::size_t i = 0; i < g.gl_pathc; ++i) names.emplace_back(g.gl_pathv[i]);
  else
    names.push_back(pattern);
  ::globfree(&g);
  return names;
}

// A normal end gives the exit code, so status 512 prints 2. Otherwise the raw status is shown: 9
// for a program killed by signal 9, or -1 when run_program could not fork.
void report_status(int status) {
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : status;
  if (code != 0) std::printf("system exit status %d errno=%d\n", code, errno);
}

// Runs a host program with arguments and waits for it.
int run_program(const std::vector<std::string>& argv) {
  // Text still in the buffer must go out first, or the program's output would appear ahead of it.
  std::fflush(stdout);
  pid_t pid = ::fork();
  // The child leaves with _exit so that it runs none of the parent's exit handlers and does not
  // flush the parent's streams. The 127 of a program that could not be started reaches
  // report_status as its exit code.
  if (pid == 0) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  // Must come before the wait: a pid of -1 would make waitpid wait for any child.
  if (pid < 0) return -1;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// Appends the file at from to the descriptor; false after a short write.
enum class Append { kDone, kNoInput, kShortWrite };
// The descriptor stays open and belongs to the caller. Writing goes on where the previous call
// stopped, which is how copy joins several sources into one file.
Append append_file(const std::string& from, int to) {
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return Append::kNoInput;
  std::vector<char> buf(kCopyBlock);
  Append result = Append::kDone;
  for (;;) {
    ssize_t n = ::read(in, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // Fewer bytes written than asked for counts as a failure; the rest of the block is not tried
    // again.
    if (::write(to, buf.data(), static_cast<std::size_t>(n)) != n) {
      result = Append::kShortWrite;
      break;
    }
  }
  ::close(in);
  return result;
}

void conflicting(const ParsedLine& p) {
  std::printf("Error: Conflicting switches\n%s\n", p.normalised.c_str());
}

// The first argument is the destination and the others are sources, which are converted but not
// expanded as templates. An existing destination needs /A to append or /D to empty it; a missing
// one is created only when neither is given.
void copy(const ParsedLine& p, unsigned sw) {
  if ((sw & kSwA) && (sw & kSwD)) return conflicting(p);
  const std::string dest = aostoux(p.args[0]);
  struct stat st;
  int fd;
  if (!exists(dest, &st)) {
    if (sw & (kSwA | kSwD)) return say("Warning: File does not exist, File %s\n", p.args[0]);
    // O_EXCL makes the open fail if the file has appeared since the test above, instead of writing
    // into it.
    fd = ::open(dest.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  } else if (S_ISDIR(st.st_mode)) {
    return say("Error: Illegal file type, File %s\n", p.args[0]);
  } else if (sw & kSwD) {
    fd = ::open(dest.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  } else if (sw & kSwA) {
    fd = ::open(dest.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  } else {
    return say("Warning: Filename already exists, File %s\n", p.args[0]);
  }
  if (fd < 0) return say("Warning: Cannot open output file, File %s\n", dest);
  for (std::size_t i = 1; i < p.args.size(); ++i) {
    Append r = append_file(aostoux(p.args[i]), fd);
    // A missing source is skipped and the following ones are still copied, while a failed write
    // ends the whole command.
    if (r == Append::kNoInput) {
      say("Warning: File does not exist, File %s\n", p.args[i]);
      continue;
    }
    if (r == Append::kShortWrite) {
      std::printf("Error: Unexpected I/O error on output file\n");
      break;
    }
    if (sw & kSwV) say("%s\n", p.args[i]);
  }
  ::close(fd);
}

void create(const ParsedLine& p, unsigned sw) {
  if ((sw & kSwDirectory) && (sw & kSwLink)) return conflicting(p);
  // The command table allows one or two arguments; the exact number depends on /LINK, so it is
  // checked here.
  const std::size_t wanted = (sw & kSwLink) ? 2 : 1;
  if (p.args.size() != wanted) {
    std::printf("Error: Wrong number of arguments\n%s\n", p.normalised.c_str());
    return;
  }
  const std::string name = aostoux(p.args[0]);
  if (exists(name)) return say("Warning: Filename already exists, File %s\n", p.args[0]);
  if (sw & kSwDirectory) {
    if (::mkdir(name.c_str(), 0777) != 0) std::printf("system exit status %d errno=%d\n", 1, errno);
  } else if (sw & kSwLink) {
    // The new name comes first on the typed line, but link takes the existing file first, hence
    // the exchanged arguments.
    if (::link(aostoux(p.args[1]).c_str(), name.c_str()) != 0)
      say("Error: Cannot create link %s to %s\n", p.args[0], p.args[1]);
  } else {
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return say("Error: Cannot create file %s\n", p.args[0]);
    ::close(fd);
  }
}

// Deletes a file or an empty directory. A result other than 0 makes nftw stop, so the first
// failure ends the walk and reaches delete_files.
int remove_entry(const char* path, const struct stat*, int, struct FTW*) {
  return ::remove(path);
}

// Only the first character of the answer counts, and end of input means no.
bool yes_from_user(const std::string& name) {
  std::printf("%s? ", name.c_str());
  std::fflush(stdout);
  char answer[256];
  if (!std::fgets(answer, sizeof answer, stdin)) return false;
  return answer[0] == 'Y' || answer[0] == 'y';
}

void delete_files(const ParsedLine& p, unsigned sw) {
  for (const std::string& t : p.args) {
    for (const std::string& name : expand(t)) {
      const std::string aos = uxtoaos(name);
      struct stat st;
      if (!exists(name, &st)) {
        say("Warning: File does not exist, File %s\n", aos);
        continue;
      }
      // access follows a link to its target, whose rights do not matter here: unlink takes away
      // only the link. Links therefore skip this test.
      if (!S_ISLNK(st.st_mode) && ::access(name.c_str(), W_OK) != 0) {
        say("Warning: Write access denied, File %s\n", aos);
        continue;
      }
      // Asked after the other tests, so the user is not questioned about a name already refused.
      if ((sw & kSwC) && !yes_from_user(aos)) {
        say("File not deleted %s\n", aos);
        continue;
      }
      if (S_ISDIR(st.st_mode)) {
        // FTW_DEPTH visits the contents before their directory, so each directory is empty when
        // its turn comes. FTW_PHYS keeps the walk from following links, so files they point to
        // outside the tree stay.
        if (::nftw(name.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS) != 0) {
          say("Warning: Cannot delete directory %s\n", aos);
          continue;
        }
      } else if (::unlink(name.c_str()) != 0) {
        say("Warning: Cannot delete file %s\n", aos);
        continue;
      }
      if (sw & kSwV) say("deleted %s\n", aos);
    }
  }
}

std::string current_directory() {
  std::vector<char> buf(4096);
  return ::getcwd(buf.data(), buf.size()) ? buf.data() : "";
}

void directory(const ParsedLine& p) {
  if (p.args.empty()) return say("%s\n", uxtoaos(current_directory()));
  const std::string path = aostoux(p.args[0]);
  // Changes the directory of the emulator itself, so later relative names and the programs it
  // starts use the new one.
  if (::chdir(path.c_str()) == 0) return;
  // errno must be read before another call can change it, so it is tested first.
  if (errno == ENOTDIR || (exists(path) && !is_directory(path)))
    std::printf("Error: Non-directory argument in pathname, File %s\n", p.args[0].c_str());
  else
    std::printf("Error: File does not exist, File %s\n", p.args[0].c_str());
  std::printf("%s\n", p.normalised.c_str());
}

void filestatus(const ParsedLine& p, unsigned sw) {
  say("\nDirectory %s\n\n", uxtoaos(current_directory()));
  // The "--" ends the options of ls, so a file name beginning with "-" is still taken as a name.
  std::vector<std::string> argv{"ls", (sw & kSwAssortment) ? "-l" : "-C", "--"};
  for (const std::string& t : p.args)
    for (const std::string& name : expand(t)) argv.push_back(name);
  report_status(run_program(argv));
}

// Copies one file for MOVE; reports and returns on any failure.
void move_file(const std::string& from, const std::string& to, unsigned sw) {
  // With /D the old target is removed first, because the open below insists on creating a new
  // file.
  if (exists(to)) {
    if (!(sw & kSwD)) return say("Warning: Filename already exists, File %s\n", uxtoaos(to));
    ::unlink(to.c_str());
    if (sw & kSwV) say("deleted %s\n", uxtoaos(to));
  }
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (out < 0) return say("Warning: Cannot open file for output, File %s\n", uxtoaos(to));
  Append r = append_file(from, out);
  ::close(out);
  if (r == Append::kNoInput) return say("Warning: Cannot open file for input, File %s\n", uxtoaos(from));
  if (r == Append::kShortWrite) return say("Error: Unexpected I/O error writing to file %s\n", uxtoaos(to));
  if (sw & kSwV) say("%s\n", uxtoaos(to));
}

// The files under one name of a MOVE, as paths relative to the current
// directory (nftw's callback has no user argument).
std::vector<std::string>* g_walked = nullptr;
// With FTW_PHYS a symbolic link is not reported as FTW_F, so links, directories and devices are
// left out. Returning 0 keeps the walk going.
int collect_file(const char* path, const struct stat* st, int type, struct FTW*) {
  if (type == FTW_F && S_ISREG(st->st_mode)) g_walked->emplace_back(path);
  return 0;
}

// Copies every regular file found under the templates into the target directory, keeping the
// directory part of its name; the source files stay where they are.
void move(const ParsedLine& p, unsigned sw) {
  const std::string target = aostoux(p.args[0]);
  if (!is_directory(target)) return say("Warning: Directory does not exist, File %s\n", p.args[0]);
  std::vector<std::string> templates(p.args.begin() + 1, p.args.end());
  // Without templates everything below the current directory is taken.
  if (templates.empty()) templates.push_back(".");
  for (const std::string& t : templates) {
    std::vector<std::string> files;
    // The list must be set before the walk, as collect_file writes through this pointer, and it is
    // cleared before files goes out of scope.
    g_walked = &files;
    for (const std::string& name : expand(t)) ::nftw(name.c_str(), collect_file, 16, FTW_PHYS);
    g_walked = nullptr;
    if (files.empty()) {
      say("Warning: No files match template, %s\n", t);
      continue;
    }
    // rel is a copy because its leading "./" is cut off for the target, while from keeps the
    // walked path for opening. With target T, "./A/F" is copied to "T/A/F".
    for (std::string rel : files) {
      const std::string from = rel;
      while (rel.rfind("./", 0) == 0) rel.erase(0, 2);
      const std::string to = target + "/" + rel;
      // Each directory on the way to the target file is made when new.
      bool made = true;
      // The search starts behind the target's own slash, as the target is known to exist. For
      // "T/A/B/F" it yields "T/A" and then "T/A/B", so a parent is made before its child.
      for (std::size_t at = to.find('/', target.size() + 1); at != std::string::npos; at = to.find('/', at + 1)) {
        const std::string dir = to.substr(0, at);
        if (!is_directory(dir) && ::mkdir(dir.c_str(), 0777) != 0) {
          say("Warning: Cannot create directory %s\n", uxtoaos(dir));
          made = false;
          break;
        }
      }
      if (made) move_file(from, to, sw);
    }
  }
}

void rename_file(const ParsedLine& p) {
  const std::string from = aostoux(p.args[0]), to = aostoux(p.args[1]);
  if (!exists(from)) return say("Warning: File does not exist, File %s\n", p.args[0]);
  if (exists(to)) return say("Warning : Filename already exists, File %s\n", p.args[1]);
  // RENAME_NOREPLACE lets the kernel refuse an existing name, which covers a file that appears
  // after the test above.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0)
    say("Error: Cannot rename %s to %s\n", p.args[0], p.args[1]);
}

void type(const ParsedLine& p) {
  for (const std::string& t : p.args) {
    for (const std::string& name : expand(t)) {
      std::fflush(stdout);
      // Opened only to learn whether the file can be read before anything is printed; append_file
      // opens it again by name.
      int in = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
      if (in < 0) {
        say("Warning: File does not exists, File %s\n", uxtoaos(name));
        continue;
      }
      std::printf("\n");
      // append_file writes straight to the descriptor, past the buffer of printf. Without this
      // flush the blank line could appear after the file's text.
      std::fflush(stdout);
      append_file(name, STDOUT_FILENO);
      ::close(in);
      std::printf("\n");
    }
  }
}

void help() {
  std::printf(
      "\n\nCommands        / Switches          currently supported:\n"
      "--------          --------\n\n"
      "COPy            / A / B / D / V\n"
      "CReate          / DIR / LINK\n"
      "DELete          / C / V\n"
      "BYe\n"
      "Filestatus      / AS / S\n"
      "MOVe            / D / V\n"
      "REName\n"
      "TYpe\n"
      "\n\n");
}

}  // namespace

void run_line(const std::string& typed) {
  const ParsedLine p = parse(typed);
  if (p.normalised.empty()) return;
  const CommandInfo info = lookup_command(p.word);
  // The line goes to the shell as typed, without its line end, because normalising would have
  // turned its blanks into commas. It runs in a child process, so a "cd" there does not move the
  // emulator as DIRECTORY does.
  if (info.command == Command::kNone) {
    std::string line = typed;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    std::fflush(stdout);
    // Cleared because report_status prints errno, and successful calls do not reset it.
    errno = 0;
    report_status(std::system(line.c_str()));
    return;
  }
  unsigned sw = 0;
  // All switches are checked before the command runs, so one unknown switch means that nothing is
  // done. A repeated switch sets the same bit again.
  for (const std::string& s : p.switches) {
    unsigned bit = lookup_switch(s, info.allowed);
    if (bit == 0) {
      std::printf("Error: Switch unknown, /%s\n%s\n", s.c_str(), p.normalised.c_str());
      return;
    }
    sw |= bit;
  }
  const int n = static_cast<int>(p.args.size());
  // This check lets the handlers use their required arguments without testing: copy can rely on
  // args[0], and rename_file on args[0] and args[1].
  if (n < info.min_args || n > info.max_args) {
    std::printf("%s\n%s\n", n == 0 ? "Error: Command requires argument(s)" : "Error: Wrong number of arguments",
                p.normalised.c_str());
    return;
  }
  switch (info.command) {
    case Command::kCopy: copy(p, sw); break;
    case Command::kCreate: create(p, sw); break;
    case Command::kDelete: delete_files(p, sw); break;
    case Command::kDirectory: directory(p); break;
    case Command::kBye: std::fflush(stdout); std::exit(0);
    case Command::kFilestatus: filestatus(p, sw); break;
    case Command::kMove: move(p, sw); break;
    case Command::kRename: rename_file(p); break;
    case Command::kType: type(p); break;
    case Command::kHelp: help(); break;
    case Command::kNone: break;
  }
}

}  // namespace aoscli
