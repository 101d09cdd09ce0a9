// The package "UCALL" at the prompt: unit texts, the code display and its
// reverse, scaled decimal texts with their 32-bit limits, the CALL errors,
// and BBUCALL=N leaving the package out.
#include <gtest/gtest.h>

#include <string>

#include "base/error_numbers.h"
#include "support/installation_jobs.h"
#include "support/message_texts.h"
#include "support/prompt_job.h"

using qrt_test::PromptJob;
using qrt_test::SessionEnv;

namespace {

// Runs one-line programs that call the package at a live prompt and compares the printed text
// exactly, including the blanks round each number. Each test gets a job of its own, started as a
// member before SetUp, which then dimensions the strings that the lines use. Those sizes matter:
// C$ holds the 12-character code and D$ its 16-character display, while K$ and E$ are one
// character shorter so that calls given them are refused. The last test starts its own jobs
// instead, because its setting must be in the environment when the job starts.
class UcallSession : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(job_.ok()) << job_.raw();
    ASSERT_EQ(job_.type("DIM C$(12),D$(16),T$(10),K$(11),E$(15),N$(30)"), "");
  }
  // What the line printed, as it came.
  std::string run(const std::string& line) { return job_.type(line); }
  PromptJob job_{SessionEnv{{"BBTRACE", "128"}}};
};

TEST_F(UcallSession, UnitTextsOfEveryCode) {
  // In step with codes below: the text at index i belongs to the code at index i, so "C", at index
  // 11, gives "DRUM". Shorter texts are blank-padded to four characters.
  const char* const texts[] = {"EACH", "PAIR", "LB  ", "FOOT", "ROLL", "PINT", "QT  ", "GAL ", "ASST",
                               "CARD", "SHT ", "DRUM", "SET ", "BOX ", "PKG ", "CASE", "BAG ", "INCH",
                               "ML  ", "LITR", "GRAM", "KG  ", "MM  ", "METR", "CM  "};
  const std::string codes = "123456789ABCDEFGHIJKLMNOP";
  // The "XY" after each code shows that only the first character selects the unit. T$ has room for
  // 10 characters, yet its length becomes 4.
  for (std::size_t i = 0; i < codes.size(); ++i)
    EXPECT_EQ(run("UCALL 0,\"" + codes.substr(i, 1) + "XY\",T$ \\ PRINT \"<\";T$;\">\";LEN(T$)"),
              "<" + std::string(texts[i]) + "> 4 \n")
        << codes[i];
  // An unknown code is no error: the status stays 0 and the text is "UNK.". Lower-case "a" is
  // unknown although "A" is a code.
  for (const char* unknown : {"Z", "", "a", "0"})
    EXPECT_EQ(run("$CALL S,\"ucall\",0,0,\"" + std::string(unknown) + "\",T$ \\ PRINT S;\"<\";T$;\">\""),
              " 0 <UNK.>\n")
        << unknown;
}

TEST_F(UcallSession, DisplayFormAndItsReverse) {
  // A separator is ten times the number of code characters before it, plus its kind: 1 is "-", 2 a
  // blank, 3 "/" and 4 ".". So 31 puts "-" after the third character and 62 a blank after the
  // sixth. A zero entry is skipped, and one left out does not hinder those after it: with "1234",
  // 51 is dropped but 13 still gives "1/234".
  const struct {
    const char* code;
    int separators[4];
    const char* display;
    int back[4];  // the separators function 2 reads from the display without its trailing blanks
  } cases[] = {
      {"123456789012", {31, 62, 0, 0}, "123-456 789012  ", {31, 62, 0, 0}},
      {"ABCDEFGHIJKL", {11, 22, 33, 44}, "A-B C/D.EFGHIJKL", {11, 22, 33, 44}},
      // Trailing blanks and NULs are not significant.
      {"12345", {31, 0, 0, 0}, "123-45          ", {31, 0, 0, 0}},
      {"1234", {41, 0, 0, 0}, "1234-           ", {41, 0, 0, 0}},
      // Out of order, or past the significant length: left out.
      {"123456789012", {62, 31, 0, 0}, "123456 789012   ", {62, 0, 0, 0}},
      {"1234", {51, 13, 0, 0}, "1/234           ", {13, 0, 0, 0}},
      {"98765", {0, 14, 24, 0}, "9.8.765         ", {14, 24, 0, 0}},
  };
  for (const auto& c : cases) {
    std::string given;
    for (int s : c.separators) given += std::to_string(s) + ",";
    EXPECT_EQ(run("C$=\"" + std::string(c.code) + "\" \\ UCALL 1," + given +
                  "C$,D$ \\ PRINT \"<\";D$;\"><\";C$;\">\";LEN(D$);LEN(C$)"),
              "<" + std::string(c.display) + "><" + (std::string(c.code) + "            ").substr(0, 12) +
                  "> 16  12 \n")
        << c.code;
    // Without this cut, the padding of the display would be read back as further separators.
    std::string trimmed = c.display;
    trimmed.erase(trimmed.find_last_not_of(' ') + 1);
    std::string back;
    for (int s : c.back) back += " " + std::to_string(s) + " ";
    EXPECT_EQ(run("D$=\"" + trimmed + "\" \\ UCALL 2,A,B,E,F,C$,D$ \\ PRINT A;B;E;F;\"<\";C$;\">\""),
              back + "<" + (std::string(c.code) + "            ").substr(0, 12) + ">\n")
        << trimmed;
  }
  // With the trailing blanks each blank counts as a separator; a separator
  // beyond the fourth and a NUL are dropped.
  EXPECT_EQ(run("D$=\"123-456 789012  \" \\ UCALL 2,A,B,E,F,C$,D$ \\ PRINT A;B;E;F;C$"),
            " 31  62  122  122 123456789012\n");
  // Positions count code characters, not display columns: the second "-" is the fourth character
  // of the display but reads as 21.
  EXPECT_EQ(run("D$=\"1-2-3-4-5-6\",CHR$(0),\"7\" \\ UCALL 2,A,B,E,F,C$,D$ \\ PRINT A;B;E;F;\"<\";C$;\">\""),
            " 11  21  31  41 <1234567     >\n");
}

