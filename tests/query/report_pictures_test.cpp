// Pictures and date items in the query reports: tilde pictures, the type's
// own format for each date and time type in both date orders, and the
// picture errors.
#include "files/status_blocks.h"
#include "support/query_report.h"

namespace {

using qrt_test::Customer;
using qrt_test::DictBuilder;
using qrt_test::QueryReport;

class ReportPictures : public QueryReport {
 protected:
  // The first line after the dashes.
  std::string first_line() {
    const std::string body = report_body();
    return body.substr(0, body.find('\n'));
  }
  // The customer dictionary with one more field at 39, inside NOTE (fields
  // are keyed by position, so no two start at one byte), 4 bytes unless
  // the field says.
  void with_field(DictBuilder::Field f, int date_order = 0) {
    DictBuilder d = dictionary();
    d.date_order = date_order;
    d.vari("PICV", 'A', 14, 0, "\"~$****.**~*~ ~\"");
    d.vari("NUMPIC", '4', 9, 0, "1");
    f.position = 39;
    if (f.storage == 0) f.storage = 4;
    d.field("CUSTF", f);
    write_dictionary(d);
  }
  // One customer whose bytes from 39 hold value in 4 bytes, or text.
  void write_value(int64_t value, const std::string& text = "") {
    write_customers({{"C1", "One", "N", 100}}, [&](std::string& r) {
      if (!text.empty()) {
        r.replace(39, text.size(), text);
        return;
      }
      for (int i = 0; i < 4; ++i) r[static_cast<std::size_t>(39 + i)] = static_cast<char>(value >> (24 - 8 * i));
    });
  }
};

// Each date and time type prints its value through its own directive, in
// the dictionary's digit order.
TEST_F(ReportPictures, DateTypesInBothOrders) {
  struct Case {
    char type;
    int length;
    int64_t value;
    const char* day_first;
    const char* month_first;
    const char* window = "";
  } cases[] = {
      {'D', 6, 970305, "05/03/97", "03/05/97"},          // 21
      {'T', 8, 93015, "09:30:15", "09:30:15"},           // 22
      {'J', 8, uJDi(97, 3, 5), "05/03/97", "03/05/97"},    // 23, a day number
      {'J', 10, uJDi(97, 3, 5), "05/03/1997", "03/05/1997"},
      {'Z', 11, 970305, "05-Mar-1997", "Mar 05,1997", "1950"},  // 26, the date as text
      {'Y', 5, 970305, "03/97", "03/97"},                // 24
      {'M', 5, 970305, "05/03", "05/03"},                // 25
      {'E', 10, 19970305, "05/03/1997", "03/05/1997"},   // 27
      {'s', 10, 0, "05/03/1997", "03/05/1997"},          // 28, held as text
  };
  for (const Case& c : cases) {
    for (int order : {0, 1}) {
      SCOPED_TRACE(std::string(1, c.type) + (order ? " month first" : " day first"));
      const bool text = c.type == 's';
      with_field({.name = "WHEN", .type = c.type, .length = c.length, .storage = text ? 10 : 0}, order);
      write_value(c.value, text ? "1997-03-05" : "");
      if (*c.window) setenv("BBDATEWINDOW", c.window, 1);
      ASSERT_EQ(query("LIST WHEN FROM CUST"), 77) << block();
      unsetenv("BBDATEWINDOW");
      EXPECT_EQ(first_line(), "  " + std::string(order ? c.month_first : c.day_first));
      expect_program_relists("LIST WHEN FROM CUST");
    }
  }
}

// A tilde picture puts its literal prefix before the digit positions, fills
// the unused ones with its second character, and a SUM column is two
// positions wider; a picture can be held in a text variable.
TEST_F(ReportPictures, TildePictures) {
  struct Case {
    const char* picture;
    const char* query;
    int64_t amount;
    std::string shown;  // the line after the dashes
  } cases[] = {
      {"~$****.**~*~ ~", "LIST PAMT FROM CUST", 1234, "  $  12.34"},
      {"~$****.**~*~0~", "LIST PAMT FROM CUST", 1234, "  $0012.34"},
      {"PICV", "LIST PAMT FROM CUST", 1234, "  $  12.34"},
      {"~$****.**~*~ ~", "LIST SUM PAMT FROM CUST", 1234, "  $    12.34"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.picture) + " " + c.query);
    with_field({.name = "PAMT", .type = '4', .length = 9, .decimals = 2, .picture = c.picture});
    write_value(c.amount);
    ASSERT_EQ(query(c.query), 77) << block();
    EXPECT_EQ(first_line(), c.shown) << read(in_data("OUT"));
  }
}

// A picture whose "~" are out of place, or whose mask has no digit
// position, ends the compile with message 407 and its sub-code; a picture
// naming no variable, or a variable that is not text, with 859 or 860.
TEST_F(ReportPictures, BadTildePicturesEndTheCompile) {
  struct Case {
    const char* picture;
    int place;
    int message = 407;
  } cases[] = {{"~$***~*~ ~x", 5},      {"~$***~*~~ ~", 5},      {"~$***~**~ ~", 5}, {"~$...~*~ ~", 6},
               {"NOPIC", 21, 859}, {"NUMPIC", 22, 860}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.picture);
    with_field({.name = "PAMT", .type = '4', .length = 9, .decimals = 2, .picture = c.picture});
    write_value(100);
    EXPECT_EQ(query("LIST PAMT FROM CUST"), c.message);
    const std::string b = str("S$");
    ASSERT_GE(b.size(), 256u);
    EXPECT_EQ(b[235], c.place);
    EXPECT_TRUE(range_empty());
  }
}

}  // namespace
