// Test helper: what error a routine leaves, run inside a catching scope.
#ifndef TS_TESTS_CAUGHT_H
#define TS_TESTS_CAUGHT_H

#include <cstdint>
#include <string>
#include <utility>

#include "core/ErrMon.h"

namespace ts::testing {

// Error pair left by fn, run inside a catching scope; the pair is cleared after.
template <class F>
std::pair<int32_t, int32_t> Caught(F&& fn) {
  ErrClear();
  FrameCatch("Test.Caught", [&] { fn(); });
  std::pair<int32_t, int32_t> pair{ErrCategory(), ErrCode()};
  ErrClear();
  return pair;
}

// Same, as the message the user would see ("" when none).
template <class F>
std::string CaughtText(F&& fn) {
  ErrClear();
  FrameCatch("Test.Caught", [&] { fn(); });
  std::string text = ErrNone() ? std::string() : ErrGetText();
  ErrClear();
  return text;
}

}  // namespace ts::testing

#endif
