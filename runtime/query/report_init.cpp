/*
 * Writes the opening part of the program that a query is turned into, as numbered statements.
 * qSQLrepinit runs it all: it has qSQLstd enter the fixed subroutines from 58000 up, writes the
 * start sequence from 50000, and then has init_subroutine write the two subroutines at 52600 and
 * 52750 which that sequence has already called by number. The pieces share query_state(): q.line
 * is the number where the next statement goes, and q.cur is the item the last qSQLfld call looked
 * up. Each part therefore sets q.line before it writes, and q.cur has to be used or copied before
 * the next lookup.
 */
#include "query/report_init.h"

#include <algorithm>
#include <cstring>

#include "qrt/config_access.h"
#include "query/dictionary.h"
#include "query/field_code.h"
#include "query/foreign_access.h"
#include "query/generated_values.h"
#include "query/line_entry.h"
#include "query/parameter_prompts.h"
#include "query/query_tables.h"
#include "query/relational_sources.h"
#include "query/report_totals.h"

namespace {

// The start sequence begins here. The subroutines it calls sit at fixed higher numbers, so a GOSUB
// can be written before its target is.
constexpr int kFirstLine = 50000;
constexpr int kInitLine = 52600;
constexpr int kVariablesLine = 52750;
constexpr int kMessageChars = 60;
constexpr int kKeyedMessageChars = 50;
// The line of the end group that calls the pager. The pager subroutine itself starts at 58000.
constexpr int kPagerLine = 59008;

// A group is the unit that is entered or left out as a whole. Some groups depend on each other
// through their line numbers: one may fill a gap in another, close a block another opened, or be
// the target of its GOSUB or GOTO. Before dropping a group or making it conditional, search the
// other groups' texts for its numbers.
enum Group : int {
  kPager, kSetUp, kCompany, kErrorScreen, kLikeParams, kLikeServer, kFunctionKey, kLogon, kDateParams,
  kKeyedOutput, kWildcard, kErrorReporter, kEnd, kWindowEnd, kSqlQuotes,
};

// One statement of the program being written. Its place is decided by the line number alone, so
// the order of the table entries has no effect on how the statements run.
struct FixedLine {
  int line;
  Group group;
  const char* text;
};

// The fixed subroutines from 58000, as entered (operands of "@" as the
// statement takes them: column first).
const FixedLine kFixed[] = {
    {58000, kPager, "LET KQFUNK=1"},
    {58001, kPager, "PRINT"},
    // Return sends carriage return, which is the secondary terminator; the
    // function-key lead byte takes that place here, so Return is made the
    // primary one (both words are given back when the query ends). A key
    // alone ends the wait: the field is one character with auto-return.
    {58002, kPager, "STMA 4,4,13 \\ STMA 4,5,30"},
    {58003, kPager, "LET KQL2$=\"%s\""},
    // Type-ahead is dropped before the prompt shows, not after: a key typed
    // once the prompt is there is kept.
    {58004, kPager, "STMA 8,4"},
    {58005, kPager, "PRINT @(-43);@(-38);KQL2$[1,50];@(-32);"},
    {58006, kPager, "INPUT USING \"\",@(-1,-10),KQL1$;"},
    {58007, kPager, "IF NOT SYS(10) THEN GOTO 58012"},
    {58008, kPager, "STMA 6,0"},
    {58009, kPager, "INPUT USING \"\",@(-1,-10),@(1,-18),\"\",KQL1$;"},
    {58010, kPager, "STMA 7,0"},
    {58011, kPager, "IF KQL1$=\"z\" THEN LET KQFUNK=10"},
    {58012, kPager, "PRINT "},
    {58013, kPager, "IF KQFUNK=10 THEN GOTO 59000"},
    {58014, kPager, "LET KQL1$=\"\""},
    {58015, kPager, "PRINT @(-30);@(-39);"},
    {58016, kPager, "RETURN"},
    {58100, kSetUp, "LET KQL=4096 \\ KQL1=2200"},
    {58101, kSetUp, "DIM KQL$[KQL],KQL1$[500],KQL2$[255],KQLDAT$[39],KQLS$[10],KQLUS$[10],KQLOS$[KQL1],KQLOL$[250],KQLSS$[80],KQKSTK$[100],KQOD$[18],KQOB$[544]"},
    {58102, kSetUp, "LET KQL0,KQL11,KQL12,KQL13,KQFUNK,KQERR,KQPGE,KQLINE,KQCC,KQCX,KQCOMP,KQDBVI,KQLO,KQL1,KQL2,KQL3,KQL4,KQL5,KQOREC=0 \\ KQMAXR,KQMAXL,KQSETX=1 \\ KQSC,KQOC,KQOCX=-1"},
    {58103, kSetUp, "LET KQVSTAT,KQVDBN,KQVFN,KQVREC,KQVKFN,KQVDBI=0 \\ KQDISTINCT=1 \\ KQKSTK$=\"\""},
    {58104, kSetUp, "LET KQL2$=\"%s\""},
    {58105, kSetUp, "STMA 9,0,KQLUS$"},
    {58106, kSetUp, "LET KQLDAT$=KQL2$[1,36],\"   \" \\ KQLUS$=TRUN$(KQLUS$[1,5],1)"},
    {58107, kSetUp, "ON ERR THEN GOTO 58120"},
    {58108, kSetUp, "STMA 8,3"},
    {58109, kSetUp, "STMA 7,5"},
    {58110, kSetUp, "ON IKEY THEN GOTO 59000"},
    {58111, kSetUp, "DIM KQLD1$[11],KQLT$[6],KQVKD$[82]"},
    {58119, kSetUp, "RETURN"},
    {58120, kErrorScreen, "LET KQL0=SYS(7) \\ KQL1=SYS(20) \\ KQFUNK=10"},
    {58122, kErrorScreen, "ON ERR THEN GOTO 59000"},
    {58123, kErrorScreen, "STMA 8,0"},
    {58124, kErrorScreen, "LET KQL2$=\"%s\""},
    {58125, kErrorScreen, "LET KQL$=TRUN$(KQL2$,1)"},
    {58126, kErrorScreen, "IF KQCOMP THEN PRINT @(-80); ELSE PRINT @(-30);"},
    {58127, kErrorScreen, "PRINT @(10,8);\"*************************************************************\";"},
    {58128, kErrorScreen, "PRINT @(10,9);\"* \";@(70,9);\"*\";"},
    {58129, kErrorScreen, "LET KQL2$=\"%s\""},
    {58130, kErrorScreen, "PRINT @(10,10);\"* \";KQL2$;@(70,10);\"*\""},
    {58131, kErrorScreen, "LET KQL2$=\"%s\""},
    {58132, kErrorScreen, "IF KQL1<53000 THEN LET KQL$=KQL2$"},
    {58133, kErrorScreen, "LET KQL2$=\"%s\""},
    {58134, kErrorScreen, "IF KQL1>52999 AND KQL1<55000 THEN LET KQL$=KQL2$"},
    {58135, kErrorScreen, "LET KQL2$=\"%s\""},
    {58136, kErrorScreen, "IF KQL1>54999 AND KQL1<58000 THEN LET KQL$=KQL2$"},
    {58137, kErrorScreen, "PRINT @(10,11);\"* \";KQL$;@(70,11);\"*\";"},
    {58138, kErrorScreen, "PRINT @(10,12);\"*\";@(70,12);\"*\";"},
    {58139, kErrorScreen, "GOSUB 58700"},
    {58140, kErrorScreen, "LET KQL$[1,69]=\"* \",TRUN$(KQL2$,1),FILL$(32)"},
    {58141, kErrorScreen, "PRINT @(10,13);KQL$[1,45];@(70,13);\"*\""},
    {58142, kErrorScreen, "PRINT @(10,14);\"* \";@(70,14);\"*\""},
    {58143, kErrorScreen, "LET KQL2$=\"%s\""},
    {58144, kErrorScreen, "PRINT @(10,15);\"* \";KQL2$[1,41];@(70,15);\"*\""},
    {58145, kErrorScreen, "PRINT @(10,16);\"* \";@(70,16);\"*\""},
    {58146, kErrorScreen, "PRINT @(10,17);\"*************************************************************\";"},
    {58147, kErrorScreen, "INPUT USING \"\",\"\",@(40,15),@(-1,-10),KQL$"},
    {58148, kErrorScreen, "PRINT @(-30);@(-43);"},
    {58149, kErrorScreen, "GOTO 59000"},
    {58700, kErrorReporter, "KQL$=\"ERROR \",KQL0,\" : \" \\ KQL=SYS(34) \\ KQL2$=\"\""},
    {58702, kErrorReporter, "IF KQL0>=900 AND KQL0<=999 THEN"},
    {58704, kErrorReporter, "  LET KQL2$=ERM$[KQL0]"},
    {58706, kErrorReporter, "ELSE"},
    {58708, kErrorReporter, "  OPEN KQERR,FILE(KQL,5),\"BASIC.ER\""},
    {58710, kErrorReporter, "  IF KQERR=0 THEN "},
    {58712, kErrorReporter, "    IF KQL0 < 0 THEN KQL2=256-KQL0 ELSE LET KQL2=KQL0"},
    {58714, kErrorReporter, "    READ FILE(KQL,64*KQL2),KQL2$"},
    {58716, kErrorReporter, "    CLOSE FILE(KQL)"},
    {58718, kErrorReporter, "  END IF"},
    {58720, kErrorReporter, "  KQL2$=TRUN$(KQL2$) \\ KQL$=KQL$,KQL2$ \\ KQL2$=FILL$[0]"},
    {58722, kErrorReporter, "  _LIST(SYS(20),KQL2$)"},
    {58724, kErrorReporter, "  IF KQL2$(7,9)=\"LET\" THEN LET KQL$=KQL$,\" (\",KQL2$(11,LEN(KQL2$)),\")\""},
    {58726, kErrorReporter, "  IF KQL2$(7,8)=\"IF\" THEN LET KQL$=KQL$,\" (\",KQL2$(10,LEN(KQL2$)),\")\""},
    {58728, kErrorReporter, "  IF KQL2$(7,15)=\"OPEN FILE\" OR KQL2$(7,11)=\"LOPEN\" THEN"},
    {58734, kErrorReporter, "    SCANUNTIL KQL,KQL2$,\"]\""},
    {58736, kErrorReporter, "    KQLOL$=KQL2$(KQL+3,LEN(KQL2$))"},
    {58738, kErrorReporter, "    _EVAL(KQLOL$,KQL2$,KQERR)"},
    {58740, kErrorReporter, "    KQL$=KQL$,\" (\",KQL2$,\")\""},
    {58742, kErrorReporter, "  END IF"},
    {58744, kErrorReporter, "  KQL2$=\"\""},
    {58746, kErrorReporter, "  FOR KQL=1 TO LEN(KQL$)"},
    {58748, kErrorReporter, "    IF KQL$(KQL,KQL) <> \"$\" THEN KQL2$(0)=KQL$(KQL,KQL)"},
    {58750, kErrorReporter, "  NEXT KQL"},
    {58752, kErrorReporter, "END IF"},
    {58754, kErrorReporter, "RETURN"},
    {59000, kEnd, "ON ERR THEN GOTO 59990"},
    {59001, kEnd, "LET KQLS$=\"KQLSWF.\",SYS(9)"},
    {59002, kEnd, "IF KQSC>=0 THEN IF GPOS(KQSC)<>-1 THEN CLOSE FILE(KQSC)"},
    {59003, kEnd, "IF KQOC>=0 THEN IF GPOS(KQOC)<>-1 THEN CLOSE FILE(KQOC)"},
    {59004, kEnd, "DELETE KQERR,KQLS$"},
    {59005, kEnd, "IF KQDBVI THEN GOSUB 58060"},
    // The index channel of a keyed binary output, closed on every way out.
    {59006, kEnd, "IF KQOCX>=0 THEN IF GPOS(KQOCX)<>-1 THEN CLOSE FILE(KQOCX)"},
    {59008, kEnd, "IF KQFUNK<>10 THEN GOSUB 58000"},
    {59009, kEnd, "IF KQCOMP THEN"},
    {59990, kEnd, "DIM KQL$[0],KQL1$[0],KQL2$[0],KQLDAT$[0],KQLS$[0],KQLUS$[0],KQLOS$[0],KQLOL$[0],KQKSTK$[0]"},
    {59991, kEnd, "DIM KQLD1$[0],KQLT$[0],KQVKD$[0],KQOD$[0],KQOB$[0]"},
    {59992, kEnd, "REM ON ERR THEN INT "},
    {59993, kEnd, "REM ON IKEY THEN INT "},
    {59010, kWindowEnd, "  _WHIDE(\"KQQSQL132\")"},
    {59011, kWindowEnd, "  _WDELETE(\"KQQSQL132\")"},
    {59012, kWindowEnd, "  PRINT @(-80)"},
    {59013, kWindowEnd, "END IF"},
    {58190, kFunctionKey, "LET KQL1$=\"\" \\ KQFUNK=1"},
    {58192, kFunctionKey, "STMA 6,0"},
    {58193, kFunctionKey, "INPUT USING \"\",@(-1,-10),@(1,-18),\"\",KQL1$;"},
    {58194, kFunctionKey, "STMA 7,0"},
    {58195, kFunctionKey, "IF KQL1$=\"z\" THEN LET KQFUNK=10"},
    {58196, kFunctionKey, "STMA 8,4"},
    {58197, kFunctionKey, "RETURN"},
    {58150, kLikeParams, "REM LIKE PARAMETERS "},
    {58151, kLikeParams, "IF KQLSS$=\"*\" OR KQLSS$=\"-\" OR KQLSS$=\"%\" OR KQLSS$=\"_\" THEN"},
    {58152, kLikeParams, "  LET KQLEN=0"},
    {58153, kLikeParams, "ELSE "},
    {58154, kLikeParams, "  SCANUNTIL KQLEN,KQLSS$,\"*-%_\", 1"},
    {58155, kLikeParams, "  IF KQLEN=0 THEN LET KQLEN=LEN(KQLSS$) "},
    {58156, kLikeParams, "END IF "},
    {58157, kLikeParams, "FOR KQL=1 TO LEN(KQLSS$) "},
    {58158, kLikeParams, "  IF KQLSS$[KQL,KQL]=\"*\" OR KQLSS$[KQL,KQL]=\"%\" THEN LET KQLSS$[KQL,KQL]=\"+\" "},
    {58159, kLikeParams, "  IF KQLSS$[KQL,KQL]=\"-\" OR KQLSS$[KQL,KQL]=\"_\" THEN LET KQLSS$[KQL,KQL]=\"*\" "},
    {58160, kLikeParams, "NEXT KQL "},
    {58161, kLikeParams, "RETURN "},
    {58162, kLikeServer, "REM LIKE PARAMETERS FOR CS "},
    {58163, kLikeServer, "FOR KQL=1 TO LEN(KQLSS$) "},
    {58164, kLikeServer, "  IF KQLSS$[KQL,KQL]=\"*\" THEN LET KQLSS$[KQL,KQL]=\"%\" "},
    {58165, kLikeServer, "  IF KQLSS$[KQL,KQL]=\"-\" THEN LET KQLSS$[KQL,KQL]=\"_\" "},
    {58166, kLikeServer, "NEXT KQL "},
    {58167, kLikeServer, "RETURN "},
    {58270, kDateParams, "SCANUNTIL KQLO,KQLS$,\"/\",1"},
    {58271, kDateParams, "SCANUNTIL KQL1,KQLS$,\"/\",KQLO+2"},
    {58272, kDateParams, "IF KQL1=LEN(KQLS$) OR KQL1=0 OR KQLO>2 OR KQL1>5 THEN GOTO 58283"},
    {58273, kDateParams, "LET KQL2=VAL(KQLS$[1,KQLO],KQERR) \\ KQL3=VAL(KQLS$[KQLO+2,KQL1],KQERR) \\ KQL4=VAL(KQLS$[KQL1+2],KQERR)"},
    {58274, kDateParams, "IF KQL2<1 OR KQL3<1 OR KQL4<0 OR KQL4>9999 OR KQL2>31 OR KQL3>31 OR (KQL2>12 AND KQLD1$[1,1]=\"2\") OR (KQL3>12 AND KQLD1$[1,1]=\"1\") THEN GOTO 58283"},
    {58275, kDateParams, "IF KQL4<100 AND (KQLD1$[2,2]=\"E\" OR KQLD1$[3,3]=\"J\") THEN LET KQL4=KQL4+SYS(3)/100*100"},
    {58276, kDateParams, "IF KQLD1$[1,1]=\"1\" THEN LET KQL5=KQL4*10000+KQL3*100+KQL2 ELSE LET KQL5=KQL4*10000+KQL2*100+KQL3"},
    {58277, kDateParams, "REM"},
    {58278, kDateParams, "IF KQLD1$[3,3]=\"J\" THEN"},
    {58279, kDateParams, "  IF KQLD1$[1,1]=\"1\" THEN STMA 12,KQL5,KQL3,KQL2,KQL4-1900 ELSE STMA 12,KQL5,KQL2,KQL3,KQL4-1900"},
    {58280, kDateParams, "END IF"},
    {58281, kDateParams, "LET KQLS$=KQL5"},
    {58282, kDateParams, "RETURN"},
    {58283, kDateParams, "LET KQERR=1"},
    {58284, kDateParams, "RETURN"},
    // A text in the server's quoted form: each quote doubled.
    {58168, kSqlQuotes, "REM SQL QUOTES "},
    {58169, kSqlQuotes, "LET KQL2$=\"\" "},
    {58170, kSqlQuotes, "FOR KQL=1 TO LEN(KQLSS$) "},
    {58171, kSqlQuotes, "  LET KQL2$(0)=KQLSS$[KQL,KQL] "},
    {58172, kSqlQuotes, "  IF KQLSS$[KQL,KQL]=\"'\" THEN LET KQL2$(0)=\"'\" "},
    {58173, kSqlQuotes, "NEXT KQL "},
    {58174, kSqlQuotes, "RETURN "},
    {58210, kLogon, "$GETENV \"QSQLRELA\", KQL$"},
    {58211, kLogon, "LET KQL$(0)=FILL$(32)"},
    {58212, kLogon, "IF KQL$[1,7]=\"ORACLE/\" THEN "},
    {58213, kLogon, "  LET KQL$=TRUN$(KQL$[8],1)"},
    {58214, kLogon, "  _LOGON (KQL$,\"\",KQVSTAT) "},
    {58215, kLogon, "ELSE"},
    {58216, kLogon, "  LET KQL$=TRUN$(KQL$,1)"},
    {58217, kLogon, "  _LOGON (KQL$,\"\",\"\",KQVSTAT)"},
    {58218, kLogon, "END IF"},
    {58219, kLogon, "IF KQVSTAT THEN STMA 19,949"},
    {58220, kLogon, "RETURN"},
    {58112, kCompany, "DIM KQCPY$[30]"},
    {58113, kCompany, "_INQUIRE (\"BANNER\",\"TEXT\",KQL$)"},
    {58114, kCompany, "LET KQL0=POS(KQL$,\":\",0)"},
    {58115, kCompany, "IF KQL0 THEN LET KQCPY$=TRUN$(KQL$[KQL0+2,KQL0+32],1) ELSE LET KQCPY$=\"**** NO COMPANY NAME ***\""},
    {58402, kWildcard, "  LET KQERR1=2"},
    {58404, kWildcard, "ELSE"},
    {58406, kWildcard, "  DIM KQDNREP$[40]"},
    {58408, kWildcard, "  SCANUNTIL KQL1,KQL1$,\"*\",0"},
    {58410, kWildcard, "  SCANWHILE KQL2,KQL1$,\"*\",KQL1+1"},
    {58416, kWildcard, "  IF KQL1>0 THEN LET KQL$=KQL1$(1,KQL1) ELSE LET KQL$=\"\""},
    {58418, kWildcard, "  LET KQL$(0)=KQDNREP$"},
    {58420, kWildcard, "  IF KQL2+1<=LEN(KQL1$) THEN KQL$(0)=KQL1$(KQL2+1)"},
    {58422, kWildcard, "  LET KQL1$=KQL$"},
    {58424, kWildcard, "END IF"},
    {58426, kWildcard, "RETURN "},
    {58300, kKeyedOutput, "CLOSE FILE(KQOCX)"},
    {58301, kKeyedOutput, "CLOSE FILE(KQOC)"},
    {58302, kKeyedOutput, "OPEN FILE(KQOCX,5),KQL1$"},
    {58303, kKeyedOutput, "LET KQL1$=KQL1$[1,LEN(KQL1$)-1)"},
    {58304, kKeyedOutput, "OPEN FILE(KQOC,5),KQL1$"},
    {58305, kKeyedOutput, "POSITION FILE(KQOCX,-1)"},
    {58306, kKeyedOutput, "POSITION FILE(KQOC,-1)"},
    {58307, kKeyedOutput, "IF (GPOS(KQOCX)=0 AND GPOS(KQOC)<>0) OR (GPOS(KQOCX)<>0 AND GPOS(KQOC)=0)"},
    {58308, kKeyedOutput, "  CLOSE FILE(KQOCX)"},
    {58309, kKeyedOutput, "  CLOSE FILE(KQOC)"},
    {58310, kKeyedOutput, "PRINT @(-30);\"%s\";"},
    {58311, kKeyedOutput, "  STMA 8,5"},
    {58312, kKeyedOutput, "  GOTO 59000"},
    {58313, kKeyedOutput, "END IF"},
    {58314, kKeyedOutput, "IF GPOS(KQOC)=0"},
    {58315, kKeyedOutput, "  LET KQL1=508/[KQKLEN+4] \\ KQL2=254/[KQKLEN+4] \\ KQERR=0"},
    {58316, kKeyedOutput, "  LOCK 32767,KQL1$,0,512"},
    {58317, kKeyedOutput, "  PACK \"ZCCCCCCC\",KQL$[1,14],[KQKLEN+4],KQL1,32000,2,1,KQL2,1"},
    {58318, kKeyedOutput, "  LET KQL$[15,1024]=FILL$(0,498),CHR$(1,2),FILL$(-1)"},
    {58319, kKeyedOutput, "  WRITE FILE(KQOCX,0),KQL$[1,1024]"},
    {58320, kKeyedOutput, "  UNLOCK 32767"},
    {58321, kKeyedOutput, "  LET KQL$=CHR$(-2,2),CHR$(-1,4),FILL$(0)"},
    {58322, kKeyedOutput, "  WRITE FILE(KQOC,0),KQL$[1,KQRLEN]"},
    {58323, kKeyedOutput, "ELSE"},
    {58324, kKeyedOutput, "  READ FILE(KQOC,0),KQL$"},
    {58325, kKeyedOutput, "  LET KQOREC=ASC(KQL$[7,10])"},
    {58326, kKeyedOutput, "END IF"},
    {58327, kKeyedOutput, "LET KQOD$=CHR$(KQOCX,2),CHR$(0,4),CHR$(0,2),KQL1$,\"X\",FILL$(0)"},
    {58328, kKeyedOutput, "RETURN"},
};

// The lines replaced by a text of the query message file, and the message.
struct MessageLine {
  int line, message;
};
// Each of these lines is an assignment to KQL2$ in kFixed, which is why one replacement form
// serves them all. A new "%s" line needs an entry here or a case of its own in enter_group;
// otherwise its "%s" is entered as it stands.
const MessageLine kMessageLines[] = {{58003, 343}, {58104, 430}, {58124, 416}, {58129, 413},
                                     {58131, 417}, {58133, 418}, {58135, 419}, {58143, 345}};

bool has_parameters() { return !query_state().params.empty(); }

// Goes through the whole table and enters the lines of one group, since a group's lines need not
// stand together. Numbers come from the table and not from q.line. Texts that depend on the
// message file or the environment are settled here, when the program is written, not when it runs.
void enter_group(Group g) {
  QueryState& q = query_state();
  // The end of the run waits for a key when the output is the terminal, or when qSQLmsg() is
  // neither 0 nor 2. With a file as output, a level of 1 keeps the wait and a level of 2 drops it.
  const bool pager_at_end = q.to_terminal || (qSQLmsg() != 0 && qSQLmsg() != 2);
  for (const FixedLine& f : kFixed) {
    if (f.group != g) continue;
    // Without 59008 the end goes from the closing of the index channel straight on to 59009; the
    // pager's own lines are still entered.
    if (f.line == kPagerLine && !pager_at_end) continue;
    std::string text = f.text;
    // BBERM names another error message file in place of BASIC.ER. The name lands inside a quoted
    // literal, so it goes through qSQLlitstr like the message texts.
    if (f.line == 58708) {
      const char* erm = uGETenv("BBERM");
      text = "  OPEN KQERR,FILE(KQL,5),\"" + qSQLlitstr(erm ? erm : "BASIC.ER") + "\"";
    }
    // The whole statement is replaced, not just the "%s", so an edit to one of these texts in
    // kFixed has no effect while its number is in kMessageLines.
    for (const MessageLine& m : kMessageLines)
      if (m.line == f.line) text = "LET KQL2$=\"" + qSQLlitstr(qSQLgeterm(m.message, kMessageChars, false)) + "\"";
    // This line prints its message directly instead of assigning it to KQL2$, so it cannot go
    // through kMessageLines.
    if (f.line == 58310)
      text = "PRINT @(-30);\"" + qSQLlitstr(qSQLgeterm(797, kKeyedMessageChars, false)) + "\";";
    qSQLenterline(f.line, text, false);
  }
}

std::string num(long v) { return std::to_string(v); }

// A declaration of the current item with prefix in the accumulators.
void declare_current(const std::string& prefix) { qSQLmakeinit(prefix); }

// The lookup has to come first: qSQLmakeinit is given only the prefix and takes the item from
// q.cur. The prefix keeps a copy apart from the item's own variable, as "B" does for the value at
// the last break.
void declare(int rec, int item, int occ, const std::string& prefix) {
  qSQLfld(rec, item, occ, true);
  declare_current(prefix);
}

// A variable of kind 5 counts as a summary even when its sum is 0. The record is tested first so
// that qSQLvar_of is asked only about variables, never with a field's number.
bool summary_item(const QSelected& s) {
  if (s.sum > 0) return true;
  return s.rec == kVariableRecord && qSQLvar_of(s.item).kind == 5;
}

// A text item (type 19) read from a file connected one to many.
bool text_item(const QSelected& s) {
  // Must stay ahead of the index below: records count from 1 while q.files counts from 0, and a
  // variable has no file at all.
  if (s.rec == kVariableRecord || s.rec < 1) return false;
  const QueryState& q = query_state();
  if (q.files[static_cast<std::size_t>(s.rec - 1)].kind != 2) return false;
  return qSQLinttype(static_cast<char>(qSQLfieldrec(s.item).byte(72))) == 19;
}

// Writes the subroutine at 52600, which declares and clears what the run needs, and the one at
// 52750, which computes variables. It moves q.line for good, so the caller has to save and restore
// it. The declarations are gathered between qSQLinitinit and qSQLentinit, and the sums and
// counters follow.
void init_subroutine() {
  QueryState& q = query_state();
  q.line = kInitLine;
  qSQLinitinit();
  // Computed variables, each name once.
  std::vector<std::string> done;
  // Variable numbers start at 1, hence i + 1. The test is on the generated name, because two
  // entries that generate the same name would otherwise be declared twice.
  for (std::size_t i = 0; i < q.vars.size(); ++i) {
    qSQLfld(kVariableRecord, static_cast<int>(i + 1), 0, true);
    if (std::find(done.begin(), done.end(), q.cur.gen) != done.end()) continue;
    done.push_back(q.cur.gen);
    declare_current("");
  }
  // Decimal counts held elsewhere.
  for (std::size_t i = 0; i < q.vars.size(); ++i) {
    qSQLfld(kVariableRecord, static_cast<int>(i + 1), 0, true);
    // A negative count carries the size to declare: -1 gives 9 decimals, and -4 gives 4. These
    // names are built from the variable's number, so here every entry gets its own, even where the
    // generated names are equal.
    if (q.cur.decimals < 0) qSQLnum("KQDPV" + num(static_cast<long>(i + 1)), "", "", q.cur.length, q.cur.decimals == -1 ? 9 : -q.cur.decimals);
  }
  // Fields are numbered from 0, unlike variables, so the first field's holder is KQDPF0 and the
  // first variable's is KQDPV1.
  for (std::size_t i = 0; i < q.fields.size(); ++i) {
    qSQLfld(q.fields[i].rec, static_cast<int>(i), 0, true);
    if (q.cur.decimals < 0) qSQLnum("KQDPF" + num(static_cast<long>(i)), "", "", q.cur.length, q.cur.decimals == -1 ? 9 : -q.cur.decimals);
  }
  // Items with an occurrence.
  std::vector<std::string> occurring;
  // Declares an item that names an occurrence, once for each generated name. Occurrence 0 means
  // none was given and is skipped, as is a record outside 1 to kMaxFiles. An item both selected
  // and sorted on with the same occurrence meets its own name the second time and is not declared
  // again.
  auto occurrence = [&](int rec, int item, int occ) {
    if (rec < 1 || rec > kMaxFiles || occ == 0) return;
    qSQLfld(rec, item, occ, true);
    if (std::find(occurring.begin(), occurring.end(), q.cur.gen) != occurring.end()) return;
    occurring.push_back(q.cur.gen);
    declare_current("");
  };
  for (const QSelected& s : q.selected) occurrence(s.rec, s.item, s.occ);
  // A negative item marks an entry with no field behind it, so there is nothing to look up.
  for (const QOrder& o : q.groupby) if (o.item >= 0) occurrence(o.rec, o.item, o.occ);
  for (const QOrder& o : q.sortby) if (o.item >= 0) occurrence(o.rec, o.item, o.occ);
  for (const QSetRef& r : q.sets) occurrence(r.rec, r.item, r.occ);
  // Break levels: the copy of each group field at the last break.
  for (const QOrder& o : q.groupby) {
    // A level without a field breaks on work arrays instead of on a copied value.
    if (o.item < 0) {
      qSQLdiment();
      qSQLenterlinestr("DIM KQLSQ1[10],KQLSQ2[10],KQBLSQ[10],KQLSQ2$[10]");
      // This statement is numbered from q.end_line, not q.line. It sets KQLSQ2$ to size 0, as
      // 59990 does for the fixed strings. The counter then moves on so that the next such
      // statement gets a number of its own.
      q.line_text = num(q.end_line) + " DIM KQLSQ1[10],KQLSQ2[10],KQBLSQ[10],KQLSQ2$[0]";
      ++q.end_line;
      qSQLenter1(0);
      // The loop runs over 0 to 9 with KQL as its index, which is why the statement inside it
      // names KQL.
      qSQLforuql(0, 9);
      qSQLenterlinestr("LET KQBLSQ[KQL]=0");
      qSQLnextuql();
      continue;
    }
    declare(o.rec, o.item, o.occ, "B");
  }
  // On a totals-only report the group lines print the "B" copy of an item that is not summed, so
  // that copy has to exist. Summary items print their total variable instead and need none.
  if (q.report.totals_only)
    for (const QSelected& s : q.selected)
      if (!summary_item(s) && !text_item(s)) declare(s.rec, s.item, s.occ, "B");
  // The previous values of PREVIOUS variables.
  qSQLInitBVar();
  // Suppressed repeats: the value printed last.
  for (const QSelected& s : q.selected) {
    // Only an item whose repeats are suppressed needs the value it printed last; the form lines
    // compare the new value with it.
    if (!s.distinct) continue;
    qSQLfld(s.rec, s.item, s.occ, true);
    const QCurrent c = q.cur;
    // The name has to come out exactly as the form's item printing builds it, including a negative
    // decimal count passed as 0; otherwise the printed test would compare against a variable that
    // was never set.
    const std::string previous = qSQLgenname(s.rec, "P", s.item, s.occ, c.decimals > 0 ? c.decimals : 0);
    // Strings are sized by type: type 16 by its length, types 17 to 19 by their storage size.
    // Numbers and dates fall through to the last branch and start at 0.
    if (c.type == 16) qSQLdim(previous, c.length, "", "");
    else if (c.type >= 17 && c.type <= 19) qSQLdim(previous, c.storage, "", "");
    else if (c.type != 20) {
      // Only a number with decimals needs a declaration of its own first; the zero is assigned in
      // either case.
      if (c.decimals > 0) qSQLnum(previous, "", "", c.length, c.decimals);
      qSQLlet(previous, false, "", "", "=0");
    }
  }
  qSQLentinit("=0");
  qSQLinitsum();
  // Builds one statement that clears the overall counters and one counter for each break level.
  // With two levels it reads "LET KQCC,KQCB,KQCC1,KQCC2=0"; with none, "LET KQCC,KQCB=0".
  std::string counters = "LET KQCC,KQCB";
  for (int g = 1; g <= q.report.levels_count; ++g) counters += ",KQCC" + num(g);
  qSQLenterlinestr(counters + "=0");
  qSQLentrtn();
  // The computed variables that need no record.
  q.line = kVariablesLine;
  // A subroutine of its own, called after 52600, because the variables must be declared before
  // values are put in them.
  qSQLgenvars(0);
  qSQLentrtn();
}

}  // namespace

