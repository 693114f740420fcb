// The byte reader/writer lives in base/ now; this name stays only until the
// files that still include it switch over.
#pragma once

#include "base/ByteIO.h"
