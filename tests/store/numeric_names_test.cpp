#include "support/empty_program_level.h"

#include "store/name_table.h"

#include <cstring>
#include <string>

using names_test::Level;

namespace {

int lookup(const char* name) { return uNSTlkup(name, static_cast<int>(std::strlen(name))); }
std::string full_name(int i) {
  char buffer[300];
  uNSTfull_name(i, buffer);
  return buffer;
}

TEST_F(Level, NameInAnotherCaseIsTheSameVariable) {
  int abc = lookup("ABC");
  EXPECT_EQ(lookup("abc"), abc);
  EXPECT_EQ(uNSTfind("abc"), abc);
  EXPECT_EQ(uNSTfind("ABD"), -1);
  EXPECT_NE(lookup("ABD"), abc);
  EXPECT_EQ(full_name(abc), "ABC");
  EXPECT_EQ(uNSTnum(), 2);
}

// A name held twice (a rename onto a name in use, a table laid down whole) is
// the first entry that holds it, however often it was looked up before; a
// fresh table knows none of the old names.
TEST_F(Level, TheFirstEntryHoldingANameIsFoundAfterRenamesAndWholeTables) {
  ASSERT_EQ(lookup("X"), 0);
  ASSERT_EQ(lookup("Y"), 1);
  ASSERT_EQ(lookup("Y"), 1);
  ASSERT_EQ(uNSTren("X", "Y"), 0);
  EXPECT_EQ(lookup("Y"), 0);
  EXPECT_EQ(uNSTfind("X"), -1);

  ASSERT_EQ(lookup("P"), 2);
  ASSERT_EQ(lookup("Q"), 3);
  name_field_set(uNVAR + nvar_entry::kNameAt, "Q", 1);  // entry 0 laid down as Q
  uNSTsetnum(4);
  EXPECT_EQ(lookup("Q"), 0);
  EXPECT_EQ(lookup("Y"), 1);

  uNSTinit();
  EXPECT_EQ(lookup("P"), 0);
  EXPECT_EQ(uNSTnum(), 1);
}

// Names that share their first bytes, differ only in the last of twelve or
// only in their length are distinct entries, each found again by itself.
TEST_F(Level, NamesDifferingInAnyByteOrTheirLengthAreDistinct) {
  const char* const names[] = {"A",        "AB",        "A1",          "ABCDEFGH",     "ABCDEFGHI",
                               "ABCDEFGI", "ABCDEFGHIJKL", "ABCDEFGHIJKK", "BBCDEFGHIJKL", "ABCDEFGHIJK"};
  int index[10];
  for (int k = 0; k < 10; ++k) index[k] = lookup(names[k]);
  for (int k = 0; k < 10; ++k) {
    SCOPED_TRACE(names[k]);
    EXPECT_EQ(index[k], k);
    EXPECT_EQ(lookup(names[k]), k);
    EXPECT_EQ(uNSTfind(names[k]), k);
  }
  EXPECT_EQ(uNSTnum(), 10);
}

// A field laid down with bytes behind its terminator (a table read whole)
// still holds the name before them.
TEST_F(Level, AFieldWithBytesBehindItsTerminatorHoldsTheNameBeforeThem) {
  ASSERT_EQ(lookup("AB"), 0);
  ASSERT_EQ(lookup("CD"), 1);
  std::memcpy(uNVAR + nvar_entry::kNameAt, "CD\0XYZ\0\0\0\0\0\0", 12);
  uNSTsetnum(2);
  EXPECT_EQ(lookup("CD"), 0);
  EXPECT_EQ(lookup("cd"), 0);
  EXPECT_EQ(uNSTfind("AB"), -1);
}

// A name met again is found from the words of its padded field: every byte
// value at every place of a name of every short length gives the words and
// the hash that the whole look-up's fold gives it, reading nothing behind
// the name; no other length has a short form.
TEST(ShortNames, AreTheWordsAndHashOfTheWholeFold) {
  const char filler[] = "aZ9_q$m";
  for (int length = 1; length <= kNameField; ++length) {
    for (int at = 0; at < length; ++at) {
      for (int byte = 1; byte < 256; ++byte) {
        char name[kNameField + 1];
        for (int k = 0; k < length; ++k) name[k] = filler[(k + byte) % 7];
        name[at] = static_cast<char>(byte);
        name[length] = 'x';  // behind the name
        ShortName s;
        ASSERT_TRUE(short_name(name, length, s));
        NameKey key;
        fold_key(name, length, key);
        uint64_t w0;
        uint32_t w1;
        std::memcpy(&w0, key.upper, 8);
        std::memcpy(&w1, key.upper + 8, 4);
        if (s.w0 != w0 || s.w1 != w1 || s.hash != key.hash) {
          ADD_FAILURE() << "length " << length << ", byte " << byte << " at " << at;
          return;
        }
      }
    }
  }
  ShortName s;
  EXPECT_FALSE(short_name("", 0, s));
  EXPECT_FALSE(short_name("ABCDEFGHIJKLM", 13, s));
}

TEST_F(Level, LongNamesAreCutToTwelveOutsideTheLongNameModes) {
  int a = lookup("ABCDEFGHIJKLM");
  EXPECT_EQ(full_name(a), "ABCDEFGHIJKL");
  EXPECT_EQ(lookup("abcdefghijklZZ"), a);
  // A twelve-character name fills the field without a terminator.
  char field[12];
  EXPECT_EQ(uNSTname(a, field), 12);
  EXPECT_EQ(std::string(field, 12), "ABCDEFGHIJKL");
}

TEST_F(Level, LongNamesGoToThePoolInTheLongNameModes) {
  is_M47 = 1;
  int a = lookup("ABCDEFGHIJKLM");
  int b = lookup("ABCDEFGHIJKLN");
  EXPECT_NE(a, b);
  EXPECT_EQ(full_name(a), "ABCDEFGHIJKLM");
  EXPECT_EQ(uNSTfind("abcdefghijkln"), b);
  char field[13] = {};
  EXPECT_EQ(uNSTname(a, field), 12);  // the short form is cut
  EXPECT_EQ(std::string(field), "ABCDEFGHIJKL");
  EXPECT_EQ(uSSTm47_used(), 1);
}

TEST_F(Level, NewEntryIsAPlainScalarOnItsOwnCell) {
  lookup("A");
  int b = lookup("B");
  EXPECT_EQ(uNSTnele(b), 0);
  EXPECT_EQ(uNSTloc(b), static_cast<uint32_t>(b));
  EXPECT_FALSE(uNSTreal(b));
}

TEST_F(Level, RunResetsEveryEntryRealOnesIncluded) {
  int r = lookup("R");
  int a = lookup("A");
  uNSTisreal(r, 3);
  EXPECT_TRUE(uNSTreal(r));
  EXPECT_EQ(uNSTndec(r), 3);
  uNSTpnele(a, 20);
  uNSTpsubs(a, 4, 5, 0);
  uNSTploc(a, static_cast<uint32_t>(uValloc(20)));
  uNSTundim();
  for (int i : {r, a}) {
    EXPECT_EQ(uNSTnele(i), 0);
    EXPECT_EQ(uNSTsub1(i), 0);
    EXPECT_EQ(uNSTsub2(i), 0);
    EXPECT_EQ(uNSTsub3(i), 0);
    EXPECT_EQ(uNSTloc(i), static_cast<uint32_t>(i));
    EXPECT_FALSE(uNSTreal(i));
  }
  EXPECT_EQ(full_name(a), "A");
}

TEST_F(Level, GrowthKeepsIndexesAndMovesArrayCells) {
  int arr = lookup("ARR");
  int32_t first = uValloc(5);
  ASSERT_EQ(first, uArrayBaseVal());
  uNSTpnele(arr, 5);
  uNSTploc(arr, static_cast<uint32_t>(first));
  for (int k = 0; k < 5; ++k) uVAR[first + k] = var_make(100 + k);
  uVAR[arr] = var_make(-7);
  int32_t capacity = MAX_NVAR;
  // Fill the table past its capacity: it grows and the names stay put.
  char name[16];
  for (int i = 1; i <= capacity; ++i) {
    std::snprintf(name, sizeof name, "V%d", i);
    ASSERT_EQ(lookup(name), i);
  }
  ASSERT_GT(MAX_NVAR, capacity);
  int32_t delta = MAX_NVAR - capacity;
  EXPECT_EQ(lookup("arr"), arr);
  EXPECT_EQ(uNSTfind("V1"), 1);
  EXPECT_EQ(uArrayBaseVal(), MAX_NVAR);
  EXPECT_EQ(uNSTloc(arr), static_cast<uint32_t>(first + delta));
  for (int k = 0; k < 5; ++k) EXPECT_EQ(var_get(uVAR[uNSTloc(arr) + k]), 100 + k);
  EXPECT_EQ(var_get(uVAR[arr]), -7);
  EXPECT_EQ(uVnarraye(), 5);
}

TEST_F(Level, FullTableThatCannotGrowRefusesANewName) {
  int32_t capacity = MAX_NVAR;
  char name[16];
  for (int i = 0; i < capacity; ++i) {
    std::snprintf(name, sizeof name, "V%d", i);
    ASSERT_EQ(lookup(name), i);
  }
  uint8_t* rest = nullptr;
  uWkSpcGetMem(uWkSpcFree(), &rest);
  EXPECT_EQ(lookup("ONEMORE"), -1);
  EXPECT_EQ(lookup("V0"), 0);
}

TEST_F(Level, ArrayCellsAreHandedOutUpwardAndClearedAtRun) {
  int32_t base = uArrayBaseVal();
  EXPECT_EQ(uValloc(0), base);
  EXPECT_EQ(uVsize(), base);
  EXPECT_EQ(uValloc(3), base);
  EXPECT_EQ(uValloc(2), base + 3);
  uVAR[base + 4] = var_make(9);
  uVAR[0] = var_make(5);
  uA = var_make(77);
  uVput(1);
  uVget(0);
  EXPECT_EQ(var_get(uA), 5);
  EXPECT_EQ(uVlong(1), 77u);
  uVinit();
  EXPECT_EQ(var_get(uVAR[base + 4]), 0);
  EXPECT_EQ(var_get(uVAR[1]), 0);
  EXPECT_EQ(uValloc(1), base);
}

TEST_F(Level, ArrayRequestBeyondThePoolFails) {
  int32_t before = uVsize();
  EXPECT_EQ(uValloc(1 << 24), -1);
  EXPECT_EQ(uVsize(), before);
}

}  // namespace

