// The word processor's spell check with the host's /usr/bin/spell (Debian's
// spell with its American dictionary): the count, the pages of unknown
// words, the job-private files it makes and removes, and two jobs checking
// in the same second from one directory.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <fstream>
#include <string>
#include <vector>

#include "packages/wp_job.h"

namespace {

using namespace wp_test;
namespace fs = std::filesystem;

const std::string kSpellKey = std::string(1, kRs) + "r";
// The message line: row 25 from column 1.
const Words kWindow = window(2, 7, 10, 49);

bool have_spell() { return ::access("/usr/bin/spell", X_OK) == 0; }

// The names in dir.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Forty words no dictionary knows: zqbhx, zqbjx, ...
std::vector<std::string> unknown_words() {
  std::vector<std::string> w;
  for (char a : std::string("bcdfg"))
    for (char b : std::string("hjklmnpv")) w.push_back(std::string("zq") + a + b + "x");
  return w;
}

class WpSpell : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have_spell()) GTEST_SKIP() << "no /usr/bin/spell (Debian packages spell and iamerican)";
  }
};

TEST_F(WpSpell, KnownWordsGiveNoneAndAnyKeyReturns) {
  WpJob job;
  ASSERT_TRUE(job.ok());
  const std::string text = "The cat sat on the mat and then it went home.";
  job.begin(kWindow, text, 100);
  ASSERT_TRUE(job.session().wait_for("Insert  "));
  job.session().type(kSpellKey);
  ASSERT_TRUE(job.session().wait_for("0 words not found <NL> to return:")) << job.session().raw();
  // The key that ends the check is not typed into the text.
  job.session().type("x" + kSave);
  const Edit e = job.finish();
  EXPECT_EQ(e.area.substr(0, text.size() + 1), std::string("The cat sat on the mat and then it went\rhome.") + '\0');
}

TEST_F(WpSpell, FortyUnknownWordsComeInPages) {
  WpJob job;
  ASSERT_TRUE(job.ok());
  const std::vector<std::string> words = unknown_words();
  std::string text;
  for (const std::string& w : words) text += w + " ";
  job.begin(kWindow, text, 400);
  ASSERT_TRUE(job.session().wait_for("Insert  "));
  job.session().type(kSpellKey);
  ASSERT_TRUE(job.session().wait_for("40 word(s) not found <NL> to display:")) << job.session().raw();
  // Another key shows the count again; Return goes on.
  job.session().type("y");
  ASSERT_TRUE(job.session().wait_for("40 word(s) not found <NL> to display:"));
  job.session().type("\r");
  // Eleven words of five letters fill 65 characters.
  for (std::size_t first = 0; first < words.size(); first += 11) {
    std::string page;
    for (std::size_t i = first; i < std::min(first + 11, words.size()); ++i) page += (page.empty() ? "" : ",") + words[i];
    const bool last = first + 11 >= words.size();
    ASSERT_TRUE(job.session().wait_for(page + (last ? " - That's all" : " - More"))) << page << job.session().raw();
    job.session().type("\r");
  }
  job.session().type(kQuit);
  EXPECT_EQ(job.finish().words[kExit], 241);
}

TEST_F(WpSpell, StopEndsThePaging) {
  WpJob job;
  ASSERT_TRUE(job.ok());
  std::string text;
  for (const std::string& w : unknown_words()) text += w + " ";
  job.begin(kWindow, text, 400);
  ASSERT_TRUE(job.session().wait_for("Insert  "));
  job.session().type(kSpellKey);
  ASSERT_TRUE(job.session().wait_for("to display:"));
  job.session().type("\r");
  ASSERT_TRUE(job.session().wait_for(" - More"));
  job.session().type(".Q" + kSave);
  const Edit e = job.finish();
  EXPECT_EQ(e.area.substr(0, 6), "Qzqbhx");
  EXPECT_EQ(e.output.find("That's all"), std::string::npos);
}

