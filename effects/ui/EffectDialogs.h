// Installs the effect dialogs into the effect library's dialog table.
#pragma once

namespace ts {

// One value, two values, red/green/blue, deinterlace and text.
void EffectDialogs_Install();

}  // namespace ts
