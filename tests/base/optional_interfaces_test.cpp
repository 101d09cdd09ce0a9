// The fixed answers of the interfaces this system does not include.
#include <gtest/gtest.h>

#include "base/optional_interfaces.h"

namespace {

TEST(OptionalInterfaces, AbsentInterfacesGiveTheirFixedAnswers) {
  EXPECT_EQ(ufosError(), -1);
  EXPECT_EQ(is_sql(), 0);
  EXPECT_EQ(uVistaFinish(), -1);
  USRclose_all();
  uIC2_End();
}

TEST(OptionalInterfaces, EverySecondIndexedFileEntryAnswers999) {
  for (int (*entry)() : {IC2_Open, IC2_Close, IC2_CloseAll, IC2_KeyLen, IC2_RecLen, IC2_StartIndex, IC2_ReadRecord,
                         IC2_ReadNext})
    EXPECT_EQ(entry(), 999);
}

}  // namespace
