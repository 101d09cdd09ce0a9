// Program files with values: what SAVEV writes, what a load gives back, and
// what a damaged or unsuitable file leaves.
#include "base/base_state.h"
#include "compiler/line_translator.h"
#include "compiler/statement_codegen.h"
#include "interp/interp_state.h"
#include "interp/program_verbs.h"
#include "support/program_files_level.h"
#include "support/prompt_driver.h"

#include <cstdint>

namespace progfile_test {
namespace {

using qrt_test::error_of;
using qrt_test::kLineEnded;
using qrt_test::type_at_prompt;

// The program of the values session: stopped inside a GOSUB within a FOR
// loop, half way through its DATA, with string arrays, a DEF FN and ON ERR.
const char* const kProgram[] = {
    "10 DIM S$(#3,10), N(4), T$(10)",
    "15 T$=\"QXXX\"",
    "20 DEF FNA(X)=X*X+1",
    "30 ON ERR GOTO 500",
    "40 FOR I=1 TO 3",
    "50 READ D",
    "60 S$(#I)=T$(1,I+1)",
    "70 N(I)=FNA(D)",
    "80 GOSUB 200",
    "90 NEXT I",
    "100 PRINT S$(#1);S$(#2);S$(#3);N(1)+N(2)+N(3)",
    "120 END",
    "200 PRINT I;D;",
    "205 IF I<>2 THEN GOTO 220",
    "210 STOP",
    "220 RETURN",
    "300 DATA 4,5,6,7",
    "500 END",
};

// Every value and every piece of run state a file with values carries.
struct Values {
  std::vector<int64_t> cells;
  Bytes numeric, strings, records, data;
  std::vector<uint32_t> gosubs;
  std::vector<int32_t> frames, functions;
  std::vector<int32_t> handlers;
  bool operator==(const Values&) const = default;
};

// Numeric entries without their first cells (which move with the array
// base of the level), then each name's value or elements.
Values values() {
  Values v;
  for (int i = 0; i < uNSTnum(); ++i) {
    const uint8_t* e = uNVAR + static_cast<size_t>(i) * kNvarEntryBytes;
    v.numeric.insert(v.numeric.end(), e, e + 16);
    v.numeric.insert(v.numeric.end(), e + 20, e + 32);
    const int32_t count = uNSTnele(i);
    if (count <= 0) v.cells.push_back(var_get(uVAR[i]));
    for (int32_t k = 0; k < count; ++k) v.cells.push_back(var_get(uVAR[uNSTloc(i) + static_cast<uint32_t>(k)]));
  }
  v.strings.assign(uSVAR, uSVAR + static_cast<size_t>(uSSTnum()) * kSvarEntryBytes);
  v.records.assign(uSSTxtra, uSSTxtra + static_cast<size_t>(uSSTg_nxtra()) * kSxtraEntryBytes);
  v.data.assign(uSTR, uSTR + uSgetptr());
  v.gosubs.assign(gostack, gostack + ngosub);
  for (const ForFrame& f : fortab)
    if (f.variable != -1)
      v.frames.insert(v.frames.end(), {f.variable, static_cast<int32_t>(f.current.lo), static_cast<int32_t>(f.for_node),
                                       static_cast<int32_t>(f.body_node)});
  v.functions.assign(user_fn, user_fn + kUserFunctions);
  v.handlers = {on_err, onerr_ln, cur_dline, cur_ditem};
  return v;
}

class ValueFiles : public ProgramFiles {
 protected:
  void SetUp() override {
    ProgramFiles::SetUp();
    setenv("BBDEBUG", "Y", 1);
    install_translator_links();
    uNUMERIC(0);
    reset_statement_generator();
    program_verbs_init();
  }
  // The program typed and run to its STOP.
  static void stopped_program() {
    for (const char* l : kProgram) ASSERT_EQ(type_at_prompt(l), kLineEnded) << l;
    type_at_prompt("RUN");
    ASSERT_EQ(uLTlno(curnode), 210);
  }
};

TEST_F(ValueFiles, LoadGivesBackEveryValueAndTheRunState) {
  stopped_program();
  const Values before = values();
  const Picture tables = picture();
  ASSERT_EQ(before.gosubs.size(), 1u);
  ASSERT_EQ(before.frames.size(), 4u);
  uDOsaveit(1, "!" + path("v"));
  clear_to_empty_level();
  ngosub = 0;
  ASSERT_EQ(error_of([&] { load_program("!" + path("v")); }), 0);
  const Values after = values();
  EXPECT_EQ(after.cells, before.cells);
  EXPECT_EQ(after.numeric, before.numeric);
  EXPECT_EQ(after.strings, before.strings);
  EXPECT_EQ(after.records, before.records);
  EXPECT_EQ(after.data, before.data);
  EXPECT_EQ(after.gosubs, before.gosubs);
  EXPECT_EQ(after.frames, before.frames);
  EXPECT_EQ(after.functions, before.functions);
  EXPECT_EQ(after.handlers, before.handlers);
  EXPECT_TRUE(picture() == tables);
  // CON goes on behind the STOP, which ended its line.
  EXPECT_EQ(uLTlno(curnode), 220);
}

TEST_F(ValueFiles, HeaderBlockOneIsLaidOutAsTheTableSays) {
  stopped_program();
  for (const char* secure : {"Y", "N"}) {
    SCOPED_TRACE(secure);
    setenv("BBSECUREKEY", secure, 1);
    const bool split = secure[0] == 'Y';
    const Bytes image = program_file_image(1);
    Bytes want(64, 0);
    be_put(want.data(), split ? 7793 : 7791, 2);
    be_put(want.data() + 2, static_cast<uint32_t>(uLTnnode()), 2);
    be_put(want.data() + 4, static_cast<uint32_t>(uNSTnum()), 2);
    be_put(want.data() + 6, static_cast<uint32_t>(uSSTnum()), 2);
    // No program key and no BBKEY: the scrambled key stays all zero.
    const uint32_t code = static_cast<uint32_t>(be_get(image.data() + 28, 4));
    be_put(want.data() + 28, code, 4);
    be_put(want.data() + 36, code & 0xFFFF, 2);
    be_put(want.data() + 40, 1, 2);  // string-array records in use
    be_put(want.data() + 44, 1, 2);
    be_put(want.data() + 46, 3, 2);
    be_put(want.data() + 48, 530, 2);
    be_put(want.data() + 54, static_cast<uint32_t>(number_fill - array_base), 4);
    be_put(want.data() + 58, static_cast<uint32_t>(uSgetptr()), 4);
    EXPECT_EQ(Bytes(image.begin(), image.begin() + 64), want);
    EXPECT_EQ(image[0], 0x1E);
    EXPECT_EQ(image[1], split ? 0x71 : 0x6F);
  }
  // REPLACEV writes the same file (under its own name).
  setenv("BBSECUREKEY", "N", 1);
  write_file(path("r"), Bytes{1, 2, 3});
  uREPLACEit("!" + path("r"), 1);
  EXPECT_EQ(read_file(path("r")), program_file_image(1));
}

TEST_F(ValueFiles, TrackingJobRefusesAFileSavedWithoutIt) {
  stopped_program();
  uDOsaveit(1, "!" + path("v"));
  setenv("BBINIT", "Y", 1);
  read_init_setting();
  EXPECT_EQ(error_of([&] { load_program("!" + path("v")); }), 9156);
  EXPECT_TRUE(cleared());
  // A plain save of the same program is still welcome.
  unsetenv("BBINIT");
  read_init_setting();
  load_program("!" + path("v"));
  uDOsaveit(0, "!" + path("plain"));
  setenv("BBINIT", "Y", 1);
  read_init_setting();
  EXPECT_EQ(error_of([&] { load_program("!" + path("plain")); }), 0);
}

TEST_F(ValueFiles, SeededDamageGives89AndAClearedWorkspace) {
  stopped_program();
  const Bytes good = program_file_image(1);
  uint32_t seed = 4711;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  // The damage falls behind the code: in the values and the run state.
  const size_t values_at = good.size() / 2;
  int refused = 0;
  for (int round = 0; round < 400; ++round) {
    SCOPED_TRACE(round);
    Bytes bad = good;
    if (round % 5 == 0) {
      bad.resize(next() % good.size());
    } else {
      for (int k = 0; k <= round % 3; ++k) {
        const size_t at = round % 2 ? values_at + next() % (good.size() - values_at) : next() % good.size();
        bad[at] = static_cast<unsigned char>(next());
      }
    }
    const int e = error_of([&] {
      load_program_image(bad, nullptr);
      values();
      picture();
    });
    if (e != 0) {
      ++refused;
      EXPECT_TRUE(e == 89 || e == 14 || e == 9136 || e == 9155) << e;
      EXPECT_TRUE(cleared());
    }
  }
  EXPECT_GT(refused, 200);
}

TEST_F(ValueFiles, RunStateBeyondTheStacksOrTheTableGives89) {
  stopped_program();
  const Bytes good = program_file_image(1);
  // The run state is the last section: its 2-byte length, then the state
  // (GOSUB depth 1, its line, the FOR frame last used, the FOR count...).
  size_t state = good.size();
  for (size_t length = 100; length < 2000 && state == good.size(); ++length)
    if (be_get(good.data() + good.size() - length - 2, 2) == length &&
        be_get(good.data() + good.size() - length, 4) == 1)
      state = good.size() - length;
  ASSERT_LT(state, good.size());
  struct Damage {
    const char* what;
    size_t at;
    uint64_t value;
    int bytes;
  } damages[] = {
      {"GOSUB depth above 22", 0, 23, 4},
      {"GOSUB line outside the table", 4, 999, 4},
      {"FOR frame of a variable the program lacks", 8, 99, 4},
      {"FOR count above 20", 12, 21, 2},
      {"FOR line outside the table", 14 + 4 + 32, 999, 4},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    Bytes bad = good;
    be_put(bad.data() + state + d.at, d.value, d.bytes);
    EXPECT_EQ(error_of([&] { load_program_image(bad, nullptr); }), 89);
    EXPECT_TRUE(cleared());
  }
  EXPECT_EQ(error_of([&] { load_program_image(good, nullptr); }), 0);
}

TEST_F(ValueFiles, FileSavedAtASmallPoolLoadsAtIt) {
  uWkSpcDestroy();
  uQRBSetTotMem(kMinPool);
  ASSERT_EQ(uTabSetEmpty(), 0);
  uNEWdo();
  // Arrays and strings, then lines until the pool is full.
  ASSERT_EQ(type_at_prompt("DIM A$(#10,20), B(50)"), kLineEnded);
  ASSERT_EQ(type_at_prompt("FOR I=1 TO 10 \\ A$(#I)=\"X\" \\ B(I)=I \\ NEXT I"), kLineEnded);
  int number = 30;
  char line[128];
  for (;; number += 10) {
    std::snprintf(line, sizeof line, "%d PRINT \"%060d\";X%d", number, number, number);
    if (type_at_prompt(line) != kLineEnded) break;
    ASSERT_LT(number, 100000);
  }
  ASSERT_GT(number, 100);
  const Values before = values();
  uDOsaveit(1, "!" + path("full"));
  clear_to_empty_level();
  ASSERT_EQ(error_of([&] { load_program("!" + path("full")); }), 0);
  EXPECT_TRUE(values() == before);
}

// String data loaded from a file starts no guard chain: a job in verify
// mode checks only the blocks it hands out itself, whatever chain its own
// earlier data had.
TEST_F(ValueFiles, LoadedStringsRestartTheVerifyGuardChain) {
  stopped_program();
  uDOsaveit(1, "!" + path("plain"));
  setenv("BBVERIFY", "1", 1);
  clear_to_empty_level();
  uSinit();
  const int a = uSSTlkup("A$", 2);
  uSdim(a, 10, 0);
  ASSERT_GT(first_verify_guard(), 0);
  ngosub = 0;
  ASSERT_EQ(error_of([&] { load_program("!" + path("plain")); }), 0);
  EXPECT_EQ(first_verify_guard(), 0);
  EXPECT_EQ(error_of([] { uTestStrings(); }), 0);
  unsetenv("BBVERIFY");
}

}  // namespace
}  // namespace progfile_test
