// The Linkvane data-sync hooks at the prompt of real jobs over the logging
// stand-in library: inserts after GETREC, updates, deletes with the old
// record, whole-file writes with their byte offset, the user reference text,
// and the jobs without the library or with an entry point missing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "files/keyed_create.h"
#include "typed_job.h"

using pkg_test::numbers;
using pkg_test::TypedJob;

namespace {

enum class Library { kNone, kFull, kLacking };

qrt_test::PromptOptions lkv_options(Library lib, pkg_test::Env env) {
  qrt_test::SessionOptions o;
  o.env = {{"BBLKV", "Y"}, {"LKVBB_LOG", "{dir}/lkv.log"}, {"BBLKVIDSTRING", "user-42"}};
  if (lib == Library::kFull) o.env.push_back({"LD_LIBRARY_PATH", QRT_LKVBB_DIR});
  if (lib == Library::kLacking) o.env.push_back({"LD_LIBRARY_PATH", QRT_LKVBB_LACKING_DIR});
  for (auto& e : env) o.env.push_back(std::move(e));
  o.before_start = [](const std::filesystem::path& dir) {
    // A linked-record file of 20-byte records with room for 60.
    const int fd = QRTI_Init((dir / "LINKED").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644, 0, 'D', 20, 60, nullptr, 0,
                             nullptr, 0);
    if (fd >= 0) close(fd);
  };
  return qrt_test::PromptOptions(std::move(o));
}

struct LkvJob : TypedJob {
  explicit LkvJob(Library lib = Library::kFull, pkg_test::Env env = {}) : TypedJob(lkv_options(lib, std::move(env))) {
    type("DIM A$(40),LFTABL$(520)");
    type(R"~(OPEN FILE(1,0),"LINKED" \ LOPEN FILE(3,1),"LINKED","L",20,60,0)~");
  }
  std::string log() { return take("lkv.log"); }
};

std::string hex(const std::string& s) {
  std::string out;
  char b[3];
  for (unsigned char c : s) {
    std::snprintf(b, sizeof b, "%02X", c);
    out += b;
  }
  return out;
}

TEST(Linkvane, GetrecMakesTheFirstWriteAnInsert) {
  LkvJob j;
  ASSERT_TRUE(j.ok()) << j.session().raw();
  EXPECT_EQ(j.log(), "id=user-42\n");
  const std::vector<long> r = numbers(j.type("GETREC 3,R \\ PRINT R"));
  ASSERT_EQ(r.size(), 1u);
  const std::string rec = std::to_string(r[0]);
  const std::string data = "first" + std::string(15, ' ');
  j.type("A$=\"first\",FILL$(32,15) \\ LWRITE FILE(3,R),A$");
  EXPECT_EQ(j.log(), "kind=2 name=LINKED record=" + rec + " offset=0 length=20 data=" + hex(data) + "\n");
  j.type("A$=\"again\",FILL$(32,15) \\ LWRITE FILE(3,R),A$");
  EXPECT_EQ(j.log(), "kind=8 name=LINKED record=" + rec + " offset=0 length=20 data=" + hex("again" + std::string(15, ' ')) + "\n");
  // A delete sends the record as it was.
  j.type("DELREC 3,R");
  EXPECT_EQ(j.log(), "kind=4 name=LINKED record=" + rec + " offset=0 length=20 data=" + hex("again" + std::string(15, ' ')) + "\n");
}

// The store holds the last 50 records GETREC made: one made 50 GETRECs
// earlier is written as an update.
TEST(Linkvane, TheStoreKeepsFiftyRecords) {
  LkvJob j;
  ASSERT_TRUE(j.ok());
  j.log();
  j.type("GETREC 3,F \\ FOR I=1 TO 50 \\ GETREC 3,R \\ NEXT I");
  j.type("A$=FILL$(65,20) \\ LWRITE FILE(3,R),A$ \\ LWRITE FILE(3,F),A$");
  const std::string log = j.log();
  const std::string f = std::to_string(numbers(j.type("PRINT F"))[0]);
  const std::string r = std::to_string(numbers(j.type("PRINT R"))[0]);
  EXPECT_NE(log.find("kind=2 name=LINKED record=" + r + " "), std::string::npos) << log;
  EXPECT_NE(log.find("kind=8 name=LINKED record=" + f + " "), std::string::npos) << log;
}

// WRITE of 40 bytes at byte 100 reports byte offset 100.
TEST(Linkvane, WholeFileWritesGiveTheirOffset) {
  LkvJob j;
  ASSERT_TRUE(j.ok());
  j.log();
  j.type(R"~(OPEN FILE(2,0),"PLAIN" \ POSITION FILE(2,100) \ A$=FILL$(66,40) \ WRITE FILE(2),A$)~");
  EXPECT_EQ(j.log(), "kind=4096 name=:PLAIN record=0 offset=100 length=40 data=" + hex(std::string(40, 'B')) + "\n");
}

TEST(Linkvane, WithoutTheLibraryStatementsWorkAndNothingIsSent) {
  LkvJob j(Library::kNone);
  ASSERT_TRUE(j.ok());
  const std::string start = j.session().folded();
  EXPECT_NE(start.find("\nFailed to load dynamic library: liblkvBB.so\n"), std::string::npos) << start;
  EXPECT_NE(start.find("\nFailed to initialize the Linkvane functionality!\n"), std::string::npos) << start;
  EXPECT_EQ(j.type("GETREC 3,R \\ A$=FILL$(65,20) \\ LWRITE FILE(3,R),A$ \\ LREAD FILE(3,R),A$ \\ PRINT A$(1,3)"), "AAA\n");
  EXPECT_EQ(j.log(), "");
}

TEST(Linkvane, WithoutTheIdEntryPointMessagesStillGo) {
  LkvJob j(Library::kLacking);
  ASSERT_TRUE(j.ok());
  EXPECT_NE(j.session().folded().find("Failed get function: LKV_BB_SETIDSTRING\n"), std::string::npos);
  j.type("GETREC 3,R \\ A$=FILL$(65,20) \\ LWRITE FILE(3,R),A$");
  const std::string log = j.log();
  EXPECT_EQ(log.find("id="), std::string::npos) << log;
  EXPECT_NE(log.find("kind=2 name=LINKED"), std::string::npos) << log;
}

}  // namespace

namespace {

// A record that cannot be read before its delete is deleted without a
// message.
TEST(Linkvane, ADeleteOfAnUnreadableRecordSendsNothing) {
  LkvJob j(Library::kFull, {{"BBNEWRECZERO", "N"}});
  ASSERT_TRUE(j.ok());
  j.type("GETREC 3,R \\ A$=FILL$(65,20) \\ LWRITE FILE(3,R),A$");
  j.log();
  // The file ends before the record.
  const auto size = std::filesystem::file_size(j.dir() / "LINKED");
  std::filesystem::resize_file(j.dir() / "LINKED", size - 1);
  ASSERT_EQ(numbers(j.type("PRINT R")), std::vector<long>{1});  // the file's last record
  EXPECT_EQ(j.type("DELREC 3,R"), "");
  EXPECT_EQ(j.log(), "");
}

}  // namespace
