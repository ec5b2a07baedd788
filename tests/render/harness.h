// harness.h -- a machine attached to the platform with the projection tables built as
// start-up builds them; the tables are forgotten (not freed) with the machine.
#pragma once

#include "render/projection.h"
#include "render/render.h"
#include "tests/support/platform_fixture.h"

namespace rendertest {

class TablesTest : public test::PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    Forget();
    BuildProjectionTables(200, 200, 140, 70);
  }
  void TearDown() override {
    Forget();
    PlatformTest::TearDown();
  }
  // The tables live in this test's machine, which goes away with the test.
  static void Forget() {
    HeightDivideTable = nullptr;
    DeltaZTable = nullptr;
    ColumnStepX = nullptr;
    ColumnStepY = nullptr;
    CachedHeading = kNoHeading;
  }
};

}  // namespace rendertest
