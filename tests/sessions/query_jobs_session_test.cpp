// Query reports run by several jobs of one installation in one directory:
// two jobs reporting at once each write the whole report, and a job killed
// while reporting leaves neither a damaged report for the next run nor a
// lock of its own.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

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

class QueryJobsSession : public qrt_test::QueryInstallationTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(inst_.ok()) << inst_.result().output;
    ASSERT_FALSE(data_.path.empty());
    DictBuilder d;
    d.file("CUSTF", "IS", kRecord, ' ', ' ', "", ' ', kRecord);
    d.recn("CUST", "CUSTF", "Customers");
    d.field("CUSTF", {.name = "CUSTNO", .type = 'A', .length = 6, .position = 0});
    d.field("CUSTF", {.name = "NAME", .type = 'A', .length = 20, .position = 6});
    d.field("CUSTF", {.name = "REGION", .type = 'A', .length = 2, .position = 26});
    d.field("CUSTF", {.name = "AMT", .type = '4', .length = 9, .decimals = 2, .position = 28, .storage = 4});
    d.indf("CUSTF", 1, "BYNUM", {"CUSTNO"});
    d.indf("CUSTF", 2, "BYREGION", {"REGION", "CUSTNO"});
    ASSERT_TRUE(d.write(data_.path.string()));
    ASSERT_TRUE(qrt_test::write_query_messages(
        data_.file("QSQLERM"), {{327, "Usr"}, {328, "When"}, {329, "Pg"}, {330, "Rpt of"}, {334, "Group count"},
                                {335, "Total count"}, {337, "Body"}, {345, "Press a key"}, {413, "Stopped in"}, {416, "the query"},
                                {417, "the driver"}, {418, "the lines"}, {419, "the file handling"}, {430, "JanFebMarAprMayJunJulAugSepOctNovDec"},
                                {343, "Next page"}, {356, "Nothing selected"}}));
  }
  // n customers in four regions, amounts i hundredths; behind them one
  // record no key of the file names, at transient().
  void write_customers(int n) {
    transient_ = kRecord * (n + 1);
    std::string bytes(kRecord, '\0');
    std::vector<std::pair<std::string, int64_t>> by_number, by_region;
    for (int i = 1; i <= n; ++i) {
      const std::string number = "C" + std::to_string(100000 + i).substr(1);
      const std::string region(1, static_cast<char>('A' + i % 4));
      const int64_t at = static_cast<int64_t>(bytes.size());
      bytes += qrt_test::RecordBytes(kRecord)
                   .text(0, number, 6)
                   .text(6, "Name " + std::to_string(i), 20)
                   .text(26, region, 2)
                   .number(28, i, 4)
                   .str();
      by_number.emplace_back(DictBuilder::pad(number, 6), at);
      by_region.emplace_back(DictBuilder::pad(region, 2) + DictBuilder::pad(number, 6), at);
    }
    bytes += qrt_test::RecordBytes(kRecord).text(0, "T", 6).text(6, "Transient", 20).text(26, "Z", 2).str();
    ASSERT_TRUE(qrt_test::write_file(data_.file("CUSTF"), bytes));
    ASSERT_TRUE(qrt_test::write_key_file(data_.file("BYNUM"), 6, by_number));
    ASSERT_TRUE(qrt_test::write_key_file(data_.file("BYREGION"), 8, by_region));
  }
  // The line that reports the grouped query into the file out.
  static std::string report_line(const std::string& out) {
    return "DIM S$(257) \\ S$=FILL$(0) \\ S$(1," + std::to_string(out.size()) + ")=\"" + out +
           "\" \\ S$(61,62)=CHR$(24,2) \\ S$(63,64)=CHR$(70,2) \\ S$(69,69)=CHR$(1) \\ S$(114,114)=\"Y\" \\ S=77 "
           "\\ $CALL E,\"SQL\",1,\"LIST REGION NAME SUM AMT FROM CUST GROUP BY REGION\",S$,S";
  }
  // The line that reports the customers by name, descending, into out.
  static std::string sorted_line(const std::string& out, const std::string& where = "") {
    return "DIM S$(257) \\ S$=FILL$(0) \\ S$(1," + std::to_string(out.size()) + ")=\"" + out +
           "\" \\ S$(61,62)=CHR$(24,2) \\ S$(63,64)=CHR$(70,2) \\ S$(114,114)=\"Y\" \\ S=77 "
           "\\ $CALL E,\"SQL\",1,\"LIST NAME FROM CUST" + where + " SORT BY NAME DES\",S$,S";
  }
  // The names of a report of the customers, in order.
  std::vector<std::string> names_in(const std::string& out) {
    std::vector<std::string> names;
    std::istringstream in(qrt_test::read_file(data_.path / out));
    for (std::string l; std::getline(in, l);)
      if (l.rfind("  Name ", 0) == 0) names.push_back(l.substr(2));
    return names;
  }
  // "Name 1" to "Name n" as the descending sort gives them.
  static std::vector<std::string> descending(int n) {
    std::vector<std::string> names;
    for (int i = 1; i <= n; ++i) names.push_back("Name " + std::to_string(i));
    std::sort(names.rbegin(), names.rend());
    return names;
  }
  std::vector<std::string> work_files() {
    std::vector<std::string> found;
    for (const auto& e : std::filesystem::directory_iterator(data_.path))
      if (e.path().filename().string().rfind("KQLSWF.", 0) == 0) found.push_back(e.path().filename().string());
    return found;
  }
  // Runs the report alone and gives it.
  std::string alone(PtySession& s, const std::string& out) {
    EXPECT_EQ(qrt_test::ask(s, report_line(out)), "");
    EXPECT_EQ(qrt_test::ask(s, "PRINT S"), "77");
    return qrt_test::read_file(data_.path / out);
  }

  int64_t transient_ = 0;
};

