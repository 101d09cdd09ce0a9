// The service-side API outside a component: the text binary values travel
// as, the framework's codes as aba codes, the text helpers, and what the
// calls give when the process has no registry (its own appserver.ini names
// a project of its own, so that no other registry is found).
#include "packages/web/service_api.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>

#include "support/scratch_files.h"

namespace {

TEST(ServiceApi, BinaryValuesTravelAsTheirItemsText) {
  const double pi = 3.14159, minus = -2.5;
  const int16_t small = 1234;
  const int32_t large = 123456789;
  const unsigned char on = 7, off = 0;
  const struct {
    int type, precision, scale;
    const void* value;
    const char* text;
  } cases[] = {
      {2, 10, 2, &pi, "3.14"},
      {2, 12, 0, &pi, "3"},
      {3, 8, 1, &minus, "-2.5"},
      {2, 4, 0, &small, "1234"},
      {2, 9, 0, &large, "123456789"},
      {4, 1, 0, &on, "1"},
      {4, 1, 0, &off, "0"},
      {1, 10, 0, "TEXT", "TEXT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    char out[64] = "";
    ASSERT_TRUE(aba_text_of_binary(c.type, c.precision, c.scale, c.value, out, sizeof out));
    EXPECT_STREQ(out, c.text);
  }
  char out[8];
  EXPECT_FALSE(aba_text_of_binary(5, 4, 0, "ab", out, sizeof out));
}

TEST(ServiceApi, FrameworkCodesBecomeAbaCodes) {
  const struct {
    int svc, aba;
  } cases[] = {{0, 0}, {-1003, -8}, {-1002, -7}, {-7, -3}, {-4, -6}, {-1, -1}, {-2, -1}, {-5, -1}};
  for (const auto& c : cases) EXPECT_EQ(ConvSVCErr(c.svc), c.aba) << c.svc;
}

TEST(ServiceApi, TextHelpers) {
  char text[] = "ABC   ";
  EXPECT_EQ(abaTrimSpaces(text), 3);
  EXPECT_STREQ(text, "ABC");
  char dest[16];
  EXPECT_EQ(abaUnPad(dest, "AB  CD  ", 8, 0), 6);
  EXPECT_STREQ(dest, "AB  CD");
  EXPECT_EQ(abaUnPad(dest, "AB  CD  ", 8, 1), 8);
  EXPECT_EQ(abaUnPad(dest, "ABCDEF", 3, 0), 3);
  EXPECT_STREQ(dest, "ABC");
  std::memset(dest, 'x', sizeof dest);
  EXPECT_EQ(abaSpacePad(dest, "AB", 5, 0), 2);
  EXPECT_EQ(std::string(dest, 6), "AB   x");
  EXPECT_EQ(abaSpacePad(dest, "ABCDEFG", 5, 1), 5);
  EXPECT_STREQ(dest, "ABCDE");
}

class ServiceApiAlone : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new qrt_test::TempDir();
    std::ofstream(dir_->file("appserver.ini")) << "[Server Settings]\nProj=" << dir_->path.filename().string()
                                               << "\nTmpDir=" << dir_->path.string()
                                               << "\nServerLog=" << dir_->file("server.log") << "\n";
    ::setenv("APPSERVERINI", dir_->file("appserver.ini").c_str(), 1);
  }
  static void TearDownTestSuite() {
    ::unsetenv("APPSERVERINI");
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override { aba_reset(); }
  void TearDown() override { aba_reset(); }
  static qrt_test::TempDir* dir_;
};

qrt_test::TempDir* ServiceApiAlone::dir_ = nullptr;

// Blank-padded: the 80-byte name field is all blanks and holds no NUL,
// even when no request came; NUL-terminated: an empty name.
TEST_F(ServiceApiAlone, NextServiceFillsTheNameField) {
  char field[kAbaNameField + 1];
  std::memset(field, 'x', sizeof field);
  EXPECT_LT(abaNextService(field), 0);
  EXPECT_EQ(std::string(field, kAbaNameField), std::string(kAbaNameField, ' '));
  EXPECT_EQ(field[kAbaNameField], 'x');
  abaSetNullTerm();
  std::memset(field, 'x', sizeof field);
  EXPECT_LT(abaNextService(field), 0);
  EXPECT_STREQ(field, "");
}

// Without items every index is outside: -9 (also the count of a kind
// without items), and no binary form.
TEST_F(ServiceApiAlone, NoItemsGiveMinus9) {
  for (int kind : {kAbaInputs, kAbaOutputs, kAbaColumns, kAbaContext}) {
    SCOPED_TRACE(kind);
    EXPECT_EQ(abaParamCount(kind), kAbaBadIndex);
    EXPECT_EQ(abaParamType(kind, 0), kAbaBadIndex);
    EXPECT_EQ(abaParamPrecision(kind, -1), kAbaBadIndex);
    EXPECT_EQ(abaParamLength(kind, 0), kAbaBadIndex);
    EXPECT_EQ(abaCType(kind, 0), -1);
  }
  EXPECT_EQ(abaLastParamNumber(), -1);
  EXPECT_EQ(abaLastParamError(), 0);
  EXPECT_EQ(abaGetRevision(), 1);
}

}  // namespace
