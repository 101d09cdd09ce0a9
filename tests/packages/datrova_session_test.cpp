// The Datrova interface at the prompt of real jobs over the stand-in library:
// start-up without the library or with an entry point missing, channels and
// logical files served by the library, the error mapping, the channel
// search, the write rules and the data record cache.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "base/error_numbers.h"
#include "support/message_texts.h"
#include "typed_job.h"

using pkg_test::numbers;
using pkg_test::TypedJob;

namespace {

// A file of the stand-in's layout: a header naming the record size, the key
// length and the flags, then each record behind a presence byte.
void write_dtv(const std::filesystem::path& path, int recsize, int keylen, int flags,
               const std::map<int, std::string>& records) {
  std::string out = "DTVSTAND " + std::to_string(recsize) + " " + std::to_string(keylen) + " " + std::to_string(flags);
  out.resize(64, '\0');
  const int last = records.empty() ? 0 : records.rbegin()->first;
  for (int r = 1; r <= last; ++r) {
    auto it = records.find(r);
    if (it == records.end()) {
      out.append(static_cast<std::size_t>(recsize) + 1, '\0');
      continue;
    }
    std::string d = it->second;
    d.resize(static_cast<std::size_t>(recsize), '\0');
    out += 'Y';
    out += d;
  }
  std::ofstream(path, std::ios::binary) << out;
}

// A key record of a file with data after the key: the key, then "%01%", the
// data file's name and the data, each with a 4-byte big-endian length.
std::string key_with_data(const std::string& key, const std::string& name, const std::string& data) {
  auto be = [](std::size_t n) {
    return std::string{static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                       static_cast<char>(n)};
  };
  return key + "%01%" + be(name.size()) + name + be(data.size()) + data;
}

enum class Library { kNone, kFull, kLacking };

qrt_test::PromptOptions dtv_options(Library lib, pkg_test::Env env,
                                 std::function<void(const std::filesystem::path&)> files) {
  qrt_test::SessionOptions o;
  o.env = {{"BBDTV", "Y"}, {"DTVISAM_LOG", "{dir}/dtvisam.log"}};
  if (lib == Library::kFull) o.env.push_back({"LD_LIBRARY_PATH", QRT_DTVISAM_DIR});
  if (lib == Library::kLacking) o.env.push_back({"LD_LIBRARY_PATH", QRT_DTVISAM_LACKING_DIR});
  for (auto& e : env) o.env.push_back(std::move(e));
  o.before_start = [files](const std::filesystem::path& dir) {
    // Record length 10 (14 with the marks): records 1, 2 and 4.
    write_dtv(dir / "data.dtv", 14, 0, 0, {{1, "first....."}, {2, "second...."}, {4, "fourth...."}});
    if (files) files(dir);
  };
  return qrt_test::PromptOptions(std::move(o));
}

struct DtvJob : TypedJob {
  explicit DtvJob(Library lib = Library::kFull, pkg_test::Env env = {},
                  std::function<void(const std::filesystem::path&)> files = {})
      : TypedJob(dtv_options(lib, std::move(env), std::move(files))) {
    type("DIM A$(100),B$(100),L$(2000),K$(60),P$(544)");
  }
  // isread calls the stand-in made since the last look.
  int reads() {
    const std::string log = take("dtvisam.log");
    int n = 0;
    for (std::size_t at = log.find("isread"); at != std::string::npos; at = log.find("isread", at + 1)) ++n;
    return n;
  }
};

TEST(DatrovaStart, WithoutTheLibraryFilesOpenTheOrdinaryWay) {
  DtvJob j(Library::kNone);
  ASSERT_TRUE(j.ok()) << j.session().raw();
  const std::string start = j.session().folded();
  EXPECT_NE(start.find("\nFailed to load dynamic library: libdtvISAM.so\n"), std::string::npos) << start;
  EXPECT_NE(start.find("\nFailed to initialize the Datrova functionality!!!!\n"), std::string::npos) << start;
  // The stand-in's file is read as the bytes it holds.
  EXPECT_EQ(j.type(R"~(OPEN FILE(1,0),"data.dtv" \ PRINT "OPENED")~"), "OPENED\n");
  EXPECT_EQ(j.take("dtvisam.log"), "");
}

TEST(DatrovaStart, AMissingEntryPointIsNamed) {
  DtvJob j(Library::kLacking);
  ASSERT_TRUE(j.ok()) << j.session().raw();
  const std::string start = j.session().folded();
  EXPECT_NE(start.find("Failed get function: is_dtv_set_file_opt2\n"), std::string::npos) << start;
  EXPECT_NE(start.find("\nFailed to initialize the Datrova functionality!!!!\n"), std::string::npos) << start;
}

TEST(DatrovaFiles, LogicalFilesReadWriteAndTakeRecords) {
  DtvJob j;
  ASSERT_TRUE(j.ok()) << j.session().raw();
  EXPECT_EQ(j.type(R"~(LOPEN FILE(3,L$),"data.dtv" \ PRINT "OPENED")~"), "OPENED\n");
  EXPECT_EQ(j.type(R"~(LREAD FILE(3,2),A$ \ PRINT A$;LEN(A$))~"), "second.... 10 \n");
  // A missing record reads as zeros.
  EXPECT_EQ(numbers(j.type(R"~(LREAD FILE(3,3),A$ \ PRINT ASC(A$(1,1));ASC(A$(10,10));LEN(A$))~")),
            (std::vector<long>{0, 0, 10}));
  EXPECT_EQ(numbers(j.type("GETREC 3,R \\ PRINT R")), std::vector<long>{5});
  j.type(R"~(B$="fifth" \ LWRITE FILE(3,5),B$)~");
  EXPECT_EQ(j.type(R"~(LREAD FILE(3,5),A$ \ PRINT A$(1,5);ASC(A$(6,6)))~"), "fifth 0 \n");
  // The stored record carries the four CRAM marks behind the data.
  std::ifstream in(j.dir() / "data.dtv", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  ASSERT_EQ(bytes.size(), 64u + 5 * 15);
  EXPECT_NE(bytes.substr(64 + 4 * 15 + 1 + 10, 4), std::string(4, '\0'));
  j.type("DELREC 3,5");
  EXPECT_EQ(numbers(j.type(R"~(LREAD FILE(3,5),A$ \ PRINT ASC(A$(1,1)))~")), std::vector<long>{0});
}

// POSITION FILE to byte 25 of record length 10 is byte 5 of record 2; a field
// of 8 written at byte 5 of record 1 keeps 5 bytes, and the next field starts
// record 2.
// A logical open of 1500 grows the map; 1001 to 1499 stay unmapped and go
// to the ordinary code.
TEST(DatrovaFiles, TheLogicalFileMapGrows) {
  DtvJob j;
  ASSERT_TRUE(j.ok());
  EXPECT_EQ(j.type(R"~(LOPEN FILE(1500,L$),"data.dtv" \ LREAD FILE(1500,1),A$ \ PRINT A$)~"), "first.....\n");
  EXPECT_EQ(j.reads(), 1);
  EXPECT_FALSE(j.type(R"~(LREAD FILE(1200,1),A$)~").empty());
  EXPECT_EQ(j.reads(), 0);
}

TEST(DatrovaFiles, FieldsByPositionStayInsideTheirRecord) {
  DtvJob j;
  ASSERT_TRUE(j.ok()) << j.session().raw();
  j.type(R"~(OPEN FILE(1,0),"data.dtv")~");
  EXPECT_EQ(j.type(R"~(POSITION FILE(1,25) \ READ FILE(1),A$(1,3) \ PRINT A$(1,3))~"), "d..\n");
  EXPECT_EQ(j.type(R"~(POSITION FILE(1,15) \ WRITE FILE(1),"ABCDEFGH","XY")~"), "");
  // A missing record 3 is made by the write.
  EXPECT_EQ(j.type(R"~(POSITION FILE(1,30) \ WRITE FILE(1),"new")~"), "");
  EXPECT_EQ(j.type(R"~(LOPEN FILE(4,L$),"data.dtv" \ LREAD FILE(4,1),A$ \ PRINT A$)~"), "firstABCDE\n");
  EXPECT_EQ(j.type(R"~(LREAD FILE(4,2),A$ \ PRINT A$)~"), "XYcond....\n");
  EXPECT_EQ(j.type(R"~(LREAD FILE(4,3),A$ \ PRINT A$(1,3))~"), "new\n");
  // Record 0 is the header: FF FE, -1, the number of records.
  EXPECT_EQ(numbers(j.type("POSITION FILE(1,0) \\ READ FILE(1),A$(1,10) \\ FOR I=1 TO 10 \\ PRINT ASC(A$(I,I)); \\ NEXT I")),
            (std::vector<long>{255, 254, 255, 255, 255, 255, 0, 0, 0, 4}));
  // A field of a missing record is a short read: the line ends there and
  // the next read reports the end of the file.
  EXPECT_EQ(j.type("POSITION FILE(1,50) \\ READ FILE(1),A$(1,2) \\ PRINT \"AFTER\""), "");
  EXPECT_TRUE(qrt_test::reports(j.type("READ FILE(1),A$(1,2)"), kErrEndOfFile));
}

TEST(DatrovaFiles, WritesLongerThanTheRecordAreCutOnlyWithBwriterun) {
  for (const auto& [env, cut] : std::vector<std::pair<pkg_test::Env, bool>>{
           {{}, false}, {{{"BBLWRITETRUN", "Y"}}, false}, {{{"BWRITERUN", "Y"}}, true}}) {
    DtvJob j(Library::kFull, env);
    ASSERT_TRUE(j.ok());
    j.type(R"~(LOPEN FILE(3,L$),"data.dtv")~");
    j.type(R"~(B$="twelve bytes")~");
    const std::string out = j.type(R"~(LWRITE FILE(3,1),B$ \ LREAD FILE(3,1),A$ \ PRINT A$)~");
    if (cut) EXPECT_EQ(out, "twelve byt\n");
    else EXPECT_TRUE(qrt_test::reports(out, kErrDatabaseArgument)) << out;
  }
}

// Library errors through the mapping, by LREAD.
TEST(DatrovaFiles, LibraryErrorsMapToRunTimeErrors) {
  const struct {
    int library;
    int raised;  // 0: none
  } cases[] = {
      {107, kErrDatabaseLocked},   {113, kErrDatabaseLocked}, {105, kErrBadIndex},      {102, kErrDatabaseArgument},
      {120, kErrDatabaseArgument}, {104, kErrFileNotFound},   {101, kErrCannotCreate}, {999, kErrDatabaseFailed},
      {111, 0},                    {110, 0},                  {100, 0},
  };
  for (const auto& c : cases) {
    DtvJob j(Library::kFull, {{"DTVISAM_FAIL", "isread:" + std::to_string(c.library)}});
    ASSERT_TRUE(j.ok());
    j.type(R"~(LOPEN FILE(3,L$),"data.dtv")~");
    const std::string out = j.type(R"~(LREAD FILE(3,2),A$ \ PRINT "READ")~");
    if (c.raised) EXPECT_TRUE(qrt_test::reports(out, c.raised)) << c.library << ": " << out;
    else EXPECT_EQ(out, "READ\n") << c.library;
  }
}

// isrewrec's duplicate on a write means nothing was written: 13000, and the
// field position stays.
TEST(DatrovaFiles, ADuplicateOnAWriteIsAnError) {
  DtvJob j(Library::kFull, {{"DTVISAM_FAIL", "isrewrec:100"}});
  ASSERT_TRUE(j.ok());
  j.type(R"~(LOPEN FILE(3,L$),"data.dtv")~");
  EXPECT_TRUE(qrt_test::reports(j.type(R"~(B$="x" \ LWRITE FILE(3,1),B$)~"), kErrDatabaseFailed));
  j.type(R"~(OPEN FILE(1,0),"data.dtv")~");
  EXPECT_TRUE(qrt_test::reports(j.type(R"~(POSITION FILE(1,12) \ WRITE FILE(1),"zz")~"), kErrDatabaseFailed));
  EXPECT_EQ(j.type(R"~(READ FILE(1),A$(1,3) \ PRINT A$(1,3))~"), "rst\n");
}

// The logical opens take channels 17 to 32; the seventeenth finds none,
// whatever BBLFTABOVR says.
TEST(DatrovaFiles, NoFreeChannelRefusesTheLogicalOpen) {
  for (const char* tabovr : {"N", "Y"}) {
    DtvJob j(Library::kFull, {{"BBLFTABOVR", tabovr}});
    ASSERT_TRUE(j.ok());
    for (int n = 1; n <= 16; ++n)
      ASSERT_EQ(j.type("LOPEN FILE(" + std::to_string(n) + ",L$),\"data.dtv\""), "") << n;
    EXPECT_TRUE(qrt_test::reports(j.type(R"~(LOPEN FILE(17,L$),"data.dtv")~"), kErrFileNotFound));
    // A close frees one again.
    j.type("CLOSE FILE(32)");
  }
}

// A channel's close unmaps every logical file mapped to it.
TEST(DatrovaFiles, ACloseUnmapsEveryLogicalFileOfTheChannel) {
  DtvJob j;
  ASSERT_TRUE(j.ok());
  j.type(R"~(OPEN FILE(1,0),"data.dtv")~");
  EXPECT_EQ(j.type(R"~(LOPEN FILE(5,1),"A","D",10)~"), "");
  EXPECT_EQ(j.type(R"~(LOPEN FILE(6,1),"B","D",10)~"), "");
  EXPECT_EQ(j.type(R"~(LREAD FILE(5,1),A$ \ LREAD FILE(6,2),B$ \ PRINT A$;B$)~"), "first.....second....\n");
  j.type("CLOSE FILE(1)");
  for (const char* line : {"LREAD FILE(5,1),A$", "LREAD FILE(6,1),A$"})
    EXPECT_FALSE(j.type(line).empty()) << line;  // the ordinary code's error
}

// After a KFIND on a key file whose keys carry data, a read of the named
// data file's record is served from the cache; the cache keeps 256 entries
// a file, the oldest dropped.
TEST(DatrovaKeys, DataAfterTheKeyIsReadFromTheCache) {
  // Keys K00001 to K00600 but K00150, each naming record i of data.dtv.
  DtvJob j(Library::kFull, {}, [](const std::filesystem::path& dir) {
    std::map<int, std::string> keys;
    for (int i = 1; i <= 600; ++i) {
      if (i == 150) continue;
      char k[7];
      std::snprintf(k, sizeof k, "K%05d", i);
      keys[i] = key_with_data(k, "data.dtv", "cached" + std::to_string(i));
    }
    write_dtv(dir / "keys.dtv", 64, 6, 0x40, keys);
  });
  ASSERT_TRUE(j.ok());
  j.type(R"~(LOPEN FILE(7,L$),"keys.dtv" \ LOPEN FILE(8,L$),"data.dtv")~");
  j.type("K$=\"K00002\",FILL$(0,54)");
  EXPECT_EQ(j.type("KFIND 7,P$,K$,R \\ PRINT R"), " 2 \n");
  j.reads();
  EXPECT_EQ(j.type(R"~(LREAD FILE(8,2),A$ \ PRINT A$(1,7))~"), "cached2\n");
  EXPECT_EQ(j.reads(), 0);
  // Not there: the next greater key and minus its record number.
  j.type("K$=\"K00150\",FILL$(0,54)");
  EXPECT_EQ(j.type("KFIND 7,P$,K$,R \\ PRINT R;K$(1,6)"), "-151 K00151\n");
  // KNEXT through the others: the oldest entries fall out of the cache.
  j.type("FOR I=1 TO 449 \\ KNEXT 7,P$,K$,R \\ NEXT I");
  EXPECT_EQ(j.type("PRINT R;K$(1,6)"), " 600 K00600\n");
  j.reads();
  EXPECT_EQ(j.type(R"~(LREAD FILE(8,600),A$ \ PRINT A$(1,9))~"), "cached600\n");
  EXPECT_EQ(j.type(R"~(LREAD FILE(8,345),A$ \ PRINT A$(1,9))~"), "cached345\n");
  EXPECT_EQ(j.reads(), 0);
  EXPECT_EQ(j.type(R"~(LREAD FILE(8,344),A$ \ PRINT ASC(A$(1,1)))~"), " 0 \n");
  EXPECT_EQ(j.reads(), 1);
  // Past the last key: 0 and a key of 0xFF bytes; before the first, KPREV
  // gives 0 and a key of zeros.
  EXPECT_EQ(j.type("KNEXT 7,P$,K$,R \\ PRINT R;ASC(K$(1,1))"), " 0  255 \n");
  j.type("K$=\"K00001\",FILL$(0,54) \\ R=1");
  EXPECT_EQ(j.type("KPREV 7,P$,K$,R \\ PRINT R;ASC(K$(1,1))"), " 0  0 \n");
  // Beyond the last key KFIND gives 0 and a key of 0xFF bytes.
  j.type("K$=\"K99999\",FILL$(0,54)");
  EXPECT_EQ(j.type("KFIND 7,P$,K$,R \\ PRINT R;ASC(K$(1,1))"), " 0  255 \n");
}

TEST(DatrovaBuiltins, RecordsOptionsAndQueriesOnAChannel) {
  DtvJob j;
  ASSERT_TRUE(j.ok());
  j.type(R"~(OPEN FILE(1,0),"data.dtv")~");
  EXPECT_EQ(numbers(j.type("DTVGETREC 1,R \\ PRINT R")), std::vector<long>{5});
  EXPECT_EQ(numbers(j.type("R=4 \\ DTVDELREC 1,R \\ PRINT R")), std::vector<long>{4});
  EXPECT_EQ(numbers(j.type("R=0 \\ DTVDELREC 1,R \\ PRINT R")), std::vector<long>{-1});
  j.type(R"~(DTVSETFLOPT 1,"AB" \ DTVUSEAQ 1,"Q1" \ DTVDISUSEAQ 1,"Q1")~");
  const std::string log = j.take("dtvisam.log");
  EXPECT_NE(log.find("option AB\nuse Q1\ndisuse Q1\n"), std::string::npos) << log;
  EXPECT_TRUE(qrt_test::reports(j.type(R"~(DTVSETFLOPT 1,"A")~"), kErrDatabaseArgument));
  EXPECT_TRUE(qrt_test::reports(j.type(R"~(DTVSETFLOPT 2,"AB")~"), kErrNotDatabaseChannel));
}

}  // namespace
