// Help pages: each help button opens a page of the doc folder beside the
// program with the desktop's program for HTML files.
#pragma once

#include <string>

namespace ts {

// The page's path: the program's folder + "doc/" + topic + ".html".
std::string HelpPagePath(const std::string& topic);
// Opens the page; does not wait and reports nothing (a missing page is the
// desktop's business).
void HelpShow(const std::string& topic);

}  // namespace ts
