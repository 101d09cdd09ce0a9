/*
 * Tests the string side of a program level: the table of string names, the DIM that gives a name
 * its storage, and the verify mode that puts guards around the blocks. A name is looked up first,
 * which yields its index, and uSdim then reserves a block whose offset, maximum and current length
 * are read back through that index. Settings come from environment variables that take effect only
 * when uSinit or read_string_settings runs, so tests set them before that call and clear them
 * afterwards.
 */
#include "support/empty_program_level.h"

#include "base/syntax_error.h"
#include "support/scratch_files.h"

#include <unistd.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <string>

using qrt_test::error_of;
using names_test::Level;

namespace {

int lookup(const char* name) { return uSSTlkup(name, static_cast<int>(std::strlen(name))); }
std::string full_name(int i) {
  char buffer[300];
  uSSTfull_name(i, buffer);
  return buffer;
}

TEST_F(Level, StringNameInAnotherCaseIsTheSameVariable) {
  int a = lookup("name$");
  EXPECT_EQ(lookup("NAME$"), a);
  EXPECT_EQ(uSSTfind("Name$"), a);
  EXPECT_EQ(full_name(a), "NAME$");
  EXPECT_EQ(uSSTfind("NAM$"), -1);
}

// A name is kept with '$' as its last byte: one without it is the name with
// its last byte made '$', whichever of the field's words that byte is in,
// when it is met first and when it is met again.
TEST_F(Level, ANameWithoutItsDollarIsTheNameWithItsLastByteMadeOne) {
  const struct {
    const char* name;
    const char* kept;
  } cases[] = {{"A", "$"},         {"ab", "A$"},           {"abcdefgh", "ABCDEFG$"},
               {"abcdefghi", "ABCDEFGH$"}, {"abcdefghijkl", "ABCDEFGHIJK$"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int first = lookup(c.name);
    EXPECT_EQ(full_name(first), c.kept);
    // Neither the raw spelling, the kept one nor its lower-case form may add an entry, which is
    // why five cases end with exactly five names.
    EXPECT_EQ(lookup(c.name), first);
    EXPECT_EQ(lookup(c.kept), first);
    std::string lower = c.kept;
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_EQ(lookup(lower.c_str()), first);
  }
  EXPECT_EQ(uSSTnum(), 5);
}

TEST_F(Level, ARenameOntoANameInUseLeavesTheFirstEntryFound) {
  ASSERT_EQ(lookup("X$"), 0);
  ASSERT_EQ(lookup("Y$"), 1);
  ASSERT_EQ(lookup("Y$"), 1);
  ASSERT_EQ(uSSTren("X$", "Y$"), 0);
  // Entries 0 and 1 are now both called Y$, and the search gives the lower index. Cutting the
  // table to one entry drops the duplicate, so X$ is new again and takes index 1.
  EXPECT_EQ(lookup("Y$"), 0);
  uSSTsetnum(1);
  EXPECT_EQ(lookup("Y$"), 0);
  EXPECT_EQ(lookup("X$"), 1);
}

TEST_F(Level, LongStringNameKeepsElevenCharactersAndTheDollar) {
  int a = lookup("ABCDEFGHIJKLM$");  // 14 characters
  EXPECT_EQ(full_name(a), "ABCDEFGHIJK$");
  // Only the first eleven characters count here, and both names begin with ABCDEFGHIJK, so they
  // share one entry.
  EXPECT_EQ(lookup("ABCDEFGHIJKZZZ$"), a);
}

TEST_F(Level, LongStringNameGoesToThePoolInTheExtensionMode) {
  dialect_loop_words = true;
  int a = lookup("ABCDEFGHIJKLM$");
  EXPECT_EQ(full_name(a), "ABCDEFGHIJKLM$");
  // The names differ only in their 13th character, which the shortened form would have lost.
  EXPECT_NE(lookup("ABCDEFGHIJKLN$"), a);
  dialect_loop_words = false;
}

TEST_F(Level, DimOfAStringReservesItsLengthRoundedUp) {
  int a = lookup("A$");
  int b = lookup("B$");
  uSdim(a, 10, 0);
  // Storage starts at offset 4, as offset 0 means that a name has no storage. The length 10 is
  // rounded up to a multiple of 4, giving 12 bytes in use.
  EXPECT_EQ(uSSTloc(a), 4u);
  EXPECT_EQ(uSsize(), 12);
  EXPECT_EQ(uSSTmlen(a), 10u);
  EXPECT_EQ(uSSTnele(a), 0);
  EXPECT_EQ(uSSTbase(a), -1);
  uSdim(b, 5, 3);
  // Length 5 takes a slot of 8 bytes, and an array of 3 gets one slot more than its elements: 4 *
  // 8 = 32. The block starts at 4 + 12 = 16, with the elements at 24, 32 and 40.
  EXPECT_EQ(uSsize(), 12 + 32);
  uint32_t block = uSSTloc(b);
  EXPECT_EQ(block, 16u);
  ASSERT_EQ(uSSTnele(b), 3);
  int base = uSSTbase(b);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(uSSTloc(base + k), block + 8u * (k + 1));
    EXPECT_EQ(uSSTmlen(base + k), 5u);
  }
}

TEST_F(Level, VerifyModeGuardsEveryBlock) {
  qrt_test::TempDir dir;
  qrt_test::InDirectory in(dir.path);
  setenv("BBVERIFY", "1", 1);
  uSinit();
  int a = lookup("A$");
  uSdim(a, 10, 0);
  // An 8-byte guard sits at offset 4, in front of the data: four marker bytes, then a 4-byte link.
  EXPECT_EQ(uSSTloc(a), 12u);
  // Guard, data, and a final guard that the next block's guard replaces.
  EXPECT_EQ(uSsize(), 8 + 12);
  int b = lookup("B$");
  uSdim(b, 4, 0);
  EXPECT_EQ(error_of([] { uTestStrings(); }), 0);
  std::memcpy(uSloc(uSSTloc(b) - 8), "BEST", 4);
  EXPECT_EQ(error_of([] { uTestStrings(); }), 9859);
  // A damaged link is found too, without a read outside the data.
  std::memcpy(uSloc(uSSTloc(b) - 8), "TEST", 4);
  const int32_t far = 0x7FFFFFF0;
  std::memcpy(uSloc(uSSTloc(a) - 4), &far, 4);
  EXPECT_EQ(error_of([] { uTestStrings(); }), 9859);
  unsetenv("BBVERIFY");
  // Each damage found was logged before the error, one entry each.
  const std::string log = qrt_test::read_file(dir.file("QRTVERIFYERROR." + std::to_string(getpid())));
  const std::string head = " - From Pid " + std::to_string(getpid()) + " - 9859 ";
  ASSERT_EQ(log.rfind("QRB VERIFY Error : ", 0), 0u) << log;
  const std::size_t first = log.find(head);
  ASSERT_NE(first, std::string::npos) << log;
  EXPECT_NE(log.find(head, first + 1), std::string::npos) << log;
  EXPECT_EQ(log.find("\n - From"), std::string::npos) << "the time keeps to its line";
  EXPECT_NE(log.find("\nAt Line 0 In \n", first), std::string::npos) << log;
}

// A link in the log's place is not followed: the message goes to the
// terminal and the link's target stays as it was.
TEST_F(Level, VerifyLogThroughALinkIsRefused) {
  qrt_test::TempDir dir;
  qrt_test::InDirectory in(dir.path);
  const std::string target = dir.file("target");
  { std::ofstream(target) << "kept"; }
  std::filesystem::create_symlink(target, dir.file("QRTVERIFYERROR." + std::to_string(getpid())));
  uVERIFYlog_err_msg(9859);
  EXPECT_EQ(qrt_test::read_file(target), "kept");
}

TEST_F(Level, SecondDimMayOnlyShrinkUnlessReDimIsOn) {
  int a = lookup("A$");
  uSdim(a, 10, 0);
  uSSTpclen(a, 7);
  EXPECT_EQ(error_of([a] { uSdim(a, 11, 0); }), 28);
  // Shrinking keeps the block but also clears the current length, even though the 7 set before no
  // longer fits anyway.
  EXPECT_EQ(error_of([a] { uSdim(a, 6, 0); }), 0);
  EXPECT_EQ(uSSTmlen(a), 6u);
  EXPECT_EQ(uSSTclen(a), 0u);
  EXPECT_EQ(uSSTloc(a), 4u);  // no storage changes hands
  setenv("BBREDIM", "Y", 1);
  read_string_settings();
  EXPECT_EQ(error_of([a] { uSdim(a, 40, 0); }), 0);
  EXPECT_EQ(uSSTmlen(a), 40u);
  EXPECT_NE(uSSTloc(a), 4u);
  unsetenv("BBREDIM");
  // The setting is held in memory, so it must be read again after the variable is removed or it
  // would carry over into later tests.
  read_string_settings();
}

TEST_F(Level, DimsThatNoStoreCanHoldAreNoRoom) {
  // Sizes past the 32-bit range fail the room check as any other DIM that
  // does not fit: error 14, and the store as it was.
  struct Case {
    const char* what;
    int32_t length, count;
    bool verify;
  } cases[] = {
      {"length just under the 32-bit limit", 2147483644, 0, false},
      {"length whose rounding passes the limit", 2147483647, 0, false},
      {"verify guards that push the need past it", 2147483632, 0, true},
      {"count times slot wrapping to a single slot", 4, 1073741824, false},
      {"more element descriptors than a table can hold", 0, 2147483647, false},
  };
  int k = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.verify) setenv("BBVERIFY", "1", 1);
    uSinit();
    const int a = lookup(("T" + std::to_string(k++) + "$").c_str());
    const int32_t fill = uSgetptr();
    const int names = uSSTnum();
    EXPECT_EQ(error_of([&] { uSdim(a, c.length, c.count); }), 14);
    EXPECT_EQ(uSgetptr(), fill);
    EXPECT_EQ(uSSTloc(a), 0u);
    // An unchanged count shows that the failed DIM left no element descriptors behind.
    EXPECT_EQ(uSSTnum(), names);
    unsetenv("BBVERIFY");
  }
  uSinit();
  const int fits = lookup("FITS$");
  EXPECT_EQ(error_of([&] { uSdim(fits, 10, 2); }), 0);
  EXPECT_EQ(uSSTloc(fits), 4u);
}

