// A package reads and writes the arguments of its call only through the
// user-subroutine functions.
#include <cstdint>
#include <vector>

#include "support/test_package_level.h"

namespace {

using call_test::body;
using call_test::Call;
using call_test::reached;

TEST_F(Call, NumbersAreReadByBothNumberingsAndStoredIntoTheVariable) {
  int a = number("A", 5);
  routine(7);
  call_numeric_variable(a);
  // routine() appends a plain numeric value wherever it is called, so -3 becomes the second
  // argument after A. With the 7 in front, uUSRnarg gives 3, while USRnarg leaves the routine
  // number out and gives 2.
  routine(-3);
  int64_t first = 0, last = 0, after = 0, wide = 0;
  int counted = 0, all = 0;
  body = [&] {
    first = USRfunction();
    counted = USRnarg();
    all = uUSRnarg();
    // USR numbering starts at 0 with the routine number, uUSR numbering at 1, so both calls read
    // the 7.
    EXPECT_EQ(USRnget(0), uUSRnget(1));
    last = USRnget(USRnarg());
    USRnput(1, -1);
    after = USRnget(1);
    wide = USRngetLFS(1);
  };
  EXPECT_EQ(call(), 0);
  EXPECT_EQ(var_get(uA), 0);  // the status of $CALL
  EXPECT_TRUE(reached);
  EXPECT_EQ(first, 7);
  EXPECT_EQ(counted, 2);
  EXPECT_EQ(all, 3);
  EXPECT_EQ(last, -3);
  EXPECT_EQ(after, -1);
  EXPECT_EQ(wide, -1);  // sign-extended into the whole cell
  EXPECT_EQ(value_of(a), -1);
}

TEST_F(Call, SixtyFourBitStoreAndDoubles) {
  int a = number("A", 0);
  routine(1);
  call_numeric_variable(a);
  double seen = 0;
  body = [&] {
    // The low half comes first, then the high half. Number 2 here and number 1 in USRfget below
    // both mean A.
    uUSRnputLFS(2, 0x89abcdefu, 0x01234567);
    seen = USRfget(1);
  };
  EXPECT_EQ(call(), 0);
  EXPECT_EQ(value_of(a), 0x0123456789abcdefLL);
  // The value needs 57 bits and a double holds 53, so the expected side goes through the same
  // rounding cast.
  EXPECT_EQ(seen, static_cast<double>(0x0123456789abcdefLL));

  call_start();
  routine(1);
  call_numeric_variable(a);
  body = [] { USRfput(1, 1e30); };
  // 1e30 is far beyond the 64-bit range of about 9.2e18. The error is raised out of call() instead
  // of coming back as status 37, and A keeps its earlier value.
  EXPECT_EQ(qrt_test::error_of([] { call(); }), 16);
  EXPECT_EQ(value_of(a), 0x0123456789abcdefLL);
}

TEST_F(Call, RecordCopiesDoNotDisturbTheAccumulator) {
  int a = number("A", 11);
  uA = var_make(99);
  call_numeric_variable(a);
  EXPECT_EQ(var_get(uA), 99);
  EXPECT_EQ(args[0].kind, kArgNumVar);
  EXPECT_EQ(var_get(args[0].cell), 11);
}

// A call whose body stops with an argument error: status 37, and the
// package does not go on.
struct Refusal {
  const char* what;
  // A plain function pointer, so the lambda of a case can't capture anything.
  void (*fn)();
};

TEST_F(Call, ArgumentErrorsEndTheCallWithStatus37) {
  // The records built below are 0 the value 4, 1 A, 2 S$ and 3 the literal. Template letters are
  // matched from record 0: "ENSXE" has a fifth letter for four records, and the last S of "ENSS"
  // meets the literal.
  const Refusal cases[] = {
      {"number beyond the last argument", [] { USRnget(USRnarg() + 1); }},
      {"negative argument", [] { USRnget(-1); }},
      {"number from a string", [] { USRnget(2); }},
      {"address of a number", [] { USRaddr(1); }},
      {"length of a number", [] { USRalen(1); }},
      {"store into a value", [] { USRnput(0, 1); }},
      {"store into a string", [] { USRnput(2, 1); }},
      {"string output to a literal", [] { USRsout(3); }},
      {"string output to a number", [] { USRsout(1); }},
      {"template longer than the call", [] { uUSRachk("ENSXE"); }},
      {"unknown template letter", [] { uUSRachk("EQ"); }},
      {"numeric letter on a string", [] { uUSRachk("EEE"); }},
      {"store letter on a value", [] { uUSRachk("N"); }},
      {"string variable letter on a literal", [] { uUSRachk("ENSS"); }},
      {"wrong count", [] { USRErNumArgs(); }},
      {"the package's own code", [] { uUSRerror(7); }},
      {"plain error", [] { USRerror(); }},
  };
  int a = number("A", 1);
  int s = string("S$", 10, "abc");
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.what);
    // Records outlive a call, so each case starts a new list; otherwise its arguments would land
    // behind those of the case before and the numbers in the table would be wrong.
    call_start();
    routine(4);
    call_numeric_variable(a);
    call_string_variable(s);
    call_string_literal(reinterpret_cast<const uint8_t*>("lit"), 3);
    body = c.fn;
    EXPECT_EQ(call(), 37);
    EXPECT_FALSE(reached);
    EXPECT_EQ(var_get(uA), 37);
  }
}

