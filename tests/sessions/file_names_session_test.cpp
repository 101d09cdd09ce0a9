// CLOSE, DELETE, RENAME and DIR typed at the prompt, in the job's tree (the
// scratch copy of the installation is its root).
#include "support/message_texts.h"
#include "support/prompt_job.h"
#include "support/scratch_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using qrt_test::read_file;
using qrt_test::reports;
using Env = qrt_test::SessionEnv;

// One job at the prompt, standing in the DATA directory of its root. The
// message files are named by absolute paths, so that they are found from
// there.
class Job : public qrt_test::PromptJob {
 public:
  explicit Job(Env env) : PromptJob(with_message_files(std::move(env))) {
    fs::create_directories(dir() / "DATA");
    ok_ = ok() && type("DIR \"DATA\"").empty();
  }
  bool started() const { return ok_; }
  fs::path data(const std::string& name) const { return dir() / "DATA" / name; }

 private:
  static Env with_message_files(Env env) {
    env.emplace_back("BBERM", std::string(QRT_DEMO_DIR) + "/BASIC.ER");
    env.emplace_back("BBQRTERM", std::string(QRT_DEMO_DIR) + "/qrterm");
    return env;
  }
  bool ok_ = false;
};

TEST(FileNamesSession, CloseOfTheTerminalChannelClosesTheOthers) {
  for (const char* setting : {"Y", "N"}) {
    SCOPED_TRACE(setting);
    Job job(Env{{"BBCLOSEALL", setting}});
    ASSERT_TRUE(job.started()) << job.raw();
    job.type("OPEN FILE(1,0),\"A\" \\ OPEN FILE(2,0),\"B\"");
    EXPECT_EQ(job.type("CLOSE FILE(16)"), "");
    // Channel 1 is free again unless BBCLOSEALL kept it open (42).
    EXPECT_EQ(job.type("OPEN S,FILE(1,0),\"A\" \\ PRINT S"), setting[0] == 'Y' ? " 0 \n" : " 42 \n");
    EXPECT_EQ(job.type("PRINT \"STILL HERE\""), "STILL HERE\n");
  }
}

TEST(FileNamesSession, DeleteNamesAndDirectories) {
  Job job({});
  ASSERT_TRUE(job.started()) << job.raw();
  fs::create_directories(job.data("TREE/INNER"));
  std::ofstream(job.data("TREE/INNER/LEAF")) << "x";
  fs::create_directories(job.dir() / "DATA" / "SUB");
  struct Case {
    const char* name;
    const char* status;
  } cases[] = {
      {"", "-1 \n"}, {"SUB/", "-1 \n"}, {":DATA", "-46 \n"}, {"NONE", "-10 \n"}, {"TREE", " 0 \n"},
  };
  // (The removal of a tree runs a host command, which hands the screen over
  // and takes it back: the status ends the output.)
  for (const Case& c : cases) {
    const std::string out = job.type(std::string("DELETE S,\"") + c.name + "\" \\ PRINT S");
    EXPECT_EQ(out.substr(out.size() - std::min(out.size(), std::strlen(c.status))), c.status) << c.name;
  }
  EXPECT_FALSE(fs::exists(job.data("TREE")));
  EXPECT_TRUE(reports(job.type("DELETE \"NONE\""), -10));
}

TEST(FileNamesSession, DeletedFileStaysReadableOnItsChannel) {
  Job job(Env{{"BBDELFILE", "DEL"}});
  ASSERT_TRUE(job.started()) << job.raw();
  job.type("OPEN FILE(3,0),\"CUST\" \\ PRINT FILE(3),\"HELLO\"");
  EXPECT_EQ(job.type("DELETE \"CUST\""), "");
  EXPECT_FALSE(fs::exists(job.data("CUST")));
  // The side link of channel 3 keeps the data under a hidden name.
  std::vector<fs::path> sides;
  for (const auto& e : fs::directory_iterator(job.dir() / "DATA"))
    if (e.path().filename().string().rfind(".DEL.", 0) == 0) sides.push_back(e.path());
  ASSERT_EQ(sides.size(), 1u);
  EXPECT_EQ(sides[0].extension(), ".3");
  EXPECT_EQ(read_file(sides[0]), "HELLO\n");
  EXPECT_EQ(job.type("DIM A$(10) \\ POSITION FILE(3,0) \\ INPUT FILE(3),A$ \\ PRINT A$"), "HELLO\n");
  EXPECT_EQ(job.type("CLOSE FILE(3)"), "");
  EXPECT_FALSE(fs::exists(sides[0]));
  // NEW closes the channels as CLOSE does, side links and all.
  job.type("OPEN FILE(3,0),\"CUST\" \\ DELETE \"CUST\"");
  EXPECT_TRUE(fs::exists(sides[0]));
  job.type("NEW");
  EXPECT_FALSE(fs::exists(sides[0]));
}

TEST(FileNamesSession, RenameAndDir) {
  Job job({});
  ASSERT_TRUE(job.started()) << job.raw();
  fs::create_directories(job.data("A/B"));
  std::ofstream(job.data("A/B/OLD")) << "kept";
  EXPECT_EQ(job.type("RENAME \"A:B:OLD\",\"NEW\""), "");
  EXPECT_EQ(read_file(job.data("A/B/NEW")), "kept");
  EXPECT_EQ(job.type("RENAME S,\"A:B:OLD\",\"NEW\" \\ PRINT S"), "-10 \n");
  EXPECT_EQ(job.type("DIR"), ":DATA\n");
  EXPECT_EQ(job.type("DIM D$(40) \\ DIR D$ \\ PRINT D$"), ":DATA\n");
  // A variable that holds a name is the directory to go to.
  EXPECT_EQ(job.type("D$=\"A\" \\ DIR D$ \\ DIR"), ":DATA:A\n");
  EXPECT_EQ(job.type("DIR \"^\""), "");
  EXPECT_TRUE(reports(job.type("DIR \"nodir\""), -10));
  EXPECT_EQ(job.type("DIR \"A:B\" \\ DIR"), ":DATA:A:B\n");
  EXPECT_EQ(job.type("DIR \"^\" \\ DIR \"^\" \\ DIR"), ":DATA\n");
}

}  // namespace
