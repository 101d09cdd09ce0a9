// Debug mode: a component run by hand against a registry the stand-in has
// loaded (--load-only), its requests from a script and its replies on the
// terminal functions the test gives.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "component/component_service.h"
#include "component/debug_mode.h"
#include "component/component_state.h"
#include "support/framework_peers.h"
#include "support/loaded_registry.h"

using qrt_test::FrameworkScratch;
using qrt_test::PeerProcess;

namespace {

// The terminal functions take no user pointer, so what they record lives at file scope, and
// DebugRun clears it before each test.
std::string shown;
int waits = 0;
void capture(const char* text) { shown += text; }
// Answers each prompt at once with an empty line, so no test blocks on a keyboard; waits counts
// the prompts.
int key(char* buffer, int) {
  ++waits;
  buffer[0] = 0;
  return 0;
}

const char* const kDefinitions =
    "[context user]\nfield1=WHO,1,10,0\n"
    "[server demo]\nprogram=/bin/true\ncontexts=user\n"
    "[service demo.ECHO]\nparam1=IN,1,10,0,1\nparam2=OUT,1,10,0,2\n"
    "[service demo.ROWS]\nparam1=N,2,9,0,1\ncolumn1=LINE,1,20,0\n"
    "[service demo.BIN]\nparam1=DATA,5,3,0,1\nparam2=TAG,1,4,0,1\n";

// The base loads the registry and owns the scratch directory, so it is built before script takes a
// path from it. The destructor body runs before the base is torn down, so both resets happen while
// the registry's owner still exists. A test must check ready before it uses the run.
struct DebugRun : qrt_test::LoadedRegistry {
  std::string script = s.dir.file("script.txt");
  DebugRun() : LoadedRegistry(kDefinitions) {
    shown.clear();
    waits = 0;
  }
  ~DebugRun() {
    reset_debug_mode();
    reset_component_state();
  }
  int start(const std::string& lines) {
    // The temporary stream closes at the end of this statement, so the script is complete on disk
    // before SVCDBG opens it.
    std::ofstream(script) << lines;
    SVCDBG_IO(capture, key);
    return SVCDBG(script.c_str());
  }
};

TEST(DebugMode, ARequestFromTheScriptAndItsReplyOnTheTerminal) {
  DebugRun r;
  ASSERT_TRUE(r.ready);
  // The first block sets only the context, which the ECHO request after it then carries. Comments,
  // empty lines and blanks before the star or around the equals sign are accepted.
  ASSERT_EQ(r.start("# a request\n*context=user\nWHO=alice\n*end\n\n  *service = ECHO\nIN=hello\n*end\n"
                    "*service=NOSUCH\n"),
            0);
  char name[kServiceNameBuffer] = {};
  char ctx[kContextReadMax] = {};
  ASSERT_EQ(SVCNEXT(name, ctx), 0);
  EXPECT_STREQ(name, "ECHO");
  EXPECT_STREQ(ctx, "alice") << "the script's context";
  char in[kDebugParamArea + 64] = {};
  ASSERT_EQ(SVCGET(in), 0);
  EXPECT_STREQ(in, "hello");
  // The text is checked after SVCGET, so it covers what SVCNEXT and SVCGET show between them.
  EXPECT_EQ(shown, "Service ECHO\r\nInputs:\r\nIN : hello\r\n");
  shown.clear();
  // The length 6 counts the five letters and their NUL.
  ASSERT_EQ(SVCRTN("HELLO", 6, 0), 0);
  EXPECT_EQ(shown, "Outputs:\r\nOUT : HELLO\r\nHit <return> or CTRL-J to continue ..");
  EXPECT_EQ(waits, 1) << "it waits for Return";
  EXPECT_EQ(SVCEND(1), 0);
  shown.clear();
  EXPECT_EQ(SVCNEXT(name, ctx), -1);
  EXPECT_EQ(shown, "\r\nCould not find service description for NOSUCH\r\nEnsure the CF runtime is initialised\r\n");
}

TEST(DebugMode, TheRowLimitAndBinaryValues) {
  DebugRun r;
  ASSERT_TRUE(r.ready);
  ASSERT_EQ(r.start("*service=ROWS\nN=5\n*maxrow=2\n*end\n*service=BIN\nDATA=0001ff\nTAG=a\nTAG=b\n*end\n"), 0);
  char name[kServiceNameBuffer] = {};
  char in[kDebugParamArea + 64] = {};
  ASSERT_EQ(SVCNEXT(name, nullptr), 0);
  ASSERT_EQ(SVCGET(in), 0);
  // The empty reply comes before the rows and does not count as one: with *maxrow=2 SVCWAIT gives
  // 0 after the reply, 0 after ROW-1 and 1 after ROW-2.
  ASSERT_EQ(SVCRTN("", 0, 0), 0);
  EXPECT_EQ(SVCWAIT(), 0);
  ASSERT_EQ(SVCRTN("ROW-1", 6, 0), 0);
  EXPECT_EQ(SVCWAIT(), 0);
  ASSERT_EQ(SVCRTN("ROW-2", 6, 0), 0);
  EXPECT_EQ(SVCWAIT(), 1) << "two rows shown";
  EXPECT_NE(shown.find("\r\nresult row from service ROWS\r\nLINE : ROW-2\r\n"), std::string::npos) << shown;
  SVCEND(0);
  shown.clear();
  ASSERT_EQ(SVCNEXT(name, nullptr), 0);
  ASSERT_EQ(SVCGET(in), 0);
  char bytes[3] = {1, 1, 1};
  // The script's hex digits arrive as the NUL-free text of the bytes 00 01 FF, that is
  // \1\2\1\1\xFF, so strlen finds the end of DATA and TAG starts right after its NUL.
  StrToBin(in, bytes, 3);
  EXPECT_EQ(std::string(bytes, 3), std::string("\x00\x01\xff", 3));
  EXPECT_STREQ(in + std::strlen(in) + 1, "b") << "the later value wins";
  EXPECT_NE(shown.find("DATA : 0001ff\r\nTAG  : b\r\n"), std::string::npos) << shown;
}

TEST(DebugMode, ErrorsAndAMissingScript) {
  DebugRun r;
  ASSERT_TRUE(r.ready);
  // An empty script still starts debug mode; a script that cannot be found gives 1.
  EXPECT_EQ(r.start(""), 0);
  EXPECT_EQ(SVCDBG(r.s.dir.file("none.txt").c_str()), 1);
  ASSERT_EQ(r.start("*service=ECHO\nIN=x\n*end\n"), 0);
  char name[kServiceNameBuffer] = {};
  char in[kDebugParamArea + 64] = {};
  ASSERT_EQ(SVCNEXT(name, nullptr), 0);
  ASSERT_EQ(SVCGET(in), 0);
  shown.clear();
  SVCERR(1, "bad input");
  EXPECT_EQ(shown, "\r\nFATAL error condition from service ECHO\r\nmessage is : bad input\r\n"
                   "hit <return> or CTRL-J to continue ..");
  EXPECT_EQ(waits, 1);
}

TEST(DebugMode, WithADebugLogFileNothingWaits) {
  DebugRun r;
  ASSERT_TRUE(r.ready);
  // With this setting the output goes to the file in place of the capture function. The prompt
  // text is still written there, but the key function is not called.
  r.s.write_settings("DebugLogFile=" + r.s.dir.file("debug.log") + "\n");
  ASSERT_EQ(r.start("*service=ECHO\nIN=x\n*end\n"), 0);
  char name[kServiceNameBuffer] = {};
  char in[kDebugParamArea + 64] = {};
  ASSERT_EQ(SVCNEXT(name, nullptr), 0);
  ASSERT_EQ(SVCGET(in), 0);
  ASSERT_EQ(SVCRTN("X", 2, 0), 0);
  EXPECT_EQ(waits, 0);
  EXPECT_EQ(shown, "");
  EXPECT_EQ(qrt_test::read_file(r.s.dir.file("debug.log")),
            "Service ECHO\r\nInputs:\r\nIN : x\r\nOutputs:\r\nOUT : X\r\nHit <return> or CTRL-J to continue ..");
}

}  // namespace
