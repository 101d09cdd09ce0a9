// Printer definitions: the sequences of each printer type and the lines that
// fail the read.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/error_numbers.h"
#include "screen/printer_def.h"
#include "support/fresh_job.h"
#include "support/scratch_files.h"

namespace fs = std::filesystem;

namespace {

class PdfTest : public qrt_test::FreshJob {
 protected:
  void TearDown() override {
    uPdfMemFree();
    FreshJob::TearDown();
  }
  std::string write(const std::string& text) {
    std::string p = scratch_.file("printers.pdf");
    std::ofstream(p) << text;
    return p;
  }
  int read(const std::string& text) {
    std::string p = write(text);
    testing::internal::CaptureStdout();
    int rc = uPDF_INIT(p.c_str());
    printed_ = testing::internal::GetCapturedStdout();
    return rc;
  }
  // The sequence asked for, or its code as text.
  std::string get(int type, int code, int what) {
    unsigned char buf[256];
    buf[0] = 0xAA;
    int n = uPRTget_at_pdf(type, code, buf, what);
    if (n < 0) return "code " + std::to_string(n) + (buf[0] == 0 ? " empty" : "");
    return std::string(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
  }
  qrt_test::TempDir scratch_;
  std::string printed_;
};

TEST_F(PdfTest, SequencesOfEachType) {
  ASSERT_EQ(read("rem printers\n\nType 2\ninit 1b,45\n  @( -101 ) 1b,26,6c,31,4f\n"
                 "type 7 laser\ninit 1b,40\tterm 0c\nterm 0c\n"),
            0);
  EXPECT_EQ(get(2, 0, 1), "\x1b\x45");
  EXPECT_EQ(get(2, 101, 0), "\x1b&l1O");
  EXPECT_EQ(get(2, 102, 0), "");
  EXPECT_EQ(get(2, 0, 2), "");
  EXPECT_EQ(get(3, 101, 0), "code -1 empty");
  EXPECT_EQ(get(2, 0, 3), "code -1");
  // Only a line's own value is read: the init line's "term" is bytes of it.
  EXPECT_EQ(get(7, 0, 1), std::string("\x1b\x40\x0c"));
  EXPECT_EQ(get(7, 0, 2), "\x0c");
}

TEST_F(PdfTest, LinesThatFailTheRead) {
  std::string codes = "type 1\n";
  for (int n = 100; n < 120; ++n) codes += "@(-" + std::to_string(n) + ") 1b\n";
  struct Case {
    std::string text;
    int line;
  } cases[] = {
      {codes + "@(-100) 1b\n", 22},  // a 21st code for one type
      {"type 1\n@(-99) 1b\n", 2},
      {"type 1\n@(-120) 1b\n", 2},
      {"init 1b\ntype 1\n", 1},      // before the first type
      {"type 1\nreset 1b\n", 2},
      {"rem\n", -1},                 // no type at all
      {"type 1\n" + std::string(501, 'x') + "\n", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read(c.text), -1) << c.text;
    EXPECT_EQ(printed_, "\nBBPDF failed " + std::to_string(c.line) + "\n") << c.text;
  }
  EXPECT_EQ(uPDF_INIT(scratch_.file("missing.pdf").c_str()), -1);
  // A failed read leaves no definitions.
  EXPECT_EQ(get(1, 100, 0), "code -1 empty");
  EXPECT_EQ(read("type 1\n" + std::string(500, ' ') + "\n@(-100) 41\n"), 0);
  EXPECT_EQ(get(1, 100, 0), "A");
}

TEST_F(PdfTest, AValueBeyondTheStoreEndsTheJob) {
  // Each value of 164 bytes takes 166 of the type's 500: three fit.
  std::string value = "00";
  for (int i = 1; i < 164; ++i) value += ",41";
  std::string three = "type 1\ninit " + value + "\nterm " + value + "\n@(-100) " + value + "\n";
  ASSERT_EQ(read(three), 0);
  EXPECT_EQ(get(1, 100, 0).size(), 164u);
  std::string four = write(three + "@(-101) " + value + "\n");
  EXPECT_EXIT(
      {
        if (chdir(scratch_.path.c_str()) != 0) _exit(2);
        uPDF_INIT(four.c_str());
        _exit(0);
      },
      ::testing::ExitedWithCode(1), "");
  std::string report;
  for (const auto& e : fs::directory_iterator(scratch_.path))
    if (e.path().filename().string().rfind("ABORT.", 0) == 0) report += qrt_test::read_file(e.path());
  EXPECT_NE(report.find("Q/RT Code = " + std::to_string(kErrPrinterDefinition)), std::string::npos);
}

}  // namespace