namespace {

TEST_F(Level, VerboseSettingWarnsOfLongNames) {
  struct Case {
    const char* name;
    bool numeric;
    const char* warning;  // nullptr: none
  } cases[] = {
      {"ABCDEF", true, nullptr},       {"ABCDEFG", true, "9195"},   {"ABCDEFGHIJ", true, "9196"},
      {"ABCDEFGHIJKLM", true, "9197"}, {"ABCDEF$", false, nullptr}, {"ABCDEFG$", false, "9195"},
      {"ABCDEFGHIJ$", false, "9196"},  {"ABCDEFGHIJKLM$", false, "9197"},
  };
  setenv("BBVERBOSE", "Y", 1);
  uNSTinit();
  uSSTinit();
  for (const Case& c : cases) {
    ::testing::internal::CaptureStdout();
    int n = static_cast<int>(std::strlen(c.name));
    if (c.numeric) uNSTlkup(c.name, n);
    else uSSTlkup(c.name, n);
    std::string shown = ::testing::internal::GetCapturedStdout();
    if (c.warning) EXPECT_NE(shown.find(c.warning), std::string::npos) << c.name << ": " << shown;
    else EXPECT_EQ(shown, "") << c.name;
  }
  unsetenv("BBVERBOSE");
  uNSTinit();
  uSSTinit();
}

}  // namespace
