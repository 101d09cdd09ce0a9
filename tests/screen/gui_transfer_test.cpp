// File transfer with the graphical client over a pty pair standing for the
// job's terminal: the job's descriptors 0 and 1 are the slave, the client
// stand-in serves the master from its own thread. The job works in a
// scratch directory of its own; the client's zmodem programs in another.
#include "screen/gui_transfer.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/error_numbers.h"
#include "base/host_services.h"
#include "base/terminal.h"
#include "screen/gui_protocol.h"
#include "screen/screen_hooks.h"
#include "screen/screen_state.h"
#include "support/fresh_job.h"
#include "support/gui_client.h"
#include "support/scratch_files.h"

namespace {

namespace fs = std::filesystem;
using qrt_test::GuiClientStandIn;
using qrt_test::GuiCommand;

// Every byte value, twice over, and a few more: upper-case digits show.
std::string binary_bytes(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += static_cast<char>((i * 7 + 3) & 0xFF);
  return s;
}

std::string hex_of(const std::string& bytes) {
  std::string out;
  char two[3];
  for (unsigned char b : bytes) {
    std::snprintf(two, sizeof two, "%02X", b);
    out += two;
  }
  return out;
}

class GuiTransfer : public qrt_test::FreshJob {
 protected:
  void SetUp() override {
    FreshJob::SetUp();
    std::signal(SIGCHLD, SIG_IGN);
    std::fflush(stdout);
    saved_in_ = dup(0);
    saved_out_ = dup(1);
    open_terminal();
    saved_cwd_ = fs::current_path();
    fs::current_path(job_dir_.path);
    uCWDset(job_dir_.path.c_str());
    uGUI = 1;
    uGUI30 = 1;
    iGUIVersion = 323;
    // Long enough for a loaded machine; a reply that never comes still ends
    // the test.
    uGUI_timeout_setting = 30;
    uGUI_timeout = 30;
  }
  void TearDown() override {
    dup2(saved_in_, 0);
    dup2(saved_out_, 1);
    close(saved_in_);
    close(saved_out_);
    close(slave_);
    if (client_.joinable()) {
      close(master_);
      master_ = -1;
      client_.join();
    }
    if (master_ >= 0) close(master_);
    fs::current_path(saved_cwd_);
    uCWDset(saved_cwd_.c_str());
    OSCmdCleanup();
    while (typed_in_waiting() > 0) uIPCch();
    screen_state_reset();
    std::signal(SIGCHLD, SIG_DFL);
    FreshJob::TearDown();
  }
  // A new terminal line for the job, in raw mode.
  void open_terminal() {
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    struct termios modes;
    tcgetattr(slave_, &modes);
    cfmakeraw(&modes);
    tcsetattr(slave_, TCSANOW, &modes);
    dup2(slave_, 0);
    dup2(slave_, 1);
  }
  // The stand-in answers, and every byte the job wrote is kept in wire_.
  void start_client() {
    client_ = std::thread([this] {
      char buf[8192];
      for (;;) {
        const ssize_t r = read(master_, buf, sizeof buf);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return;
        wire_.append(buf, static_cast<size_t>(r));
        const std::string back = stand_in.feed(std::string_view(buf, static_cast<size_t>(r)));
        if (!back.empty() && write(master_, back.data(), back.size()) != static_cast<ssize_t>(back.size())) return;
      }
    });
  }
  // The stand-in serves with its zmodem programs.
  void start_zmodem_client() {
    stand_in.zmodem_dir = client_dir_.path.string();
    client_ = std::thread([this] { stand_in.serve(master_, master_); });
  }
  // Ends the conversation and waits until the stand-in has seen it all.
  void finish() {
    // The job's side of the line goes; its descriptors stay taken.
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    close(null);
    close(slave_);
    slave_ = -1;
    client_.join();
    close(master_);
    master_ = -1;
  }
  static void write_file(const std::string& name, const std::string& bytes) {
    std::ofstream(name, std::ios::binary) << bytes;
  }

