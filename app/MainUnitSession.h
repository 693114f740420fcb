// Sessions, file lists and script import of the controller. A session file
// is decoded whole into a plain content record that holds only checked and
// normalised values; only then is it applied to the project.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "app/AppSession.h"
#include "app/CommonProcs.h"
#include "effects/Impress.h"
#include "effects/mmedit.h"

namespace ts {

constexpr int32_t kSesVersion = 2;
constexpr const char* kSesCreator = "Tessaloom 2.7.2";
constexpr int32_t kChunkVideo = 2, kChunkAudio = 3, kChunkEffects = 4, kChunkOutput = 5;

// One stored block: its file's full name ("" for a silence) and the block.
// Ranges are in >= 0 and out >= in; a frequency outside its range is
// NOT_GIVEN; a link is kept only when both ends name each other.
struct QSesBlock {
  std::string name;
  QMMBlock block;
};

struct QSesEffect {
  QFunData rec;  // id 1..34, 0 <= first <= last, flags 0 or -1; funParamsP unused
  std::shared_ptr<QFunParams> params;
};

struct QSessionContent {
  SesFileHeader header;
  bool hasOutput = false, hasLists = false, hasEffects = false;  // chunks present
  bool outputLoaded = false;                                     // a record of the right length was decoded
  QoutputData output;
  std::vector<QSesBlock> video, audio;
  int32_t videoRefused = 0, audioRefused = 0;  // items of another length
  std::vector<QSesEffect> effects;
  int32_t effectsRefused = 0;
};

// The whole file: container, records and ranges. False (with the fault in
// `why`) for a file that is not a session or whose container is damaged.
bool SessionDecode(std::span<const uint8_t> bytes, QSessionContent& content, std::string& why);
// The file SessionSaveToFile would write for the content (sections of its
// has* flags, chunks 5, 2, 3, 4 in that order).
std::vector<uint8_t> SessionEncode(const QSessionContent& content);
// A fresh parameter block of an effect: its defaults, as a new effect gets.
std::shared_ptr<QFunParams> SessionDefaultParams(int32_t id);
// Values of a loaded block made finite and kept in the effect's ranges.
void SessionNormaliseParams(int32_t id, QFunParams& params);

// "Which sections to ...?" with the three flags; true for OK. The window
// installs it; without it the commands that ask stay unavailable.
using SessionContentsFn =
    std::function<bool(const std::string& title, int32_t& output, int32_t& lists, int32_t& effects)>;
void SetSessionContentsDialog(SessionContentsFn dialog);
bool SessionContentsDialogInstalled();

bool SessionSaveToFile(const std::string& name, bool saveOutput, bool saveLists, bool saveEffects);
bool SessionLoadFromFile(const std::string& name, bool interactive, bool loadOutput, bool loadLists, bool loadEffects);
bool SessionCheckHeader(const std::string& name, SesFileHeader& header, bool interactive);
void GUISessionOpen(bool replace);
void SessionSave();
void SessionClearLists();
void SessionClearEffects();

// --- file lists ---
void GUIListExport();
void GUIListImport();
void ListImportFromFile(const std::string& name);
void ListImportText(const std::string& text, const std::string& folder, int32_t videoIndex, int32_t audioIndex);
void ListExportText(bool withFields, std::string& text);

}  // namespace ts
