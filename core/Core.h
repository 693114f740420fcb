// The base units every other part of the system uses.
#pragma once

#include "base/ByteIO.h"
#include "core/Basic.h"
#include "core/ErrMon.h"
#include "core/ErrText.h"
#include "core/Helpers.h"
#include "core/Memory.h"
#include "core/Trace.h"

namespace ts {

// Core shut-down at program end, before anything else is torn down: the leak report of blocks
// and files left, the "hanging processes" line for scopes still open, then all state released.
void CoreDone();

}  // namespace ts
