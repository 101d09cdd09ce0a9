// The layout of a new installation and what the installer leaves in the
// anchor, the main segment, the semaphore set and the shared file.
#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/installation.h"
#include "common/shared_area_layout.h"
#include "qrt/byte_order.h"
#include "qrt/sem_ops.h"
#include "scratch_files.h"
#include "test_installation.h"

namespace {

using qrt_test::ScopedSetting;
using qrt_test::TempDir;
using qrt_test::TestInstallation;

// Stores v in the machine's own byte order, as the header's fields are, at an offset that need not
// be aligned. The caller keeps at + 4 within b.
void put32(std::vector<unsigned char>& b, std::size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); }
void put16(std::vector<unsigned char>& b, std::size_t at, uint16_t v) { std::memcpy(&b[at], &v, 2); }
// Copying with memcpy lets a field be read from any address in a raw segment without alignment or
// aliasing trouble.
uint16_t get16(const unsigned char* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
uint32_t get32(const unsigned char* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// The master header of 16 foreground users and no other setting, byte for
// byte: 20 slots, tables at 160, 2168, 3772, 4176, 7680 (no library), 7680,
// test-and-set records at 8196, 8340 bytes in all.
std::vector<unsigned char> sixteen_user_header() {
  // Bytes not set below are expected to be zero, so a stray value anywhere in the 160 bytes fails
  // the comparison.
  std::vector<unsigned char> b(160, 0);
  put32(b, 0, 160);
  put32(b, 4, 2168);
  put32(b, 8, 3772);
  put32(b, 12, 4176);
  put32(b, 16, 7680);
  put32(b, 20, 7680);
  put16(b, 24, 20);
  put16(b, 26, 50);
  put16(b, 28, 100);
  put16(b, 30, 50);
  put16(b, 32, 512);
  put16(b, 34, 16);
  // 7680 + 516 = 8196: the records follow directly on user memory, and their 144 bytes bring the
  // total to 8340.
  put32(b, 116, 8196);
  put16(b, 126, 4);
  return b;
}

// Takes the object as it lies in memory, any padding included, so padding has to be zero as well
// for a match.
std::vector<unsigned char> bytes_of(const M_HDR& h) {
  const auto* p = reinterpret_cast<const unsigned char*>(&h);
  return {p, p + sizeof h};
}

TEST(InstallationLayout, SixteenUsersByteForByte) {
  InstallSettings s;
  M_HDR hdr;
  EXPECT_EQ(calc_mem_required(s, hdr), 8340u);
  EXPECT_EQ(bytes_of(hdr), sixteen_user_header());
}

TEST(InstallationLayout, SlotsSizesAndOffsets) {
  // In the totals S is the number of slots, and S/8 is a whole-number division. For 40 users, a
  // quarter gives 10 background slots, so S = 50: jobs take 8 + 5000 = 5008 bytes and files 4 +
  // 100 * (6 + 33) = 3904.
  struct Case {
    const char* what;
    int users, jobs, fixed_bg;
    bool large, share, swap;
    long shlib;
    int locks;
    // Background slots are a quarter of the users but at least 4. 8 users would get 2 and so have
    // 4, for 12 slots, even with fixed_bg at 6. A jobs value of 6 does count: 22 slots, 200 bytes
    // more. Without users there are no slots at all.
    int slots, background;
    std::size_t total;
  };
  // Totals: 160 + (8 + 100 S) + (4 + 32 P L, 40 with large files) + 404 +
  // fc (4 + F (S/8 + 33), to 4) + library + 516 + 144 (+ 340 S).
  const Case cases[] = {
      {"16 users", 16, 0, 0, false, false, false, 0, 50, 20, 4, 8340},
      {"a quarter of 40", 40, 0, 0, false, false, false, 0, 50, 50, 10, 160 + 5008 + 1604 + 404 + 3904 + 516 + 144},
      {"8 gives the minimum over -b", 8, 0, 6, false, false, false, 0, 50, 12, 4, 160 + 1208 + 1604 + 404 + 3404 + 516 + 144},
      {"no users no slots", 0, 0, 0, false, false, false, 0, 50, 0, 0, 160 + 8 + 1604 + 404 + 3304 + 516 + 144},
      {"large files", 16, 0, 0, true, false, false, 0, 50, 20, 4, 8340 + 400},
      {"library of 1000", 16, 0, 0, false, false, false, 1000, 50, 20, 4, 8340 + 1024},
      {"swap stacks", 16, 0, 0, false, false, true, 0, 50, 20, 4, 8340 + 6800},
      {"shared file", 16, 0, 0, false, true, false, 0, 50, 20, 4, 2100 + 8340},
      {"shared file caps locks at 224", 16, 0, 0, false, true, false, 0, 300, 20, 4, 2100 + 8340 + 174 * 32},
      {"background slots given", 16, 6, 0, false, false, false, 0, 50, 22, 6, 8340 + 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InstallSettings s;
    s.users = c.users;
    s.jobs = c.jobs;
    s.fixed_bg = c.fixed_bg;
    s.large = c.large;
    s.shlib = c.shlib;
    s.locks = c.locks;
    // The path need not exist: calculating the layout depends on a share file being named, not on
    // opening it.
    if (c.share) s.share_file = "/nonexistent";
    if (c.swap) s.flags |= kMhdrSwapStacks;
    M_HDR hdr;
    EXPECT_EQ(calc_mem_required(s, hdr), c.total);
    EXPECT_EQ(hdr.njobs, c.slots);
    EXPECT_EQ(hdr.nbg, c.background);
    EXPECT_EQ(hdr.nfg, c.users);
    // With a shared file the offsets count from the start of the file, so the 2100 bytes of the
    // anchor come first: 2100 + 160 = 2260.
    EXPECT_EQ(hdr.job_off, c.share ? 2260u : 160u);
    // The library ends where user memory begins. The 1000 bytes asked for take up 1024.
    EXPECT_EQ(hdr.shlib_off + (c.shlib ? 1024u : 0u), hdr.umem_off);
    // The records are the last thing in the area, followed only by the swap stacks when these are
    // on, 340 bytes a slot: 6800 for 20 slots.
    EXPECT_EQ(hdr.tas_off + 144 + (c.swap ? 340u * c.slots : 0u), c.total);
    // 300 locks in a shared file become 224, which is 174 more than the usual 50 and accounts for
    // the 174 * 32 extra bytes in that total.
    EXPECT_EQ(hdr.nlocks, c.share && c.locks > 224 ? 224 : c.locks);
  }
}

TEST(InstallationLayout, SemaphoreSettings) {
  struct Case {
    // A null pointer here or in semopt means the variable is left unset.
    const char* numsems;
    const char* semopt;
    int extra;
    bool saving;
  };
  // A count from 0 to 1024 is taken and turns saving on, 0 included. 1025 and -1 give no extra
  // semaphores and leave saving off. BBSEMOPT overrides saving in both directions and leaves the
  // count alone.
  const Case cases[] = {
      {"0", nullptr, 0, true},   {"2", nullptr, 2, true},   {"1024", nullptr, 1024, true},
      {"1025", nullptr, 0, false}, {"-1", nullptr, 0, false}, {"-1", "Yes", 0, true},
      {"3", "No", 3, false},     {nullptr, nullptr, 0, false},
  };
  // Both variables are cleared at the start of each round, so a case with a null entry does not
  // inherit the value of the one before.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.numsems ? c.numsems : "unset") + " " + (c.semopt ? c.semopt : ""));
    ::unsetenv("BBNUMSEMS");
    ::unsetenv("BBSEMOPT");
    if (c.numsems) ::setenv("BBNUMSEMS", c.numsems, 1);
    if (c.semopt) ::setenv("BBSEMOPT", c.semopt, 1);
    InstallSettings s = read_install_settings();
    EXPECT_EQ(s.extra_sems, c.extra);
    EXPECT_EQ(s.sem_saving, c.saving);
  }
  ::unsetenv("BBNUMSEMS");
  ::unsetenv("BBSEMOPT");
  ScopedSetting share("BBSHARE", "/tmp/any");
  // 4 would be accepted on its own; with BBSHARE set, both the count and the saving it brings are
  // dropped.
  ScopedSetting numsems("BBNUMSEMS", "4");
  InstallSettings s = read_install_settings();
  EXPECT_EQ(s.extra_sems, 0) << "no partitions in shared-file mode";
  EXPECT_FALSE(s.sem_saving);
}

TEST(InstallationLayout, SettingsOnlyRaise) {
  ScopedSetting files("BBNFILES", "50");
  ScopedSetting chan("BBCHAN", "150");
  ScopedSetting locks("BBNLOCKS", "20");
  ScopedSetting umem("BBSMEMORY", "1000");
  InstallSettings s = read_install_settings();
  // BBCHAN raises the number of files too: 50 is below the usual 100 and has no effect, 150 is
  // above it.
  EXPECT_EQ(s.files, 150);
  // 20 is below the usual 50 locks, so 50 stays.
  EXPECT_EQ(s.locks, 50);
  EXPECT_EQ(s.umem, 1000);
}

TEST(InstallationKeys, NumberedAndLargeFileRanges) {
  struct Case {
    bool large;
    int n, max_multi;
    bool ok;
    ShmKeys keys;
  };
  // Installation 0 has fixed keys. Number n starts from 8000 + n; with a limit of 100 the anchor,
  // main and semaphore keys lie 200 apart and large files add 100, so number 3 has 8003, 8203,
  // 8403 and its large-file twin 8103, 8303, 8503. A number above the limit is refused, and a
  // limit of -5 still gives number 1 its keys, 2 apart.
  const Case cases[] = {
      {false, 0, 0, true, {7010, 7011, 7012}},   {true, 0, 0, true, {7020, 7021, 7022}},
      {false, 3, 100, true, {8003, 8203, 8403}}, {true, 3, 100, true, {8103, 8303, 8503}},
      {false, 101, 100, false, {}},             {false, 2, 0, false, {}},
      {false, 1, -5, true, {8001, 8003, 8005}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.n) + (c.large ? " large" : ""));
    ShmKeys k;
    EXPECT_EQ(SetShmKeys(c.large, c.n, installation_key_range(c.max_multi), k), c.ok);
    // The keys of a refused number are not compared, since nothing is promised about them.
    if (!c.ok) continue;
    EXPECT_EQ(k.anchor, c.keys.anchor);
    EXPECT_EQ(k.main, c.keys.main);
    EXPECT_EQ(k.sem, c.keys.sem);
  }
}

// The line of `ipcs` that shows key, "" when none does.
std::string ipcs_line(const char* what, int key) {
  char want[16];
  // Builds the key as ipcs prints it on Linux at the start of a line: 0x and eight hex digits,
  // 7010 being 0x00001b62.
  std::snprintf(want, sizeof want, "0x%08x", static_cast<unsigned>(key));
  std::string cmd = std::string("ipcs ") + what;
  FILE* p = ::popen(cmd.c_str(), "r");
  std::string found;
  char line[512];
  // Reads on after a match, so ipcs can write all its output before the pipe is closed. If popen
  // fails, the loop is skipped and the result is "".
  while (p && std::fgets(line, sizeof line, p))
    if (std::strncmp(line, want, std::strlen(want)) == 0) found = line;
  if (p) ::pclose(p);
  return found;
}

std::vector<std::string> words(const std::string& line) {
  std::vector<std::string> w;
  char buf[64];
  // %63s leaves room for the terminating zero in buf. sscanf reports no match at the end of the
  // line, which ends the loop.
  for (const char* p = line.c_str(); std::sscanf(p, "%63s", buf) == 1;) {
    w.emplace_back(buf);
    // sscanf does not say where the word began. As it skips just white space, the first occurrence
    // of buf from p on is the word itself, and p moves to the character after it.
    p = std::strstr(p, buf) + std::strlen(buf);
  }
  return w;
}

TEST(Installer, SegmentsAndSemaphoresOfANumberedInstallation) {
  // Installation 3 when it is free, else the next free number.
  TestInstallation inst({"BBNUSERS=16"}, false, 3);
  ASSERT_TRUE(inst.ok()) << inst.result().output;
  ShmKeys want;
  // 200 is the distance between the kinds of key, the one that belongs to a limit of 100
  // installations.
  ASSERT_TRUE(SetShmKeys(false, inst.number(), 200, want));
  EXPECT_EQ(inst.keys().anchor, want.anchor);
  EXPECT_EQ(inst.keys().main, want.main);
  EXPECT_EQ(inst.keys().sem, want.sem);
  // key shmid owner perms bytes nattch / key semid owner perms nsems
  const std::vector<std::string> anchor = words(ipcs_line("-m", want.anchor));
  const std::vector<std::string> main = words(ipcs_line("-m", want.main));
  const std::vector<std::string> sems = words(ipcs_line("-s", want.sem));
  // When ipcs shows no such key, the list is empty; stopping here keeps the indexing below in
  // range.
  ASSERT_GE(anchor.size(), 5u);
  ASSERT_GE(main.size(), 5u);
  ASSERT_GE(sems.size(), 5u);
  EXPECT_EQ(anchor[3], "660");
  EXPECT_EQ(anchor[4], "2100");
  EXPECT_EQ(main[3], "660");
  EXPECT_EQ(main[4], "8340");
  EXPECT_EQ(sems[3], "660");
  EXPECT_EQ(sems[4], "6");
  // Size 0 and no flags look up an existing set and do not create one.
  const int semid = ::semget(want.sem, 0, 0);
  for (int n = 0; n < 6; ++n) EXPECT_EQ(::semctl(semid, n, GETVAL, 0), 1) << n;

  qrt_test::AttachedSegment a(want.anchor), m(want.main);
  ASSERT_TRUE(a.at && m.at);
  // The anchor is all zero but for two fields, which are kept high byte first, unlike the main
  // segment's native order.
  std::vector<unsigned char> expected(kAnchorSize, 0);
  be_put(&expected[kAnchorMainSize], 8340, 4);
  be_put(&expected[kAnchorMagic], kAnchorMagicValue, 4);
  EXPECT_EQ(std::vector<unsigned char>(a.at, a.at + kAnchorSize), expected);
  EXPECT_EQ(std::vector<unsigned char>(m.at, m.at + 160), sixteen_user_header());
  // Table headers: job {20, 0, 0, 16}, lock {50, 0}, queue {50}, files
  // {100}, user memory {512}.
  EXPECT_EQ(get16(m.at + 160), 20);
  // The job table header is read at steps of two bytes: 160 holds the slots, 162 a zero and 166
  // the 16 users.
  EXPECT_EQ(get16(m.at + 162), 0);
  EXPECT_EQ(get16(m.at + 166), 16);
  EXPECT_EQ(get16(m.at + 2168), 50);
  EXPECT_EQ(get16(m.at + 2170), 0);
  EXPECT_EQ(get16(m.at + 3772), 50);
  EXPECT_EQ(get16(m.at + 4176), 100);
  EXPECT_EQ(get32(m.at + 7680), 512u);
  EXPECT_NE(qrt_test::read_file(inst.logs().file("QRTMON.LOG")).find("\nCreated shared memory\n"), std::string::npos);
}

TEST(Installer, LargeFileKeysAndSemaphorePartitions) {
  TestInstallation inst({"BBLARGEFILES=Y", "BBNUMSEMS=2", "BBSYS4SLOT=3"});
  ASSERT_TRUE(inst.ok()) << inst.result().output;
  ShmKeys want;
  ASSERT_TRUE(SetShmKeys(true, inst.number(), 200, want));
  EXPECT_EQ(inst.keys().anchor, want.anchor);
  EXPECT_EQ(inst.keys().sem, want.sem);
  // 3 partitions of 50 entries of 40 bytes.
  EXPECT_EQ(inst.size(), 8340u + 2 * 50 * 32 + 3 * 50 * 8);
  const int semid = ::semget(want.sem, 0, 0);
  semid_ds ds{};
  semun arg{};
  // IPC_STAT writes its answer through this pointer, so ds must be in place before the call.
  arg.buf = &ds;
  ASSERT_EQ(::semctl(semid, 0, IPC_STAT, arg), 0);
  // The 6 semaphores of a plain installation plus the 2 asked for.
  EXPECT_EQ(ds.sem_nsems, 8u);
  for (int n = 0; n < 8; ++n) EXPECT_EQ(::semctl(semid, n, GETVAL, 0), 1) << n;
  qrt_test::AttachedSegment a(want.anchor), m(want.main);
  ASSERT_TRUE(a.at && m.at);
  EXPECT_EQ(be_get(a.at + kAnchorExtraSems, 4), 2u);
  // BBNUMSEMS alone turned saving on; BBSEMOPT is not given here.
  EXPECT_EQ(be_get(a.at + kAnchorSemSaving, 4), 1u);
  EXPECT_EQ(get16(m.at + 160 + kJobTableReserved), 3);
}

TEST(Installer, ProcedureLibraryIsOneFreeBlock) {
  TestInstallation inst({"BBSHLIB=1000"});
  ASSERT_TRUE(inst.ok()) << inst.result().output;
  EXPECT_EQ(inst.size(), 8340u + 1024);
  qrt_test::AttachedSegment a(inst.keys().anchor), m(inst.keys().main);
  ASSERT_TRUE(a.at && m.at);
  EXPECT_EQ(a.at[kAnchorShlibFlag], 1);
  M_HDR hdr;
  std::memcpy(&hdr, m.at, sizeof hdr);
  const unsigned char* lib = m.at + hdr.shlib_off;
  EXPECT_EQ(get32(lib), 0u) << "free";
  // The 1024 bytes hold one block: a state word and a size word, 1012 bytes of room and an end
  // mark, 8 + 1012 + 4. The mark therefore lies at 1020.
  EXPECT_EQ(get32(lib + 4), 1012u);
  EXPECT_EQ(get32(lib + 1020), 0xFFFFFFFFu);
}

TEST(Installer, TestAndSetRecordsWithoutASet) {
  TestInstallation tas({"BBTESTANDSET=Y"});
  ASSERT_TRUE(tas.ok()) << tas.result().output;
  // The lookup has to fail, as the records in the main segment take the place of a semaphore set.
  EXPECT_LT(::semget(tas.keys().sem, 0, 0), 0);
  qrt_test::AttachedSegment m(tas.keys().main);
  ASSERT_TRUE(m.at);
  M_HDR hdr;
  std::memcpy(&hdr, m.at, sizeof hdr);
  const auto* recs = reinterpret_cast<const SEMREC*>(m.at + hdr.tas_off);
  for (int n = 0; n < kSemRecCount; ++n) {
    EXPECT_EQ(recs[n].magic, kSemRecMagic);
    EXPECT_EQ(recs[n].spin, 0u);
    EXPECT_EQ(recs[n].holder, 0u);
    // The other fields of a fresh record are fixed; for last, the test asks no more than that it
    // was filled in.
    EXPECT_NE(recs[n].last, 0u);
  }
  // With extra partitions the set is made all the same.
  TestInstallation set({"BBTESTANDSET=Y", "BBNUMSEMS=2"});
  ASSERT_TRUE(set.ok()) << set.result().output;
  const int semid = ::semget(set.keys().sem, 0, 0);
  ASSERT_GE(semid, 0);
  // Number 7 is the last of 6 + 2 semaphores, so reading a 1 there shows that the set has its full
  // size.
  EXPECT_EQ(::semctl(semid, 7, GETVAL, 0), 1);
}

TEST(Installer, RefusesKeysThatExistAndNumbersOutOfRange) {
  TestInstallation first;
  ASSERT_TRUE(first.ok()) << first.result().output;
  // Asks for the number that first still holds, so the keys are already in use.
  const qrt_test::CommandResult again =
      qrt_test::run_command(QRT_INSTALL_PATH, {"install", std::to_string(first.number())}, {});
  EXPECT_EQ(again.status, 2);
  // A refused installation must not clean up objects it did not create; the anchor of the first
  // one can still be found.
  EXPECT_GE(::shmget(first.keys().anchor, 0, 0), 0) << "the first installation stays";

  TempDir logs;
  // 101 is one past the limit of 100. The status is 1, against 2 for keys that exist, and the same
  // code shows in the output and in the log.
  const qrt_test::CommandResult out =
      qrt_test::run_command(QRT_INSTALL_PATH, {"install", "101"}, {"BBMONLOGDIR=" + logs.path.string()});
  EXPECT_EQ(out.status, 1);
  EXPECT_NE(out.output.find("Fatal run-time error. Error code = 9877"), std::string::npos) << out.output;
  EXPECT_NE(qrt_test::read_file(logs.file("QRTMON.LOG")).find("Fatal MONITOR error, code = 9877"), std::string::npos);
}

// A numbered installation has a queue between its jobs of its own, under a
// key no other installation's queue has, made with the installation and
// removed with it; two installations side by side never share one.
TEST(Installer, EachNumberedInstallationHasAQueueOfItsOwn) {
  // Declared outside the block so that the id outlives both installations.
  int first_queue = -1;
  {
    TestInstallation a, b;
    ASSERT_TRUE(a.ok() && b.ok()) << a.result().output << b.result().output;
    ShmKeys want;
    ASSERT_TRUE(SetShmKeys(false, a.number(), 200, want));
    // The queue key is a fourth kind, three steps of 200 above the anchor: for number 3 that would
    // be 8003 + 600 = 8603.
    EXPECT_EQ(a.keys().queue, want.anchor + 3 * 200);
    EXPECT_NE(a.keys().queue, b.keys().queue);
    EXPECT_NE(a.keys().queue, kJobMsgQueueKey);
    for (const TestInstallation* inst : {&a, &b}) {
      const int queue = ::msgget(inst->keys().queue, 0);
      ASSERT_GE(queue, 0);
      msqid_ds ds{};
      ASSERT_EQ(::msgctl(queue, IPC_STAT, &ds), 0);
      // The mask keeps the permission bits and drops any status flags the kernel holds in the same
      // field.
      EXPECT_EQ(ds.msg_perm.mode & 0777, kSharedObjectMode);
    }
    // The id is looked up while the queue exists; after the block the key could lead to another
    // queue.
    first_queue = ::msgget(a.keys().queue, 0);
  }
  // The queue itself is gone: another installation made meanwhile may have
  // taken the freed number, and with it the key, for a queue of its own.
  msqid_ds gone{};
  EXPECT_LT(::msgctl(first_queue, IPC_STAT, &gone), 0) << "the queue goes with its installation";
}

TEST(Installer, SharedFileImage) {
  TempDir dir;
  ScopedSetting logdir("BBMONLOGDIR", dir.path.string());
  // A total of 5000 bytes gives 2100 + 10 blocks of 512.
  InstallSettings s;
  s.share_file = dir.file("SHARED");
  // Two fields that are not zero are enough to show that this header, and not an empty one,
  // reached the file.
  M_HDR hdr = {};
  hdr.job_off = 2260;
  hdr.njobs = 3;
  Installation inst;
  cr_shfile(inst, s, hdr, 5000);
  const std::string image = qrt_test::read_file(s.share_file);
  // Stops the test when the size is wrong, since memcmp below reads at a fixed offset. 5000 bytes
  // need 10 blocks: 2100 + 5120 = 7220.
  ASSERT_EQ(image.size(), 7220u);
  EXPECT_EQ(image.substr(0, 2100), std::string(2100, '\0'));
  EXPECT_EQ(std::memcmp(image.data() + 2100, &hdr, sizeof hdr), 0);
  // 2260 is 2100 plus the 160 header bytes; cr_shfile leaves everything after that at zero.
  EXPECT_EQ(image.substr(2260), std::string(7220 - 2260, '\0'));
  EXPECT_NE(qrt_test::read_file(dir.file("QRTMON.LOG")).find("\nCreated shared file\n"), std::string::npos);
  detach_installation(inst);

  // Through the installer: 16 users in a file of 2100 + ceil(10440 / 512)
  // blocks, the tables 2100 bytes further on.
  TestInstallation file({"BBSHARE=" + dir.file("VIA")});
  ASSERT_TRUE(file.ok()) << file.result().output;
  const std::string via = qrt_test::read_file(dir.file("VIA"));
  // The 10440 is 2100 + 8340 and so includes the anchor already. It takes 21 blocks, as 20 hold
  // just 10240, and the file comes to 2100 + 10752 = 12852 bytes.
  EXPECT_EQ(via.size(), 2100u + 21 * 512);
  M_HDR got;
  std::memcpy(&got, via.data() + 2100, sizeof got);
  EXPECT_EQ(got.job_off, 2260u);
  // The records end at 10440, well inside the file.
  EXPECT_EQ(got.tas_off + 144, 2100u + 8340);
}

}  // namespace
