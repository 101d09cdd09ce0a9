// Immediate lines run with channel 1 open for output on a scratch file, as
// the PRINT tests use it: what the lines wrote is read back after the print
// buffer has been written out.
#pragma once

#include "files/channels.h"
#include "files/descriptor_pool.h"
#include "files/print_buffer.h"
#include "support/immediate_run_level.h"
#include "support/scratch_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace gen_test {

class PrintChannelLines : public RunLines {
 protected:
  void SetUp() override {
    RunLines::SetUp();
    ASSERT_FALSE(dir.path.empty());
    size_channel_table();
    uCCinit();
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    uCCB[1].fd = uCClog(1, fd);
    uCCB[1].kind = 1;
  }
  void TearDown() override {
    uCCcleanup();
    RunLines::TearDown();
  }
  // What channel 1's file holds.
  std::string file() {
    uCLRprtbuf();
    return qrt_test::read_file(path);
  }
  qrt_test::TempDir dir;
  std::string path = dir.file("output");
};

}  // namespace gen_test
