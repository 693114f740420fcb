// The small routines the main window and the dialogs share: boxes, list
// selections, preset lists, texts, positions and the preview frame.
#include "app/CommonProcs.h"

#include <sys/stat.h>

#include <charconv>
#include <cmath>
#include <cstdio>

#include "app/MainUnit.h"
#include "core/BuiltinPictures.h"
#include "core/Helpers.h"
#include "formats/Common.h"
#include "formats/ConForm.h"
#include "formats/DataCache.h"

namespace ts {

QListSelection* gVideoListControl = nullptr;

namespace {

QAppUi gUi;

void ErrorBox(const std::string& text) {
  if (gUi.error) {
    gUi.error(text);
    return;
  }
  std::fprintf(stderr, "%s\n", text.c_str());
}

// Drops the fraction toward zero, so -2.7 gives -2. Infinity and NaN give 0, and the clamp comes
// before the cast because converting an out-of-range double is undefined.
int32_t Trunc32(double v) {
  if (!std::isfinite(v)) return 0;
  return int32_t(std::clamp(std::trunc(v), double(INT32_MIN), double(INT32_MAX)));
}

// A decimal integer with blanks around it; def when the text is anything else.
int32_t TextToInt(const std::string& text, int32_t def) {
  // Only spaces are trimmed; a tab makes the text unreadable and gives def.
  const size_t b = text.find_first_not_of(' '), e = text.find_last_not_of(' ');
  if (b == std::string::npos) return def;
  const char* p = text.data() + b;
  const char* end = text.data() + e + 1;
  // from_chars takes a minus sign but no plus.
  if (*p == '+') ++p;
  int32_t v = 0;
  auto [at, ec] = std::from_chars(p, end, v);
  // Requiring the parse to reach the end rejects "12abc"; a number too large for int32_t also
  // gives def.
  return ec == std::errc() && at == end ? v : def;
}

// True for anything stat can reach, folders included.
bool FileExists(const std::string& name) {
  struct stat st {};
  return !name.empty() && ::stat(name.c_str(), &st) == 0;
}

}  // namespace

void SetAppUi(QAppUi ui) { gUi = std::move(ui); }
const QAppUi& AppUi() { return gUi; }

// Clears the error state even when there was nothing to show.
void ShowPendingError() {
  if (!ErrNone()) ErrorBox(ErrGetText());
  ErrClear();
}

// True means go ahead, also when no question is needed. When one is needed and no box is
// installed, the answer is no, so the file is kept.
bool AskOverwrite(const std::string& fileName) {
  if (!gInteractive || !WarningOverwrite || !FileExists(fileName)) return true;
  const std::string text = "File \"" + fileName + "\" already exists. Overwrite?";
  return gUi.yesNo && gUi.yesNo(text, 2) == 'Y';
}

// ---- list controls ----

void List_SetItem(QListSelection& list, int32_t index) {
  // An index outside the list is ignored and the current item stays.
  if (index >= 0 && index < list.ItemCount()) list.SetItemIndex(index);
}

// A range selection wins over the current item, which then counts as a range of one. A count of 0
// means there is nothing to act on, and first carries no meaning.
void List_GetSelection(const QListSelection& list, int32_t& first, int32_t& count) {
  if (list.SelCount() > 0) {
    first = list.SelStart();
    count = list.SelCount();
  } else if (list.ItemIndex() >= 0 && list.ItemIndex() < list.ItemCount()) {
    first = list.ItemIndex();
    count = 1;
  } else {
    first = 0;
    count = 0;
  }
}

void List_SelectAll(QListSelection& list) {
  if (list.ItemCount() > 0) list.SetSelection(0, list.ItemCount());
}

// Despite the name this, like the two below, tells only whether there are any.
bool VideoBlockCount() { return !gProject.video.blocks.empty(); }
bool AudioBlockCount() { return !gProject.audio.blocks.empty(); }
bool OpticCount() { return !gOpticList.empty(); }

// ---- value lists ----

void VListPopulateFPS(QVList& list) {
  VList_Alloc(list);
  VList_AddField(list, vlText, vtString);
  VList_AddField(list, vlValue, vtDouble);
  for (const QpstFrameRate& p : kPstFrameRate) {
    const int32_t i = VList_Append(list);
    VList_SetStr(list, i, vlText, p.name);
    VList_SetFloat(list, i, vlValue, p.rate);
  }
}

void VListPopulateFormats(QVList& list, int side, int32_t capabilityMask) {
  VList_Alloc(list);
  VList_AddField(list, vlText, vtString);
  VList_AddField(list, vlValue, vtString);
  VList_AddField(list, vlValue2, vtInteger);
  QffDesc desc;
  // The index runs over all descriptions of the side until the lookup fails, so skipped formats
  // leave no empty rows in the list.
  for (int index = 0; FFGetDescByIndex(desc, index, side); ++index) {
    // One shared bit is enough; a format need not have every capability in the mask.
    if ((desc.flags & capabilityMask) == 0) continue;
    std::string ext;
    _GetFirstExtension(desc.extensions, ext);
    const int32_t i = VList_Append(list);
    VList_SetStr(list, i, vlText, desc.label);
    VList_SetStr(list, i, vlValue, ext);
    VList_SetInt(list, i, vlValue2, desc.id);
  }
}

void VListPopulateResolutions(QVList& list) {
  VList_Alloc(list);
  VList_AddField(list, vlText, vtString);
  VList_AddField(list, vlValue, vtInteger);
  VList_AddField(list, vlValue2, vtInteger);
  for (const QpstVideoRes& r : kPstVideoRes) {
    const int32_t i = VList_Append(list);
    VList_SetStr(list, i, vlText, r.name);
    VList_SetInt(list, i, vlValue, r.width);
    VList_SetInt(list, i, vlValue2, r.height);
  }
}

void VListPopulateSmallModes(QVList& list) {
  VList_Prepare2(list);
  VList_Add2(list, "Stretch", 0);
  VList_Add2(list, "Best Fit Using Border", 1);
  VList_Add2(list, "Best Fit Using Crop", 2);
  VList_Add2(list, "Center", 3);
}

void VListPopulateLargeModes(QVList& list) {
  VList_Prepare2(list);
  VList_Add2(list, "Shrink", 0);
  VList_Add2(list, "Best Fit Using Border", 1);
  VList_Add2(list, "Best Fit Using Crop", 2);
  VList_Add2(list, "Center", 3);
}

void VListPopulateSampleRates(QVList& list) {
  VList_Prepare2(list);
  // The value is the plain rate for every row; only the 44100 label carries extra words.
  for (int32_t rate : {8000, 11025, 16000, 22050, 24000, 32000, 44100, 48000})
    VList_Add2(list, rate == 44100 ? "44100 CD-Quality" : std::to_string(rate), rate);
}

void VListPopulateAudioPresets(QVList& list) {
  VList_Prepare4(list);
  VList_Add4(list, "CD-Quality", 44100, 2, 16);
  VList_Add4(list, "Radio Quality", 22050, 2, 16);
  VList_Add4(list, "Telephone Quality", 8000, 1, 8);
}

void _GetFirstExtension(const std::string& extensions, std::string& extension) {
  // The search starts at 1 to pass the leading dot: ".jpg.jpeg" finds the second dot at 4 and
  // gives ".jpg". With a single extension the whole text is taken.
  const size_t second = extensions.empty() ? std::string::npos : extensions.find('.', 1);
  extension = extensions.substr(0, second);
}

// ---- texts ----

void ResolutionToText(int32_t width, int32_t height, std::string& text) {
  text = std::to_string(width) + " x " + std::to_string(height);
}

void UnitText(int32_t unit, bool video, std::string& text) {
  if (unit == 0)
    text = video ? "in frames" : "in samples";
  else if (unit == 1)
    text = "in time [hh:mm:ss.msec]";
  else
    text.clear();
}

void GetAudioFormatStr(const WAVEFORMATEX& format, std::string& text) {
  std::string channels = format.nChannels == 1   ? "mono"
                         : format.nChannels == 2 ? "stereo"
                                                 : std::to_string(format.nChannels) + " channels";
  text =
      IntToStrSep(format.nSamplesPerSec) + " Hz, " + channels + ", " + std::to_string(format.wBitsPerSample) + "-bit";
}

void OpenProgressText(const OpenProgressInfo& info, std::string& text) {
  std::string detail;
  if (info.total > 0) {
    // A percentage supplied by the reader wins; a negative one means it is worked out here, so
    // position 25 of 200 gives 12.5. Without a total, the branches below show a one-based position
    // instead.
    const double percent = info.percent >= 0 ? info.percent : 100.0 * double(info.position) / double(info.total);
    detail = FloatToStrEx(0, 1, percent) + "%";
  } else if (info.kind == OPEN_PROGRESS_FRAMES) {
    detail = "frame " + IntToStrSep(info.position + 1);
  } else if (info.kind == OPEN_PROGRESS_SAMPLES) {
    detail = "sample " + IntToStrSep(info.position + 1);
  } else if (info.kind == OPEN_PROGRESS_BYTES) {
    detail = "offset " + IntToStrSep(info.position + 1);
  }
  // A null name becomes empty text, as std::string must not be built from a null pointer.
  text = "Opening \"" + std::string(info.fileName ? info.fileName : "") + "\"... " + detail;
}

// ---- positions ----

double QuantToUnitValue(int32_t quant) {
  // Units other than 0 and 1 give NOT_GIVEN.
  if (VideoUnit == 0) return quant;
  if (VideoUnit != 1) return NOT_GIVEN;
  const double t = MMBlock_GetTimeByQuant(gProject.video, quant);
  if (t != NOT_GIVEN) return t;
  // Used when the block list has no time for the quant: 50 at an output rate of 25 gives 2 s. The
  // test avoids dividing by a zero rate.
  return gOutput.frameRate > 0 ? quant / gOutput.frameRate : 0.0;
}

int32_t UnitValueToQuant(int32_t def, double value) {
  if (VideoUnit == 0) return Trunc32(value);
  if (VideoUnit != 1) return NOT_FOUND;
  int32_t block = NOT_FOUND, posInFile = NOT_FOUND, listQuant = NOT_FOUND;
  MMBlock_GetBlockByTime(gProject.video, block, posInFile, listQuant, value);
  // A time that falls on no block keeps the caller's default, whereas an unknown unit above gives
  // NOT_FOUND.
  if (block == NOT_FOUND || block < 0 || listQuant == NOT_FOUND) return def;
  return listQuant;
}

void SelectedQuantRange(int32_t& first, int32_t& last) {
  // Both stay NOT_FOUND without a list control or a selection, so callers must test before using
  // the range.
  first = last = NOT_FOUND;
  if (!gVideoListControl) return;
  int32_t start = 0, count = 0;
  List_GetSelection(*gVideoListControl, start, count);
  if (count <= 0) return;
  first = Trunc32(MMBlock_GetFirstItem(gProject.video, start, 0));
  // The last selected block is start + count - 1: three blocks from 2 end with block 4.
  last = Trunc32(MMBlock_GetLastItem(gProject.video, start + count - 1, 0));
}

std::string PosToText(int32_t unit, bool oneBased, double value, bool& handled) {
  handled = unit == 0 || unit == 1;
  // One is added for display only, so quant 49 reads "50"; PosFromText takes it off again.
  if (unit == 0) return std::to_string(Trunc32(value + (oneBased ? 1 : 0)));
  if (unit == 1) return SecToStr(STS_MINUTES | STS_SECONDS | STS_MS, value);
  return std::string();
}

double PosFromText(const std::string& text, int32_t unit, bool oneBased, double def) {
  if (unit == 0) {
    // The default is raised by one first because one is subtracted from whatever comes back: def 0
    // goes in as 1 and returns as 0.
    if (oneBased) return double(TextToInt(text, Trunc32(def + 1))) - 1;
    return TextToInt(text, Trunc32(def));
  }
  if (unit == 1) return StrToSec(text, def);
  return NOT_GIVEN;
}

// ---- preview frame ----

bool GetPreviewFrameInfo(QUniInfo& description, int32_t& frame) {
  frame = NOT_FOUND;
  if (gProject.video.blocks.empty() || gVideoPos.quant == NOT_FOUND) return false;
  int32_t fileIndex = NOT_FOUND, posInFile = NOT_FOUND;
  // Turns the preview position in the block list into a file and a frame within that file, which
  // is what the image cache works with.
  MMBlock_GetBlockInfo(gProject.video, 0, fileIndex, posInFile, gVideoPos.quant);
  const QMMFileInfo* file = MMFile_GetPtrByIndex(gProject, fileIndex);
  if (!file || posInFile == NOT_FOUND) return false;
  // Written only on success; on failure the description stays as the caller passed it, while frame
  // is NOT_FOUND.
  description = file->info;
  frame = posInFile;
  return true;
}

bool PreviewFrameChanged() {
  QUniInfo description;
  int32_t frame = NOT_FOUND;
  // With no frame to compare, the preview counts as changed.
  if (!GetPreviewFrameInfo(description, frame)) return true;
  std::string name = description.fileName;
  if (description.kind == ukSequence) {
    // Each picture of a sequence is a file of its own, so the comparison uses that file's name
    // with frame 0. Frame 4 asks for picture 5, as the number passed is one-based.
    SeqFileName(description.seq, frame + 1, name);
    frame = 0;
  }
  return !ImgCache_EqualPosition(name, frame);
}

bool ImgUsable(const Qimg& picture) {
  return picture.data != nullptr && picture.width > 0 && picture.height > 0 && picture.bitsPP > 0;
}

void GetLogoImage(Qimg& picture) {
  const auto logo = BuiltinLogo();
  ImgFromFn(logo.data(), logo.size(), picture);
}

// True only when the picture is the project's frame. Both other cases leave the logo in it and
// return false: no frame to show, which is silent, and a failed read, which is traced and
// reported.
bool GetPreviewImage(Qimg& picture) {
  return FrameCatch("CommonProcs.GetPreviewImage", [&] {
    QUniInfo description;
    int32_t frame = NOT_FOUND;
    const bool found = GetPreviewFrameInfo(description, frame);
    bool failed = false;
    // Only the result 2 counts as a failed read here.
    if (found) failed = ImgCache_GetImage(description, frame, picture) == 2;
    if (found && !failed) return true;
    // the logo's own scope would end the read's error, so it is set again afterwards
    const int32_t category = ErrCategory(), code = ErrCode();
    const std::string stored = ErrStoredText();
    ErrClear();
    GetLogoImage(picture);
    if (!failed) return false;
    TraceWriteLine("Error loading preview frame, file: \"" + description.fileName + "\", frame: " + IntToStrSep(frame));
    ErrorBox("Error loading preview frame.");
    // Done after the box, so the read's error is still pending when the body ends.
    if (category != 0 && code != 0) ErrSetEx(category, code, stored, __LINE__);
    return false;
  });
}

}  // namespace ts
