// A job with more channels open than BBPHYSCHAN lets it keep descriptors:
// the files are written and read as if every channel kept its own, and the
// process never holds more than its own descriptors and ten for channels.
#include "support/pty_session.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

using qrt_test::PtySession;
using qrt_test::SessionOptions;

namespace {

// Descriptors process pid has open.
int open_descriptors(pid_t pid) {
  std::string dir = "/proc/" + std::to_string(pid) + "/fd";
  DIR* d = opendir(dir.c_str());
  if (!d) return -1;
  int n = 0;
  while (dirent* e = readdir(d))
    if (e->d_name[0] != '.') ++n;
  closedir(d);
  return n;
}

TEST(DescriptorPoolSession, ElevenChannelsInTenDescriptors) {
  SessionOptions o;
  o.env = {{"BBPHYSCHAN", "10"}};
  PtySession s(o);
  ASSERT_TRUE(s.start() && s.wait_for("Help") && s.wait_prompt()) << s.error();
  auto line = [&](const std::string& text) {
    s.type_line(text);
    return s.wait_prompt();
  };
  ASSERT_TRUE(line("DIM A$(20)"));
  const int fixed = open_descriptors(s.pid());
  ASSERT_GT(fixed, 0);
  // Channel 0 is left at byte 2 before ten more files push it out.
  ASSERT_TRUE(line("OPEN FILE(0,0),\"F0\""));
  ASSERT_TRUE(line("PRINT FILE(0),\"LINE 0\""));
  ASSERT_TRUE(line("POSITION FILE(0,2)"));
  for (int c = 1; c <= 10; ++c) {
    const std::string n = std::to_string(c);
    ASSERT_TRUE(line("OPEN FILE(" + n + ",0),\"F" + n + "\""));
    ASSERT_TRUE(line("PRINT FILE(" + n + "),\"LINE " + n + "\""));
    EXPECT_LE(open_descriptors(s.pid()), fixed + 10) << c;
  }
  s.type_line("INPUT FILE(0),A$ \\ PRINT \"READ \";A$");
  EXPECT_TRUE(s.wait_for("READ NE 0\n")) << s.folded();
  ASSERT_TRUE(s.wait_prompt());
  EXPECT_LE(open_descriptors(s.pid()), fixed + 10);
  s.type_line("BYE");
  s.wait_exit();
}

// With BBSHUTDOWN a host command runs with every channel parked; the
// channel goes on where it was.
TEST(DescriptorPoolSession, HostCommandWithShutdownParksTheChannels) {
  SessionOptions o;
  o.env = {{"BBSHUTDOWN", "Y"}};
  PtySession s(o);
  ASSERT_TRUE(s.start() && s.wait_for("Help") && s.wait_prompt()) << s.error();
  auto line = [&](const std::string& text) {
    s.type_line(text);
    return s.wait_prompt();
  };
  ASSERT_TRUE(line("DIM A$(20)"));
  const int fixed = open_descriptors(s.pid());
  ASSERT_TRUE(line("OPEN FILE(3,0),\"F3\""));
  ASSERT_TRUE(line("PRINT FILE(3),\"LINE 3\""));
  ASSERT_TRUE(line("POSITION FILE(3,2)"));
  EXPECT_EQ(open_descriptors(s.pid()), fixed + 1);
  ASSERT_TRUE(line("$EXECUTE \"true\",S"));
  EXPECT_EQ(open_descriptors(s.pid()), fixed);
  s.type_line("INPUT FILE(3),A$ \\ PRINT \"READ \";A$");
  EXPECT_TRUE(s.wait_for("READ NE 3\n")) << s.folded();
  ASSERT_TRUE(s.wait_prompt());
  s.type_line("BYE");
  s.wait_exit();
}

}  // namespace
