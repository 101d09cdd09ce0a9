// Statistics and billing written against a registry the stand-in loaded:
// the records byte for byte and as the dump prints them, the shared service
// files, and the billing lines.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "client/client_binding.h"
#include "client/statistics.h"
#include "registry/services.h"
#include "support/broker_standin.h"
#include "support/loaded_registry.h"

using qrt_test::PeerProcess;

namespace {

// The parameter names of billing.hvbilling, which are DEPT, USER and ROLE, reappear as the extra
// fields of the billing lines below. The three services also explain the count that Stats_service
// returns for "*".
const char* const kDefinitions =
    "[server demo]\nprogram=/bin/true\n"
    "[service demo.ECHO]\nparam1=IN,1,10,0,1\nparam2=OUT,1,10,0,2\n"
    "[service demo.ROWS]\nparam1=N,2,9,0,1\ncolumn1=LINE,1,20,0\n"
    "[server billing]\nprogram=/bin/true\n"
    "[service billing.hvbilling]\nparam1=DEPT,1,10,0,1\nparam2=USER,1,10,0,1\nparam3=ROLE,1,10,0,1\n";

struct Stats : ::testing::Test {
  qrt_test::LoadedRegistry r{kDefinitions};
  RegistryHandle* h = nullptr;
  void SetUp() override {
    // A fatal failure here skips the test body but not TearDown, which must therefore cope with a
    // null h.
    ASSERT_TRUE(r.ready);
    h = SVC_Get(nullptr);
    ASSERT_NE(h, nullptr);
  }
  void TearDown() override {
    // Done first, while the registry is still attached, and also when h was never obtained, so no
    // statistics state reaches the next test.
    reset_statistics();
    if (!h) return;
    if (h->lock_fd >= 0) close(h->lock_fd);
    // SHM_detatch takes the address of a pointer, so it gets a copy. The handle itself is freed
    // last, since its fields are needed until then.
    void* base = h->base;
    SHM_detatch(&base);
    std::free(h);
  }
  std::string file(const std::string& name) { return r.s.dir.file(name); }
  std::string dump(const std::string& path, const char* delimiter = ",") {
    const std::string out = file("dump.txt");
    FILE* f = std::fopen(out.c_str(), "w");
    Stats_Dump(path.c_str(), delimiter, f);
    // Closing flushes the text, which is then read back through the file's name.
    std::fclose(f);
    return qrt_test::read_file(out);
  }
};

TEST_F(Stats, AGeneralRecord) {
  ASSERT_EQ(Stats_general(5, file("g.st").c_str()), 0);
  EXPECT_EQ(stats_general_interval(), 5);
  ASSERT_EQ(Stats_log_general(h, 3), 0);
  const std::string bytes = qrt_test::read_file(file("g.st"));
  // A general record has 32 bytes: the kind at 8, padding at 6 to 7 and 9 to 11, and the number
  // passed to Stats_log_general at 16. These checks fail if the fields move or the padding is left
  // unset.
  ASSERT_EQ(bytes.size(), 32u);
  EXPECT_EQ(bytes[8], 'G');
  EXPECT_EQ(bytes.substr(6, 2) + bytes.substr(9, 3), std::string(5, '\0')) << "padding is 0";
  EXPECT_EQ(bytes.substr(16, 4), std::string("\x03\0\0\0", 4)) << "little-endian, field by field";
  // The whole dump must match, so exactly one line is expected. The 3 after the process-dependent
  // number is the value logged above.
  EXPECT_TRUE(std::regex_match(dump(file("g.st")), std::regex(R"(\d\d:\d\d:\d\d\.\d{3},G,\d+,3,0,0,0\n)")))
      << dump(file("g.st"));
  EXPECT_TRUE(std::regex_match(dump(file("g.st"), ";"), std::regex(R"(\d\d:\d\d:\d\d\.\d{3};G;\d+;3;0;0;0\n)")));
  Stats_general(0, "");
  EXPECT_EQ(stats_general_interval(), 0);
  // A file that cannot be opened gives 1, and the test goes on.
  EXPECT_EQ(Stats_Dump(file("none.st").c_str(), ",", stdout), 1);
}

TEST_F(Stats, ServiceFilesAreSharedAndDetached) {
  // The result is the number of services matched: three for "*", one for a single name.
  EXPECT_EQ(Stats_service(h, "*", file("a.st").c_str()), 3);
  EXPECT_EQ(Stats_service(h, "ECHO", file("a.st").c_str()), 1) << "the same file again";
  ServiceRecord* echo = SVC_Find(h, "ECHO");
  ASSERT_NE(echo, nullptr);
  ASSERT_EQ(Stats_log_service(h, nullptr, echo, inet_addr("10.0.0.5"), 4711), 0);
  ASSERT_EQ(Stats_log_service(h, nullptr, SVC_Find(h, "ROWS"), 0, 0), 0);
  const std::string bytes = qrt_test::read_file(file("a.st"));
  // Two calls for two services make two records of 84 bytes, 168 in all. With a file per service,
  // or a second opening that starts the file afresh, the size would differ.
  ASSERT_EQ(bytes.size(), 2u * 84u) << "one file for all";
  EXPECT_EQ(bytes[8], 'S');
  EXPECT_EQ(bytes.substr(12, 5), std::string("ECHO\0", 5));
  const std::string text = dump(file("a.st"));
  // The dump pads the name with blanks to a fixed width, while the record ends it with a zero
  // byte.
  EXPECT_NE(text.find(",S,ECHO                            ,"), std::string::npos) << text;
  EXPECT_NE(text.find(",10.0.0.5,4711,0,["), std::string::npos) << text;
  EXPECT_NE(text.find(",S,ROWS"), std::string::npos) << text;
  // An empty file name detaches the services and still counts all three. Logging afterwards
  // reports success and writes nothing, so callers need not know whether statistics are on.
  EXPECT_EQ(Stats_service(h, "*", ""), 3);
  EXPECT_EQ(Stats_log_service(h, nullptr, echo, 0, 0), 0);
  EXPECT_EQ(qrt_test::read_file(file("a.st")).size(), 2u * 84u) << "detached: nothing more";
}

TEST_F(Stats, BillingLines) {
  // Written after the registry was loaded: Bill_OpenFile takes the settings as they stand when it
  // is called, which lets one test go through three layouts.
  r.s.write_settings("BillingFile=" + file("bill") + "\nBillingDelimiter=,\n");
  ASSERT_EQ(Bill_OpenFile(h), 0);
  ServiceRecord* echo = SVC_Find(h, "ECHO");
  ASSERT_EQ(Bill_LogServiceCall(h, echo, 1, inet_addr("127.0.0.1")), 0);
  Bill_CloseFile(h);
  std::string bill;
  // The file's name goes on after "bill.", so it is found by its beginning; rfind with position 0
  // looks for the prefix there and nowhere else.
  for (const auto& e : std::filesystem::directory_iterator(r.s.dir.path))
    if (e.path().filename().string().rfind("bill.", 0) == 0) bill = qrt_test::read_file(e.path().string());
  // The three empty fields at the end stand for DEPT, USER and ROLE, which have no values here.
  // The delimiter is written for them all the same.
  EXPECT_TRUE(std::regex_match(bill, std::regex(R"(\d\d [A-Z][a-z][a-z] \d{4},\d\d:\d\d:\d\d,127\.0\.0\.1,ECHO,,,\n)")))
      << bill;

  // Without a delimiter: the keyword layout; long pieces stop at 256.
  r.s.write_settings("BillingFile=" + file("long") + "\n");
  ASSERT_EQ(Bill_OpenFile(h), 0);
  ASSERT_EQ(Bill_LogServiceCall(h, echo, 1, inet_addr("127.0.0.1")), 0);
  Bill_CloseFile(h);
  std::string line;
  for (const auto& e : std::filesystem::directory_iterator(r.s.dir.path))
    if (e.path().filename().string().rfind("long.", 0) == 0) line = qrt_test::read_file(e.path().string());
  // In this layout a parameter without a value still appears, as its name and a pair of quotes,
  // and a blank precedes the newline.
  EXPECT_TRUE(std::regex_match(line, std::regex(R"(\d\d [A-Z][a-z][a-z] \d{4} \d\d:\d\d:\d\d 127\.0\.0\.1 Service:ECHO DEPT='' USER='' ROLE='' \n)")))
      << line;

  // A line is kept to 256 characters.
  r.s.write_settings("BillingFile=" + file("cut") + "\nBillingDelimiter=" + std::string(80, '|') + "\n");
  // With 80 bars between fields, the date (11), the time (8), the address (9) and three delimiters
  // already come to 268 characters, so the cut falls before the service name.
  ASSERT_EQ(Bill_OpenFile(h), 0);
  ASSERT_EQ(Bill_LogServiceCall(h, echo, 1, inet_addr("127.0.0.1")), 0);
  Bill_CloseFile(h);
  for (const auto& e : std::filesystem::directory_iterator(r.s.dir.path))
    if (e.path().filename().string().rfind("cut.", 0) == 0) line = qrt_test::read_file(e.path().string());
  // 256 characters and the newline, which is added after the cut.
  EXPECT_EQ(line.size(), 257u) << line;
}

}  // namespace

