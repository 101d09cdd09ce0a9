/*
 * Checks the byte format of saved programs from both sides: images made by the writer are compared
 * with hand-built ones, and images that are hand-built, damaged or of older layouts go through the
 * loader. Bytes are assembled by small append helpers, so an expected file is spelled out
 * independently of the code that writes it. A typical test fills the workspace, takes an image,
 * clears the workspace, loads the image and compares the tables or the error number. The workspace
 * and the environment are process-wide state, so a test has to clear or set them before the step
 * that depends on them. A refused load must report its error and leave the workspace cleared.
 */
#include <fcntl.h>
#include <pwd.h>

#include "base/base_state.h"
#include "interp/interp_state.h"
#include "support/program_files_level.h"

namespace progfile_test {
namespace {

using qrt_test::error_of;

void put(Bytes& b, size_t at, uint64_t v, int n) { be_put(b.data() + at, v, n); }
// Grows the buffer first and then writes into its last n bytes, so fields are appended in file
// order, high byte first.
void append(Bytes& b, uint64_t v, int n) {
  b.resize(b.size() + static_cast<size_t>(n));
  be_put(b.data() + b.size() - static_cast<size_t>(n), v, n);
}
void append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }
// A name shorter than 12 bytes is padded with zeros. The copy takes the whole string, so name must
// not be longer than 12 characters.
Bytes name_field(const char* name) {
  Bytes f(12, 0);
  std::memcpy(f.data(), name, std::strlen(name));
  return f;
}
// One code record in its short form: a length byte, then the code. The length has to fit in that
// byte, so this helper is not for lines above 255 bytes.
Bytes record(const Bytes& code) {
  Bytes r{static_cast<unsigned char>(code.size())};
  append(r, code);
  return r;
}

using ProgramFile = ProgramFiles;

TEST_F(ProgramFile, SaveWritesHeaderAndSectionsAsLaidOut) {
  // With "N" the image carries magic 7790 and has no separate key piece; the split form would have
  // another magic and 20 more bytes.
  setenv("BBSECUREKEY", "N", 1);
  small_program();
  // Only the last path component is expected in the header, "prog" at offset 64.
  uSETpnam("some/dir/prog");
  glob_set(kGlobLastError, 42);
  glob_set(kGlobErrNode, 3);
  glob_set(kGlobTimeLeft, 7);
  glob_set(kGlobErrLine, 30);
  glob_set(kGlobErrLabel, 0);

  const int nodes = uLTnnode();
  ASSERT_EQ(nodes, 4);
  Bytes code;
  // The four records take 5 + 10 + 5 + 9 = 29 bytes, each one byte longer than its code.
  for (const Bytes& c : {line_code(1), line_code(2, 9), line_code(3), goto_code(1)}) append(code, record(c));

  Bytes want(192, 0);
  put(want, 0, 7790, 2);
  put(want, 2, 4, 2);
  put(want, 4, 2, 2);
  put(want, 6, 1, 2);
  // The code size is stored twice: in 4 bytes here and as a 2-byte value at offset 36. Loaders of
  // the larger layouts depend on the wide one, since a program's code can exceed 65535 bytes.
  put(want, 28, code.size(), 4);
  put(want, 36, code.size(), 2);
  put(want, 44, 1, 2);
  put(want, 46, 3, 2);
  put(want, 48, 530, 2);
  put(want, 58, 4, 4);  // no string data: the fill starts at 4
  std::memcpy(want.data() + 64, "prog", 4);
  put(want, 64 + 21, 42, 4);
  put(want, 64 + 25, 3, 4);
  put(want, 64 + 29, 7, 4);
  std::memcpy(want.data() + 64 + 33, "AAAAAA", 6);
  // A user without a passwd entry leaves the expected field zero. Longer names are cut to 10
  // bytes, so the field ends before the error line at 64 + 55.
  if (const passwd* pw = getpwuid(getuid()))
    std::memcpy(want.data() + 64 + 44, pw->pw_name, std::min<size_t>(std::strlen(pw->pw_name), 10));
  put(want, 64 + 55, 30, 4);
  // This byte says that the writer vouches for the node links;
  // LinksAreCheckedUnlessTheWriterVouchesForThem shows what a load does when it is 0.
  want[128 + 4] = 1;
  // Line table: node records in node order, QRTnode, the label, the end mark.
  const int numbers[] = {0, 10, 20, 2, 30};  // a label line holds its label's number
  // Node 0 is the list head and points to the first line; a next of 0 ends the list. Both tables
  // therefore have one entry more than there are nodes.
  const int nexts[] = {1, 2, 3, 4, 0};
  for (int i = 0; i <= nodes; ++i) {
    append(want, static_cast<uint64_t>(numbers[i]), 2);
    append(want, static_cast<uint64_t>(line_flags(i)), 2);
    append(want, i == 0 ? 0 : 1, 1);
    append(want, static_cast<uint64_t>(nexts[i]), 4);
  }
  EXPECT_NE(line_flags(3) & ltflag::kLabel, 0);
  append(want, static_cast<uint64_t>(uLTQRTnode()), 4);
  // A label entry is the label's number, the length of its name field and the field itself: 2, 16,
  // then "LOOP" padded to 16 bytes. The number matches the one held by node 3 above.
  append(want, 2, 4);
  append(want, 16, 4);
  Bytes label(16, 0);
  std::memcpy(label.data(), "LOOP", 4);
  append(want, label);
  append(want, 0xFFFFFFFFu, 4);
  append(want, code);
  for (const char* n : {"A", "COUNT", "B$"}) append(want, name_field(n));

  const Bytes got = program_file_image();
  // The sizes must agree before the loop, which indexes want by positions in got.
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], want[i]) << "at offset " << i;
}

