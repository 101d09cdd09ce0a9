// CALL "SQL" typed at the prompt and run by programs: the set-up errors with
// their error blocks, the caller state that QSQL saves and QSQLEND gives
// back, QSQLBF after a binary-output query and the COBOL conversions of
// QSQLIC.
#include "support/query_job.h"

#include <filesystem>

#include "interp/call_escape.h"
#include "interp/engine.h"
#include "interp/package_table.h"
#include "query/sql_package.h"
#include "store/line_table.h"

namespace {

using qrt_test::DictBuilder;
using qrt_test::kLineEnded;
using qrt_test::QueryJob;
using qrt_test::type_at_prompt;

// Tests fill the dictionary member, write it to disk, then run call() and read back the status
// from S and the error block from S$. The interpreter's variables carry the results, so a test
// must look at them before its next call() overwrites them.
class SqlCall : public QueryJob {
 protected:
  void SetUp() override {
    QueryJob::SetUp();
    reset_package_table();
    uUSRstartup();
    // Binds the CALL escape to uCALL, which is how a typed $CALL line gets to the packages.
    set_escape(op::esc(op::CALL), uCALL);
    dictionary = qrt_test::standard_dictionary();
    // The reports run quietly into a file over empty data files.
    ASSERT_TRUE(qrt_test::write_standard_data(data));
    setenv("QSQLMSG", "N", 1);
  }
  void TearDown() override {
    unsetenv("QSQLMSG");
    reset_package_table();
    QueryJob::TearDown();
  }
  // Compiles query with a set line of NULs that names the output file; S
  // starts at 77.
  void call(const std::string& query,
            const std::string& set_line = "DIM S$(257),Q$(200) \\ S$=FILL$(0) \\ S$(1,3)=\"OUT\" \\ S$(114,114)=\"Y\"") {
    // The query is pasted between double quotes into a typed line, so it must hold no double quote
    // itself. The set line goes in first, because the $CALL of the next line passes the variables
    // it creates.
    ASSERT_EQ(type_at_prompt(set_line + " \\ Q$=\"" + query + "\" \\ S=77"), kLineEnded);
    // The result is kept and not asserted, since some queries are meant to fail; it is printed
    // when a status check does not hold.
    last_call = type_at_prompt("$CALL E,\"SQL\",1,Q$,S$,S");
  }
  // The index counts from zero, so this is position 235 of S$. The cast keeps a byte above 127
  // from turning negative.
  int kind() { return static_cast<unsigned char>(str("S$")[234]); }
  int place() { return static_cast<unsigned char>(str("S$")[235]); }
  std::string text() {
    const std::string t = str("S$").substr(236, 20);
    // The text field is 20 bytes padded with NULs. Without a NUL, find gives npos and substr keeps
    // all 20 bytes.
    return t.substr(0, t.find('\0'));
  }
  DictBuilder dictionary;
  int last_call = 0;
};

// The rows also fix the order of the checks: a window of "195" gives 878 at place 25 even when
// QSQLDICT is removed, which alone would give 400 at place 21. Revision 449 passes and 450 is
// refused, unless QSQLREV gives 445 instead.
TEST_F(SqlCall, SetUpErrorsReachTheStatusAndTheErrorBlock) {
  struct Case {
    const char* what;
    const char* setting;  // NAME=value, or ""
    int revision;
    const char* remove;   // a dictionary file to remove, or ""
    int status, kind, place;
    const char* text;
  } cases[] = {
      {"message file unset", "BBSQLERM=", 444, "", 371, 2, 23, "BBSQLERM"},
      {"prefix too long", "BBDICT=ABCDE", 444, "", 883, 2, 20, "ABCDE"},
      {"window of three digits", "BBDATEWINDOW=195", 444, "", 878, 1, 25, "195"},
      {"window with a letter", "BBDATEWINDOW=19A0", 444, "", 878, 1, 26, "19A0"},
      {"window without a dictionary", "BBDATEWINDOW=195", 444, "QSQLDICT", 878, 1, 25, "195"},
      {"record file missing", "", 444, "QSQLDICT", 400, 2, 21, "QSQLDICT"},
      {"index missing", "", 444, "QSQLKEYS", 400, 2, 22, "QSQLKEYS"},
      {"revision 450", "", 450, "", 622, 1, 3, "QSQLDICT"},
      {"revision 449", "", 449, "", 77, 0, 0, ""},
      {"revision overridden", "QSQLREV=445", 450, "", 77, 0, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dictionary.revision = c.revision;
    // Writing the dictionary anew for each row brings back the file an earlier row removed and
    // applies the row's revision.
    write_dictionary(dictionary);
    if (*c.remove) std::filesystem::remove(in_data(c.remove));
    std::string name, value;
    if (*c.setting) {
      const std::string s = c.setting;
      name = s.substr(0, s.find('='));
      value = s.substr(s.find('=') + 1);
      // An empty value means the variable is taken away: "BBSQLERM=" splits into the name BBSQLERM
      // and nothing after it.
      if (value.empty()) unsetenv(name.c_str());
      else setenv(name.c_str(), value.c_str(), 1);
    }
    call("LIST A FROM CUSTOMER");
    EXPECT_EQ(num("S"), c.status) << last_call;
    EXPECT_EQ(kind(), c.kind);
    EXPECT_EQ(place(), c.place);
    EXPECT_EQ(text(), c.text);
    if (!name.empty()) unsetenv(name.c_str());
    // The first row unsets BBSQLERM, and without it the rows after it would stop with 371 as well.
    setenv("BBSQLERM", "./QSQLERM", 1);
    // Nothing is left in the generated range.
    EXPECT_LT(uLTge(kFirstGenerated), 0);
  }
}

TEST_F(SqlCall, APrefixOfTwoLettersNamesTheFiles) {
  write_dictionary(dictionary, "DE");
  setenv("BBDICT", "DE", 1);
  call("LIST A FROM CUSTOMER");
  unsetenv("BBDICT");
  EXPECT_EQ(num("S"), 77);
}

// Status 362 comes back through S in both calls, but the error block needs a string variable to be
// written to; the literal "" offers none.
TEST_F(SqlCall, ALiteralSetLineGetsNothingBack) {
  write_dictionary(dictionary);
  ASSERT_EQ(type_at_prompt("S=0 \\ $CALL E,\"SQL\",1,\"LIST NOSUCH FROM CUSTOMER\",\"\",S"), kLineEnded);
  EXPECT_EQ(num("S"), 362);
  // A parser error through a string variable: the block is written.
  call("LIST NOSUCH FROM CUSTOMER");
  EXPECT_EQ(num("S"), 362);
  EXPECT_EQ(text(), "NOSUCH");
}

// A program calls QSQL inside a GOSUB with ON ERR set: after the generated
// run it goes on at the line after its CALL with its own state.
TEST_F(SqlCall, TheCallerGoesOnWithItsOwnState) {
  write_dictionary(dictionary);
  for (const char* line : {"10 ON ERR GOTO 900", "20 GOSUB 100", "30 PRINT \"BACK\"", "40 X=1/0",
                           "50 END", "100 DIM S$(257) \\ S$=FILL$(0) \\ S$(1,3)=\"OUT\" \\ S$(114,114)=\"Y\" \\ S=77",
                           "110 $CALL E,\"SQL\",1,\"LIST A FROM CUSTOMER\",S$,S", "120 PRINT \"AFTER\";S",
                           "130 RETURN", "900 PRINT \"HANDLED\"", "910 END"})
    ASSERT_EQ(type_at_prompt(line), kLineEnded) << line;
  EXPECT_EQ(typed("RUN"), "AFTER 77 \nBACK\nHANDLED\n");
  EXPECT_LT(uLTge(kFirstGenerated), 0);
  EXPECT_EQ(typed("LIST 50000,59999"), "");
}

// The generated run clears break points, unless the developer trace mode
// keeps them for it.
TEST_F(SqlCall, BreakPointsStayOnlyInTheDeveloperMode) {
  write_dictionary(dictionary);
  ASSERT_EQ(type_at_prompt("10 REM CALLER"), kLineEnded);
  for (const bool developer : {true, false}) {
    SCOPED_TRACE(developer);
    if (developer) setenv("BBUNIDEV", "BBPA", 1);
    // The break point is set again in each pass, so the second pass starts with one that the run
    // has to clear.
    uLTset_breakpoint(uLTfind(10));
    call("LIST A FROM CUSTOMER");
    unsetenv("BBUNIDEV");
    EXPECT_EQ(num("S"), 77);
    EXPECT_EQ(uLTis_breakpoint(uLTfind(10)), developer);
    EXPECT_LT(uLTge(kFirstGenerated), 0);
  }
}

TEST_F(SqlCall, AFailedQueryChangesNoLineOfTheCaller) {
  write_dictionary(dictionary);
  for (const char* line : {"10 DIM S$(257) \\ S$=FILL$(0)", "20 $CALL E,\"SQL\",1,\"LIST NOSUCH FROM CUSTOMER\",S$,S",
                           "30 PRINT S", "50500 REM OLD"})
    ASSERT_EQ(type_at_prompt(line), kLineEnded) << line;
  const std::string before = typed("LIST 1,49999");
  EXPECT_EQ(typed("RUN"), " 362 \n");
  EXPECT_EQ(typed("LIST 1,49999"), before);
  EXPECT_LT(uLTge(kFirstGenerated), 0);
}

// CHR$(2) at position 72 of S$ asks for binary output. Entry 3 of the package then fills R$ with
// one big-endian 4-byte dictionary offset per selected field, in the order of the query.
TEST_F(SqlCall, BinaryOutputHandsOutTheDictionaryOffsets) {
  const int32_t a = dictionary.field("CUSTF", {.name = "EXTRA1", .type = 'A', .length = 4, .position = 56});
  const int32_t b = dictionary.field("CUSTF", {.name = "EXTRA2", .type = 'A', .length = 4, .position = 60});
  write_dictionary(dictionary);
  for (const char* line : {"10 DIM S$(257),R$(20) \\ S$=FILL$(0) \\ S$(1,8)=\"TERMINAL\" \\ S$(72,72)=CHR$(2) \\ S=0",
                           "20 R$=FILL$(32)", "30 $CALL E,\"SQL\",1,\"LIST EXTRA1 EXTRA2 FROM CUSTOMER\",S$,S",
                           "40 B=1 \\ $CALL E,\"SQL\",3,B,R$", "50 END"})
    ASSERT_EQ(type_at_prompt(line), kLineEnded) << line;
  EXPECT_EQ(typed("RUN"), "");
  const std::string r = str("R$");
  ASSERT_EQ(r.size(), 20u);
  EXPECT_EQ(be_get(reinterpret_cast<const unsigned char*>(r.data()), 4), static_cast<uint64_t>(a));
  EXPECT_EQ(be_get(reinterpret_cast<const unsigned char*>(r.data() + 4), 4), static_cast<uint64_t>(b));
  EXPECT_EQ(r.substr(8), std::string(12, ' '));
  // Handed out once: a second call writes nothing.
  ASSERT_EQ(type_at_prompt("R$=FILL$(32) \\ B=1 \\ $CALL E,\"SQL\",3,B,R$"), kLineEnded);
  EXPECT_EQ(str("R$"), std::string(20, ' '));
}

// The last character of the format picks the direction: 1 unpacks F$ into N$, 0 packs N$ into F$.
// The bytes 18, 52, 93 are hex 12 34 5D, packed decimal -12345, and N$ receives it as an 8-byte
// big-endian two's complement number ending in CF C7.
TEST_F(SqlCall, QsqlicUnpacksAndPacksCobolNumbers) {
  ASSERT_EQ(type_at_prompt("DIM N$(8),F$(3) \\ F$=CHR$(18),CHR$(52),CHR$(93) \\ N$=FILL$(0)"), kLineEnded);
  ASSERT_EQ(type_at_prompt("$CALL E,\"SQL\",4,F$,\"O 1\",N$"), kLineEnded);
  EXPECT_EQ(str("N$"), std::string("\xFF\xFF\xFF\xFF\xFF\xFF\xCF\xC7", 8));
  ASSERT_EQ(type_at_prompt("F$=\"XXX\" \\ N$=FILL$(0) \\ $CALL E,\"SQL\",4,F$,\"O 0\",N$"), kLineEnded);
  EXPECT_EQ(str("F$"), std::string("\0\0\x0C", 3));
}

// In display form the sign shares a byte with a digit: L is 3 with a minus, C is 3 with a plus,
// and } and { are the two zeros. T puts that byte last and L puts it first, so "12L" is -123 and
// "L23" is -323. In packed form the last half byte is the sign: D is minus, while C and F read as
// plus.
TEST(Qsqlic, DisplayAndPackedFormsByTheirSignModes) {
  struct Case {
    const char* field;
    char form, sign;
    int64_t value;
  } unpack[] = {
      {"12L", 'D', 'T', -123}, {"12C", 'D', 'T', 123},  {"L23", 'D', 'L', -323}, {"C23", 'D', 'L', 323},
      {"12}", 'D', 'T', -120}, {"12p", 'D', 'T', -120}, {"12{", 'D', 'T', 120},  {"12s", 'D', 'T', -123},
      {"-12 ", 'D', 'S', -12}, {"12-", 'D', 'S', -12},  {"+12", 'D', 'K', 12},   {"-12", 'D', 'K', -12},
      {"\x12\x34\x5D", 'O', ' ', -12345}, {"\x12\x34\x5C", 'O', ' ', 12345}, {"\x12\x34\x5F", 'O', ' ', 12345},
  };
  for (const Case& c : unpack) EXPECT_EQ(qSQLic_unpack(c.field, c.form, c.sign), c.value) << c.field;
  struct Packed {
    int64_t value;
    int length;
    char form, sign;
    // A std::string with an explicit length, because packed zero starts with NUL bytes and a plain
    // char pointer would end at the first.
    std::string field;
  } pack[] = {
      {-123, 3, 'D', 'T', "12L"},  {123, 3, 'D', 'T', "12C"},   {-123, 3, 'D', 'L', "J23"},
      {-120, 3, 'D', 'T', "12}"},  {120, 3, 'D', 'T', "12{"},   {-12, 4, 'D', 'S', "012-"},
      {12, 4, 'D', 'K', "+012"},   {7, 3, 'D', ' ', "007"},     {0, 3, 'O', ' ', std::string("\0\0\x0C", 3)},
      {-12345, 3, 'O', ' ', "\x12\x34\x5D"}, {-12345, 3, 'O', 'N', "\x12\x34\x5C"},
      {1234567, 2, 'O', ' ', "\x56\x7C"},
  };
  // A value too long for its field loses its high digits: 2 packed bytes hold three digits and a
  // sign, so 1234567 becomes 56 7C. Sign mode N stores -12345 with the plus sign C, so the minus
  // is lost.
  for (const Packed& p : pack) EXPECT_EQ(qSQLic_pack(p.value, p.length, p.form, p.sign), p.field) << p.value;
}

}  // namespace
