// Generated-line entry: a refused line ends the compile with the advanced
// counter, kind 2, place 29 and its condensed text, and the range is
// cleared; lines are never cut. The contract: every emitter and the block
// reader enter lines the translator takes.
#include "support/query_job.h"

#include <unistd.h>

#include <algorithm>

#include "compiler/list_command.h"
#include "interp/package_table.h"
#include "query/report_forms.h"
#include "query/output_destinations.h"
#include "query/sort_code.h"
#include "store/line_table.h"

namespace {

using qrt_test::ConsoleCapture;
using qrt_test::kLineEnded;
using qrt_test::QueryJob;
using qrt_test::type_at_prompt;

class LineEntry : public QueryJob {
 protected:
  void SetUp() override {
    QueryJob::SetUp();
    start(55000);
  }
  // A compile that has begun generating, its counter at line.
  void start(int line) {
    query_reset();
    QueryState& q = query_state();
    q.have_setline = true;
    q.range_entered = true;
    q.line = static_cast<uint16_t>(line);
    q.end_line = 59020;
    qSQLinitinit();
  }
  // Runs the emitters; the query error number, 0 when every line went in.
  template <class Emit>
  int emit(Emit e) {
    try {
      e();
    } catch (const QueryFailure& f) {
      return f.number;
    }
    return 0;
  }
};

TEST_F(LineEntry, ARefusedLineEndsTheCompileAndClearsTheRange) {
  ASSERT_EQ(type_at_prompt("50500 REM EARLIER"), kLineEnded);
  ASSERT_EQ(type_at_prompt("100 REM CALLER"), kLineEnded);
  start(55010);
  EXPECT_EQ(emit([] { qSQLenterlinestr("LET KQX=) THEN GOTO $ OOPS"); }), 55011);
  EXPECT_EQ(qSQLlast_error().kind, 2);
  EXPECT_EQ(qSQLlast_error().place, 29);
  // From the seventh character, without LET, THEN and "$".
  EXPECT_EQ(qSQLlast_error().text, " KQX=)  GOTO  OOPS");
  EXPECT_LT(uLTge(kFirstGenerated), 0);
  EXPECT_GE(uLTfind(100), 0);
}

// In the developer trace mode a refused line is shown and one key is read
// before the error is reported.
TEST_F(LineEntry, TheDeveloperModeShowsARefusedLineAndWaitsForAKey) {
  int keys[2];
  ASSERT_EQ(::pipe(keys), 0);
  ASSERT_EQ(::write(keys[1], "kz", 2), 2);
  const int saved_stdin = ::dup(0);
  ::dup2(keys[0], 0);
  setenv("BBUNIDEV", "BBPA", 1);
  ConsoleCapture console;
  const int number = emit([] { qSQLenterlinestr("LET KQX=)"); });
  unsetenv("BBUNIDEV");
  ::dup2(saved_stdin, 0);
  ::close(saved_stdin);
  ::close(keys[1]);
  char rest[4] = {};
  const ssize_t left = ::read(keys[0], rest, sizeof rest);
  ::close(keys[0]);
  EXPECT_EQ(number, 55001);
  EXPECT_NE(console.text().find("\n\r55000 LET KQX=)"), std::string::npos) << console.text();
  // One key was taken, the next is still there.
  EXPECT_EQ(std::string(rest, static_cast<std::size_t>(std::max<ssize_t>(left, 0))), "z");
  // Without the mode nothing is shown.
  console.text().clear();
  start(55000);
  EXPECT_EQ(emit([] { qSQLenterlinestr("LET KQX=)"); }), 55001);
  EXPECT_EQ(console.text().find("LET KQX"), std::string::npos);
}

TEST_F(LineEntry, LongLinesAreStoredWholeOrRefusedNeverCut) {
  // 500 characters with the line number: four literals of 116 characters.
  std::string text500 = "PRINT ";
  for (int i = 0; i < 4; ++i) text500 += std::string(i ? ";" : "") + "\"" + std::string(116, static_cast<char>('A' + i)) + "\"";
  text500 += ";\"1234567890\"";
  ASSERT_EQ(text500.size() + 6, 500u);
  ASSERT_EQ(emit([&] { qSQLenterlinestr(text500); }), 0);
  const std::string listed = typed("LIST 55000");
  EXPECT_EQ(listed, "55000 " + text500 + "\n");
  start(55010);
  const std::string text600 = "PRINT \"" + std::string(591, 'X') + "\"";
  EXPECT_EQ(emit([&] { qSQLenterlinestr(text600); }), 55011);
  EXPECT_EQ(qSQLlast_error().place, 29);
  EXPECT_LT(uLTge(kFirstGenerated), 0);
  // One literal of 491 characters fits the line but not a literal: refused
  // the same way, never stored with a cut or wrapped text.
  start(55020);
  EXPECT_EQ(emit([&] { qSQLenterlinestr("PRINT \"" + std::string(491, 'L') + "\""); }), 55021);
  EXPECT_EQ(qSQLlast_error().place, 29);
  EXPECT_LT(uLTge(kFirstGenerated), 0);
}

TEST_F(LineEntry, LiteralTextsCannotEndTheirLiteral) {
  EXPECT_EQ(qSQLlitstr("A\"B<1>C\x07"), "A<34>B<60>1>C<7>");
  EXPECT_EQ(qSQLlitstr("<A>"), "<A>");
  const std::string hostile = "X\" \\ $EXECUTE \"touch Y";
  ASSERT_EQ(emit([&] { qSQLenterlinestr("PRINT \"" + qSQLlitstr(hostile) + "\""); }), 0);
  EXPECT_EQ(typed("GOTO 55000"), hostile + "\n");
  EXPECT_FALSE(std::filesystem::exists(in_data("Y")));
}

// Every emitter's line, filled with sample names, is one the translator
// takes, and so is the block reader of each file kind.
TEST_F(LineEntry, EveryEmitterAndBlockReaderLineIsTaken) {
  struct Emitter {
    const char* what;
    void (*emit)();
  } emitters[] = {
      {"gosub", [] { qSQLgosub(58000); }},
      {"goto", [] { qSQLgoto(58000); }},
      {"counters", [] { qSQLsetuqcc('A', 'B'); }},
      {"close", [] { qSQLclose("KQC10", false); }},
      {"block if", [] {
         qSQLtesterr("=");
         qSQLelse();
         qSQLendif();
       }},
      {"loop", [] {
         qSQLforuql(1, 5);
         qSQLnextuql();
       }},
      {"message mode", [] { qSQLstma85(); }},
      {"return rem print", [] {
         qSQLentrtn();
         qSQLrem();
         qSQLprint();
       }},
      {"min and max", [] {
         qSQLenterlinestr("LET KQX=" + qSQLminmax(3, 0) + " \\ KQY=" + qSQLminmax(4, 0));
         qSQLenterlinestr(std::string("LET KQZ=") + qSQLminmaxop(3) + "(KQX,KQY)");
       }},
      {"report form lines", [] {
         qSQLenterlinestr("IF KQLINE-3<0 THEN GOSUB 53000");
         qSQLenterlinestr("LET KQL2$=\"'ab''40('=')'" + qSQL_SimpleTerminalAttributes("OF9.2", 9) + "'~'Z\"");
         qSQLenterlinestr("LET KQLT$=FILL$(48,KQL12<10),KQL12,\":\",FILL$(48,KQL11<10),KQL11");
         qSQLenterlinestr("PRINT @(0,21);");
       }},
      {"accumulators", [] {
         for (int i = 0; i < 8; ++i) qSQLdim("KQ_A00" + std::to_string(i) + "ABCDEFGHIJ", 20, "", "");
         for (int i = 0; i < 12; ++i) qSQLlet("KQ_A10" + std::to_string(i), false, "", "", "=0");
         for (int i = 0; i < 10; ++i) qSQLnum("KQ_A20" + std::to_string(i), "", "", 9, 2);
         qSQLentinit("=0");
       }},
      {"block reader, unindexed", [] {
         qSQLblkreadinit(4096);
         qSQLblkread(1, 3, 0, 0);
       }},
      {"block reader, variable records", [] { qSQLblkread(2, 13, 0, 2); }},
      {"block reader, length-prefixed records", [] { qSQLblkread(3, 13, -3, 4); }},
      {"block reader, line sensitive", [] { qSQLblkread(4, 14, 0, 0); }},
      {"block reader, sort file", [] { qSQLblkread(0, 3, 0, 0); }},
  };
  for (const Emitter& e : emitters) {
    SCOPED_TRACE(e.what);
    start(55000);
    EXPECT_EQ(emit(e.emit), 0) << qSQLlast_error().text;
    EXPECT_GT(query_state().line, 55000);
  }
  // The channel-close lines go to the end range.
  start(55000);
  ASSERT_EQ(emit([] { qSQLclose("KQC20", true); }), 0);
  EXPECT_EQ(query_state().line, 55000);
  EXPECT_EQ(query_state().end_line, 59021);
  EXPECT_GE(uLTfind(59020), 0);
}

// The output subroutines of every destination enter lines the translator
// takes: a file in each existing-file mode, a printer, DIF and binary
// records, mail merge, a report form.
TEST_F(LineEntry, TheOutputSubroutinesOfEveryDestinationAreTaken) {
  struct Case {
    const char* what;
    void (*set)(QueryState&);
  } cases[] = {
      {"file, replace", [](QueryState& q) { q.setline[113] = 'Y'; }},
      {"file, append", [](QueryState& q) { q.setline[113] = 'A'; }},
      {"file, refuse", [](QueryState& q) { q.setline[113] = ' '; }},
      {"printer", [](QueryState& q) {
         q.to_printer = true;
         q.report.destination = "PRINTER3";
       }},
      {"DIF", [](QueryState& q) {
         q.report.dif = true;
         q.setline[82] = 13;
         q.setline[83] = 10;
       }},
      {"binary", [](QueryState& q) { q.report.binary = true; }},
      {"mail merge", [](QueryState& q) { q.report.mail = true; }},
      {"report form", [](QueryState& q) { q.is_report = true; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    start(55000);
    QueryState& q = query_state();
    q.report.destination = "OUT";
    c.set(q);
    EXPECT_EQ(emit([] {
                qSQLopline();
                qSQLclline();
                qSQLblankline();
                qSQLwrline();
              }),
              0)
        << qSQLlast_error().text;
    EXPECT_GE(uLTfind(54948), 0);
    uERASEall();
  }
}

// Templates of the report generators, filled with sample names as they
// generate them, each entered into an empty program: file opens and reads
// (list-driven and logical-table files among them), the driver's tests,
// computed variables and WHERE, the report step and FOR levels, totals and
// breaks, pictures and the file output.
TEST_F(LineEntry, EveryGeneratorsTemplateIsTaken) {
  reset_package_table();
  uUSRstartup();
  const char* const templates[] = {
      // File subroutines, open code and file locations.
      "LET KQBOFF=100+72+512",
      "LET KQIN1$=CHR$(KQC11,2),CHR$(KQBOFF,4),CHR$(0,2),KQL1$,FILL$(0)",
      "IF KQERR1=0 THEN LET KQC10=SYS(34) ELSE IF GPOS(KQC10)<>-1 THEN CLOSE FILE(KQC10)",
      "IF KQERR1=2 THEN IF KQCC THEN RETURN ELSE STMA 19,950",
      "OPEN KQERR1, FILE(KQC10,4),KQL1$",
      "IF KQDNREP=LEN(TRUN$(KQ_V000$,1)) THEN",
      "  SCANUNTIL KQL3,KQ_V000$,KQ_V000$(1,1),KQDNREP+1",
      "  LET KQDNREP$=KQ_V000$(KQDNREP+1,KQL3) \\ KQDNREP=KQL3+1 ",
      "LOPEN FILE(KQC10,KQL$),KQL1$",
      "LET KQRDTYPE=(LFTABL$[25,25]=\"D\")",
      "IF KQL$=KQL1$ THEN POSITION FILE(KQC10,KQOFF+KQRLEN) ELSE POSITION FILE(KQC10,KQOFF)",
      "IF KQL1=ASC(KQLFTABL$([KQL0-1]*26+1,[KQL0-1]*26+2)) AND KQLFTABL$([KQL0-1]*26+25,[KQL0-1]*26+25)<>CHR$(0) "
      "THEN GOTO 59030",
      "STME 10, KQERR, KQL1$, KQL1",
      "IF GPOS(KQL1)=-1 THEN OPEN FILE(KQL1,5),KQL1$",
      "DIM KQDISK$[40],KQTYP$[1]",
      "LET KQTYP$=\"D\"\\KQIND=0\\KQCHAN=KQC10\\KQDISK$=\"CUSTF\" ",
      "IF ASC(KQL$[2,2])=126 THEN LET KQRLLEN=2 ELSE LET KQRLLEN=4",
      // Read subroutine, unpacking and key packing.
      "IF KQL0=1 LET KQERR=0 ELSE KQERR=KQERNX1",
      "IF KQL0=1 THEN KFIND KQIN1$,KQB1$,KQL1$,KQR11 ELSE KNEXT KQIN1$,KQB1$,KQL1$,KQR11",
      "LREAD FILE(KQC10,KQR11),KQL$",
      "READ FILE(KQC10,KQBOFF1+(KQR11-1)*KQRLEN1),KQL$(1,KQRLEN1)",
      "IF KQR11>ASC(LFTABL$((KQC10-1)*26+21,(KQC10-1)*26+24)) THEN LET KQERR=2",
      "IF KQL$(1,MIN(LEN(KQL$),100))=KQL1$(1,MIN(LEN(KQL$),100)) THEN LET KQERR=2",
      "IF KQST1%<=0 THEN GOTO 55040",
      "RFORM Z26S6S20",
      "UNPACK 55050,KQL$[1],KQ_A001$,KQ_A000$",
      "PACK 55016,KQL1$[1],KQ_A000$",
      // Report driver.
      "LET KQL0=1 \\ KQERR=0",
      "IF KQCC AND MOD(KQCC,1000)=0 THEN PRINT @(-27);@(-32);KQCC;",
      "IF NOT(KQ_A001$=\"CTL   \") OR NOT(KQST1%>0) THEN GOTO 51006",
      "IF KQMAXR>5 THEN GOTO 51020",
      "IF KQRECTYP=0 THEN GOTO 51012",
      "IF KQERR1<2 THEN GOTO 51001 ",
      // Generated variables, set fields and WHERE.
      "LET KQWA=(KQ_A0012>500)",
      "FOR KQOCC=1 TO 3",
      "STMA 11,KQ_A003,KQL11,KQL12,KQL13",
      "STMA 12,KQ_A003,KQL11,KQL12,KQL13",
      "IF KQL13>=50 THEN LET KQ_V001=(KQL13+1900)*10000+KQL11*100+KQL12 ELSE "
      "LET KQ_V001=(KQL13+2000)*10000+KQL11*100+KQL12",
      "LET KQ_A0012S=KQ_A0012S2-KQ_A0012S1",
      // Report step and FOR levels.
      "IF (KQCC-KQCC1)<3 THEN LET KQCC=KQCC+1 \\ KQCB=1",
      "IF KQCC AND BKQ_A000$<>KQ_A000$ THEN LET KQL1=KQL1+1",
      "IF AND(KQL1,4095) THEN GOSUB 53900",
      "IF KQBLSQ[KQL]<>KQLSQ2[KQL] THEN LET KQL1=KQL1+1 \\ KQL=KQBLEV+1",
      "IF KQERR=2 OR NOT(KQ_A000$=\"A\") THEN GOTO 51030",
      // Totals, breaks, pictures and the file output.
      "IF (KQCC-KQCC1)=0 THEN LET KQ_A0012A=0 ELSE LET KQ_A0012A=(KQ_A0012A2-KQ_A0012A1)/(KQCC-KQCC1)",
      "LET KQL2$=\"T2'Group count    'OF6.0L10T1Z\"",
      "PRINT  USING KQL2$,KQ_A000$,KQ_A0012,KQ_A0012,KQLOL$",
      "LET KQL$=TRUN$(KQLOL$,1),\"<10>\"",
      "IF LEN(KQLOS$)+LEN(KQL$)>(SYS(99)<=0)*2200+(SYS(99)>0)*700 THEN ",
      "OPEN KQERR,FILE(KQOC,5),KQL1$",
      "IF KQLOS$<>\"\" THEN WRITE FILE(KQOC),KQLOS$[1,LEN(KQLOS$)]",
      "_WMAKE(\"KQQSQL132\",0,0,24,132,0)",
      // Server summaries, linked lists, totals of decimals held elsewhere.
      "LET KQ_A001S2=(KQ_A001S2+KQ_A001SX) \\ KQ_A001L1=MIN(KQ_A001L1,KQ_A001LX)",
      "LET KQCC=KQCC+KQCS \\ KQCB=1",
      "PACK 55015,KQL1$[1],KQ_V0021,KQ_V0021",
      "LET KQR12=KQ_A002 \\ KQFPTR=0",
      "IF KQFPTR=0 AND KQR12 THEN",
      "LET KQFPTR,KQR12=KQ_B003",
      "LET KQFPTR=-KQFPTR",
      "IF KQR12=-KQFPTR OR KQR12=0 THEN LET KQERR=2",
      "IF KQ_A001L0<>9223372036854775807 THEN LET KQ_A001L0=KQ_A001L0*10^(KQ_A004-KQ_A001SQ)",
      "LET KQ_A001Z=KQ_A001/10.0^KQ_A004 \\ KQ_A001P=KQ_A001X/10.0^KQ_A004",
  };
  for (const char* t : templates) {
    uERASEall();
    EXPECT_EQ(type_at_prompt(std::string("55000 ") + t), kLineEnded) << t;
  }
  reset_package_table();
}

// The fixed lines of the report initialisation, each entered into an empty
// program, are lines the translator takes. Those that call a package's
// routine by name (the foreign-file initialisers from 58200 and the
// relational logon) enter once their package is registered and are refused
// while it is not: the JASPIN initialiser, whose routines no package of
// the system serves, always waits.
TEST_F(LineEntry, EveryFixedLineIsTakenOnceItsPackageIsThere) {
  reset_package_table();
  uUSRstartup();
  const struct {
    const char* routine;
    const char* package;  // null: none of the system's
  } calls[] = {{"_ICINIT", "ICOBOL"}, {"_CIINIT", "ICOBOL"}, {"_TBINIT", "ICOBOL"}, {"_BBXINIT", "ICOBOL"},
               {"_ACUINIT", "ICOBOL"}, {"_CHINIT", nullptr},  {"_LOGON", "QDM"}};
  std::vector<std::string> waiting;
  const std::vector<std::string> lines = qrt_test::fixed_table_lines(qrt_test::test_messages());
  ASSERT_GT(lines.size(), 200u);
  for (const std::string& l : lines) {
    bool registered = true;
    for (const auto& c : calls)
      if (l.find(c.routine) != std::string::npos) registered = c.package && package_index(c.package) >= 0;
    uERASEall();
    EXPECT_EQ(type_at_prompt(l) == kLineEnded, registered) << l;
    if (!registered) waiting.push_back(l.substr(0, 5));
  }
  // What waits for a package of its own in this build.
  std::string listed;
  for (const std::string& n : waiting) listed += n + " ";
  RecordProperty("waiting", listed);
  reset_package_table();
}

// The work file's subroutines and the lines of the sort and of the key
// stack, filled with sample names, are taken too.
TEST_F(LineEntry, TheSortAndKeyStackLinesAreTaken) {
  start(51000);
  ASSERT_EQ(emit([] { qSQLsortrw(); }), 0) << qSQLlast_error().text;
  for (int line : {54960, 54965, 54970, 54972, 54980}) EXPECT_GE(uLTfind(line), 0) << line;
  ASSERT_EQ(emit([] { qSQLsortopen(); }), 0) << qSQLlast_error().text;
  EXPECT_GT(query_state().line, 51000);
  const char* const lines[] = {
      "LET KQL$=CHR$(KQSC,1),CHR$(KQL1,4),CHR$(26,2),CHR$(0,4),CHR$(0,1),CHR$(2,1)",
      "LET KQL$(0)=CHR$(1,2),CHR$(20,2),CHR$(1,1),CHR$(21,2),CHR$(24,2),CHR$(2,1)",
      "$SORT KQL$",
      "IF KQCC AND MOD(KQCC,1000)=0 THEN PRINT @(-27);@(-32);KQCC;\" records read from sort file\";",
      "IF LEN(KQKSTK$)+8>100 THEN STMA 19,14",
      "LET KQKSTK$(0)=KQL1$(1,8)",
      "LET KQL1$=KQKSTK$(LEN(KQKSTK$)-7,LEN(KQKSTK$)) ",
      "IF LEN(KQKSTK$)>8 THEN LET KQKSTK$=KQKSTK$(1,LEN(KQKSTK$)-8) ELSE LET KQKSTK$=\"\"",
      "IF (KQERR=2 OR KQ_A001$<>OKQ_A001$) AND LEN(KQKSTK$) THEN",
      "IF KQKSTK$=\"\" THEN LET OKQ_A001$=KQ_A001$",
      "LET OKQ_A001$=KQ_A000$",
      "LET KQLSQ2$(0)=CHR$(KQLSQ2[KQL],1)",
      "LET KQLSQ2[KQL]=ASC(KQLSQ2$[KQL+1,KQL+1])",
  };
  for (const char* text : lines) {
    start(51000);
    EXPECT_EQ(emit([&] { qSQLenterlinestr(text); }), 0) << text;
  }
}

// The conversions of type 11 (floating point) call the FLOAT package: with
// the packages of this build registered, they enter when it is one of them
// and are refused (waiting for it) when it is not.
TEST_F(LineEntry, FloatConversionsEnterOnceTheFloatPackageIsRegistered) {
  reset_package_table();
  uUSRstartup();
  const bool registered = package_index("FLOAT") >= 0;
  const char* const lines[] = {
      "_FSCALE (KQ_A000$,2,KQL$)",  // unpack, type 11
      "_FSTORE (KQL$,KQ_A000)",
      "FLOAD KQ_A000, KQ_A000$",    // pack, type 11
  };
  for (const char* text : lines) {
    start(55000);
    EXPECT_EQ(emit([&] { qSQLenterlinestr(text); }), registered ? 0 : 55001) << text;
  }
  reset_package_table();
}

TEST_F(LineEntry, TheDimAccumulatorIsEnteredPastAHundredCharacters) {
  for (int i = 1; i <= 6; ++i) {
    ASSERT_EQ(emit([&] { qSQLdim("KQ_A00" + std::to_string(i) + "_NAM", 20, "", ""); }), 0);
    // Each item is about 20 characters: the sixth passes 100.
    EXPECT_EQ(query_state().line, i < 6 ? 55000 : 55001) << i;
  }
  EXPECT_EQ(query_state().acc_dim, " DIM ");
  const std::string listed = typed("LIST 55000");
  EXPECT_EQ(listed.rfind("55000 DIM KQ_A001_NAM$[20],", 0), 0u) << listed;
}

TEST_F(LineEntry, TheMessageSwitchAndTheBlockSize) {
  struct Case {
    const char* setting;
    unsigned char byte;
    int switch_value;
  } cases[] = {{"", 'N', 0}, {"", 'D', 2}, {"", 'X', 1}, {"D", 'N', 2}, {"N", 'D', 0}, {"Y", 'N', 1}};
  for (const Case& c : cases) {
    if (*c.setting) setenv("QSQLMSG", c.setting, 1);
    else unsetenv("QSQLMSG");
    query_state().setline[129] = c.byte;
    EXPECT_EQ(qSQLmsg(), c.switch_value) << c.setting << " " << c.byte;
  }
  unsetenv("QSQLMSG");
  EXPECT_EQ(qSQLgetblksize(), 8192);
  setenv("QSQLBLOCK", "4096", 1);
  EXPECT_EQ(qSQLgetblksize(), 4096);
  ASSERT_EQ(emit([] { qSQLblkreadinit(qSQLgetblksize()); }), 0);
  EXPECT_EQ(typed("LIST 55000"), "55000 DIM KQR1$[4096]\n");
  setenv("QSQLBLOCK", "X1", 1);
  EXPECT_EQ(qSQLgetblksize(), 0);
  unsetenv("QSQLBLOCK");
}

TEST_F(LineEntry, MessagesComeFromTheMessageFile) {
  EXPECT_EQ(qSQLgeterm(82, 64, true), "BADLINE");
  EXPECT_EQ(qSQLgeterm(879, 4, false), "Dict");
  // Past its end, or without a file: empty texts.
  EXPECT_EQ(qSQLgeterm(5000, 64, true), "");
  qSQLclose_messages();
  setenv("BBSQLERM", "./NOSUCHFILE", 1);
  EXPECT_EQ(qSQLgeterm(82, 64, true), "");
  qSQLclose_messages();
}

TEST_F(LineEntry, GeneratedNamesFollowTheNamingRule) {
  EXPECT_EQ(qSQLgenname(1, "", 7, 0, 0), "KQ_A007");
  EXPECT_EQ(qSQLgenname(3, "X", 123, 2, 0), "KQ_CX1232");
  EXPECT_EQ(qSQLgenname(99, "", 12, -3, 2), "KQ_V012_32");
  EXPECT_EQ(qSQLsumsx(1, 0, 2), "S2");
  EXPECT_EQ(qSQLsumsx(5, 28, -1), "PBB");
  EXPECT_EQ(qSQLsumsx(9, 0, 0), "H0");
}

}  // namespace
