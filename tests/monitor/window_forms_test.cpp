// The monitor's data-entry transactions on a window engine in the test's
// process: editing keys, moves between fields, the results of a run.
#include "qrtmon500/data_entry.h"
#include "window_screen.h"

#include <string>

namespace {

constexpr const char* kF1 = "\x1bOP";
constexpr const char* kF2 = "\x1bOQ";

class WindowFormsTest : public qrt_test::WindowScreen {
 protected:
  void SetUp() override {
    WindowScreen::SetUp();
    ASSERT_EQ(DE_Initialise(-1), 0);
  }
  static std::string value(int t, int field) {
    char buf[64];
    EXPECT_EQ(DE_GetFieldValue(t, field, buf), 0);
    return buf;
  }
};

TEST_F(WindowFormsTest, AFullFieldRingsAndAutoSkipMovesOn) {
  const int t = DE_CreateTransaction();
  ASSERT_EQ(DE_AddField(t, 1, 0, 0, "A:", 3, 3), 0);
  ASSERT_EQ(DE_AddField(t, 2, 1, 0, "B:", 3, 3), 0);
  int before = bells();
  type("abcd\r\r");
  EXPECT_EQ(DE_TransactionAction(t), 0);
  EXPECT_EQ(value(t, 1), "abc");
  EXPECT_EQ(bells(), before + 1);
  DE_SetFieldAutoSkip(t, 1, 1);
  type("xyzw\r");
  EXPECT_EQ(DE_TransactionAction(t), 0);
  EXPECT_EQ(value(t, 1), "xyz");
  EXPECT_EQ(value(t, 2), "w  ");
}

TEST_F(WindowFormsTest, EditingKeys) {
  const int t = DE_CreateTransaction();
  ASSERT_EQ(DE_AddField(t, 1, 0, -1, "F", 2, 5), 0);
  struct Case {
    const char* keys;
    const char* value;
  };
  const Case cases[] = {
      {"abc\x05\r", "     "},                 // ERASE blanks all of it
      {"abc\x7f\x7f" "d\r", "ad   "},          // BACKSPACE closes the gap
      {"abcde\x1b[D\x1b[D\x1b[D" "X\r", "aXcde"},  // the cursor stays on the last place
  };
  for (const Case& c : cases) {
    type(c.keys);
    EXPECT_EQ(DE_TransactionAction(t), 0) << c.keys;
    EXPECT_EQ(value(t, 1), c.value) << c.keys;
  }
}

TEST_F(WindowFormsTest, MovesInReadingOrder) {
  const int t = DE_CreateTransaction();
  ASSERT_EQ(DE_AddField(t, 1, 1, 0, "one", 10, 3), 0);
  ASSERT_EQ(DE_AddField(t, 2, 2, 0, "two", 5, 3), 0);
  type(std::string("a") + kF1 + "b" + kF2 + "c\r\r");
  EXPECT_EQ(DE_TransactionAction(t), 0);
  EXPECT_EQ(value(t, 1), "c  ");
  EXPECT_EQ(value(t, 2), "b  ");
  // F1 on the last field rings; ACCEPT there finishes.
  const int before = bells();
  type(std::string("\r") + kF1 + "\r");
  EXPECT_EQ(DE_TransactionAction(t), 0);
  EXPECT_EQ(bells(), before + 1);
  type("\x15");
  EXPECT_EQ(DE_TransactionAction(t), kDeAbandoned);
}

TEST_F(WindowFormsTest, FindFieldIsLaidOutAndCallbacksRun) {
  const int t = DE_CreateTransaction();
  ASSERT_EQ(DE_AddField(t, 1, 5, -1, "Find : ", 10, 15), 0);
  DE_AddText(t, 1, 1, "Enter Text to search for (case blind)", -1);
  static std::string shown;
  static int ends = 0;
  ends = 0;
  KB_HotKey('?', [] { shown = screen().row(5); });
  DE_SetFieldEndFunction(t, [](int tr, int field) {
    ++ends;
    EXPECT_EQ(DE_SetFieldValue(tr, field, "root"), 0);
  });
  type("ROOT now?\r");
  EXPECT_EQ(DE_TransactionAction(t), 0);
  EXPECT_EQ(shown, "  Find :  ROOT now") << shown;  // label at 2, data at 10
  EXPECT_EQ(ends, 1);
  EXPECT_EQ(value(t, 1), "root           ");
  // Outside a run the value cannot be set.
  EXPECT_LT(DE_SetFieldValue(t, 1, "x"), 0);
  EXPECT_EQ(value(t, 1), "root           ");
}

TEST_F(WindowFormsTest, Misuse) {
  const int t = DE_CreateTransaction();
  EXPECT_EQ(DE_TransactionAction(t), -1);  // no field
  ASSERT_EQ(DE_AddField(t, 1, 0, 0, "Label", 3, 2), -1);  // the label passes the data
  ASSERT_EQ(DE_AddField(t, 1, 0, 0, "L", 3, 2), 0);
  EXPECT_EQ(DE_AddField(t, 1, 1, 0, "M", 3, 2), -6);
  EXPECT_EQ(DE_SetFieldState(t, 9, 1), -5);
  EXPECT_EQ(DE_MapTransactionActionKey(t, 5019, 1), -1);
  EXPECT_EQ(DE_SetFieldAttributes(t, 1, 16, -1, -1, -1), -1);
  EXPECT_EQ(DE_AddText(70, 0, 0, "x", 0), -1);
  ASSERT_EQ(DE_DeleteTransaction(t), 0);
  EXPECT_EQ(DE_AddText(t, 0, 0, "x", 0), -5);
}

}  // namespace