TEST_F(QueryJobsSession, TwoJobsReportAtOnce) {
  write_customers(5000);
  auto a = job(), b = job();
  const std::string reference = alone(*a, "REF");
  ASSERT_NE(reference.find("Total count"), std::string::npos) << reference;
  a->type_line(report_line("OUTA"));
  b->type_line(report_line("OUTB"));
  ASSERT_TRUE(a->wait_prompt()) << a->folded();
  ASSERT_TRUE(b->wait_prompt()) << b->folded();
  EXPECT_EQ(qrt_test::ask(*a, "PRINT S"), "77");
  EXPECT_EQ(qrt_test::ask(*b, "PRINT S"), "77");
  EXPECT_EQ(qrt_test::read_file(data_.path / "OUTA"), reference);
  EXPECT_EQ(qrt_test::read_file(data_.path / "OUTB"), reference);
}

TEST_F(QueryJobsSession, AJobKilledWhileReportingLeavesNothingBehind) {
  write_customers(20000);
  auto a = job();
  const std::string reference = alone(*a, "REF");
  const std::string job_number = qrt_test::ask(*a, "PRINT SYS(9)");
  a->type_line(report_line("OUT"));
  // Killed once its report has begun.
  for (int i = 0; i < 2000 && qrt_test::read_file(data_.path / "OUT").size() < 4096; ++i) ::usleep(5000);
  a->signal(SIGKILL);
  a->wait_exit();
  ASSERT_NE(qrt_test::read_file(data_.path / "OUT"), reference) << "the report ended before the kill";
  auto b = job();
  EXPECT_EQ(alone(*b, "OUT"), reference);
  qrt_test::InstallationTables t(inst_.keys());
  ASSERT_TRUE(t.ok());
  EXPECT_EQ(t.locks_of(std::stoi(job_number)), 0);
}

// Two jobs sorting at once in one directory each sort through a work file
// of their own: both reports are whole and in order, and no work file is
// left.
TEST_F(QueryJobsSession, TwoJobsSortAtOnce) {
  write_customers(5000);
  auto a = job(), b = job();
  a->type_line(sorted_line("OUTA"));
  b->type_line(sorted_line("OUTB"));
  ASSERT_TRUE(a->wait_prompt()) << a->folded();
  ASSERT_TRUE(b->wait_prompt()) << b->folded();
  EXPECT_EQ(qrt_test::ask(*a, "PRINT S"), "77") << a->folded();
  EXPECT_EQ(qrt_test::ask(*b, "PRINT S"), "77") << b->folded();
  const std::vector<std::string> expected = descending(5000);
  EXPECT_TRUE(names_in("OUTA") == expected);
  EXPECT_TRUE(names_in("OUTB") == expected);
  EXPECT_EQ(work_files(), std::vector<std::string>{});
}

// A job killed while it sorts leaves its work file; the next run under the
// same job number empties it first, so none of the killed run's records
// reach the new report, and it is deleted after.
TEST_F(QueryJobsSession, TheNextRunReplacesTheWorkFileOfAKilledSort) {
  write_customers(40000);
  auto a = job();
  const std::string job_number = qrt_test::ask(*a, "PRINT SYS(9)");
  const std::filesystem::path work = data_.path / ("KQLSWF." + job_number);
  a->type_line(sorted_line("OUT"));
  for (int i = 0; i < 4000 && !(std::filesystem::exists(work) && std::filesystem::file_size(work) > 100000); ++i)
    ::usleep(5000);
  a->signal(SIGKILL);
  a->wait_exit();
  ASSERT_TRUE(std::filesystem::exists(work)) << "the sort ended before the kill";
  write_customers(300);
  auto b = job();
  ASSERT_EQ(qrt_test::ask(*b, "PRINT SYS(9)"), job_number);
  EXPECT_EQ(qrt_test::ask(*b, sorted_line("OUT")), "");
  EXPECT_EQ(qrt_test::ask(*b, "PRINT S"), "77") << b->folded();
  EXPECT_TRUE(names_in("OUT") == descending(300));
  EXPECT_FALSE(std::filesystem::exists(work));
}

