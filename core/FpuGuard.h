// Calls into outside codecs run with the default floating-point environment
// and leave ours as it was, whatever they change in between.
#pragma once

#include <cfenv>

namespace ts {

class FpuGuard {
 public:
  FpuGuard() {
    std::fegetenv(&saved_);
    std::fesetenv(FE_DFL_ENV);
  }
  ~FpuGuard() { std::fesetenv(&saved_); }
  FpuGuard(const FpuGuard&) = delete;
  FpuGuard& operator=(const FpuGuard&) = delete;

 private:
  std::fenv_t saved_;
};

}  // namespace ts
