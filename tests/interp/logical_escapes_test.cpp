// Logical files and their records: LFTABL$ entries filled by LOPEN from a
// volume file and from operands, the key statements on a logical file,
// LOCKL and LOCKLT, and GETREC, DELREC, LREAD and LWRITE with their checks;
// two real jobs taking GETREC at once.
#include "interp/logical_escapes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "base/host_services.h"
#include "files/channels.h"
#include "files/descriptor_pool.h"
#include "files/file_control.h"
#include "files/files_hooks.h"
#include "files/lock_table.h"
#include "files/logical_files.h"
#include "interp/package_table.h"
#include "support/console_capture.h"
#include "support/scratch_key_files.h"
#include "support/table_area.h"
#include "support/table_lines.h"

namespace {

using qrt_test::TableArea;
using qrt_test::TableSizes;
using qrt_test::TempDir;

// A 32-byte volume entry; k = 1 widens the start block and highest record.
std::string volume_entry(const std::string& name, int k, uint32_t block, int reclen, char type,
                         uint32_t highest) {
  std::string e(32, '\0');
  e.replace(0, name.size(), name);
  std::size_t at = 10;
  for (int i = 1 + k; i >= 0; --i) e[at++] = static_cast<char>(block >> (8 * i));
  e[at++] = static_cast<char>(reclen >> 8);
  e[at++] = static_cast<char>(reclen);
  e[at++] = type;
  for (int i = 2 + k; i >= 0; --i) e[at++] = static_cast<char>(highest >> (8 * i));
  e[20] = static_cast<char>(k);
  return e;
}

// A job whose root is a scratch tree and whose current directory is its
// "data" directory, with a lock table of its own.
class LogicalFiles : public gen_test::TableLines {
 protected:
  void SetUp() override {
    gen_test::TableLines::SetUp();
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    start_dir_ = here;
    setenv("BBTERM", (std::string(QRT_SOURCE_DIR) + "/share/demo/ansi.tdf").c_str(), 1);
    size_channel_table();
    uIOinit();
    root_ = std::filesystem::canonical(scratch_.path).string();
    data_ = root_ + "/data";
    std::filesystem::create_directory(data_);
    setenv("BBROOT", root_.c_str(), 1);
    ASSERT_EQ(init_home_and_root(), 0);
    ASSERT_EQ(chdir(data_.c_str()), 0);
    uCWDinit();
    ASSERT_EQ(run_statements("DIM LFTABL$(130),M$(4),R$(20),P$(544),A$(8)"), 0);
  }
  void TearDown() override {
    uCLOSEall();
    uVLclose();
    if (chdir(start_dir_.c_str()) != 0) ADD_FAILURE() << "cannot go back";
    uCWDinit();
    for (const char* v : {"BBLFTABOVR", "BBLWRITETRUN", "BBDELREC", "BBNEWRECZERO", "BBCASE", "BBEXCL"}) unsetenv(v);
    gen_test::TableLines::TearDown();
  }
  void write(const std::string& name, const std::string& bytes) {
    std::ofstream(data_ + "/" + name, std::ios::binary) << bytes;
  }
  // The 26 bytes of entry n.
  std::string entry(int n) {
    const int v = uSSTfind("LFTABL$");
    return std::string(reinterpret_cast<const char*>(uSpos(v)) + 26 * (n - 1), 26);
  }
  TempDir scratch_;
  std::string start_dir_, root_, data_;
};

// With BBCASE set the names in the volume and the one looked for follow the
// case rule; with BBEXCL on (the default) the data file is registered in the
// file control table, so another job holding it exclusively refuses it.
TEST_F(LogicalFiles, CaseRuleAndFileControlOfTheDataFile) {
  // The run-time's registration: job 1, a place a channel.
  uFCshm(MAX_CHAN);
  QFC_UserNumber(1);
  write("CUSTVL", volume_entry("CuStA", 0, 2, 20, 'L', 100) + volume_entry("CUSTB", 0, 4, 20, 'L', 100));
  write("CUSTDB", std::string(100, '\0'));
  for (const char* name : {"CUSTA", "CUSTB"}) std::filesystem::create_symlink("CUSTVL", data_ + "/" + name);
  EXPECT_EQ(run_statements("LOPEN FILE(1,M$),\"CUSTA\""), 9081);
  // D: the last component of a name upper case.
  setenv("BBCASE", "D", 1);
  ASSERT_EQ(run_statements("LOPEN FILE(1,M$),\"CUSTA\""), 0);
  EXPECT_EQ(entry(1).substr(8, 10), "CUSTA     ");
  unsetenv("BBCASE");
  ASSERT_EQ(run_statements("CLOSE"), 0);

  struct stat st{};
  ASSERT_EQ(stat((data_ + "/CUSTDB").c_str(), &st), 0);
  const auto held_by_other_job = [&] {
    for (int i = 0; i < TableSizes{}.files; ++i)
      if (area_.file(i).inode == static_cast<uint32_t>(st.st_ino) && area_.file(i).exclusive) return true;
    return false;
  };
  QFC_UserNumber(2);
  ASSERT_EQ(QFC_ExclusiveFile(static_cast<uint32_t>(st.st_ino), static_cast<uint32_t>(st.st_dev), "CUSTDB", -1), 0);
  QFC_UserNumber(1);
  ASSERT_TRUE(held_by_other_job());
  EXPECT_EQ(run_statements("LOPEN FILE(2,M$),\"CUSTB\""), -48);
  for (int c = 0; c < MAX_CHAN; ++c) {
    if (c == 16) continue;
    EXPECT_EQ(std::string(uCCB[c].name).find("CUSTDB"), std::string::npos) << c;
  }
  // Without registration nothing refuses it.
  setenv("BBEXCL", "N", 1);
  EXPECT_EQ(run_statements("LOPEN FILE(2,M$),\"CUSTB\""), 0);
}

// CHFREEZE closes every channel, and the channel of a logical file's data
// file is forgotten with it: a later LOPEN opens the data file again rather
// than take the file now open on that channel number.
TEST_F(LogicalFiles, AFrozenDataChannelIsForgotten) {
  uUSRstartup();
  write("CUSTVL", volume_entry("CUSTA", 0, 2, 20, 'L', 100));
  write("CUSTDB", std::string(100, '\0'));
  write("OTHER", "x");
  std::filesystem::create_symlink("CUSTVL", data_ + "/CUSTA");
  auto channel_of = [&](int n) {
    const std::string e = entry(n);
    return (static_cast<unsigned char>(e[0]) << 8) | static_cast<unsigned char>(e[1]);
  };
  ASSERT_EQ(run_statements("LOPEN FILE(1,M$),\"CUSTA\""), 0);
  const int chan = channel_of(1);
  ASSERT_NE(std::string(uCCB[chan].name).find("CUSTDB"), std::string::npos);
  ASSERT_EQ(run_statements("DIM B$(400) \\ CHFREEZE B$,S"), 0);
  ASSERT_EQ(uCCB[chan].fd, -1);
  ASSERT_EQ(run_statements("OPEN FILE(" + std::to_string(chan) + ",0),\"OTHER\""), 0);
  ASSERT_EQ(run_statements("LOPEN FILE(2,M$),\"CUSTA\""), 0);
  const int again = channel_of(2);
  EXPECT_NE(again, chan);
  EXPECT_NE(std::string(uCCB[again].name).find("CUSTDB"), std::string::npos) << uCCB[again].name;
}

// A queue file is checked while the record lock of the logical file's name
// over its first record is held; a damaged one gives the check's error with
// the lock already gone.
TEST_F(LogicalFiles, AQueueFileIsCheckedUnderItsRecordLock) {
  write("QUEUE", std::string(200, '\0'));
  static TableArea* area = nullptr;
  static int locks_seen = -1;
  static uint32_t first_seen = 0, last_seen = 0;
  static int answer = 0;
  area = &area_;
  const auto saved = files_hooks().M47_QCheck;
  files_hooks().M47_QCheck = [](int, int64_t, int) {
    locks_seen = area->locks_of(0);
    first_seen = area->lock(0, 0).first;
    last_seen = area->lock(0, 0).last;
    return answer;
  };
  EXPECT_EQ(run_statements("OPEN FILE(5,0),\"QUEUE\" \\ LOPEN FILE(1,5),\"QUEUE\",\"Q\",20,0,40"), 0);
  EXPECT_EQ(locks_seen, 1);
  EXPECT_EQ(first_seen, 40u);
  EXPECT_EQ(last_seen, 59u);
  EXPECT_EQ(area_.locks_of(0), 0);
  answer = 81;
  locks_seen = -1;
  EXPECT_EQ(run_statements("LOPEN FILE(2,5),\"QUEUE\",\"Q\",20,0,40"), 81);
  EXPECT_EQ(locks_seen, 1);
  EXPECT_EQ(area_.locks_of(0), 0);
  // Other types are not checked.
  locks_seen = -1;
  EXPECT_EQ(run_statements("LOPEN FILE(3,5),\"QUEUE\",\"D\",20,0,40"), 0);
  EXPECT_EQ(locks_seen, -1);
  files_hooks().M47_QCheck = saved;
  answer = 0;
}

TEST_F(LogicalFiles, TableEntriesAndDefinedAreas) {
  write("CUSTDB", std::string(200, 'x'));
  ASSERT_EQ(run_statements("DIM LFTABL$(52)"), 0);
  const struct {
    const char* line;
    int error;
  } cases[] = {
      {"LOPEN FILE(3,5),\"CUSTDB\",\"D\",20", 86},
      {"LOPEN FILE(0,5),\"CUSTDB\",\"D\",20", 9068},
      {"OPEN FILE(5,0),\"CUSTDB\" \\ LOPEN FILE(1,5),\"a:b:CUSTDB\",\"d\",20", 0},
      {"LOPEN FILE(1,5),\"CUSTDB\",\"D\",20", 42},
      {"LOPEN S,FILE(1,5),\"CUSTDB\",\"D\",20", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(run_statements(c.line), c.error) << c.line;
  EXPECT_EQ(number("S"), 42);
  const std::string e = entry(1);
  EXPECT_EQ(e.substr(0, 2), std::string("\x00\x05", 2));
  EXPECT_EQ(e.substr(8, 10), "CUSTDB    ");
  EXPECT_EQ(e.substr(18, 2), std::string("\x00\x14", 2));
  EXPECT_EQ(e.substr(20, 4), std::string("\x00\xFF\xFF\xFF", 4));
  EXPECT_EQ(e[24], 'D');
  setenv("BBLFTABOVR", "Y", 1);
  ASSERT_EQ(run_statements("LOPEN FILE(1,5,1),\"CUSTDB\",\"L\",20,9,512"), 0);
  const std::string o = entry(1);
  EXPECT_EQ(o.substr(2, 4), std::string("\x00\x00\x02\x00", 4));
  EXPECT_EQ(o.substr(6, 2), std::string("\x00\x01", 2));
  EXPECT_EQ(o.substr(20, 4), std::string("\x00\x00\x00\x09", 4));
  EXPECT_EQ(o[24], 'L');
}

TEST_F(LogicalFiles, OpensFromAVolume) {
  write("CUSTVL", volume_entry("CUSTA", 0, 2, 20, 'L', 100) + std::string(32, '\0') +
                      volume_entry("CUSTB", 1, 0x010000, 30, 'D', 0x01000000) +
                      volume_entry("CUSTA", 0, 7, 20, 'L', 5));
  write("CUSTDB", std::string(100, '\0'));
  for (const char* name : {"CUSTA", "CUSTB"}) std::filesystem::create_symlink("CUSTVL", data_ + "/" + name);
  ASSERT_EQ(run_statements("LOPEN FILE(1,M$),\"CUSTA\""), 0);
  EXPECT_EQ(entry(1).substr(2, 4), std::string("\x00\x00\x04\x00", 4));  // block 2
  EXPECT_EQ(entry(1).substr(20, 4), std::string("\x00\x00\x00\x64", 4));
  ASSERT_EQ(run_statements("LOPEN FILE(2,M$),\"CUSTB\""), 0);
  const std::string b = entry(2);
  EXPECT_EQ(b.substr(2, 4), std::string("\x02\x00\x00\x00", 4));  // block 65536 x 512
  EXPECT_EQ(b.substr(18, 2), std::string("\x00\x1E", 2));
  EXPECT_EQ(b.substr(20, 4), std::string("\x01\x00\x00\x00", 4));
  EXPECT_EQ(b[24], 'D');
  // Both share the data file's channel.
  const int chan = static_cast<unsigned char>(entry(1)[1]);
  EXPECT_EQ(static_cast<unsigned char>(b[1]), chan);
  EXPECT_NE(std::string(uCCB[chan].name).find("CUSTDB"), std::string::npos);
  // The search goes on after the last hit: the second CUSTA.
  ASSERT_EQ(run_statements("LOPEN FILE(3,M$),\"CUSTA\""), 0);
  EXPECT_EQ(entry(3).substr(2, 4), std::string("\x00\x00\x0E\x00", 4));  // block 7
  // Not a volume, no such file.
  write("PLAIN", "x");
  EXPECT_EQ(run_statements("LOPEN FILE(4,M$),\"PLAIN\""), 84);
  EXPECT_EQ(run_statements("LOPEN FILE(4,M$),\"NOFILE\""), -10);
  std::filesystem::create_symlink("CUSTVL", data_ + "/CUSTX");
  EXPECT_EQ(run_statements("LOPEN FILE(4,M$),\"CUSTX\""), 9081);
}

// With BBTRACE bit 1 a logical open writes its steps: the name, the volume
// it resolved to, the data file, its key and the open.
TEST_F(LogicalFiles, TraceShowsTheStepsOfAnOpen) {
  write("CUSTVL", volume_entry("CUSTA", 0, 2, 20, 'L', 100));
  write("CUSTDB", std::string(100, '\0'));
  std::filesystem::create_symlink("CUSTVL", data_ + "/CUSTA");
  std::string shown;
  for (const char* bits : {"5", "4"}) {
    setenv("BBTRACE", bits, 1);
    qrt_test::ConsoleCapture console;
    const std::string lopen = std::string("LOPEN FILE(") + (bits[0] == '5' ? "1" : "2") + ",M$),\"CUSTA\"";
    ASSERT_EQ(run_statements(lopen.c_str()), 0);
    uCONflush();
    shown = console.text();
    unsetenv("BBTRACE");
    uCLOSEall();
    uVLclose();
    if (std::string(bits) == "5") {
      std::size_t at = 0;
      for (const char* label : {"LFN <CUSTA>\n", "RES <", "DBN <", "DGC <", "OPN <"}) {
        at = shown.find(label, at);
        ASSERT_NE(at, std::string::npos) << label << "\n" << shown;
      }
      EXPECT_NE(shown.find("CUSTDB>\n"), std::string::npos) << shown;
    } else {
      EXPECT_EQ(shown.find("LFN <"), std::string::npos) << shown;
    }
  }
}

TEST_F(LogicalFiles, RecordsOfLinkedAndDirectFiles) {
  // A linked-record file of 20-byte records with room for 10, and a
  // direct file of the same records.
  const int fd = QRTI_Init((data_ + "/LINKED").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644, 0, 'D', 20, 10,
                           nullptr, 0, nullptr, 0);
  ASSERT_GE(fd, 0);
  close(fd);
  write("DIRECT", std::string(60, 'd'));
  ASSERT_EQ(run_statements("OPEN FILE(1,0),\"LINKED\" \\ LOPEN FILE(1,1),\"LINKED\",\"L\",20,10,0"), 0);
  ASSERT_EQ(run_statements("OPEN FILE(2,0),\"DIRECT\" \\ LOPEN FILE(2,2),\"DIRECT\",\"D\",20,5,0"), 0);
  const struct {
    const char* line;
    int error;
  } cases[] = {
      {"GETREC 2,R", 89},
      {"KFIND 2,P$,A$,R", 89},
      {"LREAD FILE(2,6),R$", 77},
      {"LREAD FILE(1,0),R$", 77},
      {"LREAD FILE(2,0),R$", 0},
      {"DELREC 1,0", 9064},
      {"DELREC 1,11", 77},
      {"R$=\"AAAAAAAAAAAAAAAAAAAA\" \\ LWRITE FILE(2,1),R$", 0},
      {"GETREC 1,R \\ GETREC 1,Q", 0},
      {"DELREC 1,R", 0},
      {"DELREC 1,R", 81},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run_statements(c.line), c.error) << c.line;
    EXPECT_EQ(area_.locks_of(0), 0) << c.line;
  }
  EXPECT_GT(number("R"), 0);
  EXPECT_NE(number("R"), number("Q"));
  ASSERT_EQ(run_statements("LREAD FILE(2,1),R$"), 0);
  EXPECT_EQ(text("R$"), std::string(20, 'A'));
}

TEST_F(LogicalFiles, WritesShortAndLongRecords) {
  write("DIRECT", "");
  ASSERT_EQ(run_statements("OPEN FILE(2,0),\"DIRECT\" \\ LOPEN FILE(2,2),\"DIRECT\",\"D\",20,5,0"), 0);
  ASSERT_EQ(run_statements("DIM L$(30) \\ L$=\"BBBBBBBBBBBBBBBBBBBBBBBBBBBBBB\""), 0);
  EXPECT_EQ(run_statements("LWRITE FILE(2,1),L$"), 36);
  setenv("BBLWRITETRUN", "Y", 1);
  ASSERT_EQ(run_statements("LWRITE FILE(2,1),L$"), 0);
  ASSERT_EQ(run_statements("L$=\"hello\" \\ LWRITE FILE(2,2),L$"), 0);
  ASSERT_EQ(run_statements("LREAD FILE(2,1),R$"), 0);
  EXPECT_EQ(text("R$"), std::string(20, 'B'));
  ASSERT_EQ(run_statements("LREAD FILE(2,2),R$"), 0);
  EXPECT_EQ(text("R$"), "hello" + std::string(15, '\0'));
  // Beyond the file's end a record reads as zeros.
  ASSERT_EQ(run_statements("LREAD FILE(2,4),R$"), 0);
  EXPECT_EQ(text("R$"), std::string(20, '\0'));
  setenv("BBNEWRECZERO", "N", 1);
  EXPECT_EQ(run_statements("LREAD FILE(2,4),R$"), -6);
}

TEST_F(LogicalFiles, KeysOfAnIndexLogicalFile) {
  const int fd = make_key_file(data_ + "/CKEY", 'I', 8, 100);
  ASSERT_GE(fd, 0);
  close(fd);
  ASSERT_EQ(run_statements("OPEN FILE(4,0),\"CKEY\" \\ LOPEN FILE(3,4),\"CKEY\",\"I\",0,0,0"), 0);
  ASSERT_EQ(run_statements("A$=\"00000007\" \\ R=7 \\ KADD 3,P$,A$,R \\ A$=\"00000001\" \\ KFIND 3,P$,A$,R"), 0);
  EXPECT_EQ(number("R"), -7);
  EXPECT_EQ(text("A$"), "00000007");
  EXPECT_EQ(area_.locks_of(0), 0);
}

TEST_F(LogicalFiles, RecordLocksUnderTheFilesName) {
  write("DIRECT", "");
  ASSERT_EQ(run_statements("OPEN FILE(2,0),\"DIRECT\" \\ LOPEN FILE(2,2),\"DIRECT\",\"D\",20,5,0"), 0);
  ASSERT_EQ(run_statements("LOCK 7,2,3"), 0);
  ASSERT_EQ(area_.locks_of(1), 1);
  const LOCKREC r = area_.lock(0, 0);
  EXPECT_EQ(r.id, 7);
  EXPECT_EQ(r.first, 60u);
  EXPECT_EQ(r.last, 79u);
  EXPECT_EQ(std::string(r.name, 6), "DIRECT");
  ASSERT_EQ(run_statements("UNLOCK 7 \\ LOCK 8,2,1,T"), 0);
  EXPECT_EQ(number("T"), -1);
  EXPECT_EQ(area_.lock(0, 0).first, 20u);
}

// Two jobs of one installation take records of one linked file at once.
TEST_F(LogicalFiles, TwoJobsNeverGetTheSameRecord) {
  const std::string path = data_ + "/SHARED";
  const int fd = QRTI_Init(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644, 0, 'D', 20, 400, nullptr, 0, nullptr, 0);
  ASSERT_GE(fd, 0);
  close(fd);
  ASSERT_EQ(run_statements("OPEN FILE(1,0),\"SHARED\" \\ LOPEN FILE(1,1),\"SHARED\",\"L\",20,400,0"), 0);
  const std::string out = data_ + "/got";
  constexpr int kEach = 150;
  pid_t jobs[2];
  for (int j = 0; j < 2; ++j) {
    jobs[j] = fork();
    if (jobs[j] == 0) {
      qrb_lock_SetJobNo(j + 2);
      qrb_lock_SetPid(static_cast<uint32_t>(getpid()));
      std::ofstream f(out + std::to_string(j));
      for (int i = 0; i < kEach; ++i) {
        if (run_statements("GETREC 1,R") != 0) _exit(1);
        f << number("R") << "\n";
      }
      f.close();
      _exit(0);
    }
  }
  for (pid_t p : jobs) {
    int status = 0;
    waitpid(p, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::set<int64_t> seen;
  for (int j = 0; j < 2; ++j) {
    std::ifstream f(out + std::to_string(j));
    int64_t r = 0;
    while (f >> r) EXPECT_TRUE(seen.insert(r).second) << "record " << r << " given twice";
  }
  EXPECT_EQ(seen.size(), 2u * kEach);
}

}  // namespace