// A sort with nothing selected prints the end message on the terminal;
// the last page waits for a key as ever.
TEST_F(QueryJobsSession, ASortOfNothingSaysSo) {
  write_customers(10);
  auto a = job();
  a->type_line("DIM S$(257) \\ S$=FILL$(0) \\ S$(1,8)=\"TERMINAL\" \\ S$(61,62)=CHR$(24,2) \\ "
               "S$(63,64)=CHR$(80,2) \\ S=77 \\ $CALL E,\"SQL\",1,\"LIST NAME FROM CUST WHERE AMT>1000 SORT BY NAME "
               "DES\",S$,S");
  ASSERT_TRUE(a->wait_for("Nothing selected")) << a->folded();
  // The terminal's last page waits for a key.
  ASSERT_TRUE(a->wait_for("Next page")) << a->folded();
  a->type(" ");
  ASSERT_TRUE(a->wait_prompt()) << a->folded();
  EXPECT_EQ(work_files(), std::vector<std::string>{});
}

// While one job reports by index 1, another adds and deletes keys in the
// middle of that index, all naming the one record no other key names: every
// other record is reported exactly once.
TEST_F(QueryJobsSession, AReportWhileAnotherJobChangesTheIndex) {
  const int n = 20000;
  write_customers(n);
  auto reporter = job(), writer = job();
  const std::string r = std::to_string(transient_);
  for (const std::string& l :
       {std::string("10 DIM K$(18),P$(544),A$(6)"), std::string("20 OPEN FILE(1,5),\"BYNUM\""),
        std::string("30 K$=CHR$(1,2),CHR$(0,4),CHR$(0,2),\"BYNUM\",FILL$(0)"),
        "40 FOR I=1 TO 20 \\ A$=\"C1\",CHR$(I,4) \\ R=" + r + " \\ KADD K$,P$,A$,R \\ NEXT I",
        "50 FOR I=1 TO 20 \\ A$=\"C1\",CHR$(I,4) \\ R=" + r + " \\ KDEL K$,P$,A$,R \\ NEXT I",
        std::string("60 C=C+1 \\ IF C>=20 THEN PRINT \"ROUND\" \\ C=0"), std::string("70 GOTO 40")})
    ASSERT_EQ(qrt_test::ask(*writer, l), "") << l;
  writer->type_line("RUN");
  ASSERT_TRUE(writer->wait_for("ROUND")) << writer->folded();
  EXPECT_EQ(qrt_test::ask(*reporter,
                          "DIM S$(257) \\ S$=FILL$(0) \\ S$(1,3)=\"OUT\" \\ S$(61,62)=CHR$(24,2) \\ "
                          "S$(63,64)=CHR$(70,2) \\ S$(114,114)=\"Y\" \\ S=77 \\ $CALL E,\"SQL\",1,\"LIST NAME FROM CUST\",S$,S"),
            "");
  // A box in place of the report would swallow the next line.
  if (reporter->folded().find("Stopped in") != std::string::npos) {
    reporter->wait_for("Press a key");
    FAIL() << reporter->folded();
  }
  EXPECT_EQ(qrt_test::ask(*reporter, "PRINT S"), "77") << reporter->folded();
  // The writer is still at work (it writes little, so it never waits for
  // the terminal).
  ASSERT_TRUE(writer->wait_for("ROUND")) << writer->folded();
  writer->signal(SIGTERM);
  std::vector<int> seen(n + 1, 0);
  std::istringstream in(qrt_test::read_file(data_.path / "OUT"));
  for (std::string l; std::getline(in, l);)
    if (l.rfind("  Name ", 0) == 0) ++seen[static_cast<std::size_t>(std::stoi(l.substr(7)))];
  int wrong = 0;
  for (int i = 1; i <= n; ++i)
    if (seen[static_cast<std::size_t>(i)] != 1 && ++wrong <= 5) ADD_FAILURE() << "Name " << i << " " << seen[static_cast<std::size_t>(i)] << " times";
  EXPECT_EQ(wrong, 0);
}

}  // namespace
