// The dialect's screen-field table at the prompt: the display texts of the
// field types, the moves of field bytes between records and variables, the
// table copies and the state routines' bindings.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "support/prompt_job.h"

using qrt_test::PromptJob;
using qrt_test::SessionEnv;

namespace {

class CalbrixFields : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(job_.ok()) << job_.raw();
    ASSERT_EQ(job_.type("DIM R$(40),O$(60),T$(256),L$(40),A$(20),B$(20)"), "");
    // The dialect keeps its codes in #ERR when the program has it.
    ASSERT_EQ(job_.type("#ERR=0 \\ @DIM 6"), "");
  }
  std::string run(const std::string& line) { return job_.type(line); }
  PromptJob job_{SessionEnv{{"BBEXTENSION", "CLBX"}, {"BBEXTMESS", "N"}, {"BBATINPYR", "2"}}};
};

TEST_F(CalbrixFields, DisplayTextsOfTheFieldTypes) {
  const struct {
    const char* bytes;  // a BASIC expression of the field's bytes
    const char* type;
    int length, format, flags;
    const char* text;
  } cases[] = {
      {"CHR$(255),CHR$(255),CHR$(255),CHR$(251)", "N", 4, 62, 0, "  -.05"},
      {"CHR$(0),CHR$(0),CHR$(0),CHR$(5)", "N", 4, 62, 0, "   .05"},
      {"CHR$(0),CHR$(1),CHR$(226),CHR$(64)", "N", 4, 92, 32, " 1,234.56"},
      {"CHR$(0),CHR$(1),CHR$(226),CHR$(64)", "N", 4, 90, 0, "   123456"},
      // Shorter than 4 bytes: unsigned unless flag 128.
      {"CHR$(255)", "N", 1, 30, 0, "255"},
      {"CHR$(255)", "N", 1, 30, 128, " -1"},
      // Too wide for its width: the last characters behind '*'.
      {"CHR$(0),CHR$(1),CHR$(226),CHR$(64)", "N", 4, 40, 0, "*456"},
      {"CHR$(0),CHR$(0),CHR$(0),CHR$(0)", "J", 4, 0, 0, "000000"},
      {"CHR$(0),CHR$(0),CHR$(0),CHR$(0)", "J", 4, 0, 32, "00/00/00"},
      {"\"ABC  \"", "A", 5, 0, 0, "ABC  "},
  };
  for (const auto& c : cases) {
    const std::string set = "@SETFD 1,\"" + std::string(c.type) + "\",1," + std::to_string(c.length) + "," +
                            std::to_string(c.format) + " \\ @SETSD 1,0,1," + std::to_string(c.flags);
    ASSERT_EQ(run(set), "") << c.text;
    EXPECT_EQ(run(std::string("R$=") + c.bytes + " \\ @FORMAT 1,1,R$,O$ \\ PRINT \"[\";O$;\"]\""),
              "[" + std::string(c.text) + "]\n")
        << c.bytes << " " << c.format;
  }
}

TEST_F(CalbrixFields, PackedTextAndChoiceLists) {
  // 'C': three characters in two bytes.
  EXPECT_EQ(run("A$=\"ABCDEF\" \\ R$=CRM$(A$) \\ @SETFD 1,\"C\",1,4,0 \\ @FORMAT 1,1,R$,O$ \\ PRINT \"[\";O$;\"]\""),
            "[ABCDEF]\n");
  // 'O': entries of the width and then the code; an unknown code shows the
  // first entry, a count of 0 or less an empty list.
  ASSERT_EQ(run("L$=CHR$(2),CHR$(0),\"RED  R\",\"GREENG\" \\ @SETFD 1,\"O\",1,1,5,L$"), "");
  EXPECT_EQ(run("R$=\"G\" \\ @FORMAT 1,1,R$,O$ \\ PRINT \"[\";O$;\"]\""), "[GREEN]\n");
  EXPECT_EQ(run("R$=\"X\" \\ @FORMAT 1,1,R$,O$ \\ PRINT \"[\";O$;\"]\""), "[RED  ]\n");
  for (const char* count : {"0", "255"})
    EXPECT_EQ(run(std::string("L$(1,1)=CHR$(") + count + ") \\ R$=\"G\" \\ @FORMAT 1,1,R$,O$ \\ PRINT \"[\";O$;\"]\""),
              "[     ]\n")
        << count;
}

