// CLOSE of one channel and of all of them.
#include "files/channel_close.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "base/errors.h"
#include "files/channels.h"
#include "files/open_file.h"
#include "files/print_buffer.h"
#include "files/printers.h"
#include "support/channel_job.h"
#include "support/child_signal.h"
#include "support/raised_error.h"

namespace {

using qrt_test::ChannelJob;
using qrt_test::error_of;
using qrt_test::read_file;

class CloseTest : public ChannelJob {
 protected:
  // The spool command leaves the child signal ignored.
  qrt_test::ChildSignalKept child_signal;
  // A failed ASSERT leaves only this helper, not the test that called it. The files are F0, F3 and
  // F15, one for each channel number.
  void open_three() {
    for (int c : {0, 3, 15}) ASSERT_EQ(uOPENF(("F" + std::to_string(c)).c_str(), c, 0), 0) << c;
  }
  // The terminal channel is left out, so 0 means that nothing but the terminal is open.
  int open_count() {
    int n = 0;
    for (int c = 0; c < MAX_CHAN; ++c) n += c != kTermChan && uCCB[c].fd != -1;
    return n;
  }
};

TEST_F(CloseTest, OneChannel) {
  open_three();
  uCLOSEit(1, 3, 1);
  EXPECT_EQ(uCCB[3].fd, -1);
  EXPECT_EQ(uCCB[3].kind, 0);
  EXPECT_EQ(open_count(), 2);
  // A channel in range but already closed gives a different error from a number out of range.
  // MAX_CHAN is itself the first number too high.
  EXPECT_EQ(error_of([&] { uCLOSEit(1, 3, 1); }), kErrChannelNotOpen);
  EXPECT_EQ(error_of([&] { uCLOSEit(1, MAX_CHAN, 1); }), kErrChannelRange);
  EXPECT_EQ(error_of([&] { uCLOSEit(1, -1, 1); }), kErrChannelRange);
}

TEST_F(CloseTest, TerminalChannelClosesAllButItself) {
  open_three();
  // With N in BBCLOSEALL, closing the terminal channel leaves the three files open; once the
  // setting is gone, the same call closes them.
  setenv("BBCLOSEALL", "N", 1);
  uCLOSEit(1, kTermChan, 1);
  EXPECT_EQ(open_count(), 3);
  unsetenv("BBCLOSEALL");
  uCLOSEit(1, kTermChan, 1);
  EXPECT_EQ(open_count(), 0);
  EXPECT_EQ(uCCB[kTermChan].fd, 1);
  // CLOSE without a channel closes them all, whatever BBCLOSEALL says.
  open_three();
  setenv("BBCLOSEALL", "N", 1);
  uCLOSEit(0, 0, 1);
  EXPECT_EQ(open_count(), 0);
}

TEST_F(CloseTest, SpooledPrinterIsSpooledOnce) {
  const std::string script = root + "/spool.sh";
  // The script appends each argument followed by a bar, then the content of the file named first.
  // Because it appends, a second spooling would lengthen the log and fail the comparison.
  std::ofstream(script) << "#!/bin/sh\nprintf '%s|' \"$@\" >> " << root << "/spool.log\ncat \"$1\" >> " << root
                        << "/spool.log\n";
  chmod(script.c_str(), 0755);
  setenv("BBSPOOL", script.c_str(), 1);
  setenv("BBTMP", root.c_str(), 1);
  ASSERT_EQ(uOPENF("$LP", 5, 1), 0);
  const std::string name = uCCB[5].name;
  // The channel's name holds the spool file up to the first blank.
  const std::string file = name.substr(0, name.find(' '));
  uTEXT_ch(5, 'X');
  uCLOSEit(1, 5, 1);
  EXPECT_EQ(read_file(root + "/spool.log"), file + "|LP|X");
}

TEST_F(CloseTest, DirectPrinterGetsItsCloseString) {
  const std::string device = in_data("@PRN");
  std::ofstream(device) << "";
  std::ofstream(root + "/close.txt") << "BYE";
  setenv("BBPCLOSE", (root + "/close.txt").c_str(), 1);
  uPRNinit();
  ASSERT_EQ(uOPENF("@PRN", 6, 1), 0);
  // Kinds are compared modulo 30, so 21 and 51 would both pass.
  ASSERT_EQ(uCCB[6].kind % 30, 21);
  uTEXT_ch(6, 'X');
  uCLOSEit(1, 6, 1);
  // BBPCLOSE names a file, and it is that file's content, BYE, that follows the X.
  EXPECT_EQ(read_file(device), "XBYE");
}

}  // namespace
