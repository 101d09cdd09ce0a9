// The STME operations on the engine's registers, as the compiled statement
// leaves them: directory search, user name, process id, arguments, names,
// channel names, the delimiter table, host commands, the INPUT pre-load and
// console messages to a terminal line.
#include "support/immediate_run_level.h"
#include "support/scratch_files.h"

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <pwd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <list>
#include <set>
#include <string>
#include <vector>

#include "base/host_services.h"
#include "base/job_state.h"
#include "files/file_links.h"
#include "files/channels.h"
#include "files/descriptor_pool.h"
#include "interp/package_table.h"
#include "interp/registers.h"
#include "interp/stme_group.h"
#include "screen/line_reader.h"
#include "screen/screen_state.h"
#include "store/string_store.h"

namespace {

class Stme : public gen_test::RunLines {
 protected:
  void TearDown() override {
    unsetenv("BBUSER");
    unsetenv("BBSTMEHIDDEN");
    unsetenv("BBTTYS");
    RunLines::TearDown();
  }
  // A receiving register on string variable name of n characters.
  StrReg receiving(const char* name, int n) {
    dim(name, n);
    str_out0(uSSTfind(name));
    return strA;
  }
  // A receiving register on string variable name of n characters that
  // holds value.
  StrReg holding(const char* name, int n, const std::string& value) {
    dim(name, n);
    set(name, value);
    str_out0(uSSTfind(name));
    return strA;
  }
  // A register holding text (a literal of the code).
  StrReg literal(const std::string& s) {
    texts_.push_back(s);
    uSLIT(reinterpret_cast<const uint8_t*>(texts_.back().data()), static_cast<uint32_t>(texts_.back().size()));
    return strA;
  }
  int64_t result(int k = 1) { return k == 1 ? var_get(uA) : var_get(NRES[k]); }
  // Directory search on chan from position from, the name into N$.
  void search(int chan, const std::string& pattern, int64_t from) {
    str3 = literal(pattern);
    str2 = receiving("N$", 20);
    uA = var_make(from);
    ARG[3] = var_make(chan);
    stme_run(0);
  }
  std::string value(const char* name) { return text(name); }
  void set(const char* name, const std::string& s) {
    ASSERT_EQ(run_line(std::string(name) + " = \"" + s + "\""), 0);
  }
  std::list<std::string> texts_;
};

TEST_F(Stme, DirectorySearchGivesEachMatchWithItsPositionThenTwentyFour) {
  qrt_test::TempDir dir;
  for (const char* n : {"F1", "F2", "F3", "F4", "F5", "G1", ".F6"}) std::ofstream(dir.file(n)) << "x";
  const int chan = 3;
  uCCB[chan].fd = ::open(dir.path.c_str(), O_RDONLY);
  uCCB[chan].kind = 1;
  std::snprintf(uCCB[chan].name, sizeof uCCB[chan].name, "!%s", dir.path.c_str());
  setenv("BBSTMEHIDDEN", "Y", 1);
  std::set<std::string> names;
  std::vector<int64_t> positions;
  int64_t position = 0;
  for (int i = 0; i < 5; ++i) {
    search(chan, "F+", position);
    ASSERT_EQ(result(), -1) << i;
    names.insert(value("N$"));
    position = result(2);
    positions.push_back(position);
  }
  EXPECT_EQ(names, (std::set<std::string>{"F1", "F2", "F3", "F4", "F5"}));
  // The positions of the entries in the directory's own order: 16 apart,
  // growing, the first match where it lies (dot names are skipped).
  for (size_t i = 1; i < positions.size(); ++i) {
    EXPECT_GT(positions[i], positions[i - 1]);
    EXPECT_EQ((positions[i] - 1) % 16, 0);
  }
  search(chan, "F+", position);
  EXPECT_EQ(result(), 24);
  EXPECT_EQ(result(2), position);
  // A lower position starts again from the first entry.
  search(chan, "F+", 0);
  EXPECT_EQ(result(), -1);
  EXPECT_EQ(result(2), positions[0]);
  // Without BBSTMEHIDDEN a dot name that matches is found too.
  unsetenv("BBSTMEHIDDEN");
  std::set<std::string> all;
  position = 0;
  for (;;) {
    search(chan, "+F+", position);
    if (result() != -1) break;
    all.insert(value("N$"));
    position = result(2);
  }
  EXPECT_EQ(all.count(".F6"), 1u);
  ::close(uCCB[chan].fd);
  uCCB[chan].fd = -1;
  uCCB[chan].kind = 0;
  // A channel without a descriptor.
  search(chan, "+", 0);
  EXPECT_EQ(result(), 13);
  EXPECT_EQ(result(2), 0);
}

// CHFREEZE closes every channel: the directory search forgets its channel,
// so a search on that channel number reads the directory now named there,
// not the stream it had open.
TEST_F(Stme, AFrozenChannelIsSearchedAfresh) {
  qrt_test::TempDir a, b;
  for (int i = 0; i < 10; ++i) {
    std::ofstream(a.file("A" + std::to_string(i))) << "x";
    std::ofstream(b.file("B" + std::to_string(i))) << "x";
  }
  setenv("BBSTMEHIDDEN", "Y", 1);
  size_channel_table();
  uCCinit();
  const int chan = 3;
  auto put_directory = [&](const qrt_test::TempDir& d) {
    uCCB[chan].fd = ::open(d.path.c_str(), O_RDONLY);
    uCCB[chan].kind = 1;
    std::snprintf(uCCB[chan].name, sizeof uCCB[chan].name, "!%s", d.path.c_str());
    return uCCB[chan].fd;
  };
  const int first = put_directory(a);
  search(chan, "+", 0);
  ASSERT_EQ(result(), -1);
  ASSERT_EQ(value("N$")[0], 'A');
  const int64_t position = result(2);
  uUSRstartup();
  dim("F$", 400);
  ASSERT_EQ(run_line("CHFREEZE F$,S"), 0);
  ASSERT_EQ(number("S"), 0);
  EXPECT_EQ(uCCB[chan].fd, -1);
  ::close(first);
  const int second = put_directory(b);
  search(chan, "+", position);
  EXPECT_EQ(result(), -1);
  EXPECT_EQ(value("N$")[0], 'B') << value("N$");
  ::close(second);
  uCCB[chan].fd = -1;
  uCCB[chan].kind = 0;
  uCCcleanup();
}

TEST_F(Stme, UserNameProcessIdAndArguments) {
  setenv("BBUSER", "ann", 1);
  strA = receiving("U$", 2);
  stme_run(1);
  EXPECT_EQ(result(), -1);
  EXPECT_EQ(value("U$"), "an");
  unsetenv("BBUSER");
  strA = receiving("V$", 40);
  stme_run(1);
  const passwd* pw = getpwuid(geteuid());
  EXPECT_EQ(value("V$"), pw ? pw->pw_name : "AAAAAA");
  stme_run(2);
  EXPECT_EQ(result(), -1);
  EXPECT_EQ(result(2), getpid());
  strA = receiving("A$", 200);
  stme_run(3);
  EXPECT_EQ(result(), -1);
  std::string cmdline = qrt_test::read_file("/proc/self/cmdline");
  for (char& c : cmdline) if (c == '\0') c = ' ';
  while (!cmdline.empty() && cmdline.back() == ' ') cmdline.pop_back();
  EXPECT_EQ(value("A$"), cmdline.substr(0, 200));
}

TEST_F(Stme, ChannelNamesAndStatusBlocks) {
  const int chan = 5;
  uCCB[chan].fd = ::open("/dev/null", O_RDONLY);
  uCCB[chan].kind = 1;
  std::snprintf(uCCB[chan].name, sizeof uCCB[chan].name, ":DATA:LEDGER");
  str2 = receiving("N$", 40);
  uA = var_make(chan);
  stme_run(10);
  EXPECT_EQ(result(), -1);
  EXPECT_EQ(value("N$"), ":DATA:LEDGER");
  ::close(uCCB[chan].fd);
  uCCB[chan].fd = -1;
  uCCB[chan].kind = 0;
  uA = var_make(chan);
  stme_run(10);
  EXPECT_EQ(result(), 13);
  uA = var_make(MAX_CHAN);
  stme_run(10);
  EXPECT_EQ(result(), 0);
  // No status block of a channel out of range or of a missing file.
  uA = var_make(MAX_CHAN);
  stme_run(5);
  EXPECT_EQ(result(), 10);
  strA = literal("!/nonexistent/LEDGER");
  for (int n : {6, 7}) {
    stme_run(n);
    EXPECT_EQ(result(), 10) << n;
  }
}

TEST_F(Stme, FullNameOfAnExistingFileAnd21ForAMissingOne) {
  qrt_test::TempDir dir;
  std::ofstream(dir.file("LEDGER")) << "x";
  str2 = receiving("N$", 255);
  strA = literal("!" + dir.file("LEDGER"));
  stme_run(4);
  EXPECT_EQ(result(), -1);
  EXPECT_EQ(value("N$"), "!" + dir.file("LEDGER"));
  strA = literal("!" + dir.file("NONE"));
  stme_run(4);
  EXPECT_EQ(result(), 21);
}

TEST_F(Stme, LinkTargetOfANameReplacedByALink) {
  qrt_test::TempDir tmp;
  const std::string before = std::filesystem::current_path().string();
  std::filesystem::create_directories(tmp.path / "app" / "data");
  const std::string root = std::filesystem::canonical(tmp.path / "app").string();
  glob_set_text(kGlobRootAt, kGlobRootMax, root.c_str());
  ASSERT_EQ(chdir((root + "/data").c_str()), 0);
  uCWDinit();
  std::ofstream(root + "/data/REAL") << "x";
  std::filesystem::create_symlink("REAL", root + "/data/S1");
  str2 = receiving("L$", 80);
  strA = literal(":data:S1");
  stme_run(11);
  EXPECT_EQ(result(), -1);
  EXPECT_EQ(value("L$"), "data:REAL");
  // No link: the output stays as it was.
  str2 = holding("K$", 80, "KEPT");
  strA = literal(":data:REAL");
  stme_run(11);
  EXPECT_EQ(result(), 0);
  EXPECT_EQ(value("K$"), "KEPT");
  uLINKclose();
  ASSERT_EQ(chdir(before.c_str()), 0);
}

TEST_F(Stme, DelimiterTableOutAndIn) {
  for (int i = 0; i < 32; ++i) uDELIMtable[i] = static_cast<uint8_t>(i + 1);
  strA = receiving("T$", 10);
  stme_run(17);
  EXPECT_EQ(result(), -1);
  EXPECT_EQ(value("T$"), std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a", 10));
  strA = holding("R$", 40, "ABC");
  stme_run(18);
  EXPECT_EQ(result(), -1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(uDELIMtable), 4), "ABC\x04");
}

TEST_F(Stme, HostCommandsGoThroughTheAllowList) {
  qrt_test::TempDir dir;
  const std::string mark = dir.file("ran");
  str2 = literal(mark);
  strA = literal("touch");
  oscalls_load_empty();
  stme_run(19);
  OSCmdCleanup();
  EXPECT_EQ(result(), 0);
  EXPECT_FALSE(std::filesystem::exists(mark));
  str2 = literal(mark);
  strA = literal("touch");
  stme_run(19);
  EXPECT_EQ(result(), -1);
  EXPECT_TRUE(std::filesystem::exists(mark));
  strA = literal("");
  stme_run(19);
  EXPECT_EQ(result(), 0);
}

TEST_F(Stme, PreloadOfTheNextInputStopsAtAControlCharacter) {
  str2 = holding("P$", 20, "HELLO");
  uA = var_make(3);
  stme_run(27);
  EXPECT_EQ(result(), -1);
  EXPECT_EQ(u27pending(), 1);
  u27kill();
}

TEST_F(Stme, ConsoleMessageToATerminalLine) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  qrt_test::TempDir dir;
  std::ofstream(dir.file("ttys")) << "# lines\n" << ttyname(slave) << " 5,6 B9600\n";
  setenv("BBTTYS", dir.file("ttys").c_str(), 1);
  str2 = holding("M$", 20, "LUNCH");
  strA = literal("@CON5");
  stme_run(16);
  EXPECT_EQ(result(), -1);
  char buf[128] = {};
  ssize_t n = read(master, buf, sizeof buf);
  ASSERT_GT(n, 0);
  char want[64];
  std::snprintf(want, sizeof want, "From Pid %5d : LUNCH", uPROCno());
  EXPECT_EQ(std::string(buf, static_cast<size_t>(n)), want);
  // Control bytes reach the other terminal visible, never as a sequence:
  // TAB, CR and LF as they are, ESC as ^[, DEL as ^?, the 8-bit control
  // bytes as M- and the same; other bytes as they are.
  struct termios raw {};
  ASSERT_EQ(tcgetattr(slave, &raw), 0);
  cfmakeraw(&raw);
  ASSERT_EQ(tcsetattr(slave, TCSANOW, &raw), 0);
  str2 = holding("C$", 40, "a<27>[2J<7><9>b<13><10><127><155>1m<233><1>");
  strA = literal("@CON5");
  stme_run(16);
  EXPECT_EQ(result(), -1);
  // The write is done: all of it waits on the master side.
  fcntl(master, F_SETFL, O_NONBLOCK);
  std::string shown;
  char more[128];
  for (ssize_t got; (got = read(master, more, sizeof more)) > 0;) shown.append(more, static_cast<size_t>(got));
  fcntl(master, F_SETFL, 0);
  std::snprintf(want, sizeof want, "From Pid %5d : ", uPROCno());
  EXPECT_EQ(shown, std::string(want) + "a^[[2J^G\tb\r\n^?M-^[1m\xe9^A");
  for (const char* device : {"@CON", "@CON7", "CON5", "@XON5"}) {
    str_out0(uSSTfind("M$"));
    str2 = strA;
    strA = literal(device);
    stme_run(16);
    EXPECT_EQ(result(), 21) << device;
  }
  close(master);
  close(slave);
}

}  // namespace