namespace {

TEST(StandinStats, EachCallWritesARecordAndABillingLine) {
  qrt_test::BrokerStandin b(qrt_test::demo_definitions(), "BillingFile=bill\nBillingDelimiter=,\n", {"--stats", "."});
  ASSERT_TRUE(b.ready()) << b.errors();
  char err[kErrorTextSize] = {};
  ASSERT_EQ(SVCCONNECT("127.0.0.1", b.port, 30, err), 0) << err;
  const int h = SVCSERVICE("ECHO", err);
  ASSERT_GT(h, 0) << err;
  SVCSETPARAM(h, 0, "bill me");
  ASSERT_EQ(SVCEXEC(h, err), 0) << err;
  SVCEXIT();
  SVCSETCONN(0);
  const std::string services = b.s.dir.file("services.st");
  // The records are written by another process and may arrive after the client has its answer, so
  // the test polls. 84 bytes are one service record and 32 one general record; more may have come
  // by then.
  ASSERT_TRUE(qrt_test::eventually([&] { return qrt_test::read_file(services).size() >= 84u; }, 10));
  ASSERT_TRUE(qrt_test::eventually([&] { return qrt_test::read_file(b.s.dir.file("general.st")).size() >= 32u; }, 10));
  FILE* out = std::tmpfile();
  ASSERT_EQ(Stats_Dump(services.c_str(), ",", out), 0);
  // Rewinding flushes what was written and allows the same stream to be read from the start.
  std::rewind(out);
  char line[512] = {};
  ASSERT_NE(std::fgets(line, sizeof line, out), nullptr);
  std::fclose(out);
  EXPECT_NE(std::string(line).find(",S,ECHO "), std::string::npos) << line;
  EXPECT_NE(std::string(line).find(",127.0.0.1,"), std::string::npos) << line;
  std::string bill;
  // Leaves the text in bill as soon as a billing file has content, so the check below looks at the
  // very text that ended the wait.
  ASSERT_TRUE(qrt_test::eventually([&] {
    for (const auto& e : std::filesystem::directory_iterator(b.s.dir.path))
      if (e.path().filename().string().rfind("bill.", 0) == 0) bill = qrt_test::read_file(e.path().string());
    return !bill.empty();
  }, 10));
  EXPECT_TRUE(std::regex_match(bill, std::regex(R"(\d\d [A-Z][a-z][a-z] \d{4},\d\d:\d\d:\d\d,127\.0\.0\.1,ECHO\n)")))
      << bill;
}

}  // namespace

