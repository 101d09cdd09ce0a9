// The command line of the run-time and the job's first classification.
#include "base/command_runner.h"
#include "base/config.h"
#include "base/console.h"
#include "base/job_state.h"
#include "compiler/list_command.h"
#include "compiler/lister_core.h"
#include "files/channels.h"
#include "files/file_links.h"
#include "files/open_file.h"
#include "files/printers.h"
#include "interp/interp_state.h"
#include "base/host_services.h"
#include "files/files_state.h"
#include "files/index_blocks.h"
#include "packages/remote_ide.h"
#include "screen/screen_manager.h"
#include "screen/screen_state.h"
#include "shell/startup.h"
#include "store/program_library.h"
#include "store/program_search.h"
#include "support/fresh_job.h"
#include "support/scratch_files.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <csignal>

#include <cstdlib>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Args {
  std::vector<std::string> words;
  std::vector<char*> argv;
  explicit Args(std::vector<std::string> w) : words(std::move(w)) {
    for (auto& s : words) argv.push_back(s.data());
    argv.push_back(nullptr);
  }
  int parse() { return uGet_command_args(static_cast<int>(words.size()), argv.data()); }
};

void reset_flags() {
  uCFWeb = 0;
  uGUI = uGuiTTY = 0;
  uRemDbg = 0;
  uSIGS = 0;
  uTask_no = kTaskNone;
}

TEST(CommandArgs, OptionsAndTheProgramArgument) {
  struct Case {
    std::vector<std::string> words;
    int index;
    unsigned char gui, gui_tty, rem;
    int sigs;
    uint16_t task;
  } cases[] = {
      {{"qrt500"}, -1, 0, 0, 0, 0, kTaskNone},
      {{"qrt500", "-g"}, -1, 1, 0, 0, 0, kTaskNone},
      {{"qrt500", "-D", "prog"}, 2, 1, 0, 1, 0, kTaskNone},
      {{"qrt500", "-F", "-s"}, -1, 0, 1, 0, 1, kTaskNone},
      {{"qrt500", "-T5"}, -1, 0, 0, 0, 0, 5},
      {{"qrt500", "-Tx"}, -1, 0, 0, 0, 0, kTaskPort},
      {{"qrt500", "-TX"}, -1, 0, 0, 0, 0, 0},  // a capital X reads as the number 0
      {{"qrt500", "-Q", "@batch", "-G"}, 2, 0, 0, 0, 0, kTaskNone},  // scanning stops
      {{"qrt500", "QRWLaunch", "prog"}, 2, 0, 0, 0, 0, kTaskNone},
  };
  for (const auto& c : cases) {
    reset_flags();
    Args a(c.words);
    std::string what = a.words.size() > 1 ? a.words[1] : "(none)";
    EXPECT_EQ(a.parse(), c.index) << what;
    EXPECT_EQ(uGUI, c.gui) << what;
    EXPECT_EQ(uGuiTTY, c.gui_tty) << what;
    EXPECT_EQ(uRemDbg, c.rem) << what;
    EXPECT_EQ(uSIGS, c.sigs) << what;
    EXPECT_EQ(uTask_no, c.task) << what;
  }
  reset_flags();
}

// ctest runs tests with standard input that is not a terminal, so the job
// is a background job; BBKEEPSYS4 from the process environment keeps SYS(4).
TEST(JobClass, RedirectedInputMakesABackgroundJob) {
  if (isatty(0)) GTEST_SKIP() << "standard input is a terminal";
  Args a({"qrt500"});
  unsetenv("BBKEEPSYS4");
  main_part1(1, a.argv.data());
  EXPECT_EQ(is_BJOB(), 1);
  EXPECT_EQ(glob_get(kGlobPort), -1);
  setenv("BBKEEPSYS4", "", 1);
  main_part1(1, a.argv.data());
  EXPECT_EQ(is_BJOB(), 1);
  EXPECT_EQ(glob_get(kGlobPort), 0);
  unsetenv("BBKEEPSYS4");
  uChangeJobToFG();
  EXPECT_EQ(is_BJOB(), 0);
  EXPECT_EQ(glob_get(kGlobPort), 0);
  signal(SIGINT, SIG_DFL);
}

TEST(Version, ProductTextAndBuildDate) {
  char v[64];
  GetProductVersionString(v);
  EXPECT_STREQ(v, "Quorten Business Language Rev 5.30.00 ");
  EXPECT_STREQ(uDATE(), "15-Nov-12");
  std::string t = uTimeNow();
  EXPECT_EQ(t.size(), 25u);
  EXPECT_EQ(t.back(), '\n');
}

