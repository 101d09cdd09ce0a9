// CALL "ICOBOL" in a real job: the run-time registers the package at start
// (package slot 3), and a program at the prompt reads a hand-made file.
#include <gtest/gtest.h>

#include <string>

#include "base/error_numbers.h"
#include "file_image.h"
#include "hex_fixture.h"
#include "support/message_texts.h"
#include "support/prompt_job.h"

using qrt_test::PromptJob;
using qrt_test::SessionEnv;

namespace {

TEST(ForeignSession, TheJobHasThePackage) {
  PromptJob job(SessionEnv{});
  ASSERT_TRUE(job.ok()) << job.raw();
  const std::string fixtures = QRT_FOREIGN_FIXTURES;
  foreign_writer::write_image((job.dir() / "cust.idx").string(),
                              foreign_writer::read_hex_fixture(fixtures + "/cisam_min.idx.hex"));
  foreign_writer::write_image((job.dir() / "cust.dat").string(),
                              foreign_writer::read_hex_fixture(fixtures + "/cisam_min.dat.hex"));
  EXPECT_EQ(job.type("$CALL S,\"ICOBOL\",31 \\ PRINT S"), " 37 \n");
  EXPECT_EQ(job.type("DIM R$(6) \\ CIOPEN \"cust\",0,H \\ CIGET H,0,\"KEY2\",R$,S \\ PRINT H;S;R$"), " 0  0 KEY2xy\n");
  // A second close has no st: its status -4 fails the CALL.
  const std::string shown = job.type("CINEXT H,0,R$,S \\ PRINT S \\ CICLOSE H \\ CICLOSE H");
  EXPECT_EQ(shown.rfind(" 1 \n", 0), 0u) << shown;
  EXPECT_NE(shown.find(qrt_test::message_text(kErrCall)), std::string::npos) << shown;
}

}  // namespace
