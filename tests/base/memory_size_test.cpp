// The heap a job has taken since start.
#include <gtest/gtest.h>

#include <unistd.h>

#include "base/memory_size.h"

namespace {

TEST(MemorySize, GrowthOfTheProgramBreakSinceStart) {
  uMEMSIZEinit("qrt500");
  EXPECT_EQ(uUSERmem_used(), 0);
  ASSERT_NE(sbrk(8192), reinterpret_cast<void*>(-1));
  EXPECT_EQ(uUSERmem_used(), 8192);
  ASSERT_NE(sbrk(-8192), reinterpret_cast<void*>(-1));
  EXPECT_EQ(uUSERmem_used(), 0);
}

}  // namespace
