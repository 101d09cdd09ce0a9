// The comma fields of the MEMORY report.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "base/console.h"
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

// The report flushes the console after its heading and before its counts,
// and leaves its last line to the next flush.
std::string g_shown;
std::size_t g_flushed_at = 0;
int g_flushes = 0;

TEST(MemoryReport, LastLineWaitsForTheNextFlush) {
  static constexpr ConsoleScreen kRecord = {
      [] { g_shown += '\a'; },
      [] { g_shown += '\n'; },
      [](int c) { g_shown += static_cast<char>(c); },
      [](const char* t, int n) { g_shown.append(t, static_cast<std::size_t>(n)); },
      [] {
        g_flushed_at = g_shown.size();
        ++g_flushes;
      },
      [] {},
  };
  g_shown.clear();
  console_attach(&kRecord);
  EXPECT_EQ(uMEMORY(), 0);
  console_attach(nullptr);
  const std::size_t heading = g_shown.find("                ------------------\n\n");
  const std::size_t last = g_shown.find("System memory required = ");
  ASSERT_NE(heading, std::string::npos) << g_shown;
  ASSERT_NE(last, std::string::npos) << g_shown;
  EXPECT_GE(g_flushes, 1);
  EXPECT_GE(g_flushed_at, heading);
  EXPECT_LE(g_flushed_at, last) << g_shown;
  EXPECT_EQ(g_shown.back(), '\n');
}

}  // namespace
