// The package "FLOAT" at the prompt: the 8 bytes of every routine's result
// against the doubles the test computes, FSTORE's 32-bit reading, FEDIT's
// formats against snprintf, and the CALL errors with their traces.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "base/error_numbers.h"
#include "support/installation_jobs.h"
#include "support/message_texts.h"
#include "support/prompt_job.h"

using qrt_test::PromptJob;
using qrt_test::SessionEnv;
using qrt_test::shown;

namespace {

// Each case types a line of BASIC into a job and compares the text that comes back with a value
// computed here in C++. Operands go in either as CHR$ lists made from a double's memory or through
// FLOAD. Results come out as eight byte numbers, as a stored integer or as formatted text.
// Statements share one job within a test, so string variables keep their contents from one typed
// line to the next. The last test builds its own jobs, because it needs a different environment.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// value as the string expression of its 8 bytes, lowest first.
std::string bytes_of(double value) {
  // Copying the memory passes the exact bit pattern, so infinities, NaN and rounding survive,
  // which decimal text would not guarantee. For 7.0 the expression is six times CHR$(0), then
  // CHR$(28),CHR$(64).
  unsigned char b[8];
  std::memcpy(b, &value, sizeof b);
  std::string e;
  for (unsigned char c : b) e += (e.empty() ? "" : ",") + std::string("CHR$(") + std::to_string(c) + ")";
  return e;
}

// What printing the 8 bytes of R$ shows for value.
std::string shown_bytes(double value) {
  unsigned char b[8];
  std::memcpy(b, &value, sizeof b);
  std::string s;
  for (unsigned char c : b) s += (s.empty() ? "" : " ") + std::to_string(c);
  return s;
}

// Begins with a statement separator, so it can be appended to any line that sets R$. The semicolon
// keeps the eight numbers on one line and the final PRINT ends it.
const char* const kShowR = " \\ FOR I=1 TO 8 \\ PRINT ASC(R$(I,I)); \\ NEXT I \\ PRINT";

// Googletest constructs the fixture anew for each test, so no variable is carried from one test to
// another.
class FloatSession : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(job_.ok()) << job_.raw();
    // T$ is longer than the 255-character limit and U$ shorter than a ten-wide field, so FEDIT's
    // two cuts can be seen separately.
    ASSERT_EQ(shown(job_.type("DIM A$(8),B$(8),R$(8),S$(7),T$(300),U$(5)")), "");
  }
  std::string run(const std::string& line) { return shown(job_.type(line)); }
  PromptJob job_{SessionEnv{}};
};

TEST_F(FloatSession, FloadGivesTheDoublesBytes) {
  // The literal pins the byte layout without help from shown_bytes, which the other expectations
  // rely on.
  EXPECT_EQ(run(std::string("FLOAD 7,R$") + kShowR), "0 0 0 0 0 0 28 64");
  // The low 32 bits of the number, signed.
  const struct {
    // Kept as text because some values exceed 32 bits: 4294967303 is 2^32 + 7, so its low half
    // reads as 7.
    const char* n;
    double value;
  } cases[] = {{"-1", -1}, {"4294967303", 7}, {"2147483648", -2147483648.0}, {"2147483647", 2147483647}};
  for (const auto& c : cases)
    EXPECT_EQ(run(std::string("FLOAD ") + c.n + ",R$" + kShowR), shown_bytes(c.value)) << c.n;
  EXPECT_EQ(run("FLOAD 3,R$ \\ PRINT LEN(R$)"), "8");
}