TEST_F(UcallSession, ScaledNumbersStayIn32Bits) {
  // The value is the number times ten to the power of decimals: "12.5" with 2 gives 1250. Status 1
  // means more decimals than asked for, and status 37 a product outside 32 bits, as 400000000
  // times 10; in both cases the digits come back unscaled. Reading stops at the first character
  // that does not fit, so "1.5X7" counts as 1.5.
  const struct {
    const char* text;
    int decimals;
    const char* shows;  // status and value
  } cases[] = {
      {"12.5", 2, " 0  1250 \n"},
      {"12.555", 2, " 1  12555 \n"},
      {"400000000", 1, " 37  400000000 \n"},
      {"214748364", 1, " 0  2147483640 \n"},
      {"-214748365", 1, " 37 -214748365 \n"},
      {"-7", 3, " 0 -7000 \n"},
      {" +42", 1, " 0  420 \n"},
      {"5.", 2, " 0  500 \n"},
      {"0", 2000000000, " 0  0 \n"},
      // The reader holds its digits at the 32-bit range.
      {"99999999999", 0, " 0  2147483647 \n"},
      {"-99999999999", 0, " 0 -2147483648 \n"},
      {"1.5X7", 2, " 0  150 \n"},
      {"ABC", 1, " 0  0 \n"},
      {"1234567890123456789", 0, " 0  2147483647 \n"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(run("$CALL S,\"UCALL\",0,3,\"" + std::string(c.text) + "\"," + std::to_string(c.decimals) +
                  ",ST,V \\ PRINT ST;V"),
              c.shows)
        << c.text;
  // 20 characters and more are taken up to their first NUL.
  EXPECT_EQ(run("N$=\"12.5\",CHR$(0),FILL$(57,20) \\ UCALL 3,N$,2,ST,V \\ PRINT ST;V"), " 0  1250 \n");
  // No NUL ends the text early here, so it is refused, whereas the 19 digits in the table's last
  // case are still read.
  const std::string too_long = run("N$=FILL$(49,20) \\ UCALL 3,N$,2,ST,V");
  EXPECT_NE(too_long.find(qrt_test::message_text(kErrNumberTextTooLong)), std::string::npos) << too_long;
  EXPECT_NE(too_long.find(qrt_test::message_text(kErrCall)), std::string::npos) << too_long;
}

TEST_F(UcallSession, RefusedCallsShowTheirReason) {
  // K$(1,3) is too short for a four-character unit text. The codes 35 and 30 have a valid position
  // but the kinds 5 and 0, which name no separator; a plain 0 would be accepted.
  const struct {
    const char* line;
    int reason;
  } cases[] = {
      {"UCALL 0,\"C\"", kErrArgumentCount},
      {"UCALL 3,\"1\",2,ST", kErrArgumentCount},
      {"UCALL 1,0,0,0,0,C$", kErrArgumentCount},
      {"UCALL 0,\"C\",K$(1,3)", kErrStringSizeWrong},
      {"UCALL 1,0,0,0,0,C$,E$", kErrStringSizeWrong},
      {"UCALL 2,A,B,E,F,K$,D$", kErrStringSizeWrong},
      {"UCALL 1,35,0,0,0,C$,D$", kErrBadArgumentCode},
      {"UCALL 1,30,0,0,0,C$,D$", kErrBadArgumentCode},
      {"UCALL 4", kErrUnknownFunction},
  };
  for (const auto& c : cases) {
    const std::string out = run(c.line);
    const std::string reason = qrt_test::message_text(c.reason);
    // An empty message text would be found in whatever the job printed, and the case would prove
    // nothing.
    ASSERT_FALSE(reason.empty()) << c.reason;
    const std::size_t at = out.find(reason);
    EXPECT_NE(at, std::string::npos) << c.line << "\n" << out;
    // Searching from the reason onwards also checks the order: the reason comes first, then the
    // CALL error.
    EXPECT_NE(out.find(qrt_test::message_text(kErrCall), at), std::string::npos) << c.line << "\n" << out;
  }
}

TEST(UcallSetting, BbucallNLeavesThePackageOut) {
  for (const char* off : {"N", "no"}) {
    PromptJob job(SessionEnv{{"BBUCALL", off}});
    ASSERT_TRUE(job.ok()) << job.raw();
    // Status 1 is what $CALL gives when the package is left out; with "Y" below, the same call
    // gives 0 and the unit text.
    EXPECT_EQ(job.type("DIM T$(4) \\ $CALL S,\"UCALL\",0,0,\"C\",T$ \\ PRINT S"), " 1 \n") << off;
  }
  PromptJob on(SessionEnv{{"BBUCALL", "Y"}});
  ASSERT_TRUE(on.ok()) << on.raw();
  EXPECT_EQ(on.type("DIM T$(4) \\ $CALL S,\"UCALL\",0,0,\"C\",T$ \\ PRINT S;T$"), " 0 DRUM\n");
}

}  // namespace
