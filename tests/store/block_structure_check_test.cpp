/*
 * Builds small programs straight from opcode bytes, enters them as numbered lines and checks which
 * block mismatches (IF/ENDIF, FOR/NEXT, M47 loops) are reported. block_structure_reports takes no
 * argument and works on the program currently in the store, so the store has to be emptied between
 * cases. A report carries a message number and a node, which uLTlno turns back into the line
 * number that is compared.
 */
#include "store/block_structure_check.h"

#include "support/program_files_level.h"

namespace progfile_test {
namespace {

using qrt_test::error_of;

using BlockCheck = ProgramFiles;

Bytes line(std::initializer_list<int> body) {
  Bytes b{op::LBEG};
  for (int v : body) b.push_back(static_cast<unsigned char>(v));
  b.push_back(op::LEND);
  return b;
}

TEST_F(BlockCheck, ReportsEachMismatchAtItsLine) {
  struct Case {
    const char* what;
    std::vector<Bytes> lines;  // numbered 10, 20, ...
    std::vector<std::pair<int, int>> reports;  // message, line number
  };
  // An opcode above 255 is stored as the ESCAPE byte followed by the opcode minus 256, so this is
  // the second byte of each M47 instruction.
  const int M = op::M47 - 256;
  // In the wide case FORX 1, 44 means variable 1 * 256 + 44 = 300 and NEXTX 2, 44 means 556; the
  // low bytes agree, so comparing one byte would miss the mismatch.
  const Case cases[] = {
      {"matched blocks", {line({op::BISTART}), line({op::FOR, 1}), line({op::NEXT, 1}), line({op::B_ENDIF})}, {}},
      {"ENDIF without IF", {line({op::B_ENDIF})}, {{9780, 10}}},
      {"IF left open", {line({op::BISTART}), line({op::ADD})}, {{9781, 10}}},
      {"M47 loop closed and one left open",
       {line({op::ESCAPE, M, 12}), line({op::ESCAPE, M, 13}), line({op::ESCAPE, M, 48})}, {{9783, 30}}},
      {"M47 close without open", {line({op::ESCAPE, M, 13})}, {{9782, 10}}},
      {"NEXT of another variable",
       {line({op::FOR, 1}), line({op::NEXT, 2})}, {{9786, 10}, {9787, 20}}},
      {"wide variable numbers compared whole",
       {line({op::FORX, 1, 44}), line({op::NEXTX, 1, 44}), line({op::FORX, 1, 44}), line({op::NEXTX, 2, 44})},
       {{9786, 30}, {9787, 40}}},
      {"NEXT without FOR", {line({op::NEXT, 1})}, {{9784, 10}}},
      {"FOR left open", {line({op::ADD, op::FOR, 3})}, {{9785, 10}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clear_to_empty_level();
    int n = 10;
    for (const Bytes& b : c.lines) {
      enter_code(n, b);
      n += 10;
    }
    std::vector<std::pair<int, int>> got;
    for (const BlockReport& r : block_structure_reports()) got.emplace_back(r.message, uLTlno(r.node));
    EXPECT_EQ(got, c.reports);
  }
}

TEST_F(BlockCheck, DeepNestingIsCountedBeyondTheRememberedLines) {
  for (int i = 0; i < 45; ++i) enter_code(10 + i, line({op::BISTART}));
  for (int i = 0; i < 44; ++i) enter_code(100 + i, line({op::B_ENDIF}));
  const std::vector<BlockReport> r = block_structure_reports();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].message, 9781);
  EXPECT_EQ(uLTlno(r[0].node), 10);
}

TEST_F(BlockCheck, VerboseSaveReportsAndStillSaves) {
  setenv("BBVERBOSE", "Y", 1);
  enter_code(10, line({op::FOR, 1}));
  // Error 0 shows that the open FOR does not stop the save; reloading then has to give the same
  // single mismatch.
  EXPECT_EQ(error_of([&] { uDOsaveit(0, "!" + path("open")); }), 0);
  unsetenv("BBVERBOSE");
  clear_to_empty_level();
  load_program("!" + path("open"));
  EXPECT_EQ(block_structure_reports().size(), 1u);
}

}  // namespace
}  // namespace progfile_test