TEST_F(FloatSession, EveryRoutineGivesTheHostsDouble) {
  // Zero and -3.75 take FLOG and FSQRT to their edges: log(0) is minus infinity and the root of
  // -3.75 is NaN. Comparing bytes lets a NaN result match, which == would never do.
  const double values[] = {2.5, -3.75, 0.0, 1e300, 7e-5};
  struct Unary {
    const char* name;
    double (*fn)(double);
  };
  const Unary unary[] = {
      {"FABS", [](double a) { return std::fabs(a); }}, {"FEXP", [](double a) { return std::exp(a); }},
      {"FLOG", [](double a) { return std::log(a); }},  {"FLOG10", [](double a) { return std::log10(a); }},
      {"FSQRT", [](double a) { return std::sqrt(a); }}, {"FINC", [](double a) { return a + 1; }},
      {"FDEC", [](double a) { return a - 1; }},
  };
  for (const Unary& u : unary)
    for (double a : values)
      EXPECT_EQ(run("A$=" + bytes_of(a) + " \\ " + u.name + " A$,R$" + kShowR), shown_bytes(u.fn(a)))
          << u.name << " " << a;
  struct Binary {
    const char* name;
    double (*fn)(double, double);
  };
  const Binary binary[] = {
      {"FADD", [](double a, double b) { return a + b; }}, {"FSUB", [](double a, double b) { return a - b; }},
      {"FMUL", [](double a, double b) { return a * b; }}, {"FDIV", [](double a, double b) { return a / b; }},
      {"FPOW", [](double a, double b) { return std::pow(a, b); }},
  };
  // {1, 0} divides to infinity, {0, 0} to NaN, and 1e300 * 1e10 overflows to infinity.
  const double pairs[][2] = {{7, 2}, {-7, 2}, {1.5, -0.25}, {1, 0}, {1e300, 1e10}, {0, 0}};
  for (const Binary& b : binary)
    for (const auto& p : pairs)
      EXPECT_EQ(run("A$=" + bytes_of(p[0]) + " \\ B$=" + bytes_of(p[1]) + " \\ " + b.name + " A$,B$,R$" + kShowR),
                shown_bytes(b.fn(p[0], p[1])))
          << b.name << " " << p[0] << " " << p[1];
  // FSCALE takes the low 32 bits of its power of ten.
  const struct {
    double a;
    const char* n;
    // The power expected after the cut to 32 bits: 4294967294 is 2^32 - 2, hence -2. The power 400
    // is beyond a double's range and gives infinity.
    int power;
  } scales[] = {{1.5, "-2", -2}, {1.5, "4294967294", -2}, {-2.25, "3", 3}, {1, "400", 400}};
  for (const auto& s : scales)
    EXPECT_EQ(run("A$=" + bytes_of(s.a) + " \\ FSCALE A$," + s.n + ",R$" + kShowR),
              shown_bytes(s.a * std::pow(10.0, s.power)))
        << s.a << " " << s.n;
}

