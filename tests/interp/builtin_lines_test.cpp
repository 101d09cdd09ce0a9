// COMMGET, COMMSET, COMMREAD and COMMWRITE on a pty whose slave a job has
// opened on a channel by its name: settings that round-trip, what the host
// reports of the line, bytes each way, and the channel errors.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "base/error_numbers.h"
#include "interp/package_table.h"
#include "support/channel_job.h"
#include "support/immediate_run_level.h"

namespace {

class SerialLines : public qrt_test::ChannelJobOn<gen_test::RunLines> {
 protected:
  void SetUp() override {
    ChannelJobOn::SetUp();
    uUSRstartup();
    char name[128];
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    slave_name = name;
    ASSERT_EQ(run_line("OPEN FILE(1,0),\"!" + slave_name + "\""), 0);
  }
  void TearDown() override {
    ChannelJobOn::TearDown();
    if (master >= 0) close(master);
    if (slave >= 0) close(slave);
  }
  // What COMMGET with 10 arguments reads, as "speed parity data stop flow
  // modem min time".
  std::string settings() {
    EXPECT_EQ(run_line("COMMGET 1,S,P,D,B,F,M,X,N,T"), 0);
    std::string s;
    for (const char* v : {"S", "P", "D", "B", "F", "M", "N", "T"})
      s += (s.empty() ? "" : " ") + std::to_string(number(v));
    return s;
  }
  // The host's own report of the line.
  std::string stty() {
    const std::string command = "stty -a -F " + slave_name;
    std::unique_ptr<FILE, int (*)(FILE*)> p(popen(command.c_str(), "r"), pclose);
    std::string out;
    char buffer[512];
    while (p && std::fgets(buffer, sizeof buffer, p.get())) out += buffer;
    return out;
  }
  bool reports(const std::string& word) {
    const std::string all = " " + stty();
    for (const char* sep : {" ", "\n"})
      for (const char* end : {" ", "\n", ";"})
        if (all.find(sep + word + end) != std::string::npos) return true;
    return false;
  }
  int master = -1, slave = -1;
  std::string slave_name;
};

TEST_F(SerialLines, SpeedsThatSetAndSpeedsThatLeave) {
  ASSERT_EQ(run_line("COMMSET 1,9600,-1,-1,-1,-1,-1,0"), 0);
  EXPECT_EQ(settings().substr(0, 4), "9600");
  EXPECT_TRUE(reports("speed 9600 baud"));
  // 600 is not among the speeds COMMSET sets: nothing changes, nothing is
  // raised.
  ASSERT_EQ(run_line("COMMSET 1,600,-1,-1,-1,-1,-1,0"), 0);
  EXPECT_EQ(settings().substr(0, 4), "9600");
  ASSERT_EQ(run_line("COMMSET 1,38400,-1,-1,-1,-1,-1,0"), 0);
  EXPECT_EQ(settings().substr(0, 5), "38400");
  ASSERT_EQ(run_line("COMMSET 1,110,-1,-1,-1,-1,-1,0"), 0);
  EXPECT_EQ(settings().substr(0, 4), "110 ");
}

// A pty keeps 8 data bits and no parity whatever it is asked (the framing
// itself is tested on the modes): stop bits and the input parity check.
TEST_F(SerialLines, StopBitsAndTheParityCheckRoundTrip) {
  ASSERT_EQ(run_line("COMMSET 1,-1,-1,-1,2,-1,-1,0"), 0);
  ASSERT_EQ(run_line("COMMGET 1,S,P,D,B,F,M,X"), 0);
  EXPECT_EQ(number("B"), 2);
  EXPECT_EQ(number("D"), 8);
  EXPECT_TRUE(reports("cstopb"));
  ASSERT_EQ(run_line("COMMSET 1,-1,-1,-1,1,-1,-1,0"), 0);
  ASSERT_EQ(run_line("COMMGET 1,S,P,D,B,F,M,X"), 0);
  EXPECT_EQ(number("B"), 1);
  EXPECT_EQ(number("P"), 0);
  // The input parity check adds 4.
  struct termios t{};
  ASSERT_EQ(tcgetattr(slave, &t), 0);
  t.c_iflag |= INPCK;
  ASSERT_EQ(tcsetattr(slave, TCSANOW, &t), 0);
  ASSERT_EQ(run_line("COMMGET 1,S,P,D,B,F,M,X"), 0);
  EXPECT_EQ(number("P"), 4);
}

TEST_F(SerialLines, FlowBitsAndModemControlRoundTrip) {
  struct Case {
    int flow, modem;
    const char* words[3];
  };
  const Case cases[] = {{1, 1, {"ixon", "-ixoff", "-clocal"}},
                        {2, 0, {"-ixon", "ixoff", "clocal"}},
                        {7, 1, {"ixon", "ixoff", "ixany"}},
                        {0, 0, {"-ixon", "-ixany", "clocal"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flow);
    ASSERT_EQ(run_line("COMMSET 1,-1,-1,-1,-1," + std::to_string(c.flow) + "," + std::to_string(c.modem) + ",0"), 0);
    ASSERT_EQ(run_line("COMMGET 1,S,P,D,B,F,M,X"), 0);
    EXPECT_EQ(number("F"), c.flow);
    EXPECT_EQ(number("M"), c.modem);
    for (const char* w : c.words) EXPECT_TRUE(reports(w)) << w << "\n" << stty();
  }
  // -1 leaves both.
  ASSERT_EQ(run_line("COMMSET 1,-1,-1,-1,-1,-1,-1,0"), 0);
  ASSERT_EQ(run_line("COMMGET 1,S,P,D,B,F,M,X"), 0);
  EXPECT_EQ(number("F"), 0);
  EXPECT_EQ(number("M"), 0);
}

TEST_F(SerialLines, TheLineIsLeftRawWithItsMinimumAndTimer) {
  // 8 arguments: minimum 1, time 0.
  ASSERT_EQ(run_line("COMMSET 1,-1,-1,-1,-1,-1,-1,0"), 0);
  for (const char* w : {"-icanon", "-opost", "-istrip", "-ignbrk", "-parmrk", "cread", "min = 1", "time = 0"})
    EXPECT_TRUE(reports(w)) << w << "\n" << stty();
  // 10 arguments set both, held to 255; -1 leaves them.
  ASSERT_EQ(run_line("COMMSET 1,-1,-1,-1,-1,-1,-1,0,5,7"), 0);
  EXPECT_TRUE(reports("min = 5"));
  EXPECT_TRUE(reports("time = 7"));
  EXPECT_EQ(settings().substr(settings().size() - 3), "5 7");
  ASSERT_EQ(run_line("COMMSET 1,-1,-1,-1,-1,-1,-1,0,-1,300"), 0);
  EXPECT_EQ(settings().substr(settings().size() - 5), "5 255");
}

TEST_F(SerialLines, BytesEachWay) {
  dim("R$", 20);
  dim("W$", 10);
  // Nothing waiting and a read that waits for nothing: count 0.
  ASSERT_EQ(run_line("COMMSET 1,-1,-1,-1,-1,-1,-1,0,0,0"), 0);
  ASSERT_EQ(run_statements("R$=\"OLD\" \\ N=9 \\ COMMREAD 1,R$,N"), 0);
  EXPECT_EQ(number("N"), 0);
  EXPECT_EQ(text("R$"), "");
  // No echo, so that the master reads only what COMMWRITE writes.
  struct termios t{};
  ASSERT_EQ(tcgetattr(slave, &t), 0);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  ASSERT_EQ(tcsetattr(slave, TCSANOW, &t), 0);
  ASSERT_EQ(write(master, "ABC", 3), 3);
  pollfd p{slave, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 5000), 1);
  ASSERT_EQ(run_line("COMMREAD 1,R$,N"), 0);
  EXPECT_EQ(number("N"), 3);
  EXPECT_EQ(text("R$"), "ABC");
  ASSERT_EQ(run_line("W$=\"HI\""), 0);
  ASSERT_EQ(run_line("COMMWRITE 1,W$,N"), 0);
  EXPECT_EQ(number("N"), 2);
  char got[8] = {};
  pollfd q{master, POLLIN, 0};
  ASSERT_EQ(poll(&q, 1, 5000), 1);
  ASSERT_EQ(read(master, got, sizeof got), 2);
  EXPECT_STREQ(got, "HI");
}

TEST_F(SerialLines, ChannelAndArgumentErrors) {
  std::ofstream(in_data("PLAIN")) << "x";
  ASSERT_EQ(run_line("OPEN FILE(2,0),\"PLAIN\""), 0);
  struct Case {
    const char* line;
    int error;
  };
  const Case cases[] = {
      {"COMMGET 2,S,P,D,B,F,M,X", kErrNotATerminal},
      {"COMMSET 2,9600,-1,-1,-1,-1,-1,0", kErrNotATerminal},
      {"COMMGET 1,S,P,D,B,F,M", kErrBadArguments},
      {"COMMSET 1,9600,-1,-1,-1,-1,-1,0,1", kErrBadArguments},
      {"COMMGET 3,S,P,D,B,F,M,X", kErrChannelNotOpen},
      {"COMMGET 40,S,P,D,B,F,M,X", kErrChannelRange},
      {"COMMGET -1,S,P,D,B,F,M,X", kErrChannelRange},
      {"COMMWRITE 3,\"X\",N", kErrChannelNotOpen},
      // The template: COMMGET stores into variables.
      {"COMMGET 1,9600,P,D,B,F,M,X", kErrCall},
  };
  for (const Case& c : cases) EXPECT_EQ(run_line(c.line), c.error) << c.line;
}

}  // namespace
