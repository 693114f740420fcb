/*
 * Hands whole files to ReadXpm and WriteXpm and moves the pixels through 24-bit Qimg buffers.
 * Loading calls the reader twice, first for the dimensions and then for the pixels, while saving
 * writes a temp file that takes the target's place only at the end. A failed library call is
 * reported through ErrSet inside the surrounding Frame.
 */
#include "formats/FF_XPM.h"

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

void XPMLoad(const std::string& fileName, Qimg& img) {
  Frame("FF_XPM.XPMLoad", [&] {
    XpmPicture x{};
    if (ReadXpm(fileName.c_str(), &x, 0) != 0) ErrSet(kErrImage, kImgOpen, __LINE__);
    Qimg pic;
    ImgFileAlloc(pic, x.width, x.height, 24, "FF_XPM.XPMLoad.img");
    const int32_t width = x.width, height = x.height;
    x.pixels = pic.data;
    // The buffer was sized from the first call, so its capacity is passed along and a file whose
    // dimensions changed in between counts as unreadable.
    if (ReadXpm(fileName.c_str(), &x, size_t(pic.size)) != 0 || x.width != width || x.height != height)
      ErrSet(kErrImage, kImgOpen, __LINE__);
    ImgFileDeliver(pic, img);
  });
}

void XPMSave(const std::string& fileName, const Qimg& img) {
  Frame("FF_XPM.XPMSave", [&] {
    QFFInit prep;
    FFInit(ffXPM, prep, img, 1);
    SafeSaveTemp temp(fileName);
    XpmPicture x{};
    x.width = prep.img->width;
    x.height = prep.img->height;
    x.pixels = prep.img->data;
    if (WriteXpm(temp.Name().c_str(), &x) != 0) ErrSet(kErrImage, kImgCreate, __LINE__);
    // Until this call the old file is still in place.
    temp.Commit();
    FFDone(prep);
  });
}

void XPMInfo(const std::string& fileName, QffInfo& info) {
  Frame("FF_XPM.XPMInfo", [&] {
    XpmPicture x{};
    if (ReadXpm(fileName.c_str(), &x, 0) != 0) ErrSet(kErrImage, kImgOpen, __LINE__);
    int32_t id = NOT_FOUND;
    FOpen(id, fileName, F_READONLY);
    const int64_t size = FSize(id);
    FClose(id);
    StillInfo(info, size, x.width, x.height, 24, 3, nullptr, x.width > 0);
  });
}

}  // namespace ts
