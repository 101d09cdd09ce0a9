// The DIM recogniser: the nodes it builds and its syntax errors.
#include "support/compiler_front_end.h"

#include "compiler/dim_statement.h"

namespace {

class DimStatement : public FrontEnd {
 protected:
  void SetUp() override {
    FrontEnd::SetUp();
    register_dim_recogniser();
  }
};

TEST_F(DimStatement, ItemsBuildTheirNodes) {
  EXPECT_EQ(statements("DIM A(10), B$(#5, 20), C(2,3,4)"), (std::vector<int>{532, 531, 600}));
  EXPECT_EQ(uSTMTget(0, 3), -1);                 // one bound: no second
  EXPECT_EQ(uSYNget(uSTMTget(1, 3)), 401);       // the element count
  EXPECT_EQ(uSTMTget(2, 2), 3);                  // three bounds
  EXPECT_EQ(statements("DIM A(1 2), S$(30)"), (std::vector<int>{533, 531}));
  EXPECT_EQ(uSTMTget(1, 3), -1);                 // no element count
  EXPECT_EQ(statements("DIM D(1,2,3,4)"), (std::vector<int>{600}));
  EXPECT_EQ(uSTMTget(0, 2), 4);
}

TEST_F(DimStatement, SyntaxErrors) {
  struct Case {
    const char* text;
    int error;
  };
  const Case cases[] = {
      {"DIM A", 11},          {"DIM 5", 2},           {"DIM A()", 29},  {"DIM A(1,2,3,4,5)", 29},
      {"DIM S$(#2,10", 11},   {"DIM A(1), ", 2},      {"DIM", 2},
  };
  for (const auto& c : cases) EXPECT_EQ(line_error(c.text), c.error) << c.text;
}

}  // namespace