  GuiClientStandIn stand_in;
  qrt_test::TempDir job_dir_, client_dir_;
  std::string wire_;
  int master_ = -1, slave_ = -1;
  int saved_in_ = -1, saved_out_ = -1;
  fs::path saved_cwd_;
  std::thread client_;
};

TEST_F(GuiTransfer, ServerToClientPiecesByteForByte) {
  const struct {
    size_t size;
    const char* header;
  } cases[] = {{0, "00000000"}, {1024, "00000400"}, {2500, "000009c4"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    const std::string data = binary_bytes(c.size);
    write_file("PIECES.BIN", data);
    struct stat st {};
    ASSERT_EQ(stat("PIECES.BIN", &st), 0);
    wire_.clear();
    stand_in = GuiClientStandIn();
    start_client();
    EXPECT_EQ(W_FileTransfer("C:\\Pieces.bin", "PIECES.BIN", 0), 0);
    finish();
    ASSERT_EQ(stand_in.numbers(), std::vector<int>{97});
    const std::string command = "\x1bPHV97;" + std::to_string(st.st_mtime) + ";C:\\Pieces.bin;0;" +
                                std::to_string(c.size) + ";\x1b\\";
    // The command, the raw length and the pieces: nothing else, and the
    // final status was read (the stand-in answered it).
    EXPECT_EQ(wire_, command + c.header + hex_of(data));
    EXPECT_EQ(stand_in.client_files["C:\\Pieces.bin"], data);
    EXPECT_EQ(stand_in.screen_text(), "");
    open_terminal();
  }
}

TEST_F(GuiTransfer, ServerToClientRefusalsAndStatuses) {
  // No local file: 1 and nothing sent; announcing sends only the name.
  start_client();
  EXPECT_EQ(W_FileTransfer("C.TXT", "MISSING.TXT", 0), kXferNoLocalFile);
  EXPECT_EQ(W_FileTransfer("C.TXT", "MISSING.TXT", kXferUnreadableIsDone), kXferNoLocalFile);
  EXPECT_EQ(W_FileTransfer("EMPTY.TXT", "ANY", kXferAnnounceOnly), 0);
  // The client's refusal of the command is the result; no data follows.
  write_file("SOME.TXT", "abc");
  stand_in.answer = [](const GuiCommand& c) -> std::optional<std::string> {
    if (c.number == 97) return GuiClientStandIn::reply({"7"});
    return std::nullopt;
  };
  EXPECT_EQ(W_FileTransfer("C.TXT", "SOME.TXT", 0), 7);
  uGUI30 = 0;
  EXPECT_EQ(W_FileTransfer("C.TXT", "SOME.TXT", 0), kGuiNoClient);
  finish();
  ASSERT_EQ(stand_in.numbers(), (std::vector<int>{97, 97}));
  EXPECT_EQ(stand_in.commands()[0].raw, "97;0;EMPTY.TXT;16;0;");
  EXPECT_EQ(stand_in.client_files.count("EMPTY.TXT"), 1u);
  EXPECT_EQ(stand_in.commands()[1].fields[3], "3");
  EXPECT_EQ(stand_in.screen_text(), "");
}

TEST_F(GuiTransfer, ClientToServerWritesAppendsAndRefuses) {
  const std::string data = binary_bytes(3000);
  stand_in.client_files["C:\\DATA.BIN"] = data;
  start_client();
  EXPECT_EQ(W_FileTransfer("C:\\DATA.BIN", "GOT.BIN", kXferToServer), 0);
  EXPECT_EQ(qrt_test::read_file("GOT.BIN"), data);
  EXPECT_EQ(W_FileTransfer("C:\\DATA.BIN", "GOT.BIN", kXferToServer | kXferAppend), 0);
  EXPECT_EQ(qrt_test::read_file("GOT.BIN"), data + data);
  // Flag 4 into a file that exists: 12, nothing sent.
  const size_t sent = stand_in.commands().size();
  EXPECT_EQ(W_FileTransfer("C:\\DATA.BIN", "GOT.BIN", kXferToServer | kXferRefuseExisting), kXferExists);
  EXPECT_EQ(stand_in.commands().size(), sent);
  EXPECT_EQ(W_FileTransfer("C:\\DATA.BIN", "NEW.BIN", kXferToServer | kXferRefuseExisting), 0);
  EXPECT_EQ(qrt_test::read_file("NEW.BIN"), data);
  // A file the client lacks: its status.
  EXPECT_EQ(W_FileTransfer("C:\\NONE", "NONE.BIN", kXferToServer), 2);
  EXPECT_FALSE(fs::exists("NONE.BIN"));
  finish();
  ASSERT_EQ(stand_in.numbers(), (std::vector<int>{97, 97, 97, 97}));
  // The local length goes with the command: 0 for a new file.
  EXPECT_EQ(stand_in.commands()[0].fields[2], "1");
  EXPECT_EQ(stand_in.commands()[0].fields[3], "0");
  EXPECT_EQ(stand_in.commands()[1].fields[2], "129");
  EXPECT_EQ(stand_in.commands()[1].fields[3], "3000");
  EXPECT_EQ(stand_in.commands()[2].fields[2], "5");
  EXPECT_EQ(typed_in_waiting(), 0);
}

TEST_F(GuiTransfer, ClientToServerBadBlocks) {
  const struct {
    const char* after_status;
    int result;
    const char* local;
    const char* written;
  } cases[] = {
      // Hex that is no hex ends the block as a short read.
      {"000000040A0G0B0C~PHW0;~x", 0, "BAD.BIN", ""},
      // A local file that cannot be made: 0, and the block is taken off
      // the line, so that none of it becomes keystrokes.
      {"000000030A0B0C~PHW0;~x", 0, "NODIR:X.BIN", nullptr},
  };
  std::string answer;
  stand_in.answer = [&answer](const GuiCommand& c) -> std::optional<std::string> {
    if (c.number == 97) return GuiClientStandIn::reply({"0"}) + answer;
    return std::nullopt;
  };
  start_client();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.after_status);
    answer = c.after_status;
    EXPECT_EQ(W_FileTransfer("C.BIN", c.local, kXferToServer), c.result);
    if (c.written) {
      EXPECT_EQ(qrt_test::read_file(c.local), c.written);
    }
    EXPECT_EQ(typed_in_waiting(), 0);
  }
  finish();
  // A length header that does not all come: 2. The line ends after it.
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
  const std::string reply = GuiClientStandIn::reply({"0"}) + "0000";
  ASSERT_EQ(write(ends[1], reply.data(), reply.size()), static_cast<ssize_t>(reply.size()));
  shutdown(ends[1], SHUT_WR);
  dup2(ends[0], 0);
  dup2(ends[0], 1);
  EXPECT_EQ(W_FileTransfer("C.BIN", "SHORT.BIN", kXferToServer), kXferNoLength);
  EXPECT_FALSE(fs::exists("SHORT.BIN"));
  close(ends[0]);
  close(ends[1]);
}

