// The monitor's diagnostic operations over an installation laid out in
// memory, and the clearing of taken semaphores on a private set and on
// test-and-set records.
#include "common/diagnostics.h"

#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/removal.h"
#include "common/shared_area_layout.h"
#include "qrt/sem_ops.h"

namespace {

// An installation of 16 users whose main segment is a buffer of the test.
struct MemoryInstallation {
  // inst.main points into this buffer, so a copied MemoryInstallation would still point at the
  // original's bytes.
  std::vector<unsigned char> area;
  Installation inst;
  MemoryInstallation() {
    InstallSettings s;
    // calc_mem_required fills inst.hdr as well as returning the total, so it has to run before the
    // header is copied into the area.
    const std::size_t total = calc_mem_required(s, inst.hdr);
    area.assign(total, 0);
    // The pattern lets a byte tell where it came from: offset 200 holds 1400 mod 256 = 0x78. The
    // header is copied in afterwards, because this loop writes from offset 0 and would overwrite
    // it.
    for (std::size_t i = 0; i < total; ++i) area[i] = static_cast<unsigned char>(i * 7);
    std::memcpy(area.data(), &inst.hdr, sizeof inst.hdr);
    inst.main = area.data();
    inst.main_size = total;
  }
};

// What f prints with in as its input.
template <class F>
std::string printed(const std::string& input, F f) {
  // The size counts the string's terminating zero, so it stays above 0 even for an empty input.
  // The const_cast is sound because mode "r" does not write to the buffer.
  std::FILE* in = ::fmemopen(const_cast<char*>(input.data()), input.size() + 1, "r");
  char* buf = nullptr;
  std::size_t len = 0;
  std::FILE* out = ::open_memstream(&buf, &len);
  f(out, in);
  // open_memstream brings buf and len up to date on a flush or close, so out is closed before
  // either is read. The buffer then belongs to this function, which frees it after copying.
  std::fclose(out);
  std::fclose(in);
  std::string s(buf, len);
  std::free(buf);
  return s;
}

TEST(MonitorDiagnostics, MemoryUsageTable) {
  MemoryInstallation m;
  const std::string text = printed("x", [&](std::FILE* out, std::FILE* in) { show_mem_usage(m.inst, out, in); });
  // Each offset is the previous offset plus the previous size, for example 160 + 2008 = 2168. The
  // listed tables end at 7680 + 516 = 8196; the last 144 bytes of the total are the test-and-set
  // records, which have no row.
  EXPECT_EQ(text,
            "           offset   size\n"
            "main            0    160\n"
            "job           160   2008  users =   20\n"
            "lock         2168   1604  locks =   50\n"
            "lockq        3772    404\n"
            "fcntl        4176   3504  files =  100\n"
            "sproc        7680      0\n"
            "umem         7680    516\n"
            "\ntotal               8340\n");
}

TEST(MonitorDiagnostics, MasterHeader) {
  MemoryInstallation m;
  const std::string text = printed("x", [&](std::FILE* out, std::FILE* in) { show_mhdr(m.inst, out, in); });
  // The 20 jobs are the 16 users plus 4 background slots.
  EXPECT_EQ(text,
            "job offset   =160\nlock offset  =2168\nlockq offset =3772\nfcntl offset =4176\n"
            "sproc offset =7680\numem offset  =7680\nmax jobs     =20\nmax qrb jobs =16\n"
            "max locks    =50\nmax files    =100\nmax lock Q   =50\nmax user     =512\n");
}

TEST(MonitorDiagnostics, ExamineBoundsAndBytes) {
  MemoryInstallation m;
  struct Case {
    const char* answer;
    const char* bytes;  // after the prompt; empty when nothing is shown
  };
  // Offset 0 shows the job table offset, 160 = 0xa0, low byte first. The other bytes follow the
  // fill pattern. The limits are tried on both sides: 100 bytes are shown and 101 refused; 8330 +
  // 10 ends exactly at 8340 and is shown, while 8331 + 10 passes the end. A negative start, a
  // missing length and an empty answer show nothing.
  const Case cases[] = {
      {"0, 4\n", "a0 00 00 00 \n"},
      {"200 3\n", "78 7f 86 \n"},
      {"200,3\n", "78 7f 86 \n"},
      {"0,100\n", nullptr},
      {"0,101\n", ""},
      {"8330,10\n", "c6 cd d4 db e2 e9 f0 f7 fe 05 \n"},
      {"8331,10\n", ""},
      {"-1,4\n", ""},
      {"5\n", ""},
      {"\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    const std::string text = printed(c.answer, [&](std::FILE* out, std::FILE* in) { examine(m.inst, out, in); });
    // This has to stop the test on failure, since substr below throws when the text is shorter
    // than the prompt.
    ASSERT_EQ(text.rfind("\nStart, Len : ", 0), 0u);
    const std::string shown = text.substr(std::strlen("\nStart, Len : "));
    if (c.bytes) EXPECT_EQ(shown, c.bytes);
    else EXPECT_EQ(shown.size(), 300u + 1);  // 100 bytes as "xx " and the newline
  }
}

TEST(MonitorDiagnostics, ExamineReadsTheSharedFileBehindItsAnchor) {
  char name[] = "/tmp/diagXXXXXX";
  // mkstemp writes the chosen name back into the array, so name cannot be a string literal.
  const int fd = ::mkstemp(name);
  ASSERT_GE(fd, 0);
  // The 0xEE fill makes a read at the wrong place visible: the two marked bytes lie 10 past the
  // anchor, so an examine that counted from the start of the file would not show 12 34.
  std::vector<unsigned char> file(kAnchorSize + 64, 0xEE);
  file[kAnchorSize + 10] = 0x12;
  file[kAnchorSize + 11] = 0x34;
  ASSERT_EQ(::write(fd, file.data(), file.size()), static_cast<ssize_t>(file.size()));
  Installation inst;
  inst.fd = fd;
  EXPECT_EQ(printed("10,2\n", [&](std::FILE* out, std::FILE* in) { examine(inst, out, in); }),
            "\nStart, Len : 12 34 \n");
  // 64 bytes follow the anchor and 60 + 5 = 65, so the request runs one byte past the end and
  // nothing is shown.
  EXPECT_EQ(printed("60,5\n", [&](std::FILE* out, std::FILE* in) { examine(inst, out, in); }), "\nStart, Len : ");
  ::close(fd);
  ::unlink(name);
}

TEST(MonitorDiagnostics, SmallHelpers) {
  EXPECT_EQ(pljust("ab", 5), "ab   ");
  // Text longer than the width comes back whole, not cut.
  EXPECT_EQ(pljust("abcdef", 3), "abcdef");
  std::vector<unsigned char> anchor(kAnchorSize, 0xAA);
  // Despite its name, this call writes: the size goes into the anchor as eight decimal digits
  // padded with zeros, at bytes 2004 to 2011. The checks on 2003 and 2012 catch a write that
  // spills over, such as a terminating zero.
  get_mem_size(anchor.data(), 8340);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&anchor[2004]), 8), "00008340");
  EXPECT_EQ(anchor[2003], 0xAA);
  EXPECT_EQ(anchor[2012], 0xAA);
  EXPECT_EQ(printed("", [](std::FILE* out, std::FILE*) { size_error("JOBREC", 98, out); }),
            " structure JOBREC is not a multiple of 4 bytes [98]\n");
  MemoryInstallation m;
  // The image is longer than the 8340-byte segment, so the copy has to be limited by main_size.
  // Finding 0x5A at both ends shows that the segment was filled completely.
  std::vector<unsigned char> image(30000, 0x5A);
  ASSERT_TRUE(write_shm(m.inst, image.data(), image.size()));
  EXPECT_EQ(m.area.front(), 0x5A);
  EXPECT_EQ(m.area.back(), 0x5A);  // the segment is smaller than 20000 bytes
  // Without a main segment there is nothing to write to, and the call reports false.
  Installation none;
  EXPECT_FALSE(write_shm(none, image.data(), image.size()));
}

