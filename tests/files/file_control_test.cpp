// The file control table as this job sees it.
#include "files/file_control.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "files/open_file.h"
#include "support/channel_job.h"

namespace {

using FileControlTest = qrt_test::ChannelJob;

TEST_F(FileControlTest, AFileIsOpenWhileAChannelHasIt) {
  std::ofstream(in_data("OTHER")) << "x";
  ASSERT_EQ(uOPENF("held", 1, 0), 0);
  struct stat held {}, other {};
  ASSERT_EQ(stat(in_data("HELD").c_str(), &held), 0);
  ASSERT_EQ(stat(in_data("OTHER").c_str(), &other), 0);
  EXPECT_EQ(uFileIsOpen(held), 1);
  EXPECT_EQ(uFileIsOpen(other), 0);
  // Registrations succeed while the table holds only this job.
  EXPECT_EQ(uFCshare(1, uCCB[1].fd, held), 0);
  EXPECT_EQ(uFCexclusive(1, uCCB[1].fd, held), 0);
  uCLOSEall();
  EXPECT_EQ(uFileIsOpen(held), 0);
}

}  // namespace
