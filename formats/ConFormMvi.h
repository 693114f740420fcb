// The movie layer: one face for every file that holds many frames or a sound
// track (GIF, FLIC, AVI, HAV, MPEG and MPEG audio, WAV, Ogg Vorbis). The calls
// dispatch by format id to the format modules. The universal layer opens and
// writes through them; file information and output settings reach a movie
// format's module here too.
#pragma once
#include <cstdint>
#include <string>

#include "core/ImgBasic.h"
#include "core/QffInfo.h"
#include "core/SndBasic.h"
#include "formats/ConFormSave.h"
#include "vantrel.h"

namespace ts {

// A live view of one field of an open module's state. The module keeps the
// field current; reading the view after a call gives its present value. An
// unbound view reads 0 (a zero sound format for QMviRef<WAVEFORMATEX>).
template <class T>
struct QMviRef {
  const void* src = nullptr;
  T (*read)(const void*) = nullptr;

  T operator()() const { return read ? read(src) : T{}; }
  bool Bound() const { return read != nullptr; }
};

// One open movie or sound file. The module state block is a tracked block
// registered under the state field itself, so a record that holds one must not
// be copied while it is open (clearing it is fine).
struct QMviFile {
  int32_t formatId = 0;
  int32_t buildsOnPrevious = 0;  // frames decode from the previous picture; 0 when writing
  QMviRef<int32_t> width;
  QMviRef<int32_t> height;
  QMviRef<int32_t> bytesPP;
  QMviRef<int32_t> bitsPP;
  QMviRef<double> frameRate;
  QMviRef<int32_t> frameCount;    // frames in the file, or frames written
  QMviRef<int32_t> currentFrame;  // frame last read or written, 1-based
  QMviRef<int32_t> samplePos;     // sample frames read or written so far
  QMviRef<int32_t> writing;       // non-zero while open for writing
  QMviRef<int32_t> frameStatus;   // per-format status after each frame load
  // Module state of the open format; only the one of the format id is set.
  void* gif = nullptr;
  void* flc = nullptr;
  void* avi = nullptr;
  void* hav = nullptr;
  void* mpg = nullptr;
  void* wav = nullptr;
  void* ogg = nullptr;
  int32_t hasSound = 0;
  QMviRef<WAVEFORMATEX> soundFormat;  // the PCM format read or written
};

// True when the movie layer has a row for the format.
bool MviHasModule(int32_t formatId);
// The format's information routine; (14, 5) when its module is not built yet.
void MviInfo(const std::string& fileName, int32_t formatId, QffInfo& info, OpenProgressProc progress,
             int32_t userValue);
// Hands the current option values of the settings to the module of their format.
void MviSetOptions(const QffSaveInfo& settings);

// formatId NOT_FOUND takes the format from the name's extension (input side).
void MviOpen(QMviFile& movie, const std::string& fileName, int32_t formatId, OpenProgressProc progress,
             int32_t userValue);
void MviImgSetPos(QMviFile& movie, int32_t frame);
// loadMode is handed to the module unchanged.
void MviImgLoad(QMviFile& movie, Qimg& img, int32_t frame, int32_t loadMode);
void MviSndLoad(QMviFile& movie, Qsnd& sound, int32_t first, int32_t mode, int32_t count);
// The format comes from the name's extension (output side). A module may
// replace frameRate by the rate its format stores.
void MviCreate(QMviFile& movie, const std::string& fileName, double& frameRate, int32_t frameCount);
// One RIFF INFO text (id such as "INAM") for an AVI file being written.
void MviSetAviCustomInfo(QMviFile& movie, const std::string& textId, const std::string& text);
void MviImgSave(QMviFile& movie, const Qimg& img);
void MviSndSave(QMviFile& movie, const Qsnd& sound);
void MviClose(QMviFile& movie);

}  // namespace ts
