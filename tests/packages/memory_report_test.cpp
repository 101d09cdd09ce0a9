// The comma fields of the MEMORY report.
#include <gtest/gtest.h>

#include <string>

#include "packages/memory_report.h"

namespace {

TEST(MemoryReport, CommaFieldsKeepTheirWidthAndMarkWhatDoesNotFit) {
  const struct {
    uint32_t value;
    int width;
    const char* text;
  } cases[] = {
      {0, 10, "        0"},
      {1000, 10, "    1,000"},
      {999, 10, "      999"},
      {1234567, 10, "1,234,567"},
      {12345678, 10, "2,345,67*"},    // the leading 1 and its comma are lost
      {1234567890, 13, ",234,567,89*"},
      {999999999, 13, " 999,999,999"},
  };
  for (const auto& c : cases) {
    char buffer[16];
    EXPECT_EQ(std::string(comma_number(c.value, buffer, c.width)), c.text) << c.value;
  }
}

// An external action starts one external run however often it comes; the
// job's end clears it.
TEST(MemoryReport, ExternalRunIsSetOnceAndClearedAtTheEnd) {
  EXPECT_EQ(external_run(), 0);
  _uExternAct();
  EXPECT_EQ(external_run(), 1);
  _uExternAct();
  EXPECT_EQ(external_run(), 1);
  _uExternExit();
  EXPECT_EQ(external_run(), 0);
  _uExternExit();
  EXPECT_EQ(external_run(), 0);
}

}  // namespace
