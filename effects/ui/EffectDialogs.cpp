#include "effects/ui/EffectDialogs.h"

#include "core/ui/wDlgOne.h"
#include "effects/Impress.h"

namespace ts {

void EffectDialogs_Install() {
  FnDialogs().one = [](QDlgData& d) { return DlgOne(d); };
}

}  // namespace ts
