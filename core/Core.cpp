/*
 * Shuts the core down in a fixed order, reporting leaks and open scopes before clearing state.
 */
#include "core/Core.h"

namespace ts {

void CoreDone() {
  MemLeakReport();
  if (ErrScopeDepth() > 0) TraceWrite("Monitoring failure: " + std::to_string(ErrScopeDepth()) + " hanging processes.");
  TraceStop();
  ErrResetAll();
  FSetLastName(std::string());
}

}  // namespace ts
