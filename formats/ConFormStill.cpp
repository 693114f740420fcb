/*
 * Routes requests for file information, loading and saving of pictures to the routines of the
 * matching format. A constant table maps a format id to function pointers; an id of ffNone is
 * first resolved from the file name, against the input formats for reading and the output formats
 * for writing. Information requests fall back to the movie modules when the table has no row,
 * while loading and saving accept table formats only. Failures are reported through the error
 * frame each entry point opens.
 */
#include "formats/ConFormStill.h"

#include "core/ErrMon.h"
#include "core/ErrText.h"
#include "formats/ConForm.h"
#include "formats/ConFormBmp.h"
#include "formats/ConFormMvi.h"
#include "formats/ConFormPcx.h"
#include "formats/ConFormTga.h"
#include "formats/FF_BAY.h"
#include "formats/FF_GIF.h"
#include "formats/FF_JPG.h"
#include "formats/FF_PNG.h"
#include "formats/FF_PNM.h"
#include "formats/FF_RAS.h"
#include "formats/FF_SGI.h"
#include "formats/FF_TIF.h"
#include "formats/FF_XPM.h"

namespace ts {
namespace {

// Adding a still format is one row here and its module's file. Rows without
// routines belong to modules not built yet.
constexpr QStillModule kStillModules[] = {
    {.id = ffTGA,
     .info = TGAInfo,
     .load = TGALoad_,
     .save = TGASave_,
     .setOptions = [](const QffSaveInfo& s) { TGACompression(s.curOption); }},
    {.id = ffPCX, .info = PCXInfo, .load = PCXLoad_, .save = PCXSave_},
    {.id = ffBMP, .info = DIBInfo, .load = DIBLoad_, .save = DIBSave_},
    {.id = ffGIF,
     .manyFrames = ukMovie,
     .info = [](const std::string& name, QffInfo& info) { GIFInfo(name, info, true); },
     .load = GIFLoadFirst},
    {.id = ffJPEG,
     .info = JPGInfo,
     .load = JPGLoad,
     .save = JPGSave,
     .setOptions = [](const QffSaveInfo& s) { JPGQuality(s.curQuality); }},
    {.id = ffPNG,
     .info = PNGInfo,
     .load = PNGLoad,
     .save = PNGSave,
     .setOptions = [](const QffSaveInfo& s) { PNGCompression(s.curOption); }},
    {.id = ffTIFF,
     .info = TIFInfo,
     .load = TIFLoad,
     .save = TIFSave,
     .setOptions = [](const QffSaveInfo& s) { TIFCompression(s.curOption); }},
    {.id = ffSGI,
     .info = SGIInfo,
     .load = SGILoad,
     .save = SGISave,
     .setOptions = [](const QffSaveInfo& s) { SGICompression(s.curOption); }},
    {.id = ffRAS,
     .info = RASInfo,
     .load = RASLoad,
     .save = RASSave,
     .setOptions = [](const QffSaveInfo& s) { RASCompression(s.curOption); }},
    {.id = ffPNM,
     .info = PNMInfo,
     .load = PNMLoad,
     .save = PNMSave,
     .setOptions = [](const QffSaveInfo& s) { PNMEncoding(s.curOption); }},
    {.id = ffBAY, .info = BayInfo, .load = BayLoad},
    {.id = ffXPM, .info = XPMInfo, .load = XPMLoad, .save = XPMSave},
};

}  // namespace

// The pointer refers to the constant table, so it stays valid for the whole run and must not be
// freed. Callers test both the row and the routine they need, because a row may lack some of them.
const QStillModule* FFStillModule(int32_t formatId) {
  for (const QStillModule& m : kStillModules)
    if (m.id == formatId) return &m;
  return nullptr;
}

void FFInfo(const std::string& fileName, int32_t formatId, QffInfo& info, OpenProgressProc progress,
            int32_t userValue) {
  info = QffInfo{};
  if (formatId == ffNone) formatId = FFGetFormat(fileName, ffSideInput);
  // whatever the outcome, the record names the format it was read as
  auto finish = [&] {
    info.formatId = formatId;
    QffDesc desc;
    for (int i = 0; FFGetDescByIndex(desc, i, ffSideInput); ++i)
      if (desc.id == formatId) info.label = desc.label;
    // Only empty names are filled, so a codec named by the module stays; after a failed read these
    // defaults are still set.
    if (info.pic.codec.empty()) info.pic.codec = "Uncompressed, full frames";
    if (info.snd.codec.empty()) info.snd.codec = "PCM, uncompressed";
  };
  Frame("ConForm.FFInfo", [&] {
    // An error raised in a module leaves this block before the call at its end, so finish has to
    // be registered first. Running it twice does no harm: it writes the same id and label again
    // and fills only empty codec names.
    ErrSetCleanup(finish);
    if (const QStillModule* m = FFStillModule(formatId)) {
      if (m->info)
        m->info(fileName, info);
      else
        ErrSet(kErrInfo, kMovieNotSupported, __LINE__);  // no reader in this build yet
    } else if (MviHasModule(formatId)) {
      // Only the movie path takes progress and userValue; the still routines have no parameter for
      // them.
      MviInfo(fileName, formatId, info, progress, userValue);
    } else {
      ErrSet(kErrInfo, kMovieWrite, __LINE__);  // no reader for this id
    }
    finish();
  });
}

void ImgLoad(const std::string& fileName, Qimg& img, int32_t formatId) {
  Frame("ConForm.ImgLoad", [&] {
    if (formatId == ffNone) formatId = FFGetFormat(fileName, ffSideInput);
    const QStillModule* m = FFStillModule(formatId);
    // An id that has only a movie module ends here too, although FFInfo accepts it.
    if (!m) return ErrSet(kErrImage, kImgInvalid, __LINE__);
    if (!m->load) return ErrSet(kErrImage, kImgNotSupported, __LINE__);  // the module is not built yet
    m->load(fileName, img);
  });
}

void ImgSave(const std::string& fileName, const Qimg& img, int32_t formatId) {
  Frame("ConForm.ImgSave", [&] {
    ErrClear();
    if (!ImgIsAlloc(img) || img.width <= 0 || img.height <= 0) ErrSet(kErrImage, kImgCorrupted, __LINE__);
    if (formatId == ffNone) formatId = FFGetFormat(fileName, ffSideOutput);
    // read-only still formats (GIF, BAY) have no row in the output table
    const QStillModule* m = FFCanSave(formatId) ? FFStillModule(formatId) : nullptr;
    // A format barred from output and an id without a row give the same error; the next one is
    // left for a writable format whose row has no save routine.
    if (!m) return ErrSet(kErrImage, kImgInvalid, __LINE__);
    if (!m->save) return ErrSet(kErrImage, kImgNotSupported, __LINE__);  // the module is not built yet
    // No options are passed along: the module uses what its setOptions routine stored last, so
    // that has to run before the save. For TGA a stored 0 writes plain rows, and any other value,
    // the initial -1 included, writes run-length packets.
    m->save(fileName, img);
  });
}

}  // namespace ts
