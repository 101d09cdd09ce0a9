// Lines run as immediate lines by job 1 of a job, lock and file control
// table of the test's own (removed again however the test ends).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include "files/lock_table.h"
#include "support/immediate_run_level.h"
#include "support/table_area.h"

namespace gen_test {

class TableLines : public RunLines {
 protected:
  void SetUp() override {
    RunLines::SetUp();
    ASSERT_TRUE(area_.ready());
    area_.attach(static_cast<uint32_t>(getpid()));
    qrb_lock_SetJobNo(1);
  }
  void TearDown() override {
    qrt_test::TableArea::detach();
    RunLines::TearDown();
  }
  qrt_test::TableArea area_{qrt_test::TableSizes{}};
};

}  // namespace gen_test
