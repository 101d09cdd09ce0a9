// Field conversions between BASIC records and ODBC value buffers, both ways,
// as tables of fields; the buffers are laid out and read as the driver sees
// them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "packages/odbc/odbc_values.h"

namespace {

using Bytes = std::vector<unsigned char>;

SQL_FIELD field(uint8_t type, uint16_t length, uint8_t decimal = 0, char pad = ' ') {
  return SQL_FIELD{length, type, decimal, 0, pad};
}

class OdbcValues : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("ExportUS");
    unsetenv("ExportUSOut");
    unsetenv("ExportDebug");
    odbc_values_reset();
  }
  void TearDown() override { SetUp(); }
};

TEST_F(OdbcValues, BindingTypesAndSizes) {
  const struct {
    SQL_FIELD f;
    SQLSMALLINT c, sql;
    int in, out;
  } cases[] = {
      {field(kFieldFixed, 10), SQL_C_CHAR, SQL_CHAR, 10, 11},
      {field(kFieldVariable, 6), SQL_C_CHAR, SQL_VARCHAR, 7, 7},
      {field(kFieldUnsigned, 4), SQL_C_LONG, SQL_INTEGER, 4, 4},
      {field(kFieldSigned, 2), SQL_C_LONG, SQL_INTEGER, 4, 4},
      {field(kFieldUnsigned, 5), SQL_C_DOUBLE, SQL_DOUBLE, 8, 8},
      {field(kFieldUnsigned, 2, 1), SQL_C_DOUBLE, SQL_DOUBLE, 8, 8},
      {field(kFieldDate, 4), SQL_C_CHAR, SQL_CHAR, 23, 24},
      {field(kFieldDateTimeX, 8), SQL_C_CHAR, SQL_CHAR, 23, 24},
      {field(kFieldBoolean, 1), SQL_C_CHAR, SQL_VARCHAR, 1, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.f.type) * 100 + c.f.length);
    EXPECT_EQ(ConvertTypeToODBC_C(c.f), c.c);
    EXPECT_EQ(ConvertCtoSQL(c.f), c.sql);
    EXPECT_EQ(input_value_size(c.f), c.in);
    EXPECT_EQ(output_value_size(c.f), c.out);
  }
}

// A10 N4 S8.2 D B: longs at multiples of 4, doubles of 8; never smaller than
// either binding uses.
TEST_F(OdbcValues, LayoutAlignsNumbers) {
  const SQL_FIELD f[] = {field(kFieldFixed, 10), field(kFieldUnsigned, 4), field(kFieldSigned, 8, 2),
                         field(kFieldDate, 4), field(kFieldBoolean, 1)};
  std::size_t at[5];
  EXPECT_EQ(buffer_layout(5, f, at), 50u);
  EXPECT_EQ(at[0], 0u);
  EXPECT_EQ(at[1], 12u);
  EXPECT_EQ(at[2], 16u);
  EXPECT_EQ(at[3], 24u);
  EXPECT_EQ(at[4], 48u);
}

// One field into the buffer (execute) and the value the driver sees.
struct In {
  SQL_FIELD f;
  Bytes record;
  std::string text;  // for a C_CHAR value: the bytes up to its size
  double number;     // for a long or double value
  SQLLEN length;     // the length word
};

void run_in(const In& c, const ValueModes& modes = {}) {
  std::size_t at = 0;
  Bytes buffer(64, 0xAA);
  SQLLEN len = bound_length(c.f);
  unpack(c.record.data(), 1, &c.f, &at, buffer.data(), &len, modes);
  EXPECT_EQ(len, c.length);
  switch (ConvertTypeToODBC_C(c.f)) {
    case SQL_C_LONG: {
      int32_t v;
      std::memcpy(&v, buffer.data(), 4);
      EXPECT_EQ(v, c.number);
      break;
    }
    case SQL_C_DOUBLE: {
      double v;
      std::memcpy(&v, buffer.data(), 8);
      EXPECT_DOUBLE_EQ(v, c.number);
      break;
    }
    default:
      EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.data()), c.text.size()), c.text);
      // A variable string ends at its NUL.
      if (c.f.type == kFieldVariable) {
        EXPECT_EQ(buffer[c.text.size()], 0);
      }
  }
}

