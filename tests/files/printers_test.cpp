// Printers: classes of names, spool files, the spool command and FLUSH.
#include "files/printers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>

#include "base/errors.h"
#include "files/channels.h"
#include "files/channel_close.h"
#include "files/files_hooks.h"
#include "files/open_file.h"
#include "files/print_buffer.h"
#include "support/channel_job.h"
#include "support/raised_error.h"

namespace {

using qrt_test::ChannelJob;
using qrt_test::read_file;

class PrintersTest : public ChannelJob {
 protected:
  // A spool command that appends its argument count, its arguments and the
  // spool file's bytes to a log.
  std::string spool_recorder() {
    std::string script = root + "/spool.sh";
    std::ofstream(script) << "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" >> " << root << "/spool.log\n"
                          << "cat \"$1\" >> " << root << "/spool.log\necho >> " << root << "/spool.log\n";
    chmod(script.c_str(), 0755);
    return script;
  }
  std::string spool_log() { return read_file(root + "/spool.log"); }
  void print(int chan, const std::string& text) {
    for (char c : text) uTEXT_ch(chan, c);
  }
};

TEST_F(PrintersTest, ClassesOfNames) {
  std::string ptype = root + "/ptype";
  // A type that is no number leaves the class direct; the last line needs
  // no line end.
  std::ofstream(ptype) << "LP2 7 DIRECT\nLP1 3 SPOOLED\nLP3 x SPOOLED\n  LP4\t5\tSPOOLED";
  struct Case {
    const char* name;
    const char* spool;
    const char* ptype;
    int cls;
  } cases[] = {
      {"$LP", nullptr, nullptr, kPrnDirect},  {"$LP", "lp", nullptr, kPrnSpooled},
      {"@CON", "lp", nullptr, kPrnConsole},   {"LP", "lp", nullptr, kPrnPlain},
      {":A:@LP", nullptr, nullptr, kPrnDirect}, {"LP1", "lp", ptype.c_str(), kPrnSpooled | 3},
      {"LP1", nullptr, ptype.c_str(), kPrnDirect | 3}, {"LP2", "lp", ptype.c_str(), kPrnDirect | 7},
      {"$LP", "lp", ptype.c_str(), kPrnPlain}, {"LP3", "lp", ptype.c_str(), kPrnDirect},
      {"LP4", "lp", ptype.c_str(), kPrnSpooled | 5},
  };
  for (const Case& c : cases) {
    if (c.spool) setenv("BBSPOOL", c.spool, 1);
    else unsetenv("BBSPOOL");
    if (c.ptype) setenv("BBPTYPE", c.ptype, 1);
    else unsetenv("BBPTYPE");
    EXPECT_EQ(chk_prn(c.name), c.cls) << c.name << " " << (c.spool ? "spooled" : "");
  }
}

TEST_F(PrintersTest, SpoolChannelNameSplits) {
  std::string word, rest;
  uSHargs("/tmp/LPTabc 'LP'", word, rest);
  EXPECT_EQ(word, "/tmp/LPTabc");
  EXPECT_EQ(rest, "LP");
  uSHargs("  f  ''a'b'", word, rest);
  EXPECT_EQ(word, "f");
  EXPECT_EQ(rest, "ab");
}

TEST_F(PrintersTest, SpooledOpenMakesAPrivateSpoolFile) {
  std::string tmp = root + "/tmp";
  std::filesystem::create_directory(tmp);
  setenv("BBTMP", tmp.c_str(), 1);
  setenv("BBSPOOL", spool_recorder().c_str(), 1);
  ASSERT_EQ(uOPENF("$LP", 5, 1), 0);
  EXPECT_EQ(uCCB[5].kind, 11);
  std::string name = uCCB[5].name;
  std::string file = name.substr(0, name.find(' '));
  EXPECT_EQ(file.rfind(tmp + "/LPT", 0), 0u) << name;
  EXPECT_EQ(name.substr(name.find(' ')), " 'LP'");
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(PrintersTest, SpoolCommandGetsTheFileAndThePrinterAsTwoArguments) {
  setenv("BBSPOOL", spool_recorder().c_str(), 1);
  std::string file = root + "/job;1";
  std::ofstream(file) << "X";
  std::string marker = root + "/INJECTED";
  uSPOOL((file + " 'LP';touch " + marker + ";'").c_str());
  EXPECT_EQ(spool_log(), "2|" + file + "|LP;touch " + marker + ";|X\n");
  EXPECT_EQ(access(marker.c_str(), F_OK), -1);
}

// The shell's place is taken by a recorder named sh on the path, so that the
// argument vector the shell would get can be read back.
TEST_F(PrintersTest, SpoolShellGetsTheCommandTextTheFileAndThePrinter) {
  std::string bin = root + "/bin";
  std::filesystem::create_directory(bin);
  std::ofstream(bin + "/sh") << "#!/bin/dash\nprintf '%s|' \"$0\" \"$@\" > " << root << "/spool.log\n";
  chmod((bin + "/sh").c_str(), 0755);
  std::string old_path = getenv("PATH") ? getenv("PATH") : "";
  setenv("PATH", (bin + ":" + old_path).c_str(), 1);
  setenv("BBSHELL", "sh", 1);
  setenv("BBSPOOL", "-c lp", 1);
  uSPOOL("!/tmp/LPTxyz 'LP'");
  setenv("PATH", old_path.c_str(), 1);
  unsetenv("BBSHELL");
  EXPECT_EQ(spool_log(), bin + "/sh|-c lp|/tmp/LPTxyz|LP|");
}

// The spool file part of a spool channel's name.
std::string spool_file_of(int chan) {
  const std::string name = uCCB[chan].name;
  return name.substr(0, name.find(" '"));
}

TEST_F(PrintersTest, FlushSpoolsAndStartsAFreshFile) {
  std::string tmp = root + "/tmp";
  std::filesystem::create_directory(tmp);
  setenv("BBTMP", tmp.c_str(), 1);
  setenv("BBSPOOL", spool_recorder().c_str(), 1);
  ASSERT_EQ(uOPENF("$LP", 5, 1), 0);
  const std::string first = spool_file_of(5);
  print(5, "ONE");
  EXPECT_EQ(uFLUSH(5), 0);
  EXPECT_EQ(spool_log(), "2|" + first + "|LP|ONE\n");
  // A new file under a new name, the printer part kept; the old file is
  // left to the spool command.
  const std::string second = spool_file_of(5);
  EXPECT_NE(second, first);
  EXPECT_EQ(second.rfind(tmp + "/LPT", 0), 0u) << second;
  EXPECT_EQ(std::string(uCCB[5].name), second + " 'LP'");
  EXPECT_EQ(read_file(second), "");
  EXPECT_EQ(read_file(first), "ONE");
  struct stat st {};
  ASSERT_EQ(stat(second.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  print(5, "TWO");
  EXPECT_EQ(uFLUSH(5), 0);
  EXPECT_EQ(spool_log(), "2|" + first + "|LP|ONE\n2|" + second + "|LP|TWO\n");
}

// A link put in the place of the spool file while the channel is open: FLUSH
// spools through the name as ever, but makes nothing through it, so the
// link stays and its target keeps its bytes.
TEST_F(PrintersTest, FlushLeavesALinkUnderTheOldNameAlone) {
  setenv("BBSPOOL", spool_recorder().c_str(), 1);
  ASSERT_EQ(uOPENF("$LP", 5, 1), 0);
  const std::string first = spool_file_of(5);
  const std::string target = root + "/precious";
  std::ofstream(target) << "KEEP";
  ASSERT_EQ(unlink(first.c_str()), 0);
  ASSERT_EQ(symlink(target.c_str(), first.c_str()), 0);
  print(5, "ONE");
  EXPECT_EQ(uFLUSH(5), 0);
  EXPECT_EQ(read_file(target), "KEEP");
  struct stat st {};
  ASSERT_EQ(lstat(first.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_NE(spool_file_of(5), first);
  print(5, "TWO");
  uPRTflush(5);
  EXPECT_EQ(read_file(spool_file_of(5)), "TWO");
  EXPECT_EQ(read_file(target), "KEEP");
}

TEST_F(PrintersTest, FlushOfOtherChannels) {
  ASSERT_EQ(uOPENF("plain", 3, 0), 0);
  EXPECT_EQ(uFLUSH(3), kErrChannelRange);
  EXPECT_EQ(uFLUSH(4), kErrChannelNotOpen);
  EXPECT_EQ(uFLUSH(MAX_CHAN), kErrChannelRange);
  EXPECT_EQ(uFLUSH(kTermChan), kErrChannelRange);
}

TEST_F(PrintersTest, DirectPrinterWithoutSpoolCommand) {
  std::string ptype = root + "/ptype";
  std::ofstream(ptype) << "LP1 3 SPOOLED\n";
  setenv("BBPTYPE", ptype.c_str(), 1);
  std::ofstream(in_data("LP1")) << "";
  ASSERT_EQ(uOPENF("LP1", 6, 1), 0);
  EXPECT_EQ(uCCB[6].kind, 21);
  EXPECT_EQ(uGetPrtType(6), 3);
  print(6, "X");
  uPRTflush(6);
  EXPECT_EQ(read_file(in_data("LP1")), "X");
}

// A printer type's init sequence goes out at the open, its term sequence at
// the close behind what was printed; the channel's character map comes and
// goes with the channel.
TEST_F(PrintersTest, PrinterTypeSequencesAndMapFollowTheChannel) {
  FilesHooks& h = files_hooks();
  const FilesHooks saved = h;
  static std::string events;
  events.clear();
  h.printer_sequence = [](int type, int, unsigned char* buffer, int what) {
    if (type != 3) return -1;
    const char* text = what == 1 ? "\x1b\x45" : what == 2 ? "END" : "";
    std::memcpy(buffer, text, std::strlen(text));
    return static_cast<int>(std::strlen(text));
  };
  h.printer_map_open = [](int chan, const char* device) {
    events += "open " + std::to_string(chan) + " " + device + ";";
  };
  h.printer_map_close = [](int chan) { events += "close " + std::to_string(chan) + ";"; };
  std::string ptype = root + "/ptype";
  std::ofstream(ptype) << "LP1 3 SPOOLED\n";
  setenv("BBPTYPE", ptype.c_str(), 1);
  std::ofstream(in_data("LP1")) << "";
  ASSERT_EQ(uOPENF("LP1", 6, 1), 0);
  print(6, "X");
  uCLOSEit(1, 6, 0);
  h = saved;
  EXPECT_EQ(read_file(in_data("LP1")), "\x1b\x45XEND");
  EXPECT_EQ(events.substr(0, 7), "open 6 ");
  EXPECT_NE(events.find("LP1;close 6;"), std::string::npos) << events;
}

}  // namespace
