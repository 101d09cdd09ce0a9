// The ini reader: sections, keys, continuations, environment references,
// the accessors over "Server Settings" and the section walks.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "support/framework_scratch.h"
#include "support/ini_reader.h"

using qrt_test::FrameworkScratch;
using qrt_test::TempDir;

namespace {

// One lookup in a file of its own. The name becomes part of the test's name, so it must be unique
// and made of letters and digits.
struct LookupCase {
  const char* name;
  const char* ini;
  const char* section;
  const char* key;
  const char* expected;
};

// The instances run as Table/ProfileString, which keeps them apart from the plain ProfileString
// tests further down; those do not use this class.
class ProfileString : public ::testing::TestWithParam<LookupCase> {};

TEST_P(ProfileString, ReadsTheValueOrTheDefault) {
  const LookupCase& c = GetParam();
  TempDir dir;
  const std::string file = dir.file("x.ini");
  std::ofstream(file) << c.ini;
  ::setenv("FWTEST_WORD", "word", 1);
  ::setenv("FWTEST_LONG", std::string(300, 'L').c_str(), 1);
  char out[1100];
  // The default DEF separates a key that was not found from one that is there with an empty value,
  // which gives "".
  HVGetPrivateProfileString(c.section, c.key, "DEF", out, sizeof out, file.c_str());
  EXPECT_EQ(std::string(out), c.expected);
}

// A section name matches as a whole and without regard to case, and either opener goes with either
// closer. A key needs its equals sign directly after it, and the first match inside the section
// wins. White space at the end of a value is dropped, and a backslash at the end of a line joins
// the next line with a newline between them. At most ten references are replaced, so the eleventh
// stays as text; $$ gives one dollar, and a dollar without a name vanishes.
INSTANTIATE_TEST_SUITE_P(
    Table, ProfileString,
    ::testing::Values(
        LookupCase{"Plain", "[S]\nkey=value\n", "S", "key", "value"},
        LookupCase{"SectionCaseBlind", "[server settings]\nk=v\n", "Server Settings", "k", "v"},
        LookupCase{"OtherCloser", "[Server Settings)\nk=v\n", "Server Settings", "k", "v"},
        LookupCase{"RoundOpener", "(Server Settings]\nk=v\n", "Server Settings", "k", "v"},
        LookupCase{"WrongCloser", "[Server Settings>\nk=v\n", "Server Settings", "k", "DEF"},
        LookupCase{"LongerSectionName", "[Server Settings2]\nk=v\n", "Server Settings", "k", "DEF"},
        LookupCase{"KeyCaseBlind", "[S]\nlogLEVEL=3\n", "S", "LogLevel", "3"},
        LookupCase{"BlankBeforeEquals", "[S]\nLogLevel = 3\n", "S", "LogLevel", "DEF"},
        LookupCase{"KeyPrefixIsNoKey", "[S]\nLogLevels=3\n", "S", "LogLevel", "DEF"},
        LookupCase{"FirstLineWins", "[S]\nk=1\nk=2\n", "S", "k", "1"},
        LookupCase{"SectionEndsAtNext", "[S]\n[T]\nk=v\n", "S", "k", "DEF"},
        LookupCase{"RoundSectionEnds", "[S]\n(T)\nk=v\n", "S", "k", "DEF"},
        LookupCase{"NoSection", "k=v\n", "S", "k", "DEF"},
        LookupCase{"TrailingWhiteSpace", "[S]\nk=v \t\r\n", "S", "k", "v"},
        LookupCase{"EmptyValue", "[S]\nk=\n", "S", "k", ""},
        LookupCase{"Continuation", "[S]\nk=one\\\ntwo  \n", "S", "k", "one\ntwo"},
        LookupCase{"TwoContinuations", "[S]\nk=a\\\nb\\\nc\n", "S", "k", "a\nb\nc"},
        LookupCase{"HomeReference", "[S]\nk=$FWTEST_WORD/x\n", "S", "k", "word/x"},
        LookupCase{"DoubleDollar", "[S]\nk=a$$b\n", "S", "k", "a$b"},
        LookupCase{"LoneDollarRemoved", "[S]\nk=a$-b\n", "S", "k", "a-b"},
        LookupCase{"UnsetReferenceEmpty", "[S]\nk=<$FWTEST_UNSET_VARIABLE>\n", "S", "k", "<>"},
        LookupCase{"EleventhReferenceStays",
                   "[S]\nk=$FWTEST_WORD$FWTEST_WORD$FWTEST_WORD$FWTEST_WORD$FWTEST_WORD$FWTEST_WORD$FWTEST_WORD$"
                   "FWTEST_WORD$FWTEST_WORD$FWTEST_WORD$FWTEST_WORD\n",
                   "S", "k", "wordwordwordwordwordwordwordwordwordword$FWTEST_WORD"},
        LookupCase{"DefaultIsExpandedToo", "[S]\n", "S", "k", "DEF"}),
    [](const ::testing::TestParamInfo<LookupCase>& i) { return std::string(i.param.name); });

TEST(ProfileString, ContinuationThatDoesNotFitIsLeftOut) {
  TempDir dir;
  const std::string file = dir.file("x.ini");
  const std::string first(1000, 'a'), fits(22, 'b'), too_long(30, 'c');
  std::ofstream(file) << "[S]\nk=" << first << "\\\n" << fits << "\\\n" << too_long << "\nafter=1\n";
  // The buffer is larger than the joined value may get, so the limit of 1,023 seen here is the
  // reader's own. The third line would add 31 more characters with its newline and is dropped
  // whole, not cut.
  char out[2048];
  HVGetPrivateProfileString("S", "k", "", out, sizeof out, file.c_str());
  EXPECT_EQ(std::string(out), first + "\n" + fits) << "1,000 + 1 + 22 = 1,023 fits; the next line does not";
  EXPECT_EQ(std::strlen(out), 1023u);
}

TEST(ProfileString, ResultIsCutToTheCallersSize) {
  TempDir dir;
  const std::string file = dir.file("x.ini");
  ::setenv("FWTEST_WORD", "word", 1);
  ::setenv("FWTEST_LONG", std::string(300, 'L').c_str(), 1);
  std::ofstream(file) << "[S]\nk=abcdefghij\nr=$FWTEST_WORD/$FWTEST_LONG\n";
  // Six bytes hold five characters and the NUL, so the value is cut after the e.
  char out[6] = "zzzzz";
  HVGetPrivateProfileString("S", "k", "", out, sizeof out, file.c_str());
  EXPECT_STREQ(out, "abcde");
  // A replacement that would not fit is left as written.
  char small[40];
  // The 300 characters of FWTEST_LONG cannot go into 40 bytes, so its name stays in the text,
  // while FWTEST_WORD before it is still replaced.
  HVGetPrivateProfileString("S", "r", "", small, sizeof small, file.c_str());
  EXPECT_STREQ(small, "word/$FWTEST_LONG");
}

TEST(ProfileString, OverlongLinesAreCutNotSplit) {
  TempDir dir;
  const std::string file = dir.file("x.ini");
  // The rest of a 2,000-character line never reads as a line of its own.
  std::ofstream(file) << "[S]\nk=" << std::string(1500, 'v') << "x=bad\nx=good\n";
  char out[2048];
  // The first x= lies past the cut in the line of k, so the search must go on to the next real
  // line.
  HVGetPrivateProfileString("S", "x", "", out, sizeof out, file.c_str());
  EXPECT_STREQ(out, "good");
  HVGetPrivateProfileString("S", "k", "", out, sizeof out, file.c_str());
  EXPECT_EQ(std::strlen(out), 1022u) << "1,024 characters of the line, less the key and its =";
}

TEST(ProfileString, MissingFileGivesTheDefault) {
  char out[16];
  HVGetPrivateProfileString("S", "k", "dflt", out, sizeof out, "/nonexistent/x.ini");
  EXPECT_STREQ(out, "dflt");
}

TEST(ServerSettings, AbsentAndEmptyKeysHaveSizeZero) {
  FrameworkScratch s("Port=\nHost=box\n");
  char out[64];
  int size = sizeof out;
  // The return value is 0 even for an empty key, so the size is what tells a caller that there is
  // no value. It goes in as the room in the buffer and is set to 0 here, so it must be set again
  // before each call.
  EXPECT_EQ(HCAgetenv("Port", out, &size), 0);
  EXPECT_EQ(size, 0);
  size = sizeof out;
  HCAgetenv("Nothing", out, &size);
  EXPECT_EQ(size, 0);
  size = sizeof out;
  HCAgetenv("HOST", out, &size);
  // The size is not the length of the value: box has 3 characters and the size stays 64.
  EXPECT_EQ(size, static_cast<int>(sizeof out)) << "a present key leaves the size";
  EXPECT_STREQ(out, "box");
}

TEST(ServerSettings, OtherSectionsAndSkeletons) {
  FrameworkScratch s("", "[demo]\nport=7777\n");
  char out[64];
  int size = sizeof out;
  HCAgetenvEx("DEMO", "Port", out, &size);
  EXPECT_STREQ(out, "7777");
  size = sizeof out;
  HCAgetenvUserEx("demo", "port", out, &size);
  EXPECT_STREQ(out, "7777");
  size = sizeof out;
  // The port stands only under [demo], and this call, which takes no section name, does not find
  // it there.
  EXPECT_EQ(HCAgetenvSkel("port", out, &size), 0);
  EXPECT_EQ(size, 0);
}

TEST(ReverseLookup, FindsTheKeyByItsValue) {
  TempDir dir;
  const std::string file = dir.file("x.ini");
  std::ofstream(file) << "[S]\nnovalue\nalpha=Red car\nbeta=blue sky\n[T]\ngamma=blue\n";
  char out[32];
  // The search text may be just a part of the value and in another case: BLUE finds "blue sky".
  // The exact match, gamma=blue, is in section T and must not be returned.
  HVGetPrivateProfileStringReverse("S", "BLUE", "none", out, sizeof out, file.c_str());
  EXPECT_STREQ(out, "beta");
  HVGetPrivateProfileStringReverse("S", "green", "none", out, sizeof out, file.c_str());
  EXPECT_STREQ(out, "none");
}

TEST(SectionWalks, EnvVarsSkipCommentsAndThePrefix) {
  TempDir dir;
  const std::string file = dir.file("x.ini");
  std::ofstream(file) << "[S]\nA=1\r\n# c\n; c\n\nskipme=2\nB=3\n[T]\nC=4\n";
  char out[64];
  EXPECT_EQ(HVGetEnvVars("S", out, sizeof out, "SKIP", file.c_str()), 0);
  // The list is a row of NUL-terminated entries closed by one more NUL, checked at out[8]. The
  // carriage return after A=1 is gone, and the prefix SKIP drops skipme whatever its case.
  EXPECT_EQ(std::string(out, 8), std::string("A=1\0B=3\0", 8));
  EXPECT_EQ(out[8], 0);
  char small[6];
  // A=1 and its NUL take 4 of the 6 bytes. No later entry fits beside the closing NUL, and the
  // rest of the buffer is zeroed.
  HVGetEnvVars("S", small, sizeof small, nullptr, file.c_str());
  EXPECT_EQ(std::string(small, 6), std::string("A=1\0\0\0", 6)) << "what does not fit is left out";
  // A missing section is no error: the call gives 0 and an empty list.
  EXPECT_EQ(HVGetEnvVars("Missing", out, sizeof out, nullptr, file.c_str()), 0);
  EXPECT_EQ(out[0], 0);
}

TEST(SectionWalks, EnumerateCallsBackWithExpandedValues) {
  TempDir dir;
  const std::string file = dir.file("x.ini");
  ::setenv("FWTEST_WORD", "word", 1);
  std::ofstream(file) << "[S]\n  one=  $FWTEST_WORD\nno equals\n#x=1\ntwo=2\nthree=3\n";
  std::vector<std::string> seen;
  HVEnumerateEnvVars("S", file.c_str(), &seen, [](const char* k, const char* v, void* u) {
    auto* out = static_cast<std::vector<std::string>*>(u);
    out->push_back(std::string(k) + "|" + v);
    // A result other than 0 ends the walk, so three is never seen. The line without an equals sign
    // and the comment are passed over before the callback, and the blanks around one and its value
    // are already removed.
    return std::string(k) == "two" ? 1 : 0;
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"one|word", "two|2"}));
}

TEST(IniFileCheck, Codes) {
  TempDir dir;
  char name[256];
  ::setenv("APPSERVERINI", dir.file("missing.ini").c_str(), 1);
  // The environment variable names the file to check: 2 means that it does not exist, 1 that the
  // path is a directory, 0 that the file can be used. The name is filled in even when the check
  // fails.
  EXPECT_EQ(HVIniFileCheck(name), 2);
  EXPECT_EQ(std::string(name), dir.file("missing.ini"));
  ::setenv("APPSERVERINI", dir.path.c_str(), 1);
  EXPECT_EQ(HVIniFileCheck(name), 1);
  std::ofstream(dir.file("a.ini")) << "[S]\n";
  ::setenv("APPSERVERINI", dir.file("a.ini").c_str(), 1);
  EXPECT_EQ(HVIniFileCheck(name), 0);
  ::unsetenv("APPSERVERINI");
  // With the variable unset the default is a bare file name without a directory.
  GetDefaultIniFile(name);
  EXPECT_STREQ(name, "appserver.ini");
}

}  // namespace