TEST_F(FloatSession, FstoreTruncatesWithinThe32BitRange) {
  const struct {
    // Fractions drop toward zero, so -2147483648.5 still fits. Anything out of range, on either
    // side, gives -2147483648 rather than the nearest limit, and so does NaN.
    double value;
    const char* shows;
  } cases[] = {
      {7.9, "7"},
      {-7.9, "-7"},
      {2147483647.75, "2147483647"},
      {-2147483648.5, "-2147483648"},
      {2147483648.0, "-2147483648"},
      {-2147483649.0, "-2147483648"},
      {kNaN, "-2147483648"},
      {kInf, "-2147483648"},
      {-kInf, "-2147483648"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(run("A$=" + bytes_of(c.value) + " \\ FSTORE A$,N \\ PRINT N"), c.shows) << c.value;
  // The edge cases of the routines together: 7 / 2 and -7 / 2 stored, a
  // division by zero stored as an infinity.
  EXPECT_EQ(run("FLOAD 7,A$ \\ FSTORE A$,N \\ PRINT N"), "7");
  EXPECT_EQ(run("FLOAD 7,A$ \\ FLOAD 2,B$ \\ FDIV A$,B$,R$ \\ FSTORE R$,N \\ PRINT N"), "3");
  // B$ still holds 2 from the line before: -7 / 2 is -3.5, stored as -3.
  EXPECT_EQ(run("FLOAD -7,A$ \\ FDIV A$,B$,R$ \\ FSTORE R$,N \\ PRINT N"), "-3");
  // A$ is still -7, so dividing by zero gives minus infinity. N and the bytes of R$ are both
  // printed, since N alone would look the same for NaN.
  EXPECT_EQ(run("FLOAD 0,B$ \\ FDIV A$,B$,R$ \\ FSTORE R$,N \\ PRINT N" + std::string(kShowR)),
            "-2147483648 " + shown_bytes(-kInf));
}

TEST_F(FloatSession, FeditFormatsAsSnprintfDoes) {
  // Each entry consumes at most one double; %% and plain text consume none.
  const char* const formats[] = {"%10.3f", "100%% %+e", "%g", "[%-12.4E]", "% #08.2f", "%a", "%G!", "%.f",
                                 "plain text", "%0+15.9g", "%A"};
  const double values[] = {3.14159, -2.5e-7, 1e30};
  for (const char* f : formats)
    for (double v : values) {
      // Large enough for every pair: the longest, 1e30 with three decimals, takes 35 characters,
      // so FEDIT's 255-character cut plays no part here.
      char expected[256];
      std::snprintf(expected, sizeof expected, f, v);
      EXPECT_EQ(job_.type("A$=" + bytes_of(v) + " \\ FEDIT A$,\"" + f + "\",T$ \\ PRINT \"<\";T$;\">\""),
                "<" + std::string(expected) + ">\n")
          << f << " " << v;
    }
  // Uses type() directly because the padding blanks and the line end are part of what is compared.
  // A$ stays 3 for the two cuts below.
  EXPECT_EQ(job_.type("FLOAD 3,A$ \\ FEDIT A$,\"%10.3f\",T$ \\ PRINT \"<\";T$;\">\""), "<     3.000>\n");
  // The text is cut to 255 characters, and to what out$ holds.
  EXPECT_EQ(job_.type("FEDIT A$,\"%300.1f\",T$ \\ PRINT LEN(T$)"), " 255 \n");
  // The full text is five blanks and then 3.000; U$ has room for the blanks only.
  EXPECT_EQ(job_.type("FEDIT A$,\"%10.3f\",U$ \\ PRINT \"<\";U$;\">\""), "<     >\n");
}

// Formats that would read or write anything but one double, strings of
// the wrong size and unknown routines end the CALL with error 37; trace
// bit 128 shows the reason first.
TEST(FloatSessionTrace, RefusedCallsShowTheirReason) {
  PromptJob job(SessionEnv{{"BBTRACE", "128"}});
  ASSERT_TRUE(job.ok()) << job.raw();
  ASSERT_EQ(shown(job.type("DIM A$(8),S$(7),T$(80) \\ FLOAD 3,A$")), "");
  const std::string call = qrt_test::message_text(kErrCall), size = qrt_test::message_text(kErrStringSizeWrong);
  const std::string routine = qrt_test::message_text(kErrFloatRoutineNumber);
  // find() of an empty text succeeds at once, so a missing message would let the checks below pass
  // without proving anything.
  ASSERT_FALSE(size.empty());
  ASSERT_FALSE(routine.empty());
  const struct {
    std::string line;
    std::string reason;
  } cases[] = {
      {"FEDIT A$,\"%s\",T$", size},   {"FEDIT A$,\"%n\",T$", size},   {"FEDIT A$,\"%d\",T$", size},
      {"FEDIT A$,\"%ld\",T$", size},  {"FEDIT A$,\"%*f\",T$", size},  {"FEDIT A$,\"%f%f\",T$", size},
      {"FEDIT A$,\"%Lf\",T$", size},  {"FEDIT A$,\"5%\",T$", size},   {"FEDIT A$,\"%.2.3f\",T$", size},
      {"FSTORE \"1234567\",N", size}, {"FLOAD 1,S$", size},           {"FADD A$,\"1234567\",T$", size},
      {"$CALL S,\"FLOAT\",16 \\ PRINT \"S=\";S", routine},
  };
  for (const auto& c : cases) {
    const std::string out = job.type(c.line);
    // The second search starts here, so the error must come after its reason. If the reason is
    // absent, that search fails too.
    const std::size_t reason = out.find(c.reason);
    EXPECT_NE(reason, std::string::npos) << c.line << "\n" << out;
    // $CALL puts the error number in S and the line carries on, so the printed S is checked
    // instead of the error message.
    if (c.line[0] == '$')
      EXPECT_NE(out.find("S= 37", reason), std::string::npos) << out;
    else
      EXPECT_NE(out.find(call, reason), std::string::npos) << c.line << "\n" << out;
  }
  // Without the trace bit only the error shows.
  PromptJob quiet(SessionEnv{});
  ASSERT_TRUE(quiet.ok()) << quiet.raw();
  // Repeats the first refused format in a job without BBTRACE, so the trace setting accounts for
  // the difference in output.
  const std::string out = quiet.type("DIM A$(8),T$(80) \\ FLOAD 3,A$ \\ FEDIT A$,\"%s\",T$");
  EXPECT_EQ(out.find(size), std::string::npos) << out;
  EXPECT_NE(out.find(call), std::string::npos) << out;
}

}  // namespace
