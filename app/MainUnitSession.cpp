// Session files: saving the three sections, loading them into the project,
// and the Open, Merge and Save commands.
#include <algorithm>
#include <cctype>
#include <cmath>

#include "app/MainUnit.h"
#include "app/MainUnitEdit.h"
#include "app/MainUnitSession.h"
#include "app/ZVRImport.h"
#include "core/ErrMon.h"
#include "core/Trace.h"
#include "core/ui/VCLUtils.h"

namespace ts {

// Defined beside the chunk writer and declared here instead of in the header, so a change of its
// signature has to be made in both places.
bool SessionWriteFile(const std::string& name, const QSessionContent& c);

namespace {

constexpr const char* kSessionFilter = "Tessaloom Session (*.tsh)|*.tsh";
int32_t gSessionFilterIndex = 1;
// Empty until SetSessionContentsDialog installs a function. Merge and Save test it and return
// quietly without one; Open does not need it.
SessionContentsFn gContentsDialog;

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

// Names are not checked for duplicates: a file that fails once as video and once as audio is
// counted and listed twice.
void AddError(QlistImportRec& rq, const std::string& name) {
  ++rq.errorCount;
  if (!rq.errorList.empty()) rq.errorList += "\r\n";
  rq.errorList += Quoted(name);
}

// The trace line is written in every case and the window appears only in an interactive run, so an
// unattended load still leaves the reason behind.
void Refused(const std::string& trace, const std::string& warning) {
  TraceWriteLine(trace);
  if (gInteractive) ShowWarning(warning);
}

// Saturates instead of wrapping. A block from 0 to INT32_MAX has a length of 2147483648, which
// becomes 2147483647.
int32_t ToInt32(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// The blocks of one list; loaded[i] is the project index of stored block i
// (NOT_FOUND when it did not load).
std::vector<int32_t> LoadBlocks(QlistImportRec& rq, const std::vector<QSesBlock>& items, int32_t refused, bool audio) {
  const char* what = audio ? "Audio list not loaded" : "Video list not loaded";
  // Refused items are not in `items`, only counted by the decoder, so the warning is given once
  // for each of them.
  for (int32_t i = 0; i < refused; ++i) Refused(what, std::string(what) + ". Different data format.");
  // Every slot starts as NOT_FOUND, so blocks left over after an abort count as not loaded and
  // RestoreLinks passes over them.
  std::vector<int32_t> loaded(items.size(), NOT_FOUND);
  const int32_t total = int32_t(items.size());
  for (int32_t i = 0; i < total; ++i) {
    if (gAbortFlag) break;
    const QSesBlock& item = items[size_t(i)];
    const QMMBlock& b = item.block;
    ShowStatus1("Adding file " + IntToStrSep(i + 1) + " of " + IntToStrSep(total) + "...");
    // Both ends are inclusive, hence the + 1; the widening comes first because the difference plus
    // one can exceed 32 bits.
    const int64_t length = int64_t(b.outQuant) - b.inQuant + 1;
    // A silence has no file to open, so it goes round FileAddExec. Its place is read back from the
    // insert index, which by then stands one past it.
    if (audio && b.fileIndex == kMMSilence) {
      rq.silenceLength = b.silenceLen;
      AudioSilenceAdd(rq);
      loaded[size_t(i)] = rq.audioIndex - 1;
      continue;
    }
    rq.fileName = item.name;
    rq.asSequence = !audio && b.fileQuants > 1 ? -1 : 0;
    // The same request record serves every block of both lists, so the range of the other side is
    // set to zero each time; otherwise values from an earlier block would remain in it.
    rq.videoIn = audio ? 0 : b.inQuant;
    rq.videoLen = audio ? 0 : ToInt32(length);
    rq.videoFps = audio ? 0.0 : b.freq;
    rq.audioIn = audio ? b.inQuant : 0;
    rq.audioLen = audio ? ToInt32(length) : 0;
    // Success is judged by the counter of this side, not by a return value. If videoBlocksAdded
    // goes from 3 to 4 and videoIndex is then 8, the stored block landed at project index 7; an
    // unchanged counter puts the name on the error list.
    const int32_t before = audio ? rq.audioBlocksAdded : rq.videoBlocksAdded;
    FileAddExec(rq, false, false);
    if ((audio ? rq.audioBlocksAdded : rq.videoBlocksAdded) > before)
      loaded[size_t(i)] = (audio ? rq.audioIndex : rq.videoIndex) - 1;
    else
      AddError(rq, item.name);
  }
  return loaded;
}

// Stored partners become project indexes; a partner that did not load
// leaves the block without one.
void RestoreLinks(QMMBlockList& list, const std::vector<QSesBlock>& items, const std::vector<int32_t>& loaded,
                  const std::vector<int32_t>& otherLoaded) {
  // Works only after both lists are loaded, since a link is an index into the other one. If a
  // stored video block names audio block 1 and otherLoaded[1] is 5, its link becomes 5.
  for (size_t i = 0; i < items.size(); ++i) {
    if (loaded[i] == NOT_FOUND) continue;
    QMMBlock* b = MMBlock_GetPtrByIndex(list, loaded[i]);
    if (!b) continue;
    // Either NOT_FOUND or a valid index into otherLoaded: CheckLinks has already dropped
    // everything else while decoding, so no bounds test is needed here.
    const int32_t link = items[i].block.link;
    b->linked = items[i].block.linked;
    b->link = link != NOT_FOUND && otherLoaded[size_t(link)] != NOT_FOUND ? otherLoaded[size_t(link)] : NOT_FOUND;
    MMBlock_Update(list, loaded[i]);
  }
}

// FN_LAST_FRAME is a marker and must not move. Other frames are added in 64 bits and kept within
// 0..FN_LAST_FRAME, so 100 shifted by 250 gives 350 and a sum past the limit stops at the limit.
int32_t ShiftFrame(int32_t frame, int32_t by) {
  if (frame == FN_LAST_FRAME) return frame;
  return int32_t(std::clamp<int64_t>(int64_t(frame) + by, 0, FN_LAST_FRAME));
}

// Appends to the effects already in gOpticList. With `offset` unset the stored frame numbers are
// used as they are.
void LoadEffects(const QSessionContent& c, bool offset, int32_t startQuant) {
  const int32_t first = int32_t(gOpticList.size());
  for (const QSesEffect& e : c.effects) {
    QFunData rec = e.rec;
    if (offset) {
      rec.firstFrame = ShiftFrame(rec.firstFrame, startQuant);
      rec.lastFrame = std::max(ShiftFrame(rec.lastFrame, startQuant), rec.firstFrame);
    }
    // The pointer is cleared before FnCopy fills it from the block held by the shared_ptr, which
    // goes away together with the content record.
    rec.funParamsP = nullptr;
    if (e.params) FnCopy(rec.funParamsP, *e.params);
    gOpticList.push_back(rec);
  }
  const int32_t loaded = int32_t(gOpticList.size()) - first;
  // The view is told once, after all records are in the list, with the first new index and the
  // number added.
  if (loaded > 0)
    MainView().ListInsertItems(kListOptic, first, loaded);
  else
    Refused("Video filters not loaded", "Video filters not loaded. Different data format.");
}

void ApplyOutput(const QSessionContent& c) {
  // The chunk was there but its record could not be decoded. The current settings stay untouched,
  // because c.output holds nothing usable.
  if (!c.outputLoaded) {
    Refused("Output settings not loaded", "Output Settings not loaded. Different data format.");
    return;
  }
  gOutput = c.output;
  // what follows from the settings is worked out again, never taken from the file
  OutputFinalSize(gOutput);
  OutputFiles_OnChange(gOutput, false);
  ShowOutputInfo();
}

// Works on the bytes that SesOpenRead put into ses.data. The precise fault goes to the trace only;
// callers get false and show a general message.
bool ReadContent(const std::string& name, QSessionContent& c) {
  SesFile ses;
  SesFileHeader header;
  if (!SesOpenRead(ses, name, header)) return false;
  std::string why;
  const bool ok = SessionDecode(ses.data, c, why);
  if (!ok) TraceWriteLine("Session file refused: " + why);
  SesCloseRead(ses);
  return ok;
}

// Decodes the whole file merely to learn its sections, so that GUISessionOpen finds out about a
// damaged file before it clears anything. The content is dropped and read again by the load. On
// failure all three flags are false.
bool SessionGetContentInfo(const std::string& name, bool interactive, bool& hasOutput, bool& hasLists,
                           bool& hasEffects) {
  hasOutput = hasLists = hasEffects = false;
  SesFileHeader header;
  if (!SessionCheckHeader(name, header, interactive)) return false;
  QSessionContent c;
  if (!ReadContent(name, c)) {
    if (interactive) ShowError("Error opening session");
    return false;
  }
  hasOutput = c.hasOutput;
  hasLists = c.hasLists;
  hasEffects = c.hasEffects;
  return true;
}

std::string LowerExt(const std::string& name) {
  // The result includes the dot. A dot with a slash after it belongs to a folder, so "/a.b/file"
  // has no extension.
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || name.find('/', dot) != std::string::npos) return {};
  std::string e = name.substr(dot);
  // The cast matters: std::tolower is undefined for negative values, which a plain char can hold
  // for non-ASCII bytes.
  for (char& ch : e) ch = char(std::tolower(static_cast<unsigned char>(ch)));
  return e;
}

}  // namespace

void SetSessionContentsDialog(SessionContentsFn dialog) { gContentsDialog = std::move(dialog); }
bool SessionContentsDialogInstalled() { return bool(gContentsDialog); }

bool SessionSaveToFile(const std::string& name, bool saveOutput, bool saveLists, bool saveEffects) {
  return FrameCatch("MainUnit.SessionSaveToFile", [&] {
    QSessionContent c;
    SesMakeHeader(c.header, kSesKind, kSesVersion, kSesCreator);
    c.hasOutput = saveOutput;
    // Copied whether or not it is wanted; hasOutput alone decides if the chunk is written.
    c.output = gOutput;
    c.hasLists = saveLists;
    if (saveLists) {
      for (auto* side : {&gProject.video, &gProject.audio}) {
        auto& items = side == &gProject.video ? c.video : c.audio;
        for (const auto& b : side->blocks) {
          QSesBlock item;
          item.block = *b;
          // Silences keep an empty name, and so does a block whose file is not found in the
          // project.
          if (b->fileIndex != kMMSilence) {
            const QMMFileInfo* f = MMFile_GetPtrByIndex(gProject, b->fileIndex);
            if (f) item.name = f->info.fileName;
          }
          items.push_back(std::move(item));
        }
      }
    }
    c.hasEffects = saveEffects;
    // The shared_ptr only borrows the parameters, with a deleter that does nothing, so the content
    // must not outlive gOpticList's records. Here it is a local that ends with the save.
    if (saveEffects)
      for (const QFunData& rec : gOpticList)
        c.effects.push_back(
            QSesEffect{rec, std::shared_ptr<QFunParams>(rec.funParamsP, [](QFunParams*) { /* the list owns it */ })});
    return SessionWriteFile(name, c);
  });
}

bool SessionCheckHeader(const std::string& name, SesFileHeader& header, bool interactive) {
  auto refuse = [&](const std::string& text) {
    if (interactive) ShowError(text);
    TraceWrite(text);
    return false;
  };
  if (!SesReadHeader(name, header)) return refuse("Error opening session");
  if (header.kind != kSesKind) return refuse("That is not a valid Tessaloom session file.");
  // Without interaction another version is accepted unasked. GUISessionOpen relies on this: it
  // asks once through SessionGetContentInfo and then loads with interactive off.
  if (header.version == kSesVersion || !interactive) return true;
  const std::string text =
      header.version < kSesVersion
          ? "This file is made by an older version of the software not completely compatible with this version. "
            "Are you sure you want to open this file?"
          : "This file is made by a newer version of the software not completely compatible with this version. "
            "Opening of this file could crash the application or corrupt your data. Are you sure you want to open "
            "this file?";
  return YesNo(text, 2) == 'Y';
}

// The file is decoded completely before the first change to the project, so a refused header or
// content leaves the project as it was.
bool SessionLoadFromFile(const std::string& name, bool interactive, bool loadOutput, bool loadLists, bool loadEffects) {
  TraceWriteLine("  filename=" + Quoted(name));
  SesFileHeader header;
  if (!SessionCheckHeader(name, header, interactive)) return false;
  CursorBusy();
  // Its destructor brings the cursor back on every way out, the early return below included.
  struct Normal {
    ~Normal() { CursorNormal(); }
  } normal;
  QSessionContent c;
  if (!ReadContent(name, c)) return false;
  return FrameCatch("MainUnit.SessionLoadFromFile", [&] {
    QlistImportRec rq;
    // The insert positions are the current ends of both lists, so loaded blocks are appended.
    // After an Open that cleared the lists both are 0.
    ListImportRecInit(rq, int32_t(gProject.video.blocks.size()), int32_t(gProject.audio.blocks.size()));
    // Files that fail are gathered in rq and named together in one warning at the end.
    rq.reportErrors = 0;
    if (loadOutput && c.hasOutput) ApplyOutput(c);
    const bool lists = loadLists && c.hasLists;
    if (lists) {
      // Clears an abort left from an earlier operation, which would otherwise end the video list
      // before its first block.
      gAbortFlag = 0;
      const auto video = LoadBlocks(rq, c.video, c.videoRefused, false);
      // Esc ends one list; the other is still read
      gAbortFlag = 0;
      const auto audio = LoadBlocks(rq, c.audio, c.audioRefused, true);
      RestoreLinks(gProject.video, c.video, video, audio);
      RestoreLinks(gProject.audio, c.audio, audio, video);
    }
    // the effects already there follow the inserted frames; loaded ones are
    // placed on the loaded frames
    OpticRangesShift(rq.videoStartQuant, rq.videoFramesAdded);
    // The frames are offset only when the lists came along. Effects loaded alone keep their stored
    // numbers.
    if (loadEffects && c.hasEffects) LoadEffects(c, lists, rq.videoStartQuant);
    ListImportRecFinish(rq);
    if (loadEffects || loadOutput) MainView().RefreshPreviewPanels();
    if (gInteractive && rq.errorCount > 0)
      ShowWarning("Error opening " + std::to_string(rq.errorCount) + PluralStr(rq.errorCount, " file", " files") +
                  " (duplicate names possible as each video and audio block is loaded separately):\r\n" + rq.errorList);
    return true;
  });
}

void SessionClearLists() {
  MainView().ListClear(kListVideo);
  MainView().ListClear(kListAudio);
  MMBlock_Delete(gProject.video, 0, int32_t(gProject.video.blocks.size()));
  MMBlock_Delete(gProject.audio, 0, int32_t(gProject.audio.blocks.size()));
  // Comes last, because files are still in use until the blocks of both lists are gone.
  MMRemoveUnusedFiles(gProject);
}

void SessionClearEffects() {
  // The records hold raw parameter pointers owned by the list, so they are removed through
  // OpticListDelete and not with a plain clear().
  OpticListDelete(gOpticList, 0, int32_t(gOpticList.size()));
  MainView().ListClear(kListOptic);
}

void GUISessionOpen(bool replace) {
  std::string name;
  FileOpenDlg("Open session", SessionDir, std::string(kSessionFilter) + "|Zelvorin Script (*.scr)|*.scr",
              gSessionFilterIndex, name);
  if (name.empty()) return;
  // A script takes its own path: neither `replace` nor the section dialog has any effect on it.
  if (LowerExt(name) == ".scr") {
    // the script is checked whole before it replaces the effects
    if (ZVR_LoadScript(name)) {
      MainView().RefreshPreviewPanels();
      MainView().UpdateMenus();
    } else {
      ShowError("This is not a valid ZVR 1.4x script file.");
    }
    return;
  }
  bool hasOutput = false, hasLists = false, hasEffects = false;
  if (!SessionGetContentInfo(name, true, hasOutput, hasLists, hasEffects)) return;
  if (!replace) {
    if (!gContentsDialog) return;
    int32_t o = hasOutput ? -1 : 0, l = hasLists ? -1 : 0, e = hasEffects ? -1 : 0;
    if (!gContentsDialog("Which sections to load?", o, l, e)) return;
    // The dialog's answer is combined with what the file holds, so ticking an absent section does
    // not turn it on.
    hasOutput = hasOutput && o;
    hasLists = hasLists && l;
    hasEffects = hasEffects && e;
  }
  if (!hasOutput && !hasLists && !hasEffects) return;
  if (replace) {
    // Only sections present in the file are cleared. Opening a session with nothing but effects
    // leaves both block lists alone.
    if (hasLists) SessionClearLists();
    if (hasEffects) SessionClearEffects();
  }
  ProcessMessages();
  if (SessionLoadFromFile(name, false, hasOutput, hasLists, hasEffects)) {
    ClearStatus();
    ShowStatus1("Session open");
  } else {
    ShowError("Error opening session");
  }
}

void SessionSave() {
  std::string name;
  int32_t filterIndex = 1;
  FileSaveDlg("Save session", SessionDir, "", kSessionFilter, filterIndex, name);
  if (name.empty() || !AskOverwrite(name)) return;
  // The ticks offered at first follow what exists: output needs at least one file name, lists at
  // least one block on either side. The dialog may change them through the references.
  int32_t o = gOutput.videoFile.empty() && gOutput.audioFile.empty() ? 0 : -1;
  int32_t l = gProject.video.blocks.empty() && gProject.audio.blocks.empty() ? 0 : -1;
  int32_t e = gOpticList.empty() ? 0 : -1;
  if (!gContentsDialog || !gContentsDialog("Which sections to save?", o, l, e)) return;
  ProcessMessages();
  if (!o && !l && !e) return;
  if (SessionSaveToFile(name, o != 0, l != 0, e != 0)) {
    ClearStatus();
    ShowStatus1("Session saved");
  } else {
    ShowError("Error saving session file.");
  }
}

}  // namespace ts
