// Shared fixture of the output-settings, engine and cache tests.
#pragma once

#include "core/ErrMon.h"
#include "core/Memory.h"
#include "tests/common/Caught.h"
#include "tests/common/CleanState.h"
#include "tests/common/ToolRun.h"

namespace ts::testing {

using EngineTest = ts::testing::CleanState;

}  // namespace ts::testing
