// Character maps: the map file's syntax and which channel a printer map
// belongs to.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <string>

#include "screen/char_maps.h"
#include "support/fresh_job.h"
#include "support/scratch_files.h"

namespace {

// Every test runs against a scratch map file that SetUp writes and names in BBMAPFILE. find_map is
// asked for a map by name and returns its pairs as one string, a from byte followed by a to byte
// for each pair. The channel tests then check which printer channel or console gets its characters
// changed through such a map. Tests that need other maps overwrite the same file, whose path they
// read back from BBMAPFILE.
class MapTest : public qrt_test::FreshJob {
 protected:
  void SetUp() override {
    FreshJob::SetUp();
    std::string p = scratch_.file("maps");
    std::ofstream(p) << text_;
    setenv("BBMAPFILE", p.c_str(), 1);
  }
  std::string text_ =
      "rem the maps of the installation\n"
      "LP1\n"
      "23 , a3   : pound\n"
      "\t40,7e\n"
      "/\n"
      "lp2\n"
      "23 a3\n"
      "/\n"
      "con\n"
      "7b,e4\n";
  qrt_test::TempDir scratch_;
};

TEST_F(MapTest, PairsOfAMap) {
  std::string pairs;
  EXPECT_EQ(find_map("lp1", pairs), 0);
  EXPECT_EQ(pairs, "\x23\xa3\x40\x7e");
  // The console map ends at the end of the file.
  EXPECT_EQ(find_map("CON", pairs), 0);
  EXPECT_EQ(pairs, "\x7b\xe4");
  // A pair without its comma makes the map unusable; so does a missing name.
  EXPECT_EQ(find_map("lp2", pairs), -1);
  EXPECT_EQ(find_map("lp3", pairs), -1);
  unsetenv("BBMAPFILE");
  EXPECT_EQ(find_map("lp1", pairs), -1);
}

TEST_F(MapTest, BadBytesAndA128thPairLoadNoMap) {
  struct Case {
    std::string lines;
    int result;
  } cases[] = {
      {"23,0\n", -1},
      {"23,100\n", -1},
      {"zz,41\n", -1},
      {"23,\n", -1},
  };
  for (const Case& c : cases) {
    // The temporary stream truncates the file and closes it at the end of the statement, so
    // find_map reads the complete new text.
    std::ofstream(getenv("BBMAPFILE")) << "m\n" << c.lines;
    std::string pairs;
    EXPECT_EQ(find_map("m", pairs), c.result) << c.lines;
  }
  std::string lines;
  // 10 + i % 80 stays between 10 and 89, so each number has two digits and is also a valid nonzero
  // hex byte. From i = 81 on the values repeat, and the repeats still count: 127 pairs give 254
  // bytes.
  for (int i = 1; i <= 127; ++i) lines += std::to_string(10 + i % 80) + ",41\n";
  std::ofstream(getenv("BBMAPFILE")) << "m\n" << lines << "/\n";
  std::string pairs;
  EXPECT_EQ(find_map("m", pairs), 0);
  EXPECT_EQ(pairs.size(), 254u);
  std::ofstream(getenv("BBMAPFILE")) << "m\n" << lines << "20,41\n";
  EXPECT_EQ(find_map("m", pairs), -1);
}

TEST_F(MapTest, OnePrinterMapAtATimeAndTheConsoleMap) {
  new_prt_map(3, "/dev/lp1");
  EXPECT_EQ(map_prtch(3, '#'), 0xa3);
  EXPECT_EQ(map_prtch(3, 'x'), 'x');
  EXPECT_EQ(map_prtch(4, '#'), '#');
  // A second printer channel takes the map over.
  new_prt_map(4, "SYS:LP1");
  EXPECT_EQ(map_prtch(3, '#'), '#');
  EXPECT_EQ(map_prtch(4, '#'), 0xa3);
  // Channel 3 lost the map to channel 4, so closing it must not drop the map.
  map_close(3);
  EXPECT_EQ(map_prtch(4, '#'), 0xa3);
  map_close(4);
  EXPECT_EQ(map_prtch(4, '#'), '#');
  new_prt_map(5, "/dev/lp2");
  EXPECT_EQ(map_prtch(5, '#'), '#');

  EXPECT_EQ(map_conch('{'), '{');
  setenv("BBCONMAP", "con", 1);
  console_map();
  EXPECT_EQ(map_conch('{'), 0xe4);
  setenv("BBCONMAP", "lp2", 1);
  console_map();
  EXPECT_EQ(map_conch('{'), '{');
  unsetenv("BBCONMAP");
}

}  // namespace
