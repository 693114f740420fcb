// File types and the open verb. On Linux a file type is a MIME type from the
// shared MIME database, and the verb is one desktop entry in
// $XDG_DATA_HOME/applications listing every type it was registered for.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ts {

// The MIME type of an extension (with its "."); empty when none is known.
void RegFileTypeGet(std::string_view extension, std::string& fileType);

// Adds the file type to the verb's desktop entry (created when missing):
// Name = caption, Exec = the command (program and arguments; an argument
// holding "%L" receives the file). A type that begins with "." is looked up
// in the MIME database first (application/x-extension-<ext> when unknown).
// `makeDefault` also makes the entry the user's default for the type.
// Failures are silent.
void RegFileCmdCreate(std::string_view fileType, std::string_view verb, std::string_view caption,
                      const std::vector<std::string>& command, bool makeDefault);
// Removes the type from the verb's entry; the entry goes with its last type.
void RegFileCmdDelete(std::string_view fileType, std::string_view verb);

// The type an extension is registered under when the MIME database knows
// none: application/x-extension-<ext in lower case>; empty for no extension.
std::string RegFallbackType(std::string_view extension);

// The desktop entry file a verb lives in.
std::string RegVerbEntryPath(std::string_view verb);

}  // namespace ts
