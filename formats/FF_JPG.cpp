/*
 * Reads, describes and writes JPEG files through the library's whole-file functions. Reading and
 * describing arm the library hooks before the call and check them after it, so a message from the
 * library is raised as an error here. Loading decodes into a local picture and saving goes through
 * a temporary name, and in both the result is handed over as the last step of success.
 */
#include "formats/FF_JPG.h"

#include "core/Basic.h"
#include "core/ErrMon.h"
#include "core/ErrText.h"
#include "core/FFBasic.h"
#include "formats/ConForm.h"
#include "formats/ConFormImgFile.h"
#include "formats/FF_Still.h"
#include "formats/SafeSave.h"
#include "pictoll.h"

namespace ts {
namespace {

int32_t gJPGQuality = 85;

}  // namespace

void JPGInfo(const std::string& fileName, QffInfo& info) {
  Frame("FF_JPG.JPGInfo", [&] {
    int32_t width = 0, height = 0, components = 0;
    LibHooksArm();
    LibHooksCheck(info_JPEG_file(fileName.c_str(), &width, &height, &components) == 0, kErrImage, kImgOpen, __LINE__);
    int32_t id = NOT_FOUND;
    FOpen(id, fileName, F_READONLY);
    const int64_t size = FSize(id);
    FClose(id);
    StillInfo(info, size, width, height, components * 8, components, "JFIF 1.02", width > 0);
  });
}

void JPGLoad(const std::string& fileName, Qimg& img) {
  Frame("FF_JPG.JPGLoad", [&] {
    int32_t width = 0, height = 0, components = 0;
    LibHooksArm();
    LibHooksCheck(info_JPEG_file(fileName.c_str(), &width, &height, &components) == 0, kErrImage, kImgOpen, __LINE__);
    // four components (CMYK, YCCK) are delivered as blue, green, red
    const int32_t bits = components == 1 ? 8 : 24;
    Qimg pic;
    ImgFileAlloc(pic, width, height, bits, "FF_JPG.JPGLoad.img");
    int32_t w = 0, h = 0, c = 0;
    const int32_t status = read_JPEG_file(fileName.c_str(), pic.data, size_t(pic.size), &w, &h, &c);
    LibHooksCheck(true, 0, 0, __LINE__);  // the library's reason first
    // The buffer was sized from the first header read, so the decoder must report the same size
    // and 1 or 3 components; a mismatch is an error even with status 0.
    if (status != 0 || w != width || h != height || c * 8 != bits) {
      // never hand on four components as they come
      if (components == 4 || (status == 0 && c == 4)) ErrSet(kErrImage, kImgNotSupported, __LINE__);
      ErrSet(kErrImage, kImgOpen, __LINE__);
    }
    if (bits == 8) PalMakeGrey(pic.palette);
    // Reached only with a complete picture, so a failed load leaves img untouched.
    ImgFileDeliver(pic, img);
  });
}

void JPGSave(const std::string& fileName, const Qimg& img) {
  Frame("FF_JPG.JPGSave", [&] {
    QFFInit prep;
    FFInit(ffJPEG, prep, img, 1);
    SafeSaveTemp temp(fileName);
    const Qimg& pic = *prep.img;
    if (write_JPEG_file(temp.Name().c_str(), pic.data, pic.width, pic.height, gJPGQuality) != 0)
      ErrSet(kErrImage, kImgCreate, __LINE__);
    temp.Commit();
    FFDone(prep);
  });
}

int32_t JPGQuality(int32_t value) {
  // NOT_FOUND only asks; 150 is stored as 100 and -5 as 0.
  if (value != NOT_FOUND) gJPGQuality = value < 0 ? 0 : value > 100 ? 100 : value;
  return gJPGQuality;
}

}  // namespace ts
