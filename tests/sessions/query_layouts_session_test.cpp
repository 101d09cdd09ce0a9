// Stored report layouts in a dictionary that the jobs of one installation
// share: two jobs storing layouts at once both read back whole, and jobs
// killed at random moments of a store harm no other layout: each layout
// stored before prints as before, the one being stored prints whole or is
// not found (652).
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <iostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "qrt/byte_order.h"
#include "support/installation_tables.h"
#include "support/query_data.h"
#include "support/query_dictionary.h"
#include "support/query_installation.h"
#include "support/scratch_files.h"

namespace {

using qrt_test::DictBuilder;
using qrt_test::PtySession;
using qrt_test::TestInstallation;

constexpr int kRecord = 32;
constexpr int kNames = 10;  // layouts one store program writes

class QueryLayoutsSession : public qrt_test::QueryInstallationTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(inst_.ok()) << inst_.result().output;
    ASSERT_FALSE(data_.path.empty());
    DictBuilder d;
    d.file("CUSTF", "IS", kRecord, ' ', ' ', "", ' ', kRecord);
    d.recn("CUST", "CUSTF", "Customers");
    d.field("CUSTF", {.name = "CUSTNO", .type = 'A', .length = 6, .position = 0});
    d.field("CUSTF", {.name = "NAME", .type = 'A', .length = 20, .position = 6});
    d.field("CUSTF", {.name = "AMT", .type = '4', .length = 9, .decimals = 2, .position = 28, .storage = 4});
    d.indf("CUSTF", 1, "BYNUM", {"CUSTNO"});
    // A form of the test's own for the terminal: the amount reverse when
    // not negative, dim when negative, and two footer lines.
    d.rept("TF", 40);
    d.repl("TF", 1, 'H', ' ', "Amounts");
    d.repl("TF", 2, 'B', ' ', "  FFFFFF FFFFFFFFF");
    d.repl("TF", 3, 'F', ' ', "foot one");
    d.repl("TF", 4, 'F', ' ', "foot two");
    d.repi("TF", {.line = 2, .column = 3, .picture = "FFFFFF", .name = "CUSTNO", .record = "CUST"});
    d.repi("TF", {.line = 2, .column = 10, .picture = "FFFFFFFFF", .name = "AMT", .record = "CUST", .positive = 1,
                  .negative = 8});
    ASSERT_TRUE(d.write(data_.path.string()));
    ASSERT_TRUE(qrt_test::write_query_messages(
        data_.file("QSQLERM"), {{327, "Usr"}, {328, "When"}, {329, "Pg"}, {330, "Rpt of"}, {337, "Body"},
                                {343, "Next page?"}, {345, "Press a key"}, {430, "JanFebMarAprMayJunJulAugSepOctNovDec"}}));
    std::string bytes(kRecord, '\0');
    std::vector<std::pair<std::string, int64_t>> keys;
    for (int i = 1; i <= 3; ++i) {
      const std::string number = "C" + std::to_string(i);
      keys.emplace_back(DictBuilder::pad(number, 6), static_cast<int64_t>(bytes.size()));
      bytes += qrt_test::RecordBytes(kRecord).text(0, number, 6).text(6, "Name " + number, 20).number(28, i == 2 ? -200 : 100 * i, 4).str();
    }
    ASSERT_TRUE(qrt_test::write_file(data_.file("CUSTF"), bytes));
    ASSERT_TRUE(qrt_test::write_key_file(data_.file("BYNUM"), 6, keys));
  }
  // The program lines that store the layout of query under prefix and two
  // digits, kNames of them, then print "STORED".
  static std::vector<std::string> store_program(const std::string& prefix, const std::string& query) {
    return {"10 DIM S$(257),R$(14) \\ S$=FILL$(0) \\ S$(1,3)=\"OUT\" \\ S$(61,62)=CHR$(24,2) \\ S$(63,64)=CHR$(70,2)",
            "20 FOR K=0 TO " + std::to_string(kNames - 1),
            "30 R$=\"" + prefix + "0\",CHR$(48+K),FILL$(32,10-" + std::to_string(prefix.size() + 2) +
                "),CHR$(70,4) \\ M=0",
            "40 $CALL E,\"SQL\",5,\"" + query + "\",S$,M,R$",
            "50 IF M<>0 THEN PRINT \"FAILED\";M",
            "60 NEXT K",
            "70 PRINT \"STORED\""};
  }
  static void enter(PtySession& s, const std::vector<std::string>& lines) {
    for (const std::string& l : lines) ASSERT_EQ(qrt_test::ask(s, l), "") << l;
  }
  // The status of LIST REPORT name, and its report when it ran.
  std::pair<int, std::string> report(PtySession& s, const std::string& name) {
    std::filesystem::remove(data_.path / "OUT");
    // A report called from an immediate line runs at once, as RUN does.
    qrt_test::ask(s, "DIM S$(257) \\ S$=FILL$(0) \\ S$(1,3)=\"OUT\" \\ S$(61,62)=CHR$(24,2) \\ S$(63,64)=CHR$(70,2) \\ "
                     "S$(114,114)=\"Y\" \\ S=77 \\ $CALL E,\"SQL\",1,\"LIST REPORT " + name + " FROM CUST\",S$,S");
    const std::string status = qrt_test::ask(s, "PRINT S");
    return {std::atoi(status.c_str()), qrt_test::read_file(data_.path / "OUT")};
  }
  static std::string name(const std::string& prefix, int k) { return prefix + "0" + std::to_string(k); }
  // The header's free offset against the file's length.
  void expect_free_offset_past_every_record() {
    const std::string d = qrt_test::read_file(data_.path / "QSQLDICT");
    ASSERT_GE(d.size(), 5u);
    const uint64_t free = be_get(reinterpret_cast<const unsigned char*>(d.data()) + 1, 4);
    EXPECT_LE(free, d.size());
    // Every record from the header on is whole up to the free offset.
    std::size_t at = 60;
    while (at < free) {
      const uint64_t n = be_get(reinterpret_cast<const unsigned char*>(d.data()) + at, 4);
      ASSERT_GE(n, 8u) << "at " << at;
      at += n;
    }
    EXPECT_EQ(at, free);
  }

};