// Chooses the fixed groups this query needs. The conditions have to agree with those under which
// the rest of the program calls the groups: 58210, for instance, is called by qSQLrepinit under
// the same qSQLrelaused() test as here.
void qSQLstd() {
  QueryState& q = query_state();
  // These four hang together. Set-up sends errors to 58120 and the interrupt key to 59000; the
  // error screen sets KQFUNK to 10 and goes to 59000, where that value keeps 59008 from waiting
  // for a key again. The end group first redirects errors to 59990, so a failing close cannot
  // bring back the error screen.
  for (Group g : {kPager, kSetUp, kErrorScreen, kEnd}) enter_group(g);
  // In the pattern subroutine the order of the two replacements matters: "*" and "%" become "+"
  // first, then "-" and "_" become "*", so "A*B-" gives "A+B*". The other way round, the "-" would
  // end up as "+" too. The date subroutine returns year, month, day as one number: parts 5, 7 and
  // 2024 give 20240705 when KQLD1$ starts with "1", and 20240507 otherwise.
  if (has_parameters()) for (Group g : {kLikeParams, kFunctionKey, kDateParams}) enter_group(g);
  if (qSQLrelaused()) enter_group(kLogon);
  // The error screen calls 58700 at 58139, so this group is needed whenever that one is entered.
  enter_group(kErrorReporter);
  if (q.report.wildcard) enter_group(kWildcard);
  if (q.is_report) enter_group(kCompany);
  // Closes the "IF KQCOMP THEN" that the end group opens at 59009, so the two must be entered
  // together.
  enter_group(kWindowEnd);
  // The subroutine returns only when the index and the data file are both empty or both in use. If
  // just one is empty, it shows message 797 and goes to 59000. Two empty files get their first
  // records written; otherwise KQOREC is read from the data file.
  enter_group(kKeyedOutput);
  // A server takes other wildcards than the pattern subroutine above produces: here "A*B-" becomes
  // "A%B_".
  if (q.all_relational && has_parameters()) enter_group(kLikeServer);
  // String parameters reach the statement of any relational file quoted.
  if (has_parameters() && (q.all_relational || qSQLrelaused())) enter_group(kSqlQuotes);
}

