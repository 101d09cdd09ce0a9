// QSQLCHK mode 1: the explanation file of a query, byte for byte, and the
// sentences each kind of query adds.
#include "support/query_job.h"

#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>

#include "base/base_state.h"
#include "base/job_state.h"
#include "interp/call_escape.h"
#include "interp/engine.h"
#include "interp/package_table.h"
#include "query/query_explain.h"
#include "query/sql_package.h"
#include "store/line_table.h"

namespace {

using qrt_test::DictBuilder;
using qrt_test::kLineEnded;
using qrt_test::QueryJob;
using qrt_test::read_file;
using qrt_test::type_at_prompt;

// Set-line bytes a case changes: offset and text.
struct SetBytes {
  // Zero-based offset into the set-line. The interpreter counts string positions from 1, so
  // explain() adds one: offset 71 is typed as S$(72,72).
  int at;
  std::string bytes;
};

// The fixture drives the package the way a program would, with a $CALL typed at the prompt, then
// reads back the explanation file left in the data directory. Each test gets the dictionary built
// in SetUp.
class Explain : public QueryJob {
 protected:
  void SetUp() override {
    QueryJob::SetUp();
    reset_package_table();
    ASSERT_EQ(qSQLinit(), 0);
    // The queries reach the package through a typed $CALL, so the CALL escape has to lead to uCALL
    // before a test runs one.
    set_escape(op::esc(op::CALL), uCALL);
    DictBuilder d = qrt_test::standard_dictionary();
    // A single-record file, a file read by record number and one with a
    // linked list, connected from ORDERS.
    d.file("CTLF", "IS", 10, ' ', 'Y');
    d.recn("CONTROL", "CTLF", "Control record");
    d.field("CTLF", {.name = "NEXTNO", .type = '4', .length = 9, .storage = 4});
    d.file("NOTEF", "UN", 20);
    d.recn("NOTES", "NOTEF", "Notes");
    d.field("NOTEF", {.name = "TEXT", .type = 'A', .length = 20});
    // ORDNO is paired with KQR instead of a field of NOTES, so the order number serves as the
    // record number. The expected sentence for NOTES is a direct read using record number.
    d.conn("ORDERS", "NOTES", "ORDNOTE", 0, 1, {{"ORDNO", "KQR"}});
    // The last argument names NEXTLINE, the file's own field, as the link. ORDLINE uses the same
    // ORDNO to KQR pair as ORDNOTE, yet LINES is expected to be explained as a linked list.
    d.file("LINEF", "IS", 20, ' ', ' ', "NEXTLINE");
    d.recn("LINES", "LINEF", "Order lines");
    d.field("LINEF", {.name = "LINETEXT", .type = 'A', .length = 10});
    d.field("LINEF", {.name = "NEXTLINE", .type = '4', .length = 9, .position = 10, .storage = 4});
    d.conn("ORDERS", "LINES", "ORDLINE", 0, 2, {{"ORDNO", "KQR"}});
    d.file("SCANF", "UN", 10);
    d.recn("SCAN", "SCANF", "Scanned");
    d.field("SCANF", {.name = "CUSTNO", .type = 'A', .length = 6});
    // The pair names an ordinary field of an unindexed file, neither a key nor KQR, so the
    // expected access is a read through the file until a record matches.
    d.conn("CUSTOMER", "SCAN", "CUSTSCAN", 0, 1, {{"CUSTNO", "CUSTNO"}});
    // Equivalent files and equivalent records.
    d.file("HISTF", "IS", 60);
    d.recn("HISTORY", "HISTF", "Old customers");
    d.field("HISTF", {.name = "CUSTNO", .type = 'A', .length = 6});
    d.conn("CUSTOMER", "HISTORY", "CUSTHIST", 1, 3, {{"CUSTNO", "CUSTNO"}});
    d.file("MIXF", "IS", 20, 'N');
    // HEAD and BODY share one file and are told apart by the KIND condition, so the explanation
    // expects a single pass that identifies the record type. CUSTOMER and HISTORY lie in different
    // files and are expected to be read one after the other.
    d.recn("HEAD", "MIXF", "Headers", "KIND=\"H\"");
    d.recn("BODY", "MIXF", "Bodies", "KIND=\"B\"");
    d.field("MIXF", {.name = "KIND", .type = 'A', .length = 1});
    d.field("MIXF", {.name = "HTEXT", .type = 'A', .length = 10, .position = 1});
    d.conn("HEAD", "BODY", "HEADBODY", 1, 3, {{"KIND", "KIND"}});
    // Relational files the server summarises.
    d.file("SALESF", "RE", 20);
    d.recn("SALES", "SALESF", "Sales");
    d.field("SALESF", {.name = "REGION", .type = 'A', .length = 4});
    d.field("SALESF", {.name = "TOTAL", .type = '4', .length = 9, .position = 4, .storage = 4});
    write_dictionary(d);
    // The mail merge case names this file at set-line offset 93. The template holds the field
    // names, which is why that query can list none itself.
    std::ofstream(in_data("MAILOK")) << "Dear <NAME>, your number is <CUSTNO>.";
  }
  void TearDown() override {
    // If the link test left a symbolic link under this name, remove deletes the link itself and
    // not its target.
    std::filesystem::remove(in_data(qSQLexplain_name()));
    reset_package_table();
    QueryJob::TearDown();
  }
  // Runs QSQLCHK mode 1 and returns the explanation file ("" with the
  // status when it failed).
  std::string explain(const std::string& query, const std::vector<SetBytes>& set = {}) {
    std::string literal;
    // A quote would end the BASIC literal that carries the query, so it is typed as its character
    // code: CUSTNO="A" becomes CUSTNO=<34>A<34>.
    for (char c : query) literal += c == '"' ? std::string("<34>") : std::string(1, c);
    // M goes into the call as mode 1 and comes back as the status. Q$ has room for 200 characters,
    // which bounds the length of a test query.
    std::string line = "DIM S$(257),Q$(200),R$(10) \\ S$=FILL$(0) \\ Q$=\"" + literal + "\" \\ M=1 \\ S=77";
    // This must come before the loop, because a case may replace the destination: offset 0 with
    // "PRINTER " overwrites these same eight bytes.
    if (!set.empty()) line += " \\ S$(1,8)=\"TERMINAL\"";
    EXPECT_EQ(type_at_prompt(line), kLineEnded);
    for (const SetBytes& b : set) {
      // The bytes are spelled as a list of CHR$ calls so that control codes can be typed too.
      // Offset 113 with "Y" gives S$(114,114)=CHR$(89). The cast to unsigned char keeps codes
      // above 127 from turning into negative numbers.
      std::string expr;
      for (std::size_t i = 0; i < b.bytes.size(); ++i)
        expr += (i ? ",CHR$(" : "CHR$(") + std::to_string(static_cast<unsigned char>(b.bytes[i])) + ")";
      const std::string at = std::to_string(b.at + 1), to = std::to_string(b.at + static_cast<int>(b.bytes.size()));
      EXPECT_EQ(type_at_prompt("S$(" + at + "," + to + ")=" + expr), kLineEnded);
    }
    // Without this a failed call would leave the previous query's file in place, and its text
    // would be returned as the new result.
    std::filesystem::remove(in_data(qSQLexplain_name()));
    EXPECT_EQ(type_at_prompt("$CALL E,\"SQL\",5,Q$,S$,M,R$"), kLineEnded);
    status = num("M");
    return read_file(in_data(qSQLexplain_name()));
  }
  // Builds the name the explanation is expected to show: kind, day of the month without padding, a
  // letter for the hour counted from B, two minute digits and the process number. On the 6th at
  // 14:05 in process 12, DIF gives DIF6P0512.
  std::string example(const char* kind) {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    return std::string(kind) + std::to_string(tm.tm_mday) + static_cast<char>('B' + tm.tm_hour) +
           std::to_string(tm.tm_min / 10) + std::to_string(tm.tm_min % 10) + std::to_string(uPROCno());
  }
  // Holds M after the latest explain(). The starting -1 cannot be mistaken for the success value
  // 0.
  int64_t status = -1;
};

const char kStructureDetail[] =
    "\tQuery Structure\nReport Format is Standard Query.\n"
    "Detail line query, records will not be summarised before reporting.\n";
// Names are padded with blanks to fixed widths, ten columns for records, files and indexes, so the
// blanks before commas and full stops are part of the comparison.
const char kCustomerAccess[] =
    "\tFile Access\n1 record is accessed.\n\n"
    "Record CUSTOMER  , Customers                           , in file CUSTF     .\n"
    "File type is QRB ISAM.\nCUSTOMER   is accessed by index BYNUMBER  .\n\n";

TEST_F(Explain, AOneFileDetailQueryToTheScreenHasThreeSections) {
  EXPECT_EQ(explain("LIST CUSTNO NAME FROM CUSTOMER"),
            std::string(kStructureDetail) + "\tQuery Output\nOutput Destination is TERMINAL.\n" + kCustomerAccess);
  EXPECT_EQ(status, 0);
  // Explaining a query must leave no generated lines behind in the caller's program.
  EXPECT_LT(uLTge(kFirstGenerated), 0);
}

TEST_F(Explain, CommasAndSemicolonsGiveTheSameFile) {
  const std::string a = explain("LIST CUSTNO NAME FROM CUSTOMER;");
  EXPECT_EQ(explain("LIST CUSTNO,NAME FROM CUSTOMER"), a);
  // Two failed calls would both return an empty text and compare equal, so the text must also hold
  // something.
  EXPECT_FALSE(a.empty());
}

TEST_F(Explain, DifOutputToThePrinterNamesAnExampleFileAndTheDirectory) {
  setenv("BBSQLDIR", "reports", 1);
  // The example name contains the current minute, which may change while the query runs. The name
  // is therefore computed before and after the call, and either one is accepted.
  const std::string before = example("DIF");
  const std::string text = explain("LIST CUSTNO NAME FROM CUSTOMER", {{0, "PRINTER "}, {71, "\x01"}});
  const std::string after = example("DIF");
  unsetenv("BBSQLDIR");
  // BBSQLDIR holds a relative directory, and the explanation is expected to show it below BBROOT.
  const char* root = getenv("BBROOT");
  auto expected = [&](const std::string& name) {
    return "\tQuery Structure\nReport Format is DIF.\n"
           "Detail line query, records will not be summarised before reporting.\n"
           "\tQuery Output\nOutput Destination is a file such as " + name + ".\n"
           "The output file will be placed in directory " + std::string(root) + "/reports.\n" + kCustomerAccess;
  };
  EXPECT_TRUE(text == expected(before) || text == expected(after)) << text;
}

TEST_F(Explain, ConnectedFilesAddTheConnectionSection) {
  // Both records have a CUSTNO. The one printed belongs to ORDERS, so the CUSTNO of CUSTOMER ends
  // up in the section of fields not output.
  EXPECT_EQ(explain("LIST ORDNO CUSTNO NAME FROM ORDERS CUSTOMER"),
            std::string(kStructureDetail) + "\tQuery Output\nOutput Destination is TERMINAL.\n" +
                "\tFile Access\n2 records are accessed.\n\n"
                "Record ORDERS    , Orders                              , in file ORDF      .\n"
                "File type is QRB ISAM.\nORDERS     is accessed by index BYORDER   .\n\n"
                "Record CUSTOMER  , Customers                           , in file CUSTF     .\n"
                "File type is QRB ISAM.\nCUSTOMER   is accessed by index BYNUMBER  .\n\n"
                "\tFile Connections\n"
                "Connect from ORDERS     to CUSTOMER  , connect name is ORDCUST   .\n"
                "Connect type is Many to One.\n\n"
                // The connection's and the index's field of CUSTOMER are read, not printed.
                "\tFields used in query but not output.\nField CUSTNO             in record CUSTOMER  .\n");
}

TEST_F(Explain, AGroupedTotalQueryNamesItsGroupField) {
  // A summary over the whole query (OF) makes it a total query.
  const std::string text = explain("LIST CUSTNO SUM OF AMT FROM ORDERS GROUP BY CUSTNO");
  // Field names are padded to 18 columns: 6 letters and 12 blanks.
  const std::string name = "CUSTNO" + std::string(12, ' ');
  EXPECT_NE(text.find("Summary query, records will be grouped by field " + name + ", summary items will be\n"
                      "accumulated and output each time field " + name + " changes.\n"),
            std::string::npos)
      << text;
}

TEST_F(Explain, VariablesAndFieldsNotOutput) {
  const std::string text = explain("LIST ORDNO VALUE FROM ORDERS");
  EXPECT_NE(text.find("\tVariables\n1 variable is used.\n\n"
                      "VALUE             , Order value                         \nValue is AMT*QTY\n\n"),
            std::string::npos)
      << text;
  // The query lists VALUE alone. AMT and QTY are read because its expression AMT*QTY needs them,
  // so they are reported as used but not printed.
  EXPECT_NE(text.find("\tFields used in query but not output.\n"
                      "Field AMT                in record ORDERS    .\n"
                      "Field QTY                in record ORDERS    .\n"),
            std::string::npos)
      << text;
}

TEST_F(Explain, FileDestinationsByTheExistingFileSwitch) {
  struct Case {
    const char* mode;
    const char* sentence;
  } cases[] = {
      {"Y", "The output file will overwrite any existing file of the same name.\n"},
      {"A", "The output file will be appended to any existing file of the same name.\n"},
      {"N", "If the output file already exists, the query will not be run.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    // The blank after OUT.TXT matters: it covers the eighth byte of TERMINAL, which would
    // otherwise leave OUT.TXTL as the name. The expected sentence shows the name without that
    // blank.
    const std::string text = explain("LIST CUSTNO NAME FROM CUSTOMER", {{0, "OUT.TXT "}, {113, c.mode}});
    EXPECT_NE(text.find("Output Destination is a file named OUT.TXT.\nThe output file will be placed in directory "),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(c.sentence), std::string::npos) << text;
  }
}

TEST_F(Explain, EachKindOfQueryHasItsSentence) {
  struct Case {
    const char* query;
    std::vector<SetBytes> set;
    // Looked for as a part of the file, so a case does not depend on the sections around it.
    // Padding and line breaks inside the sentence still have to match exactly.
    const char* sentence;
  } cases[] = {
      {"LIST FROM CUSTOMER", {{93, "MAILOK"}}, "Report Format is Mailmerge. Mailmerge file is MAILOK.\n"},
      {"LIST CUSTNO FROM CUSTOMER", {{71, "\x02"}}, "Report Format is Binary File.\n"},
      {"LIST CUSTNO NAME FROM CUSTOMER FOR CUSTNO=\"A\"", {}, "Report Format is Mardel General Ledger Query.\n"},
      {"LIST MONTHLY FROM ORDERS", {},
       "Each occurrence of set MONTHS             in record ORDERS     will be output on a\nseparate report line.\n"},
      {"LIST CUSTNO FROM CUSTOMER HISTORY", {}, "The query will read all CUSTOMER   records\nand then all HISTORY    records.\n"},
      {"LIST HTEXT BREAK HTEXT FROM HEAD BODY", {},
       "The query will read all records from file MIXF      , identify the record type,\n"
       "and include records HEAD      , BODY      .\n"},
      {"LIST REGION SUM OF TOTAL FROM SALES", {}, "Summarisation will be done by Q/SQL Client Server.\n"},
      {"LIST REGION (TOTAL*2) FROM SALES", {}, "Variable is evaluated by Q/SQL Client Server.\n"},
      {"LIST ORDNO NEXTNO FROM ORDERS CONTROL", {}, "CONTROL    is accessed by direct read of single record.\n"},
      {"LIST ORDNO TEXT FROM ORDERS NOTES", {}, "NOTES      is accessed by direct read using record number.\n"},
      {"LIST ORDNO LINETEXT FROM ORDERS LINES", {}, "LINES      is accessed by direct read using linked list.\n"},
      {"LIST CUSTNO NAME FROM CUSTOMER SCAN", {}, "SCAN       is accessed by reading through file to find matching record.\n"},
      {"LIST CONTROL.NEXTNO FROM ORDERS CONTROL", {},
       "CTLF       is a single record file, no connect is required for access.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    const std::string text = explain(c.query, c.set);
    // Finding the sentence is not enough, since the call must also report success.
    EXPECT_EQ(status, 0);
    EXPECT_NE(text.find(c.sentence), std::string::npos) << text;
  }
}

TEST_F(Explain, DownloadLinesNeedTheGraphicalClient) {
  for (const char* mode : {"Y", "E"}) {
    uGUI = 0;
    // The same set-line bytes are used with and without the client, so uGUI alone accounts for the
    // difference.
    EXPECT_EQ(explain("LIST CUSTNO FROM CUSTOMER", {{71, "\x01"}, {114, mode}}).find("Download"), std::string::npos);
    uGUI = 1;
    const std::string text = explain("LIST CUSTNO FROM CUSTOMER", {{71, "\x01"}, {114, mode}});
    // uGUI is shared job state that outlives this test, so it goes back to 0 as soon as the call
    // is done.
    uGUI = 0;
    EXPECT_NE(text.find(*mode == 'Y' ? "Download output to client PC.\n" : "Download output to EXCEL.\n"),
              std::string::npos)
        << text;
  }
}

// A symbolic link in the file's place is not followed: error 839, and the
// link stays as it was.
TEST_F(Explain, ALinkInThePlaceOfTheFileIsRefused) {
  const std::string target = in_data("elsewhere");
  std::ofstream(target) << "kept";
  ASSERT_EQ(symlink(target.c_str(), in_data(qSQLexplain_name()).c_str()), 0);
  // The call is typed out here because explain() first removes whatever has the file's name, which
  // would delete the link under test.
  ASSERT_EQ(type_at_prompt("DIM S$(257),R$(10) \\ S$=FILL$(0) \\ M=1 \\ $CALL E,\"SQL\",5,\"LIST CUSTNO FROM CUSTOMER\",S$,M,R$"),
            kLineEnded);
  EXPECT_EQ(num("M"), 839);
  EXPECT_EQ(str("S$")[234], 9);
  EXPECT_EQ(str("S$")[235], 1);
  // Had the package written through the link, this text would have been replaced.
  EXPECT_EQ(read_file(target), "kept");
  struct stat st {};
  // lstat describes the link itself. stat would follow it to the target, and the check for a link
  // would fail even with the link intact.
  ASSERT_EQ(lstat(in_data(qSQLexplain_name()).c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

}  // namespace
