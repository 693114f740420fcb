/*
 * Picks the option dialog for a save format from a table and lets it edit the matching fields of
 * QffSaveInfo. The search takes the first row whose format id matches and whose side suits the
 * ffSound capability bit. Most rows call straight into the FFDlg functions, while AVI goes through
 * the current codec and a block of author texts.
 */
#include "formats/ui/ConFormSaveDlg.h"

#include <array>

#include "core/ErrMon.h"
#include "formats/ConForm.h"
#include "formats/FF_AVI.h"
#include "formats/ui/FFDlg.h"

namespace ts {
namespace {

enum Side { kBoth, kPicture, kSound };

struct DlgRow {
  int32_t formatId;
  Side side;
  bool (*open)(QffSaveInfo& si, int32_t width, int32_t height, int32_t depth);
};

// The codec settings travel through the AVI module's current codec: they are set before the dialog
// and read back only on OK, so a cancel leaves si.avi alone. The author texts are copied back
// either way.
bool AviDlg(QffSaveInfo& si, int32_t width, int32_t height, int32_t depth) {
  AviSetCurrentVC(si.avi);
  FFSaveTextsToBlock(si);
  const bool ok = AviSelectVC(width, height, depth, si.aviAuthor.data());  // catches its own errors
  FFSaveBlockToTexts(si);
  if (ok) AviGetVC(si.avi);
  return ok;
}

bool MpegSound(QffSaveInfo& si, int32_t, int32_t, int32_t) { return FFDlgMPA(si.mpgAudioRate, 32, 384); }

// A format with different options for picture and sound has one row for each side, as ffMPEG and
// ffMPA do.
const std::array<DlgRow, 14> kRows = {{
    {ffTGA, kBoth, [](QffSaveInfo& si, int32_t, int32_t, int32_t) { return FFDlgTGA(si.tgaRle); }},
    {ffTIFF, kBoth, [](QffSaveInfo& si, int32_t, int32_t, int32_t) { return FFDlgTIF(si.tifCompression); }},
    {ffSGI, kBoth, [](QffSaveInfo& si, int32_t, int32_t, int32_t) { return FFDlgSGI(si.sgiRle); }},
    {ffRAS, kBoth, [](QffSaveInfo& si, int32_t, int32_t, int32_t) { return FFDlgRAS(si.rasRle); }},
    {ffPNM, kBoth, [](QffSaveInfo& si, int32_t, int32_t, int32_t) { return FFDlgPNM(si.pnmAscii); }},
    {ffAVI, kPicture, AviDlg},
    {ffHAV, kPicture,
     [](QffSaveInfo& si, int32_t, int32_t, int32_t) { return FFDlgHAV(si.havCodec, si.havKeyFrames); }},
    {ffJPEG, kBoth, [](QffSaveInfo& si, int32_t, int32_t, int32_t) { return FFDlgJPG(si.jpgQuality); }},
    {ffPNG, kBoth, [](QffSaveInfo& si, int32_t, int32_t, int32_t) { return FFDlgPNG(si.pngLevel); }},
    {ffMPEG, kSound, MpegSound},
    {ffMPA, kSound, MpegSound},
    {ffMPEG, kPicture,
     [](QffSaveInfo& si, int32_t, int32_t, int32_t) { return FFDlgMPG(si.mpgType, si.mpgVideoRate); }},
    {ffMPA, kPicture, [](QffSaveInfo& si, int32_t, int32_t, int32_t) { return FFDlgMPG(si.mpgType, si.mpgVideoRate); }},
    {ffOGG, kBoth, [](QffSaveInfo& si, int32_t, int32_t, int32_t) { return FFDlgOGG(si.oggQuality, 0, 10); }},
}};

}  // namespace

bool FFSaveDlg(QffSaveInfo& si, int32_t width, int32_t height, int32_t depth) {
  const bool sound = (si.capabilityMask & ffSound) != 0;
  for (const DlgRow& row : kRows) {
    if (row.formatId != si.formatId) continue;
    // For ffMPEG with the ffSound bit set, the kPicture row is skipped and MpegSound opens;
    // without the bit it is the other way round.
    if ((row.side == kPicture && sound) || (row.side == kSound && !sound)) continue;
    return row.open(si, width, height, depth);
  }
  return true;
}

}  // namespace ts
