/*
 * Fills five entries of the table returned by FnDialogs() with calls to the dialog functions, so
 * code that opens a dialog through the table needs none of the dialog headers.
 */
#include "effects/ui/EffectDialogs.h"

#include "core/ui/wDlgOne.h"
#include "effects/Impress.h"
#include "effects/ui/wDlgDeint.h"
#include "effects/ui/wDlgRGB.h"
#include "effects/ui/wDlgText.h"
#include "effects/ui/wDlgTwo.h"

namespace ts {

void EffectDialogs_Install() {
  QEffectDialogs& d = FnDialogs();
  d.one = [](QDlgData& data) { return DlgOne(data); };
  d.two = [](QDlgData& data) { return DlgTwo(data); };
  d.rgb = [](QDlgData& data) { return DlgRGB(data); };
  d.deinterlace = [](QDlgData& data) { return DlgDeint(data); };
  d.text = [](QDlgData& data) { return DlgText(data); };
}

}  // namespace ts
