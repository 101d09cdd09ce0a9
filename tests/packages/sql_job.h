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
#include "typed_job.h"

namespace sql_test {

using Env = pkg_test::Env;

enum class Manager { kUnixOdbc, kRecorder, kNone };

class SqlJob : public pkg_test::TypedJob {
 public:
  explicit SqlJob(Manager m = Manager::kUnixOdbc, Env env = {}, std::string dir = {})
      : TypedJob(sql_options(m, std::move(env), std::move(dir))) {}

  std::string db() const { return (dir() / "t.db").string(); }
  // What the recorder logged, and the log emptied.
  std::string take_log() { return take("recorder.log"); }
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
  static qrt_test::PromptOptions sql_options(Manager m, Env env, std::string shared_dir) {
    qrt_test::SessionOptions o;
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
    return qrt_test::PromptOptions(std::move(o));
  }

 public:
  // The driver and the DSN "scratch" on database db; its busy time-out lets a
  // job wait for another's lock.
  static void write_ini(const std::string& dir, const std::string& db) {
    std::ofstream(dir + "/odbcinst.ini") << "[SQLite3]\nDriver=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so\n";
    std::ofstream(dir + "/odbc.ini") << "[scratch]\nDriver=SQLite3\nDatabase=" << db << "\nTimeout=10000\n";
  }
};

}  // namespace sql_test
