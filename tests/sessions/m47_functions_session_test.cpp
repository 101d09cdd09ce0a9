// The M47 dialect's functions and statements at the prompt of a job in the
// mode: byte functions, channel queries, option words, the M47 SORT and its
// refusals, $CREATE, $PARSE, $FORMAT, $ISAVE and $IREPLACE, $TURN_ON and
// $TURN_OFF, dates and string addresses.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/prompt_job.h"
#include "support/scratch_files.h"
#include "support/tool_process.h"

using qrt_test::PromptJob;

namespace {

const qrt_test::SessionEnv kM47 = {{"BBEXTENSION", "M47"}, {"BBEXTMESS", "N"}};

class M47Functions : public ::testing::Test {
 protected:
  PromptJob job{kM47};
  void SetUp() override { ASSERT_TRUE(job.ok()) << job.raw(); }
  // What the line shows, its spaces kept. The dialect offers every command
  // line again at the next prompt: Ctrl-U clears it first.
  std::string show(const std::string& line) { return job.type("\x15" + line); }
  // The queue tool on the file QFILE of the job's directory.
  qrt_test::ToolRun queue_tool(const char* what, int number) {
    return qrt_test::run_tool(QRT_M47_QUEUE_PATH, {what, (job.dir() / "QFILE").string(), "0", std::to_string(number)});
  }
  // QFILE from byte 0 an empty queue of capacity records.
  void make_queue(int capacity) {
    const qrt_test::ToolRun r = queue_tool("init", capacity);
    ASSERT_EQ(r.status, 0) << r.err;
  }
  void poke(int64_t at, std::initializer_list<unsigned char> bytes) {
    const int fd = ::open((job.dir() / "QFILE").c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    const std::vector<unsigned char> b(bytes);
    EXPECT_EQ(::pwrite(fd, b.data(), b.size(), at), static_cast<ssize_t>(b.size()));
    ::close(fd);
  }
  std::string queue_bytes() { return qrt_test::read_file(job.dir() / "QFILE"); }
  void lines(const std::vector<std::string>& ls) {
    for (const std::string& l : ls) ASSERT_EQ(show(l), "") << l;
  }
};

TEST_F(M47Functions, ByteFunctionsAndOptionWords) {
  lines({"DIM A$(20)", "A$=\"AB\",CHR$(0,6),CHR$(1),CHR$(2)"});
  const struct {
    const char* line;
    const char* shows;
  } cases[] = {
      // The last 8 of 10 bytes; nothing; one 0xFF.
      {"PRINT $ASX(A$)", " 258 \n"},
      {"PRINT $ASX(\"\")", " 0 \n"},
      {"PRINT $ASX(CHR$(255))", "-1 \n"},
      {"PRINT $SEX(255,1)", "-1 \n"},
      {"PRINT $SEX(511,0)", "-1 \n"},
      {"PRINT $SEX(-300,12)", "-300 \n"},
      {"PRINT $SEX(65535,2)", "-1 \n"},
      {"PRINT $XOR(12,10)", " 6 \n"},
      {"PRINT $M47ERR(77)", " 77 \n"},
      {"PRINT $MDE(3)", "-1 \n"},
      {"PRINT $AOSCHAN(16)", "-1 \n"},
      {"PRINT $AOSCHAN(3)", "-1 \n"},
      {"PRINT $CHN", " 0 \n"},
      {"$GET_VALUE(LINE_LEN, X) \\ PRINT X", " 132 \n"},
      {"$SET_VALUE(LINE_LEN, 80) \\ $GET_VALUE(LINE_LEN, X) \\ PRINT X", " 80 \n"},
      {"$GET_VALUE(NL1, X) \\ PRINT X", " 10 \n"},
      {"$GET_VALUE(NL2, X) \\ PRINT X", " 13 \n"},
  };
  for (const auto& c : cases) EXPECT_EQ(show(c.line), c.shows) << c.line;
  // A string's address is its place in the string area from 1, the same for
  // both functions and never a host address.
  const std::string b = show("PRINT $BYTEADDR(A$)"), w = show("PRINT $WORDADDR(A$)");
  EXPECT_EQ(b, w);
  const long address = std::stol(b);
  EXPECT_GE(address, 1);
  EXPECT_LT(address, 1L << 31);
}

TEST_F(M47Functions, TurnOnAndOffSwitchTheSettings) {
  lines({"DIM V$(10)"});
  const struct {
    const char* turn;
    const char* setting;
    const char* value;
  } cases[] = {
      {"$TURN_ON(OVERWRITE)", "BBOVERWRITE", "Y"}, {"$TURN_OFF(OVERWRITE)", "BBOVERWRITE", "N"},
      {"$TURN_ON(SEQUENCE)", "BBSEQUENCE", "Y"},   {"$TURN_OFF(SEQUENCE)", "BBSEQUENCE", "N"},
      {"$TURN_ON(VERBOSE)", "BBVERBOSE", "Y"},     {"$TURN_OFF(VERBOSE)", "BBVERBOSE", "N"},
      // Double precision is precision 4; off again gives back the one before.
      {"$TURN_ON(DOUBLE)", "BBPRECISION", "4"},    {"$TURN_OFF(DOUBLE)", "BBPRECISION", "8"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(show(std::string(c.turn) + " \\ $GETENV \"" + c.setting + "\", V$ \\ PRINT V$"),
              std::string(c.value) + "\n")
        << c.turn;
}

TEST_F(M47Functions, ChannelQueriesSeeOpenChannels) {
  lines({"DIM F$(80)", "$CREATE S, \"CHAN\", 1, 2, 3", "OPEN FILE(0,0),\"CHAN\"", "OPEN FILE(1,0),\"CHAN\""});
  EXPECT_EQ(show("PRINT $CHN"), " 2 \n");
  EXPECT_EQ(show("PRINT $MDE(0)"), " 0 \n");
  EXPECT_NE(show("PRINT $AOSCHAN(1)"), "-1 \n");
  lines({"CLOSE FILE(0)"});
  EXPECT_EQ(show("PRINT $CHN"), " 0 \n");
  EXPECT_EQ(show("PRINT $MDE(0)"), "-1 \n");
}

TEST_F(M47Functions, SortOrdersByUnsignedKeyBytes) {
  // Five records of 4 bytes, key bytes 2 to 3: 00, 0A and bytes of 0x80 and
  // above; the index names records from 1.
  lines({"DIM C$(10), R$(20), I$(10)",
         "R$=\"a\",CHR$(128),CHR$(0),\"1b\",CHR$(0),CHR$(10),\"2c\",CHR$(255),CHR$(1),\"3d\",CHR$(0,2),"
         "\"4e\",CHR$(10),CHR$(0),\"5\"",
         "C$=CHR$(0),CHR$(4),CHR$(0),CHR$(2),CHR$(0),CHR$(3),CHR$(0,2),CHR$(255),CHR$(255)",
         "$SORT S, 5, C$, R$, I$"});
  EXPECT_EQ(show("PRINT S;LEN(I$)"), " 0  10 \n");
  EXPECT_EQ(show("FOR K=2 TO 10 STEP 2 \\ PRINT ASC(I$(K,K)); \\ NEXT K \\ PRINT"), " 4  2  5  1  3 \n");
  // Refusals leave the index as it was: key end beyond the record, a short
  // control string, no records.
  for (const char* bad : {"C$(6,6)=CHR$(5) \\ $SORT S, 5, C$, R$, I$", "$SORT S, 5, C$(1,9), R$, I$",
                          "C$(6,6)=CHR$(3) \\ $SORT S, 0, C$, R$, I$"}) {
    lines({"I$=\"unchanged\""});
    EXPECT_EQ(show(std::string(bad) + " \\ PRINT S;I$"), " 1 unchanged\n") << bad;
  }
}

TEST_F(M47Functions, SortWritesTheRecordsToTheChannelInOrder) {
  lines({"DIM C$(10), R$(20), I$(10)", "R$=\"CCAABB\"",
         "C$=CHR$(0),CHR$(2),CHR$(0),CHR$(1),CHR$(0),CHR$(2),CHR$(0,3),CHR$(1)",
         "$CREATE S, \"OUT\", 0, 0, 0", "OPEN FILE(1,0),\"OUT\"", "$SORT S, 3, C$, R$, I$", "CLOSE FILE(1)"});
  EXPECT_EQ(qrt_test::read_file(job.dir() / "OUT"), "AABBCC");
}

TEST_F(M47Functions, CreateParseAndFormat) {
  const struct {
    const char* line;
    const char* shows;
  } cases[] = {
      {"$CREATE S, \"NEWF\", 1, 2, 3 \\ PRINT S", " 0 \n"},
      {"$CREATE S, \"NEWF\", 1, 2, 3 \\ PRINT S", " 22 \n"},
      {"$PARSE S, \"PRINT 1\" \\ PRINT S", " 0 \n"},
      {"$PARSE S, \"PRINT (1\" \\ PRINT S", " 1 \n"},
      {"DIM T$(6) \\ X=3.14159 \\ $FORMAT T$ USING \"D5.2\", 314 \\ PRINT \"[\";T$;\"]\"", "[ 3.14]\n"},
      // The target keeps what fits.
      {"DIM U$(3) \\ $FORMAT U$ USING \"D6.1\", 125 \\ PRINT \"[\";U$;\"]\"", "[  1]\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(show(c.line), c.shows) << c.line;
  EXPECT_TRUE(std::filesystem::exists(job.dir() / "NEWF"));
  EXPECT_EQ(std::filesystem::file_size(job.dir() / "NEWF"), 0u);
}

TEST_F(M47Functions, IsaveAndIreplaceSaveTheProgram) {
  lines({"10 PRINT \"SAVED\"", "$ISAVE \"PROGA\""});
  EXPECT_TRUE(std::filesystem::exists(job.dir() / "proga"));
  lines({"X=5", "$IREPLACE \"PROGA\""});
  // A replace clears every variable.
  EXPECT_EQ(show("PRINT X"), " 0 \n");
}

TEST_F(M47Functions, DatesAndVdate) {
  lines({"DIM D$(20)"});
  const struct {
    const char* line;
    const char* shows;
  } cases[] = {
      {"D$=$DATE$(19991231, 2, 2002) \\ PRINT D$", "1999/12/31\n"},
      {"D$=$DATE$(991231, 2, 2002) \\ PRINT D$", "0099/12/31\n"},
      {"D$=$DATE$(19991331, 2, 3) \\ PRINT D$", "31-XXX-99\n"},
      // The function is a string term wherever one stands.
      {"PRINT $DATE$(19991231, 2, 2002)", "1999/12/31\n"},
      {"PRINT \"[\";$DATE$(19991331,2,3);\"]\";LEN($DATE$(19991231,2,2002))", "[31-XXX-99] 10 \n"},
      {"IF $DATE$(991231,2,2002)=\"0099/12/31\" THEN PRINT \"SAME\"", "SAME\n"},
      {"$VDATE S, V, \"25.12.99\", 1, 2 \\ PRINT S;V", " 0  991225 \n"},
      {"$VDATE S, V, \"25/12/99x\", 1, 2 \\ PRINT S", " 1 \n"},
      {"$VDATE S, V, \"12599\", 6, 2 \\ PRINT S;V", " 0  990125 \n"},
      {"$VDATE S, V, \"02/31/99\", 0, 2 \\ PRINT S", " 1 \n"},
  };
  for (const auto& c : cases) EXPECT_EQ(show(c.line), c.shows) << c.line;
}

TEST_F(M47Functions, QueueStatementsOnALogicalFileOfTypeQ) {
  // A queue of 6 records of 40 bytes from byte 0 of the file.
  make_queue(6);
  // LOPEN FILE(logical file, channel).
  lines({"DIM LFTABL$(260), R$(40), T$(40)", "OPEN FILE(1,0),\"QFILE\"", "LOPEN FILE(3,1),\"QUEUE\",\"Q\",40,40,0"});
  const struct {
    const char* line;
    const char* shows;
  } cases[] = {
      {"R$=\"....FIRST\" \\ $ENQUEUE S, 3, R$ \\ PRINT S", " 0 \n"},
      {"R$=\"....SECOND\" \\ $ENQUEUE S, 3, R$ \\ PRINT S", " 0 \n"},
      {"R$=\"....THIRD\" \\ $ENQUEUE S, 3, R$ \\ PRINT S", " 0 \n"},
      // At most C - 3 entries.
      {"R$=\"....FOURTH\" \\ $ENQUEUE S, 3, R$ \\ PRINT S", " 82 \n"},
      {"R$=\"....\" \\ $ENQUEUE S, 3, R$ \\ PRINT S", " 36 \n"},
      // The oldest first; the target is the fourth number long.
      {"$DEQUEUE S, 3, T$ \\ PRINT S;LEN(T$);T$(5,9)", " 0  40 FIRST\n"},
      {"$DEQUEUE S, 3, T$ \\ PRINT S;T$(5,10)", " 0 SECOND\n"},
      {"$DEQUEUE S, 3, T$ \\ PRINT S;T$(5,9)", " 0 THIRD\n"},
      {"$DEQUEUE S, 3, T$ \\ PRINT S", " 114 \n"},
  };
  for (const auto& c : cases) EXPECT_EQ(show(c.line), c.shows) << c.line;
  // A logical file of another type is no queue.
  lines({"LOPEN FILE(4,1),\"LINKED\",\"L\",40,40,0"});
  EXPECT_EQ(show("$DEQUEUE S, 4, T$ \\ PRINT S"), " 86 \n");
  // LOPEN checks a queue: a damaged header is error 81.
  {
    const int fd = ::open((job.dir() / "QFILE").c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    const unsigned char bad[2] = {0xFF, 0xE3};
    ASSERT_EQ(::pwrite(fd, bad, 2, 0), 2);
    ::close(fd);
  }
  EXPECT_EQ(show("LOPEN FILE(5,1),\"QUEUE\",\"Q\",40,40,0"), "\nQueue or record file damaged\n\n");
}

// With the tail at the last slot the record after it is slot 2; a damaged
// queue is refused by the next operation with 81 and not a byte written.
TEST_F(M47Functions, QueueDamageIsRefusedWithNothingWritten) {
  constexpr int kRec = 40;
  make_queue(7);
  lines({"DIM LFTABL$(260), R$(40), T$(40)", "OPEN FILE(1,0),\"QFILE\"", "LOPEN FILE(3,1),\"QUEUE\",\"Q\",40,40,0"});
  for (const char* e : {"A", "B", "C", "D"})
    EXPECT_EQ(show(std::string("R$=\"....") + e + "\" \\ $ENQUEUE S, 3, R$ \\ PRINT S"), " 0 \n") << e;
  EXPECT_EQ(show("$DEQUEUE S, 3, T$ \\ PRINT S;T$(5,5)"), " 0 A\n");
  EXPECT_EQ(show("$DEQUEUE S, 3, T$ \\ PRINT S;T$(5,5)"), " 0 B\n");
  EXPECT_EQ(show("R$=\"....E\" \\ $ENQUEUE S, 3, R$ \\ PRINT S"), " 0 \n");
  // Slots 4 to 6 hold C, D and E: the tail is the last slot, C - 1.
  EXPECT_EQ(queue_tool("check", kRec).out, "0\n");
  EXPECT_EQ(show("LOPEN FILE(4,1),\"QUEUE\",\"Q\",40,40,0"), "");
  // Slot 2, the record after the tail, holding neither a free word nor an
  // entry's marker: the check and LOPEN refuse the queue, and an append,
  // whose slot it is, writes nothing.
  poke(2 * kRec, {0x12, 0x34, 0, 9});
  EXPECT_EQ(queue_tool("check", kRec).out, "81\n");
  EXPECT_EQ(show("LOPEN FILE(5,1),\"QUEUE\",\"Q\",40,40,0"), "\nQueue or record file damaged\n\n");
  std::string before = queue_bytes();
  EXPECT_EQ(show("R$=\"....F\" \\ $ENQUEUE S, 3, R$ \\ PRINT S"), " 81 \n");
  EXPECT_EQ(queue_bytes(), before);
  // The oldest slot without its marker: a take writes nothing either.
  poke(2 * kRec, {0, 0, 0, 0});
  poke(4 * kRec, {0, 0, 0, 0});
  before = queue_bytes();
  EXPECT_EQ(show("$DEQUEUE S, 3, T$ \\ PRINT S"), " 81 \n");
  EXPECT_EQ(queue_bytes(), before);
}

// A job killed between an append's slot write and its header write leaves
// the slot after the tail written with the entry's marker and no count over
// it: the check and LOPEN take the queue, and the next append writes over
// the slot.
TEST_F(M47Functions, QueueLeftByAKilledAppendGoesOn) {
  constexpr int kRec = 40;
  make_queue(6);
  lines({"DIM LFTABL$(260), R$(40), T$(40)", "OPEN FILE(1,0),\"QFILE\"", "LOPEN FILE(3,1),\"QUEUE\",\"Q\",40,40,0"});
  EXPECT_EQ(show("R$=\"....A\" \\ $ENQUEUE S, 3, R$ \\ PRINT S"), " 0 \n");
  // Slot 3 as the killed append of "LOST" (sequence 2) left it.
  poke(3 * kRec, {0xFF, 0xE1, 0, 2, 'L', 'O', 'S', 'T'});
  EXPECT_EQ(queue_tool("check", kRec).out, "0\n");
  EXPECT_EQ(show("LOPEN FILE(4,1),\"QUEUE\",\"Q\",40,40,0"), "");
  EXPECT_EQ(show("R$=\"....B\" \\ $ENQUEUE S, 3, R$ \\ PRINT S"), " 0 \n");
  EXPECT_EQ(show("$DEQUEUE S, 3, T$ \\ PRINT S;T$(5,8)"), " 0 A\n");
  EXPECT_EQ(show("$DEQUEUE S, 3, T$ \\ PRINT S;T$(5,8)"), " 0 B\n");
  EXPECT_EQ(show("$DEQUEUE S, 3, T$ \\ PRINT S"), " 114 \n");
  EXPECT_EQ(queue_tool("check", kRec).out, "0\n");
}

}  // namespace
