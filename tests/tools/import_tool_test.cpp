// The import tool: source files entered and saved as programs through the
// run-time's batch input, refused arguments, and the batch file gone after.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "pty_session.h"
#include "scratch_files.h"
#include "tool_process.h"

namespace fs = std::filesystem;

namespace {

using qrt_test::PtySession;
using qrt_test::SessionOptions;

// Looks for names starting with "imp" directly in dir; subdirectories are not searched.
bool leaves_batch_file(const fs::path& dir) {
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().rfind("imp", 0) == 0) return true;
  return false;
}

TEST(ImportTool, SourcesBecomeProgramsTheRunTimeRuns) {
  qrt_test::TempDir tmp;
  SessionOptions o;
  o.program = QRTIMP500_PATH;
  // One argument for each path through the tool: a plain name, a name below a directory that has a
  // dot of its own, a name whose only dot is the leading one, and a file that is not there.
  o.args = {"payroll.bas", "src.old/prog.bas", ".profile", "missing.bas"};
  o.env = {{"BBTMP", tmp.path.string()}};
  // .profile is really created, so its refusal comes from the name and not from a failed access.
  o.before_start = [](const fs::path& dir) {
    std::ofstream(dir / "payroll.bas") << "10 PRINT \"PAY\";6*7\n20 END\n";
    fs::create_directories(dir / "src.old");
    std::ofstream(dir / "src.old" / "prog.bas") << "10 PRINT \"PROG\";1+1\n";
    std::ofstream(dir / ".profile") << "10 PRINT 1\n";
  };
  PtySession imp(o);
  ASSERT_TRUE(imp.start()) << imp.error();
  // Refused arguments do not make the run fail: two of the four are turned down and the status is
  // still 0.
  EXPECT_EQ(imp.wait_exit(), 0) << imp.raw();
  const std::string out = imp.folded();
  EXPECT_EQ(out.rfind("\n\nQRT Batch Import Facility Rev ", 0), 0u) << out;
  EXPECT_NE(out.find("\a.profile - Not processed. No extension.\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\amissing.bas - Not processed. Cannot access.\n"), std::string::npos) << out;
  // The extension is dropped from the saved name. These checks stop the test on failure because
  // the second session copies both files.
  ASSERT_TRUE(fs::exists(imp.dir() / "payroll")) << out;
  ASSERT_TRUE(fs::exists(imp.dir() / "src.old" / "prog")) << out;
  EXPECT_FALSE(leaves_batch_file(tmp.path));
  EXPECT_FALSE(leaves_batch_file(imp.dir()));

  // A job of its own loads and runs what was saved.
  SessionOptions r;
  // The lambda below captures this path by reference and runs during job.start(), so it must live
  // at least until then.
  const fs::path saved = imp.dir();
  r.before_start = [&saved](const fs::path& dir) {
    fs::copy_file(saved / "payroll", dir / "payroll");
    fs::create_directories(dir / "src.old");
    fs::copy_file(saved / "src.old" / "prog", dir / "src.old" / "prog");
  };
  PtySession job(r);
  ASSERT_TRUE(job.start()) << job.error();
  ASSERT_TRUE(job.wait_prompt()) << job.raw();
  job.type_line("RUN \"payroll\"");
  // The sources contain 6*7 and 1+1, not the results, so 42 and 2 can only appear if the programs
  // ran. PRINT puts a space before a positive number.
  EXPECT_TRUE(job.wait_for("PAY 42")) << job.raw();
  ASSERT_TRUE(job.wait_prompt()) << job.raw();
  job.type_line("LOAD \"src.old/prog\"");
  ASSERT_TRUE(job.wait_prompt()) << job.raw();
  job.type_line("RUN");
  EXPECT_TRUE(job.wait_for("PROG 2")) << job.raw();
  job.type_line("BYE");
  job.wait_exit();
}