TEST_F(QueryLayoutsSession, TwoJobsStoringAtOnceBothReadBackWhole) {
  auto a = job(), b = job();
  // The reports the two layouts print, each stored alone first.
  enter(*a, store_program("RA", "LIST NAME FROM CUST"));
  enter(*b, store_program("RB", "LIST NAME AMT FROM CUST"));
  a->type_line("RUN");
  ASSERT_TRUE(a->wait_for("STORED")) << a->folded();
  ASSERT_TRUE(a->wait_prompt());
  b->type_line("RUN");
  ASSERT_TRUE(b->wait_for("STORED")) << b->folded();
  ASSERT_TRUE(b->wait_prompt());
  const auto ra = report(*a, name("RA", 0)), rb = report(*a, name("RB", 0));
  ASSERT_EQ(ra.first, 77) << a->folded();
  ASSERT_EQ(rb.first, 77);
  ASSERT_NE(ra.second, rb.second);
  // Now both at once, many times over.
  enter(*a, store_program("SA", "LIST NAME FROM CUST"));
  enter(*b, store_program("SB", "LIST NAME AMT FROM CUST"));
  const std::size_t from_a = a->folded().size(), from_b = b->folded().size();
  a->type_line("RUN");
  b->type_line("RUN");
  ASSERT_TRUE(a->wait_for("STORED")) << a->folded();
  ASSERT_TRUE(b->wait_for("STORED")) << b->folded();
  ASSERT_TRUE(a->wait_prompt());
  ASSERT_TRUE(b->wait_prompt());
  EXPECT_EQ(a->folded().find("FAILED", from_a + 4), std::string::npos) << a->folded();
  EXPECT_EQ(b->folded().find("FAILED", from_b + 4), std::string::npos) << b->folded();
  for (int k = 0; k < kNames; ++k) {
    EXPECT_EQ(report(*b, name("SA", k)), ra) << name("SA", k);
    EXPECT_EQ(report(*a, name("SB", k)), rb) << name("SB", k);
  }
  expect_free_offset_past_every_record();
}

