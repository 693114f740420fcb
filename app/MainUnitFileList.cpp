// File lists: exporting the input lists as text and importing the files a
// list names.
#include <algorithm>
#include <cctype>

#include "app/MainUnit.h"
#include "app/MainUnitEdit.h"
#include "app/MainUnitSession.h"
#include "app/VFLFormat.h"
#include "core/ErrMon.h"
#include "core/Trace.h"
#include "core/ui/VCLUtils.h"
#include "formats/SafeSave.h"

namespace ts {
namespace {

// Turns the project's video and audio lists into a text file list and reads such a list back in.
// On export, VFLExport draws its records from ListExportIterCBF; on import, VFLImport hands what
// it reads to ListImportItemCBF, which passes it on to FileAddExec. One QlistImportRec travels
// through the import and gathers insert positions, counts and failed names. ListImportText has to
// initialise it before the first file and finish it after the last, because effect ranges and the
// view are brought up to date from its totals.
int32_t gImportFilterIndex = 1, gExportFilterIndex = 1;

std::string FolderOf(const std::string& name) {
  const size_t slash = name.rfind('/');
  return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

bool IsVfl(const std::string& name) {
  const size_t dot = name.rfind('.');
  // A slash after the last dot means the dot belongs to a folder: "a.b/list" has no extension, so
  // GUIListExport writes it as a simple list.
  if (dot == std::string::npos || name.find('/', dot) != std::string::npos) return false;
  std::string e = name.substr(dot);
  for (char& c : e) c = char(std::tolower(static_cast<unsigned char>(c)));
  return e == ".vfl";
}

// Video blocks first, then the audio file blocks; silences are not written.
bool ListExportIterCBF(QVFLRec& item) {
  const size_t videoCount = gProject.video.blocks.size();
  auto fileName = [](int32_t index) {
    const QMMFileInfo* f = MMFile_GetPtrByIndex(gProject, index);
    return f ? f->info.fileName : std::string();
  };
  // item.index runs over both lists as if they were one: with 2 video blocks, index 1 is the
  // second video block and index 3 is the second audio block.
  if (size_t(item.index) < videoCount) {
    const QMMBlock& b = *gProject.video.blocks[size_t(item.index)];
    item.name = fileName(b.fileIndex);
    item.vIn = b.inQuant;
    // Both ends belong to the block, so 10 to 19 gives 10 frames.
    item.vLen = b.outQuant - b.inQuant + 1;
    item.vFps = b.freq;
    item.aIn = 0;
    // A length of zero makes FileAddExec leave the sound out on import; the audio blocks have
    // records of their own.
    item.aLen = 0;
    return true;
  }
  while (size_t(item.index) - videoCount < gProject.audio.blocks.size()) {
    const QMMBlock& b = *gProject.audio.blocks[size_t(item.index) - videoCount];
    if (b.fileIndex == kMMSilence) {
      // The skip is written back into the record, so the caller sees the index of the block that
      // was really described.
      ++item.index;
      continue;
    }
    item.name = fileName(b.fileIndex);
    item.vIn = 0;
    item.vLen = 0;
    item.vFps = 0;
    item.aIn = b.inQuant;
    item.aLen = b.outQuant - b.inQuant + 1;
    return true;
  }
  return false;
}

bool ListImportItemCBF(QVFLRec& item) {
  auto& rq = *static_cast<QlistImportRec*>(item.user);
  // the whole name: a cut one would name another file
  rq.fileName = item.name;
  rq.videoIn = item.vIn;
  rq.videoLen = item.vLen;
  rq.videoFps = item.vFps;
  rq.audioIn = item.aIn;
  rq.audioLen = item.aLen;
  rq.asSequence = item.seq;
  ShowStatus1("Importing files from the list, checking file " + IntToStrSep(item.index) + "...");
  ShowStatus2("");
  // Links of blocks already in the project are shifted and no sequence question is asked. A
  // failing file is noted by name and does not end the import.
  if (!FileAddExec(rq, true, false)) {
    ++rq.errorCount;
    if (!rq.errorList.empty()) rq.errorList += "\r\n";
    rq.errorList += "\"" + item.name + "\"";
  }
  // Stops the import on abort. FileAddExec clears the flag before it opens a file, so an abort
  // during that opening is still seen here.
  return !gAbortFlag;
}

}  // namespace

void ListExportText(bool withFields, std::string& text) {
  text.clear();
  if (gProject.video.blocks.empty() && gProject.audio.blocks.empty()) return;
  VFLExport(withFields, ListExportIterCBF, text);
}

void GUIListExport() {
  std::string name;
  FileSaveDlg("Export File List", ListExportDir, "",
              "Versatile File List (*.vfl)|*.vfl|Simple List (*.lst)|*.lst|Any File (*.*)|*.*", gExportFilterIndex,
              name);
  if (name.empty() || !AskOverwrite(name)) return;
  std::string text;
  ListExportText(IsVfl(name), text);
  text += "\r\n";
  // a failed export keeps the old list
  FrameCatch("MainUnit.GUIListExport",
             [&] { SafeSaveBytes(name, reinterpret_cast<const uint8_t*>(text.data()), text.size()); });
  ShowPendingError();
}

void GUIListImport() {
  std::string name;
  FileOpenDlg("Import File List", ListImportDir,
              "All Supported Lists|*.lst;*.vfl|Versatile File List (*.vfl)|*.vfl|Simple List (*.lst)|*.lst|Any File "
              "(*.*)|*.*",
              gImportFilterIndex, name);
  if (!name.empty()) ListImportFromFile(name);
}

void ListImportFromFile(const std::string& name) {
  TraceWriteLine("Loading File List: \"" + name + "\"");
  std::string text;
  FileToStr(name, text);
  // Files go in before the current block, or at the front when there is none.
  const int32_t videoIndex = gVideoPos.block >= 0 ? gVideoPos.block : 0;
  const int32_t audioIndex = gAudioPos.block >= 0 ? gAudioPos.block : 0;
  ListImportText(text, FolderOf(name), videoIndex, audioIndex);
}

void ListImportText(const std::string& text, const std::string& folder, int32_t videoIndex, int32_t audioIndex) {
  QlistImportRec rq;
  ListImportRecInit(rq, videoIndex, audioIndex);
  // Silences the report for single files; the failures are shown together at the end.
  rq.reportErrors = 0;
  VFLImport(text, AddBS(folder), ListImportItemCBF, &rq);
  // One shift covers the whole import, because the new blocks lie next to each other from
  // videoStartQuant on, the position taken before the first insert.
  OpticRangesShift(rq.videoStartQuant, rq.videoFramesAdded);
  ListImportRecFinish(rq);
  if (gInteractive && rq.errorCount > 0)
    ShowWarning("Error opening " + std::to_string(rq.errorCount) + PluralStr(rq.errorCount, " file:", " files:") +
                "\r\n" + rq.errorList);
}

}  // namespace ts