TEST_F(OdbcValues, RecordFieldsToParameters) {
  const In cases[] = {
      {field(kFieldFixed, 4), {'a', 'b', ' ', ' '}, "ab  ", 0, 4},
      {field(kFieldVariable, 4), {'a', 'b', ' ', ' '}, "ab  ", 0, SQL_NTS},
      {field(kFieldUnsigned, 2), {0xFF, 0xFE}, "", 65534, 2},
      {field(kFieldSigned, 2), {0xFF, 0xFE}, "", -2, 2},
      {field(kFieldSigned, 4), {0x80, 0, 0, 0}, "", -2147483648.0, 4},
      {field(kFieldUnsigned, 8, 2), {0, 0, 0, 0, 0, 0, 0x04, 0xC9}, "", 12.25, 8},
      {field(kFieldSigned, 8, 2), {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFB, 0x37}, "", -12.25, 8},
      {field(kFieldUnsigned, 2, 1), {0, 0x7B}, "", 12.3, 2},
      {field(kFieldSigned, 10), {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "", -1, 10},
      // Dates: 0 with no time is 23 blanks; date 0 with a time is 1900-01-01.
      {field(kFieldDate, 4), {0, 0, 0, 0}, std::string(23, ' '), 0, 23},
      {field(kFieldDate, 4), {0x01, 0x34, 0xDB, 0x4F}, "2024-12-31 00:00:00.000", 0, 23},
      {field(kFieldDateTime, 8), {0, 0, 0, 0, 0, 0x01, 0xE0, 0x78}, "1900-01-01 12:30:00.000", 0, 23},
      // The second forms send no date yet.
      {field(kFieldDateJ, 4), {0x01, 0x34, 0xDB, 0x4F}, std::string(23, ' '), 0, 23},
      {field(kFieldDateTimeX, 8), {0x01, 0x34, 0xDB, 0x4F, 0, 0x01, 0xE0, 0x78}, std::string(23, ' '), 0, 23},
      {field(kFieldBoolean, 1), {'Y'}, "1", 0, 1},
      {field(kFieldBoolean, 1), {'y'}, "0", 0, 1},
  };
  for (const In& c : cases) {
    SCOPED_TRACE(int(c.f.type) * 100 + c.f.length);
    run_in(c);
  }
}

// Trailing blanks of a variable string go only in QDMTOODBC mode or with
// trimming on; a field marked NULL has SQL_NULL_DATA.
TEST_F(OdbcValues, VariableStringTrimmingAndNull) {
  const In c{field(kFieldVariable, 4), {'a', 'b', ' ', 0}, "ab", 0, SQL_NTS};
  for (ValueModes m : {ValueModes{true, false}, ValueModes{false, true}}) run_in(c, m);
  run_in(In{field(kFieldVariable, 4), {'a', 'b', ' ', ' '}, "ab  ", 0, SQL_NTS});
  In null = c;
  null.f.isNull = 1;
  null.length = SQL_NULL_DATA;
  null.text = "ab  ";
  null.record = {'a', 'b', ' ', ' '};
  run_in(null);
}

TEST_F(OdbcValues, ExportUsSwapsMonthAndDay) {
  setenv("ExportUS", "1", 1);
  odbc_values_reset();
  char text[24];
  load_date(kFieldDateTime, 20240312, 235959, text);
  EXPECT_STREQ(text, "2024-12-03 23:59:59.000");
}

// One column from the buffer (fetch) into the record.
struct Out {
  SQL_FIELD f;
  Bytes value;  // what the driver wrote
  SQLLEN returned;
  Bytes record;
  int null;
};

void run_out(const Out& c, const ValueModes& modes = {}) {
  SQL_FIELD f = c.f;
  std::size_t at = 0;
  Bytes buffer(64, 0);
  if (!c.value.empty()) std::memcpy(buffer.data(), c.value.data(), c.value.size());
  Bytes record(c.record.size(), 0xAA);
  pack(record.data(), 1, &f, &at, buffer.data(), &c.returned, modes);
  EXPECT_EQ(record, c.record);
  EXPECT_EQ(f.isNull, c.null);
}

Bytes dbl(double d) {
  Bytes b(8);
  std::memcpy(b.data(), &d, 8);
  return b;
}
Bytes lng(int32_t v) {
  Bytes b(4);
  std::memcpy(b.data(), &v, 4);
  return b;
}
Bytes txt(const std::string& s) { return Bytes(s.begin(), s.end()); }

TEST_F(OdbcValues, ColumnsToRecordFields) {
  const Out cases[] = {
      {field(kFieldSigned, 8, 2), dbl(-12.25), 8, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFB, 0x37}, 0},
      {field(kFieldSigned, 8, 2), dbl(0.005), 8, {0, 0, 0, 0, 0, 0, 0, 1}, 0},
      {field(kFieldUnsigned, 2, 1), dbl(12.34), 8, {0, 0x7B}, 0},
      // Too wide: the low bytes; negative into unsigned, huge and NaN clamp.
      {field(kFieldUnsigned, 1), lng(300), 4, {0x2C}, 0},
      {field(kFieldUnsigned, 5), dbl(2199023255552.0 + 7), 8, {0, 0, 0, 0, 7}, 0},
      {field(kFieldUnsigned, 5), dbl(-5), 8, {0, 0, 0, 0, 0}, 0},
      {field(kFieldUnsigned, 8, 1), dbl(1e30), 8, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0},
      {field(kFieldSigned, 8, 1), dbl(-1e30), 8, {0x80, 0, 0, 0, 0, 0, 0, 1}, 0},
      {field(kFieldSigned, 5), dbl(std::nan("")), 8, {0, 0, 0, 0, 0}, 0},
      {field(kFieldSigned, 10), dbl(-1), 8, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0},
      {field(kFieldSigned, 2), lng(-2), 4, {0xFF, 0xFE}, 0},
      {field(kFieldUnsigned, 4), lng(7), SQL_NULL_DATA, {0, 0, 0, 0}, 1},
      // Strings: blanks behind; a NULL fixed string is blanks.
      {field(kFieldFixed, 5), txt("ab"), 2, txt("ab   "), 0},
      {field(kFieldFixed, 5), txt("abc"), SQL_NULL_DATA, txt("     "), 1},
      {field(kFieldFixed, 3), txt("abcdef"), 6, txt("abc"), 0},  // the driver's length beyond the field
      {field(kFieldVariable, 6, 0, '*'), txt("abc"), 3, txt("abc***"), 0},
      {field(kFieldVariable, 4, 0, '\0'), txt("ab"), 2, {'a', 'b', 0, 0}, 0},
      // Dates and Booleans.
      {field(kFieldDate, 4), txt("2024-03-12"), 10, {0x01, 0x34, 0xD7, 0xB8}, 0},
      {field(kFieldDateTime, 8), txt("1900-01-01 12:30:00.000"), 23, {0x01, 0x21, 0xEB, 0x25, 0, 0x01, 0xE0, 0x78}, 0},
      {field(kFieldDate, 4), txt("2024-03-12"), SQL_NULL_DATA, {0, 0, 0, 0}, 1},
      {field(kFieldDateTimeX, 8), txt("2024-03-12 12:30:00"), 19, {0, 0, 0, 0, 0, 0x01, 0xE0, 0x78}, 0},
      {field(kFieldDate, 4), txt("20"), 2, {0x01, 0x31, 0x2D, 0x00}, 0},  // a short text: what it holds
      {field(kFieldBoolean, 1), txt("1"), 1, txt("Y"), 0},
      {field(kFieldBoolean, 1), txt("0"), 1, txt("N"), 0},
      {field(kFieldBoolean, 1), txt("T"), 1, txt("N"), 0},
      {field(kFieldBoolean, 1), txt(""), 0, txt("N"), 0},
  };
  for (const Out& c : cases) {
    SCOPED_TRACE(int(c.f.type) * 100 + c.f.length);
    run_out(c);
  }
  // In QDMTOODBC mode the blank tail of a variable string is NUL.
  run_out({field(kFieldVariable, 4), txt("ab "), 3, {'a', 'b', 0, 0}, 0}, ValueModes{true, false});
}

TEST_F(OdbcValues, ExportUsOutStoresDayBeforeMonth) {
  setenv("ExportUSOut", "1", 1);
  odbc_values_reset();
  int32_t d = 0, t = 0;
  store_date(kFieldDate, "2024-03-12", 10, &d, &t);
  EXPECT_EQ(d, 20241203);
}

}  // namespace