TEST_F(Level, CurrentLengthNeverPassesTheDim) {
  const int a = lookup("A$");
  uSdim(a, 10, 0);
  const struct {
    // The last value would be -16 as a signed number and slip under the limit of 10, so the
    // comparison has to be unsigned.
    uint32_t asked, kept;
  } cases[] = {{3, 3}, {10, 10}, {11, 10}, {0xFFFFFFF0u, 10}};
  for (const auto& c : cases) {
    uSSTpclen(a, c.asked);
    EXPECT_EQ(uSSTclen(a), c.kept) << c.asked;
  }
  const int none = lookup("NONE$");
  uSSTpclen(none, 5);
  // A name without a DIM has a maximum of 0, so its current length stays 0.
  EXPECT_EQ(uSSTclen(none), 0u);
}

TEST_F(Level, BadDimensionsAreRefused) {
  int a = lookup("A$");
  EXPECT_EQ(error_of([a] { uSdim(a, -1, 0); }), 31);
  EXPECT_EQ(error_of([a] { uSdim(a, 1, -1); }), 28);
  EXPECT_EQ(error_of([a] { uSpos(a); }), 38);
}

TEST_F(Level, RunLeavesElementDescriptorsThatTheNextArrayReuses) {
  int a = lookup("A$");
  uSdim(a, 4, 3);
  int old_base = uSSTbase(a);
  int count = uSSTnum();
  uSSTundim();
  uSinit();
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(uSSTloc(old_base + k), 0u);
    char field[12];
    // The descriptors stay in the table with a name length of 0 and no storage, which marks them
    // as free for another array.
    EXPECT_EQ(uSSTname(old_base + k, field), 0);
  }
  EXPECT_EQ(full_name(a), "A$");
  int c = lookup("C$");
  uSdim(c, 2, 2);
  // The new array has two elements and the old one left three descriptors, so it fits in the old
  // run and the table does not grow for it.
  EXPECT_EQ(uSSTbase(c), old_base);
  EXPECT_EQ(uSSTnum(), count + 1);  // only C$ itself was added
}

