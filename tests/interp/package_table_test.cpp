// Package table: registration rules and the start-up table.
#include "interp/package_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/layer_hooks.h"

namespace {

void dispatch() {}
const char* const kOne[] = {"ALPHA", "BETA"};
// BETA is second here, so a refusal shows that names after the first are checked too.
const char* const kClash[] = {"GAMMA", "BETA"};
const char* const kOther[] = {"DELTA"};

class PackageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    install_layer_hooks();
    reset_package_table();
  }
  // The table is global, so names left in it would clash with those of the next test.
  void TearDown() override { reset_package_table(); }
};

TEST_F(PackageTest, NamesAreUniqueWithoutRegardToCase) {
  ASSERT_EQ(USRinit("Tools", dispatch, 2, kOne), 0);
  EXPECT_EQ(USRinit("TOOLS", dispatch, 1, kOther), -1);
  EXPECT_EQ(USRinit("Other", dispatch, 2, kClash), -1);  // BETA is taken
  EXPECT_EQ(USRinit2(453, dispatch, 2, kClash), -1);
  // A refused registration adds no package.
  EXPECT_EQ(npak, 1);
  EXPECT_EQ(package_index("tools"), 0);
}

TEST_F(PackageTest, RoutineIdsAndCutNames) {
  ASSERT_EQ(USRinit2(453, dispatch, 1, kOther), 0);
  ASSERT_EQ(USRinit("AVERYLONGPACKAGENAME", dispatch, 2, kOne), 0);
  // Package names are cut to 15 characters.
  EXPECT_STREQ(packages[1].name, "AVERYLONGPACKAG");
  EXPECT_EQ(packages[0].name[0], '\0');
  EXPECT_EQ(packages[0].library, 453);
  int id = 0;
  char first = 0;
  ASSERT_EQ(uUSRproc("BETA", &id, 0, &first), 1);
  // An id is the package's index times 128 plus the routine's place in its list: BETA is 1 * 128 +
  // 1 = 129.
  EXPECT_EQ(id, 1 * 128 + 1);
  EXPECT_EQ(first, 'B');
  EXPECT_EQ(uUSRproc("beta", &id, 0, nullptr), 0);  // routine names compare exactly
}

TEST_F(PackageTest, FrameworkRegistersLast) {
  uUSRstartup();
  ASSERT_GE(npak, 1);
  EXPECT_EQ(package_index("cf"), npak - 1);
  EXPECT_EQ(packages[npak - 1].count, 21);
  int id = -1;
  ASSERT_EQ(uUSRproc("CFDBG", &id, 0, nullptr), 1);
  // CFDBG is the first routine of the last package, so nothing is added to the multiple of 128.
  EXPECT_EQ(id, (npak - 1) * 128);
}

TEST_F(PackageTest, EveryRegisteredRoutineIsFoundWithItsOwnId) {
  uUSRstartup();
  ASSERT_GE(npak, 2);
  int checked = 0;
  for (int p = 0; p < npak; ++p) {
    if (packages[p].library == 449) continue;  // a dialect's package, seen only in its mode
    for (int r = 0; r < packages[p].count; ++r) {
      const char* n = packages[p].names[r];
      // Empty slots are skipped but still count in r, so the ids of later routines hold.
      if (!n || !n[0]) continue;
      int id = -1;
      char first = 0;
      ASSERT_EQ(uUSRproc(n, &id, 0, &first), 1) << n;
      EXPECT_EQ(id, p * 128 + r) << n;
      EXPECT_EQ(first, n[0]);
      // With 1 as third argument, names starting with an underscore are not found.
      EXPECT_EQ(uUSRproc(n, &id, 1, &first), n[0] == '_' ? 0 : 1) << n;
      ++checked;
    }
  }
  // Guards against the loop passing because it skipped nearly everything.
  EXPECT_GT(checked, 100);
  int id = -1;
  EXPECT_EQ(uUSRproc("NOSUCHROUTINE", &id, 0, nullptr), 0);
}

// The set of routine names grows as packages come: every name stays found
// with its id, and a name taken before the set grew is still refused.
TEST_F(PackageTest, NamesStayFoundAsTheSetGrows) {
  // 128 names fill the whole id range of a package, so ids run on without gaps and names[i] has id
  // i: R133 is routine 5 of package 1, 128 + 5.
  constexpr int kPackages = 31, kNames = 128;
  static std::vector<std::string> text;
  static std::vector<const char*> names;
  if (text.empty()) {
    for (int i = 0; i < kPackages * kNames; ++i) text.push_back("R" + std::to_string(i));
    // Pointers are taken only once text is complete, since a growing vector moves its strings and
    // would leave earlier c_str() results dangling.
    for (const std::string& t : text) names.push_back(t.c_str());
  }
  for (int p = 0; p < kPackages; ++p)
    ASSERT_EQ(USRinit(("P" + std::to_string(p)).c_str(), dispatch, kNames, &names[p * kNames]), 0) << p;
  for (int i = 0; i < kPackages * kNames; i += 7) {
    int id = -1;
    ASSERT_EQ(uUSRproc(names[i], &id, 0, nullptr), 1) << names[i];
    EXPECT_EQ(id, i);
  }
  const char* const taken[] = {"R5", "NEWNAME"};
  EXPECT_EQ(USRinit("LATE", dispatch, 2, taken), -1);
  // The refused attempt must leave neither LATE nor NEWNAME taken, or this registration would
  // fail. The package gets index 31, so its first id is 31 * 128 = 3968.
  const char* const fresh[] = {"NEWNAME"};
  ASSERT_EQ(USRinit("LATE", dispatch, 1, fresh), 0);
  int id = -1;
  EXPECT_EQ(uUSRproc("NEWNAME", &id, 0, nullptr), 1);
  EXPECT_EQ(id, kPackages * 128);
  // After a reset the set starts small again and takes names afresh.
  reset_package_table();
  EXPECT_EQ(uUSRproc("R5", &id, 0, nullptr), 0);
  ASSERT_EQ(USRinit("AGAIN", dispatch, 2, kOne), 0);
  EXPECT_EQ(uUSRproc("BETA", &id, 0, nullptr), 1);
  EXPECT_EQ(id, 1);
}

}  // namespace
