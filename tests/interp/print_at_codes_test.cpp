// PRINT @ codes on file and printer channels, and the @(x,y) selectors the
// terminal statements would take.
#include "interp/print_at_codes.h"

#include "base/error_numbers.h"
#include "files/channels.h"
#include "screen/printer_def.h"
#include "support/console_capture.h"
#include "support/print_channel_lines.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

class PrintAt : public gen_test::PrintChannelLines {
 protected:
  void TearDown() override {
    uPdfMemFree();
    PrintChannelLines::TearDown();
  }
};

TEST_F(PrintAt, FileChannelsGetAFormFeedOrNothing) {
  ASSERT_EQ(run_line("PRINT FILE(1),@(-30);\"A\";@(5,5);\"B\";@(7);\"C\""), 0);
  EXPECT_EQ(file(), "\fABC\n");
}

// The lowest number names no code (its negation does not fit a code): it
// sends nothing, alone or as the row of a cursor address.
TEST_F(PrintAt, TheLowestNumberSendsNothing) {
  ASSERT_EQ(run_line("PRINT FILE(1),@(-2147483648);\"A\";@(1,-2147483648);\"B\""), 0);
  EXPECT_EQ(file(), "AB\n");
  qrt_test::ConsoleCapture screen;
  ASSERT_EQ(run_line("PRINT @(-2147483648);\"A\";@(1,-2147483648);\"B\""), 0);
  EXPECT_EQ(qrt_test::ConsoleCapture::text(), "AB\n");
}

TEST_F(PrintAt, APrinterChannelGetsItsPrintersSequence) {
  const std::string pdf = dir.file("printers.pdf");
  std::ofstream(pdf) << "type 2\ninit 1b,45\n@(-101) 1b,26,6c,31,4f\n";
  ASSERT_EQ(uPDF_INIT(pdf.c_str()), 0);
  uStorePrtType(1, 2);
  // The code of a type without a sequence sends nothing; a ";" before it
  // still keeps the line open.
  ASSERT_EQ(run_line("PRINT FILE(1),@(-101);\"A\";@(-102)"), 0);
  EXPECT_EQ(file(), "\x1b&l1OA");
}

TEST_F(PrintAt, TerminalStatementSelectorsAreNotReached) {
  const struct {
    const char* line;
    int error;
  } cases[] = {{"PRINT @(1,-1)", kErrBadOperand}, {"PRINT @(0,-10)", kErrBadOperand},
               {"PRINT @(1,-18)", kErrBadOperand}, {"INPUT @(1,-4),A", kErrBadOperand},
               {"PRINT @(1,-32)", 0}, {"PRINT @(1,0)", 0}};
  for (const auto& c : cases) EXPECT_EQ(run_line(c.line), c.error) << c.line;
}

}  // namespace