TEST_F(Level, CompactionKeepsLiveDataAndFreesTheRest) {
  setenv("BBREDIM", "Y", 1);
  setenv("BBTMP", ::testing::TempDir().c_str(), 1);
  uSinit();
  int keep = lookup("KEEP$");
  int churn = lookup("CHURN$");
  uSdim(keep, 8, 0);
  std::memcpy(uSpos(keep), "KEEPSAKE", 8);
  // Re-DIMs abandon their old blocks until the table must compact.
  int32_t capacity = MAX_STR;
  for (int i = 0; i < 200; ++i) uSdim(churn, 500, 0);
  // The re-DIMs ask for 200 * 500 = 100000 bytes in total; an unchanged capacity means that old
  // blocks were reclaimed instead of the table being enlarged.
  EXPECT_EQ(MAX_STR, capacity);
  // Compaction may move a block, so the address is fetched again through uSpos; a pointer kept
  // from before the loop could be stale.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(uSpos(keep)), 8), "KEEPSAKE");
  EXPECT_LT(uSsize(), capacity);
  unsetenv("BBREDIM");
  unsetenv("BBTMP");
  read_string_settings();
}

TEST_F(Level, NameTablesFullRefuseNewNames) {
  uint8_t* rest = nullptr;
  int32_t capacity = MAX_SVAR;
  char name[16];
  for (int i = 0; i < capacity; ++i) {
    std::snprintf(name, sizeof name, "S%d$", i);
    ASSERT_EQ(lookup(name), i);
  }
  // Taking all the free pool memory leaves the full name table no room to grow, so the next new
  // name has to be refused with -1.
  uWkSpcGetMem(uWkSpcFree(), &rest);
  EXPECT_EQ(lookup("MORE$"), -1);
}

}  // namespace

