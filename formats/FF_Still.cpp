/*
 * Carries messages from the picture libraries back to the program, and holds the small record and
 * byte helpers still formats share. LibHooksArm clears the flags and installs two handlers that
 * only copy text into file-wide buffers; LibHooksCheck later reports and clears what was noted.
 * The buffers exist once, so arming again drops whatever was not yet checked.
 */
#include "formats/FF_Still.h"

#include <cstring>

#include "core/ErrMon.h"
#include "core/ErrText.h"
#include "pictoll.h"

namespace ts {
namespace {

// The first error and the last warning reported since the hooks were armed.
char gError[512];
bool gHasError = false;
char gWarning[512];
bool gHasWarning = false;

void Note(char* to, const char* text) {
  // strncpy adds no terminator when the text fills all 511 bytes, so the last byte is set by hand.
  std::strncpy(to, text ? text : "", 511);
  to[511] = 0;
}

void error_handler_(const char* text) {
  if (gHasError) return;
  Note(gError, text);
  gHasError = true;
}

void warning_handler_(const char* text) {
  Note(gWarning, text);
  gHasWarning = true;
}

}  // namespace

void LibHooksArm() {
  gHasError = gHasWarning = false;
  ExternErrorSet(error_handler_);
  ExternWarningSet(warning_handler_);
}

void LibHooksCheck(bool ok, int32_t category, int32_t code, int32_t line) {
  if (gHasWarning) {
    gHasWarning = false;
    WarnSetMsg(kErrLibrary, gWarning, line);
  }
  if (gHasError) {
    // Cleared before raising, or the next check would report the same text again.
    gHasError = false;
    ErrSetMsg(kErrLibrary, gError, line);
  }
  if (!ok) ErrSet(category, code, line);
}

void StillInfo(QffInfo& info, int64_t fileSize, int32_t width, int32_t height, int32_t bitsPP, int32_t bytesPP,
               const char* codec, bool usable) {
  info.fileSize = double(fileSize);
  info.pic.width = width;
  info.pic.height = height;
  info.pic.bitsPP = bitsPP;
  info.pic.bytesPP = bytesPP;
  info.pic.frames = 1;
  info.pic.codec = codec ? codec : "";
  info.pic.has = width > 0;
  info.pic.usable = usable;
}

void PutBE16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(uint8_t(v >> 8));
  out.push_back(uint8_t(v));
}

void PutBE32(std::vector<uint8_t>& out, uint32_t v) {
  PutBE16(out, uint16_t(v >> 16));
  PutBE16(out, uint16_t(v));
}

}  // namespace ts
