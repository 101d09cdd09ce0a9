// The dialect modes as a session sees them from start-up, and the Calbrix
// error model at the prompt: #ERRJMP, #ERR, the mapped errors, routines
// without a handler, and the routines that run outside the mode.
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "files/keyed_create.h"
#include "support/pty_session.h"
#include "support/scratch_files.h"

using qrt_test::SessionOptions;

namespace {

using Env = std::vector<std::pair<std::string, std::string>>;

// The Calbrix mode without its banner's pause.
const Env kCalbrix = {{"BBEXTENSION", "CLBX"}, {"BBEXTMESS", "N"}};
const Env kM47 = {{"BBEXTENSION", "M47"}, {"BBEXTMESS", "N"}};
const Env kM47WithExtn = {{"BBEXTENSION", "M47"}, {"BBEXTMESS", "N"}, {"BBEXTN", "bas"}};

// Bytes a file of the scratch directory holds at the end of a session.
struct FileBytes {
  const char* file;
  std::size_t at;
  std::string bytes;
};

struct Case {
  const char* name;
  Env env;
  std::vector<const char*> lines;
  std::vector<const char*> expect;  // texts that must appear, in this order
  std::vector<const char*> absent = {};
  // Lays out the files the session needs in its scratch directory.
  void (*setup)(const std::filesystem::path&) = nullptr;
  std::vector<FileBytes> bytes = {};
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

struct Outcome {
  std::string shown;
  std::vector<std::string> found;  // the bytes at each FileBytes place
};

Outcome run_session(const Case& c) {
  SessionOptions o;
  o.env = c.env;
  if (c.setup) o.before_start = c.setup;
  qrt_test::PtySession s(std::move(o));
  Outcome r;
  if (!(s.start() && s.wait_prompt())) {
    r.shown = "no prompt: " + s.raw();
    return r;
  }
  for (const char* line : c.lines) {
    s.type_line(line);
    if (!s.wait_prompt()) break;
  }
  s.signal(SIGTERM);
  s.wait_exit();
  r.shown = s.folded();
  for (const FileBytes& b : c.bytes) {
    const std::string all = qrt_test::read_file(s.dir() / b.file);
    r.found.push_back(b.at < all.size() ? all.substr(b.at, b.bytes.size()) : "");
  }
  return r;
}

std::string run_case(const Case& c) { return run_session(c).shown; }

class CalbrixSession : public ::testing::TestWithParam<Case> {};

TEST_P(CalbrixSession, ShowsTheDialectsRules) {
  const Case& c = GetParam();
  const Outcome r = run_session(c);
  const std::string& out = r.shown;
  std::size_t at = 0;
  for (const char* e : c.expect) {
    const std::size_t found = out.find(e, at);
    ASSERT_NE(found, std::string::npos) << "missing \"" << e << "\" in\n" << out;
    at = found + std::string(e).size();
  }
  for (const char* a : c.absent) EXPECT_EQ(out.find(a), std::string::npos) << a << " in\n" << out;
  for (std::size_t i = 0; i < c.bytes.size(); ++i)
    EXPECT_EQ(r.found[i], c.bytes[i].bytes) << c.bytes[i].file << " at " << c.bytes[i].at << "\n" << out;
}

// A volume CUSTVL whose one entry CUSTA is a direct file of 10 records of
// 64 bytes from byte 0 of CUSTDB; CUSTA is a link to the volume. CUSTDB is
// a data file with the 512-byte control block, as CREATE makes it in the
// Calbrix mode. CKEY is a key file of one index.
void lay_out_files(const std::filesystem::path& dir) {
  std::string entry(32, '\0');
  entry.replace(0, 5, "CUSTA");
  entry[13] = 64;   // record length, start block 0
  entry[14] = 'D';
  entry[17] = 10;   // highest record
  std::ofstream(dir / "CUSTVL", std::ios::binary) << entry;
  std::filesystem::create_symlink("CUSTVL", dir / "CUSTA");
  std::string data(512, '\0');
  const unsigned char head[24] = {0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0A, 0x00, 0x40,
                                  0xAB, 0xCD, 0xEF, 0x03};
  data.replace(0, sizeof head, reinterpret_cast<const char*>(head), sizeof head);
  std::ofstream(dir / "CUSTDB", std::ios::binary) << data;
  const int fd = QRTI_Init((dir / "CKEY").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644, 0, 'I', 8, 100, nullptr, 0,
                           nullptr, 0);
  if (fd >= 0) close(fd);
}

// Two sources whose names differ in case only.
void lay_out_sources(const std::filesystem::path& dir) {
  std::ofstream(dir / "Src") << "10 PRINT \"UPPER\"\n";
  std::ofstream(dir / "src") << "10 PRINT \"LOWER\"\n";
}

// The spooled printer's command, and its directory for spool files.
const Env kSpool = {{"BBSPOOL", "/bin/true"}, {"BBTMP", "{dir}"}};
Env calbrix_with(const Env& more) {
  Env e = kCalbrix;
  e.insert(e.end(), more.begin(), more.end());
  return e;
}

// A data file DATA of 10 records of 64 bytes open on channel 1.
#define DATA_FILE "DIM F$(80)", "CREATE \"DATA\", F$, \"D\", 64, 10", "OPEN FILE(1,5),\"DATA\""

const Case kCases[] = {
    // The flag starts as 1, yet with BBEXTENSION unset the mode is off from
    // the first prompt.
    {"UnsetExtensionLeavesBothModesOff", {}, {"PRINT SYS(49)"}, {"PRINT SYS(49)\n 0 \n"},
     {"Support Module Loaded"}},
    {"LowerCaseWordSwitchesTheModeOn", {{"BBEXTENSION", "clbx"}}, {"PRINT SYS(49)"},
     {"\nCalbrix Support Module Loaded\n", "PRINT SYS(49)\n 31 \n"}},
    {"NoBannerWithExtmessN", kCalbrix, {"PRINT SYS(49)"}, {"PRINT SYS(49)\n 31 \n"}, {"Support Module Loaded"}},
    {"M47BannerForTheM47Word", {{"BBEXTENSION", "M47"}}, {"PRINT SYS(49)"},
     {"\nM47 Support Module Loaded\n", "PRINT SYS(49)\n 0 \n"}, {"Calbrix"}},
    // Outside the mode: CONTROL compiles and raises 9054, GETCMD runs,
    // INCLUDE as a call raises 9054, other names are no routines.
    {"ControlCompilesAndRaises9054", {}, {"10 CONTROL", "RUN"},
     {"ERROR 9054 - Bad escape code At Line 00010"}},
    {"GetcmdRunsOutsideTheMode", {}, {"DIM A$(10)", "GETCMD A$", "PRINT \"[\";A$;\"]\""}, {"\n[]\n"}},
    {"IncludeAsACallRaises9054", {}, {"INCLUDE \"X\""}, {"Bad escape code"}},
    {"OtherCalbrixNamesAreNoRoutines", {}, {"ALLOC"}, {"ERROR 2 - Syntax error"}},
    // #ERRJMP off: the failing RDEL stores 10 and the program goes on.
    {"ErrJmpOffStoresTheCode", kCalbrix,
     {DATA_FILE, "10 #ERRJMP 0", "20 RDEL 1, 99", "30 PRINT \"ERR\";#ERR", "RUN"}, {"\nERR 10 \n"}},
    // #ERRJMP on (the default): the mapped run-time error, also in SYS(7).
    {"ErrJmpOnRaisesTheMappedError", kCalbrix,
     {DATA_FILE, "10 RDEL 1, 99", "RUN", "PRINT SYS(7)"},
     {"ERROR -137 - Record number beyond the file At Line 00010", "PRINT SYS(7)\n-137 \n"}},
    {"OnAndOffWordsSetTheSwitch", kCalbrix,
     {DATA_FILE, "10 #ERRJMP OFF", "20 RDEL 1, 99", "30 #ERRJMP ON", "40 PRINT \"ERR\";#ERR", "50 RDEL 1, 99", "RUN"},
     {"\nERR 10 \n", "ERROR -137"}},
    // Without #ERR the error is still raised or passed over.
    {"NoErrVariableStillRaisesOrPasses", kCalbrix,
     {DATA_FILE, "#ERRJMP 0", "RDEL 1, 99", "PRINT \"ON\"", "#ERRJMP 1", "RDEL 1, 99"},
     {"PRINT \"ON\"\nON\n", "Record number beyond the file"}},
    // #ERR keeps its value across #ERRJMP and the in-line functions; every
    // other routine clears it first.
    {"ErrKeptByErrJmpAndInlineFunctions", kCalbrix,
     {"#ERR=5", "#ERRJMP 0", "X=XOR(6,3)", "PRINT #ERR;X", "SECURITY 1, N", "PRINT #ERR;N"},
     {"\n 5  5 \n", "\n 0  1 \n"}},
    // A routine without a handler is error 37, message 9837 first with the
    // call trace on.
    {"RoutineWithoutHandlerIs37", kCalbrix, {"10 ALLOC", "RUN"}, {"ERROR 37 - Error in a called routine At Line 00010"},
     {"has no handler"}},
    {"TraceShowsMessage9837", {{"BBEXTENSION", "CLBX"}, {"BBEXTMESS", "N"}, {"BBTRACE", "128"}}, {"10 ALLOC", "RUN"},
     {"Routine of the Calbrix package has no handler", "ERROR 37"}},
    // The second package's routines run their bindings.
    {"SecondPackageRoutineRunsItsBinding", kCalbrix, {"SETTABSZ 12", "GETTABSZ N", "PRINT N"}, {"PRINT N\n 12 \n"}},
    // ASC of a text longer than its precision: the last 8 bytes in the M47
    // variant (BBUXM47), else the last BBASCPRECISION bytes. The M47 mode
    // offers each line again: Ctrl-U clears it.
    {"M47VariantAscTakesEightBytes",
     {{"BBEXTENSION", "M47"}, {"BBEXTMESS", "N"}, {"BBUXM47", "Y"}, {"BBASCPRECISION", "4"}},
     {"DIM A$(10)", "\x15" "A$=\"AB\",CHR$(4294967301,8)", "\x15PRINT ASC(A$)"}, {"\n 4294967301 \n"}},
    {"M47WithoutVariantAscTakesThePrecision", {{"BBEXTENSION", "M47"}, {"BBEXTMESS", "N"}, {"BBASCPRECISION", "4"}},
     {"DIM A$(10)", "\x15" "A$=\"AB\",CHR$(4294967301,8)", "\x15PRINT ASC(A$)"}, {"\n 5 \n"}},
    {"VariantOutsideTheM47ModeIsOff", {{"BBUXM47", "Y"}, {"BBASCPRECISION", "4"}},
     {"DIM A$(10)", "A$=\"AB\",CHR$(4294967301,8)", "PRINT ASC(A$)"}, {"\n 5 \n"}},
    // RND of 65536 or more: an overflow outside the M47 mode, a number in it.
    {"RndBeyond65535OverflowsOutsideTheM47Mode", {}, {"X=RND(100000)"},
     {"X=RND(100000)\n\nNumeric overflow or division by zero\n"}},
    {"RndBeyond65535InTheM47Mode", {{"BBEXTENSION", "M47"}, {"BBEXTMESS", "N"}},
     {"\x15X=RND(100000)", "\x15PRINT \"X\";X<100000"}, {"\nX 1 \n"}, {"overflow"}},
    // CHR$ of more bytes than the precision: one byte outside the M47 mode,
    // all of them in it.
    {"ChrWiderThanThePrecisionOutsideTheM47Mode", {{"BBPRECISION", "4"}}, {"PRINT LEN(CHR$(65,6))"},
     {"PRINT LEN(CHR$(65,6))\n 1 \n"}},
    {"ChrWiderThanThePrecisionInTheM47Mode", {{"BBEXTENSION", "M47"}, {"BBEXTMESS", "N"}, {"BBPRECISION", "4"}},
     {"\x15PRINT LEN(CHR$(65,6))"}, {"\n 6 \n"}},
    // The bit NOT of escape 217.
    {"TildeIsTheBitNot", kCalbrix, {"A=5", "PRINT ~A"}, {"PRINT ~A\n-6 \n"}},
    // The in-line functions that give a text are string terms: PRINT items,
    // operands of LEN and comparisons, and T_ERM$ is no variable. Outside
    // the mode their names are variables (here without data).
    {"InlineTextFunctionsAreStringTerms", kCalbrix,
     {"DIM B$(80)", "B$=T_ERM$(19)", "PRINT \"[\";B$;\"]\"", "PRINT \"[\";ICHR$(16706,2);ICHR$(67);T_ERM$(19,1);\"]\"",
      "PRINT LEN(ICHR$(1,4));LEN(T_ERM$(19))", "IF ICHR$(66)=\"B\" THEN PRINT \"EQ\""},
     {"\n[RETURN without GOSUB]\n", "\n[ABCRETURN without GOSUB]\n", "\n 4  20 \n", "\nEQ\n"}},
    {"FcbFunctionIsAStringTerm", kCalbrix,
     {DATA_FILE, "DIM B$(80)", "B$=FCB$(1)", "IF B$=FCB$(1) THEN PRINT \"SAME\";LEN(FCB$(1))"}, {"\nSAME 80 \n"}},
    {"InlineTextFunctionsAreVariablesOutsideTheMode", {}, {"PRINT \"[\";ICHR$(16706,2);\"]\""},
     {"\n[\nString has no data\n"}},
    // $DATE$ is a PRINT item in the M47 mode; outside it the word has no
    // operands.
    {"DateFunctionIsAPrintItemInTheM47Mode", kM47, {"\x15PRINT $DATE$(19991231,2,2002)"}, {"\n1999/12/31\n"}},
    {"DateFunctionIsASyntaxErrorOutsideTheM47Mode", {}, {"PRINT $DATE$(19991231,2,2002)"}, {"ERROR 2 - Syntax error"}},
    // TRUN$ ends at a carriage return outside the M47 mode; in it only a
    // newline, a form feed or a NUL ends the text.
    {"TrunEndsAtACarriageReturnOutsideTheM47Mode", {}, {"DIM A$(9)", "A$=\"AB\",CHR$(13),\"CD\"", "PRINT LEN(TRUN$(A$))"},
     {"PRINT LEN(TRUN$(A$))\n 2 \n"}},
    {"TrunPassesACarriageReturnInTheM47Mode", kM47,
     {"DIM A$(9)", "\x15" "A$=\"AB\",CHR$(13),\"CD\"", "\x15PRINT LEN(TRUN$(A$))"}, {"\n 5 \n"}},
    // STRPOS of an empty pattern: found at the start, in the Calbrix mode
    // never.
    {"StrposFindsAnEmptyPatternAtTheStart", {}, {"DIM A$(9),B$(1)", "A$=\"ABCDE\"", "STRPOS P,A$,B$,3", "PRINT P"},
     {"PRINT P\n 3 \n"}},
    {"StrposFindsNoEmptyPatternInTheCalbrixMode", kCalbrix,
     {"DIM A$(9),B$(1)", "A$=\"ABCDE\"", "STRPOS P,A$,B$,3", "PRINT P"}, {"PRINT P\n 0 \n"}},
    // VALUE of a number without a point: the decimals each mode gives it.
    {"ValueWithoutAPoint", {}, {"DIM A$(20)", "A$=\"123\"", "VALUE V,A$,P,D", "PRINT V;P;D"}, {"\n 123  0 -32767 \n"}},
    {"ValueWithoutAPointInTheM47Mode", kM47,
     {"DIM A$(20)", "\x15" "A$=\"123\"", "\x15VALUE V,A$,P,D", "\x15PRINT V;P;D"}, {"\n 123  0 -32757 \n"}},
    {"ValueWithoutAPointInTheCalbrixMode", kCalbrix, {"DIM A$(20)", "A$=\"123\"", "VALUE V,A$,P,D", "PRINT V;P;D"},
     {"\n 123  0 -2147483648 \n"}},
    // Digits beyond 32 bits stop the number outside the M47 mode.
    {"ValueStopsBeyondThirtyTwoBits", {}, {"DIM A$(20)", "A$=\"99999999999\"", "VALUE V,A$,P,D", "PRINT V;P"},
     {"\n 999999999 -10 \n"}},
    {"ValueTakesMoreDigitsInTheM47Mode", kM47,
     {"DIM A$(20)", "\x15" "A$=\"99999999999\"", "\x15VALUE V,A$,P,D", "\x15PRINT V;P"}, {"\n 99999999999  0 \n"}},
    // GPOS of the terminal channel.
    {"GposOfTheTerminalIsZero", {}, {"PRINT GPOS(16)"}, {"PRINT GPOS(16)\n 0 \n"}},
    {"GposOfTheTerminalInTheCalbrixMode", kCalbrix, {"PRINT GPOS(16)"}, {"PRINT GPOS(16)\n-1 \n"}},
    // MOD by zero: 0 outside the dialects, an overflow in them; a remainder
    // of operands of unlike signs is negative in the Calbrix mode.
    {"ModByZeroIsZero", {}, {"PRINT MOD(7,0)"}, {"PRINT MOD(7,0)\n 0 \n"}},
    {"ModByZeroOverflowsInTheCalbrixMode", kCalbrix, {"PRINT MOD(7,0)"}, {"Numeric overflow or division by zero"}},
    {"ModByZeroOverflowsInTheM47Mode", kM47, {"\x15PRINT MOD(7,0)"}, {"Numeric overflow or division by zero"}},
    {"ModOfUnlikeSigns", {}, {"PRINT MOD(-7,2);MOD(7,-2)"}, {"\n 1  1 \n"}},
    {"ModOfUnlikeSignsInTheCalbrixMode", kCalbrix, {"PRINT MOD(-7,2);MOD(7,-2)"}, {"\n-1 -1 \n"}},
    // VAL: a lone sign is no number in the Calbrix mode, and a sign behind
    // the digits is taken there.
    {"ValOfALoneSign", {}, {"A=VAL(\"-\",D)", "PRINT A;D"}, {"PRINT A;D\n 0  0 \n"}},
    {"ValOfALoneSignInTheCalbrixMode", kCalbrix, {"A=VAL(\"-\",D)", "PRINT A;D"}, {"PRINT A;D\n 0 -1 \n"}},
    {"ValOfATrailingSign", {}, {"A=VAL(\"12-\",D)", "PRINT A;D"}, {"PRINT A;D\n 12 -1 \n"}},
    {"ValOfATrailingSignInTheCalbrixMode", kCalbrix, {"A=VAL(\"12-\",D)", "PRINT A;D"}, {"PRINT A;D\n-12  0 \n"}},
    // VAL's receiving variable may be left out only in the Calbrix mode.
    {"ValWithoutAVariableIsError29", {}, {"A=VAL(\"12\")"}, {"ERROR 29 - Bad expression"}},
    {"ValWithoutAVariableInTheCalbrixMode", kCalbrix, {"A=VAL(\"12\")", "PRINT A"}, {"PRINT A\n 12 \n"}},
    // SYS(34): the next free channel, in the Calbrix mode the precision in
    // words.
    {"Sys34IsTheNextFreeChannel", {}, {"OPEN FILE(0,1),\"OUT\"", "PRINT SYS(34)"}, {"PRINT SYS(34)\n 1 \n"}},
    {"Sys34InTheCalbrixMode", kCalbrix, {"OPEN FILE(0,1),\"OUT\"", "PRINT SYS(34)"}, {"PRINT SYS(34)\n 4 \n"}},
    // A NUL printed ends the PRINT on the terminal; in the Calbrix mode it
    // goes out and the PRINT goes on.
    {"NulEndsAPrint", {}, {"PRINT \"A\";CHR$(0);\"B\""}, {"PRINT \"A\";CHR$(0);\"B\"\nA\n* "}},
    {"NulPrintedInTheCalbrixMode", kCalbrix, {"PRINT \"A\";CHR$(0);\"B\""}, {"PRINT \"A\";CHR$(0);\"B\"\nA", "B\n* "}},
    // OPEN mode 8: out of range outside the M47 mode, mode 0 in it.
    {"OpenMode8IsOutOfRange", {}, {"OPEN FILE(1,1),\"F\"", "CLOSE FILE(1)", "OPEN FILE(1,8),\"F\"", "PRINT \"OPEN\";SYS(7)"},
     {"Channel number out of range", "\nOPEN 27 \n"}},
    {"OpenMode8IsMode0InTheM47Mode", kM47, {"OPEN FILE(1,1),\"F\"", "\x15" "CLOSE FILE(1)", "\x15OPEN FILE(1,8),\"F\"", "\x15PRINT \"OPEN\";SYS(7)"}, {"\nOPEN 0 \n"},
     {"Channel number out of range"}},
    // DELETE of a missing file, and of one open on a channel: refused in the
    // Calbrix mode.
    {"DeleteOfAMissingFile", {}, {"DELETE \"NONE\"", "PRINT SYS(7)"},
     {"File or directory does not exist", "PRINT SYS(7)\n-10 \n"}},
    {"DeleteOfAMissingFileInTheCalbrixMode", kCalbrix, {"DELETE \"NONE\"", "PRINT SYS(7)"},
     {"File or directory does not exist", "PRINT SYS(7)\n-150 \n"}},
    {"DeleteOfAnOpenFile", {}, {"OPEN FILE(1,1),\"F\"", "DELETE \"F\"", "PRINT SYS(7)"}, {"PRINT SYS(7)\n 0 \n"}},
    {"DeleteOfAnOpenFileInTheCalbrixMode", kCalbrix, {"OPEN FILE(1,1),\"F\"", "DELETE \"F\"", "PRINT SYS(7)"},
     {"File is open and cannot be deleted", "PRINT SYS(7)\n-151 \n"}},
    // LOCK number 0: out of range outside the Calbrix mode.
    {"LockNumberZero", {}, {"LOCK 0, \"CUST\", 1, 1", "PRINT \"LOCKED\""},
     {"Lock id, position or record number out of range", "\nLOCKED\n"}},
    {"LockNumberZeroInTheCalbrixMode", kCalbrix, {"LOCK 0, \"CUST\", 1, 1", "PRINT \"LOCKED\""}, {"\nLOCKED\n"},
     {"out of range"}},
    // STMA 9,0: the user name, its sixth place the terminal type outside
    // the Calbrix mode.
    {"Stma9UserNameEndsWithTheTerminalType", {{"BBUSER", "joe"}},
     {"DIM U$(10)", "STMA 9,0,U$", "PRINT \"[\";U$;\"]\""}, {"\n[joe  0]\n"}},
    {"Stma9UserNameInTheCalbrixMode", {{"BBEXTENSION", "CLBX"}, {"BBEXTMESS", "N"}, {"BBUSER", "joe"}},
     {"DIM U$(10)", "STMA 9,0,U$", "PRINT \"[\";U$;\"]\""}, {"\n[joe   ]\n"}},
    // READ and INPUT of a channel opened for writing: 47 outside the M47
    // mode; in it the read goes to the file (empty: at its end).
    {"ReadOfAWriteChannelIs47", {}, {"OPEN FILE(1,1),\"OUT\"", "READ FILE(1),A$"}, {"Channel not open for this transfer"}},
    {"ReadOfAWriteChannelInTheM47Mode", kM47, {"DIM A$(10)", "\x15OPEN FILE(1,1),\"OUT\"", "\x15READ FILE(1),A$", "\x15PRINT \"EOF\";EOF(1)"}, {"\nEOF 1 \n"},
     {"Channel not open for this transfer"}},
    // READ FILE and PRINT on one typed line: a read that fills the string
    // lets the line run on; a short read (the file ends inside it) gives up
    // the rest of the line, in a typed line as in a program line, and EOF
    // tells it on the next line.
#define READ_BACK(text) "DIM F$(10)", "OPEN FILE(3,1),\"F\"", "PRINT FILE(3)," text, "CLOSE FILE(3)", "OPEN FILE(3,0),\"F\""
    {"FullReadThenPrintOnOneTypedLine", {}, {READ_BACK("\"ABCDEFGHIJKL\""), "READ FILE(3),F$ \\ PRINT \"F\";F$"},
     {"\nFABCDEFGHIJ\n"}},
    {"FullReadThenPrintOnOneTypedLineInTheM47Mode", kM47,
     {"DIM F$(10)", "\x15OPEN FILE(3,1),\"F\"", "\x15PRINT FILE(3),\"ABCDEFGHIJKL\"", "\x15" "CLOSE FILE(3)",
      "\x15OPEN FILE(3,0),\"F\"", "\x15READ FILE(3),F$ \\ PRINT \"F\";F$"},
     {"\nFABCDEFGHIJ\n"}},
    {"ShortReadGivesUpTheRestOfTheTypedLine", {},
     {READ_BACK("\"ABC\""), "READ FILE(3),F$ \\ PRINT \"SKIPPED\"", "PRINT \"EOF\";EOF(3);F$(1,3)"}, {"\nEOF 1 ABC\n"},
     {"\nSKIPPED\n"}},
    {"ShortReadGivesUpTheRestOfAProgramLine", {},
     {READ_BACK("\"ABC\""), "10 READ FILE(3),F$ \\ PRINT \"SKIPPED\"", "20 PRINT \"EOF\";EOF(3)", "RUN"}, {"\nEOF 1 \n"},
     {"\nSKIPPED\n"}},
#undef READ_BACK
    // An index of 2048-byte blocks whose keys are 200 bytes long, made with
    // INDEXCREATE and INDEXINIT: the M47 mode takes keys of up to 256 bytes
    // in such blocks, outside it an entry beyond 132 bytes is a bad index.
    {"LongKeysAreABadIndexOutsideTheM47Mode", {},
     {"OPEN FILE(1,0),\"K\"", "INDEXCREATE 1,1,2048,10,S \\ PRINT \"C\";S", "INDEXINIT 1,1,200,0,S \\ PRINT \"I\";S",
      "DIM K$(18),P$(544),A$(200)", "K$=CHR$(0),CHR$(1),CHR$(0,16)", "A$=\"PEAR\" \\ R=3 \\ KADD K$,P$,A$,R \\ PRINT \"ADD\";R"},
     {"\nC 0 \n", "\nI 0 \n", "KADD K$,P$,A$,R \\ PRINT \"ADD\";R\n\nIndex file or key operation is invalid\n"}, {"ADD 3"}},
    {"LongKeysInTheM47Mode", kM47,
     {"OPEN FILE(1,0),\"K\"", "\x15INDEXCREATE 1,1,2048,10,S \\ PRINT \"C\";S", "\x15INDEXINIT 1,1,200,0,S \\ PRINT \"I\";S",
      "\x15" "DIM K$(18),P$(544),A$(200)", "\x15K$=CHR$(0),CHR$(1),CHR$(0,16)",
      "\x15" "A$=\"PEAR\" \\ R=3 \\ KADD K$,P$,A$,R \\ PRINT \"ADD\";R",
      "\x15" "A$=\"PEAR\" \\ R=0 \\ KFIND K$,P$,A$,R \\ PRINT \"FIND\";R;A$(1,4)"},
     {"\nC 0 \n", "\nI 0 \n", "\nADD 3 \n", "\nFIND 3 PEAR\n"}, {"Index file or key operation is invalid"}},
    // INPUT USING's pair of a string and a numeric item: outside the Calbrix
    // mode the numeric item has the default prompt " ? " before it, shown even
    // when a time-out of 0 passes the items over; in the mode it has none.
    {"UsingPairPromptsForItsNumber", {}, {"DIM A$(5)", "N=7 \\ TINPUT 0,USING \"\",\"P\",A$,N \\ PRINT \"]\";N"},
     {"\\ PRINT \"]\";N\nP ? ] 7 \n"}},
    {"UsingPairHasNoPromptInTheCalbrixMode", kCalbrix,
     {"DIM A$(5)", "N=7 \\ TINPUT 0,USING \"\",\"P\",A$,N \\ PRINT \"]\";N"}, {"\\ PRINT \"]\";N\nP] 7 \n"}},
    {"InputOfAWriteChannelIs47", {}, {"OPEN FILE(1,1),\"OUT\"", "INPUT FILE(1),A$"},
     {"Channel not open for this transfer"}},
    {"InputOfAWriteChannelInTheM47Mode", kM47, {"DIM A$(10)", "\x15OPEN FILE(1,1),\"OUT\"", "\x15INPUT FILE(1),A$ \\ PRINT \"[\";A$;\"]\""}, {"\n[]\n"},
     {"Channel not open for this transfer"}},
    // CLOSE of a closed channel: 44 outside the Calbrix mode; in it only a
    // channel never opened since the start is an error.
    {"CloseOfAClosedChannel", {}, {"CLOSE FILE(3)", "OPEN FILE(3,1),\"F\"", "CLOSE FILE(3)", "CLOSE FILE(3)", "PRINT \"DONE\""},
     {"CLOSE FILE(3)\n\nChannel not open\n", "CLOSE FILE(3)\n\nChannel not open\n", "\nDONE\n"}},
    {"CloseOfAClosedChannelInTheCalbrixMode", kCalbrix,
     {"CLOSE FILE(3)", "OPEN FILE(3,1),\"F\"", "CLOSE FILE(3)", "CLOSE FILE(3)", "PRINT \"DONE\""},
     {"CLOSE FILE(3)\n\nChannel not open\n", "* CLOSE FILE(3)\n* CLOSE FILE(3)\n* PRINT \"DONE\"\nDONE\n"}},
    // A logical file number in use: 42 outside the Calbrix mode, taken
    // again in it.
    {"LopenOfALogicalFileInUse", {},
     {"DIM LFTABL$(260)", "OPEN FILE(1,1),\"F\"", "LOPEN FILE(3,1),\"A\",\"L\",40,40,0", "LOPEN FILE(3,1),\"B\",\"L\",40,40,0"},
     {"\"B\",\"L\",40,40,0\n\nChannel already open\n"}},
    {"LopenOfALogicalFileInUseInTheCalbrixMode", kCalbrix,
     {"DIM LFTABL$(260)", "OPEN FILE(1,1),\"F\"", "LOPEN FILE(3,1),\"A\",\"L\",40,40,0", "LOPEN FILE(3,1),\"B\",\"L\",40,40,0",
      "PRINT \"DONE\""},
     {"\"B\",\"L\",40,40,0\n* PRINT \"DONE\"\nDONE\n"}, {"Channel already open"}},
    // In the Calbrix mode the positions of a data file count from its
    // record 1: position 0 lies behind the control block, and GPOS counts
    // from there too.
    {"PositionZeroOfAFileIsItsFirstByte", {},
     {"DIM A$(5)", "OPEN FILE(1,0),\"F\"", "PRINT FILE(1),\"ABCDEFGH\"", "POSITION FILE(1,0)", "PRINT FILE(1),\"XY\"",
      "CLOSE FILE(1)", "OPEN FILE(1,0),\"F\"", "READ FILE(1),A$", "PRINT \"[\";A$;\"]\""},
     {"\n[XY\nDE]\n"}},
    {"PositionZeroIsRecordOneInTheCalbrixMode", kCalbrix,
     {DATA_FILE, "DIM A$(64)", "POSITION FILE(1,0)", "PRINT FILE(1),\"HELLO\"", "RREAD 1,1,A$", "PRINT A$", "PRINT GPOS(1)"},
     {"PRINT A$\nHELLO\n", "PRINT GPOS(1)\n 6 \n"}},
    // The tokeniser's Calbrix forms: "#" in names, "?" as the bit OR (the
    // logical OR outside the mode), "&" as the bit AND.
    {"HashNameIsRefused", {}, {"#X=5"}, {"ERROR 12 - Statement not available here"}},
    {"HashNameIsAVariableInTheCalbrixMode", kCalbrix, {"#X=5", "A#B=3", "PRINT #X;A#B"}, {"PRINT #X;A#B\n 5  3 \n"},
     {"ERROR"}},
    {"HashInsideANameIsRefused", {}, {"A#B=3"}, {"ERROR 2 - Syntax error"}},
    {"QuestionMarkIsTheLogicalOr", {}, {"PRINT 2?1;0?0"}, {"PRINT 2?1;0?0\n 1  0 \n"}},
    {"QuestionMarkIsTheBitOrInTheCalbrixMode", kCalbrix, {"PRINT 2?1;4?1"}, {"PRINT 2?1;4?1\n 3  5 \n"}},
    {"AmpersandIsNoOperator", {}, {"PRINT 6&3"}, {"ERROR 29 - Bad expression"}},
    {"AmpersandIsTheBitAndInTheCalbrixMode", kCalbrix, {"PRINT 6&3"}, {"PRINT 6&3\n 2 \n"}},
    // STMA 3 and 4 with selectors 16 to 18: the special keys 2 and 3 and the
    // system flag word in the Calbrix mode, nothing (16, 17) or the default
    // terminator (18) outside it.
    {"Stma16To18OutsideTheCalbrixMode", {},
     {"STMA 4,16,65 \\ STMA 4,17,66 \\ STMA 3,16,X \\ STMA 3,17,Y \\ STMA 3,18,Z \\ PRINT X;Y;Z"}, {"\n 0  0  10 \n"}},
    {"Stma16To18InTheCalbrixMode", kCalbrix,
     {"STMA 3,16,X \\ STMA 3,17,Y \\ STMA 3,18,Z \\ PRINT X;Y;Z", "STMA 4,16,126 \\ STMA 4,17,96 \\ STMA 3,16,X \\ STMA 3,17,Y \\ PRINT X;Y"},
     {"\n 27  11  0 \n", "\n 126  96 \n"}},
    // A special key ends the typed line in the Calbrix mode.
    {"SemicolonTypedIsPartOfTheLine", {}, {"STMA 4,16,59", "PRINT 7;8"}, {"PRINT 7;8\n 7  8 \n"}},
    {"SpecialKeyEndsTheTypedLineInTheCalbrixMode", kCalbrix, {"STMA 4,16,59", "PRINT 7;8"}, {"PRINT 7\n 7 \n"},
     {" 8 "}},
    // @(-n) codes: 44 is no code and 54 to 56 are attributes outside the
    // Calbrix mode; in it 44 is 57 (reverse), 54 is 80 and 55 is 132 (the
    // column switches, which clear the screen) and 56 is 58.
    {"AtCodesOutsideTheCalbrixMode", {}, {"PRINT \"<\";@(-44);\"|\";@(-54);\"|\";@(-55);\"|\";@(-56);\">\""},
     {"\n<|\x1b[0;4m|\x1b[0m\x1b[0;2m|\x1b[0m>\n"}},
    {"AtCodesRenumberedInTheCalbrixMode", kCalbrix, {"PRINT \"<\";@(-44);\"|\";@(-54);\"|\";@(-55);\"|\";@(-56);\">\""},
     {"\n<\x1b[0;7m|", "\x1b[H\x1b[2J", "|", "\x1b[H\x1b[2J", "|>"}, {"\x1b[0;4m", "\x1b[0;2m"}},
    // A program name beginning "=" keeps its case and gets no extension
    // outside the M47 mode; in it the name takes BBEXTN and one case.
#define SAVED_AS "OPEN S,FILE(1,3),\"!prog.bas\" \\ OPEN T,FILE(2,3),\"!Prog\" \\ OPEN U,FILE(3,3),\"!PROG.BAS\" \\ PRINT \"S\";S;T;U"
    {"ProgramNameKeptAsGiven", {{"BBEXTN", "bas"}}, {"10 PRINT 1", "SAVE \"=Prog\"", SAVED_AS}, {"\nS-10  0 -10 \n"}},
    {"ProgramNameInTheM47Mode", {{"BBEXTENSION", "M47"}, {"BBEXTMESS", "N"}, {"BBEXTN", "bas"}},
     {"10 PRINT 1", "\x15SAVE \"=Prog\"", "\x15" SAVED_AS}, {"\nS 0 -10 -10 \n"}},
    {"ProgramNameInTheM47ModeUpperCase", {{"BBEXTENSION", "M47"}, {"BBEXTMESS", "N"}, {"BBEXTN", "bas"}, {"BBCASE", "u"}},
     {"10 PRINT 1", "\x15SAVE \"=Prog\"", "\x15" SAVED_AS}, {"\nS-10 -10  0 \n"}},
#undef SAVED_AS
    // A program saved in the M47 mode loads again by the name it was saved
    // under, in either case.
    {"ProgramLoadsByItsSavedName", kM47WithExtn,
     {"10 PRINT 1", "\x15SAVE \"=Prog\"", "\x15NEW", "\x15LOAD \"=Prog\"", "\x15LIST"}, {"\n00010 PRINT 1"},
     {"does not exist"}},
    {"ProgramLoadsByTheFoldedName", kM47WithExtn,
     {"10 PRINT 1", "\x15SAVE \"=Prog\"", "\x15NEW", "\x15LOAD \"=prog\"", "\x15LIST"}, {"\n00010 PRINT 1"},
     {"does not exist"}},
    // SAVE keeps the variables' values with the program in the M47 mode
    // (outside it only with BBSAVE): LOAD brings them back.
    {"SaveKeepsNoValues", {}, {"10 PRINT X", "X=5", "SAVE \"P\"", "NEW", "LOAD \"P\"", "PRINT \"L\";X"},
     {"PRINT \"L\";X\nL 0 \n"}},
    {"SaveKeepsTheValuesInTheM47Mode", kM47,
     {"10 PRINT X", "\x15X=5", "\x15SAVE \"P\"", "\x15NEW", "\x15LOAD \"P\"", "\x15PRINT \"L\";X"},
     {"PRINT \"L\";X\nL 5 \n"}},
    {"ProgramRunsByItsSavedName", kM47WithExtn,
     {"10 PRINT 41+1", "\x15SAVE \"=Prog\"", "\x15NEW", "\x15RUN \"=Prog\""}, {"\n 42 \n"}, {"does not exist"}},
    // A listing's name beginning "=": kept as given outside the M47 mode,
    // one case and no extension in it.
#define LISTED_AS "OPEN S,FILE(1,3),\"!src\" \\ OPEN T,FILE(2,3),\"!Src\" \\ OPEN V,FILE(4,3),\"!src.bas\" \\ PRINT \"S\";S;T;V"
    {"ListingNameKeptAsGiven", {{"BBEXTN", "bas"}}, {"10 PRINT 1", "LIST \"=Src\"", LISTED_AS}, {"\nS-10  0 -10 \n"}},
    {"ListingNameInTheM47Mode", {{"BBEXTENSION", "M47"}, {"BBEXTMESS", "N"}, {"BBEXTN", "bas"}},
     {"10 PRINT 1", "\x15LIST \"=Src\"", "\x15" LISTED_AS}, {"\nS 0 -10 -10 \n"}},
#undef LISTED_AS
    // A logical file's record n lies at n record lengths from its start;
    // in the Calbrix mode the data file's control block comes first (with
    // BBNEWRECZERO on, the default, record 0 follows it). The data
    // channel's layout is read when LOPEN opens it.
#define LWRITE_5 "DIM LFTABL$(130),M$(4),A$(5)", "LOPEN FILE(3,M$),\"CUSTA\"", "A$=\"HELLO\"", "LWRITE FILE(3,5),A$", "PRINT \"DONE\""
    {"LogicalRecordsCountFromTheStart", {}, {LWRITE_5}, {"\nDONE\n"}, {"ERROR"}, lay_out_files,
     {{"CUSTDB", 5 * 64, "HELLO"}}},
    {"LogicalRecordsFollowTheControlBlockInTheCalbrixMode", kCalbrix, {LWRITE_5}, {"\nDONE\n"}, {"ERROR"},
     lay_out_files, {{"CUSTDB", 512 + 5 * 64, "HELLO"}}},
#undef LWRITE_5
    // Record 0 of a direct logical file is its first record length of
    // bytes; in the Calbrix mode there is no record 0.
#define RECORD_0 "DIM LFTABL$(130),R$(64),M$(4)", "LOPEN FILE(3,M$),\"CUSTA\"", "LREAD FILE(3,0),R$", \
                 "PRINT \"LEN\";LEN(R$)", "R$=\"ZZ\"", "LWRITE FILE(3,0),R$"
    {"RecordZeroOfADirectLogicalFile", {}, {RECORD_0}, {"\nLEN 64 \n"}, {"out of range"}, lay_out_files,
     {{"CUSTDB", 0, "ZZ"}}},
    {"RecordZeroIsOutOfRangeInTheCalbrixMode", kCalbrix, {RECORD_0},
     {"Record number out of range", "\nLEN 0 \n", "Record number out of range"}, {}, lay_out_files,
     {{"CUSTDB", 0, "\xFF\xFE"}}},
#undef RECORD_0
    // INDEXEXTEND 0 names a logical file (entry 2 is free: its channel 0
    // is not open); in the Calbrix mode it names a channel, whose index 0
    // is extended.
#define EXTEND "DIM LFTABL$(78)", "OPEN FILE(2,0),\"CKEY\"", "INDEXEXTEND 0,2,-1,-1,S \\ PRINT \"S\";S"
    {"IndexExtendOfALogicalFile", {}, {EXTEND}, {"\nS 44 \n"}, {}, lay_out_files},
    {"IndexExtendOfAChannelInTheCalbrixMode", kCalbrix, {EXTEND}, {"\nS 0 \n"}, {}, lay_out_files},
#undef EXTEND
    // A spooled printer opened with mode 1 refuses reads; in the Calbrix
    // mode a printer's channel has mode 0.
#define PRINTER_READ "DIM A$(5)", "OPEN FILE(5,1),\"$LP\"", "READ FILE(5),A$", "PRINT \"EOF\";EOF(5)"
    {"PrinterOpenedForWritingRefusesReads", kSpool, {PRINTER_READ}, {"Channel not open for this transfer"}},
    {"PrinterChannelHasModeZeroInTheCalbrixMode", calbrix_with(kSpool), {PRINTER_READ}, {"\nEOF 1 \n"},
     {"Channel not open for this transfer"}},
#undef PRINTER_READ
    // A key statement's logical file must be an index outside the Calbrix
    // mode; in it the file's type is not asked.
#define KEY_OF_L "DIM LFTABL$(78),P$(544),K$(8)", "OPEN FILE(2,0),\"CKEY\"", "LOPEN FILE(1,2),\"K\",\"L\",0,0,0", \
                 "K$=\"A\" \\ R=7", "KADD 1,P$,K$,R", "KFIND 1,P$,K$,R \\ PRINT \"R\";R"
    {"KeyStatementOfALinkedLogicalFile", {}, {KEY_OF_L}, {"KADD 1,P$,K$,R\n\nFile of the wrong type or damaged\n"},
     {"\nR 7 \n"}, lay_out_files},
    {"KeyStatementOfALinkedLogicalFileInTheCalbrixMode", kCalbrix, {KEY_OF_L}, {"\nR 7 \n"}, {"ERROR"},
     lay_out_files},
#undef KEY_OF_L
    // QDIV: outside the dialects a quotient must fit in 32 bits; in them
    // it takes the precision.
#define QUAD_DIVIDE "DIM Q$(8)", "QLOAD Q$,10000000000", "QDIV Q,Q$,2,R,S \\ PRINT \"S\";S", "PRINT \"Q\";Q"
    {"QuadQuotientBeyond32BitsOverflows", {}, {QUAD_DIVIDE}, {"\nS 16 \n"}},
    {"QuadQuotientBeyond32BitsInTheCalbrixMode", kCalbrix, {QUAD_DIVIDE}, {"\nS 0 \n", "\nQ 5000000000 \n"}},
#undef QUAD_DIVIDE
    // UNPACK of a field past the record's current length: error 36
    // outside the Calbrix mode; in it the bytes up to the DIM length are
    // read, zeros beyond.
#define SHORT_UNPACK "DIM R$(3)", "R$=\"AB\"", "UNPACK \"I4\",R$,X \\ PRINT \"X\";X"
    {"UnpackPastTheLengthIs36", {}, {SHORT_UNPACK}, {"String does not fit the record length"}, {"\nX"}},
    {"UnpackPastTheLengthInTheCalbrixMode", kCalbrix, {SHORT_UNPACK}, {"\nX 1094844416 \n"}},
#undef SHORT_UNPACK
    // CALBRIX 0 and 1 switch the Calbrix mode off and on again; outside it
    // they leave it off.
#define CALBRIX_SWITCH "CALBRIX 0 \\ PRINT \"A\";SYS(49)", "CALBRIX 1 \\ PRINT \"B\";SYS(49)"
    {"CalbrixSwitchOutsideTheMode", {}, {CALBRIX_SWITCH}, {"\nA 0 \n", "\nB 0 \n"}},
    {"CalbrixSwitchInTheMode", kCalbrix, {CALBRIX_SWITCH}, {"\nA 0 \n", "\nB 31 \n"}},
#undef CALBRIX_SWITCH
    // CHREOPEN in the Calbrix mode reads the header of each file it opens
    // again: channel 1 is a data file again after it held a text file.
    {"ReopenedChannelIsReadAgainInTheCalbrixMode", kCalbrix,
     {"DIM B$(400),A$(64)", "OPEN FILE(1,0),\"CUSTDB\"", "CHFREEZE B$,S", "OPEN FILE(1,0),\"PLAIN\" \\ CLOSE FILE(1)",
      "CHREOPEN B$,S \\ PRINT \"S\";S", "RREAD 1,1,A$ \\ PRINT \"READ\""},
     {"\nS 0 \n", "\nREAD\n"}, {"ERROR", "Calbrix"}, lay_out_files},
    // BLOCK WRITE to a data file: in the Calbrix mode (write check on) it
    // ends at the file's last record and sets the end-of-file flag.
#define BLOCK_WRITE "DIM S$(512)", "S$=\"XY\" \\ FOR I=1 TO 8 \\ S$(LEN(S$)+1)=S$ \\ NEXT I", "OPEN FILE(1,6),\"CUSTDB\"", \
                    "BLOCK WRITE FILE(1,1),S$ \\ PRINT \"EOF\";EOF(1)"
    {"BlockWriteOfADataFile", {}, {BLOCK_WRITE}, {"\nEOF 0 \n"}, {}, lay_out_files,
     {{"CUSTDB", 512, "XY"}, {"CUSTDB", 1022, "XY"}}},
    {"BlockWriteOfADataFileEndsAtItsLastRecordInTheCalbrixMode", kCalbrix, {BLOCK_WRITE}, {"\nEOF 1 \n"}, {},
     lay_out_files, {{"CUSTDB", 638, "XY"}, {"CUSTDB", 640, ""}}},
#undef BLOCK_WRITE
    // BLOCK READ of a key file: in the Calbrix mode block 0 is the one
    // behind the control block.
#define BLOCK_READ "DIM S$(512)", "OPEN FILE(2,3),\"CKEY\"", "BLOCK READ FILE(2,0),S$ \\ PRINT \"B\";ASC(S$(21,21))"
    {"BlockReadOfAKeyFile", {}, {BLOCK_READ}, {"\nB 171 \n"}, {}, lay_out_files},
    {"BlockReadOfAKeyFileInTheCalbrixMode", kCalbrix, {BLOCK_READ}, {"\nB 255 \n"}, {}, lay_out_files},
#undef BLOCK_READ
    // A record deleted twice is the dialect's error 8 (not the chain's
    // head: that is refused as any record beyond the chain).
    {"RecordDeletedTwiceInTheCalbrixMode", kCalbrix,
     {DATA_FILE, "#ERRJMP 0 \\ #ERR=0", "GETRNO 1,R \\ GETRNO 1,Q \\ RDEL 1,R \\ RDEL 1,Q", "RDEL 1,R \\ PRINT \"ERR\";#ERR"},
     {"\nERR 8 \n"}},
    // In the Calbrix mode ";" joins string terms as "," does.
    {"SemicolonBetweenStringTermsIsRefused", {}, {"DIM A$(9)", "A$=\"AB\";\"CD\""}, {"ERROR 2 - Syntax error"}},
    {"SemicolonJoinsStringTermsInTheCalbrixMode", kCalbrix, {"DIM A$(9)", "A$=\"AB\";\"CD\"", "PRINT A$"},
     {"PRINT A$\nABCD\n"}, {"ERROR"}},
    // PRINT USING: a D field without a point is a bad format outside the
    // M47 mode; fewer digits than the decimals get no leading zero in the
    // Calbrix mode.
    {"UsingFieldWithoutAPoint", {}, {"PRINT USING \"D5\",42"}, {"\nBad format\n"}},
    {"UsingFieldWithoutAPointInTheM47Mode", kM47, {"\x15PRINT USING \"D5\",42"}, {"\n   42\n"}, {"Bad format"}},
    {"UsingDecimalsLeadingZero", {}, {"PRINT USING \"D5.2\",5"}, {"\n 0.05\n"}},
    {"UsingDecimalsInTheCalbrixMode", kCalbrix, {"PRINT USING \"D5.2\",5"}, {"\n  .05\n"}},
    // A program CHAIN does not find: -10 outside the Calbrix mode, -150 in
    // it.
    {"ChainOfAMissingProgram", {}, {"CHAIN \"NONE\"", "PRINT SYS(7)"}, {"PRINT SYS(7)\n-10 \n"}},
    {"ChainOfAMissingProgramInTheCalbrixMode", kCalbrix, {"CHAIN \"NONE\"", "PRINT SYS(7)"}, {"PRINT SYS(7)\n-150 \n"}},
    // A key variable shorter than the index's keys: the key is padded
    // outside the Calbrix mode; in it the operation is refused.
#define SHORT_KEY "DIM LFTABL$(78),P$(544),K$(4)", "OPEN FILE(2,0),\"CKEY\"", "LOPEN FILE(1,2),\"K\",\"I\",0,0,0", \
                  "K$=\"AB\" \\ R=5", "KADD 1,P$,K$,R \\ PRINT \"ADDED\""
    {"ShortKeyVariable", {}, {SHORT_KEY}, {"\nADDED\n"}, {"invalid"}, lay_out_files},
    {"ShortKeyVariableInTheCalbrixMode", kCalbrix, {SHORT_KEY}, {"\nIndex file or key operation is invalid\n"},
     {"\nADDED"}, lay_out_files},
#undef SHORT_KEY
    // A block IF inside a one-line IF: refused outside the Calbrix mode.
#define IF_IN_IF "10 IF 1 THEN IF 1 THEN", "20 PRINT 7", "30 END IF", "RUN"
    {"BlockIfInsideAnIfIsRefused", {}, {IF_IN_IF}, {"* 10 IF 1 THEN IF 1 THEN\nERROR 2 - Syntax error"}},
    {"BlockIfInsideAnIfInTheCalbrixMode", kCalbrix, {IF_IN_IF}, {"* RUN\n 7 \n"}, {"ERROR"}},
#undef IF_IN_IF
    // DIM of a string DIMensioned before (re-DIM off): its current length
    // becomes 0; in the Calbrix mode it is cut to the new length.
#define DIM_AGAIN "DIM A$(10) \\ A$=\"HELLO\" \\ DIM A$(3) \\ PRINT \"[\";A$;\"]\""
    {"DimAgainEmptiesTheString", {{"BBREDIM", "N"}}, {DIM_AGAIN}, {"\n[]\n"}},
    {"DimAgainKeepsTheTextInTheCalbrixMode", calbrix_with({{"BBREDIM", "N"}}), {DIM_AGAIN}, {"\n[HEL]\n"}},
#undef DIM_AGAIN
    // DO loops list with the M47 words outside the Calbrix mode, where
    // LOOP is no statement (Ctrl-U clears the line offered again); in it as
    // DO WHILE and LOOP.
#define DO_LOOP "10 DO WHILE X<3", "20 X=X+1", "30 LOOP", "\x15LIST"
    {"DoLoopListsWithTheM47Words", {}, {DO_LOOP}, {"\n00010 $DO_WHILE X<3\n"}, {"00030"}},
    {"DoLoopListsWithTheCalbrixWords", kCalbrix, {DO_LOOP}, {"\n00010 DO WHILE X<3\n00020   LET X=X+1\n00030 LOOP\n"}},
#undef DO_LOOP
    // A line with a syntax error is offered again for correction outside
    // the M47 mode (the next keys go behind it); in the M47 mode the
    // command loop offers it, and typing replaces it.
    {"BadLineIsOfferedAgain", {}, {"PRINT (", "PRINT 5"}, {"* PRINT (PRINT 5\nERROR 29 - Bad expression"}, {"\n 5 \n"}},
    {"BadLineIsOfferedOnceInTheM47Mode", kM47, {"PRINT (", "\x15PRINT 5"}, {"ERROR 29 - Bad expression", "\n 5 \n"},
     {"PRINT (PRINT 5"}},
    // PRINT USING: ";" after the format is an error outside the Calbrix
    // mode, a separator in it.
    {"UsingSemicolonIsRefused", {}, {"PRINT USING \"D5.2\";5"}, {"ERROR 29 - Bad expression"}},
    {"UsingSemicolonInTheCalbrixMode", kCalbrix, {"PRINT USING \"D5.2\";5"}, {"\n  .05\n"}, {"ERROR"}},
    // PRINT to a file: outside the Calbrix mode each PRINT starts at column
    // 0 and a TAB past the line length of 132 wraps; in the mode the column
    // goes on from the last PRINT and the line holds 5000 characters.
#define FILE_COLUMNS "DIM S$(10)", "S$=\"0123456789\"", "OPEN FILE(1,0),\"OUT\"", "PRINT FILE(1),S$;", \
                     "PRINT FILE(1),TAB(20);\"C\"", "PRINT FILE(1),TAB(200);\"D\"", "CLOSE FILE(1)"
    {"PrintToAFileStartsAtColumnZero", {}, {FILE_COLUMNS}, {}, {}, nullptr,
     {{"OUT", 0, "0123456789" + std::string(20, ' ') + "C\n" + std::string(68, ' ') + "D\n"}}},
    {"PrintToAFileGoesOnFromItsColumnInTheCalbrixMode", kCalbrix, {FILE_COLUMNS}, {}, {}, nullptr,
     {{"OUT", 0, "0123456789" + std::string(10, ' ') + "C\n" + std::string(200, ' ') + "D\n"}}},
#undef FILE_COLUMNS
    // The console printer opened with a reading mode (BBDEVICE=L keeps the
    // name's class): refuses writes outside the Calbrix mode; in it a
    // printer's channel has mode 0 and is opened for reading and writing.
#define CONSOLE_PRINTER "OPEN FILE(1,0),\"@CON\" \\ CLOSE FILE(1)", "OPEN FILE(1,3),\"@CON\"", "PRINT FILE(1),\"HI\"", \
                        "CLOSE FILE(1) \\ PRINT \"DONE\""
    {"ConsolePrinterOpenedForReading", {{"BBDEVICE", "L"}}, {CONSOLE_PRINTER}, {"\nDONE\n"}, {}, nullptr, {{"@CON", 0, ""}}},
    {"ConsolePrinterOpenedForBothInTheCalbrixMode", calbrix_with({{"BBDEVICE", "L"}}), {CONSOLE_PRINTER}, {"\nDONE\n"}, {"ERROR"}, nullptr,
     {{"@CON", 0, "HI\n"}}},
#undef CONSOLE_PRINTER
    // A command line goes into the dot editor's buffer in the M47 mode
    // (.P shows it); a dot command itself is not offered again.
    {"CommandLinesStayOutOfTheEditBuffer", {}, {"PRINT 7", ".P", "PRINT 8"},
     {"* .P\nERROR 73 - The edit buffer is empty", "\n 8 \n"}},
    {"CommandLinesGoIntoTheEditBufferInTheM47Mode", kM47, {"PRINT 7", "\x15.P", "PRINT 8"},
     {".P\nPRINT 7\n* PRINT 8\n 8 \n"}, {"ERROR"}},
    // ENTER of a source name beginning "=": kept as given outside the M47
    // mode, one case in it.
    {"EnterNameKeptAsGiven", {}, {"ENTER \"=Src\"", "LIST"}, {"\n00010 PRINT \"UPPER\""}, {"LOWER"},
     lay_out_sources},
    {"EnterNameInTheM47Mode", kM47, {"ENTER \"=Src\"", "\x15LIST"}, {"\n00010 PRINT \"LOWER\""}, {"UPPER"},
     lay_out_sources},
};

INSTANTIATE_TEST_SUITE_P(CalbrixModes, CalbrixSession, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A line typed at INPUT and how it ends: the dialect's special keys 2 and
// 3 (STMA 4,16 and 17) end it in the Calbrix mode, where #UKEY then holds
// the function-key code of the terminator that ended it.
struct InputCase {
  const char* name;
  Env env;
  const char* setup;  // the statement before the INPUT
  const char* keys;   // typed at the INPUT's question
  const char* expect;
};

void PrintTo(const InputCase& c, std::ostream* os) { *os << c.name; }

class CalbrixInput : public ::testing::TestWithParam<InputCase> {};

TEST_P(CalbrixInput, EndsTheLineAsTheModeSays) {
  const InputCase& c = GetParam();
  SessionOptions o;
  o.env = c.env;
  qrt_test::PtySession s(std::move(o));
  ASSERT_TRUE(s.start()) << s.error();
  ASSERT_TRUE(s.wait_prompt()) << s.raw();
  s.type_line(std::string(c.setup) + " \\ DIM A$(10) \\ INPUT A$ \\ PRINT \"[\";A$;\"]\" \\ PRINT \"K\";#UKEY;SYS(10)");
  ASSERT_TRUE(s.wait_for(" ? ")) << s.folded();
  s.type(c.keys);
  ASSERT_TRUE(s.wait_for(c.expect)) << s.folded();
  s.signal(SIGTERM);
  s.wait_exit();
}

// "Z" is made the key under test: a terminator (STMA 4,4 and 4,5) or a
// special key (STMA 4,16 and 4,17). SYS(10) is 1 after the secondary
// terminator and the special keys. #UKEY is set first: the terminators'
// codes go to a variable the program already has; the special keys leave
// it as it was.
const InputCase kInputCases[] = {
    {"SpecialKeyIsTypedOutsideTheCalbrixMode", {}, "STMA 4,16,90", "xyZ\r", "\n[xyZ]\n"},
    {"SpecialKeyTwoEndsTheLineInTheCalbrixMode", kCalbrix, "#UKEY=9 \\ STMA 4,16,90", "xyZ", "\n[xy]\nK 9  1 \n"},
    {"SpecialKeyThreeEndsTheLineInTheCalbrixMode", kCalbrix, "#UKEY=9 \\ STMA 4,17,90", "xyZ", "\n[xy]\nK 9  1 \n"},
    {"PrimaryTerminatorSetsUkeyOneInTheCalbrixMode", kCalbrix, "#UKEY=9 \\ STMA 4,4,90", "xyZ", "\n[xy]\nK 1  0 \n"},
    {"SecondaryTerminatorSetsUkeyTwoInTheCalbrixMode", kCalbrix, "#UKEY=9 \\ STMA 4,5,90", "xyZ", "\n[xy]\nK 2  1 \n"},
    // A one-key field (STMA 4,10,-1): the key typed ends it outside the
    // mode; in it a key sequence of the extended table (EXT_UNPEND's
    // default one: Ctrl-A, a letter, carriage return) ends it as its code,
    // 128 + the entry's number (Ctrl-A B is entry 3), in #UKEY and, as the
    // terminator of a one-key field that stored nothing, in the text.
    {"OneKeyFieldTakesTheKey", {}, "STMA 4,10,-1", "\x01" "B", "\n[B]\n"},
    {"OneKeyFieldEndsAtAnExtendedKeyInTheCalbrixMode", kCalbrix,
     "DIM T$(60) \\ EXT_UNPEND S,T$,1 \\ #UKEY=9 \\ STMA 4,10,-1", "\x01" "B\r",
     "\n[\x83]\nK 131  1 \n"},
    // Outside the mode #UKEY is no variable: the terminator still ends the
    // line.
    {"PrimaryTerminatorOutsideTheCalbrixMode", {}, "STMA 4,4,90", "xyZ", "\n[xy]\n"},
};

INSTANTIATE_TEST_SUITE_P(CalbrixModes, CalbrixInput, ::testing::ValuesIn(kInputCases),
                         [](const auto& info) { return std::string(info.param.name); });

// INPUT USING: the default prompt " ? " outside the Calbrix mode; in it
// none.
TEST(CalbrixInputUsing, HasNoDefaultPromptInTheCalbrixMode) {
  struct Row {
    const char* name;
    Env env;
    const char* line;
    const char* expect;  // from the end of the typed line
  };
  const Row rows[] = {
      {"list", {}, "INPUT USING \"\",N \\ PRINT \"N\";N", " ? 12\nN 12 \n"},
      {"list in the mode", kCalbrix, "INPUT USING \"\",N \\ PRINT \"N\";N", "12\nN 12 \n"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    SessionOptions o;
    o.env = r.env;
    qrt_test::PtySession s(std::move(o));
    ASSERT_TRUE(s.start() && s.wait_prompt()) << s.raw();
    s.type_line(r.line);
    ASSERT_TRUE(s.wait_for("PRINT \"N\";N\n")) << s.folded();
    s.type("12\r");
    ASSERT_TRUE(s.wait_for("N 12 \n")) << s.folded();
    const std::string out = s.folded();
    const std::size_t from = out.find("PRINT \"N\";N\n") + std::strlen("PRINT \"N\";N\n");
    EXPECT_EQ(out.substr(from, out.find("N 12 \n", from) + 6 - from), r.expect) << out;
    s.signal(SIGTERM);
    s.wait_exit();
  }
}

// #UKEY named only after the INPUT in the same line: a program's line has
// all its names before it runs, so the terminator's code arrives; a typed
// line with "\" is translated and run piece by piece, so #UKEY does not
// exist yet while the INPUT's piece runs and its code is not kept.
TEST(CalbrixInputLine, UkeyNamedAfterTheInputGetsTheCodeInAProgram) {
  const struct {
    const char* name;
    std::vector<std::string> lines;  // the last one starts the INPUT
    const char* expect;
  } rows[] = {
      {"program line", {"10 STMA 4,4,90 \\ DIM A$(10) \\ INPUT A$ \\ PRINT \"K\";#UKEY;SYS(10)", "RUN"}, "\nK 1  0 \n"},
      {"typed line", {"STMA 4,4,90 \\ DIM A$(10) \\ INPUT A$ \\ PRINT \"K\";#UKEY;SYS(10)"}, "\nK 0  0 \n"},
  };
  for (const auto& r : rows) {
    SessionOptions o;
    o.env = kCalbrix;
    qrt_test::PtySession s(std::move(o));
    ASSERT_TRUE(s.start()) << s.error();
    ASSERT_TRUE(s.wait_prompt()) << s.raw();
    for (size_t i = 0; i + 1 < r.lines.size(); ++i) {
      s.type_line(r.lines[i]);
      ASSERT_TRUE(s.wait_prompt()) << r.name << "\n" << s.folded();
    }
    s.type_line(r.lines.back());
    ASSERT_TRUE(s.wait_for(" ? ")) << r.name << "\n" << s.folded();
    s.type("xyZ");
    EXPECT_TRUE(s.wait_for(r.expect)) << r.name << "\n" << s.folded();
    s.signal(SIGTERM);
    s.wait_exit();
  }
}

// A terminal definition's line for code 54: the underscore attribute
// outside the Calbrix mode; in it the code is first renumbered to 80, so
// the line gives the 80-column switch.
TEST(CalbrixTerminalDefinition, ACodeLineIsRenumberedInTheCalbrixMode) {
  struct Row {
    const char* name;
    Env env;
    const char* line;
    const char* expect;
  };
  const Row rows[] = {
      {"underscore", {}, "PRINT \"[\";@(-54);\"]\";@(-80);\"|\"", "[<54>]\x1b[1;1H\x1b[0m\x1b[H"},
      {"80 columns", kCalbrix, "PRINT \"[\";@(-80);\"]\"", "[<54>\x1b[1;1H\x1b[H"},
  };
  qrt_test::TempDir defs;
  std::ofstream(defs.file("codes.tdf")) << qrt_test::read_file(std::string(QRT_DEMO_DIR) + "/ansi.tdf")
                                        << "@(-54) 3c,35,34,3e\n";
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    SessionOptions o;
    o.env = r.env;
    o.env.emplace_back("BBTERM", defs.file("codes.tdf"));
    qrt_test::PtySession s(std::move(o));
    ASSERT_TRUE(s.start() && s.wait_prompt()) << s.raw();
    s.type_line(r.line);
    EXPECT_TRUE(s.wait_for(r.expect)) << s.raw();
    EXPECT_TRUE(s.wait_prompt()) << s.raw();
    s.signal(SIGTERM);
    s.wait_exit();
  }
}

// STMA 9,0 in the M47 mode: the login name in capitals, not BBUSER. The
// job has this process's login, or none where the login comes from the
// terminal (the job's pty has no login record).
TEST(M47UserName, IsTheLoginNameInCapitals) {
  const char* login = getlogin();
  std::string upper = login ? login : "";
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  upper.resize(5, ' ');
  const Case c{"M47", {{"BBEXTENSION", "M47"}, {"BBEXTMESS", "N"}, {"BBUSER", "joe"}},
               {"DIM U$(10)", "\x15STMA 9,0,U$", "\x15PRINT \"[\";U$;\"]\""}, {}};
  const std::string out = run_case(c);
  const bool as_login = out.find("\n[" + upper + "0]\n") != std::string::npos;
  const bool no_login = out.find("\n[     0]\n") != std::string::npos;
  EXPECT_TRUE(as_login || no_login) << upper << " in\n" << out;
}

// DELETE of a file whose directory the job may not write: the name stays.
// -10 outside the Calbrix mode; in it -150, which with #ERRJMP off only
// goes into #ERR, as when the file is missing. The job runs without
// privileges (as nobody where the tests run as root).
TEST(CalbrixDelete, AFileThatCannotBeRemovedIsReportedAsMissing) {
  struct Row {
    const char* name;
    Env env;
    const char* line;
    const char* expect;
  };
  const Row rows[] = {
      {"native", {}, "DELETE \"RO:F\"", "\nFile or directory does not exist\n"},
      {"Calbrix", kCalbrix, "DELETE \"RO:F\"", "\nFile or directory does not exist\n"},
      {"Calbrix, #ERRJMP off", kCalbrix, "#ERRJMP 0 \\ #ERR=0 \\ DELETE \"RO:F\" \\ PRINT \"ERR\";#ERR", "\nERR-150 \n"},
  };
  const char* codes[] = {"\n-10 \n", "\n-150 \n", nullptr};
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const Row& r = rows[i];
    SCOPED_TRACE(r.name);
    SessionOptions o;
    o.env = r.env;
    o.unprivileged = true;
    o.before_start = [](const std::filesystem::path& dir) {
      std::filesystem::create_directory(dir / "RO");
      std::ofstream(dir / "RO" / "F") << "x";
      chmod((dir / "RO").c_str(), 0555);
    };
    qrt_test::PtySession s(std::move(o));
    ASSERT_TRUE(s.start() && s.wait_prompt()) << s.raw();
    s.type_line(r.line);
    EXPECT_TRUE(s.wait_for(r.expect)) << s.folded();
    ASSERT_TRUE(s.wait_prompt()) << s.folded();
    if (codes[i]) {
      s.type_line("PRINT SYS(7)");
      EXPECT_TRUE(s.wait_for(codes[i])) << s.folded();
    }
    s.signal(SIGTERM);
    s.wait_exit();
    EXPECT_TRUE(std::filesystem::exists(s.dir() / "RO" / "F"));
    chmod((s.dir() / "RO").c_str(), 0755);
  }
}

// The M47 mode offers each command line again at the next prompt; the
// INPUT of the program that RUN starts begins empty.
TEST(M47CommandLine, IsOfferedAgainAtThePromptNotToTheProgramsInput) {
  SessionOptions o;
  o.env = kM47;
  qrt_test::PtySession s(std::move(o));
  ASSERT_TRUE(s.start() && s.wait_prompt()) << s.raw();
  s.type_line("10 DIM A$(10) \\ INPUT A$ \\ PRINT \"[\";A$;\"]\"");
  ASSERT_TRUE(s.wait_prompt()) << s.folded();
  s.type_line("\x15RUN");
  ASSERT_TRUE(s.wait_for("?")) << s.folded();
  s.type("xy\r");
  EXPECT_TRUE(s.wait_for("\n[xy]\n")) << s.folded();
  EXPECT_TRUE(s.wait_for("* RUN")) << s.folded();
  s.signal(SIGTERM);
  s.wait_exit();
}

// The program's input terminators after STOP and CON: the prompt puts the
// defaults back; in the M47 mode STOP keeps the program's and CON gives
// them back, so "Z" (made the primary terminator) ends the INPUT.
TEST(M47StopAndCon, ConGivesTheProgramItsTerminatorsBack) {
  struct Row {
    const char* name;
    Env env;
    const char* expect;
  };
  const Row rows[] = {{"native", {}, "\n[xyZ]\n"}, {"M47", kM47, "\n[xy]\n"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    SessionOptions o;
    o.env = r.env;
    qrt_test::PtySession s(std::move(o));
    ASSERT_TRUE(s.start() && s.wait_prompt()) << s.raw();
    for (const char* line : {"10 STMA 4,4,90", "20 STOP", "30 DIM A$(10) \\ INPUT A$ \\ PRINT \"[\";A$;\"]\"", "RUN"}) {
      s.type_line(std::string("\x15") + line);
      ASSERT_TRUE(s.wait_prompt()) << s.folded();
    }
    s.type_line("\x15" "CON");
    ASSERT_TRUE(s.wait_for("?")) << s.folded();
    s.type("xyZ\r");
    EXPECT_TRUE(s.wait_for(r.expect)) << s.folded();
    s.signal(SIGTERM);
    s.wait_exit();
  }
}

// STME 1, the user name: BBUSER outside the M47 mode; in it the name of
// the job's user, in capitals.
TEST(M47UserName, StmeOneGivesTheUsersNameInCapitals) {
  const passwd* pw = getpwuid(geteuid());
  ASSERT_NE(pw, nullptr);
  std::string upper = pw->pw_name;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const Case native{"native", {{"BBUSER", "joe"}}, {"DIM U$(40)", "STME 1,S,U$", "PRINT \"[\";U$;\"]\""}, {}};
  EXPECT_NE(run_case(native).find("\n[joe]\n"), std::string::npos) << run_case(native);
  const Case m47{"M47", {{"BBEXTENSION", "M47"}, {"BBEXTMESS", "N"}, {"BBUSER", "joe"}},
                 {"DIM U$(40)", "\x15STME 1,S,U$", "\x15PRINT \"[\";U$;\"]\""}, {}};
  const std::string out = run_case(m47);
  EXPECT_NE(out.find("\n[" + upper + "]\n"), std::string::npos) << upper << " in\n" << out;
}

// With BBEXTENSION unset, a job from its start to PRINT SYS(49) writes
// the terminal exactly the native job's bytes: no banner, no pause, both
// flags 0.
TEST(CalbrixModeStartUp, WithoutADialectTheStartUpIsByteForByteTheNativeOne) {
  const std::string native =
      "\x1b[1;1H\r\n\r\n"
      "             Quorten Business Language Rev 5.30.00 \r\n"
      "   Multi-user Business BASIC for character terminals and hosts  \r\n"
      "   News of this release: see the NEWS file of the installation.\r\n"
      "                  Enter  ?  for On-line Help \r\n\r\n"
      "* PRINT SYS(49)\r\n 0 \r\n* ";
  qrt_test::PtySession s;
  ASSERT_TRUE(s.start()) << s.error();
  ASSERT_TRUE(s.wait_prompt()) << s.raw();
  s.type_line("PRINT SYS(49)");
  ASSERT_TRUE(s.wait_for(" 0 \n")) << s.raw();
  ASSERT_TRUE(s.wait_prompt()) << s.raw();
  EXPECT_EQ(s.raw(), native);
  s.signal(SIGTERM);
  EXPECT_EQ(s.wait_exit(), 0);
}

}  // namespace