class StartupSettings : public qrt_test::FreshJob {
 protected:
  void SetUp() override {
    FreshJob::SetUp();
    console().clear();
    console_attach(&kCapture);
  }
  void TearDown() override {
    console_attach(nullptr);
    uLIBfree();
    QRTI_bbreuse(0);
    uSMinitSlitList(nullptr);
    uBBFVAL = 1;
    qrt_test::clear_bb_environment();
    FreshJob::TearDown();
  }
  static std::string& console() {
    static std::string text;
    return text;
  }
  static constexpr ConsoleScreen kCapture = {
      [] { console() += '\a'; },
      [] { console() += '\n'; },
      [](int c) { console() += static_cast<char>(c); },
      [](const char* t, int n) { console().append(t, static_cast<size_t>(n)); },
      [] {},
      [] {},
  };
};

// The further settings of start-up reach the layers that use them: the
// lister's literal escapes and F_ prefix, the keyed layer's re-use switch,
// and the program libraries, whose bad file warns (and pauses) at once.
TEST_F(StartupSettings, FurtherSettingsReachTheirLayers) {
  qrt_test::TempDir dir;
  const std::string bad = (dir.path / "bad.lib").string();
  std::ofstream(bad, std::ios::binary) << std::string("\0\1\0\0", 4);
  setenv("BBSLITLIST", "65,66", 1);
  setenv("BBFVAL", "N", 1);
  setenv("BBREUSE", "Y", 1);
  setenv("BBLIB", bad.c_str(), 1);
  read_further_settings();
  EXPECT_TRUE(uBBSLITLIST[65] && uBBSLITLIST[66]);
  EXPECT_FALSE(uBBSLITLIST[67]);
  EXPECT_EQ(uBBFVAL, 0);
  EXPECT_EQ(reuse_setting(), 1);
  EXPECT_NE(console().find("\n\rWARNING - BBLIB set up incorrectly!\n\r"), std::string::npos) << console();
}

// BBEXECRETURN is read only when a setting is stored: set in the process
// environment alone it changes nothing.
TEST_F(StartupSettings, ReRunOnlySettingWaitsForAStoredEntry) {
  setenv("BBEXECRETURN", "2", 1);
  read_further_settings();
  EXPECT_EQ(uEXECUTE("exit 3"), 3);
  ASSERT_EQ(uPUTenv("QRTTESTENTRY=1", 0), 0);
  EXPECT_EQ(uEXECUTE("exit 3"), 768);
}

// The configuration file's entries reach the initialisers behind the whole
// file: a setting read only when an entry is stored (BBEXECRETURN) takes
// effect wherever it stands in the file, and the trace bits with it.
TEST_F(StartupSettings, ConfigurationFileEntriesReachTheInitialisers) {
  struct Case {
    const char* name;
    const char* file;
    int status;  // of EXECUTE "exit 3"
  };
  const Case cases[] = {
      {"first of three", "BBEXECRETURN=2\nBBTRACE=64\nQRTTESTENTRY=1\n", 768},
      {"last", "QRTTESTENTRY=1\nBBTRACE=64\nBBEXECRETURN=2\n", 768},
      {"not in the file", "QRTTESTENTRY=1\nBBTRACE=64\n", 3},
  };
  qrt_test::TempDir dir;
  const std::string file = (dir.path / "qrt.env").string();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(file) << c.file;
    setenv("BBENV", file.c_str(), 1);
    QRB_TRACE = 0;
    read_settings_file();
    EXPECT_EQ(uEXECUTE("exit 3"), c.status);
    EXPECT_EQ(QRB_TRACE, 64);
    qrt_test::clear_bb_environment();
    config_clear();
  }
}

// The lister's new-list mode follows BBNEWLIST as a stored setting changes
// it ("Y" on, another value off), and so does the program search list's
// extension.
TEST_F(StartupSettings, StoredSettingsReachTheListerAndTheSearchList) {
  ASSERT_EQ(uPUTenv("BBNEWLIST=Y", 0), 0);
  EXPECT_EQ(uBBNEWLIST, 1);
  ASSERT_EQ(uPUTenv("BBNEWLIST=N", 0), 0);
  EXPECT_EQ(uBBNEWLIST, 0);
  ASSERT_EQ(uPUTenv("BBEXTN=bas", 0), 0);
  EXPECT_STREQ(program_extension(), ".bas");
}

