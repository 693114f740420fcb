// The universal layer: one interface over single picture files, numbered
// picture sequences and movie or sound files, for describing, reading and
// writing them. Outputs are created on disk only when the first picture or
// sound arrives. Long scans report through an open-progress callback.
#pragma once
#include <cstdint>
#include <string>

#include "formats/ConFormMvi.h"
#include "formats/ConFormSave.h"
#include "formats/ConFormSeq.h"
#include "formats/ConFormStill.h"
#include "vantrel.h"

namespace ts {

// Description of one source.
struct QUniInfo {
  int32_t formatId = 0;
  int32_t kind = ukUnknown;
  std::string fileName;  // the name given (for a sequence: its first member)
  double fileSize = 0;   // for a sequence: all members counted
  std::string label;
  QffPicInfo pic;
  QffSndInfo snd;
  bool cancelled = false;  // the progress callback stopped the scan
  int32_t dataRate = 0;    // bytes per second, 0 when unknown
  QSeqInfo seq;            // kind 2: prefix, suffix, first number, members, digits
  OpenProgressProc progress = nullptr;
  int32_t userValue = 0;
};

constexpr int32_t kUniMaxAuthorTexts = 16;

struct QUniAuthorText {
  std::string id;    // four-letter RIFF INFO id
  std::string text;  // at most 255 bytes
};

// One open source or one output. It holds a QMviFile: do not copy it while a
// movie is open.
struct QUniFile {
  int32_t formatId = 0;
  int32_t kind = ukUnknown;
  std::string fileName;   // output sequence: the first member's name once it exists
  bool created = false;   // output: created on disk
  bool picNoted = false;  // output: size and depth taken from the first picture
  bool sndNoted = false;  // output: sound format taken from the first sound
  double frameRate = 0;
  int32_t currentFrame = 0;  // source: frame last loaded; output: frames written
  int32_t samplePos = 0;     // sample frames read or written so far
  double picTime = 0;        // source: (current frame - 1) / frame rate
  double sndTime = 0;        // sample position / sample rate
  QffPicInfo pic;
  QffSndInfo snd;
  QffSaveInfo saveInfo;
  QMviFile movie;  // kind 3
  QSeqInfo seq;    // kind 2; for an output the count is the members written
  int32_t authorCount = 0;
  QUniAuthorText author[kUniMaxAuthorTexts];
};

// --- description ---
// Describes the file and counts the numbered sequence it starts (at most
// seqMax members). Never raises: a failure gives false and the warning
// "File not exist."; a cancel gives true with info.cancelled set.
bool UniInfo(const std::string& fileName, QUniInfo& info, int32_t seqMax, bool allowMinus, OpenProgressProc progress,
             int32_t userValue);
// Name of the file that holds frame (1-based); "Unknown" for an unknown kind.
void UniGetFileName(const QUniFile& file, int32_t frame, std::string& name);

// --- reading ---
void UniOpen(QUniFile& file, const QUniInfo& info);
void UniImgSetPos(QUniFile& file, int32_t frame);
void UniImgLoad(QUniFile& file, Qimg& img, int32_t frame, int32_t loadMode);
void UniSndLoad(QUniFile& file, Qsnd& sound, int32_t first, int32_t mode, int32_t count);
// A null file does nothing.
void UniClose(QUniFile* file);

// --- writing ---
void UniCreate(QUniFile& file, const std::string& fileName);
void UniSetSaveInfo(QUniFile& file, const QffSaveInfo& settings);
void UniSetFrames(QUniFile& file, int32_t frames);
void UniSetFrameRate(QUniFile& file, double rate);
void UniAddInfo(QUniFile& file, const std::string& textId, const std::string& text);
// Every picture is written at the size and depth of the first one.
void UniImgSave(QUniFile& file, const Qimg& img);
// Every sound is written in the format of the first one.
void UniSndSave(QUniFile& file, const Qsnd& sound);

}  // namespace ts