namespace {

TEST_F(Level, VerifyModeCompactionKeepsTheGuardChainWhole) {
  setenv("BBVERIFY", "1", 1);
  setenv("BBTMP", ::testing::TempDir().c_str(), 1);
  uSinit();
  int keep = lookup("KEEP$");
  int churn = lookup("CHURN$");
  uSdim(keep, 8, 0);
  std::memcpy(uSpos(keep), "KEEPSAKE", 8);
  uSdim(churn, 100, 0);
  int32_t capacity = MAX_STR;
  // Without re-DIM each DIM of a new variable takes fresh space; verify mode
  // compacts when the table is full, which reclaims nothing here but must
  // leave every guard in place.
  char name[16];
  // The loop ends early if the table grows, since the capacity then no longer equals the value
  // noted before it.
  for (int i = 0; i < 40 && MAX_STR == capacity; ++i) {
    std::snprintf(name, sizeof name, "S%d$", i);
    uSdim(lookup(name), 200, 0);
  }
  EXPECT_EQ(qrt_test::error_of([] { uTestStrings(); }), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(uSpos(keep)), 8), "KEEPSAKE");
  EXPECT_EQ(first_verify_guard(), 4);
  unsetenv("BBVERIFY");
  unsetenv("BBTMP");
  read_string_settings();
}

TEST_F(Level, NamePoolBeyondItsReachIsErrorSix) {
  is_M47 = 1;
  std::string base(200, 'N');
  int error = 0;
  try {
    // The names are 201 to 203 bytes long, so 400 of them come to about 81000 bytes, well past
    // 65535. The limit is thus met inside the loop, and it arrives as an exception, not as a
    // negative index.
    for (int i = 0; i < 400; ++i) {
      std::string name = base + std::to_string(i);
      ASSERT_GE(uNSTlkup(name.c_str(), static_cast<int>(name.size())), 0);
    }
  } catch (const SyntaxError& e) {
    error = e.code;
  }
  EXPECT_EQ(error, 6);
  EXPECT_LE(uSSTg_npptr(), 65535);
}

}  // namespace