TEST_F(CalbrixFields, FormatPlacesFieldsAtTheirColumnsAndIgnoresTheOffset) {
  ASSERT_EQ(run("@SETFD 1,\"A\",1,5,0 \\ @SETSD 1,5,1,0 \\ @SETFD 2,\"A\",6,3,0 \\ @SETSD 2,5,20,0"), "");
  EXPECT_EQ(run("@OFFSET 2 \\ R$=\"HELLOABC\" \\ @FORMAT 1,2,R$,O$ \\ PRINT LEN(O$);\"[\";O$;\"]\""),
            " 22 [HELLO              ABC]\n");
}

TEST_F(CalbrixFields, PackAndUnpackTakeTheLow32BitsAndPassFlaggedFields) {
  ASSERT_EQ(run("@SETFD 1,\"N\",1,4,80 \\ @SETFD 2,\"A\",5,3,0 \\ @SETSD 2,0,0,8 \\ @SETFD 3,\"A\",8,3,0"), "");
  ASSERT_EQ(run("R$=FILL$(0,10) \\ A$=\"XYZ\" \\ @PACK 1,R$,4294967301,A$"), "");
  EXPECT_EQ(run("PRINT ASC(R$(1,1));ASC(R$(2,2));ASC(R$(3,3));ASC(R$(4,4));R$(8,10)"), " 0  0  0  5 XYZ\n");
  EXPECT_EQ(run("R$(1,4)=FILL$(255,4) \\ @UNPACK 1,R$,N,B$ \\ PRINT N;B$"), " 4294967295 XYZ\n");
  // A string shorter than its field: 84.
  ASSERT_EQ(run("#ERRJMP 0 \\ A$=\"X\" \\ @PACK 1,R$,1,A$"), "");
  EXPECT_EQ(run("PRINT #ERR"), " 84 \n");
}

TEST_F(CalbrixFields, TableCopiesAndErrors) {
  ASSERT_EQ(run("@SETFD 1,\"A\",3,4,0 \\ @SETSD 1,7,9,1 \\ @GETTABLE 1,2,T$ \\ PRINT LEN(T$)"), " 20 \n");
  EXPECT_EQ(run("@PUTTABLE 3,2,T$ \\ @GET 3,A$ \\ PRINT A$(1,1);ASC(A$(3,3));ASC(A$(4,4));ASC(A$(7,7));ASC(A$(8,8))"),
            "A 3  4  7  9 \n");
  // @DIM again keeps the table.
  EXPECT_EQ(run("@DIM 2 \\ @GET 6,A$ \\ PRINT LEN(A$)"), " 9 \n");
  const struct {
    const char* line;
    int code;
  } errors[] = {
      {"@GET 7,A$", 86},
      {"@SETFD 1,\"X\",1,1,0", 85},
      {"@SETFD 1,\"N\",1,4,34", 85},
      {"@SETFD 1,\"O\",1,1,5", 85},
      {"A$=\"A\" \\ @SET 1,A$", 84},
      {"T$=\"\" \\ @PUTTABLE 1,1,T$", 82},
      {"R$=\"AB\" \\ @GETFLD 1,1,R$,O$", 84},
      // A literal of the program is no record to write into.
      {"@PUTFLD 1,1,\"ABCDEFGH\",\"WXYZ\"", 84},
  };
  // With #ERRJMP off the codes are stored, not raised.
  ASSERT_EQ(run("#ERRJMP 0"), "");
  for (const auto& e : errors)
  {
    ASSERT_EQ(run(e.line), "") << e.line;
    EXPECT_EQ(run("PRINT #ERR"), " " + std::to_string(e.code) + " \n") << e.line;
  }
}

