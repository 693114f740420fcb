/*
 * Puts single pictures, numbered sequences and movies behind one file record, whose kind decides
 * which branch a call takes. For reading, UniInfo describes a source, UniOpen copies that
 * description into a QUniFile, the load calls follow and UniClose resets it. For writing,
 * UniCreate only fills the record; the first picture or sound passes through UniCreateCheck, which
 * fixes the kind and sets up the output. Save settings, frame count, frame rate and author texts
 * are read at that moment, so they have to be set before it. Later pictures and sounds are
 * converted to match the first.
 */
#include "formats/ConFormUni.h"

#include <utility>

#include "core/ErrMon.h"
#include "core/ErrText.h"
#include "core/Memory.h"
#include "formats/ConForm.h"

namespace ts {

namespace {

// Quotient that is 0 unless both operands are positive.
double Ratio(double a, double b) { return a > 0 && b > 0 ? a / b : 0.0; }

// At most n bytes of text, cut at a UTF-8 character boundary.
std::string CutUtf8(const std::string& text, size_t n) {
  if (text.size() <= n) return text;
  // text[end] is the first byte left out; while it is a continuation byte (10xxxxxx) the cut would
  // split a character, so it moves back. For the bytes 61 C3 A9 and n = 2, A9 moves the cut to 1,
  // C3 stops it, and the result is 61 alone.
  size_t end = n;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// FFInfo under its own catching scope; the error pair it left (cleared).
std::pair<int32_t, int32_t> TryInfo(const std::string& fileName, int32_t id, QffInfo& ff, OpenProgressProc progress,
                                    int32_t userValue) {
  FrameCatch("ConForm.TryInfo", [&] { FFInfo(fileName, id, ff, progress, userValue); });
  // The pair has to be read before ErrClear wipes it; clearing lets the next reader start without
  // this one's error.
  std::pair<int32_t, int32_t> err{ErrCategory(), ErrCode()};
  ErrClear();
  return err;
}

bool HasMedia(const QffInfo& ff) { return ff.pic.has || ff.snd.has; }

// Counts the members of the sequence that starts with the described file.
void CountSequence(QUniInfo& info, int32_t seqMax, bool allowMinus) {
  QSeqInfo seq;
  if (!SeqSplit(info.fileName, allowMinus, seq.prefix, seq.suffix, seq.first, seq.digits)) return;
  OpenProgressInfo op{};
  op.total = -1;
  op.percent = -1.0;
  op.kind = OPEN_PROGRESS_FRAMES;
  op.userValue = info.userValue;
  int32_t count = 0;
  double foundSize = 0;  // member 1 is already in the file size
  std::string member;
  for (;;) {
    if (info.progress) {
      member = SeqMemberName(seq.prefix, seq.suffix, int64_t(seq.first) + count, seq.digits);
      op.fileName = member.c_str();
      op.position = count;
      op.cancel = 0;
      info.progress(&op);
      // A cancel leaves the member just announced out of the count; a size found for it is not
      // added either.
      if (op.cancel) {
        info.cancelled = true;
        break;
      }
    }
    // Each pass counts the member found by the pass before and adds its size. With files 7, 8 and
    // 9 present, first = 7 gives counts 1, 2 and 3, then the test for 10 fails and the loop ends
    // with 3.
    ++count;
    info.fileSize += foundSize;
    if (count >= seqMax) break;
    // the next number must still fit; a 9-digit name near the top ends here
    if (int64_t(seq.first) + count > INT32_MAX) break;
    if (!SeqFileExists(seq.prefix, seq.suffix, seq.first + count, seq.digits, foundSize)) break;
  }
  if (info.progress) {
    op.fileName = info.fileName.c_str();
    op.position = count;
    op.done = 1;
    op.cancel = 0;
    info.progress(&op);
  }
  seq.count = count;
  info.seq = seq;
  // One member alone keeps the kind ukSingle, though info.seq is filled in. From two on, the frame
  // count becomes the member count, which DescribeFile then uses for bytes and duration.
  if (count > 1) {
    info.kind = ukSequence;
    info.pic.frames = count;
  }
}

// True for a description (or a cancel); false when nothing could read the file.
bool DescribeFile(const std::string& fileName, QUniInfo& info, int32_t seqMax, bool allowMinus) {
  int32_t id = FFGetFormat(fileName, ffSideInput);
  QffInfo ff;
  std::pair<int32_t, int32_t> err = TryInfo(fileName, id, ff, info.progress, info.userValue);
  // A cancel inside a reader ends the search with the description still unfilled, so a caller has
  // to test cancelled before using the other fields.
  if (ff.cancelled) {
    info.cancelled = true;
    return true;
  }
  // (kErrInfo, kMovieWrite) is FFInfo's "no reader for this id"
  if (err == std::pair<int32_t, int32_t>{kErrInfo, kMovieWrite}) return false;
  if (err.first != 0 || !HasMedia(ff)) {
    // the extension lied: every other reader gets a try, the first that finds media wins
    const int32_t tried = id;
    bool found = false;
    QffDesc desc;
    for (int i = 0; FFGetDescByIndex(desc, i, ffSideInput); ++i) {
      if (desc.id == tried) continue;
      // Cleared for each try, so that media noted by a reader that then failed cannot count for
      // the next one.
      ff = QffInfo{};
      err = TryInfo(fileName, desc.id, ff, info.progress, info.userValue);
      if (ff.cancelled) {
        info.cancelled = true;
        return true;
      }
      if (err.first == 0 && HasMedia(ff)) {
        id = desc.id;
        found = true;
        break;
      }
    }
    if (!found) return false;
  }

  info.formatId = id;
  info.fileName = fileName;
  info.label = ff.label;
  info.fileSize = ff.fileSize;
  info.dataRate = ff.dataRate;
  info.pic = ff.pic;
  info.snd = ff.snd;
  info.cancelled = ff.cancelled;
  info.kind = UniKindOf(id, info.pic.frames);

  // This has to come after fileName and fileSize are set, which it builds on, and before the
  // totals below, which use the frame count it may change.
  if (info.kind == ukSingle && seqMax > 1) CountSequence(info, seqMax, allowMinus);

  QffPicInfo& p = info.pic;
  // The leading double makes the whole product floating point: 1920 x 1080 x 3 bytes x 1000 frames
  // is 6,220,800,000, more than 32 bits hold.
  p.bytes = double(p.width) * p.height * p.bytesPP * p.frames;
  // 50 frames at 25 per second give 2 seconds; an unknown rate of 0 gives 0 instead of a division
  // by zero.
  p.duration = Ratio(p.frames, p.frameRate);
  QffSndInfo& s = info.snd;
  s.sampleRate = s.pcmFormat.nSamplesPerSec;
  s.channels = s.pcmFormat.nChannels;
  s.bits = s.pcmFormat.wBitsPerSample;
  s.blockAlign = s.pcmFormat.nBlockAlign;
  s.bytes = double(s.frames) * s.blockAlign;
  s.duration = Ratio(s.frames, s.sampleRate);
  return true;
}

// Hands the current option values of the settings to the format's module.
void ApplySaveInfo(const QffSaveInfo& si) {
  if (const QStillModule* m = FFStillModule(si.formatId)) {
    if (m->setOptions) m->setOptions(si);
  } else {
    MviSetOptions(si);
  }
}

// Creates the output on the first picture or sound; does nothing afterwards.
// Runs in a scope of its own, before the save's scope opens: the module state
// and file it creates must outlive a failure of the save that follows.
void UniCreateCheck(QUniFile& file) {
  if (file.created) return;
  Frame("ConForm.UniCreateCheck_", [&] {
    // The kind is worked out again because UniSetSaveInfo may have changed the format without
    // updating it.
    file.kind = UniKindOf(file.formatId, file.pic.frames);
    const int32_t flags = FFGetFlags(file.formatId, ffSideOutput);
    const bool known = flags != ffNone;
    file.pic.usable = known && (flags & ffPictures) != 0;
    file.snd.usable = known && (flags & ffSound) != 0;
    if (file.saveInfo.valid) ApplySaveInfo(file.saveInfo);
    switch (file.kind) {
      case ukSingle:
      case ukSequence: {
        QSeqInfo seq;
        // Whether pictures go to one file or to numbered ones is settled here by SeqOutputBlock,
        // whichever of the two UniKindOf gave. The count restarts at 0 because for an output it
        // means members written.
        if (SeqOutputBlock(file.fileName, file.pic.frames, seq)) {
          seq.count = 0;
          file.seq = seq;
          file.kind = ukSequence;
        } else {
          file.kind = ukSingle;
        }
        break;
      }
      case ukMovie:
        // The frame rate, frame count and author texts are handed over once, here; later changes
        // to the record do not reach the movie.
        MviCreate(file.movie, file.fileName, file.frameRate, file.pic.frames);
        for (int32_t i = 0; i < file.authorCount; ++i)
          MviSetAviCustomInfo(file.movie, file.author[i].id, file.author[i].text);
        break;
      default: ErrSet(kErrUni, kUniProtocol, __LINE__);
    }
    file.created = true;
  });
}

}  // namespace

// ---- description -----------------------------------------------------------

bool UniInfo(const std::string& fileName, QUniInfo& info, int32_t seqMax, bool allowMinus, OpenProgressProc progress,
             int32_t userValue) {
  bool described = false;
  FrameCatch("ConForm.UniInfo", [&] {
    info = QUniInfo{};
    info.progress = progress;
    info.userValue = userValue;
    described = DescribeFile(fileName, info, seqMax, allowMinus);
  });
  if (described && ErrNone()) return true;
  ErrClear();
  WarnSet(kErrFile, kFileNotExist, __LINE__);
  return false;
}

void UniGetFileName(const QUniFile& file, int32_t frame, std::string& name) {
  switch (file.kind) {
    case ukSingle:
    case ukMovie: name = file.fileName; break;
    case ukSequence: SeqFileName(file.seq, frame, name); break;
    default: name = "Unknown";
  }
}

// ---- reading ---------------------------------------------------------------

void UniOpen(QUniFile& file, const QUniInfo& info) {
  Frame("ConForm.UniOpen", [&] {
    file = QUniFile{};
    file.formatId = info.formatId;
    file.kind = info.kind;
    file.fileName = info.fileName;
    file.pic = info.pic;
    file.snd = info.snd;
    file.frameRate = info.pic.frameRate;
    switch (info.kind) {
      // Single files and sequences have nothing to hold open, as each load reads its file by name;
      // only a movie is opened here.
      case ukSingle: break;
      case ukSequence: file.seq = info.seq; break;
      case ukMovie: MviOpen(file.movie, info.fileName, info.formatId, info.progress, info.userValue); break;
      default: ErrSet(kErrUni, kUniProtocol, __LINE__);
    }
  });
}

void UniImgSetPos(QUniFile& file, int32_t frame) {
  Frame("ConForm.UniImgSetPos", [&] {
    if (!file.pic.usable) ErrSet(kErrMovie, kMovieNotSupported, __LINE__);
    switch (file.kind) {
      case ukSingle:
      case ukSequence: break;
      case ukMovie: MviImgSetPos(file.movie, frame); break;
      default: ErrSet(kErrUni, kUniProtocol, __LINE__);
    }
  });
}

void UniImgLoad(QUniFile& file, Qimg& img, int32_t frame, int32_t loadMode) {
  Frame("ConForm.UniImgLoad", [&] {
    if (!file.pic.usable) ErrSet(kErrMovie, kMovieNotSupported, __LINE__);
    switch (file.kind) {
      case ukSingle:
        ImgLoad(file.fileName, img, file.formatId);
        file.currentFrame = 1;
        break;
      case ukSequence: {
        std::string member;
        SeqFileName(file.seq, frame, member);
        ImgLoad(member, img, file.formatId);
        file.currentFrame = frame;
        break;
      }
      case ukMovie:
        MviImgLoad(file.movie, img, frame, loadMode);
        file.currentFrame = file.movie.currentFrame();
        break;
      default: ErrSet(kErrUni, kUniProtocol, __LINE__);
    }
    // Frame numbers start at 1 and time at 0: frame 26 at 25 per second starts at 25 / 25 = 1
    // second.
    file.picTime = file.currentFrame > 0 ? Ratio(file.currentFrame - 1, file.frameRate) : 0.0;
  });
}

void UniSndLoad(QUniFile& file, Qsnd& sound, int32_t first, int32_t mode, int32_t count) {
  Frame("ConForm.UniSndLoad", [&] {
    if (!file.snd.usable) ErrSet(kErrMovie, kMovieNotSupported, __LINE__);
    if (file.kind != ukMovie) ErrSet(kErrUni, kUniProtocol, __LINE__);
    MviSndLoad(file.movie, sound, first, mode, count);
    file.samplePos = file.movie.samplePos();
    file.sndTime = Ratio(file.samplePos, file.snd.pcmFormat.nSamplesPerSec);
  });
}

void UniClose(QUniFile* file) {
  if (!file) return;
  Frame("ConForm.UniClose", [&] {
    // cleared also when closing the movie fails
    struct Clear {
      // The destructor runs when the scope is left by either path, after MviClose has used the
      // movie, so the record ends up like a new, unopened one.
      QUniFile& f;
      ~Clear() { f = QUniFile{}; }
    } clear{*file};
    if (file->kind == ukMovie)
      MviClose(file->movie);
    else if (file->kind > ukMovie)
      ErrSet(kErrUni, kUniProtocol, __LINE__);
  });
}

// ---- writing ---------------------------------------------------------------

void UniCreate(QUniFile& file, const std::string& fileName) {
  // Nothing is written to disk here. The format comes from the file name, and one frame is assumed
  // until UniSetFrames says otherwise.
  file = QUniFile{};
  file.formatId = FFGetFormat(fileName, ffSideOutput);
  file.kind = UniKindOf(file.formatId, 1);
  file.fileName = fileName;
  file.pic.frames = 1;
}

// The format in the settings replaces the one derived from the name, even if they are not marked
// valid; the valid flag only decides whether the options are applied.
void UniSetSaveInfo(QUniFile& file, const QffSaveInfo& settings) {
  file.saveInfo = settings;
  file.formatId = settings.formatId;
}

void UniSetFrames(QUniFile& file, int32_t frames) {
  file.pic.frames = frames;
  file.kind = UniKindOf(file.formatId, frames);
}

void UniSetFrameRate(QUniFile& file, double rate) { file.frameRate = rate; }

void UniAddInfo(QUniFile& file, const std::string& textId, const std::string& text) {
  if (file.authorCount < 0 || file.authorCount >= kUniMaxAuthorTexts) return;
  QUniAuthorText& a = file.author[file.authorCount++];
  a.id = CutUtf8(textId, 4);
  a.text = CutUtf8(text, 255);
}

void UniImgSave(QUniFile& file, const Qimg& img) {
  // an empty picture is refused below and must not fix the output's shape
  if (!file.picNoted && img.data && img.width > 0 && img.height > 0) {
    file.pic.width = img.width;
    file.pic.height = img.height;
    file.pic.bytesPP = img.bytesPP;
    file.pic.bitsPP = img.bitsPP;
    file.picNoted = true;
  }
  UniCreateCheck(file);
  Frame("ConForm.UniImgSave", [&] {
    if (!file.pic.usable) ErrSet(kErrMovie, kMovieNotSupported, __LINE__);

    if (!img.data || !file.picNoted) return ErrSet(kErrImage, kImgCorrupted, __LINE__);

    // every picture of an output takes the size and depth of the first one
    Qimg converted, resized;
    const Qimg* out = &img;
    // Depth goes first and size second, each only if it differs, and out follows the newest
    // result. After a first picture of 640 x 480 at 24 bits, one of 800 x 600 at 8 bits is
    // converted to 24 bits, then resized to 640 x 480; img itself stays unchanged.
    if (img.bitsPP != file.pic.bitsPP) {
      ImgConvBpp(img, converted, file.pic.bitsPP);
      out = &converted;
    }
    if (out->width != file.pic.width || out->height != file.pic.height) {
      ImgResize(*out, resized, file.pic.width, file.pic.height);
      out = &resized;
    }

    switch (file.kind) {
      case ukSingle:
        ImgSave(file.fileName, *out, file.formatId);
        file.currentFrame = 1;
        break;
      case ukSequence: {
        if (file.seq.count == 0) SeqFileName(file.seq, 1, file.fileName);
        std::string member;
        SeqFileName(file.seq, file.seq.count + 1, member);
        ImgSave(member, *out, file.formatId);
        // Raised after the write: with 4 members written, the picture goes to member 5 and the
        // count becomes 5.
        file.seq.count++;
        file.currentFrame = file.seq.count;
        break;
      }
      case ukMovie:
        MviImgSave(file.movie, *out);
        file.currentFrame = file.movie.currentFrame();
        break;
      default: ErrSet(kErrUni, kUniProtocol, __LINE__);
    }
    ImgFree(resized);
    ImgFree(converted);
  });
}

void UniSndSave(QUniFile& file, const Qsnd& sound) {
  QffSndInfo& s = file.snd;
  // The first sound fixes the format even when it has no frames, unlike an empty picture, which
  // fixes nothing.
  if (!file.sndNoted) {
    s.pcmFormat = sound.format;
    s.sampleRate = sound.format.nSamplesPerSec;
    s.channels = sound.format.nChannels;
    s.bits = sound.format.wBitsPerSample;
    s.blockAlign = sound.format.nBlockAlign;
    file.sndNoted = true;
  }
  UniCreateCheck(file);
  Frame("ConForm.UniSndSave", [&] {
    if (!s.usable) ErrSet(kErrMovie, kMovieNotSupported, __LINE__);
    if (file.kind != ukMovie) ErrSet(kErrUni, kUniProtocol, __LINE__);

    Qsnd tempSnd2;
    const Qsnd* out = &sound;
    if (sound.frames > 0 && WaveFormatCompare(sound.format, s.pcmFormat) != 0) {
      // Sized for the same number of sample frames at the output's block size, multiplied in 64
      // bits: 48000 frames of 4 bytes need 192000 bytes.
      _sndalloc_(tempSnd2, int64_t(sound.frames) * s.pcmFormat.nBlockAlign, __LINE__, "ConForm.UniSndSave.tempSnd2");
      SndConvert(sound, tempSnd2, s.pcmFormat);
      out = &tempSnd2;
    }
    MviSndSave(file.movie, *out);
    file.samplePos = file.movie.samplePos();
    file.sndTime = Ratio(file.samplePos, s.pcmFormat.nSamplesPerSec);
    SndFree(tempSnd2);
  });
}

}  // namespace ts
