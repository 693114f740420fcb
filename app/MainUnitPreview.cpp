// Preview panels, zoom, saving the preview picture, the preview render and
// playing files through the player of their extension.
#include "app/MainUnitPreview.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/AppDef.h"
#include "app/FileAssoc.h"
#include "app/Help.h"
#include "core/ErrMon.h"
#include "core/ErrText.h"
#include "core/FitFill.h"
#include "core/WinUtils.h"
#include "core/ui/VCLUtils.h"
#include "effects/SafeProc.h"
#include "formats/ConForm.h"
#include "formats/ConFormStill.h"
#include "platform/player/PlayerLink.h"
#include "platform/shell/Shell.h"

namespace ts {

// Refreshes the two preview panels, enlarges or saves their pictures, renders a preview file and
// plays files. InputPreviewUpdate shows the source frame and goes on to OutputPreviewUpdate, which
// sends that frame through the effect chain and keeps the result in gOutPicture for later redraws,
// zoom and saving. PreviewRender puts preview settings into gOutput, runs the ordinary processing
// code and restores the old settings. It holds the processing lock meanwhile, and the output panel
// is not recomputed while that lock is taken, because both work on gWork.
QpreviewData gPreview;
Qimg gOutPicture;

namespace {

QZoomHook gZoom;
int32_t gSaveFilterIndex = 1;

constexpr const char* kPlayerDefaultCmdPlay = "--play %s";
constexpr const char* kDownloadText =
    "Tessaloom requires Drenmot to play preview. Drenmot is either not installed on your system, or it cannot be "
    "found. If it is installed then please run it manually and leave it on. \r\n\r\nWould you like to download the "
    "latest version of Drenmot now?";

bool FileExists(const std::string& name) {
  struct stat st {};
  // Only regular files count, so a folder of that name is rejected; stat follows links, so a link
  // to a file passes.
  return !name.empty() && ::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsProgram(const std::string& name) { return FileExists(name) && ::access(name.c_str(), X_OK) == 0; }

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return s;
}

std::string ExtensionOf(const std::string& name) {
  const size_t slash = name.rfind('/'), dot = name.rfind('.');
  // A dot before the last slash belongs to a folder: "/a.b/clip" has no extension, while
  // "/a/x.tar.gz" gives ".gz" with its dot.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return name.substr(dot);
}

std::string FiveDigits(int32_t n) {
  std::string s = std::to_string(n);
  // 42 becomes "00042"; a number of five or more digits is left as it is, never cut.
  return s.size() < 5 ? std::string(5 - s.size(), '0') + s : s;
}

// Ties the busy cursor to a scope, so it is reset on every way out, exceptions included. Callers
// close that scope before ShowPendingError, so that a message does not appear under a busy cursor.
struct BusyCursor {
  BusyCursor() { CursorBusy(); }
  ~BusyCursor() { CursorNormal(); }
};

// The rate of the audio list's samples when every block has the same one
// (the run counts samples of the sources); 0 for a list of mixed rates.
double AudioListRate() {
  double rate = 0;
  for (const auto& b : gProject.audio.blocks) {
    if (rate != 0 && b->freq != rate) return 0;
    rate = b->freq;
  }
  return rate;
}

}  // namespace

void SetZoomHook(QZoomHook hook) { gZoom = std::move(hook); }

// --- the two panels ---

void InputPreviewUpdate() {
  {
    BusyCursor busy;
    FrameCatch("MainUnit.InputPreviewUpdate", [] {
      // PreviewFrameChanged is asked last, so it is not consulted without blocks or a position. An
      // unchanged frame skips both panels, as the output refresh is started from here.
      if (gProject.video.blocks.empty() || gVideoPos.quant == NOT_FOUND || !PreviewFrameChanged()) return;
      Qimg picture;
      GetPreviewImage(picture);
      MainView().ShowInputPicture(picture);
      ImgFree(picture);
      OutputPreviewUpdate();
    });
  }
  ShowPendingError();
}

void OutputPreviewUpdate() {
  // a run owns the run record and the effects' state
  if (!ProcessingGuardFree()) return;
  {
    BusyCursor busy;
    FrameCatch("MainUnit.OutputPreviewUpdate", [] {
      Qimg temp;
      // Loads straight into gOutPicture, which serves as the chain's first buffer. A false result
      // means the logo was loaded, and it is shown without effects.
      if (!GetPreviewImage(gOutPicture)) {
        // the logo has no output geometry to go through
        MainView().ShowOutputPicture(gOutPicture);
        return;
      }
      gWork.curFrame = gVideoPos.quant;
      // The chain works between two buffers and may exchange these pointers; afterwards img1P
      // points at the result, whichever buffer that is.
      gWork.img1P = &gOutPicture;
      gWork.img2P = &temp;
      gWork.twoPassPalette = 0;
      {
        // the chain's own panel updates pump messages, which could start a nested refresh
        struct Restore {
          // Remembers the setting at construction, so the destructor puts back the user's choice
          // even if FunChain throws.
          bool shown = ProcessingPreview;
          ~Restore() { ProcessingPreview = shown; }
        } restore;
        ProcessingPreview = false;
        FunChain();
        VideoFunctions_Done();
      }
      // When the result ended up in temp, the contents are exchanged, so gOutPicture holds it and
      // the old picture is freed with temp.
      if (gWork.img1P == &temp) ImgXchg(gOutPicture, temp);
      // Both pointers are cleared because temp dies with this block while gWork lives on.
      gWork.img1P = gWork.img2P = nullptr;
      ImgFree(temp);
      MainView().ShowOutputPicture(gOutPicture);
    });
  }
  ShowPendingError();
}

void RefreshPreviewPanels() {
  FrameCatch("MainUnit.RefreshPreviewPanels", [] {
    Qimg picture;
    const bool loaded = GetPreviewImage(picture);
    MainView().ShowInputPicture(picture);
    ImgFree(picture);
    // A usable kept picture is shown again without running the effects; otherwise
    // OutputPreviewUpdate builds it, or shows the logo when no frame was loaded.
    if (loaded && ImgUsable(gOutPicture))
      MainView().ShowOutputPicture(gOutPicture);
    else
      OutputPreviewUpdate();
  });
  ShowPendingError();
}

void OutputPreviewDone() { ImgFree(gOutPicture); }

// --- zoom and saving ---

std::string ZoomCaption(const std::string& which, const Qimg& picture) {
  std::string size;
  ResolutionToText(picture.width, picture.height, size);
  return "Tessaloom: " + which + " Preview (" + size + " x " + std::to_string(picture.bitsPP) + ")";
}

void InputPreviewClick() {
  FrameCatch("MainUnit.InputPreviewClick", [] {
    Qimg picture;
    GetPreviewImage(picture);
    if (gZoom) gZoom(picture, ZoomCaption("Input", picture));
    ImgFree(picture);
  });
  ShowPendingError();
}

void OutputPreviewClick() {
  if (!ImgUsable(gOutPicture)) return;
  FrameCatch("MainUnit.OutputPreviewClick", [] {
    if (gZoom) gZoom(gOutPicture, ZoomCaption("Output", gOutPicture));
  });
  ShowPendingError();
}

void GUISavePreviewPicture(const Qimg& picture, const std::string& prefix) {
  if (!ImgUsable(picture)) return;
  std::string name;
  // Frame numbers in names start at 1: position 41 with prefix "input" gives "input00042". A
  // negative position is treated as frame 0.
  const std::string initial = prefix + FiveDigits(std::max(gVideoPos.quant, 0) + 1);
  FileSaveDlg("Save Image", VideoSaveDir, initial, FFMakeSaveFilter(ffStill, 1 | 2), gSaveFilterIndex, name);
  // An empty name means nothing was chosen; the overwrite question comes only after that test.
  if (name.empty() || !AskOverwrite(name)) return;
  {
    BusyCursor busy;
    FrameCatch("MainUnit.GUISavePreviewPicture", [&] { ImgSave(name, picture, ffNone); });
  }
  ShowPendingError();
}

void SaveInputPreviewPicture() {
  Qimg picture;
  // without a frame the panel shows the logo, which is no preview to save
  if (FrameCatch("MainUnit.SaveInputPreviewPicture", [&] { return GetPreviewImage(picture); }))
    GUISavePreviewPicture(picture, "input");
  ImgFree(picture);
  ShowPendingError();
}

void SaveOutputPreviewPicture() { GUISavePreviewPicture(gOutPicture, "output"); }

// --- the preview render ---

bool PreviewSetQuality(QoutputData& out) {
  // The setting is forced into the table's range, so an out-of-range PVRenderMode picks the first
  // or last preset instead of reading outside it.
  QpstPreview preset = kPstPreview[size_t(RangeInt(PVRenderMode, 0, int32_t(kPstPreview.size()) - 1))];
  int32_t x = 0, y = 0, w = 0, h = 0;
  // Must run before finalWidth and finalHeight are overwritten below, since it fits the output's
  // own size to the preset's box.
  CalcBoxResize(out.finalWidth, out.finalHeight, preset.width, preset.height, false, x, y, w, h);
  preset.width = w;
  preset.height = h;
  gPreview.preset = preset;

  const bool haveVideo = !gProject.video.blocks.empty(), haveAudio = !gProject.audio.blocks.empty();
  // Without an output name the inputs decide what is rendered, so a preview works before the user
  // has picked a file. Once a name is set, the user's own on or off choice stands.
  if (out.videoFile.empty()) out.videoOn = haveVideo ? -1 : 0;
  if (out.audioFile.empty()) out.audioOn = haveAudio ? -1 : 0;
  const bool video = out.videoOn && haveVideo, sound = out.audioOn && haveAudio;
  out.outputMode = video ? 0 : 3;
  if (!video && !sound) return false;

  // Reserved once and then reused, so later previews in the same program run write to the same
  // name.
  if (gPreviewFileName.empty()) {
    // reserved (created empty) so that a second instance takes the next number
    gPreviewFileName = GetUniqueFileName(AddBS(TempFolder) + "tstemp.hav");
    if (gPreviewFileName.empty()) ErrSetEx(kErrFile, kFileCreate, AddBS(TempFolder) + "tstemp.hav", __LINE__);
  }

  // Picture and sound get the same file name, so a preview with both ends up in one file. The name
  // is set before the format is derived from it.
  out.videoFile = video ? gPreviewFileName : std::string();
  OutputVideoFormatFromName(out);
  out.scaleMethod = 0;
  out.finalWidth = preset.width;
  out.finalHeight = preset.height;
  out.depth = preset.bitsPP;
  out.singlePalette = -1;
  out.dithering = 0;
  out.grayscale = preset.grayscale ? -1 : 0;

  out.audioFile = sound ? gPreviewFileName : std::string();
  OutputAudioFormatFromName(out);
  // The duration is worked out after the limit: 70000 frames at 25 per second become 65535 frames
  // and 2621.4 seconds.
  out.videoFrames = std::clamp(out.videoFrames, 0, 65535);
  out.videoDuration = out.frameRate > 0 ? out.videoFrames / out.frameRate : 0;
  // an audio-only preview keeps its sound: there is no video to end with
  if (video && out.audioDuration > out.videoDuration + 1.0) {
    if (const double rate = AudioListRate(); rate > 0) {
      out.audioSamples = int32_t(std::clamp(std::trunc(rate * out.videoDuration), 0.0, double(out.audioSamples)));
      out.audioDuration = out.audioSamples / rate;
    } else {
      out.audioSamples = std::min(out.audioSamples, MMBlock_GetQuantByTime(gProject.audio, out.videoDuration));
      out.audioDuration = out.videoDuration;
    }
  }
  // A format with no channel count yet is taken as mono.
  WaveFormatPCM(out.soundFormat, 22050, std::max<uint16_t>(out.soundFormat.nChannels, 1), 8);

  out.videoFormat = ffHAV;
  FFSaveSetFormat(out.videoSettings, ffHAV);
  OutputFiles_OnChange(out, false);
  return true;
}

void PreviewRender() {
  QSafeScope guard(ProcessingLock());
  if (!guard.Acquired()) return;
  // A full copy, because PreviewSetQuality overwrites sizes, names, formats and lengths in
  // gOutput. Each way out below this line has to put it back.
  const QoutputData saved = gOutput;
  bool ready = false;
  if (!gProject.video.blocks.empty() || !gProject.audio.blocks.empty())
    FrameCatch("MainUnit.PreviewRender", [&] { ready = PreviewSetQuality(gOutput); });
  // Errors are tested before ready, so a failed setup shows its own message rather than the one
  // about unsuitable settings.
  if (!ErrNone()) {
    gOutput = saved;
    ShowPendingError();
    return;
  }
  if (ready) {
    if (!gProject.files.empty()) LogUsedFiles(0, int32_t(gProject.files.size()) - 1);
    ProcessingPrepare("Rendering Preview");
    if (ProcessingExec() == 0) PreviewPlay();
  } else if (gInteractive) {
    ShowInfo("This combination of input files and output settings cannot produce any output.");
  }
  // This also undoes the videoFileRun and audioFileRun that ProcessingExec sets on success, so
  // PlaySavedVideo and PlaySavedAudio still refer to the last real output.
  gOutput = saved;
}

void PreviewPlay() { PlayFile(gPreviewFileName); }

// --- playing ---

void PlayFile(const std::string& fileName) {
  if (!FileExists(fileName)) return;
  const std::string ext = Upper(ExtensionOf(fileName));
  const int32_t player = PlayerOfExtension(fileName);
  if (player == kPlayerDrenmot)
    PlayInPlayer(fileName);
  else if (player == kPlayerSystem)
    (void)StartDocument(fileName);
  else
    ShowWarning("Internal player association for " + ext + " is invalid. " +
                "Please change this in the Tools/Options/Playing dialog.");
}

void PlayInputFile() {
  const QMMBlockList* list = gActiveList == kListVideo   ? &gProject.video
                             : gActiveList == kListAudio ? &gProject.audio
                                                         : nullptr;
  if (!list) return;
  const int32_t block = gActiveList == kListVideo ? gVideoPos.block : gAudioPos.block;
  const QMMBlock* b = MMBlock_GetPtrByIndex(*list, block);
  // Silence has no file to play. For other blocks the whole source file is played, not just the
  // part the block uses.
  if (!b || b->fileIndex == kMMSilence) return;
  if (const QMMFileInfo* f = MMFile_GetPtrByIndex(gProject, b->fileIndex)) PlayFile(f->info.fileName);
}

void PlaySavedVideo() { PlayFile(gOutput.videoFileRun); }
void PlaySavedAudio() { PlayFile(gOutput.audioFileRun); }

void PlayerSettingsRead() {
  AppDefReadPlayer();
  if (gPlayerPath.empty()) gPlayerPath = gAppDir + "drenmot";
  if (gPlayerCmdPlay.empty()) gPlayerCmdPlay = kPlayerDefaultCmdPlay;
}

// With the format -f "a b" %s and the name /x/my clip.hav, the result is three arguments: -f, a b
// and /x/my clip.hav. An unclosed quote takes the rest of the format, blanks included, into one
// argument. After each replacement the search moves past the inserted name, so a "%s" within the
// name is not expanded again.
std::vector<std::string> PlayerCommandArgs(const std::string& format, const std::string& fileName) {
  std::vector<std::string> args;
  std::string current;
  bool inArg = false, quoted = false;
  for (char c : format) {
    if (c == '"') {
      quoted = !quoted;
      // Set by the quote itself, so an empty pair of quotes still yields an empty argument.
      inArg = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (inArg) args.push_back(std::move(current));
      // A moved-from string has an unspecified value, so it is cleared before the next argument is
      // collected.
      current.clear();
      inArg = false;
    } else {
      current.push_back(c);
      inArg = true;
    }
  }
  if (inArg) args.push_back(std::move(current));
  // the name is put in after splitting, so nothing in it can make or split arguments
  for (std::string& a : args)
    for (size_t at = 0; (at = a.find("%s", at)) != std::string::npos; at += fileName.size()) a.replace(at, 2, fileName);
  return args;
}

void PlayInPlayer(const std::string& fileName) {
  PlayerSettingsRead();
  // the player comes to the front with the file
  if (platform::IPC_StrSend(gPlayerWndClass, 1, fileName)) return;
  const std::vector<std::string> args = PlayerCommandArgs(gPlayerCmdPlay, fileName);
  // An empty format was already replaced by the default, so this is reached only with a format of
  // nothing but blanks.
  if (args.empty()) {
    ShowError("Error in Drenmot settings. Please start Drenmot manually to fix this error.");
    return;
  }
  PlayerRun(args, false);
}

void PlayerRun(const std::vector<std::string>& args, bool noActivate) {
  PlayerSettingsRead();
  if (!noActivate && platform::IPC_FindWindow(gPlayerWndClass)) return;
  std::string program = gPlayerPath;
  // A configured path that is not an executable file falls back to the player beside this program;
  // the download question comes only when that fails too.
  if (!IsProgram(program)) program = gAppDir + "drenmot";
  if (IsProgram(program)) {
    (void)platform::SpawnDetached(program, args, std::string());
    return;
  }
  PlayerDownloadAsk(kDownloadText);
}

void PlayerRelease() {
  PlayerSettingsRead();
  (void)platform::IPC_IntSend(gPlayerWndClass, 2, -1);
}

void PlayerDownloadAsk(const std::string& text) {
  if (!gInteractive) return;
  if (YesNo(text, 1) == 'Y') HelpShow("drenmot");
}

}  // namespace ts
