// Saving over an existing file without risking it: the bytes go to a new file
// beside the target, which replaces the target only once it is complete.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace ts {

// Creates an empty file beside target (same folder, exclusive create, never
// through a link) and returns its name; error (6, 2) and "" on failure.
std::string SafeTempBeside(const std::string& target);
// Renames temp over target; error (6, 10) on failure (temp is then removed).
void SafeCommit(const std::string& temp, const std::string& target);
// Removes a temp file that is not wanted any more; never raises.
void SafeAbandon(const std::string& temp);
// Writes size bytes as the new content of target through a temp file.
void SafeSaveBytes(const std::string& target, const uint8_t* data, size_t size);

}  // namespace ts
