// The application environment file and the start-up look-up of a
// component: the reader's result codes, look-ups, the block, the change
// watch and ReadIniFile's texts and messages.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <cstring>
#include <fstream>
#include <string>

#include "support/app_env.h"
#include "support/framework_scratch.h"

using qrt_test::FrameworkScratch;
using qrt_test::TempDir;

namespace {

// One row of the table: text is written to the file as it stands, and code and line are what the
// reader must report for it. The name becomes part of the test's name, so it must be unique and
// hold only letters, digits and underscores.
struct ReadCase {
  const char* name;
  const char* text;
  int code;
  int line;  // the line the reading stopped at
};

class AppEnvRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(AppEnvRead, ResultCodeAndLine) {
  const ReadCase& c = GetParam();
  TempDir dir;
  const std::string file = dir.file("lang.ini");
  // The stream is a temporary, so it is closed and its text written out before the reader opens
  // the file.
  std::ofstream(file) << c.text;
  HVApp* app = nullptr;
  EXPECT_EQ(HVAppEnvInitialize(file.c_str(), 0, &app), c.code);
  // A failed read hands out an application too, since the line number is asked of it, so it has to
  // be freed whatever the code was.
  ASSERT_NE(app, nullptr);
  EXPECT_EQ(HVAppEnvLineNo(app), c.line);
  HVAppEnvFree(app);
}

INSTANTIATE_TEST_SUITE_P(
    Table, AppEnvRead,
    ::testing::Values(ReadCase{"Good", "# c\n\n[ Cobol ]\n  PATH=/bin:/usr/bin\n(Other)\nA=B=C\n", kAppEnvOk, 6},
                      ReadCase{"NoCloser", "[Cobol\n", kAppEnvNoCloser, 1},
                      ReadCase{"BadNameChar", "[Co-bol]\n", kAppEnvBadChar, 1},
                      ReadCase{"EmptyName", "[ ]\n", kAppEnvEmptyName, 1},
                      ReadCase{"Twice", "[a]\n[b]\n[A]\n", kAppEnvTwice, 3},
                      ReadCase{"LineBeforeSection", "X=1\n", kAppEnvNoSection, 1},
                      ReadCase{"NoEquals", "[a]\nX1\n", kAppEnvNoEquals, 2},
                      ReadCase{"OtherLine", "[a]\n-x=1\n", kAppEnvBadChar, 2},
                      ReadCase{"CarriageReturnLine", "[a]\r\n\r\nX=1\r\n", kAppEnvOk, 3}),
    [](const ::testing::TestParamInfo<ReadCase>& i) { return std::string(i.param.name); });

TEST(AppEnv, MissingFile) {
  HVApp* app = nullptr;
  EXPECT_EQ(HVAppEnvInitialize("/nonexistent/lang.ini", 0, &app), kAppEnvNoFile);
  ASSERT_NE(app, nullptr);
  HVAppEnvFree(app);
  EXPECT_EQ(HVAppEnvLineNo(nullptr), -1);
}

TEST(AppEnv, LookupsAndTheBlock) {
  TempDir dir;
  const std::string file = dir.file("lang.ini");
  std::ofstream(file) << "[Cobol]\nPATH=/bin:/usr/bin\nA=B=C\nX=1\nX=2\nZ = spaced value \n"
                      << "[pay]\nx=own\nY=3\n";
  HVApp* app = nullptr;
  ASSERT_EQ(HVAppEnvInitialize(file.c_str(), 0, &app), kAppEnvOk);
  HVAppEnv* cobol = HVAppEnvFindEntry(app, "COBOL");
  HVAppEnv* pay = HVAppEnvFindEntry(app, "pay");
  ASSERT_NE(cobol, nullptr);
  ASSERT_NE(pay, nullptr);
  EXPECT_EQ(HVAppEnvFindEntry(app, "none"), nullptr);
  char out[32];
  EXPECT_EQ(HVAppEnvGetEnv(cobol, nullptr, "path", out, sizeof out), kAppEnvOk);
  EXPECT_STREQ(out, "/bin:/usr/bin");
  // The name ends at the last equals sign, so the line A=B=C is the name A=B with the value C.
  EXPECT_EQ(HVAppEnvGetEnv(cobol, nullptr, "A=B", out, sizeof out), kAppEnvOk);
  EXPECT_STREQ(out, "C");
  EXPECT_EQ(HVAppEnvGetEnv(cobol, nullptr, "X", out, sizeof out), kAppEnvOk);
  EXPECT_STREQ(out, "2") << "the last line of a name";
  EXPECT_EQ(HVAppEnvGetEnv(cobol, nullptr, "Z", out, sizeof out), kAppEnvOk);
  EXPECT_STREQ(out, "spaced value");
  // One section has x and the other X, and names match without case, so the first section given
  // answers. PATH is only in the second and is found there next.
  EXPECT_EQ(HVAppEnvGetEnv(pay, cobol, "X", out, sizeof out), kAppEnvOk);
  EXPECT_STREQ(out, "own") << "the first section first";
  EXPECT_EQ(HVAppEnvGetEnv(pay, cobol, "PATH", out, sizeof out), kAppEnvOk);
  EXPECT_EQ(HVAppEnvGetEnv(pay, cobol, "none", out, sizeof out), kAppEnvNotFound);
  // The value has 13 characters and an ending zero, so five bytes cannot hold it.
  char tiny[5];
  EXPECT_EQ(HVAppEnvGetEnv(cobol, nullptr, "PATH", tiny, sizeof tiny), kAppEnvTooLong);
  char* block = HVAppEnvCreateEnvBlock(pay, cobol);
  ASSERT_NE(block, nullptr);
  std::string all;
  // The block is a row of zero-ended texts closed by an empty one, so p steps over each text and
  // its zero until it meets the empty one.
  for (const char* p = block; *p; p += std::strlen(p) + 1) all += std::string(p) + "|";
  EXPECT_EQ(all, "A=B=C|PATH=/bin:/usr/bin|Y=3|Z=spaced value|x=own|") << "byte order, the first section's x wins";
  HVAppEnvFreeEnvBlock(block);
  HVAppEnvFree(app);
}

TEST(AppEnv, ChangedFileDropsTheLines) {
  TempDir dir;
  const std::string file = dir.file("lang.ini");
  std::ofstream(file) << "[a]\nX=1\n";
  HVApp* app = nullptr;
  ASSERT_EQ(HVAppEnvInitialize(file.c_str(), 0, &app), kAppEnvOk);
  HVAppEnv* a = HVAppEnvFindEntry(app, "a");
  struct utimbuf later {};
  // Ten seconds past the recorded time is a change even where file times are kept in whole
  // seconds.
  later.actime = later.modtime = app->mtime + 10;
  utime(file.c_str(), &later);
  app->checked = 0;  // the last look was long ago
  char out[8];
  // Only the file's time has moved and X=1 is still in it, so this result means that the lines
  // were dropped and not read again.
  EXPECT_EQ(HVAppEnvGetEnv(a, nullptr, "X", out, sizeof out), kAppEnvNotFound);
  HVAppEnvFree(app);
  // Without the watch the lines stay.
  ASSERT_EQ(HVAppEnvInitialize(file.c_str(), kAppEnvNoWatch, &app), kAppEnvOk);
  a = HVAppEnvFindEntry(app, "a");
  later.modtime += 10;
  utime(file.c_str(), &later);
  EXPECT_EQ(HVAppEnvGetEnv(a, nullptr, "X", out, sizeof out), kAppEnvOk);
  HVAppEnvFree(app);
}

struct SectionNameCase {
  const char* server;
  const char* second;
  const char* section;
  const char* second_section;
};

class SectionNames : public ::testing::TestWithParam<SectionNameCase> {};

TEST_P(SectionNames, FromTheServerName) {
  char a[256], b[256];
  GetSectionNames(a, b, GetParam().server, GetParam().second);
  EXPECT_STREQ(a, GetParam().section);
  EXPECT_STREQ(b, GetParam().second_section);
}

// The path up to the last backslash goes, and only the last extension: a.b.c keeps a.b. A null
// second name gives an empty text, just as an empty one does.
INSTANTIATE_TEST_SUITE_P(Table, SectionNames,
                         ::testing::Values(SectionNameCase{"C:\\apps\\pay.exe", "Cobol", "pay", "Cobol"},
                                           SectionNameCase{"pay", nullptr, "pay", ""},
                                           SectionNameCase{"a.b.c", "", "a.b", ""}));

TEST(ReadIniFile, NothingWithoutTheSetting) {
  FrameworkScratch s;
  HVApp* app = nullptr;
  // A value that is not null shows that the call clears the pointer; it is never followed.
  char* env = reinterpret_cast<char*>(1);
  char wd[256] = "x", exe[256] = "x", opts[256] = "x", err[256] = "";
  EXPECT_EQ(ReadIniFile(&app, &env, "pay", "Cobol", wd, exe, opts, err), 0);
  EXPECT_EQ(app, nullptr);
  EXPECT_EQ(env, nullptr);
  EXPECT_STREQ(wd, "");
  EXPECT_STREQ(exe, "");
}

// Here the second section wins: HVAPPEXE is in both and comes out as cobrun, while HVAPPWORKDIR is
// only in pay and is taken from there.
TEST(ReadIniFile, SecondSectionFirstAndTheMessages) {
  FrameworkScratch s("LanguageIniFile=lang.ini\nLogLevel=8\n");
  UpdateLogLevel();
  std::ofstream(s.dir.file("lang.ini")) << "[pay]\nHVAPPWORKDIR=/srv/pay\nHVAPPEXE=own\nONE=1\n"
                                        << "[Cobol]\nHVAPPEXE=cobrun\nHVAPPOPTS=-a -b\nTWO=2\n";
  HVApp* app = nullptr;
  char* env = nullptr;
  char wd[256], exe[256], opts[256], err[256] = "";
  EXPECT_EQ(ReadIniFile(&app, &env, "/x\\pay.exe", "Cobol", wd, exe, opts, err), 0);
  EXPECT_STREQ(wd, "/srv/pay");
  EXPECT_STREQ(exe, "cobrun");
  EXPECT_STREQ(opts, "-a -b");
  ASSERT_NE(env, nullptr);
  // The block is sorted and the comparison ends at the first zero, so this sees only its first
  // text.
  EXPECT_STREQ(env, "HVAPPEXE=cobrun");
  HVAppEnvFreeEnvBlock(env);
  HVAppEnvFree(app);
  EXPECT_NE(s.log().find("Found ini file setting : pay"), std::string::npos) << s.log();
  EXPECT_NE(s.log().find("Found ini file setting : Cobol"), std::string::npos);
  // Finding neither section is no error: the result is still 0, and the application still has to
  // be freed.
  EXPECT_EQ(ReadIniFile(&app, &env, "other", "", wd, exe, opts, err), 0);
  EXPECT_NE(s.log().find("No ini file setting found."), std::string::npos);
  HVAppEnvFree(app);
}

TEST(ReadIniFile, BadLineAndMissingFileTexts) {
  FrameworkScratch s("LanguageIniFile=lang.ini\n");
  std::ofstream(s.dir.file("lang.ini")) << "[pay]\nA=1\n!bad\n";
  HVApp* app = nullptr;
  char* env = nullptr;
  char wd[256], exe[256], opts[256], err[256];
  EXPECT_EQ(ReadIniFile(&app, &env, "pay", "", wd, exe, opts, err), 1);
  // Unlike HVAppEnvInitialize, a failed ReadIniFile leaves no application behind, so there is
  // nothing to free here.
  EXPECT_EQ(app, nullptr);
  // The caller's text spells initialisation with an s and the log's with a z; both are matched
  // exactly.
  EXPECT_STREQ(err, "Problem with language initialisation file at line : 3");
  EXPECT_NE(s.log().find("Problem with language initialization file : lang.ini. Error code = 9"), std::string::npos)
      << s.log();
  EXPECT_NE(s.log().find("Last line of Language initialization file : lang.ini read was 3"), std::string::npos);
  s.write_settings("LanguageIniFile=missing.ini\n");
  EXPECT_EQ(ReadIniFile(&app, &env, "pay", "", wd, exe, opts, err), 1);
  EXPECT_STREQ(err, "Problem opening language initialisation file : missing.ini");
  EXPECT_NE(s.log().find("Error code = 2"), std::string::npos);
}

}  // namespace
