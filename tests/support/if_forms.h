// One-line IF forms: THEN part and ELSE part each a statement or a line
// number (or GOSUB), with and without "\" statements behind, each with what
// it prints as line 20 of a small program and typed as an immediate line,
// for C = 1 (the condition holds) and C = 2. The pieces after ELSE up to the
// line's end are the ELSE part; behind a THEN statement the pieces up to
// ELSE are the THEN part; behind a THEN jump with no ELSE they run on.
#pragma once

namespace qrt_test {

// The lines of the program around line 20.
inline const char* const kIfProgramLines[] = {
    "30 PRINT \"at 30\" \\ END",         "100 PRINT \"at 100\" \\ END", "150 PRINT \"at 150\" \\ END",
    "200 PRINT \"sub 200\" \\ RETURN", "300 PRINT \"sub 300\" \\ RETURN",
};

struct IfForm {
  const char* line;       // without its number
  const char* stored[2];  // RUN of the program with C = 1, C = 2
  const char* typed[2];   // typed at the prompt with C = 1, C = 2
};

inline const IfForm kIfForms[] = {
    {"IF C=1 THEN PRINT \"t\"", {"t\nat 30\n", "at 30\n"}, {"t\n", ""}},
    {"IF C=1 THEN PRINT \"t\" \\ PRINT \"x\"", {"t\nx\nat 30\n", "at 30\n"}, {"t\nx\n", ""}},
    {"IF C=1 THEN 100", {"at 100\n", "at 30\n"}, {"at 100\n", ""}},
    {"IF C=1 THEN 100 \\ PRINT \"x\"", {"at 100\n", "x\nat 30\n"}, {"at 100\n", "x\n"}},
    {"IF C=1 GOSUB 200 \\ PRINT \"x\"", {"sub 200\nx\nat 30\n", "x\nat 30\n"}, {"sub 200\nx\n", "x\n"}},
    {"IF C=1 THEN PRINT \"t\" ELSE PRINT \"e\"", {"t\nat 30\n", "e\nat 30\n"}, {"t\n", "e\n"}},
    {"IF C=1 THEN PRINT \"t\" ELSE PRINT \"e\" \\ PRINT \"x\"", {"t\nat 30\n", "e\nx\nat 30\n"}, {"t\n", "e\nx\n"}},
    {"IF C=1 THEN PRINT \"t\" \\ PRINT \"u\" ELSE PRINT \"e\" \\ PRINT \"x\"",
     {"t\nu\nat 30\n", "e\nx\nat 30\n"},
     {"t\nu\n", "e\nx\n"}},
    {"IF C=1 THEN PRINT \"t\" ELSE 100", {"t\nat 30\n", "at 100\n"}, {"t\n", "at 100\n"}},
    {"IF C=1 THEN PRINT \"t\" ELSE 100 \\ PRINT \"x\"", {"t\nat 30\n", "at 100\n"}, {"t\n", "at 100\n"}},
    {"IF C=1 THEN 100 ELSE PRINT \"e\"", {"at 100\n", "e\nat 30\n"}, {"at 100\n", "e\n"}},
    {"IF C=1 THEN 100 ELSE PRINT \"e\" \\ PRINT \"x\"", {"at 100\n", "e\nx\nat 30\n"}, {"at 100\n", "e\nx\n"}},
    {"IF C=1 GOTO 100 ELSE PRINT \"e\" \\ PRINT \"x\"", {"at 100\n", "e\nx\nat 30\n"}, {"at 100\n", "e\nx\n"}},
    {"IF C=1 THEN 100 ELSE 150", {"at 100\n", "at 150\n"}, {"at 100\n", "at 150\n"}},
    {"IF C=1 THEN 100 ELSE 150 \\ PRINT \"x\"", {"at 100\n", "at 150\n"}, {"at 100\n", "at 150\n"}},
    {"IF C=1 THEN GOSUB 200 ELSE GOSUB 300 \\ PRINT \"x\"",
     {"sub 200\nat 30\n", "sub 300\nx\nat 30\n"},
     {"sub 200\n", "sub 300\nx\n"}},
    {"IF C=1 THEN PRINT \"t\" ELSE IF C=2 THEN PRINT \"two\" ELSE PRINT \"e\" \\ PRINT \"x\"",
     {"t\nat 30\n", "two\nat 30\n"},
     {"t\n", "two\n"}},
    {"IF C=2 THEN PRINT \"t\" ELSE IF C=3 THEN 100 ELSE PRINT \"e\" \\ PRINT \"x\"",
     {"e\nx\nat 30\n", "t\nat 30\n"},
     {"e\nx\n", "t\n"}},
};

}  // namespace qrt_test
