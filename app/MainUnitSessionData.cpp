// A session file as a plain content record: decoding with every record
// checked and normalised, and the writing of the chunks.
#include <algorithm>
#include <cmath>

#include "app/MainUnit.h"
#include "app/MainUnitSession.h"
#include "core/ImgBasic.h"

namespace ts {
namespace {

// Any non-zero value becomes -1, the form in which flags are kept here; a stored 1 therefore turns
// into -1.
int32_t Flag(int32_t v) { return v ? -1 : 0; }

double Finite(double v) { return std::isfinite(v) ? v : 0.0; }

// Ranges kept in 64 bits: in >= 0 and at least one quant.
void NormaliseBlock(QMMBlock& b) {
  // The start is corrected first because the end is measured against it. A stored range of -5 to
  // -9 becomes 0 to 0, which is one quant since both ends are inclusive.
  b.inQuant = std::max(b.inQuant, 0);
  b.outQuant = std::max(b.outQuant, b.inQuant);
  // The finite test is needed besides the limits: comparisons with NaN are false, so NaN would
  // pass both of them.
  if (!std::isfinite(b.freq) || b.freq < kMMFreqMin || b.freq > kMMFreqMax) b.freq = NOT_GIVEN;
  b.linked = Flag(b.linked);
  b.inTime = Finite(b.inTime);
  b.outTime = Finite(b.outTime);
  b.fileTime = Finite(b.fileTime);
}

// Chunks 2 and 3: itemCount pairs of a name and a 64-byte block.
void DecodeBlocks(SesFile& ses, int32_t itemCount, bool audio, QSessionContent& c) {
  std::vector<QSesBlock>& list = audio ? c.audio : c.video;
  int32_t& refused = audio ? c.audioRefused : c.videoRefused;
  std::vector<uint8_t> name, block;
  int32_t nameLength = 0, blockLength = 0;
  for (int32_t i = 0; i < itemCount; ++i) {
    // Both items of a pair are read before either is judged, so that after a refusal the next turn
    // starts on a name again. When an item cannot be read, the blocks gathered so far are kept.
    if (!SesLoadChunkData(ses, name, nameLength) || !SesLoadChunkData(ses, block, blockLength)) return;
    QSesBlock item;
    ByteReader r(block);
    if (blockLength != int32_t(kMMBlockSize) || !MMBlockLoad(r, item.block)) {
      ++refused;
      continue;
    }
    NormaliseBlock(item.block);
    // Only an audio block can be a silence; in the video list the same index gets no special
    // treatment.
    const bool silence = audio && item.block.fileIndex == kMMSilence;
    if (silence) {
      // std::clamp would let NaN through, so a length that is not finite refuses the block instead
      // of being corrected.
      if (!std::isfinite(item.block.silenceLen)) {
        ++refused;
        continue;
      }
      item.block.silenceLen = std::clamp(item.block.silenceLen, kMMSilenceMin, kMMSilenceMax);
    } else {
      item.block.silenceLen = Finite(item.block.silenceLen);
      item.name = DecodeStoredText(std::string_view(reinterpret_cast<const char*>(name.data()), name.size()));
    }
    list.push_back(std::move(item));
  }
}

// A link survives only when both ends are there and name each other.
void CheckLinks(std::vector<QSesBlock>& from, const std::vector<QSesBlock>& to) {
  for (size_t i = 0; i < from.size(); ++i) {
    QMMBlock& b = from[i].block;
    if (b.link == NOT_FOUND) continue;
    // The sign is tested before the cast and the size before the access. If video 0 names audio 2
    // but audio 2 names video 1, the link of video 0 is dropped.
    const bool mutual = b.link >= 0 && size_t(b.link) < to.size() && to[size_t(b.link)].block.link == int32_t(i);
    if (!mutual) b.link = NOT_FOUND;
  }
}

// Chunk 4: itemCount pairs of an 89-byte record and its 1,565-byte block.
void DecodeEffects(SesFile& ses, int32_t itemCount, QSessionContent& c) {
  std::vector<uint8_t> rec, params;
  int32_t recLength = 0, paramsLength = 0;
  for (int32_t i = 0; i < itemCount; ++i) {
    if (!SesLoadChunkData(ses, rec, recLength) || !SesLoadChunkData(ses, params, paramsLength)) return;
    QSesEffect e;
    // a shorter record is taken zero-filled, as it always was
    rec.resize(kFunDataSize, 0);
    ByteReader rr(rec);
    // recLength is the length as stored. The buffer has already been cut or filled to
    // kFunDataSize, so an overlong record can be recognised only by this number. The id is checked
    // here because the parameter functions below look the effect up by it.
    if (recLength > int32_t(kFunDataSize) || !FunDataLoad(rr, e.rec) || e.rec.id < 1 || e.rec.id > FN_COUNT) {
      ++c.effectsRefused;
      continue;
    }
    // Until LoadEffects runs, the parameters travel in e.params and the record itself points to
    // none.
    e.rec.funParamsP = nullptr;
    e.rec.firstFrame = std::max(e.rec.firstFrame, 0);
    e.rec.lastFrame = std::max(e.rec.lastFrame, e.rec.firstFrame);
    e.rec.startSetting = Flag(e.rec.startSetting);
    e.rec.endSetting = Flag(e.rec.endSetting);
    // An empty second item stands for default parameters, which is also what WriteContent produces
    // for an effect without a block. Any other length must match exactly, as short blocks are not
    // filled up here.
    if (paramsLength == 0) {
      e.params = SessionDefaultParams(e.rec.id);
    } else {
      auto p = std::make_shared<QFunParams>();
      ByteReader pr(params);
      if (paramsLength != int32_t(kFunParamsSize) || !FunParamsLoad(pr, *p)) {
        ++c.effectsRefused;
        continue;
      }
      SessionNormaliseParams(e.rec.id, *p);
      e.params = std::move(p);
    }
    c.effects.push_back(std::move(e));
  }
}

void AddBlocks(SesFile& ses, int32_t id, const std::vector<QSesBlock>& list, bool& ok) {
  // The call stands before `&& ok` on purpose: in the other order an earlier failure would skip
  // it. The result still stays false once it has been false.
  ok = SesChunkBegin(ses, id) && ok;
  for (const QSesBlock& item : list) {
    ByteWriter w;
    MMBlockStore(w, item.block);
    const bool audio = id == kChunkAudio;
    // the video chunk counts the blocks, the audio chunk the names
    ok = SesChunkAddItem(ses, item.name.data(), int32_t(item.name.size()), audio) && ok;
    ok = SesChunkAddItem(ses, w.Data().data(), int32_t(w.Size()), !audio) && ok;
  }
  ok = SesChunkEnd(ses) && ok;
}

}  // namespace

std::shared_ptr<QFunParams> SessionDefaultParams(int32_t id) {
  auto p = std::make_shared<QFunParams>();
  p->textSettings = TextSettingsZero();
  QImgInfo info;
  ImgInfo(info, id);
  // Capped at 8, the number of value slots that SessionNormaliseParams walks through.
  for (int32_t i = 0; i < std::min(info.paramCount, 8); ++i) p->value[i] = info.params[i].deflt;
  SessionNormaliseParams(id, *p);
  // Comes after the normalising, so it is given the final values.
  FnMakeStr(id, *p);
  return p;
}

void SessionNormaliseParams(int32_t id, QFunParams& p) {
  QImgInfo info;
  ImgInfo(info, id);
  // This field and usedSize are derived from the effect id, so whatever the file stored in them is
  // overwritten.
  p.inPlace = info.inPlace ? -1 : 0;
  // For an effect with three parameters this gives 8 * 3 + 4 = 28; effect 34 has a fixed size of
  // its own.
  p.usedSize = id == 34 ? kTextUsedSize : 8 * info.paramCount + 4;
  for (int32_t i = 0; i < 8; ++i) {
    double& v = p.value[i];
    // Slots beyond the effect's parameters have no range to be held to, so they are only made
    // finite.
    if (i >= info.paramCount) {
      v = Finite(v);
      continue;
    }
    const QImgParam& range = info.params[i];
    if (!std::isfinite(v)) v = range.deflt;
    // std::clamp is undefined when the lower bound exceeds the upper, so a reversed range leaves
    // the value as it is. NaN has already been replaced by the default above.
    if (range.minimum <= range.maximum) v = std::clamp(v, range.minimum, range.maximum);
  }
}

bool SessionDecode(std::span<const uint8_t> bytes, QSessionContent& c, std::string& why) {
  // Starting from an empty record means that a failed decode leaves no sections of an earlier file
  // behind.
  c = QSessionContent{};
  SesFileHeader header;
  if (!SesParseHeader(bytes, header)) {
    why = "short file header at offset 0";
    return false;
  }
  if (header.kind != kSesKind) {
    why = "not a session file: kind at offset 0";
    return false;
  }
  // An empty text means that the container is in order. The check covers the whole file before any
  // chunk is decoded.
  why = SesCheckContainer(bytes);
  if (!why.empty()) return false;
  SesFile ses;
  if (!SesOpenBytes(ses, std::vector<uint8_t>(bytes.begin(), bytes.end()), header)) return false;
  c.header = header;
  SesChunkHeader chunk;
  std::vector<uint8_t> item;
  int32_t length = 0;
  while (SesNextChunk(ses, chunk)) {
    switch (chunk.id) {
      case kChunkOutput:
        // Set even if the record turns out unusable, so that ApplyOutput can tell a faulty section
        // from an absent one and warn about it.
        c.hasOutput = true;
        if (SesLoadChunkData(ses, item, length) && QoutputDataLoad(item, c.output))
          c.outputLoaded = true;
        else
          c.outputLoaded = false;
        break;
      case kChunkVideo:
      case kChunkAudio:
        c.hasLists = true;
        DecodeBlocks(ses, chunk.itemCount, chunk.id == kChunkAudio, c);
        break;
      case kChunkEffects:
        c.hasEffects = true;
        DecodeEffects(ses, chunk.itemCount, c);
        break;
      default: break;
    }
    // Unknown chunks are passed over here, as is anything a decoder left unread when it returned
    // early.
    if (!SesSkipChunk(ses)) break;
  }
  SesCloseRead(ses);
  // Waits until all chunks are read, because each check needs both lists.
  CheckLinks(c.video, c.audio);
  CheckLinks(c.audio, c.video);
  return true;
}

namespace {

bool WriteContent(SesFile& ses, const QSessionContent& c) {
  bool ok = true;
  if (c.hasOutput) {
    ByteWriter w;
    // The size is compared as well, so a record of the wrong length makes the save fail.
    ok = QoutputDataStore(w, c.output) && w.Size() == kOutputDataStoredBytes;
    ok = SesChunkBegin(ses, kChunkOutput) && ok;
    ok = SesChunkAddItem(ses, w.Data().data(), int32_t(w.Size()), true) && ok;
    ok = SesChunkEnd(ses) && ok;
  }
  if (c.hasLists) {
    AddBlocks(ses, kChunkVideo, c.video, ok);
    AddBlocks(ses, kChunkAudio, c.audio, ok);
  }
  if (c.hasEffects) {
    ok = SesChunkBegin(ses, kChunkEffects) && ok;
    for (const QSesEffect& e : c.effects) {
      ByteWriter rec, params;
      ok = FunDataStore(rec, e.rec) && ok;
      if (e.params) ok = FunParamsStore(params, *e.params) && ok;
      // One item of each pair is counted, here the parameters, so that itemCount is the number of
      // pairs DecodeEffects expects.
      ok = SesChunkAddItem(ses, rec.Data().data(), int32_t(rec.Size()), false) && ok;
      ok = SesChunkAddItem(ses, params.Data().data(), int32_t(params.Size()), true) && ok;
    }
    ok = SesChunkEnd(ses) && ok;
  }
  return ok;
}

}  // namespace

std::vector<uint8_t> SessionEncode(const QSessionContent& c) {
  SesFile ses;
  // Created without a file name; the finished bytes are taken straight from ses.out.
  SesCreate(ses, std::string(), c.header);
  WriteContent(ses, c);
  return ses.out.Take();
}

// Used by the save command: the same chunks, replacing the file only when all
// of them were written.
bool SessionWriteFile(const std::string& name, const QSessionContent& c) {
  SesFile ses;
  if (!SesCreate(ses, name, c.header)) return false;
  // Leaving before SesClose is what keeps the existing file when a chunk could not be written.
  if (!WriteContent(ses, c)) return false;
  return SesClose(ses);
}

}  // namespace ts
