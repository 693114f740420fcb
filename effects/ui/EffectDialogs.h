// Installs the effect dialogs into the effect library's dialog table.
#pragma once

namespace ts {

// The one-value dialog; the others join as their forms are built.
void EffectDialogs_Install();

}  // namespace ts
