// Terminal definition reader: defaults, byte lists, keyword rules and the
// cursor address it hands to the screen manager.
#include "base/base_state.h"
#include "screen/keyboard_map.h"
#include "screen/screen_hooks.h"
#include "screen/screen_manager.h"
#include "screen/screen_memory.h"
#include "screen/sm_record.h"
#include "screen/screen_scrolling.h"
#include "screen/screen_state.h"
#include "screen/sm_setters.h"
#include "screen/terminal_def.h"
#include "support/fresh_job.h"
#include "support/raised_error.h"
#include "support/scratch_files.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string g_out;
int capture(const char* bytes, int n) {
  g_out.append(bytes, static_cast<std::size_t>(n));
  return n;
}

class TdfTest : public qrt_test::FreshJob {
 protected:
  void TearDown() override {
    SM_UnInitialise();
    FreshJob::TearDown();
  }
  std::string write(const std::string& text, const char* name = "t.tdf") {
    fs::path p = dir_ / name;
    std::ofstream(p) << text;
    return p.string();
  }
  int read(const std::string& text) {
    std::string p = write(text);
    testing::internal::CaptureStdout();
    int rc = uVDU_INIT(p.c_str());
    printed_ = testing::internal::GetCapturedStdout();
    return rc;
  }
  int switch_to(const std::string& path) {
    testing::internal::CaptureStdout();
    int rc = uNEWtdf(path.c_str(), static_cast<int>(path.size()));
    printed_ = testing::internal::GetCapturedStdout();
    return rc;
  }
  // The fatal code with which fn ends the job (from its fatal report), 0
  // when it returns.
  template <class F>
  int fatal_code_of(F&& fn) {
    EXPECT_EXIT(
        {
          if (chdir(dir_.c_str()) != 0) _exit(2);
          fn();
          _exit(0);
        },
        ::testing::ExitedWithCode(1), "");
    for (const auto& e : fs::directory_iterator(dir_)) {
      if (e.path().filename().string().rfind("ABORT.", 0) != 0) continue;
      std::string report = qrt_test::read_file(e.path());
      fs::remove(e.path());
      auto at = report.find("Q/RT Code = ");
      if (at != std::string::npos) return std::stoi(report.substr(at + 12));
    }
    return 0;
  }
  // A definition inquiry as its bytes, or its negative code as text.
  std::string inquire(const char* name, int size = 64) {
    unsigned char buf[64];
    buf[0] = 0xAA;
    int n = uVDUinq(name, buf, size);
    if (n < 0) return "code " + std::to_string(n) + (buf[0] == 0 ? " empty" : "");
    return std::string(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
  }
  std::string value(const char* kw) {
    int k = tdf_index(kw);
    return std::string(reinterpret_cast<const char*>(tdf_value(k)), static_cast<std::size_t>(uEXISTtab(k)));
  }
  qrt_test::TempDir scratch_;
  fs::path dir_ = scratch_.path;
  std::string printed_;
};

TEST_F(TdfTest, RemarksOnlyGiveTheDefaults) {
  ASSERT_EQ(read("rem first\nrem\n\n   \nrem last\n"), 0);
  TdfSizes s = tdf_sizes();
  EXPECT_EQ(s.nrow, 24);
  EXPECT_EQ(s.ncol, 80);
  EXPECT_EQ(s.ncrow, 24);
  EXPECT_EQ(s.nccol, 132);
  EXPECT_EQ(uSETpikey(), 27);
  EXPECT_EQ(uEXISTtab(tdf_index("cup_prefix")), 0);
}

TEST_F(TdfTest, ByteListsAndSizes) {
  ASSERT_EQ(read("nrow 19,1a\nncol 50\ncuf 1b 5b:43 : comment 41\nel abc \nesc 03\n"), 0);
  TdfSizes s = tdf_sizes();
  EXPECT_EQ(s.nrow, 25);
  EXPECT_EQ(s.ncrow, 26);
  EXPECT_EQ(s.ncol, 80);
  EXPECT_EQ(s.nccol, 132);
  // A ":" right after a pair is its separator; a ":" where an item would
  // begin starts a comment.
  EXPECT_EQ(value("cuf"), std::string("\x1b\x5b\x43"));
  // "a" is skipped, then "bc" followed by a blank is a byte.
  EXPECT_EQ(value("el"), std::string("\xbc"));
  EXPECT_EQ(uSETpikey(), 3);
}

TEST_F(TdfTest, LinesThatFailTheRead) {
  struct Case {
    std::string text;
    int line;
  } cases[] = {
      {"kbf 1b,41\nkbf 1b,42\n", 2},          // two kbf lines in a row
      {"at17 1b\n", 1},                        // attribute numbers stop at 16
      {"at0 1b\n", 1},
      {"cuf 1b\nrem\n", 2},                    // a bare word only after rem
      {"nosuchword 1b\n", 1},
      {"code octal\n", 1},
      {"order row col\n", 1},
      {"rem\n" + std::string(160, 'x') + "\n", 1},
      {"@(-0) 1b\n", 1},
      // Code numbers past the 32-bit range fail; 4294967317 never wraps to 21.
      {"@(-4294967317) 1b,5b,43\n", 1},
      {"rem\n@(-" + std::string(40, '9') + ") 1b\n", 2},
      // A screen of no rows or no columns, in either size.
      {"nrow 00\n", 1},
      {"rem\nncol 50,00\n", 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read(c.text), -1) << c.text;
    EXPECT_EQ(printed_, "\nvdu failed " + std::to_string(c.line) + "\n") << c.text;
  }
  EXPECT_EQ(uVDU_INIT((dir_ / "missing.tdf").c_str()), -1);
  // A file that cannot be read (a directory) fails after no lines, where an
  // empty file is a definition of the defaults.
  testing::internal::CaptureStdout();
  EXPECT_EQ(uVDU_INIT(dir_.c_str()), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nvdu failed 0\n");
  EXPECT_EQ(read(""), 0);
}

TEST_F(TdfTest, AcceptedForms) {
  EXPECT_EQ(read("rem\n" + std::string(159, 'x').replace(0, 4, "rem ") + "\n"), 0);
  ASSERT_EQ(read("kbt 19\nkbf 1b,5b,44\nkbf 1b,5b,43\nkbt 18\nat5 1b,5b,35,6d\n"), 0);
  EXPECT_EQ(tdf_key_pairs(), 2);
  ASSERT_EQ(read("@(-21) 1b,5b,43\n@( - 60 ) 1b,5b,69\n"), 0);
  EXPECT_EQ(value("cuf"), std::string("\x1b\x5b\x43"));
  unsigned char buf[16];
  EXPECT_EQ(uPRTget_at(60, buf), 3);
  EXPECT_EQ(uPRTspec_at_exist(61), 0);
}

// Files are read in blocks of 4096 bytes: a line may start in one and end
// in the next, and the last line may lack its newline.
TEST_F(TdfTest, LinesAcrossTheReadBlocksAndALastLineWithoutItsNewline) {
  std::string rems;
  while (rems.size() < 4090) rems += "REM " + std::string(60, 'x') + "\n";
  rems.resize(4090 - 4);
  rems += "\nrem\n";
  ASSERT_EQ(rems.size(), 4091u);
  ASSERT_EQ(read(rems + "CUF\t1B,5B,43\nEl 1b,5b,4b"), 0);
  EXPECT_EQ(value("cuf"), std::string("\x1b\x5b\x43"));
  EXPECT_EQ(value("el"), std::string("\x1b\x5b\x4b"));
  // A line too long is one too long however the blocks cut it.
  const int lines = static_cast<int>(std::count(rems.begin(), rems.end(), '\n'));
  EXPECT_EQ(read(rems + "rem " + std::string(200, 'y') + "\ncuf 1b\n"), -1);
  EXPECT_EQ(printed_, "\nvdu failed " + std::to_string(lines) + "\n");
}

// A byte list of n bytes on one line.
std::string bytes_line(const char* keyword, int n) {
  std::string line = keyword;
  for (int i = 0; i < n; ++i) line += i ? ",41" : " 41";
  return line + "\n";
}

TEST_F(TdfTest, TheValueStoreHolds1124BytesAndOneMoreEndsTheJob) {
  // 20 values of 52 bytes and one of 42 fill the store exactly (each value
  // takes its count and end bytes too).
  std::string full;
  for (int i = 0; i < 20; ++i) full += bytes_line("cuf", 52);
  ASSERT_EQ(read(full + bytes_line("cub", 42)), 0);
  EXPECT_EQ(uEXISTtab(tdf_index("cub")), 42);
  std::string over = write(full + bytes_line("cub", 43));
  EXPECT_EQ(fatal_code_of([&] { uVDU_INIT(over.c_str()); }), kErrTdfStoreFull);
}

TEST_F(TdfTest, AHundredKeyPairsFitAndTheNextEndsTheJob) {
  std::string pairs;
  for (int i = 0; i < 100; ++i) pairs += "kbf 1b," + std::to_string(10 + i % 90) + "\nkbt 41\n";
  ASSERT_EQ(read(pairs), 0);
  EXPECT_EQ(tdf_key_pairs(), 100);
  EXPECT_EQ(kb_map_entries(), 100);
  std::string over = write(pairs + "kbt 42\nkbf 1b,99\n");
  EXPECT_EQ(fatal_code_of([&] { uVDU_INIT(over.c_str()); }), kErrTdfStoreFull);
}

TEST_F(TdfTest, KeyPairsReachTheKeyboardMap) {
  ASSERT_EQ(read("kbf 1b,5b,41\nkbt 17\nkbt 1e,71\nkbf_f1 1b,4f,50\n"), 0);
  EXPECT_EQ(kb_map_entries(), 2);
  EXPECT_EQ(GetRawKeySeq(0x17), "\x1b[A");
  ASSERT_EQ(tdf_key_pairs(), 2);
  EXPECT_EQ(tdf_key_pair(1).kbf, "\x1bOP");
  EXPECT_EQ(tdf_key_pair(1).kbt, "\x1eq");
}

// Keys of 11 different first bytes raise 9179 once the definition is in
// force, as a switch to it (STMA 10) and the start of a job then have it:
// its keys, its sequences and its size, whatever was in force before.
TEST_F(TdfTest, ElevenLeadBytesRaiseTheirErrorOnceTheDefinitionIsInForce) {
  ASSERT_EQ(read("cuf 1b,43\nncol 28\n"), 0);
  std::string pairs = "cuf 1b,5b,43\nnrow 19\n";
  for (int i = 0; i < 11; ++i) pairs += "kbf " + std::to_string(10 + i) + ",41\nkbt 41\n";
  std::string path = write(pairs);
  testing::internal::CaptureStdout();
  int error = qrt_test::error_of([&] { uVDU_INIT(path.c_str()); });
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(error, kErrTooManyLeadBytes);
  EXPECT_EQ(kb_map_entries(), 11);
  EXPECT_EQ(tdf_key_pairs(), 11);
  EXPECT_EQ(sm_rec.caps.cuf, "\x1b[C");
  EXPECT_EQ(tdf_sizes().nrow, 25);
  EXPECT_EQ(tdf_sizes().ncol, 80);
}

TEST_F(TdfTest, TypeLinesAndABareRemAtTheStart) {
  struct Case {
    const char* text;
    int type;
  } cases[] = {
      {"rem\ntype vt\n", 6},
      {"type VT\n", 6},
      {"type dg\n", 4},
      {"type wyse50\n", 3},
      {"type ibm3151\n", 5},
      // The text is the rest of the line, comment included.
      {"type vt :x\n", 0},
  };
  for (const Case& c : cases) {
    SM_SetTerminalType(0);
    ASSERT_EQ(read(c.text), 0) << c.text;
    EXPECT_EQ(SM_GetTerminalType(), c.type) << c.text;
  }
  ASSERT_EQ(read("type gui\n"), 0);
  EXPECT_EQ(uGUI, 1);
}

TEST_F(TdfTest, GuiEscSetsTheReplyLeadIn) {
  ASSERT_EQ(read("rem\n"), 0);
  EXPECT_EQ(PSEUDO_ESC, '~');
  ASSERT_EQ(read("gui_esc 40 41\n"), 0);
  EXPECT_EQ(PSEUDO_ESC, '@');
  PSEUDO_ESC = '~';
}

TEST_F(TdfTest, AttributeCombinationsAndTheirCodes) {
  ASSERT_EQ(read("at5 1b,5b,35,6d\nat16 1b,5b,30,6d\n@(-54) 1b,34\n@(-56) 1b,30\n"), 0);
  EXPECT_EQ(inquire("at5"), "\x04\x1b[5m");
  EXPECT_EQ(inquire("AT16"), "\x04\x1b[0m");
  EXPECT_EQ(inquire("at3"), "\x02\x1b\x34");   // @(-54): underscore
  EXPECT_EQ(inquire("@(-54)"), "\x02\x1b\x34");
  EXPECT_EQ(inquire("at1"), "\x02\x1b\x30");   // @(-56): normal
  EXPECT_EQ(inquire("at4"), "code -2");
}

TEST_F(TdfTest, TheCalbrixModeRenumbersCodesOneWayForReadingAndPrinting) {
  is_CLBX = 1;
  ASSERT_EQ(read("@(-44) 1b,5b,37,6d\n@(-60) 1b,5b,35,69\n@(-54) 1b,5b,30,6d\n"), 0);
  // @(-44) is read as @(-57), the start of reverse, and printed as it.
  EXPECT_EQ(value("st_rev"), "\x1b[7m");
  EXPECT_EQ(calbrix_print_code(44), 57);
  EXPECT_EQ(inquire("@(-44)"), "\x04\x1b[7m");
  // @(-60) is stored as 97 and reached from 60 because 97 has a sequence.
  unsigned char buf[16];
  EXPECT_EQ(uPRTget_at(97, buf), 4);
  EXPECT_EQ(calbrix_print_code(60), 97);
  EXPECT_EQ(calbrix_print_code(61), 61);  // 48 has no sequence
  EXPECT_EQ(value("normal"), "\x1b[0m");  // 54 is read as 80
  is_CLBX = 0;
  EXPECT_EQ(calbrix_print_code(44), 44);
}

TEST_F(TdfTest, DefinitionInquiry) {
  ASSERT_EQ(read("code ascii\ncuf 1b,5b,43\nvdu 23,9c\nvdu 24,9d\nkbf 1b\nkbt 41\n"
                 "@(-60) 1b,5b,35,69\ntype vt\nrowoffset 2\nesc 03\n"),
            0);
  EXPECT_EQ(inquire("cuf"), "\x03\x1b[C");
  EXPECT_EQ(inquire("CUF"), "\x03\x1b[C");
  EXPECT_EQ(inquire("@(-21)"), "\x03\x1b[C");
  EXPECT_EQ(inquire("@(-60)"), "\x1b[5i");
  EXPECT_EQ(inquire("@(-61)"), "code -2 empty");
  EXPECT_EQ(inquire("kbf"), "code -5");
  EXPECT_EQ(inquire("kbt"), "code -5");
  EXPECT_EQ(inquire("nosuch"), "code -2 empty");
  EXPECT_EQ(inquire("vdu"), "\x23\x9c\x24\x9d");
  EXPECT_EQ(inquire("vdu", 4), "code -4");
  EXPECT_EQ(inquire("code"), "\x01" "a");
  EXPECT_EQ(inquire("order"), "\x01r");
  EXPECT_EQ(inquire("type"), "vt");
  EXPECT_EQ(inquire("rowoffset"), "\x02");
  EXPECT_EQ(inquire("cursor_up"), "\x17");
  EXPECT_EQ(inquire("el"), "");
  EXPECT_EQ(inquire("cuf", 3), "code -4");
}

TEST_F(TdfTest, AFailedSwitchKeepsTheOldDefinitionKeyMapAndScreenManager) {
  ASSERT_EQ(read("cuf 1b,5b,43\nkbf 1b,5b,41\nkbt 17\nnrow 19\n"), 0);
  auto old_in_force = [&] {
    EXPECT_EQ(value("cuf"), "\x1b[C");
    EXPECT_EQ(kb_map_entries(), 1);
    EXPECT_EQ(sm_rec.caps.cuf, "\x1b[C");
    EXPECT_EQ(tdf_sizes().nrow, 25);
  };
  EXPECT_EQ(switch_to((dir_ / "missing.tdf").string()), -1);
  old_in_force();
  EXPECT_EQ(switch_to(write("cuf 1b,43\nkbf 1b,4f\nkbf 1b,50\n", "bad.tdf")), -1);
  EXPECT_EQ(printed_, "\nvdu failed 3\n");
  old_in_force();
  // A good file replaces all of it; sizes it does not give are the defaults.
  EXPECT_EQ(switch_to(write("cuu 1b,41\n", "good.tdf")), 0);
  EXPECT_EQ(value("cuf"), "");
  EXPECT_EQ(kb_map_entries(), 0);
  EXPECT_EQ(sm_rec.caps.cuf, "");
  EXPECT_EQ(sm_rec.caps.cuu, "\x1b\x41");
  EXPECT_EQ(tdf_sizes().nrow, 24);
}

TEST_F(TdfTest, OffsetsAndKeyCodesOutliveASwitchThatDoesNotSetThem) {
  ASSERT_EQ(read("rowoffset 31\ncursor_left 99\nstma4_4 300\n"), 0);
  EXPECT_EQ(uCURSOR_left, 99);
  EXPECT_EQ(uPunpend, 300 & 0xff);
  EXPECT_EQ(switch_to(write("cuf 1b\n", "next.tdf")), 0);
  EXPECT_EQ(tdf_sizes().rowoffset, 31);
  EXPECT_EQ(uCURSOR_left, 99);
}

TEST_F(TdfTest, CursorKeysAreTheCalbrixSpecialKeysSixAndSeven) {
  static int special[11];
  std::fill(std::begin(special), std::end(special), -2);
  ScreenHooks& h = screen_hooks();
  const ScreenHooks kept = h;
  h.calbrix_set_special = [](int i, int key) {
    special[i] = key;
    return 0;
  };
  // Whatever the value: 0 leaves the key code as it is and still sets it.
  ASSERT_EQ(read("cursor_left 21\ncursor_right 0\n"), 0);
  h = kept;
  EXPECT_EQ(special[6], 21);
  EXPECT_EQ(special[7], 0);
  EXPECT_EQ(uCURSOR_left, 21);
  EXPECT_EQ(special[5], -2);
}

TEST_F(TdfTest, TheInitSequenceStartsTheScreenAndEntriesCanBeSentRaw) {
  ASSERT_EQ(read("init 1b,63\ncuf 1b,5b,43\n"), 0);
  // The screen manager holds it until its first flush.
  EXPECT_EQ(printed_, "");
  testing::internal::CaptureStdout();
  SM_FlushBuffer();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\x1b\x63");
  testing::internal::CaptureStdout();
  uPRTtab(tdf_index("cuf"));
  uPRTtab(tdf_index("cub"));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\x1b[C");
}

TEST_F(TdfTest, RollOnAndOffSendTheDefinitionsSequences) {
  ASSERT_EQ(read("roll_on 1b,5b,3f,37,68\n@(-42) 1b,5b,3f,37,6c\n"), 0);
  testing::internal::CaptureStdout();
  uROLLoff();
  EXPECT_EQ(SM_GetRoll(), 0);
  uROLLon();
  EXPECT_EQ(SM_GetRoll(), 1);
  SM_FlushBuffer();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\x1b[?7l\x1b[?7h");
}

// A switch that keeps the screen leaves the terminal alone: no init
// sequence, no erase; the screen memory keeps what it showed, in its rows
// whatever the screen scrolled. The clearing switch lays the screen out anew
// and sends the new init sequence.
TEST_F(TdfTest, ASwitchThatKeepsTheScreenSendsNothingAndKeepsItsContents) {
  const std::string demo = qrt_test::read_file(QRT_DEMO_DIR "/ansi.tdf");
  ASSERT_EQ(read(demo + "init 1b,63\n"), 0);
  g_out.clear();
  sm_rec.fn_output = capture;
  SM_RollOn();
  SM_CursorPosition(23, 0);
  SM_WriteString("BOTTOM");
  SM_NewLine();  // the ring's origin moves: the text stands on row 22 now
  SM_CursorPosition(3, 4);
  SM_WriteString("KEPT");
  SM_FlushBuffer();
  ASSERT_EQ(SM_GetChar(22, 0), 'B');
  const std::string next = write(demo + "init 1b,64\nmode132 01\n", "next.tdf");
  testing::internal::CaptureStdout();
  EXPECT_EQ(tdf_switch_keeping_screen(next.c_str(), static_cast<int>(next.size())), 0);
  SM_FlushBuffer();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(uChangingTdfAndCls(), 1);
  EXPECT_EQ(SM_GetChar(3, 4), 'K');
  EXPECT_EQ(SM_GetChar(22, 0), 'B');
  EXPECT_EQ(SM_GetChar(23, 0), ' ');
  EXPECT_EQ(uEXISTtab(tdf_index("mode132")), 1);
  EXPECT_TRUE(sm_rec.stored_ch.empty());
  // The screen keeps its scroll region too: a new line on row 0 scrolls
  // nothing.
  SM_CursorPosition(0, 0);
  SM_NewLine();
  EXPECT_EQ(SM_GetChar(3, 4), 'K');
  // A definition that cannot be read changes nothing.
  const std::string none = (dir_ / "none.tdf").string();
  EXPECT_EQ(tdf_switch_keeping_screen(none.c_str(), static_cast<int>(none.size())), -1);
  EXPECT_EQ(SM_GetChar(3, 4), 'K');
  EXPECT_TRUE(sm_rec.stored_ch.empty());
  EXPECT_EQ(uChangingTdfAndCls(), 1);
  // The clearing switch.
  EXPECT_EQ(switch_to(write("init 1b,65\n", "third.tdf")), 0);
  testing::internal::CaptureStdout();
  SM_FlushBuffer();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\x1b\x65");
  EXPECT_EQ(SM_GetChar(3, 4), ' ');
}

// With trace bit 32, and standard error no terminal, every byte of screen
// output is copied to standard error from the next definition on; without
// it the copy stops.
TEST_F(TdfTest, TraceBit32CopiesScreenOutputToStandardError) {
  ScreenHooks& h = screen_hooks();
  const auto kept = h.trace_flags;
  const std::string err = (dir_ / "stderr").string();
  const int file = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(file, 0);
  const int saved = ::dup(STDERR_FILENO);
  ::dup2(file, STDERR_FILENO);
  ::close(file);
  for (int bits : {32 | 64, 64}) {
    h.trace_flags = bits & 32 ? [] { return 32 | 64; } : [] { return 64; };
    testing::internal::CaptureStdout();
    ASSERT_EQ(uVDU_INIT(write("cuf 1b,5b,43\n").c_str()), 0);
    SM_WriteString(bits & 32 ? "COPIED" : "ALONE");
    SM_FlushBuffer();
    EXPECT_NE(testing::internal::GetCapturedStdout().find(bits & 32 ? "COPIED" : "ALONE"), std::string::npos);
  }
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  h.trace_flags = kept;
  const std::string copied = qrt_test::read_file(err);
  EXPECT_NE(copied.find("COPIED"), std::string::npos) << copied;
  EXPECT_EQ(copied.find("ALONE"), std::string::npos) << copied;
}

TEST_F(TdfTest, CharacterMapAndItsInverse) {
  ASSERT_EQ(read("vdu 23,9c\n"), 0);
  int c = 0x23;
  uFILTER_ch(c);
  EXPECT_EQ(c, 0x9c);
  int other = 'A';
  uFILTER_ch(other);
  EXPECT_EQ(other, 'A');
  EXPECT_EQ(vdu_invert(0x9c), 0x23);
  // A run of text stops at its first mapped byte.
  const unsigned char text[] = "AB#CD";
  EXPECT_EQ(uFILTER_unmapped(text, 5), 2);
  EXPECT_EQ(uFILTER_unmapped(text + 3, 2), 2);
  EXPECT_EQ(uFILTER_unmapped(text, 0), 0);
}

TEST_F(TdfTest, CursorAddressOfTheDemoTerminal) {
  fs::path demo = fs::path(QRT_SOURCE_DIR) / "share" / "demo" / "ansi.tdf";
  testing::internal::CaptureStdout();
  ASSERT_EQ(uVDU_INIT(demo.c_str()), 0);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(uSETpikey(), 3);  // Ctrl-C interrupts
  g_out.clear();
  sm_rec.fn_output = capture;
  uHWcup(0, 0);
  uHWcup(23, 79);
  SM_FlushBuffer();
  EXPECT_EQ(g_out, "\x1b[1;1H\x1b[24;80H");
}

TEST_F(TdfTest, ACommentMayFollowTheOrderAsAnyValue) {
  ASSERT_EQ(read("order      col,row                                  : row,col or col,row\n"
                 "code       binary                                   : ascii or binary\n"),
            0)
      << printed_;
  EXPECT_EQ(inquire("order"), "\x01" "c");
  EXPECT_EQ(inquire("code"), "\x01" "b");
}

TEST_F(TdfTest, BinaryAddressingWithOffsets) {
  ASSERT_EQ(read("code binary\norder col,row\ncup_prefix 1b,3d\nrowoffset 31\ncoloffset 31\n"), 0);
  g_out.clear();
  sm_rec.fn_output = capture;
  uHWcup(2, 5);
  SM_FlushBuffer();
  EXPECT_EQ(g_out, std::string("\x1b=") + static_cast<char>(32 + 5) + static_cast<char>(32 + 2));
}

}  // namespace

namespace {

// Read-outs before any definition is read give the defaults (the input
// start-up asks for the interrupt key that early).
TEST(TdfBeforeRead, EmptyValuesAndDefaultKey) {
  EXPECT_EQ(uSETpikey(), 27);
  EXPECT_EQ(uEXISTtab(tdf_index("cuf")), 0);
  unsigned char buf[8];
  EXPECT_EQ(uPRTget_at(60, buf), 0);
}

}  // namespace
