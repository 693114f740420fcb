#include "formats/ConFormStill.h"

#include "core/ErrMon.h"
#include "core/ErrText.h"
#include "core/FF_HAV.h"
#include "formats/ConForm.h"
#include "formats/ConFormBmp.h"
#include "formats/ConFormPcx.h"
#include "formats/ConFormTga.h"

namespace ts {
void FFInfo(const std::string& fileName, int32_t formatId, QffInfo& info, OpenProgressProc progress,
            int32_t userValue) {
  (void)progress;
  (void)userValue;
  info = QffInfo{};
  if (formatId == ffNone) formatId = FFGetFormat(fileName, ffSideInput);
  // whatever the outcome, the record names the format it was read as
  auto finish = [&] {
    info.formatId = formatId;
    QffDesc desc;
    for (int i = 0; FFGetDescByIndex(desc, i, ffSideInput); ++i)
      if (desc.id == formatId) info.label = desc.label;
    if (info.pic.codec.empty()) info.pic.codec = "Uncompressed, full frames";
    if (info.snd.codec.empty()) info.snd.codec = "PCM, uncompressed";
  };
  Frame("ConForm.FFInfo", [&] {
    ErrSetCleanup(finish);
    switch (formatId) {
      case ffTGA: TGAInfo(fileName, info); break;
      case ffPCX: PCXInfo(fileName, info); break;
      case ffBMP: DIBInfo(fileName, info); break;
      case ffHAV: HAVInfo(fileName, info); break;
      case ffGIF:
      case ffFLIC:
      case ffAVI:
      case ffJPEG:
      case ffPNG:
      case ffTIFF:
      case ffMPEG:
      case ffWAV:
      case ffSGI:
      case ffRAS:
      case ffPNM:
      case ffBAY:
      case ffXPM:
      case ffMPA:
      case ffOGG:
        ErrSet(kErrInfo, kMovieNotSupported, __LINE__);  // no reader for this format in this build yet
        break;
      default: ErrSet(kErrInfo, kMovieWrite, __LINE__);  // no reader for this id
    }
    finish();
  });
}

void ImgLoad(const std::string& fileName, Qimg& img, int32_t formatId) {
  Frame("ConForm.ImgLoad", [&] {
    if (formatId == ffNone) formatId = FFGetFormat(fileName, ffSideInput);
    switch (formatId) {
      case ffTGA: TGALoad_(fileName, img); break;
      case ffPCX: PCXLoad_(fileName, img); break;
      case ffBMP: DIBLoad_(fileName, img); break;
      case ffGIF:
      case ffJPEG:
      case ffPNG:
      case ffTIFF:
      case ffSGI:
      case ffRAS:
      case ffPNM:
      case ffBAY:
      case ffXPM:
        ErrSet(kErrImage, kImgNotSupported, __LINE__);  // the module is not part of this build yet
        break;
      default: ErrSet(kErrImage, kImgInvalid, __LINE__);
    }
  });
}

void ImgSave(const std::string& fileName, const Qimg& img, int32_t formatId) {
  Frame("ConForm.ImgSave", [&] {
    ErrClear();
    if (!ImgIsAlloc(img) || img.width <= 0 || img.height <= 0) ErrSet(kErrImage, kImgCorrupted, __LINE__);
    if (formatId == ffNone) formatId = FFGetFormat(fileName, ffSideOutput);
    switch (formatId) {
      case ffTGA: TGASave_(fileName, img); break;
      case ffPCX: PCXSave_(fileName, img); break;
      case ffBMP: DIBSave_(fileName, img); break;
      case ffJPEG:
      case ffPNG:
      case ffTIFF:
      case ffSGI:
      case ffRAS:
      case ffPNM:
      case ffXPM: ErrSet(kErrImage, kImgNotSupported, __LINE__); break;
      default: ErrSet(kErrImage, kImgInvalid, __LINE__);
    }
  });
}

}  // namespace ts