TEST_F(Call, TemplatesAcceptTheirKindsInEitherCase) {
  int a = number("A", 1);
  int s = string("S$", 10, "abc");
  routine(4);
  call_numeric_variable(a);
  call_string_variable(s);
  call_string_literal(reinterpret_cast<const uint8_t*>("lit"), 3);
  call_string(nullptr, 0, -1, kFormOther, 0, 0);
  // A template may be shorter than the call, even empty. X takes a variable, a literal or an
  // expression. The final s of "enSxs" takes the expression in record 4, although S refuses a
  // literal.
  for (const char* t : {"ENSXX", "enSxs", "EEXX", "e", ""}) {
    SCOPED_TRACE(t);
    body = [t] { uUSRachk(t); };
    EXPECT_EQ(call(), 0);
    EXPECT_TRUE(reached);
  }
}

TEST_F(Call, WholeStringVariableIsReadAndRewritten) {
  int s = string("S$", 20, "HELLO");
  routine(1);
  call_string_variable(s);
  std::string whole, part, cut;
  int32_t len = 0, room = 0, beyond = -1;
  body = [&] {
    len = USRalen(1);
    char buffer[32];
    USRstr(1, buffer, sizeof buffer);
    whole = buffer;
    // The size counts the terminating zero, so 3 leaves room for "HE".
    USRstr(1, buffer, 3);
    cut = buffer;
    // Ten characters are asked for from position 2, but only four exist. The returned count, not a
    // terminator, gives the length of the part.
    int32_t n = uUSRsget_part(2, buffer, 2, 10);
    part.assign(buffer, static_cast<std::size_t>(n));
    beyond = uUSRsget_part(2, buffer, 6, 10);
    room = USRsout(1);
    std::memcpy(USRaddr(1), "ABCDEFGH", 8);
    // The copy above changes bytes only; this call makes the variable's length 8.
    USRsfix(1, 8);
  };
  EXPECT_EQ(call(), 0);
  EXPECT_EQ(len, 5);
  EXPECT_EQ(whole, "HELLO");
  EXPECT_EQ(cut, "HE");
  EXPECT_EQ(part, "ELLO");
  EXPECT_EQ(beyond, 0);
  EXPECT_EQ(room, 20);
  EXPECT_EQ(text_of(s), "ABCDEFGH");
}

struct PartCase {
  const char* what;
  uint32_t form;
  int32_t first, second;  // positions of the part in "HELLO"
  int32_t written;
  int32_t room;           // what USRsout gives (DIM 20)
  const char* after;
};

