// The pictures compiled into the program (the preview logo and the about
// picture), as blobs for ImgFromFn. They are drawn at build time by
// core/pictures/MakePictures.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace ts {

std::span<const uint8_t> BuiltinLogo();   // 297 x 94, 8 bits
std::span<const uint8_t> BuiltinAbout();  // 300 x 120, 8 bits

}  // namespace ts