// The run-time is exec'd with "@!" and the batch file's path as its one
// argument, by qrtimp500 itself with no shell between: from the tool's own
// directory when it lies there, else from PATH.
TEST(ImportTool, TheRunTimeIsStartedWithTheBatchPathAndNoShell) {
  for (const bool beside : {true, false}) {
    SCOPED_TRACE(beside ? "beside the tool" : "on PATH");
    qrt_test::TempDir t;
    // Tool, PATH entry, sources and batch file get separate directories, so a run-time found in
    // the working directory could not pass for one found in the right place.
    const fs::path bin = t.path / "bin", path_dir = t.path / "path", work = t.path / "work", tmp = t.path / "tmp";
    for (const fs::path& d : {bin, path_dir, work / "src.old", tmp}) fs::create_directories(d);
    // The tool is copied because "its own directory" depends on where the binary lies.
    fs::copy_file(QRTIMP500_PATH, bin / "qrtimp500");
    // The recorder takes the name qrt500, under which the tool looks for the run-time, and writes
    // down its arguments, its parent and the batch lines.
    fs::copy_file(QRT_ARGV_RECORDER_PATH, (beside ? bin : path_dir) / "qrt500");
    for (const fs::path& p : {bin / "qrtimp500", (beside ? bin : path_dir) / "qrt500"})
      fs::permissions(p, fs::perms::owner_all, fs::perm_options::add);
    std::ofstream(work / "payroll.bas") << "10 END\n";
    std::ofstream(work / "src.old" / "prog.bas") << "10 END\n";
    std::ofstream(work / ".profile") << "10 END\n";
    const std::string record = (t.path / "record").string();
    qrt_test::ToolOptions o;
    o.cwd = work;
    const char* path = std::getenv("PATH");
    // path_dir comes first, so the recorder is found before any other qrt500 on PATH. In the
    // "beside" round path_dir is empty.
    o.settings = {"BBENV=/nonexistent", "BBTMP=" + tmp.string(), "QRT_ARGV_RECORD=" + record,
                  "PATH=" + path_dir.string() + ":" + (path ? path : "/usr/bin:/bin")};
    auto r = qrt_test::run_tool((bin / "qrtimp500").string(), {"payroll.bas", "src.old/prog.bas", ".profile"}, o);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("\a.profile - Not processed. No extension.\n"), std::string::npos) << r.out;
    const std::string text = qrt_test::read_file(record);
    // Stops after "imp" because the rest of the batch file's name is not fixed.
    const std::string batch_arg = "argv[1]=@!" + tmp.string() + "/imp";
    EXPECT_EQ(text.rfind("argv[0]=qrt500\n" + batch_arg, 0), 0u) << text;
    EXPECT_EQ(text.find("argv[2]="), std::string::npos) << text;
    // The parent's name shows that no shell stayed in between. Each accepted source gives new,
    // enter and replace, one "bye" ends the batch, and .profile leaves no lines at all.
    EXPECT_NE(text.find("\nparent=qrtimp500\n"
                        "batch: new\nbatch: enter \"payroll.bas\"\nbatch: replace \"payroll\"\n"
                        "batch: new\nbatch: enter \"src.old/prog.bas\"\nbatch: replace \"src.old/prog\"\n"
                        "batch: bye\n"),
              std::string::npos)
        << text;
    EXPECT_FALSE(leaves_batch_file(tmp));
  }
}

TEST(ImportTool, RefusedArgumentsAndUsage) {
  qrt_test::TempDir dir;
  // These files exist, so it is the character in the name that gets them refused: a quote, a "<",
  // a tab and a DEL. The \x7f escape ends at the dot, which is not a hex digit.
  for (const char* n : {"quote\".bas", "less<.bas", "tab\t.bas", "del\x7f.bas"})
    std::ofstream(dir.path / n) << "10 END\n";
  qrt_test::ToolOptions o;
  o.cwd = dir.path;
  o.settings = {"BBENV=/nonexistent", "BBTMP"};
  auto r = qrt_test::run_tool(QRTIMP500_PATH, {"quote\".bas", "less<.bas", "tab\t.bas", "del\x7f.bas"}, o);
  // Even with every argument refused the status is 0; 1 is for a missing argument list or a batch
  // file that cannot be created, as tested below.
  EXPECT_EQ(r.status, 0) << r.out;
  for (const char* n : {"quote\".bas", "less<.bas", "tab\t.bas", "del\x7f.bas"})
    EXPECT_NE(r.out.find(std::string("\a") + n + " - Not processed. Unusable name.\n"), std::string::npos)
        << r.out;
  EXPECT_FALSE(leaves_batch_file(dir.path));

  auto none = qrt_test::run_tool(QRTIMP500_PATH, {}, o);
  EXPECT_EQ(none.status, 1);
  EXPECT_NE(none.out.find(")\n\n\n\nUsage : import <file pattern>\n\nNo files specified\n"), std::string::npos)
      << none.out;

  o.settings = {"BBENV=/nonexistent", "BBTMP=/nonexistent/dir"};
  auto nowhere = qrt_test::run_tool(QRTIMP500_PATH, {"a.bas"}, o);
  EXPECT_EQ(nowhere.status, 1);
  EXPECT_NE(nowhere.out.find("Cannot create the batch file\nPathname = "), std::string::npos) << nowhere.out;
}

}  // namespace