// The order of the calls written here is the order of the run: set-up, prompts, output, log-on,
// file initialisers, declarations, computed variables, opens, first reads and first heading.
void qSQLrepinit() {
  QueryState& q = query_state();
  qSQLstd();
  // Set only after qSQLstd, so that the start sequence begins at 50000 whatever was entered
  // before.
  q.line = kFirstLine;
  // Has to be the first statement: it dimensions the work strings and sets the error trap that
  // everything after it relies on.
  qSQLgosub(58100);
  if (q.to_terminal || qSQLmsg() != 0) qSQLenterlinestr("PRINT @(-30);");
  // A page width of 81 or more switches the terminal to 132 columns; 80 does not. KQCOMP records
  // the switch so that the end of the run and the error screen can undo it. It is set after GOSUB
  // 58100 because set-up clears it to 0.
  if (q.to_terminal && qSQLsetnum(62, 2) > 80) {
    qSQLenterlinestr("PRINT @(-132)");
    qSQLenterlinestr("LET KQCOMP=1");
    qSQLenterlinestr("_WMAKE(\"KQQSQL132\",0,0,24,132,0)");
    qSQLenterlinestr("_WSHOW(\"KQQSQL132\")");
  }
  // The values are asked for before the output is opened: leaving the
  // prompts with F10 leaves an existing report file as it was.
  if (has_parameters()) {
    // Leaves its prompts on the screen, so a query that prints to the terminal sends the screen
    // code again afterwards.
    qSQLgetparam();
    if (q.to_terminal) qSQLenterlinestr("PRINT @(-30);");
  }
  qSQLgosub(54900);
  // The relational log-on and the foreign families' initialisers.
  if (qSQLrelaused()) qSQLgosub(58210);
  qSQLforeigngosubs();
  const int n = static_cast<int>(q.files.size());
  // q.report.file is indexed from 1, while q.files below needs r - 1. All initialisers are called
  // before the first open.
  for (int r = 1; r <= n; ++r) qSQLgosub(q.report.file[r].init);
  // Only the calls are written here; the two subroutines themselves follow at the end of this
  // function.
  qSQLgosub(kInitLine);
  qSQLgosub(kVariablesLine);
  for (int r = 1; r <= n; ++r)
    if (q.files[static_cast<std::size_t>(r - 1)].kind != 20) qSQLgosub(q.report.file[r].open);
  // Zero means no such subroutine was written, and a GOSUB to it must not be entered.
  if (q.report.reopen) qSQLgosub(q.report.reopen);
  // Files after the first with access 98 are read once here, which needs them open. The first file
  // is never read at this point, whatever its access.
  for (int r = 2; r <= n; ++r)
    if (q.files[static_cast<std::size_t>(r - 1)].access == 98) {
      // KQL0 is the read mode. KQERR is cleared so that an error left by an earlier step is not
      // taken for a failure of this read.
      qSQLenterlinestr("LET KQL0=1 \\ KQERR=0");
      qSQLgosub(q.report.file[r].read);
    }
  // The first page heading for a query that is neither a report nor mail. It comes after the
  // computed variables and first reads, so those values are already set when it prints.
  if (q.setline[71] == 0 && !q.report.mail && !q.is_report) qSQLgosub(53000);
  qSQLstma85();
  // Exactly four bytes are taken, by length and not up to a zero byte, so a zero among them does
  // not shorten the code.
  const std::string code(reinterpret_cast<const char*>(q.header + 51), 4);
  qSQLenterlinestr("LET KQL$=\"" + qSQLlitstr(code) + "\"");
  qSQLenterlinestr("STMA 10,0,KQL$");
  // init_subroutine leaves q.line past 52750. Putting the old number back lets the statements
  // written next carry on from the start sequence; otherwise they would land behind the RETURN of
  // the variables subroutine.
  const uint16_t after = q.line;
  init_subroutine();
  q.line = after;
}