TEST_F(GuiTransfer, EffectiveLengthReadsToTheEndAndRewinds) {
  write_file("LEN.BIN", binary_bytes(5000));
  FILE* f = std::fopen("LEN.BIN", "rb");
  ASSERT_NE(f, nullptr);
  std::fseek(f, 100, SEEK_SET);
  EXPECT_EQ(GetFileEffectiveLength(f), 5000);
  EXPECT_EQ(std::ftell(f), 0);
  std::fclose(f);
  // A directory opens but cannot be read: 0.
  fs::create_directory("SUB");
  f = std::fopen("SUB", "rb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(GetFileEffectiveLength(f), 0);
  std::fclose(f);
}

TEST_F(GuiTransfer, RawCommandsUseTheBlockTransferWhenAsked) {
  bGUIXTOFileTransfer = 1;
  stand_in.client_files["DATA.TXT"] = "hello\n";
  write_file("OUT.TXT", "out\n");
  start_client();
  const std::string fetch = "DATA.TXT;";
  EXPECT_EQ(TUI_extention(91, fetch.c_str(), static_cast<int>(fetch.size())), 0);
  EXPECT_EQ(qrt_test::read_file("DATA.TXT"), "hello\n");
  const std::string send = "OUT.TXT;C:\\OUT.TXT;1;";
  EXPECT_EQ(TUI_extention(90, send.c_str(), static_cast<int>(send.size())), 0);
  const std::string local = "C:\\X.TXT;LOCAL.TXT;";
  stand_in.client_files["C:\\X.TXT"] = "x";
  EXPECT_EQ(TUI_extention(91, local.c_str(), static_cast<int>(local.size())), 0);
  EXPECT_EQ(qrt_test::read_file("LOCAL.TXT"), "x");
  // Parameter counts that do not fit the command.
  EXPECT_EQ(TUI_extention(90, "A;", 2), kGuiBadRaw);
  EXPECT_EQ(TUI_extention(91, "A;B;C;D;", 8), kGuiBadRaw);
  EXPECT_EQ(TUI_extention(70, "A;B;C;", 6), kGuiBadRaw);
  finish();
  ASSERT_EQ(stand_in.numbers(), (std::vector<int>{97, 97, 97}));
  EXPECT_EQ(stand_in.commands()[0].fields[1], "DATA.TXT");
  EXPECT_EQ(stand_in.commands()[0].fields[2], "1");
  EXPECT_EQ(stand_in.commands()[1].fields[2], "4");
  EXPECT_EQ(stand_in.client_files["C:\\OUT.TXT"], "out\n");
}

TEST_F(GuiTransfer, TextTransferLineByLine) {
  write_file("LINES.TXT", "one\ntwo;2\n" + std::string(1500, 'z'));
  start_client();
  const std::string raw = "LINES.TXT;c:\\lines.txt;";
  EXPECT_EQ(TUI_extention(70, raw.c_str(), static_cast<int>(raw.size())), 0);
  EXPECT_EQ(TUI_extention(70, "NONE.TXT;C;", 11), kXferCannotOpen);
  finish();
  ASSERT_EQ(stand_in.numbers(), (std::vector<int>{70, 71, 71, 71, 71, 72}));
  EXPECT_EQ(stand_in.commands()[0].fields, std::vector<std::string>{"C:\\LINES.TXT"});
  EXPECT_EQ(stand_in.commands()[1].fields, std::vector<std::string>{"one\n"});
  EXPECT_EQ(stand_in.commands()[2].fields, std::vector<std::string>{"two;2\n"});
  EXPECT_EQ(stand_in.commands()[3].fields[0], std::string(1023, 'z'));
  EXPECT_EQ(stand_in.commands()[4].fields[0], std::string(477, 'z'));
}

TEST_F(GuiTransfer, HostProgramsMoveFilesOverASecondPtyPair) {
  // The name begins with "-" and holds a quote and a blank: sz is given it
  // as one argument, behind "./".
  const std::string name = "-it's A.TXT";
  const std::string data = binary_bytes(20000);
  write_file(name, data);
  write_file(client_dir_.file("BACK.TXT"), "from the client\n");
  start_zmodem_client();
  const std::string send = name + ";CLIENT.txt;";
  EXPECT_EQ(TUI_extention(90, send.c_str(), static_cast<int>(send.size())), 0);
  EXPECT_EQ(qrt_test::read_file(client_dir_.file(name)), data);
  const std::string fetch = "BACK.TXT;";
  EXPECT_EQ(TUI_extention(91, fetch.c_str(), static_cast<int>(fetch.size())), 0);
  EXPECT_EQ(qrt_test::read_file(job_dir_.file("BACK.TXT")), "from the client\n");
  EXPECT_EQ(TUI_extention(90, "NONE.TXT;C;", 11), kXferCannotOpen);
  finish();
  ASSERT_EQ(stand_in.numbers(), (std::vector<int>{90, 92, 91, 92}));
  EXPECT_EQ(stand_in.commands()[0].fields, (std::vector<std::string>{"CLIENT.TXT", "0"}));
  EXPECT_EQ(stand_in.commands()[2].fields, (std::vector<std::string>{"BACK.TXT", "0"}));
}

TEST_F(GuiTransfer, ReceiverOverwritesOnlyWithFlag128) {
  write_file("KEEP.TXT", "old\n");
  write_file(client_dir_.file("KEEP.TXT"), "new\n");
  start_zmodem_client();
  EXPECT_EQ(TUI_extention(91, "KEEP.TXT;;0;", 12), 0);
  EXPECT_EQ(qrt_test::read_file("KEEP.TXT"), "old\n");
  EXPECT_EQ(TUI_extention(91, "KEEP.TXT;;128;", 14), 0);
  EXPECT_EQ(qrt_test::read_file("KEEP.TXT"), "new\n");
  finish();
  ASSERT_EQ(stand_in.numbers(), (std::vector<int>{91, 92, 91, 92}));
  EXPECT_EQ(stand_in.commands()[2].fields, (std::vector<std::string>{"KEEP.TXT", "128"}));
}

TEST_F(GuiTransfer, HostProgramsUnderTheAllowList) {
  {
    std::ofstream(job_dir_.file("oscalls")) << "+rz\n";
  }
  ASSERT_EQ(OSCmdInitialize(job_dir_.file("oscalls").c_str()), 0);
  write_file("A.TXT", "a");
  start_client();
  // sz is refused; the client is still told the end.
  EXPECT_EQ(TUI_extention(90, "A.TXT;A;2;", 10), kErrRefusedByOSCalls);
  finish();
  ASSERT_EQ(stand_in.numbers(), (std::vector<int>{90, 92}));
  EXPECT_EQ(stand_in.commands()[0].fields[1], "2");
}

}  // namespace
