// pictoll: whole-file JPEG and XPM calls and the libtiff message hooks.
// libpng and libtiff are used directly by callers; link the `pictoll` target and
// their headers and libraries come with it.
#ifndef PICTOLL_H
#define PICTOLL_H

#include <stddef.h>
#include <stdint.h>

// The library builds with hidden symbols; this marks the calls it exports.
#if defined(PICTOLL_BUILD)
#define PICTOLL_API __attribute__((visibility("default")))
#else
#define PICTOLL_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Pixel buffers: rows top-down without gaps, 3 bytes per pixel blue, green, red
// (a one-component JPEG has 1 byte per pixel). The caller owns every buffer.

// The JPEG calls return 0 on success and 1 on any failure. `capacity` is the size
// of `buffer` in bytes: a file whose picture does not fit fails instead of overrunning.
// Four-component files (CMYK, YCCK) are read as blue, green, red and reported as
// 3 components. A failing read or information call hands its reason to the error
// hook (ExternErrorSet) when one is set.
PICTOLL_API int32_t read_JPEG_file(const char* fileName, uint8_t* buffer, size_t capacity, int32_t* width,
                                   int32_t* height, int32_t* components);
PICTOLL_API int32_t info_JPEG_file(const char* fileName, int32_t* width, int32_t* height, int32_t* components);
PICTOLL_API int32_t write_JPEG_file(const char* fileName, const uint8_t* buffer, int32_t width, int32_t height,
                                    int32_t quality);

typedef struct XpmPicture {
  int32_t width;      // out for ReadXpm, in for WriteXpm
  int32_t height;     // out for ReadXpm, in for WriteXpm
  int32_t ncolors;    // size of the file's colour table (out for ReadXpm)
  uint8_t* pixels;    // blue, green, red; null asks ReadXpm for the size only
  uintptr_t display;  // kept for callers that pass a device slot; has no effect
} XpmPicture;

// Results are libXpm statuses: 0 success, 1 colour error, -1 open failed,
// -2 file invalid, -3 no memory (also: picture larger than `capacity`),
// -4 colour failed. WriteXpm returns 1 when `pixels` is null or the size is not positive.
PICTOLL_API int32_t ReadXpm(const char* fileName, XpmPicture* picture, size_t capacity);
PICTOLL_API int32_t WriteXpm(const char* fileName, const XpmPicture* picture);

// Receives one zero-terminated message text.
typedef void (*ExternMessageHandler)(const char* text);
// Process-wide hooks for libtiff's error and warning texts; null empties a hook.
PICTOLL_API void ExternErrorSet(ExternMessageHandler handler);
PICTOLL_API void ExternWarningSet(ExternMessageHandler handler);

// Where a libtiff message goes when its hook is empty: title ("TIFFLIB Warning",
// "TIFFLIB Error", ...) and text. Standard error by default; null restores that.
typedef void (*ExternMessageSink)(const char* title, const char* text, int32_t isError);
PICTOLL_API void ExternMessageSinkSet(ExternMessageSink sink);

#ifdef __cplusplus
}  // extern "C"

#include <cstddef>
static_assert(offsetof(XpmPicture, width) == 0 && offsetof(XpmPicture, height) == 4 &&
                  offsetof(XpmPicture, ncolors) == 8,
              "XpmPicture starts with three 32-bit fields");
static_assert(offsetof(XpmPicture, pixels) % alignof(void*) == 0 &&
                  offsetof(XpmPicture, display) == offsetof(XpmPicture, pixels) + sizeof(void*) &&
                  sizeof(XpmPicture::display) == sizeof(void*),
              "XpmPicture ends with two pointer-sized fields");
#endif

#endif  // PICTOLL_H
