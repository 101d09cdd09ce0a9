// Menus of the WINDOWS package at the prompt: a program defines menus and
// runs them while the test types the keys, and reads the results and the
// screen back through the screen model.
#include "support/pty_session.h"
#include "support/screen_model.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <memory>
#include <string>
#include <vector>

using qrt_test::PtySession;
using qrt_test::SessionOptions;

namespace {

// BASIC statements that leave the counted list of items in var (each item's
// length byte, its text, then a 0 byte), built by substring assignment; a
// statement group of at most per items each.
std::vector<std::string> list_lines(const std::string& var, const std::vector<std::string>& items, int per = 4) {
  std::vector<std::string> lines;
  std::string s;
  int at = 1, n = 0;
  for (const std::string& i : items) {
    s += var + "(" + std::to_string(at) + "," + std::to_string(at) + ")=CHR$(" + std::to_string(i.size()) + ") \\ ";
    s += var + "(" + std::to_string(at + 1) + "," + std::to_string(at + static_cast<int>(i.size())) + ")=\"" + i +
         "\" \\ ";
    at += 1 + static_cast<int>(i.size());
    if (++n % per == 0) {
      lines.push_back(s.substr(0, s.size() - 3));
      s.clear();
    }
  }
  s += var + "(" + std::to_string(at) + "," + std::to_string(at) + ")=CHR$(0)";
  lines.push_back(s);
  return lines;
}
std::string list_into(const std::string& var, const std::vector<std::string>& items) {
  std::string s;
  for (const std::string& l : list_lines(var, items, 100)) s += l;
  return s;
}

class MenusSession : public ::testing::Test {
 protected:
  void SetUp() override {
    SessionOptions o;
    o.windows = true;
    o.env = {{"BBOPTIMISE", "3"}};
    s_ = std::make_unique<PtySession>(std::move(o));
    ASSERT_TRUE(s_->start()) << s_->error();
    ASSERT_TRUE(s_->wait_prompt()) << s_->raw();
  }
  void TearDown() override {
    s_->signal(SIGTERM);
    s_->wait_exit();
  }
  void type(const std::string& line) {
    s_->type_line(line);
    ASSERT_TRUE(s_->wait_prompt()) << line << "\n" << s_->raw();
  }
  // Waits until the screen shows text, then types keys.
  void when_shown(const std::string& text, const std::string& keys) {
    ASSERT_TRUE(s_->wait_until([&] { return s_->screen().text().find(text) != std::string::npos; }))
        << text << "\n" << s_->screen().text();
    s_->type(keys);
  }
  bool shows(const std::string& text) {
    return s_->wait_until([&] { return s_->screen().text().find(text) != std::string::npos; });
  }
  std::unique_ptr<PtySession> s_;
};

TEST_F(MenusSession, TableLimitsAndKeyNumbers) {
  type("10 DIM I$(100),N$(2)");
  type("20 WMAKE \"W\",5,10,10,30,1,E \\ " + list_into("I$", {"Open", "Save"}));
  type("30 MCREATE \"M1\",\"W\",\"\",I$,\"\",0,E \\ PRINT \"C1\";E");
  type("40 MCREATE \"m1\",\"W\",\"\",I$,\"\",0,E \\ PRINT \"C2\";E");
  type("50 MCREATE \"M2\",\"NOWIN\",\"\",I$,\"\",0,E \\ PRINT \"C3\";E");
  type("60 MFKEY \"M1\",0,1,E \\ MFKEY \"M1\",40,1,E2 \\ MFKEY \"M1\",39,1,E3 \\ PRINT \"K\";E;E2;E3");
  type("70 MFKEY \"NONE\",1,1,E \\ MDELETE \"NONE\",E2 \\ PRINT \"U\";E;E2");
  type("80 FOR I=1 TO 39 \\ N$(1,1)=CHR$(65+INT(I/26)) \\ N$(2,2)=CHR$(65+I-26*INT(I/26))");
  type("85 MCREATE N$,\"W\",\"\",I$,\"\",0,E");
  type("90 IF E THEN PRINT \"AT\";I;E");
  type("100 NEXT I \\ MCREATE \"ONE MORE\",\"W\",\"\",I$,\"\",0,E \\ PRINT \"C4\";E");
  type("110 END");
  s_->type_line("RUN");
  for (const char* want : {"C1 0", "C2 2", "C3 2", "K 5  5  0", "U 1  1", "C4 9"})
    EXPECT_TRUE(shows(want)) << want << "\n" << s_->screen().text();
  EXPECT_EQ(s_->screen().text().find("\nAT"), std::string::npos) << s_->screen().text();
}

TEST_F(MenusSession, ChoosingWithKeysPrefixesAndFunctionKeys) {
  type("10 DIM I$(100),T$(20)");
  type("20 WMAKE \"W\",5,10,10,30,1,E \\ " + list_into("I$", {"!Files", "Open", "Save"}));
  type("30 MCREATE \"M1\",\"W\",\"\",I$,\"\",0,E");
  type("40 X=2 \\ MACTION \"M1\",X,E \\ PRINT \"A1\";X;E");
  type("50 X=0 \\ MACTION \"M1\",X,E \\ PRINT \"A2\";X;E");
  type("60 MFKEY \"M1\",1,99 \\ MFKEY \"M1\",15,77 \\ X=0 \\ MACTION \"M1\",X,E \\ PRINT \"A3\";X");
  type("70 X=0 \\ MACTION \"M1\",X,E \\ PRINT \"A4\";X");
  type("80 X=0 \\ MACTION \"M1\",X,E \\ PRINT \"A5\";X");
  type("90 " + list_into("I$", {"Save", "Search", "Sample"}) + " \\ MCREATE \"M3\",\"W\",\"\",I$,\"\",0,E");
  type("100 X=0 \\ MACTION \"M3\",X,E,T$ \\ PRINT \"A6\";X;T$");
  type("110 X=1 \\ MACTION \"M3\",X,E,T$,C \\ PRINT \"A7\";X;C");
  type("120 WDELETE \"W\",E \\ X=0 \\ MACTION \"M1\",X,E \\ PRINT \"A8\";E");
  type("130 END");
  s_->type_line("RUN");
  // Item 2 of the selectable ones is "Save"; "Files" is shown, never chosen.
  when_shown("Files", "\r");
  EXPECT_TRUE(shows("A1 2  0")) << s_->screen().text();
  // From "Open", up rings the bell: "Files" cannot be current.
  when_shown("A1 2", "\x1b[A\r");
  EXPECT_TRUE(shows("A2 1  0")) << s_->screen().text();
  when_shown("A2 1", "\x1e\x71");
  EXPECT_TRUE(shows("A3 99")) << s_->screen().text();
  when_shown("A3 99", "\x1e\x70");
  EXPECT_TRUE(shows("A4 77")) << s_->screen().text();
  when_shown("A4 77", "\x7f");
  EXPECT_TRUE(shows("A5 0")) << s_->screen().text();
  when_shown("A5 0", "sa\r");
  EXPECT_TRUE(shows("A6 3 Sample")) << s_->screen().text();
  // "x" matches nothing: the bell, and the current item stays.
  const std::size_t before = s_->raw().size();
  when_shown("A6 3", "x\r");
  EXPECT_TRUE(shows("A7 1  1")) << s_->screen().text();
  EXPECT_NE(s_->raw().find('\a', before), std::string::npos);
  EXPECT_TRUE(shows("A8-1")) << s_->screen().text();
}

TEST_F(MenusSession, PagesOfALongListAndTheScrollMarker) {
  std::vector<std::string> items;
  for (int i = 1; i <= 30; ++i) items.push_back("ITEM" + std::string(i < 10 ? "0" : "") + std::to_string(i));
  type("10 DIM I$(300)");
  type("20 WMAKE \"W\",2,2,12,20,9,E");
  int line = 30;
  for (const std::string& l : list_lines("I$", items)) type(std::to_string(line++) + " " + l);
  type("40 MCREATE \"M\",\"W\",\"\",I$,\"\",0,E \\ X=0 \\ MACTION \"M\",X,E \\ PRINT \"R\";X");
  type("50 END");
  s_->type_line("RUN");
  ASSERT_TRUE(shows("ITEM10")) << s_->screen().text();
  // The frame's right line is column 21; the marker beside the first row.
  EXPECT_TRUE(s_->wait_until([&] { return s_->screen().row(3).substr(21, 1) == "0"; })) << s_->screen().text();
  s_->type("\x1e\x5f");
  ASSERT_TRUE(s_->wait_until([&] { return s_->screen().row(3).substr(3, 6) == "ITEM11"; })) << s_->screen().text();
  EXPECT_TRUE(s_->wait_until([&] { return s_->screen().row(8).substr(21, 1) == "0"; })) << s_->screen().text();
  EXPECT_EQ(s_->screen().row(12).substr(3, 6), "ITEM20") << s_->screen().text();
  s_->type("\r");
  EXPECT_TRUE(shows("R 11")) << s_->screen().text();
  // Flag 8: the window stays shown after the choice.
  EXPECT_EQ(s_->screen().row(2).substr(2, 20), "+" + std::string(18, '-') + "+") << s_->screen().text();
  EXPECT_NE(s_->screen().row(4).find("|ITEM12"), std::string::npos) << s_->screen().text();
}

// A horizontal bar stores only its selectable items, and every walk stays
// inside them.
TEST_F(MenusSession, AHorizontalBarWalksOnlyItsStoredItems) {
  type("10 DIM I$(100)");
  type("20 WMAKE \"B\",1,0,3,60,1,E \\ " + list_into("I$", {"File", "!Edit", "View"}));
  type("30 MCREATE \"H\",\"B\",\"\",I$,\"\",1,E \\ X=0 \\ MACTION \"H\",X,E \\ PRINT \"H1\";X");
  type("40 X=0 \\ MACTION \"H\",X,E \\ PRINT \"H2\";X");
  type("50 END");
  s_->type_line("RUN");
  ASSERT_TRUE(s_->wait_until([&] { return s_->screen().row(2).find("View") != std::string::npos; }))
      << s_->screen().text();
  EXPECT_EQ(s_->screen().row(2).find("Edit"), std::string::npos) << s_->screen().text();
  s_->type("\x1b[C\x1b[C\x1b[C\r");
  EXPECT_TRUE(shows("H1 2")) << s_->screen().text();
  when_shown("H1 2", "\x1b[D\x1b[D\x1b[D\x1b[D\r");
  EXPECT_TRUE(shows("H2 2")) << s_->screen().text();
}

}  // namespace
