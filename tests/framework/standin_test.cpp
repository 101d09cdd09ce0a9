// The registry from outside: the stand-in makes it from a definitions file
// under the test's own settings, and another process attaches and looks it
// up; a bad definitions file stops the stand-in and leaves nothing behind.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "support/framework_peers.h"
#include "support/registry_scratch.h"

using qrt_test::FrameworkScratch;
using qrt_test::PeerProcess;
using qrt_test::read_file;

namespace {

// Both servers define a GETEMP, so a lookup without a server name has two candidates and the test
// can pin which one wins. A param line carries five values after the equals sign, while column and
// field lines carry four. Only pay names a context, so USERID must turn up among the items of
// pay.GETEMP.
const char* const kDefinitions =
    "# the test's servers\n"
    "[context user]\n"
    "field1=USERID,1,20,0\n"
    "\n"
    "[server hr]\n"
    "program=/bin/true\n"
    "[server pay]\n"
    "program=/bin/true\n"
    "args=-x pay\n"
    "max=3\n"
    "contexts=user\n"
    "[service hr.GETEMP]\n"
    "param1=ID,2,4,0,1\n"
    "[service pay.GETEMP]\n"
    "param1=EMPNO,2,6,0,1\n"
    "param2=NAME,1,30,0,2\n"
    "column1=LINE,1,40,0\n";

// Compared with the 32-bit word at byte 164 of the segment.
constexpr int32_t kStandinMarker = 0x564E5831;

// Writes the file whole, then names the program to start.
const char* written_then(const std::string& path, const std::string& text, const char* program) {
  {
    // The inner scope closes the stream, which flushes the text before the function returns and
    // the program can be started on it.
    std::ofstream f(path);
    f << text;
  }
  return program;
}

struct Standin {
  // Held by reference and declared before defs and err, whose initialisers use it. The scratch
  // object must outlive this one; the tests get that by declaring it first.
  FrameworkScratch& s;
  std::string defs = s.dir.file("defs.ini");
  std::string err = s.dir.file("standin.err");
  PeerProcess peer;
  Standin(FrameworkScratch& scratch, const std::string& definitions)
      : s(scratch),
        peer(written_then(scratch.dir.file("defs.ini"), definitions, qrt_test::standin_path()),
             {"--defs", scratch.dir.file("defs.ini"), "--load-only"}, scratch.dir.file("standin.err")) {}
  // Also runs after a test that has already stopped the peer, so stopping twice must be harmless.
  // The segment is removed after the process has been told to end, and a failed assertion does not
  // leave it behind for the next test.
  ~Standin() {
    peer.stop(SIGTERM);
    qrt_test::remove_registry_segment();
  }
  std::string errors() const { return read_file(err); }
};

// With size 0 and no IPC_CREAT this is a pure lookup, giving -1 when no segment has the key.
// Computing the key can make the lock file again, so a test that expects the file to be gone must
// check that before it calls this.
int segment_id() { return shmget(cf_smkey(), 0, 0); }

TEST(Standin, LoadOnlyMakesTheRegistryOthersAttachTo) {
  FrameworkScratch s("SharedMemSize=200000\n");
  Standin v(s, kDefinitions);
  ASSERT_EQ(v.peer.line(), "ready") << v.errors();
  const int id = segment_id();
  ASSERT_GE(id, 0);
  struct shmid_ds ds {};
  ASSERT_EQ(shmctl(id, IPC_STAT, &ds), 0);
  // The system reports the size that was asked for, not one rounded up to pages; 200000 is no
  // multiple of 4096.
  EXPECT_EQ(ds.shm_segsz, 200000u);
  EXPECT_EQ(ds.shm_perm.mode & 0777, 0600u);
  EXPECT_EQ(ds.shm_perm.__key, cf_smkey());
  // ftok derives the key from the device and inode of an existing file, so both sides agree only
  // while they look at the same lock file.
  EXPECT_EQ(ds.shm_perm.__key, ftok(s.lock_file().c_str(), 'C'));
  // Attached read-only, as the test just inspects. Failure is reported as the address -1, not as
  // null.
  const char* seg = static_cast<const char*>(shmat(id, nullptr, SHM_RDONLY));
  ASSERT_NE(seg, reinterpret_cast<const char*>(-1));
  // Copies four bytes out at a byte offset, which needs no alignment and no struct. The checks
  // below therefore hold the layout itself to fixed offsets.
  auto word = [&](int at) {
    int32_t w;
    std::memcpy(&w, seg + at, 4);
    return w;
  };
  EXPECT_EQ(word(0), 200000);
  EXPECT_EQ(std::string(seg + 20), s.lock_file());
  // The word at 152 is a time in seconds; 10 seconds of slack cover a slow start.
  EXPECT_NEAR(word(152), std::time(nullptr), 10);
  EXPECT_EQ(word(164), kStandinMarker);
  // The exact value is left open: it must lie beyond byte 232 and be a multiple of 8.
  EXPECT_GT(word(16), 232);
  EXPECT_EQ(word(16) % 8, 0);
  shmdt(seg);

  const std::string lock = read_file(s.lock_file());
  // Fatal, because the walk below starts at byte 2048 and would have nothing to read in a shorter
  // file.
  ASSERT_GT(lock.size(), 2048u);
  EXPECT_EQ(lock.substr(0, 2048), std::string(2048, '\0'));
  std::vector<std::string> texts;
  // After 2048 zero bytes come records of a 16-bit length in native byte order and that many
  // characters, with no terminator. USERID takes 2 + 6 bytes, so the walk goes from 2048 to 2056,
  // and ID takes it on to 2060.
  for (std::size_t at = 2048; at + 2 <= lock.size();) {
    int16_t n;
    std::memcpy(&n, lock.data() + at, 2);
    texts.push_back(lock.substr(at + 2, static_cast<std::size_t>(n)));
    at += 2 + static_cast<std::size_t>(n);
  }
  // The context's field comes first, then the services' texts in the order of the definitions,
  // with parameters before columns.
  EXPECT_EQ(texts, (std::vector<std::string>{"USERID", "ID", "EMPNO", "NAME", "LINE"}));
  struct stat st {};
  stat(s.lock_file().c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A process of its own, so the answers below come from the shared segment and not from anything
  // this test holds in memory.
  PeerProcess probe(qrt_test::registry_probe_path(), {});
  ASSERT_EQ(probe.line(), "attached");
  // Names match without regard to case, and the answer has the spelling of the definitions.
  EXPECT_EQ(probe.ask("find PAY.getemp"), "pay.GETEMP") << "only under server pay";
  // Without a server name, hr's service is found, the first in the order that enum lists below.
  EXPECT_EQ(probe.ask("find getemp"), "hr.GETEMP");
  EXPECT_EQ(probe.ask("find hr.getemp"), "hr.GETEMP");
  EXPECT_EQ(probe.ask("find pay.none"), "none");
  // After the name and the parameter count 2, each parameter shows its values as defined:
  // EMPNO;2;6;0;1 is param1=EMPNO,2,6,0,1. LINE follows with its values in the same way.
  EXPECT_EQ(probe.ask("describe PAY.getemp"), "pay.GETEMP;2;EMPNO;2;6;0;1;NAME;1;30;0;2;0;1;LINE;1;40;0;0;");
  EXPECT_EQ(probe.ask("enum"), "hr.GETEMP;pay.GETEMP;");
  EXPECT_EQ(probe.ask("count"), "2");
  EXPECT_EQ(probe.ask("descriptor pay.getemp"), "GETEMP;2;EMPNO;2;6;0;1;NAME;1;30;0;2;0;1;LINE;1;40;0;0;");
  // One numbering runs through parameters, columns and context fields: 0 and 1 are the parameters,
  // 2 is the column and 3 is the field of the context that pay uses.
  EXPECT_EQ(probe.ask("items pay.getemp 0"), "EMPNO");
  EXPECT_EQ(probe.ask("items pay.getemp 1"), "NAME");
  EXPECT_EQ(probe.ask("items pay.getemp 2"), "LINE");
  EXPECT_EQ(probe.ask("items pay.getemp 3"), "USERID");
  EXPECT_EQ(probe.ask("parnos pay.getemp 1"), "1");
  EXPECT_EQ(probe.ask("numparam pay.getemp 2"), "1");
  EXPECT_EQ(probe.ask("invocation pay"), "/bin/true -x pay");
  EXPECT_EQ(probe.ask("contexts pay"), "user");
  const std::string heap = probe.ask("memcheck");
  EXPECT_EQ(heap.substr(0, 4), "1 0 ") << "one free block, nothing in use: " << heap;

  // Stopped here and not left to the destructor, so that the exit status and the cleaning up can
  // be checked.
  EXPECT_EQ(v.peer.stop(SIGTERM), 0) << "SIGTERM ends it with status 0";
  EXPECT_NE(access(s.lock_file().c_str(), F_OK), 0) << "the lock file is removed";
  EXPECT_LT(segment_id(), 0) << "and the segment (the key's computation makes its file again)";
}

// One row of the table below. The name becomes part of the test's name, so it must be unique and
// made of letters, digits or underscores.
struct BadCase {
  const char* name;
  const char* definitions;
  const char* message;  // what the stand-in's message must hold
};

class BadDefinitions : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadDefinitions, StopTheStandinAndLeaveNoSegment) {
  FrameworkScratch s;
  Standin v(s, GetParam().definitions);
  // An empty line instead of "ready": the process ended without announcing a registry.
  EXPECT_EQ(v.peer.line(), "");
  // The exit is awaited before the error file is read, so the message is complete by then.
  const int st = v.peer.wait_exit();
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 1);
  EXPECT_NE(v.errors().find(GetParam().message), std::string::npos) << v.errors();
  EXPECT_NE(access(s.lock_file().c_str(), F_OK), 0);
  EXPECT_LT(segment_id(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, BadDefinitions,
    ::testing::Values(
        BadCase{"NoKeyValue", "[server a]\nprogram=/bin/true\ngarbage here\n", "line 3: \"garbage here\": is no key=value line"},
        BadCase{"BeforeAnySection", "program=/bin/true\n", "line 1: \"program=/bin/true\": comes before any section"},
        BadCase{"UnknownKind", "[servers a]\n", "line 1: \"[servers a]\": the kind is server, service or context"},
        BadCase{"UnknownKey", "[server a]\nprogram=/bin/true\nprogramme=x\n", "line 3: \"programme=x\": unknown key"},
        BadCase{"NoProgram", "[server a]\nmax=2\n", "line 1: \"[server a]\": a server needs its program"},
        BadCase{"BadNumber", "[server a]\nprogram=/x\nmax=lots\n", "line 3: \"max=lots\": a number from 0 to 1000"},
        BadCase{"FourFieldsOfAParameter", "[server a]\nprogram=/x\n[service a.b]\nparam1=X,1,2,0\n",
                "line 4: \"param1=X,1,2,0\": five fields expected"},
        BadCase{"BadType", "[server a]\nprogram=/x\n[service a.b]\ncolumn1=X,9,2,0\n",
                "line 4: \"column1=X,9,2,0\": the type is a number from 1 to 5"},
        BadCase{"GapInNumbers", "[server a]\nprogram=/x\n[service a.b]\nparam1=X,1,2,0,1\nparam3=Y,1,2,0,1\n",
                "line 3: \"[service a.b]\": param2 is missing"},
        BadCase{"UndefinedServer", "[server a]\nprogram=/x\n[service z.b]\n", "service z.b of the undefined server z"},
        BadCase{"UndefinedContext", "[server a]\nprogram=/x\ncontexts=nope\n", "server a uses the undefined context nope"},
        BadCase{"Twice", "[server a]\nprogram=/x\n[server A]\nprogram=/y\n", "line 3: \"[server A]\": defined twice"},
        BadCase{"UnnamedService", "[server a]\nprogram=/x\n[service ab]\n", "a service is named SERVER.NAME"},
        BadCase{"OpenHeading", "[server a\n", "line 1: \"[server a\": a section heading is [kind name]"}),
    [](const ::testing::TestParamInfo<BadCase>& i) { return std::string(i.param.name); });

TEST(Standin, ASymlinkInTheLockFilesPlaceIsRefused) {
  FrameworkScratch s;
  const std::string target = s.dir.file("victim");
  // The temporary stream is closed at the end of the statement, so the content is on disk before
  // the link is made.
  std::ofstream(target) << "precious";
  ASSERT_EQ(symlink(target.c_str(), s.lock_file().c_str()), 0);
  Standin v(s, kDefinitions);
  EXPECT_EQ(v.peer.line(), "");
  const int st = v.peer.wait_exit();
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 1);
  // This failure is looked for in the log, while the faults in definitions are looked for on
  // standard error.
  EXPECT_NE(s.log().find("Failed to set-up locking table (HCAlock_create errno="), std::string::npos) << s.log();
  EXPECT_LT(segment_id(), 0);
  EXPECT_EQ(read_file(target), "precious");
}

TEST(Standin, AnotherSegmentUnderTheKeyIsNeverTakenOver) {
  FrameworkScratch s;
  const int id = qrt_test::make_registry_segment(8192);
  ASSERT_GE(id, 0);
  Standin v(s, kDefinitions);
  EXPECT_EQ(v.peer.line(), "");
  const int st = v.peer.wait_exit();
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 1);
  EXPECT_NE(v.errors().find("shmget of key"), std::string::npos) << v.errors();
  struct shmid_ds ds {};
  EXPECT_EQ(shmctl(id, IPC_STAT, &ds), 0) << "the other segment is still there";
  // The size shows that the segment was not replaced by another under the same identifier.
  EXPECT_EQ(ds.shm_segsz, 8192u);
}

}  // namespace
