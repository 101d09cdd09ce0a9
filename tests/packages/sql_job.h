// A job at its prompt on a pty with its own ODBC set-up: odbcinst.ini naming
// the SQLite ODBC driver and odbc.ini with the DSN "scratch" on a database
// in the job's scratch directory, found through ODBCSYSINI and ODBCINI. With
// the recorder, ODBCDLL names the recording driver manager, whose log lies
// in the scratch directory too.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/pty_session.h"

namespace sql_test {

using Env = std::vector<std::pair<std::string, std::string>>;

enum class Manager { kUnixOdbc, kRecorder, kNone };

class SqlJob {
 public:
  explicit SqlJob(Manager m = Manager::kUnixOdbc, Env env = {}, std::string dir = {})
      : s_(options(m, std::move(env), std::move(dir))) {
    ok_ = s_.start() && s_.wait_for("Help") && s_.wait_prompt();
  }
  ~SqlJob() {
    s_.signal(SIGTERM);
    s_.wait_exit();
  }
  SqlJob(const SqlJob&) = delete;
  SqlJob& operator=(const SqlJob&) = delete;

  bool ok() const { return ok_; }
  // Types line and returns what came before the next prompt, without the
  // echo.
  std::string type(const std::string& line) {
    const std::size_t from = s_.folded().size();
    s_.type_line(line);
    // The echo's end first, so that no earlier prompt is taken for this one.
    const std::string tail = line.substr(line.size() > 8 ? line.size() - 8 : 0);
    if (!s_.wait_for(tail) || !s_.wait_prompt()) return "no prompt after " + line + ": " + s_.folded();
    std::string out = s_.folded().substr(from);
    const std::size_t nl = out.find('\n');
    out = nl == std::string::npos ? std::string() : out.substr(nl + 1);
    const std::size_t prompt = ("\n" + out).rfind("\n* ");
    if (prompt != std::string::npos) out.resize(prompt);
    return out;
  }
  // Types each line; the output of the last.
  std::string lines(const std::vector<std::string>& ls) {
    std::string out;
    for (const std::string& l : ls) out = type(l);
    return out;
  }
  qrt_test::PtySession& session() { return s_; }
  const std::filesystem::path& dir() const { return s_.dir(); }
  std::string db() const { return (s_.dir() / "t.db").string(); }
  // What the recorder logged, and the log emptied.
  std::string take_log() {
    const std::filesystem::path p = s_.dir() / "recorder.log";
    std::ifstream in(p);
    std::stringstream b;
    b << in.rdbuf();
    std::filesystem::remove(p);
    return b.str();
  }
  // The result of a query run by sqlite3 on the job's database.
  std::string sqlite(const std::string& query) const {
    const std::string command = "sqlite3 '" + db() + "' \"" + query + "\" 2>&1";
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
      char b[512];
      while (std::fgets(b, sizeof b, p)) out += b;
      pclose(p);
    }
    return out;
  }

 private:
  static qrt_test::SessionOptions options(Manager m, Env env, std::string shared_dir) {
    using qrt_test::SessionOptions;
    SessionOptions o;
    const std::string base = shared_dir.empty() ? "{dir}" : shared_dir;
    o.env = {{"ODBCSYSINI", base}, {"ODBCINI", base + "/odbc.ini"}, {"ODBC_RECORDER_LOG", "{dir}/recorder.log"}};
    if (m == Manager::kRecorder) o.env.push_back({"ODBCDLL", QRT_ODBC_RECORDER_PATH});
    for (auto& e : env) o.env.push_back(std::move(e));
    o.before_start = [m, shared_dir](const std::filesystem::path& dir) {
      if (m == Manager::kNone) {
        // The demo's configuration without its ODBCDLL line.
        const std::filesystem::path env_file = dir / "qrt.env";
        std::ifstream in(env_file);
        std::string kept, line;
        while (std::getline(in, line))
          if (line.rfind("ODBCDLL=", 0) != 0) kept += line + "\n";
        in.close();
        std::ofstream(env_file) << kept;
      }
      if (!shared_dir.empty()) return;
      write_ini(dir.string(), dir.string() + "/t.db");
    };
    return o;
  }

 public:
  // The driver and the DSN "scratch" on database db; its busy time-out lets a
  // job wait for another's lock.
  static void write_ini(const std::string& dir, const std::string& db) {
    std::ofstream(dir + "/odbcinst.ini") << "[SQLite3]\nDriver=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so\n";
    std::ofstream(dir + "/odbc.ini") << "[scratch]\nDriver=SQLite3\nDatabase=" << db << "\nTimeout=10000\n";
  }

 private:
  qrt_test::PtySession s_;
  bool ok_ = false;
};

}  // namespace sql_test
