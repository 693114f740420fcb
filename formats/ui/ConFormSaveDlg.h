// The option dialog of an output side's chosen format.
#pragma once

#include <cstdint>

#include "formats/ConFormSave.h"

namespace ts {

// Opens the option dialog of the settings' format, which edits its fields in
// place; true on OK, and true without a dialog for a format without options.
bool FFSaveDlg(QffSaveInfo& si, int32_t width, int32_t height, int32_t depth);

}  // namespace ts