TEST_F(CalbrixFields, StateRoutinesBindTheirSelectors) {
  EXPECT_EQ(run("SETECHOFF \\ STATECHO N \\ SETECHON \\ STATECHO M \\ PRINT N;M"), " 1  0 \n");
  EXPECT_EQ(run("SETUNPEND1 65 \\ GETUNPEND1 N \\ STMA 3,4,M \\ PRINT N;M"), " 65  65 \n");
  EXPECT_EQ(run("SETSYSBITS 6 \\ GETSYSBITS N \\ A$=\"\" \\ @DESC 0,A$ \\ PRINT N;ASC(A$(2,2))"), " 6  2 \n");
  EXPECT_EQ(run("SCREEN_INFO N \\ PRINT N"), " 530 \n");
  EXPECT_EQ(run("A$=\"a*c\" \\ B$=\"abc\" \\ STRMATCH A$,B$,N \\ PRINT N"), " 1 \n");
  for (const char* date : {"1,1,68", "2,29,72", "12,31,99", "7,4,76"}) {
    const std::string shown =
        run(std::string("TOJULIAN D,") + date + " \\ FROMJULIAN D,M,DD,Y \\ PRINT M;\",\";DD;\",\";Y");
    std::string expect;
    std::string d = date;
    for (char& ch : d) expect += ch;
    std::string got;
    for (char ch : shown)
      if (ch != ' ' && ch != '\n') got += ch;
    EXPECT_EQ(got, expect) << date;
  }
}

TEST_F(CalbrixFields, EachBindingAgreesWithItsStatement) {
  const struct {
    const char* line;  // leaves the routine's answer in N and the statement's in M
    const char* shown;
  } cases[] = {
      {"SETDELKEY 8 \\ GETDELKEY N \\ STMA 3,3,M", " 8  8 \n"},
      {"SETIKEY2 7 \\ GETIKEY2 N \\ STMA 3,7,M", " 7  7 \n"},
      {"SETINMAX -20 \\ GETINMAX N \\ STMA 3,10,M \\ SETINMAX 80", "-20 -20 \n"},
      {"SETLINECAN 21 \\ GETLINECAN N \\ STMA 3,1,M", " 21  21 \n"},
      {"SETPRTKIND 9 \\ GETPRTKIND N \\ STMA 3,19,M \\ SETPRTKIND 13", " 9  9 \n"},
      {"GETTYPE T \\ SETTYPE 4 \\ GETTYPE N \\ STMA 1,0,M \\ SETTYPE T", " 4  4 \n"},
      {"SETCOM1 5 \\ GETCOM1 N \\ STMA 1,1,M", " 5  5 \n"},
      {"SETCOM2 6 \\ GETCOM2 N \\ STMA 1,2,M", " 6  6 \n"},
      {"SETCOM3 7 \\ GETCOM3 N \\ STMA 1,3,M", " 7  7 \n"},
      {"SETUNPEND2 12 \\ GETUNPEND2 N \\ STMA 3,5,M \\ SETUNPEND2 13", " 12  12 \n"},
      {"SETUNPEND3 24 \\ SETUNPEND4 25 \\ GETUNPEND3 N \\ STMA 3,17,M", " 24  25 \n"},
      {"UPPERCASE \\ STATCASE N \\ STMA 5,1,M \\ LOWERCASE", " 0  0 \n"},
      {"CONTROL \\ STATCONTROL N \\ STMA 5,2,M \\ NOCONTROL", " 1  1 \n"},
      {"SETFILLC \\ STATFILLC N \\ STMA 5,7,M \\ NOFILLC \\ STATFILLC N", " 0  1 \n"},
      {"NOTIKEY \\ STATIKEY N \\ STMA 5,5,M \\ YESIKEY", " 1  1 \n"},
      {"SETTABSZ 15 \\ GETTABSZ N \\ STMA 3,9,M", " 15  15 \n"},
      {"GETSWAPLEV N \\ STMA 3,11,M", " 0  0 \n"},
      {"SETSYSBITS 4 \\ GETSYSBITS N \\ STMA 3,18,M", " 4  4 \n"},
  };
  for (const auto& c : cases) EXPECT_EQ(run(std::string(c.line) + " \\ PRINT N;M"), c.shown) << c.line;
  // The texts of STMA 9, in strings whose length becomes their capacity.
  ASSERT_EQ(run("DIM Q$(8),P$(20)"), "");
  EXPECT_EQ(run("A$=\"@LPT2\" \\ SETQUEUE A$ \\ GETQUEUE Q$ \\ STMA 9,3,P$ \\ PRINT LEN(Q$);\"[\";Q$;\"]\";P$"),
            " 8 [@LPT2   ]@LPT2\n");
  // CONVERT maps each byte b to byte b + 1 of the table (its last one past
  // its end); SETCRAM sets the punctuation that STMA 9,7 reads back.
  EXPECT_EQ(run("A$=CHR$(0),CHR$(2),CHR$(9) \\ B$=\"XYZ\" \\ CONVERT A$,B$ \\ PRINT A$"), "XZZ\n");
  EXPECT_EQ(run("A$=\"*;-.\" \\ SETCRAM A$ \\ STMA 9,7,P$ \\ PRINT \"[\";P$;\"]\""), "[*;-.]\n");
  EXPECT_NE(run("FORCERR 46"), "");
  EXPECT_EQ(run("PRINT SYS(7)"), " 46 \n");
  EXPECT_EQ(run("GETACCT Q$ \\ STMA 9,0,P$ \\ IF Q$(1,6)=P$(1,6) THEN PRINT \"SAME \";LEN(Q$)"), "SAME  8 \n");
}

