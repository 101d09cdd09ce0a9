#include "compiler/builtin_routine_names.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(BuiltinRoutineNames, EveryNameOfTheTableIsKnown) {
  for (const char* n : BIN_fn) {
    if (n[0]) {
      EXPECT_TRUE(is_builtin_routine_name(n)) << n;
    }
  }
}

TEST(BuiltinRoutineNames, OnlyTheWholeUpperCaseNameIsKnown) {
  // Words sharing a first letter and a length with a name, a prefix, a longer
  // word, lower case, and names that begin with the underscore.
  const struct {
    const char* word;
    bool known;
  } cases[] = {{"EVAL", true},     {"EVAX", false},     {"EVA", false},     {"EVALS", false},
               {"eval", false},    {"_&", true},        {"_", false},       {"_LIST", true},
               {"_LISTS", false},  {"HELP_SET", true},  {"HELP_SEX", false}, {"X1", false},
               {"DTVUSEAQ", true}, {"DTVUSEAR", false}, {"", false}};
  for (const auto& c : cases) EXPECT_EQ(is_builtin_routine_name(c.word), c.known) << c.word;
  EXPECT_FALSE(is_builtin_routine_name(nullptr));
  EXPECT_FALSE(is_builtin_routine_name(std::string(80, 'C').c_str()));
}

}  // namespace