TEST_F(Call, PartsOfAStringVariableTakeOutputByTheirForm) {
  // Room is the width of the part for a substring, 4 - 3 + 1 = 2, and the rest of the DIM for a
  // part to the end, 20 - 3 + 1 = 18. A write that doesn't fill the part cuts the variable after
  // the last byte written: one byte at 3 leaves "HEx".
  const PartCase cases[] = {
      {"short write into a substring ends the variable", kFormSubstring, 3, 4, 1, 2, "HEx"},
      {"full write into a substring keeps the length", kFormSubstring, 3, 4, 2, 2, "HExxO"},
      {"substring at the end grows the variable", kFormSubstring, 5, 8, 4, 4, "HELLxxxx"},
      {"from a position to the end", kFormToEnd, 3, 0, 4, 18, "HExxxx"},
      {"more than the room is cut to it", kFormSubstring, 2, 3, 9, 2, "HxxLO"},
  };
  for (const PartCase& c : cases) {
    SCOPED_TRACE(c.what);
    int s = string("S$", 20, "HELLO");
    call_start();
    routine(1);
    // A substring's length comes from its positions even past the end of the text: 5 to 8 gives 4,
    // though "HELLO" has one character there.
    int32_t length = c.form == kFormToEnd ? 5 - c.first + 1 : c.second - c.first + 1;
    call_string(uSpos(s) + c.first - 1, length, s, c.form, c.first, c.second);
    int32_t room = -1;
    body = [&] {
      room = USRsout(1);
      // The fill must stop at the room, or it would overwrite the "LO" behind the part. USRsfix
      // still gets the full 9 and has to cut it itself.
      std::memset(USRaddr(1), 'x', static_cast<std::size_t>(std::min(c.written, room)));
      USRsfix(1, c.written);
    };
    EXPECT_EQ(call(), 0);
    EXPECT_EQ(room, c.room);
    EXPECT_EQ(text_of(s), c.after);
  }
}

TEST_F(Call, PutIntoAStringStaysInsideItsLength) {
  int s = string("S$", 20, "HELLO");
  routine(1);
  call_string_variable(s);
  body = [] { uUSRsput_part(2, "ab", 4, 2); };
  EXPECT_EQ(call(), 0);
  EXPECT_EQ(text_of(s), "HELab");

  body = [] { uUSRsput_part(2, "xyz", 4, 3); };  // would end at 6 of 5
  EXPECT_EQ(call(), 37);
  // A put that doesn't fit is refused whole: "xy" would have fitted at 4 and 5, yet "ab" is still
  // there.
  EXPECT_EQ(text_of(s), "HELab");

  body = [] { uUSRsput_part(2, "x", 0, 1); };  // before the first character
  EXPECT_EQ(call(), 37);
  EXPECT_EQ(text_of(s), "HELab");
}

TEST_F(Call, ExpressionArgumentIsReadOnly) {
  char text[] = "temp";
  routine(1);
  call_string(reinterpret_cast<uint8_t*>(text), 4, -1, kFormOther, 0, 0);
  call_string_literal(reinterpret_cast<const uint8_t*>("literal"), 7);
  int32_t room = -1;
  std::string read;
  body = [&] {
    // An expression reports no room and the call goes on, whereas the same question about a
    // literal ends the call with status 37.
    room = USRsout(1);
    read.assign(USRaddr(2), static_cast<std::size_t>(USRalen(2)));
  };
  EXPECT_EQ(call(), 0);
  EXPECT_EQ(room, 0);
  EXPECT_EQ(read, "literal");
}

TEST_F(Call, StringVariableWithoutDataIsError38) {
  // The lookup enters the name without giving it data, which string() would do.
  int s = uSSTlkup("E$", 2);
  routine(1);
  call_string_variable(s);
  body = [] { USRaddr(1); };
  EXPECT_EQ(qrt_test::error_of([] { call(); }), 38);
}

TEST_F(Call, StringDataIsFoundAgainAfterItMoves) {
  int s = string("S$", 8, "ABC");
  routine(1);
  call_string_variable(s);
  // The data of the variable moves after the record was built.
  int32_t moved = uSalloc(8);
  ASSERT_GT(moved, 0);
  std::memcpy(uSloc(static_cast<uint32_t>(moved)), "XYZ", 3);
  // Only the location changes and the record keeps what it was built with, so USRaddr must look
  // the variable up again to find "XYZ".
  uSSTploc(s, static_cast<uint32_t>(moved));
  std::string read;
  body = [&] { read.assign(USRaddr(1), 3); };
  EXPECT_EQ(call(), 0);
  EXPECT_EQ(read, "XYZ");
}