TEST_F(ProgramFile, SplitKeyTravelsInTwoPiecesAndComesBack) {
  small_program();
  set_program_key("KEY-OF-PROGRAM-1234");
  const Bytes split = program_file_image();
  // The setting is read again for each image, so the same program and key can be written in both
  // forms within one test.
  setenv("BBSECUREKEY", "N", 1);
  const Bytes whole = program_file_image();
  EXPECT_EQ(be_get(split.data(), 2), 7792u);
  EXPECT_EQ(split.size(), whole.size() + 20);
  EXPECT_EQ(Bytes(split.begin() + 8, split.begin() + 28), Bytes(20, 0));
  // The key never stands in the clear.
  const std::string text(whole.begin(), whole.end());
  EXPECT_EQ(text.find("KEY-OF"), std::string::npos);
  for (const Bytes* image : {&split, &whole}) {
    // The key has to be gone before each load; otherwise a key left in memory would pass for one
    // read from the image.
    clear_to_empty_level();
    EXPECT_STREQ(current_program_key(), "");
    load_program_image(*image, nullptr);
    EXPECT_STREQ(current_program_key(), "KEY-OF-PROGRAM-1234");
  }
}

TEST_F(ProgramFile, LoadGivesBackTheTablesThatWereSaved) {
  struct Case {
    const char* what;
    void (*build)();
  };
  const Case cases[] = {
      {"lines, label, goto, names", [] { small_program(); }},
      {"long-form line of 300 bytes",
       [] {
         // 300 bytes do not fit a one-byte length, so this line needs the long record form. The
         // short line after it would be misread if the loader took the wrong length for the long
         // one.
         enter(5, 9, 300);
         enter(7, 8);
         uNSTlkup("X", 1);
       }},
      {"names in the name pool",
       [] {
         dialect_loop_words = true;
         enter(1, 1);
         // At 20 and 16 characters these two names exceed the 12-byte name field, while S$ fits
         // it. The case thus mixes names held in the pool with one held in its own field.
         uNSTlkup("AVERYLONGNUMERICNAME", 20);
         uSSTlkup("ALONGSTRINGNAME$", 16);
         uSSTlkup("S$", 2);
       }},
      {"empty program", [] {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clear_to_empty_level();
    c.build();
    uSETpnam("roundtrip");
    const Picture before = picture();
    const Bytes image = program_file_image();
    clear_to_empty_level();
    // Room for 20 characters and the terminator, matching the header, where the name starts at 64
    // and the next field at 85.
    char name[21] = {};
    ASSERT_EQ(error_of([&] { load_program_image(image, name); }), 0);
    EXPECT_STREQ(name, "roundtrip");
    EXPECT_TRUE(picture() == before);
    if (std::string(c.what) == "names in the name pool") {
      EXPECT_EQ(be_get(image.data() + 40, 2), 1u);
      char text[64] = {};
      uNSTfull_name(0, text);
      EXPECT_STREQ(text, "AVERYLONGNUMERICNAME");
    }
  }
}

TEST_F(ProgramFile, LoadedNamesHaveNoValuesOrDimensions) {
  enter(10, 1);
  const int a = uNSTlkup("A", 1);
  // Subscripts 0 to 10 make the 11 elements set next. After a plain save and load the name is a
  // scalar again: no elements, no bound, and its location back at its own index instead of 500.
  uNSTpsubs(a, 10, 0, 0);
  uNSTpnele(a, 11);
  uNSTploc(a, 500);
  const Bytes image = program_file_image();
  clear_to_empty_level();
  load_program_image(image, nullptr);
  EXPECT_EQ(uNSTnele(a), 0);
  EXPECT_EQ(uNSTsub1(a), 0);
  EXPECT_EQ(uNSTloc(a), static_cast<uint32_t>(a));
}

// --- older layouts, written from the header table ----------------------

Bytes old_file(int magic) {
  // Two lines with code of 4 and 6 bytes, so the records take 5 + 7 = 12 bytes.
  const Bytes code = [] {
    Bytes c;
    append(c, record(line_code(1)));
    append(c, record(line_code(2, 6)));
    return c;
  }();
  Bytes f;
  const size_t header = magic == 7777 ? 16 : magic <= 7781 ? 64 : 192;
  f.assign(header, 0);
  put(f, 0, static_cast<uint64_t>(magic), 2);
  put(f, 2, 2, 2);
  put(f, 4, 1, 2);
  put(f, 6, 1, 2);
  // The code size moved and widened over time: 2 bytes at 8, 2 bytes at 28, then 4 bytes at 28. As
  // numbers are stored high byte first, reading the 2-byte form as 4 bytes would give a wrong
  // size.
  if (magic == 7777) put(f, 8, code.size(), 2);
  else if (magic <= 7779) put(f, 28, code.size(), 2);
  else put(f, 28, code.size(), 4);
  if (magic >= 7782) {
    put(f, 44, 1, 2);
    put(f, 46, 3, 2);
    put(f, 58, 4, 4);  // the string fill
    std::memcpy(f.data() + 64, "oldprog", 7);
  }
  // These layouts store bare line numbers, with no node records or links. That is why the run
  // state further down names lines by number and the loader has to turn them into nodes.
  append(f, 10, 2);
  append(f, 20, 2);
  append(f, code);
  // Odd magics carry values, except 7777, which is odd but has none.
  const bool values = magic != 7777 && (magic & 1);
  if (!values) {
    append(f, name_field("A"));
    append(f, name_field("B$"));
    return f;
  }
  // With values, each name list has its own count and each name takes 32 bytes: the 12-byte field
  // and 20 bytes that are zero here, for a name without dimensions.
  append(f, 1, 2);
  append(f, name_field("A"));
  append(f, Bytes(20, 0));
  append(f, 1, 2);
  append(f, name_field("B$"));
  append(f, Bytes(20, 0));
  // Numbers, A holding 42: the oldest layout (a count of cells) before
  // 7782, the older one (the writer's fill pointer over BBNVAR, then the
  // scalars and one cell more) in 7785, else the current one.
  if (magic < 7782) {
    append(f, 1, 2);
  } else if (magic == 7785) {
    append(f, 0xFFFF, 2);
    append(f, 1000, 2);
    // This is the scalar A; the append after the branches supplies the one cell more.
    append(f, 42, 8);
  } else {
    for (uint64_t w : {0xFFFFu, 0xFFFFu, 1u, 0u, 1u}) append(f, w, 2);
  }
  append(f, 42, 8);
  if (magic >= 7782) {
    append(f, 1, 2);  // initialised flags
    append(f, 0, 1);
  }
  append(f, 4, 2);  // string data: the empty fill
  append(f, Bytes(4, 0));
  // Run state with 2-byte line numbers: ON ERR at line 20, DATA at line 20
  // item 3.
  Bytes state;
  append(state, 0, 4);                                 // GOSUB depth
  if (magic < 7782) append(state, Bytes(20 * 2, 0));   // its 20 lines
  append(state, 0xFFFFFFFFu, 4);                       // FOR frame last used
  // FOR frames: frame 0 free, frame 1 the loop of A from line 10 (at 2 of
  // 1 TO 3), its NEXT in line 20; 64-bit values from 7782 on, 32-bit ones
  // and always 8 frames before.
  const bool wide = magic >= 7782;
  if (wide) append(state, 2, 2);
  for (int i = 0; i < (wide ? 2 : 8); ++i) {
    if (i != 1) {
      append(state, 0xFFFFFFFFu, 4);
      // A free frame must be as long as a used one. Wide: 4 for the variable, 4 values of 8 and 12
      // for the line fields make 48, so 44 remain; narrow values of 4 make 32, so 28 remain.
      append(state, Bytes(wide ? 44 : 28, 0));
      continue;
    }
    append(state, 0, 4);
    // The second value is the limit and the fourth the current one, as the load test checks. In
    // the wide form the low half comes first, followed by a zero high half.
    for (uint64_t v : {1u, 3u, 1u, 2u}) {
      append(state, v, 4);
      if (wide) append(state, 0, 4);
    }
    append(state, 10, 2);
    append(state, 0, 4);
    append(state, 20, 2);
    append(state, 0, 4);
  }
  append(state, Bytes(26 * 2, 0));  // DEF FN targets
  append(state, 1, 4);
  append(state, 20, 2);  // ON ERR
  append(state, 0, 4);
  append(state, 0, 2);   // ON IKEY
  append(state, 20, 2);
  append(state, 3, 4);   // DATA
  append(state, Bytes(4 * 4, 0));  // CRAM, time left, last file, last error
  append(state, 0, 2);   // last error line
  append(state, 10, 2);  // current line
  // The state is built in its own buffer because its length stands in front of it.
  append(f, state.size(), 2);
  append(f, state);
  return f;
}

TEST_F(ProgramFile, OlderMagicsLoadWhereTheyAreAccepted) {
  for (int magic : {7777, 7778, 7779, 7780, 7781, 7782, 7783, 7784, 7785}) {
    SCOPED_TRACE(magic);
    clear_to_empty_level();
    char name[21] = {};
    ASSERT_EQ(error_of([&] { load_program_image(old_file(magic), name); }), 0);
    std::vector<int> lines;
    for (int n = uLTfirst(); n >= 0; n = uLTnext(n)) lines.push_back(uLTlno(n));
    EXPECT_EQ(lines, (std::vector<int>{10, 20}));
    const Picture p = picture();
    ASSERT_EQ(p.code.size(), 2u);
    EXPECT_EQ(p.code[1], line_code(2, 6));
    EXPECT_EQ(p.numeric_names, std::vector<Bytes>{name_field("A")});
    EXPECT_EQ(p.string_names, std::vector<Bytes>{name_field("B$")});
    EXPECT_STREQ(name, magic >= 7782 ? "oldprog" : "");
    // A file with values brings them and its run state, its lines given by
    // line number.
    const bool values = magic != 7777 && (magic & 1);
    EXPECT_EQ(var_get(uVAR[0]), values ? 42 : 0);
    EXPECT_EQ(on_err, values ? 1 : 0);
    EXPECT_EQ(curnode, values ? uLTfind(10) : 0);
    if (values) {
      EXPECT_EQ(onerr_ln, uLTfind(20));
      EXPECT_EQ(cur_dline, uLTfind(20));
      EXPECT_EQ(cur_ditem, 3);
      EXPECT_EQ(fortab[0].variable, -1);
      EXPECT_EQ(fortab[1].variable, 0);
      EXPECT_EQ(var_get(fortab[1].limit), 3);
      EXPECT_EQ(var_get(fortab[1].current), 2);
      EXPECT_EQ(static_cast<int>(fortab[1].for_node), uLTfind(10));
      EXPECT_EQ(static_cast<int>(fortab[1].next_node), uLTfind(20));
      EXPECT_EQ(static_cast<int>(fortab[1].body_node), uLTfind(20));
    }
  }
  for (int magic : {7786, 7787, 7788, 7789, 7776, 7794, 0}) {
    SCOPED_TRACE(magic);
    // Only the magic is changed in a file that otherwise loads, so the refusal can only come from
    // that number. The values lie below, between and above the accepted ones.
    Bytes f = old_file(7784);
    put(f, 0, static_cast<uint64_t>(magic), 2);
    EXPECT_EQ(error_of([&] { load_program_image(f, nullptr); }), 89);
    EXPECT_TRUE(cleared());
  }
}

TEST_F(ProgramFile, CurrentFileWithValuesLoadsOnlyItsNamesWhenAskedTo) {
  setenv("BBSECUREKEY", "N", 1);
  small_program();
  const Picture before = picture();
  Bytes plain = program_file_image();
  // The same program as a file with values: counted 32-byte name records.
  const size_t names = plain.size() - 36;
  Bytes f(plain.begin(), plain.begin() + static_cast<long>(names));
  put(f, 0, 7791, 2);
  append(f, 2, 2);
  for (size_t i = 0; i < 3; ++i) {
    // The numeric names A and COUNT share the count of 2 written before the loop; the string name
    // B$ needs its own count of 1. The file ends after the names, so a load that went on to read
    // values would run out of input.
    if (i == 2) append(f, 1, 2);
    append(f, Bytes(plain.begin() + static_cast<long>(names + 12 * i),
                    plain.begin() + static_cast<long>(names + 12 * i + 12)));
    append(f, Bytes(20, 0x5A));  // bounds and cells, which stay behind
  }
  clear_to_empty_level();
  // CHAIN and SWAP without THEN CON take the names and leave the values.
  ASSERT_EQ(error_of([&] { load_program_image(f, nullptr, 0); }), 0);
  EXPECT_TRUE(picture() == before);
  EXPECT_EQ(uNSTnele(0), 0);
  EXPECT_EQ(uSSTclen(0), 0u);
  put(f, names, 3, 2);  // a count that is not the header's
  EXPECT_EQ(error_of([&] { load_program_image(f, nullptr, 0); }), 89);
  EXPECT_TRUE(cleared());
}

TEST_F(ProgramFile, EndlessInputThatIsNotAProgramIsNotReadToTheEnd) {
  // This input never ends and begins with magic 0. The loader has to give up after a bounded
  // amount, or the test would hang.
  const int fd = open("/dev/zero", O_RDONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(error_of([&] { uLDit(fd, 1, 0, nullptr); }), 89);
}

// --- damaged files --------------------------------------------------------

TEST_F(ProgramFile, DamagedFilesGive89AndAClearedWorkspace) {
  setenv("BBSECUREKEY", "N", 1);
  small_program();
  uSETpnam("good");
  const Bytes good = program_file_image();
  const size_t records = 192;
  const size_t labels = records + 5 * 9 + 4;
  const size_t code = labels + 4 + 4 + 16 + 4;
  const size_t names = code + be_get(good.data() + 28, 4);
  // Skips the records of the first three codes, 5 + 10 + 5 bytes, to reach the GOTO, whose length
  // byte is 8. The two assertions below catch a changed layout before the damages are aimed at
  // wrong offsets.
  const size_t goto_record = code + 5 + 10 + 5;
  ASSERT_EQ(good[goto_record], 8);
  ASSERT_EQ(names + 36, good.size());

  struct Damage {
    const char* what;
    void (*apply)(Bytes&, size_t value);
    size_t value;
  };
  auto cut = [](Bytes& b, size_t at) { b.resize(at); };
  // The damage functions are plain function pointers with one value, so offset and new contents
  // share it: the offset in the upper 32 bits, the contents in the lower. at() packs them.
  auto set16 = [](Bytes& b, size_t v) { put(b, v >> 32, v & 0xFFFF, 2); };
  auto set32 = [](Bytes& b, size_t v) { put(b, v >> 32, v & 0xFFFFFFFF, 4); };
  auto at = [](size_t offset, size_t value) { return (offset << 32) | value; };
  const size_t code_size = be_get(good.data() + 28, 4);
  // Offsets inside a 9-byte node record: the next node is at 5, so node 4's next set to 1 turns
  // the end of the list into a loop. 0x05FE puts length 5 over the first record's 4, and 0x0401
  // keeps the length but replaces the first code byte.
  const Damage damages[] = {
      {"cut in the header", cut, 100},
      {"header only", cut, 192},
      {"cut in the node records", cut, records + 20},
      {"cut in the labels", cut, labels + 10},
      {"cut in the code", cut, code + 7},
      {"cut in the names", cut, names + 30},
      {"empty file", cut, 0},
      {"code size one more", set32, at(28, code_size + 1)},
      {"code size one less", set32, at(28, code_size - 1)},
      {"huge code size", set32, at(28, 0x7FFFFFFF)},
      {"line count one more", set16, at(2, 5)},
      {"line count one less", set16, at(2, 3)},
      {"too many numeric names", set16, at(4, 200)},
      {"too many string names", set16, at(6, 9)},
      {"next node outside the table", set32, at(records + 2 * 9 + 5, 99)},
      {"next nodes in a cycle", set32, at(records + 4 * 9 + 5, 1)},
      {"goto to a node outside the table", set32, at(goto_record + 4, 99)},
      {"record length not its line", set16, at(code, 0x05FE)},
      {"record without LBEG", set16, at(code, 0x0401)},
      {"label record too long", set32, at(labels + 4, 200)},
      {"name in a pool the file lacks", set16, at(names, 0x8000)},
  };
  // The undamaged image has to load, or the refusals below would prove nothing.
  EXPECT_EQ(error_of([&] { load_program_image(good, nullptr); }), 0);
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    Bytes bad = good;
    d.apply(bad, d.value);
    small_program();  // something for the failed load to clear
    EXPECT_EQ(error_of([&] { load_program_image(bad, nullptr); }), 89);
    EXPECT_TRUE(cleared());
  }
}

TEST_F(ProgramFile, EveryInstructionIsDecodedByTheOpcodeTable) {
  const unsigned char debug = op::esc(op::DEBUG);
  const unsigned char on_goto = op::esc(op::ONGOTOQRT), erase = op::esc(op::ERASEQRT);
  // An IF's operand counts bytes from the end of the IF. With a one-byte ADD behind it, 0 lands on
  // ADD, 1 on LEND and 2 past the line; with LNI 5 behind it, 1 lands on the operand 5. For ON
  // GOTO, the bytes FF FE 00 01 are -131071, the last accepted line, and FF FE 00 00 are -131072.
  // 80 00 00 00 has no positive counterpart in 32 bits.
  struct Case {
    const char* what;
    Bytes code;
    bool loads;
  } cases[] = {
      {"a jump onto the line end", {op::LBEG, op::LNI, 1, op::IF, 1, op::ADD, op::LEND}, true},
      {"a jump onto the next instruction", {op::LBEG, op::LNI, 1, op::IF, 0, op::ADD, op::LEND}, true},
      {"a jump past the line end", {op::LBEG, op::LNI, 1, op::IF, 2, op::ADD, op::LEND}, false},
      {"a jump into an operand", {op::LBEG, op::IF, 1, op::LNI, 5, op::LEND}, false},
      {"an escape the table does not name", {op::LBEG, op::ESCAPE, 218, op::LEND}, false},
      {"a debugger sub-operation it names", {op::LBEG, op::ESCAPE, debug, 8, op::LEND}, true},
      {"a debugger sub-operation it does not name", {op::LBEG, op::ESCAPE, debug, 0, op::LEND}, false},
      // Jump targets: a node, or minus a line number 1 to 131071.
      {"an ON GOTO to a node", {op::LBEG, op::LNI, 1, op::ESCAPE, on_goto, 1, 0, 0, 0, 1, op::LEND}, true},
      {"an ON GOTO to minus a line", {op::LBEG, op::LNI, 1, op::ESCAPE, on_goto, 1, 0xFF, 0xFE, 0, 1, op::LEND}, true},
      {"an ON GOTO below minus the highest line",
       {op::LBEG, op::LNI, 1, op::ESCAPE, on_goto, 1, 0xFF, 0xFE, 0, 0, op::LEND}, false},
      {"an ON GOTO to the lowest number", {op::LBEG, op::LNI, 1, op::ESCAPE, on_goto, 1, 0x80, 0, 0, 0, op::LEND},
       false},
      {"an ERASE to the end", {op::LBEG, op::ESCAPE, erase, 0, 0, 0, 1, 0xFF, 0xFF, 0, 1, op::LEND}, true},
      {"an ERASE from the lowest number", {op::LBEG, op::ESCAPE, erase, 0x80, 0, 0, 0, 0, 0, 0, 1, op::LEND}, false},
  };
  // Escaped operations sit at 256 plus their code in the table. If 218 were ever given a name, the
  // unnamed-escape case would need another code.
  ASSERT_EQ(op_info(256 + 218).mnemonic, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clear_to_empty_level();
    enter(10, 1);
    // The bytes go in as they are and are saved unjudged; it is the load that must accept or
    // refuse them.
    enter_code(20, c.code);
    const Bytes image = program_file_image();
    clear_to_empty_level();
    EXPECT_EQ(error_of([&] { load_program_image(image, nullptr); }), c.loads ? 0 : 89);
    EXPECT_EQ(cleared(), !c.loads);
  }
}

TEST_F(ProgramFile, RandomDamageNeverLeavesAHalfProgram) {
  small_program();
  enter(40, 4, 300);
  const Bytes images[] = {program_file_image(), old_file(7784), old_file(7783), old_file(7777)};
  // A fixed seed makes a failing round repeatable. The shift drops the low bits, which repeat
  // quickly in a generator of this kind.
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  // The image is chosen by round modulo 4, cutting by modulo 5 and the number of changed bytes, 1
  // to 3, by modulo 3. These have no common factor, so each image meets each kind of damage.
  for (int round = 0; round < 400; ++round) {
    SCOPED_TRACE(round);
    const Bytes& good = images[round % 4];
    Bytes bad = good;
    if (round % 5 == 0) {
      bad.resize(next() % good.size());
    } else {
      for (int k = 0; k <= round % 3; ++k) bad[next() % bad.size()] = static_cast<unsigned char>(next());
    }
    const int e = error_of([&] {
      load_program_image(bad, nullptr);
      // Damage may go unnoticed by the load, which is allowed. Walking the tables afterwards
      // checks that an accepted program can still be read through.
      picture();
    });
    if (e != 0) {
      EXPECT_TRUE(e == 89 || e == 14 || e == 9136) << e;
      EXPECT_TRUE(cleared());
    }
  }
}

TEST_F(ProgramFile, LinksAreCheckedUnlessTheWriterVouchesForThem) {
  enter(10, 1);
  const int middle = enter(20, 2);
  enter(30, 3);
  uLTputnext(1, 3);  // node 2 drops out of the chain but stays in the table
  Bytes image = program_file_image();
  ASSERT_EQ(image[128 + 4], 1);
  clear_to_empty_level();
  load_program_image(image, nullptr);
  EXPECT_EQ(line_flags(middle) & ltflag::kUnlinked, 0);
  // The same image without the writer's mark: the loader now follows the links itself and flags
  // node 2, which no link reaches, while node 1 stays unflagged.
  image[128 + 4] = 0;
  clear_to_empty_level();
  load_program_image(image, nullptr);
  EXPECT_NE(line_flags(middle) & ltflag::kUnlinked, 0);
  EXPECT_EQ(line_flags(1) & ltflag::kUnlinked, 0);
  // Its code did not travel: it must not borrow another line's.
  EXPECT_EQ(uLTgetcode(middle), -1);
}

TEST_F(ProgramFile, FileThatIsNotAProgramGives89) {
  small_program();
  const std::string p = path("text.txt");
  // Read as a magic, "he" is 0x6865 or 26725, which no layout uses, and the 6 bytes are shorter
  // than even the smallest header of 16.
  write_file(p, Bytes{'h', 'e', 'l', 'l', 'o', '\n'});
  EXPECT_EQ(error_of([&] { load_program("!" + p); }), 89);
  EXPECT_TRUE(cleared());
}

}  // namespace
}  // namespace progfile_test
