// The open verb of the file manager for every readable extension: one
// desktop entry listing the file types, and the types the shared MIME
// database lacks declared in the user's database.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ts {

// Registers the verb for every row of the input format table (whatever
// player is chosen). Extensions without a known type get their own type,
// declared in $XDG_DATA_HOME/mime/packages/tessaloom.xml; the user's MIME
// and desktop databases are updated when their tools exist.
void ShellExt_Create(std::string_view verb, std::string_view caption, const std::vector<std::string>& command);
// Removes the verb's entry, the declared types and updates the databases.
void ShellExt_Delete(std::string_view verb);

// The file of the declared types.
std::string ShellExtTypesPath();

}  // namespace ts
