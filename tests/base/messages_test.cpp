/*
 * Looks up error texts by number in two kinds of file, numbered records named by BBERM and text
 * lines named by BBQRTERM or BBQRBERM, and then raises errors to see where they land. The fixture
 * writes scratch files, points the settings at them and reads texts back through uBER. A numbered
 * file stays open between look-ups, so a test that changes BBERM closes it before reading again.
 * Raised errors and stops leave by throwing LoopJump, whose code is compared along with global
 * handler state such as on_err, ikey_or_err and onret_ln.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "base/base_hooks.h"
#include "base/config.h"
#include "base/errors.h"
#include "base/job_state.h"
#include "base/messages.h"
#include "base/run_mode.h"
#include "shell/program_commands.h"
#include "support/scratch_files.h"

namespace {

class Messages : public ::testing::Test {
 protected:
  // Open files, settings and the run mode outlive a single test, so they are put back both before
  // and after.
  void SetUp() override {
    config_clear();
    uBERclose();
    uni_mode = 0;
    uZeroErrLineCurr();
  }
  void TearDown() override {
    for (const char* n : {"BBERM", "BBQRTERM", "BBQRBERM"}) unsetenv(n);
    uBERclose();
    uni_mode = 0;
  }
  // A numbered file with the given records (record number, raw bytes).
  std::string numbered(const std::vector<std::pair<int, std::string>>& records, int count) {
    // Starts with NUL bytes throughout, so a record not listed reads as empty. Record n begins at
    // byte n * kMsgRecord; n must be below count and the text must fit in one record.
    std::string data(static_cast<std::size_t>(count) * kMsgRecord, '\0');
    for (const auto& [n, text] : records) data.replace(static_cast<std::size_t>(n) * kMsgRecord, text.size(), text);
    std::string path = dir_ + "/erm";
    // The temporary stream closes at the end of this statement, so the data is written out before
    // the path is handed back.
    std::ofstream(path, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
    return path;
  }
  std::string text_file(const std::string& body, const char* name = "qrterm") {
    std::string path = dir_ + "/" + name;
    std::ofstream(path) << body;
    return path;
  }
  static std::string ber(int n) {
    char buf[kErrTextMax + 1];
    uBER(n, buf, sizeof buf);
    return buf;
  }
  static std::string missing(int n) {
    char buf[200];
    std::snprintf(buf, sizeof buf, ErrMsgFilesError, n);
    return buf;
  }
  // Must stay declared before dir_, whose initialiser reads its path; members are initialised in
  // order of declaration.
  qrt_test::TempDir scratch_;
  std::string dir_ = scratch_.path.string();
};

TEST_F(Messages, NumberedRecordsThenTheTextFile) {
  setenv("BBERM", numbered({{20, "Hello<33>"}, {257, "Host one"}, {30, ""}}, 258).c_str(), 1);
  setenv("BBQRTERM",
         text_file("# comment\n30 Thirty from text\n9500 Big one\n40 Beyond the records\n").c_str(), 1);
  EXPECT_EQ(ber(20), "Hello!");
  EXPECT_EQ(ber(-1), "Host one");             // host error -1 is record 257
  EXPECT_EQ(ber(30), "Thirty from text");     // an empty record falls back
  EXPECT_EQ(ber(9500), "Big one");            // above 9000: text file only
  EXPECT_EQ(ber(21), missing(21));            // in neither file
  // The file now holds records 0 to 20, so 40 lies past its end. It is written to the same path as
  // before, and the close below makes the next look-up open it afresh.
  setenv("BBERM", numbered({{20, "Hello"}}, 21).c_str(), 1);
  uBERclose();
  EXPECT_EQ(ber(40), "Beyond the records");   // short read falls back too
}

// A Calbrix message file holds message n at record n - 1: in the Calbrix
// mode a file whose record 0 is not empty is read so; one with an empty
// record 0, and every file outside the mode, at record n.
TEST_F(Messages, CalbrixFilesAreReadOneRecordLowerInTheMode) {
  struct Row {
    const char* name;
    int calbrix;
    bool record0;  // record 0 holds a text
    const char* eleven;
  };
  const Row rows[] = {
      {"outside the mode", 0, true, "Record eleven"},
      {"in the mode", 1, true, "Record ten"},
      {"in the mode, record 0 empty", 1, false, "Record eleven"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::vector<std::pair<int, std::string>> records = {{10, "Record ten"}, {11, "Record eleven"}};
    // Records 10 and 11 are filled in all rows, so the text returned for message 11 shows which
    // record was read.
    if (r.record0) records.push_back({0, "Record zero"});
    setenv("BBERM", numbered(records, 12).c_str(), 1);
    is_CLBX = r.calbrix;
    uBERclose();
    const std::string text = ber(11);
    // Put back here because the fixture does not set the mode itself; left at 1 it would shift the
    // record numbers in later tests.
    is_CLBX = 0;
    uBERclose();
    EXPECT_EQ(text, r.eleven);
  }
}

// Lines with the same number join with a newline while they follow one another. Number 21 ends the
// run, so the later line for 20 is left out. A number with no line gives -1.
TEST_F(Messages, TextFileLinesOfOneNumberJoin) {
  setenv("BBQRBERM", text_file(": note\n20 first line\n20 second line\n21 other\n20 not joined\n", "alt").c_str(),
         1);
  char buf[kErrTextMax + 1];
  EXPECT_EQ(uRead_Message(20, buf, 1), 0);
  EXPECT_STREQ(buf, "first line\nsecond line");
  EXPECT_EQ(uRead_Message(22, buf, 1), -1);
  // BBQRTERM wins over BBQRBERM.
  setenv("BBQRTERM", text_file("20 preferred\n").c_str(), 1);
  // No close is needed here: the changed text file setting takes effect at the next read.
  EXPECT_EQ(uRead_Message(20, buf, 1), 0);
  EXPECT_STREQ(buf, "preferred");
}

TEST_F(Messages, NoFilesGiveTheMissingText) {
  char buf[kErrTextMax + 1];
  EXPECT_EQ(uHVerr(77, buf, sizeof buf, 1), 1);
  EXPECT_EQ(std::string(buf), "Error 77. QRT error msg files not set up (refer to BBQRTERM and BBERM) -  ");
  // A size of 10 leaves room for nine characters and the terminating NUL, which is exactly "Error
  // 77.". The result is 1 for the cut text too.
  EXPECT_EQ(uHVerr(77, buf, 10, 1), 1);
  EXPECT_STREQ(buf, "Error 77.");  // at most size - 1 characters
}

TEST_F(Messages, ChangedSettingReopensTheNumberedFile) {
  setenv("BBERM", numbered({{5, "old"}}, 6).c_str(), 1);
  EXPECT_EQ(ber(5), "old");
  // A second path is needed because numbered() writes to the same name each time, which would
  // overwrite the file still open.
  std::string other = dir_ + "/erm2";
  {
    std::string data(6 * kMsgRecord, '\0');
    data.replace(5 * kMsgRecord, 3, "new");
    std::ofstream(other, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
  }
  setenv("BBERM", other.c_str(), 1);
  EXPECT_EQ(ber(5), "old");  // still the open file
  uPUTenv("BBQANY=1", 0);    // storing any entry closes it
  EXPECT_EQ(ber(5), "new");
}

// The case of the first letter decides the case of the whole replacement: "QrB" becomes "QRT" and
// "qRB" becomes "qrt". The letters must be adjacent, so "QR B" stays. Both words have three
// letters, so the change fits in the caller's buffer. The last check shows that uBER applies it to
// texts from a file.
TEST_F(Messages, QrbBecomesQrt) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"QRB error", "QRT error"}, {"see qrbterm", "see qrtterm"}, {"qRB", "qrt"},
               {"QrB and QRBQRB", "QRT and QRTQRT"}, {"QR B", "QR B"}};
  for (const Case& c : cases) {
    char buf[64];
    std::strcpy(buf, c.in);
    ConvertQRBtoQRTorSQL(buf);
    EXPECT_STREQ(buf, c.out) << c.in;
  }
  setenv("BBQRTERM", text_file("9100 The QRB file\n").c_str(), 1);
  EXPECT_EQ(ber(9100), "The QRT file");
}

TEST_F(Messages, ErrorTextWithAndWithoutPosition) {
  setenv("BBQRTERM", text_file("20 Bad thing\n").c_str(), 1);
  char buf[kErrTextMax + 1];
  uERmes1(20, buf);
  EXPECT_STREQ(buf, "ERROR 20 - Bad thing");
  uSETpnam("demo");
  set_error_position(3, 100, 0);
  uni_mode = 0;  // at the prompt the position is not shown
  uERmes1(20, buf);
  EXPECT_STREQ(buf, "ERROR 20 - Bad thing");
  uni_mode = 2;
  uERmes1(20, buf);
  EXPECT_STREQ(buf, "ERROR 20 - Bad thing At Line 100 In demo");
  // A text near the limit keeps the whole within 500 characters.
  setenv("BBQRTERM", text_file("20 " + std::string(498, 'x') + "\n").c_str(), 1);
  // The prefix "ERROR 20 - " takes 11 characters, so with 498 more the text reaches 509 before any
  // position is added. The end is cut and the prefix survives.
  uERmes1(20, buf);
  EXPECT_EQ(std::strlen(buf), static_cast<std::size_t>(kErrTextMax));
  EXPECT_EQ(std::string(buf).substr(0, 11), "ERROR 20 - ");
}

TEST_F(Messages, GeneratedDemoFilesAgree) {
  std::string demo = QRT_DEMO_DIR;
  setenv("BBERM", (demo + "/BASIC.ER").c_str(), 1);
  EXPECT_EQ(ber(14), "Not enough room in memory, a table or a stack");
  EXPECT_EQ(ber(1547), "Line too long");
  // With the numbered file unset and closed, the same message 14 has to come from the text file.
  unsetenv("BBERM");
  uBERclose();
  setenv("BBQRTERM", (demo + "/qrterm").c_str(), 1);
  EXPECT_EQ(ber(14), "Not enough room in memory, a table or a stack");
  EXPECT_EQ(ber(9131), "Terminal definition cannot be read");
  EXPECT_EQ(ber(-2), "No such file or directory");
}

// uRTERR's outcome in each run mode.
TEST_F(Messages, RaisedErrorsReachTheLoopWithTheirCode) {
  // In either mode uRTERR must leave by throwing; FAIL is reached when it returns instead.
  uni_mode = 1;
  try {
    uRTERR(44);
    FAIL();
  } catch (const LoopJump& j) {
    EXPECT_EQ(j.code, kLoopPrompt);  // immediate line: plain text, new prompt
    EXPECT_EQ(glob_get(kGlobLastError), 44);
  }
  uni_mode = 2;
  try {
    uRTERR(27);
    FAIL();
  } catch (const LoopJump& j) {
    EXPECT_EQ(j.code, kLoopAfterMessage);
    EXPECT_EQ(last_erno, 27);
  }
}

// An armed ON ERR takes the error; a second one inside the handler is 80.
TEST_F(Messages, OnErrHandlerAndErrorInsideIt) {
  // Static so that the lambda below can use it without a capture. It therefore keeps its contents
  // between runs and is cleared first.
  static std::vector<int32_t> jumps;
  jumps.clear();
  base_hooks().goto_line = [](int32_t line, int) {
    jumps.push_back(line);
    return line > 0;
  };
  base_hooks().current_position = [](int32_t* node, int32_t* no, int32_t* label) {
    *node = 7;
    *no = 70;
    *label = 0;
  };
  uni_mode = 2;
  on_err = 1;
  onerr_ln = 9;
  int codes[2] = {-1, -1};
  try {
    uRTERR(31);
  } catch (const LoopJump& j) {
    codes[0] = j.code;
  }
  EXPECT_EQ(ikey_or_err, 1);
  EXPECT_EQ(onret_ln, 7);
  try {
    // With ikey_or_err still set, this error counts as one inside the handler. It goes back to
    // node 7 and clears the flag, which gives the jumps 9 and then 7.
    uRTERR(32);
  } catch (const LoopJump& j) {
    codes[1] = j.code;
  }
  EXPECT_EQ(codes[0], kLoopResumeHandler);
  EXPECT_EQ(codes[1], kLoopAfterMessage);
  EXPECT_EQ(glob_get(kGlobLastError), kErrInHandler);
  EXPECT_EQ(glob_get(kGlobErrLine), 70);  // stopped where the first error was
  EXPECT_EQ(ikey_or_err, 0);
  EXPECT_EQ(jumps, (std::vector<int32_t>{9, 7}));
  // The hooks are global, so they are emptied to keep later tests from calling these lambdas.
  base_hooks() = BaseHooks{};
  on_err = 0;
}

TEST(HandlerState, SavedBigEndianAndDisarmedWithItsLine) {
  onerr_ln = 0x01020304;
  unsigned char b[4];
  EXPECT_EQ(uEgerrlno(b), 4);
  EXPECT_EQ(b[0], 1);
  EXPECT_EQ(b[3], 4);
  const unsigned char neg[4] = {0xFF, 0xFF, 0xFF, 0xFE};
  uEpikeylno(neg);
  EXPECT_EQ(onikey_ln, -2);
  on_err = on_ikey = 1;
  onerr_ln = 12;
  onikey_ln = 13;
  uRM_ONXXX(13);
  EXPECT_EQ(on_ikey, 0);
  EXPECT_EQ(on_err, 1);
  uRM_ONXXX(12);
  EXPECT_EQ(on_err, 0);
}

TEST(HandlerState, StopInsideAndOutsideAHandler) {
  static std::vector<int32_t> jumps;
  jumps.clear();
  base_hooks().goto_line = [](int32_t line, int) {
    jumps.push_back(line);
    return true;
  };
  base_hooks().current_position = [](int32_t* node, int32_t* no, int32_t* label) {
    *node = 8;
    *no = 80;
    *label = 0;
  };
  int code = -1;
  try {
    uSTOP();
  } catch (const LoopJump& j) {
    code = j.code;
  }
  EXPECT_EQ(code, kLoopPrompt);
  EXPECT_EQ(stopat, 8);
  EXPECT_EQ(stopatLineNo, 80);
  EXPECT_TRUE(jumps.empty());
  // Inside a handler the stop position stays and the handler is left.
  stopat = 3;
  // The flag marks a handler as active, so uSTOP jumps to the return node 5, clears the flag and
  // leaves stopat at 3.
  ikey_or_err = 1;
  onret_ln = 5;
  EXPECT_THROW(uSTOP(), LoopJump);
  EXPECT_EQ(stopat, 3);
  EXPECT_EQ(ikey_or_err, 0);
  EXPECT_EQ(jumps, std::vector<int32_t>{5});
  base_hooks() = BaseHooks{};
}

}  // namespace