// Semaphore 2 is taken by nobody and 4 by a child that gives it back
// while the clearing waits for it: both are cleared, the others left alone.
TEST(MonitorDiagnostics, ResetSemaphoresOnTheSet) {
  MemoryInstallation m;
  m.inst.semid = ::semget(IPC_PRIVATE, kFixedSems + 1, IPC_CREAT | 0600);
  ASSERT_GE(m.inst.semid, 0);
  // Matches the one semaphore created above beyond the fixed ones.
  m.inst.extra_sems = 1;
  // The first argument selects the kind: false works on the System V set, true on the records
  // passed last. Setting a semaphore free gives it the value 1.
  for (int n = 0; n < kFixedSems + 1; ++n) uSEMctl(false, m.inst.semid, n, kSemCtlSetFree, nullptr);
  semun zero{};
  // 0 means taken. SETVAL leaves no undo entry with any process, so nothing will give semaphore 2
  // back.
  zero.val = 0;
  ::semctl(m.inst.semid, 2, SETVAL, zero);
  // The child writes to the pipe once it holds semaphore 4, so the clearing cannot start too early
  // and find it free.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    // Takes semaphore 4 from 1 to 0. With SEM_UNDO the kernel adds the 1 back when the child
    // exits, about 1.5 seconds later: after the one-second wait on semaphore 2 and during the one
    // on semaphore 4.
    sembuf op{4, -1, SEM_UNDO};
    ::semop(m.inst.semid, &op, 1);
    (void)!::write(ready[1], "r", 1);
    ::usleep(1500000);  // past the wait on semaphore 2
    ::_exit(0);  // the undo gives it back
  }
  char c;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  const std::string text = printed("", [&](std::FILE* out, std::FILE*) {
    EXPECT_EQ(reset_semaphores(m.inst, SemClearTimes{1, 0, 0}, out), 2);
  });
  ::waitpid(child, nullptr, 0);
  EXPECT_NE(text.find("\n\n     Semaphore 2 is being cleared. Waiting for 1 seconds ..."), std::string::npos);
  EXPECT_NE(text.find("Semaphore 4 is being cleared"), std::string::npos);
  EXPECT_EQ(text.find("Semaphore 0 "), std::string::npos);
  // A 1 everywhere also rules out semaphore 4 being given back twice, by the undo and by the
  // clearing, which would leave 2.
  for (int n = 0; n < kFixedSems + 1; ++n) EXPECT_EQ(::semctl(m.inst.semid, n, GETVAL, 0), 1) << n;
  ::semctl(m.inst.semid, 0, IPC_RMID, 0);
  ::close(ready[0]);
  ::close(ready[1]);
}