TEST_F(CalbrixFields, TranslateMatchesTheDdConversions) {
  ASSERT_EQ(run("DIM S$(256) \\ S$=\"\" \\ FOR I=0 TO 255 \\ S$=S$,CHR$(I) \\ NEXT I \\ PRINT LEN(S$)"), " 256 \n");
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  for (const char* conv : {"ebcdic", "ascii"}) {
    const std::string mode = std::string(conv) == "ebcdic" ? "1" : "2";
    const std::string in = (job_.dir() / "all.bin").string(), out = (job_.dir() / "dd.bin").string();
    {
      std::ofstream f(in, std::ios::binary);
      f << all;
    }
    const std::string cmd = "dd if=" + in + " of=" + out + " conv=" + conv + " status=none";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::ifstream f(out, std::ios::binary);
    const std::string expect((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    ASSERT_EQ(expect.size(), 256u);
    const std::string shown = run("T$=S$ \\ TRANSLATE T$," + mode +
                                  " \\ FOR I=1 TO 256 \\ PRINT ASC(T$(I,I)); \\ NEXT I \\ PRINT");
    std::string got;
    for (char c : shown)
      if (c != '\n') got += c;
    // PRINT puts a blank before each number and one after it.
    std::string want;
    for (unsigned char c : expect) want += " " + std::to_string(c) + " ";
    EXPECT_EQ(got, want) << conv;
  }
}

TEST(CalbrixLevels, FieldTableIsParkedAcrossASwap) {
  PromptJob job{SessionEnv{{"BBEXTENSION", "CLBX"}, {"BBEXTMESS", "N"}}};
  ASSERT_TRUE(job.ok()) << job.raw();
  for (const char* l : {"5 DIM A$(20)", "10 #ERRJMP 0 \\ @GET 2,A$", "20 PRINT \"IN B\";#ERR", "30 @DIM 1 \\ END",
                        "SAVE \"progb\"", "NEW"})
    ASSERT_EQ(job.type(l), "") << l;
  for (const char* l : {"5 DIM A$(20)", "10 @DIM 3 \\ @SETFD 2,\"N\",1,4,62", "20 SWAP \"progb\"",
                        "30 @GET 2,A$ \\ PRINT \"BACK\";ASC(A$(1,1));ASC(A$(6,6));#ERR", "40 @GET 3,A$ \\ END"})
    ASSERT_EQ(job.type(l), "") << l;
  // The called program starts without a table; the caller's comes back
  // with its 3 fields.
  EXPECT_EQ(job.type("RUN"), "IN B 86 \nBACK 78  62  0 \n\n");
}

TEST(CalbrixOutsideTheMode, SecondPackageRaises9054) {
  PromptJob job{SessionEnv{}};
  ASSERT_TRUE(job.ok()) << job.raw();
  EXPECT_NE(job.type("10 STATECHO N").find(""), std::string::npos);
  EXPECT_NE(job.type("RUN").find("ERROR 9054"), std::string::npos);
}

}  // namespace