// The document and the report are files of the job's own, made in BBTMP or
// else in the current directory; the report is there while its words show
// and both are gone once the check is over. The program runs without a
// shell: a directory name with blanks and quotes does not disturb it.
TEST_F(WpSpell, FilesAreTheJobsOwnAndGoAfterwards) {
  qrt_test::TempDir scratch;
  const fs::path odd = scratch.path / "tmp dir;it's";
  fs::create_directory(odd);
  struct Where {
    const char* what;
    bool bbtmp;
  };
  for (const Where& where : {Where{"BBTMP", true}, Where{"the current directory", false}}) {
    std::vector<std::pair<std::string, std::string>> env;
    if (where.bbtmp) env.emplace_back("BBTMP", odd.string());
    WpJob job(env);
    ASSERT_TRUE(job.ok());
    const fs::path dir = where.bbtmp ? odd : job.session().dir();
    const std::vector<std::string> before = names_in(dir);
    job.begin(kWindow, "one zqbhx two", 100);
    ASSERT_TRUE(job.session().wait_for("Insert  "));
    job.session().type(kSpellKey);
    ASSERT_TRUE(job.session().wait_for("1 word(s) not found <NL> to display:")) << where.what << job.session().raw();
    std::vector<std::string> now = names_in(dir);
    std::vector<std::string> added;
    std::set_difference(now.begin(), now.end(), before.begin(), before.end(), std::back_inserter(added));
    ASSERT_EQ(added.size(), 1u) << where.what;
    EXPECT_EQ(added[0].size(), 10u) << added[0];
    EXPECT_EQ(added[0].rfind("spou", 0), 0u) << added[0];
    struct stat st{};
    ASSERT_EQ(::stat((dir / added[0]).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    job.session().type("\r");
    ASSERT_TRUE(job.session().wait_for("zqbhx - That's all")) << job.session().raw();
    job.session().type("\r" + kQuit);
    job.finish();
    for (const std::string& name : names_in(dir))
      EXPECT_TRUE(name.rfind("spin", 0) != 0 && name.rfind("spou", 0) != 0) << where.what << " " << name;
  }
}

// Two jobs check in the same frozen second from one directory, where files
// stand under the names a check made from the time of day: each job gets
// its own report, and the planted files are never opened.
TEST_F(WpSpell, TwoJobsInTheSameSecondEachGetTheirOwnReport) {
  qrt_test::TempDir shared;
  const std::string sentinel = shared.file("sentinel");
  std::ofstream(sentinel) << "keep";
  fs::create_symlink(sentinel, shared.path / "spin_14_5_9");
  std::ofstream(shared.file("spou_14_5_9")) << "plantedword\n";
  const std::vector<std::pair<std::string, std::string>> env = {
      {"BBTMP", shared.path.string()},
      {"LD_PRELOAD", "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1"},
      {"FAKETIME", "2026-04-03 14:05:09"}};
  WpJob a(env), b(env);
  ASSERT_TRUE(a.ok() && b.ok()) << a.session().raw() << b.session().raw();
  a.begin(kWindow, "alpha zqalphx", 100);
  b.begin(kWindow, "beta zqbetax", 100);
  ASSERT_TRUE(a.session().wait_for("Insert  "));
  ASSERT_TRUE(b.session().wait_for("Insert  "));
  a.session().type(kSpellKey);
  ASSERT_TRUE(a.session().wait_for("1 word(s) not found")) << a.session().raw();
  // While a's report waits, b checks and pages its own.
  b.session().type(kSpellKey);
  ASSERT_TRUE(b.session().wait_for("1 word(s) not found")) << b.session().raw();
  b.session().type("\r");
  ASSERT_TRUE(b.session().wait_for("zqbetax - That's all")) << b.session().raw();
  a.session().type("\r");
  ASSERT_TRUE(a.session().wait_for("zqalphx - That's all")) << a.session().raw();
  a.session().type("\r" + kQuit);
  b.session().type("\r" + kQuit);
  const Edit ea = a.finish(), eb = b.finish();
  for (const Edit* e : {&ea, &eb}) EXPECT_EQ(e->output.find("plantedword"), std::string::npos);
  EXPECT_EQ(qrt_test::read_file(sentinel), "keep");
  EXPECT_EQ(qrt_test::read_file(shared.file("spou_14_5_9")), "plantedword\n");
  EXPECT_EQ(names_in(shared.path), (std::vector<std::string>{"sentinel", "spin_14_5_9", "spou_14_5_9"}));
}

TEST_F(WpSpell, WithoutAMessageLineTheKeyDoesNothing) {
  WpJob job;
  ASSERT_TRUE(job.ok());
  Words w = kWindow;
  w[kMessage] = 0;
  const Edit e = job.edit(w, "one zqbhx", 100, kSpellKey + "X" + kSave, "one zqbhx");
  EXPECT_EQ(e.area.substr(0, 10), "Xone zqbhx");
  EXPECT_EQ(e.output.find("checking"), std::string::npos);
}

}  // namespace