TEST_F(QueryLayoutsSession, AJobKilledWhileStoringHarmsNoOtherLayout) {
  const unsigned seed = std::random_device{}();
  std::cout << "seed " << seed << std::endl;
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  auto checker = job();
  enter(*checker, store_program("R", "LIST NAME FROM CUST"));
  checker->type_line("RUN");
  ASSERT_TRUE(checker->wait_for("STORED")) << checker->folded();
  ASSERT_TRUE(checker->wait_prompt());
  const auto reference = report(*checker, name("R", 0));
  ASSERT_EQ(reference.first, 77);
  // How long a whole store program takes with its prompts: the kills fall
  // in its first half, where the victim is at work.
  const auto began = std::chrono::steady_clock::now();
  enter(*checker, store_program("T", "LIST NAME FROM CUST"));
  checker->type_line("RUN");
  ASSERT_TRUE(checker->wait_for("STORED"));
  ASSERT_TRUE(checker->wait_prompt());
  const int whole_us = static_cast<int>(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - began).count());
  std::vector<std::string> stored = {"R", "T"};
  for (int round = 0; round < 5; ++round) {
    const std::string prefix = std::string(1, static_cast<char>('K' + round));
    SCOPED_TRACE(prefix);
    auto victim = job();
    enter(*victim, store_program(prefix, "LIST NAME FROM CUST"));
    victim->type_line("RUN");
    ::usleep(static_cast<useconds_t>(std::uniform_int_distribution<int>(0, whole_us / 2)(random)));
    victim->signal(SIGKILL);
    victim->wait_exit();
    // A job that starts frees what a dead job held, its lock among them.
    checker = job();
    // Every layout stored before prints as before.
    for (const std::string& p : stored)
      for (int k = 0; k < kNames; ++k) EXPECT_EQ(report(*checker, name(p, k)), reference) << name(p, k);
    // The killed program's layouts: whole ones first, then none.
    bool missing = false;
    int whole = 0;
    for (int k = 0; k < kNames; ++k) {
      const auto r = report(*checker, name(prefix, k));
      if (r.first == 652) {
        missing = true;
        continue;
      }
      ++whole;
      EXPECT_FALSE(missing) << name(prefix, k) << " stored after one that is missing";
      EXPECT_EQ(r, reference) << name(prefix, k);
    }
    std::cout << "killed after " << whole << " of " << kNames << " layouts" << std::endl;
    // The names it did not finish can be stored again.
    enter(*checker, store_program(prefix, "LIST NAME FROM CUST"));
    checker->type_line("RUN");
    ASSERT_TRUE(checker->wait_prompt());
    for (int k = 0; k < kNames; ++k) EXPECT_EQ(report(*checker, name(prefix, k)), reference) << name(prefix, k);
    stored.push_back(prefix);
    expect_free_offset_past_every_record();
  }
  qrt_test::InstallationTables t(inst_.keys());
  ASSERT_TRUE(t.ok());
}

// On the terminal the form's attributes show: reverse for the amounts
// that are not negative, dim for the negative one; the two footer lines
// start at row 21 of the 24.
TEST_F(QueryLayoutsSession, AFormOnTheTerminal) {
  auto s = job();
  const std::size_t from = s->raw().size();
  s->type_line("DIM S$(257) \\ S$=FILL$(0) \\ S$(1,8)=\"TERMINAL\" \\ S$(61,62)=CHR$(24,2) \\ S$(63,64)=CHR$(40,2) "
               "\\ S=77 \\ $CALL E,\"SQL\",1,\"LIST REPORT TF FROM CUST\",S$,S");
  ASSERT_TRUE(s->wait_for("foot two")) << s->folded();
  const std::string raw = s->raw().substr(from);
  const std::size_t reverse = raw.find("\x1b[0;7m"), one = raw.find("1.00");
  const std::size_t dim = raw.find("\x1b[0;2m"), minus = raw.find("-2.00");
  ASSERT_NE(one, std::string::npos) << raw;
  ASSERT_NE(minus, std::string::npos) << raw;
  EXPECT_LT(reverse, one) << raw;
  EXPECT_LT(dim, minus) << raw;
  EXPECT_GT(dim, one) << raw;
  EXPECT_EQ(raw.find("\x1b[0;2m"), raw.rfind("\x1b[0;2m", minus)) << "dim before the negative amount only";
  const std::size_t row = raw.find("\x1b[21;1H");
  ASSERT_NE(row, std::string::npos) << raw;
  EXPECT_LT(row, raw.find("foot one")) << raw;
  EXPECT_GT(row, raw.find("3.00")) << raw;
  // The pager of the end, then the prompt.
  ASSERT_TRUE(s->wait_for("Next page?")) << s->folded();
  s->type(" ");
  ASSERT_TRUE(s->wait_prompt()) << s->folded();
  EXPECT_EQ(qrt_test::ask(*s, "PRINT S"), "77");
}

}  // namespace