TEST(MonitorDiagnostics, ResetSemaphoresOnTestAndSetRecords) {
  MemoryInstallation m;
  m.inst.use_recs = true;
  SEMREC* recs = m.inst.sems();
  // The buffer still holds the fill pattern here, so each record is set free before one is marked
  // as taken.
  for (int n = 0; n < kSemRecCount; ++n) uSEMctl(true, -1, n, kSemCtlSetFree, recs);
  recs[3].holder = 999999;  // a holder that is gone
  // The expected position, 2 + 5, stands for the two newlines and five spaces before the text, so
  // nothing else may be printed ahead of it.
  EXPECT_EQ(printed("", [&](std::FILE* out, std::FILE*) {
              EXPECT_EQ(reset_semaphores(m.inst, SemClearTimes{1, 0, 0}, out), 1);
            }).find("Semaphore 3 is being cleared"),
            2u + 5u);
  for (int n = 0; n < kSemRecCount; ++n) EXPECT_EQ(uSEMctl(true, -1, n, kSemCtlValue, recs), 1) << n;
}

// In window mode each semaphore's text goes to row 1, column 1 of the
// window, and nothing is printed.
TEST(MonitorDiagnostics, ResetSemaphoresShowsItsTextInTheWindow) {
  // Logs each call in order. clear and wait_key are logged too, so an unexpected call to either
  // would make the comparison at the end fail.
  struct Recorder : RemovalWindow {
    std::vector<std::string> said;
    void clear() override { said.push_back("clear"); }
    void say(int row, int col, const std::string& text) override {
      said.push_back(std::to_string(row) + "," + std::to_string(col) + ":" + text);
    }
    void wait_key() override { said.push_back("key"); }
  } window;
  MemoryInstallation m;
  m.inst.use_recs = true;
  SEMREC* recs = m.inst.sems();
  for (int n = 0; n < kSemRecCount; ++n) uSEMctl(true, -1, n, kSemCtlSetFree, recs);
  recs[1].holder = 999999;
  recs[5].holder = 999999;
  EXPECT_EQ(printed("", [&](std::FILE* out, std::FILE*) {
              EXPECT_EQ(reset_semaphores(m.inst, SemClearTimes{1, 0, 0}, out, &window), 2);
            }),
            "");
  // The window text keeps the five leading spaces but not the two newlines that the printed form
  // starts with.
  EXPECT_EQ(window.said, (std::vector<std::string>{"1,1:     Semaphore 1 is being cleared. Waiting for 1 seconds ...",
                                                   "1,1:     Semaphore 5 is being cleared. Waiting for 1 seconds ..."}));
}

}  // namespace
