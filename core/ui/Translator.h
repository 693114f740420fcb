// The translation hook: every user-interface text of a dialog passes
// through TranGet before the dialog is shown. The table starts empty.
#pragma once

#include <string>
#include <utility>
#include <vector>

class QObject;

namespace ts {

void TranGet(const std::string& text, std::string& result);
std::string TranGet(const std::string& text);
// Replaces the table (kept sorted by source text, case-sensitive).
void TranSetTable(std::vector<std::pair<std::string, std::string>> table);
// Translates the component's texts and those of all its children.
void TranForm(QObject* component);

}  // namespace ts
