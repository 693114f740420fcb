// The error hook for the library's own calls (the JPEG reader's reasons).
#ifndef PICTOLL_PICTMESSAGES_H
#define PICTOLL_PICTMESSAGES_H

namespace ts::pictoll {

// Hands the text to the error hook; false when no hook is set.
bool ReportError(const char* text);

}  // namespace ts::pictoll

#endif