// A test array of 2 x 3 cells behind the array hooks.
std::vector<int64_t> cells;
// The callers index cells right after this, so they depend on uRTERR not returning.
void check(int32_t i, int32_t j) {
  if (i < 0 || i > 1 || j < 0 || j > 2) uRTERR(31);
}
// The value travels in the accumulator, and cells lie row by row: element (1,1) is cell 1 * 3 + 1
// = 4, which holds 5.
void get2(int, int32_t i, int32_t j) {
  check(i, j);
  uA = var_make(cells[static_cast<std::size_t>(i * 3 + j)]);
}
void put2(int, int32_t i, int32_t j) {
  check(i, j);
  cells[static_cast<std::size_t>(i * 3 + j)] = var_get(uA);
}
// One subscript means row 0, so 0 to 2 are valid.
void get1(int v, int32_t i) { get2(v, 0, i); }
void put1(int v, int32_t i) { put2(v, 0, i); }

TEST_F(Call, ArrayElementsAreReadAndStoredThroughTheArrayAccess) {
  cells = {1, 2, 3, 4, 5, 6};
  // The hooks must be in place before the element records are built, because building one already
  // uses them.
  call_array_hooks() = CallArrayHooks{get1, get2, put1, put2};
  int m = number("M", 0);
  routine(1);
  call_element1(m, 2);
  call_element2(m, 1, 1);
  call_numeric_variable(m);
  int32_t one = 0, two = 0, direct = 0;
  body = [&] {
    one = USRnget(1);
    two = USRnget(2);
    USRnput(1, 30);
    USRnput(2, 50);
    // Argument 3 is M as a whole, so the package picks the element itself: (1,2) is cell 5.
    direct = USRa2get(3, 1, 2);
  };
  EXPECT_EQ(call(), 0);
  EXPECT_EQ(one, 3);
  EXPECT_EQ(two, 5);
  EXPECT_EQ(direct, 6);
  EXPECT_EQ(cells, (std::vector<int64_t>{1, 2, 30, 4, 50, 6}));

  body = [] { USRa1get(3, 7); };
  EXPECT_EQ(qrt_test::error_of([] { call(); }), 31);
  body = [] { USRa1get(1, 0); };  // an element names no array
  EXPECT_EQ(call(), 37);
  call_start();
  // A bad subscript is raised while the record is built, before any call().
  EXPECT_EQ(qrt_test::error_of([&] { call_element2(m, 2, 0); }), 31);
}

TEST_F(Call, ElementArgumentWithoutArrayAccessIsRefused) {
  call_array_hooks() = CallArrayHooks{};
  int m = number("M", 0);
  routine(1);
  EXPECT_EQ(qrt_test::error_of([&] { call_element1(m, 0); }), 31);
}

TEST_F(Call, StringVariableByItsNumberOutsideTheCall) {
  int s = string("S$", 6, "abc");
  int none = uSSTlkup("N$", 2);
  UsrStringVar v{};
  ASSERT_EQ(usr_string_var(s, &v), 1);
  EXPECT_EQ(std::string(v.data, static_cast<std::size_t>(v.length)), "abc");
  EXPECT_EQ(v.capacity, 6);
  // A length above the capacity is cut to it, 99 to 6, and still counts as success.
  EXPECT_EQ(usr_string_var_fix(s, 99), 0);
  EXPECT_EQ(uSSTclen(s), 6u);
  for (int32_t number : {none, -1, 100000}) {
    EXPECT_EQ(usr_string_var(number, &v), 0);
    EXPECT_EQ(usr_string_var_fix(number, 1), -1);
  }
}

TEST_F(Call, VariableNumbersOfTheArguments) {
  int a = number("A", 1);
  int s = string("S$", 8, "HELLO");
  routine(1);
  call_numeric_variable(a);
  // The part starts at character 2, so its address is one byte past the start of the data.
  call_string(uSpos(s) + 1, 3, s, kFormSubstring, 2, 4);
  call_label(1234);
  int32_t nv = -1, sv = -1, start = -1, node = -1;
  body = [&] {
    nv = USRvarno(1);
    sv = uUSRsno(3);
    start = USRsub1(2);
    node = USRsno(3);
    // This ends the call, so it must stay last; the values above are stored by then.
    USRsno(1);
  };
  EXPECT_EQ(call(), 37);  // USRsno of a number
  EXPECT_EQ(nv, a);
  EXPECT_EQ(sv, s);
  EXPECT_EQ(start, 2);
  EXPECT_EQ(node, 1234);
  // The parameter is a kind code, not an argument number, so no call is needed. A literal counts
  // as a string here.
  EXPECT_EQ(uUSRisSvar(kArgLiteral), 1);
  EXPECT_EQ(uUSRisSvar(kArgNumValue), 0);
}

}  // namespace
