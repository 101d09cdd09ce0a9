// Data and text files at the prompt: OPEN, the record statements, INPUT
// from a file, printers. Each session starts in the "data" directory of a
// scratch tree, which is the job's root.
#include "support/pty_session.h"
#include "support/scratch_files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

using qrt_test::PtySession;
using qrt_test::SessionOptions;

namespace {

using Env = std::vector<std::pair<std::string, std::string>>;

using DataHook = std::function<void(const std::filesystem::path&)>;

// Types each line once the prompt is back and returns the folded output.
// prepare runs with the data directory before the job starts, after once
// the last line is answered, before the job and its scratch tree end.
std::string run_in_data(const std::vector<std::string>& lines, SessionOptions o = {},
                        const DataHook& prepare = nullptr, const DataHook& after = nullptr) {
  o.cwd = "data";
  if (prepare) o.before_start = [&](const std::filesystem::path& dir) { prepare(dir / "data"); };
  PtySession s(std::move(o));
  if (!(s.start() && s.wait_prompt())) return "no prompt: " + s.raw();
  const std::filesystem::path data = s.dir() / "data";
  for (const std::string& line : lines) {
    s.type_line(line);
    if (!s.wait_prompt()) break;
  }
  if (after) after(data);
  s.signal(SIGTERM);
  s.wait_exit();
  return s.folded();
}

TEST(FileSession, DataFileRecords) {
  SessionOptions o;
  o.env = {{"BBDEFACL", "rw-r-----"}};
  std::string out = run_in_data(
      {"10 DIM N$(10)", "20 OPEN FILE(1,0),\"cust\"",
       "30 N$=\"ONE\" \\ WRITE FILE(1,0),1,N$", "40 N$=\"TWO\" \\ WRITE FILE(1,14),2,N$",
       "50 N$=\"THREE\" \\ WRITE FILE(1,28),3,N$",
       "60 READ FILE(1,14),A,N$ \\ PRINT \"R\";A;N$(1,3);LEN(N$)",
       "70 N$=\"ZWEI\" \\ WRITE FILE(1,14),22,N$", "80 READ FILE(1,14),A,N$ \\ PRINT \"R\";A;N$(1,4)",
       "90 POSITION FILE(1,28) \\ READ FILE(1),A,N$ \\ PRINT \"C\";A;N$(1,5);\"P\";GPOS(1)",
       "100 N$=\"KEPT\" \\ READ FILE(1),A,N$", "105 PRINT \"K\";N$",
       "110 PRINT \"EOF\";EOF(1);\"CH\";SYS(8);\"FREE\";SYS(34);\"T\";GPOS(16)", "120 ON ERR GOTO 200",
       "130 READ FILE(1),A", "140 STOP", "200 PRINT \"ERR\";SYS(7)",
       "210 POSITION FILE(1,0) \\ PRINT \"EOF\";EOF(1)", "220 READ FILE(1),A,N$ \\ PRINT \"F\";A;N$(1,3)",
       "230 CLOSE FILE(1) \\ DELETE \"CUST\"", "240 OPEN S,FILE(1,3),\"CUST\" \\ PRINT \"S\";S", "RUN"},
      o);
  for (const char* want : {"R 2 TWO 10 \n", "R 22 ZWEI\n", "C 3 THREEP 42 \n", "EOF 1 CH 1 FREE 0 T 0 \n",
                           "ERR-6 \n", "EOF 0 \n", "F 1 ONE\n", "S-10 \n"})
    EXPECT_NE(out.find(want), std::string::npos) << want << "\n" << out;
  // The short read of A left the rest of its statement: N$ was not read.
  EXPECT_NE(out.find("KKEPT\n"), std::string::npos) << out;
}

TEST(FileSession, CreatedFileIsReadBack) {
  mode_t mode = 0;
  SessionOptions o;
  o.env = {{"BBDEFACL", "rw-r-----"}};
  std::string out = run_in_data(
      {"DIM S$(10),T$(10)", "OPEN FILE(1,0),\"cust\"", "A%=-1 \\ S$=\"AB\" \\ A#=-2", "WRITE FILE(1),A%,A#,S$",
       "POSITION FILE(1,0) \\ READ FILE(1),B%,B#,T$", "PRINT \"B\";B%;B#;T$(1,2);LEN(T$)"},
      o, nullptr, [&](const std::filesystem::path& data) {
        struct stat st {};
        if (stat((data / "CUST").c_str(), &st) == 0) mode = st.st_mode & 0777;
      });
  EXPECT_NE(out.find("B-1 -2 AB 10 \n"), std::string::npos) << out;
  EXPECT_EQ(mode, 0640u);
}

struct BytesCase {
  const char* name;
  std::vector<std::string> lines;  // typed after OPEN FILE(1,0),"OUT"
  std::string bytes;               // what data/OUT holds then
  Env env = {};
};

class FileBytes : public ::testing::TestWithParam<BytesCase> {};

TEST_P(FileBytes, OnDisk) {
  const BytesCase& c = GetParam();
  SessionOptions o;
  o.env = c.env;
  std::vector<std::string> lines = {"OPEN FILE(1,0),\"OUT\""};
  lines.insert(lines.end(), c.lines.begin(), c.lines.end());
  std::string bytes;
  std::string out = run_in_data(lines, o, nullptr,
                                [&](const std::filesystem::path& data) { bytes = qrt_test::read_file(data / "OUT"); });
  EXPECT_EQ(bytes, c.bytes) << out;
}

const BytesCase kBytesCases[] = {
    {"MinusOneInTwoBytes", {"A%=-1 \\ WRITE FILE(1),A%"}, "\xFF\xFF"},
    {"UncheckedOverflowKeepsTheLowBytes", {"A%=70000 \\ WRITE FILE(1),A%"}, "\x11\x70", {{"BBWRITECHK", "N"}}},
    {"SixByteNumber", {"A#=-2 \\ WRITE FILE(1),A#"}, "\xFF\xFF\xFF\xFF\xFF\xFE"},
    {"StringToItsDimensionedLength", {"DIM S$(10)", "S$=\"AB\" \\ WRITE FILE(1),S$"}, "AB" + std::string(8, '\0')},
    {"ExpressionAtPrecisionFour", {"X=6 \\ WRITE FILE(1),X+1"}, std::string("\0\0\0\x07", 4), {{"BBPRECISION", "4"}}},
    {"ExpressionAtPrecisionSix", {"X=6 \\ WRITE FILE(1),X+1"}, std::string("\0\0\0\0\0\x07", 6), {{"BBPRECISION", "6"}}},
    {"ExpressionAtPrecisionEight", {"X=6 \\ WRITE FILE(1),X+1"}, std::string("\0\0\0\x07", 4), {{"BBPRECISION", "8"}}},
    {"FillWithACount", {"WRITE FILE(1),FILL$(42,3)"}, "***"},
    {"FillWithCountZero", {"WRITE FILE(1),FILL$(42,0)"}, "*"},
};

INSTANTIATE_TEST_SUITE_P(Cases, FileBytes, ::testing::ValuesIn(kBytesCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct Case {
  const char* name;
  std::vector<std::string> lines;
  const char* expect;
  Env env = {};
};

class ErrorSession : public ::testing::TestWithParam<Case> {};

TEST_P(ErrorSession, ReportsItsNumber) {
  const Case& c = GetParam();
  SessionOptions o;
  o.env = c.env;
  std::string out = run_in_data(c.lines, o);
  EXPECT_NE(out.find(c.expect), std::string::npos) << out;
}

// A program that catches the error of line 20 and prints SYS(7).
std::vector<std::string> caught(std::vector<std::string> body) {
  std::vector<std::string> lines = {"10 ON ERR GOTO 90"};
  int n = 20;
  for (const std::string& b : body) lines.push_back(std::to_string(n++) + " " + b);
  lines.push_back("80 STOP");
  lines.push_back("90 PRINT \"E\";SYS(7)");
  lines.push_back("RUN");
  return lines;
}

const Case kErrorCases[] = {
    {"ChannelOutOfRange", {"OPEN S,FILE(32,0),\"X\" \\ PRINT \"S\";S"}, "S 27 \n"},
    {"ChannelAlreadyOpen", {"OPEN FILE(1,0),\"A\"", "OPEN S,FILE(1,0),\"B\" \\ PRINT \"S\";S"}, "S 42 \n"},
    {"ModeEight", {"OPEN S,FILE(1,8),\"X\" \\ PRINT \"S\";S"}, "S 27 \n"},
    {"ModeThirteenActsAsThree",
     {"OPEN FILE(1,0),\"A\"", "OPEN S,FILE(2,13),\"A\" \\ OPEN T,FILE(3,13),\"NONE\" \\ PRINT \"S\";S;T"},
     "S 0 -10 \n"},
    {"AboveTheRoot", {"OPEN S,FILE(1,0),\"^^^X\" \\ PRINT \"S\";S"}, "S-43 \n"},
    {"HostPathTooLong", {"DIM A$(300)", "A$=FILL$(65,260)", "OPEN S,FILE(1,0),A$ \\ PRINT \"S\";S"}, "S-1 \n"},
    {"MissingTapeDevice", {"OPEN S,FILE(1,7),\"MT0\" \\ PRINT \"S\";S"}, "S-10 \n"},
    {"ClosedChannel", caught({"READ FILE(3),A"}), "E 44 \n"},
    {"ReadingModeOne", caught({"OPEN FILE(1,1),\"OUT\"", "READ FILE(1),A"}), "E 47 \n"},
    {"ReadingModeTwo", caught({"OPEN FILE(1,2),\"OUT\"", "INPUT FILE(1),A"}), "E 47 \n"},
    {"WriteOverflow", caught({"OPEN FILE(1,0),\"W\"", "A%=70000", "WRITE FILE(1),A%"}), "E 16 \n"},
    // Text files: a comma ends a field and the next INPUT takes the next line.
    {"TextFileLines",
     {"10 DIM A$(20),B$(20)", "20 OPEN FILE(1,0),\"TEXT\"", "30 PRINT FILE(1),\"ALPHA,BETA\"",
      "40 PRINT FILE(1),\"GAMMA\"", "50 PRINT FILE(1),\"12\"", "60 POSITION FILE(1,0)", "70 INPUT FILE(1),A$",
      "80 INPUT FILE(1),B$", "90 INPUT FILE(1),N", "100 PRINT \"[\";A$;\"|\";B$;\"]\";N", "RUN"},
     "[ALPHA|GAMMA] 12 \n"},
    {"LineLongerThanTheLimit",
     {"10 DIM A$(300),B$(300),C$(10)", "20 OPEN FILE(1,0),\"TEXT\"", "30 PRINT FILE(1),FILL$(65,200)",
      "40 PRINT FILE(1),\"END\"", "50 POSITION FILE(1,0)", "60 ON ERR GOTO 100", "70 INPUT FILE(1),A$",
      "80 STOP", "100 PRINT \"E\";SYS(7);LEN(A$)", "110 INPUT FILE(1),B$", "120 INPUT FILE(1),C$",
      "130 PRINT \"REST\";LEN(B$);C$", "RUN"},
     "E-18  133 \nREST 67 END\n"},
    // A line longer than one read of the file is one value.
    {"LineLongerThanOneRead",
     {"10 DIM A$(1000),B$(10)", "20 OPEN FILE(1,0),\"TEXT\"", "30 PRINT FILE(1),FILL$(65,600);\",B\"",
      "40 PRINT FILE(1),\"NEXT\"", "50 POSITION FILE(1,0)", "60 INPUT FILE(1),A$", "70 INPUT FILE(1),B$",
      "80 PRINT \"L\";LEN(A$);A$(600,600);B$", "RUN"},
     "L 600 ANEXT\n", {{"BBLINE", "700"}}},
    {"ReopenedChannelReadsItsNewFile",
     {"10 DIM A$(10),B$(10)", "20 OPEN FILE(1,0),\"ONE\" \\ PRINT FILE(1),\"A1\" \\ PRINT FILE(1),\"A2\"",
      "30 OPEN FILE(2,0),\"TWO\" \\ PRINT FILE(2),\"B1\" \\ CLOSE FILE(2)", "40 POSITION FILE(1,0)",
      "50 INPUT FILE(1),A$", "60 CLOSE FILE(1) \\ OPEN FILE(1,3),\"TWO\"", "70 INPUT FILE(1),B$",
      "80 PRINT \"[\";A$;\"|\";B$;\"]\"", "RUN"},
     "[A1|B1]\n"},
    {"BadNumberInAFile",
     caught({"OPEN FILE(1,0),\"TEXT\"", "PRINT FILE(1),\"1X\"", "POSITION FILE(1,0)", "INPUT FILE(1),N"}),
     "E 46 \n"},
    {"InputAfterTheEnd",
     {"10 OPEN FILE(1,0),\"TEXT\"", "20 PRINT FILE(1),\"7\"", "30 POSITION FILE(1,0)", "40 INPUT FILE(1),N",
      "50 INPUT FILE(1),M", "60 PRINT \"N\";N;EOF(1)", "70 ON ERR GOTO 100", "80 INPUT FILE(1),M",
      "90 STOP", "100 PRINT \"E\";SYS(7)", "RUN"},
     "N 7  1 \nE 15 \n"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ErrorSession, ::testing::ValuesIn(kErrorCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The job runs without privileges, so that a file without permissions is
// refused even where the tests run as root.
TEST(FileSession, NoPermission) {
  SessionOptions o;
  o.unprivileged = true;
  std::string out = run_in_data({"OPEN S,FILE(1,3),\"LOCKED\" \\ OPEN T,FILE(2,5),\"LOCKED\" \\ PRINT \"S\";S;T"},
                                o, [](const std::filesystem::path& data) {
                                  std::ofstream(data / "LOCKED") << "x";
                                  chmod((data / "LOCKED").c_str(), 0);
                                });
  EXPECT_NE(out.find("S-7 -8 \n"), std::string::npos) << out;
}

}  // namespace

namespace {

// A spool command that appends its argument count and arguments, then the
// spool file's bytes, to spool.log in the scratch tree.
void write_spool_recorder(const std::filesystem::path& data) {
  const std::filesystem::path root = data.parent_path();
  std::ofstream(root / "spool.sh") << "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" >> " << (root / "spool.log").string()
                                   << "\ncat \"$1\" >> " << (root / "spool.log").string() << "\n";
  chmod((root / "spool.sh").c_str(), 0755);
}

struct PrinterCase {
  const char* name;
  std::vector<std::string> lines;
  const char* expect;  // in the output
  const char* log;     // what spool.log holds (the spool file's name as F),
                       // or with device set what that file in data holds
  Env env = {};
  const char* device = nullptr;
};

class PrinterSession : public ::testing::TestWithParam<PrinterCase> {};

// The spool file names are random: every "LPT" name in the log reads F.
std::string with_spool_names(std::string log, const std::string& tmp) {
  for (std::size_t at; (at = log.find(tmp + "/LPT")) != std::string::npos;)
    log.replace(at, tmp.size() + 10, "F");  // "/LPT" and 6 characters
  return log;
}

TEST_P(PrinterSession, Spools) {
  const PrinterCase& c = GetParam();
  SessionOptions o;
  o.env = c.env;
  std::string log;
  std::string tmp;
  std::string out = run_in_data(
      c.lines, o,
      [&](const std::filesystem::path& data) {
        write_spool_recorder(data);
        tmp = (data.parent_path() / "tmp").string();
        std::filesystem::create_directory(tmp);
        std::ofstream(data / "LP1") << "";
        std::ofstream(data.parent_path() / "ptype") << "LP1 3 SPOOLED\n";
        // A recorder in the place of the shell that runs the spool command.
        std::filesystem::create_directory(data.parent_path() / "bin");
        const std::filesystem::path sh = data.parent_path() / "bin" / "sh";
        std::ofstream(sh) << "#!/bin/dash\nprintf '%s|' \"$#\" \"$@\" >> " << (data.parent_path() / "spool.log").string()
                          << "\necho >> " << (data.parent_path() / "spool.log").string() << "\n";
        chmod(sh.c_str(), 0755);
      },
      [&](const std::filesystem::path& data) {
        log = with_spool_names(qrt_test::read_file(data.parent_path() / "spool.log"), tmp);
        if (c.device) log = qrt_test::read_file(data / c.device);
        if (std::filesystem::exists(data / "INJECTED")) log += " a command ran from the name";
        // Spool files, also those made again by a flush, are the job's own.
        for (const auto& e : std::filesystem::directory_iterator(tmp))
          if ((std::filesystem::status(e).permissions() & std::filesystem::perms::all) !=
              (std::filesystem::perms::owner_read | std::filesystem::perms::owner_write))
            log += " not 0600: " + e.path().string();
      });
  EXPECT_NE(out.find(c.expect), std::string::npos) << out;
  EXPECT_EQ(log, c.log) << out;
}

// BBSPOOL and BBTMP name the recorder and the tmp directory of the scratch
// tree.
const Env kSpool = {{"BBSPOOL", "{dir}/spool.sh"}, {"BBTMP", "{dir}/tmp"}};
Env with(Env env, std::pair<std::string, std::string> more) {
  env.push_back(std::move(more));
  return env;
}

const PrinterCase kPrinterCases[] = {
    {"CloseSpoolsOnce", {"OPEN FILE(5,1),\"$LP\"", "PRINT FILE(5),\"X\"", "CLOSE FILE(5) \\ PRINT \"C\""},
     "C\n", "2|F|LP|X\n", kSpool},
    {"FlushStartsAFreshFile",
     {"OPEN FILE(5,1),\"$LP\"", "PRINT FILE(5),\"X\"", "$FLUSHPRT S,5 \\ PRINT \"S\";S", "PRINT FILE(5),\"Y\"",
      "$FLUSHPRT S,5"},
     "S 0 \n", "2|F|LP|X\n2|F|LP|Y\n", kSpool},
    {"FlushOfOtherChannels",
     {"OPEN FILE(1,0),\"PLAIN\"", "$FLUSHPRT S,1 \\ $FLUSHPRT T,2 \\ PRINT \"S\";S;T"}, "S 27  44 \n", "", kSpool},
    {"TypeFileSpoolsItsPrinter",
     {"OPEN FILE(5,1),\"LP1\"", "PRINT FILE(5),\"Z\"", "$FLUSHPRT S,5 \\ PRINT \"S\";S"}, "S 0 \n",
     "2|F|LP1|Z\n", with(kSpool, {"BBPTYPE", "{dir}/ptype"})},
    {"PrinterDevice",
     {"OPEN FILE(5,1),\"LP1\"", "PRINT FILE(5),\"D\"", "$FLUSHPRT S,5 \\ PRINT \"S\";S"}, "S 27 \n", "D\n",
     {{"BBPTYPE", "{dir}/ptype"}}, "LP1"},
    // The printer name reaches the spool command as one argument: neither a
    // quote nor ";" in it runs another command.
    {"NameWithQuoteAndSemicolon",
     {"OPEN FILE(5,1),\"$L'P;touch INJECTED;'\"", "PRINT FILE(5),\"Q\"", "$FLUSHPRT S,5 \\ PRINT \"S\";S"},
     "S 0 \n", "2|F|LP;touch INJECTED;|Q\n", with(kSpool, {"BBCASE", "O"})},
    // With BBSHELL the shell program gets the spool command text, the spool
    // file and the printer as its three arguments.
    {"SpoolShellArguments", {"OPEN FILE(5,1),\"$LP\"", "$FLUSHPRT S,5 \\ PRINT \"S\";S"}, "S 0 \n",
     "3|-c lp|F|LP|\n",
     {{"BBSPOOL", "-c lp"}, {"BBSHELL", "sh"}, {"BBTMP", "{dir}/tmp"}, {"PATH", "{dir}/bin:/usr/bin:/bin"}}},
    {"ListingIsSpooled", {"10 REM HELLO", "LIST \"$LP\""}, "LIST \"$LP\"\n", "2|F|LP|00010 REM HELLO\n",
     kSpool},
};

INSTANTIATE_TEST_SUITE_P(Cases, PrinterSession, ::testing::ValuesIn(kPrinterCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