// Storing an entry re-runs the trace bits and the row limit always, and
// after start-up (at_startup 0) the printer strings and the screen
// optimisation too; entries of the configuration file (at_startup 1) leave
// those two to their place in the start-up order.
TEST_F(StartupSettings, StoredSettingsReRunTraceRowLimitPrinterStringsAndOptimisation) {
  qrt_test::TempDir dir;
  const std::string open_file = (dir.path / "open.txt").string();
  std::ofstream(open_file) << "INIT";
  const int level = SMget_Optimisation();
  ASSERT_EQ(uPUTenv("BBTRACE=64", 1), 0);
  EXPECT_EQ(QRB_TRACE, 64);
  ASSERT_EQ(uPUTenv("BBLIMITNROW=Y", 1), 0);
  EXPECT_EQ(uBBlimitNrow, 1);
  ASSERT_EQ(uPUTenv(("BBPOPEN=" + open_file).c_str(), 1), 0);
  ASSERT_EQ(uPUTenv("BBOPTIMISE=16", 1), 0);
  EXPECT_EQ(printer_open_string(), "");
  EXPECT_EQ(SMget_Optimisation(), level);
  EXPECT_EQ(uBBopt_transparent, 0);
  ASSERT_EQ(uPUTenv("QRTTESTENTRY=1", 0), 0);
  EXPECT_EQ(printer_open_string(), "INIT");
  EXPECT_EQ(SMget_Optimisation(), -2);
  EXPECT_EQ(uBBopt_transparent, 1);
  ASSERT_EQ(uPUTenv("BBOPTIMISE=5", 0), 0);
  EXPECT_EQ(SMget_Optimisation(), 5);
  EXPECT_EQ(uBBopt_transparent, 0);
  // Removed settings fall back to their defaults.
  ASSERT_EQ(uPUTenv("BBTRACE=", 0), 0);
  ASSERT_EQ(uPUTenv("BBLIMITNROW=N", 0), 0);
  EXPECT_EQ(QRB_TRACE, 0);
  EXPECT_EQ(uBBlimitNrow, 0);
}

// Start-up reads the row limit and BBCHAR among its further settings, after
// the output switches, so that "8BT" keeps keys 8-bit whatever BBSTRIP says.
TEST_F(StartupSettings, FurtherSettingsReadTheRowLimitAndTheCharacterWords) {
  struct Case {
    const char* bbchar;
    const char* limit;
    int bits;
    int strip;
    int row_limit;
  } cases[] = {{nullptr, nullptr, 0, 1, 0}, {"FKT/8BT", "Y", kBbcharFkt | kBbchar8bt, 0, 1}, {"FKT", "N", kBbcharFkt, 1, 0}};
  for (const Case& c : cases) {
    qrt_test::clear_bb_environment();
    bbchar = 0;
    uSTRIP = 0;
    if (c.bbchar) setenv("BBCHAR", c.bbchar, 1);
    if (c.limit) setenv("BBLIMITNROW", c.limit, 1);
    read_further_settings();
    const std::string name = c.bbchar ? c.bbchar : "(unset)";
    EXPECT_EQ(bbchar, c.bits) << name;
    EXPECT_EQ(uSTRIP, c.strip) << name;
    EXPECT_EQ(uBBlimitNrow, c.row_limit) << name;
  }
}

// A stored BBLINK closes the link table, so that a table that could not be
// opened is looked for again.
TEST_F(StartupSettings, StoredLinkTableSettingClosesTheTable) {
  lnfd = -1;
  ASSERT_EQ(uPUTenv("BBLINKTYPE=TABLE", 0), 0);
  EXPECT_EQ(lnfd, -1);
  ASSERT_EQ(uPUTenv("BBLINK=links", 0), 0);
  EXPECT_EQ(lnfd, 0);
}

}  // namespace

namespace {

// The end of the job closes every channel even when a printer's close
// string cannot be written: the job still ends.
TEST_F(StartupSettings, JobEndClosesChannelsWhosePrinterFails) {
  qrt_test::TempDir dir;
  const std::string before = std::filesystem::current_path().string();
  ASSERT_EQ(chdir(dir.path.c_str()), 0);
  uCWDinit();
  setenv("BBTERM", (std::string(QRT_SOURCE_DIR) + "/share/demo/ansi.tdf").c_str(), 1);
  size_channel_table();
  uIOinit();
  std::ofstream(dir.path / "@PRN") << "";
  std::ofstream(dir.path / "close.txt") << "BYE";
  setenv("BBPCLOSE", (dir.path / "close.txt").c_str(), 1);
  uPRNinit();
  ASSERT_EQ(uOPENF("@PRN", 3, 1), 0);
  ASSERT_EQ(uOPENF("OTHER", 4, 0), 0);
  const int printer = uGETfd(3), other = uGETfd(4);
  set_channel_host_write([](int, const void*, std::size_t) -> ssize_t {
    errno = EBADF;
    return -1;
  });
  EXPECT_NO_THROW(clean_up_job());
  set_channel_host_write(nullptr);
  EXPECT_EQ(fcntl(printer, F_GETFD), -1);
  EXPECT_EQ(fcntl(other, F_GETFD), -1);
  ASSERT_EQ(chdir(before.c_str()), 0);
  uCWDinit();
}

}  // namespace
