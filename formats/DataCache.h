// Recently decoded pictures of input files, keyed by file and frame, with the
// last file read kept open for the next request; the next frame of a
// delta-coded movie is decoded forward from a cached earlier one. Unit-wide
// state: the application clears it before a run and at shut-down.
#pragma once
#include <cstdint>
#include <string>

#include "core/ImgBasic.h"
#include "formats/ConFormUni.h"

namespace ts {

constexpr int32_t kCacheMaxItems = 64;

// frame is 0-based. 1: from the cache, 0: decoded, 2: not read (the error
// stays pending).
int32_t ImgCache_GetImage(const QUniInfo& info, int32_t frame, Qimg& img);
// Closes the kept file, removes every item and forgets the last position.
void ImgCache_Clear();
void ImgCache_CloseLastFile();
// Closes the kept file when the name is another spelling of its path.
void ImgCache_CloseFile(const std::string& fileName);
void ImgCache_LastFileName(std::string& name);
void ImgCache_ResetPosition();
bool ImgCache_EqualPosition(const std::string& fileName, int32_t frame);
void ImgCache_MinItems(int32_t n);
// NOT_FOUND: half of the physical memory; others clamped to 0 .. physical MB.
void ImgCache_MaxSizeMB(int32_t mb);

}  // namespace ts