namespace {

TEST(Billing, BillingDaysStartsANewDatedFileAfterADay) {
  qrt_test::LoadedRegistry r(kDefinitions, "BillingFile=bill\nBillingDays=1\nBillingDelimiter=,\n");
  ASSERT_TRUE(r.ready);
  // Two days pass in the peer's sleep.
  PeerProcess peer("/usr/bin/faketime", {"-f", "+0 x100000", CF_BILL_PEER_PATH, "ECHO", "180000"},
                   r.s.dir.file("bill.err"));
  EXPECT_EQ(peer.line(), "done") << qrt_test::read_file(r.s.dir.file("bill.err"));
  std::vector<std::string> lines;
  int files = 0;
  // The peer's own error file also begins with "bill." and would be counted as a third one, so it
  // is left out.
  for (const auto& e : std::filesystem::directory_iterator(r.s.dir.path))
    if (e.path().filename().string().rfind("bill.", 0) == 0 && e.path().filename() != "bill.err") {
      ++files;
      lines.push_back(qrt_test::read_file(e.path().string()));
    }
  EXPECT_EQ(files, 2) << "a new dated file after the day";
  // The whole content of a file must match one line, so the two calls are split one to each file.
  for (const std::string& l : lines) EXPECT_TRUE(std::regex_match(l, std::regex(R"(\d\d [A-Z][a-z][a-z] \d{4},\d\d:\d\d:\d\d,127\.0\.0\.1,ECHO,,,\n)"))) << l;
}

}  // namespace
