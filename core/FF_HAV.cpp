// HAV, the native movie format: the file writer and reader with its sound
// chunks. The picture codecs are in FF_HAVCodec.cpp and FF_HAVBest.cpp.
#include "core/FF_HAV.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/Core.h"
#include "core/ErrText.h"

namespace ts {

namespace {

// Both settings are shared by every file being written. The codec is read when the first picture
// is saved, the key rate already in HAVCreate, so a change after those points does not touch a
// file in progress.
int32_t gCodec = HAV_CODEC_FAST;
int32_t gKeyRate = 25;

// A caller's picture or sound whose block a failing call allocated loses that
// block with the call's scope: empty the record then, so it never points at
// freed memory. (Blocks it held before the call are only resized and stay.)
void EmptyOnRollBack(Qimg& img) {
  // The test sees the state at entry, so this has to run before the call's first allocation into
  // the picture.
  if (!ImgIsAlloc(img)) ErrSetCleanup([&img] { img = Qimg{}; });
}
void EmptyOnRollBack(Qsnd& snd) {
  if (!MemIsAlloc(snd.data)) ErrSetCleanup([&snd] { snd = Qsnd{}; });
}

// StartFile, PlaceFrame and HAVSndSave refuse whatever would pass this limit, so the later casts
// of a position to int32 lose nothing.
constexpr int64_t kPosLimit = 0x7FFFFFFF;  // positions are int32 in the file
constexpr int32_t kReadSlack = 8192;       // read buffer = frame bytes + this
constexpr int32_t kRecordHead = 16;
constexpr int32_t kChunkHead = 16;
// A 16-byte chunk header and 256 entries of three bytes.
constexpr int32_t kPalChunk = 16 + 768;
constexpr int32_t kStripeDesc = 20;
// Record and chunk tags.
constexpr int32_t kTagRecord = 1;   // a frame record
constexpr int32_t kTagPalette = 2;  // palette chunk
constexpr int32_t kTagAudio = 3;    // audio chunk
constexpr int32_t kTagImage = 4;    // image chunk, followed by its stripe descriptors
constexpr int32_t kTagStripe = 5;   // stripe descriptor

// The order here is the file layout and must match ReadHeader field for field. Writing single
// fields keeps struct padding out of the file; they add up to 4 + 8 * 4 + 8 + 5 * 4 = 64 bytes.
void WriteHeader(ByteWriter& w, const QHAVHeader& h) {
  w.Bytes(h.magic, 4);
  w.I32(h.headerSize);
  w.I32(h.version);
  w.I32(h.width);
  w.I32(h.height);
  w.I32(h.bytesPP);
  w.I32(h.codec);
  w.I32(h.frames);
  w.I32(h.keyRate);
  w.F64(h.frameRate);
  w.I32(h.sndFormat);
  w.I32(h.sndRate);
  w.I32(h.sndFirst);
  w.I32(h.smallFrame);
  w.I32(h.sndFrames);
}

// Takes the values as they come; HAVOpen has to check them before anything is sized or addressed
// with them.
void ReadHeader(ByteReader& r, QHAVHeader& h) {
  r.Bytes(h.magic, 4);
  h.headerSize = r.I32();
  h.version = r.I32();
  h.width = r.I32();
  h.height = r.I32();
  h.bytesPP = r.I32();
  h.codec = r.I32();
  h.frames = r.I32();
  h.keyRate = r.I32();
  h.frameRate = r.F64();
  h.sndFormat = r.I32();
  h.sndRate = r.I32();
  h.sndFirst = r.I32();
  h.smallFrame = r.I32();
  h.sndFrames = r.I32();
}

bool MagicOk(const uint8_t* m) { return m[0] == 'H' && m[1] == 'A' && m[2] == 'V' && m[3] == 0x1A; }

// Leaves the file position just behind the written bytes. WriteRecord and HAVSndSave rely on that
// when they append their data with a plain FWrite.
void WriteAt(int32_t id, int64_t pos, const void* data, int64_t n) {
  FSeek(id, pos);
  FWrite(id, data, n);
}

// Writes the entries now in memory, so pos has to be the place of block f.blockNo and of no other.
void WriteBlockIndex(const QHAVFile& f, int64_t pos) {
  ByteWriter w;
  for (const QHAVEntry& e : f.block) {
    w.I32(e.pos);
    w.I32(e.bytes);
    w.I32(e.flags);
  }
  WriteAt(f.fileId, pos, w.Data().data(), int64_t(w.Size()));
}

// Runs only from HAVClose. Until then the top index in the file is the one StartFile wrote, which
// knows block 0 alone.
void WriteTopIndex(const QHAVFile& f) {
  ByteWriter w;
  for (int32_t p : f.top) w.I32(p);
  WriteAt(f.fileId, HAV_TOP_POS, w.Data().data(), int64_t(w.Size()));
}

// Reads block index b; a missing or misplaced block is an invalid file.
void LoadBlock(QHAVFile& f, int32_t b) {
  const int64_t pos = f.top[b];
  // Until the new entries are complete no block counts as loaded, so after a failure the next
  // access to a frame loads its block again.
  f.blockNo = -1;
  // A top entry of 0, a block that was never started, fails the first test.
  if (pos < HAV_BLOCK0_POS || pos + HAV_BLOCK_BYTES > f.fileSize) ErrSet(kErrMovie, kMovieInvalid, __LINE__);
  uint8_t raw[HAV_BLOCK_BYTES];
  FSeek(f.fileId, pos);
  FRead(f.fileId, raw, HAV_BLOCK_BYTES);
  ByteReader r(raw, sizeof raw);
  for (QHAVEntry& e : f.block) {
    e.pos = r.I32();
    e.bytes = r.I32();
    e.flags = r.I32();
  }
  f.blockNo = b;
}

// The frame is counted from 0. With a key rate of 25 the key frames are 0, 25, 50 and so on; with
// a rate of 0 only frame 0 is one.
bool IsKeyFrame(const QHAVFile& f, int32_t frame) {
  return frame == 0 || (f.header.keyRate > 0 && frame % f.header.keyRate == 0);
}

// Forgets everything; tracked blocks are freed when they are still ours.
void ResetState(QHAVFile& f) {
  MemFree(f.prevImg);
  MemFree(f.predictImg);
  MemFree(f.packBuf);
  MemFree(f.audioBuf);
  f.header = QHAVHeader{};
  std::memset(f.top, 0, sizeof f.top);
  for (QHAVEntry& e : f.block) e = QHAVEntry{};
  // Only forgets the file number. HAVClose therefore calls FClose before it resets the state.
  f.fileId = 0;
  // Block 0 now counts as the current one although its entries are empty, so HAVOpen has to load
  // it explicitly.
  f.blockNo = 0;
  f.frameBytes = 0;
  f.nextFrame = 0;
  f.fileSize = 0;
  std::memset(f.lastPal, 0, sizeof f.lastPal);
  f.prevImg = f.predictImg = f.packBuf = f.audioBuf = nullptr;
  f.predict = f.writing = f.headerWritten = f.palChanged = false;
  f.audioBytes = f.audioTaken = f.audioChunk = f.audioSeekFrames = f.audioNextFrame = 0;
  f.sound = WAVEFORMATEX{};
}

// A tracked frame-sized buffer that a failed call may have lost: (re)allocate.
bool EnsureBuffer(uint8_t*& p, int64_t size, int32_t line, const char* name) {
  // An existing buffer is kept without looking at its size. That holds because the first frame or
  // the header fixes the frame size for the whole file. The result true means new memory whose
  // contents the caller may have to set.
  if (MemIsAlloc(p)) return false;
  p = nullptr;
  _memalloc_(p, size, line, name, 0);
  return true;
}

// ---- writing a frame ------------------------------------------------------

// Where a frame goes, settled before anything of it is written.
struct FramePlan {
  int64_t rowBytes = 0;
  int32_t rowsPer = 0;  // rows per stripe
  int32_t stripes = 0;
  bool palette = false;  // the record carries a palette chunk
  int64_t head = 0;      // record and chunk headers with the stripe descriptors
  int64_t packSize = 0;  // coder output for the whole frame
};

// The three values of a stripe descriptor; coded is 1 for coder output and 0 for bytes stored as
// they are.
struct StripeOut {
  int32_t bytes, rows, coded;
};

// The stripes lie in the pack buffer without gaps and in picture order, so their byte counts alone
// are enough to find each one.
struct CodedFrame {
  std::vector<StripeOut> stripes;
  int64_t packed = 0;  // data bytes in the pack buffer
};

// The first frame fixes size, depth and codec and writes the file's start:
// header, top index and an empty block index 0.
void StartFile(QHAVFile& f, const Qimg& img, int64_t frameBytes) {
  // The reader sizes its buffer as frame bytes plus slack and HAVOpen applies the same limit, so a
  // larger frame could be written but not opened again.
  if (frameBytes + kReadSlack > kPosLimit) ErrSet(kErrMovie, kMovieWrite, __LINE__);
  QHAVHeader& h = f.header;
  h.width = img.width;
  h.height = img.height;
  h.bytesPP = img.bytesPP;
  h.codec = gCodec;
  // Prediction works on three-byte pixels only. Bit 2 of the codec number tells the reader to undo
  // it, and HAVOpen rejects that bit for other depths.
  if (h.codec == HAV_CODEC_BEST && h.bytesPP == 3) h.codec = HAV_CODEC_BESTP;
  h.smallFrame = frameBytes <= HAV_SMALL_FRAME ? 1 : 0;
  f.predict = (h.codec & 2) != 0;
  f.frameBytes = frameBytes;
  std::memset(f.top, 0, sizeof f.top);
  f.top[0] = HAV_BLOCK0_POS;
  for (QHAVEntry& e : f.block) e = QHAVEntry{};
  f.blockNo = 0;
  // Header, top index and block 0 go out in one piece, so HAV_TOP_POS and HAV_BLOCK0_POS must
  // equal the sizes of what lies before them.
  ByteWriter w;
  WriteHeader(w, h);
  for (int32_t p : f.top) w.I32(p);
  w.Zeros(HAV_BLOCK_BYTES);
  WriteAt(f.fileId, 0, w.Data().data(), int64_t(w.Size()));
  // Set only after the write succeeded; if it fails, the next picture starts the file again.
  f.headerWritten = true;
}

FramePlan PlanFrame(const QHAVFile& f, const Qimg& img, int32_t fno) {
  const QHAVHeader& h = f.header;
  FramePlan p;
  p.rowBytes = int64_t(h.width) * h.bytesPP;
  // Both cases end in one stripe. A small frame fits the limit as a whole, so its height never
  // exceeds rowsPer: if the limit holds 40 rows and the picture has 30, the stripe count is (30 +
  // 40 - 1) / 40 = 1.
  p.rowsPer = h.smallFrame ? int32_t(HAV_SMALL_FRAME / p.rowBytes) : h.height;
  p.stripes = (h.height + p.rowsPer - 1) / p.rowsPer;
  // Only one-byte pixels have a palette. It is stored with the first frame and then only when it
  // differs from the last one stored, which EnterFrame remembers.
  p.palette = h.bytesPP == 1 && (fno == 0 || std::memcmp(img.palette, f.lastPal, 768) != 0);
  // For one stripe this is 16 + 16 + 20 = 52 bytes, or 836 with the 784 bytes of the palette
  // chunk.
  p.head = kRecordHead + (p.palette ? kPalChunk : 0) + kChunkHead + int64_t(kStripeDesc) * p.stripes;
  // The 16 spare bytes per stripe match the capacity of n + 16 that CodeStripes gives the coders.
  p.packSize = f.frameBytes + 16 * int64_t(p.stripes);
  return p;
}

// Brings in the block index of frame fno, starting a new one at the end of
// the file; returns where the frame's record goes. Nothing is written when
// the file would pass 2 GiB.
int64_t PlaceFrame(QHAVFile& f, int32_t fno, const FramePlan& plan) {
  // Each block indexes 256 frames: frame 300 belongs to block 1, entry 44.
  const int32_t b = (fno % HAV_MAX_FRAMES) / 256;
  const bool newBlock = b != f.blockNo && f.top[b] == 0;
  int64_t end = FSize(f.fileId);
  // Counts with the largest possible coder output, because the real size is not known before the
  // frame is coded.
  if (end < 0 || end + plan.head + plan.packSize + (newBlock ? HAV_BLOCK_BYTES : 0) > kPosLimit)
    ErrSet(kErrMovie, kMovieWrite, __LINE__);
  if (b != f.blockNo) {
    // The entries in memory are about to be replaced, and those added since the block was loaded
    // or started exist nowhere else.
    WriteBlockIndex(f, f.top[f.blockNo]);
    if (f.top[b] != 0) {
      // The file has grown while writing, and LoadBlock tests the block's position against
      // fileSize.
      f.fileSize = FSize(f.fileId);
      LoadBlock(f, b);
    } else {
      // The new block takes the end of the file and is written empty at once, so the record can
      // follow directly behind it.
      f.top[b] = int32_t(end);
      for (QHAVEntry& e : f.block) e = QHAVEntry{};
      WriteBlockIndex(f, end);
      f.blockNo = b;
      end += HAV_BLOCK_BYTES;
    }
  }
  return end;
}

// On the first frame: keeps prediction only when it codes the top half smaller.
void ChoosePrediction(QHAVFile& f, const Qimg& img, const FramePlan& plan) {
  QHAVHeader& h = f.header;
  // A picture of one row has no half and is tried whole; seven rows give a trial of three.
  int32_t half = h.height / 2 ? h.height / 2 : h.height;
  size_t n = size_t(half) * size_t(plan.rowBytes);
  bool failed = false;
  try {
    // The pixel size of 3 is fixed because prediction is on only for such pictures. Both trials
    // use the pack buffer for their size alone; CodeStripes overwrites it afterwards.
    size_t plain = HVDCBest(img.data, f.packBuf, n + 16, nullptr, h.width, half, 3, false);
    HVPredict(size_t(half) * size_t(h.width), img.data, f.predictImg);
    size_t pred = HVDCBest(f.predictImg, f.packBuf, n + 16, nullptr, h.width, half, 3, false);
    // A result of 0 means the coder did not shrink the data and counts as a whole frame, more than
    // the half being tried. Equal sizes drop prediction: 900 against 900, or 0 against 0, selects
    // the plain coder.
    if ((pred ? pred : size_t(f.frameBytes)) >= (plain ? plain : size_t(f.frameBytes))) {
      f.predict = false;
      // The header in the file still names the predicting codec; HAVClose writes the final value.
      h.codec = HAV_CODEC_BEST;
    }
  } catch (...) {
    failed = true;
  }
  if (failed) ErrSet(kErrMovie, kMovieCompress, __LINE__);
}

// Codes the stripes one after another into the pack buffer; a stripe that
// does not shrink is stored raw.
CodedFrame CodeStripes(QHAVFile& f, const Qimg& img, const FramePlan& plan, bool delta) {
  const QHAVHeader& h = f.header;
  CodedFrame coded;
  coded.stripes.resize(size_t(plan.stripes));
  for (int32_t s = 0; s < plan.stripes; ++s) {
    // The last stripe takes only the rows that remain.
    const int32_t rows = std::min(plan.rowsPer, h.height - s * plan.rowsPer);
    const int64_t off = int64_t(s) * plan.rowsPer * plan.rowBytes;
    const size_t n = size_t(rows) * size_t(plan.rowBytes);
    const uint8_t* src = img.data + off;
    if (f.predict) {
      // Each stripe is predicted on its own, just as the reader undoes it. After the loop
      // predictImg holds the whole predicted frame, which EnterFrame keeps as the reference.
      HVPredict(size_t(rows) * size_t(h.width), src, f.predictImg + off);
      src = f.predictImg + off;
    }
    uint8_t* out = f.packBuf + coded.packed;
    // The reference has the same form as the source: predicted values when prediction is on,
    // otherwise plain pixels.
    const uint8_t* prev = delta ? f.prevImg + off : nullptr;
    size_t m = 0;
    bool failed = false;
    try {
      m = (h.codec & 1) ? HVDCFast(src, out, n + 16, prev, h.width, rows, h.bytesPP, delta)
                        : HVDCBest(src, out, n + 16, prev, h.width, rows, h.bytesPP, delta);
    } catch (...) {
      failed = true;
    }
    if (failed) ErrSet(kErrMovie, kMovieCompress, __LINE__);
    // stored raw: the coded source, so a predicted file stays predicted
    if (m == 0) std::memcpy(out, src, n);
    coded.stripes[size_t(s)] = {int32_t(m ? m : n), rows, m ? 1 : 0};
    coded.packed += coded.stripes[size_t(s)].bytes;
  }
  return coded;
}

// The record bytes the index entry gives: the headers and the stripes that
// fit the reader's first read (the record header counts those stripes).
struct FirstRead {
  int64_t bytes = 0;
  int32_t stripes = 0;
};

FirstRead PlanFirstRead(const QHAVFile& f, const FramePlan& plan, const CodedFrame& coded) {
  // A limit for small frames equal to their largest size leaves no room for the headers. A raw
  // frame of exactly HAV_SMALL_FRAME bytes without a palette gives 52 bytes and 0 stripes here,
  // and DecodeImageChunk fetches the data with a second read.
  const int64_t limit = f.header.smallFrame ? HAV_SMALL_FRAME : f.frameBytes + kReadSlack;
  FirstRead fr{plan.head, 0};
  for (const StripeOut& st : coded.stripes) {
    // Stops at the first stripe that does not fit instead of trying smaller ones behind it,
    // because the first read covers one unbroken run of bytes.
    if (fr.bytes + st.bytes > limit) break;
    fr.bytes += st.bytes;
    ++fr.stripes;
  }
  return fr;
}

// The record at pos: its header, the palette chunk when the palette changed,
// the image chunk with the stripe descriptors, then the stripe data.
void WriteRecord(const QHAVFile& f, const Qimg& img, const FramePlan& plan, const CodedFrame& coded,
                 const FirstRead& first, int64_t pos) {
  ByteWriter w;
  w.I32(kTagRecord);
  w.I32(kRecordHead);
  w.I32(plan.palette ? 2 : 1);  // chunks
  // The length of the whole record, including stripes beyond the first read. HAVImgLoadNext skips
  // this value and works with the index entry.
  w.I32(int32_t(plan.head + coded.packed));
  if (plan.palette) {
    w.I32(kTagPalette);
    w.I32(kChunkHead);
    w.I32(256);  // entries
    w.I32(0);    // from entry
    for (int i = 0; i < 256; ++i) {
      // The picture keeps blue first and the file red first; ReadPalette turns the order back.
      w.U8(img.palette[3 * i + 2]);
      w.U8(img.palette[3 * i + 1]);
      w.U8(img.palette[3 * i]);
    }
  }
  w.I32(kTagImage);
  w.I32(kChunkHead);
  w.I32(plan.stripes);
  w.I32(first.stripes);
  for (const StripeOut& st : coded.stripes) {
    w.I32(kTagStripe);
    w.I32(kStripeDesc);
    w.I32(st.bytes);
    w.I32(st.rows);
    w.I32(st.coded);
  }
  WriteAt(f.fileId, pos, w.Data().data(), int64_t(w.Size()));
  // Continues where WriteAt stopped, directly behind the last descriptor.
  FWrite(f.fileId, f.packBuf, coded.packed);
}

// Once the frame is safely written: its index entry, and its coded source
// as the next frame's reference.
void EnterFrame(QHAVFile& f, const Qimg& img, int32_t fno, const FramePlan& plan, const FirstRead& first, int64_t pos) {
  // PlaceFrame has already made this frame's block the current one.
  QHAVEntry& e = f.block[fno % 256];
  e.pos = int32_t(pos);
  e.bytes = int32_t(first.bytes);
  // HAVGetPal finds palette frames by this flag without reading their records.
  e.flags = plan.palette ? 1 : 0;
  if (plan.palette) std::memcpy(f.lastPal, img.palette, 768);
  // With a key rate of 1 every frame is a key frame, so no reference is ever needed.
  if (f.header.keyRate != 1) {
    EnsureBuffer(f.prevImg, f.frameBytes, __LINE__, "FF_HAV.HAVImgSave.PrevImg");
    std::memcpy(f.prevImg, f.predict ? f.predictImg : img.data, size_t(f.frameBytes));
  }
  f.nextFrame = fno + 1;
  // The frame number may have been set back by HAVImgSetPos; the count of frames then must not
  // shrink.
  f.header.frames = std::max(f.header.frames, f.nextFrame);
}

}  // namespace

// Any other value changes nothing, so it serves to query the setting. The predicting codec is not
// accepted here, since StartFile chooses it by the pixel size.
int32_t HAVCodec(int32_t value) {
  if (value == HAV_CODEC_BEST || value == HAV_CODEC_FAST) gCodec = value;
  return gCodec;
}

// NOT_FOUND only queries. Negative values become 0, which leaves the first frame as the only key
// frame.
int32_t HAVKeyFrameRate(int32_t value) {
  if (value != NOT_FOUND) gKeyRate = std::max<int32_t>(value, 0);
  return gKeyRate;
}

void HAVCreate(QHAVFile& f, const std::string& name, double frameRate) {
  Frame("FF_HAV.HAVCreate", [&] {
    ResetState(f);
    FDelete(name);
    int32_t id = NOT_FOUND;
    FOpen(id, name, F_CREATE);
    f.fileId = id;
    ErrSetCleanup([&f] { f.fileId = 0; });
    QHAVHeader& h = f.header;
    std::memcpy(h.magic, "HAV\x1A", 4);
    h.headerSize = HAV_HEADER_BYTES;
    h.version = HAV_VERSION;
    // Writes nothing to the file yet, because size and depth are known only with the first
    // picture.
    h.keyRate = gKeyRate;
    h.frameRate = frameRate;
    f.writing = true;
  });
}

void HAVImgSave(QHAVFile& f, const Qimg& img) {
  Frame("FF_HAV.HAVImgSave", [&] {
    if (!f.writing || f.fileId <= 0) ErrSet(kErrMovie, kMovieWrite, __LINE__);
    if (!ImgIsAlloc(img) || img.bytesPP < 1 || img.bytesPP > 3 || img.width < 1 || img.height < 1)
      ErrSet(kErrMovie, kMovieCompress, __LINE__);
    // Nothing below advances this number before EnterFrame, so after a failed save the next
    // picture takes the same number and its record goes to the then current end of the file.
    const int32_t fno = f.nextFrame;
    // the block index addresses 65536 frames; later ones would overwrite earlier entries
    if (fno >= HAV_MAX_FRAMES) ErrSet(kErrMovie, kMovieWrite, __LINE__);
    const QHAVHeader& h = f.header;
    const int64_t frameBytes = int64_t(img.width) * img.height * img.bytesPP;
    if (img.size < frameBytes) ErrSet(kErrMovie, kMovieCompress, __LINE__);
    if (!f.headerWritten)
      StartFile(f, img, frameBytes);
    else if (img.width != h.width || img.height != h.height || img.bytesPP != h.bytesPP)
      ErrSet(kErrMovie, kMovieWrite, __LINE__);

    const FramePlan plan = PlanFrame(f, img, fno);
    const int64_t pos = PlaceFrame(f, fno, plan);
    EnsureBuffer(f.packBuf, plan.packSize, __LINE__, "FF_HAV.HAVImgSave.PackBuf");
    if (f.predict) EnsureBuffer(f.predictImg, f.frameBytes, __LINE__, "FF_HAV.HAVImgSave.PredictImg");
    // Has to come before the stripes are coded, as it may change both the codec and the prediction
    // for the whole file.
    if (fno == 0 && f.predict) ChoosePrediction(f, img, plan);
    // If an earlier failure lost the reference buffer, the frame is coded without one, like a key
    // frame.
    const bool delta = !IsKeyFrame(f, fno) && MemIsAlloc(f.prevImg);
    const CodedFrame coded = CodeStripes(f, img, plan, delta);
    const FirstRead first = PlanFirstRead(f, plan, coded);
    WriteRecord(f, img, plan, coded, first, pos);
    EnterFrame(f, img, fno, plan, first, pos);
  });
}

void HAVClose(QHAVFile& f) {
  Frame("FF_HAV.HAVClose", [&] {
    const int32_t id = f.fileId;
    // With no file open only the buffers are released, so closing a second time does no harm.
    if (id <= 0) {
      ResetState(f);
      return;
    }
    try {
      if (f.writing) {
        ByteWriter w;
        // Frame count, codec and sound fields have changed in memory since StartFile. A file
        // without any picture gets its header only here.
        WriteHeader(w, f.header);
        WriteAt(id, 0, w.Data().data(), int64_t(w.Size()));
        if (f.headerWritten && f.nextFrame > 0) {
          // Only the current block is still pending; PlaceFrame wrote each earlier one when it
          // moved on.
          WriteBlockIndex(f, f.top[f.blockNo]);
          WriteTopIndex(f);
        }
      }
    } catch (...) {
      // The file is closed and the buffers are freed even when the final writes fail; the caller
      // still gets the error.
      FClose(id);
      ResetState(f);
      throw;
    }
    FClose(id);
    ResetState(f);
  });
}

void HAVOpen(QHAVFile& f, const std::string& name) {
  Frame("FF_HAV.HAVOpen", [&] {
    ResetState(f);
    int32_t id = NOT_FOUND;
    FOpen(id, name, F_READONLY);
    f.fileId = id;
    // From here on each failed check closes the file and leaves an empty state, so the caller has
    // nothing to close.
    ErrSetCleanup([&f, id] {
      FClose(id);
      ResetState(f);
    });
    f.fileSize = FSize(id);
    uint8_t raw[HAV_HEADER_BYTES] = {};
    if (f.fileSize < 8) ErrSet(kErrMovie, kMovieInvalid, __LINE__);
    // Magic and header size come first, so a file of another kind is rejected before the rest of
    // the header is read.
    FRead(id, raw, 8);
    if (!MagicOk(raw)) ErrSet(kErrMovie, kMovieInvalid, __LINE__);
    const int32_t headerSize =
        int32_t(uint32_t(raw[4]) | uint32_t(raw[5]) << 8 | uint32_t(raw[6]) << 16 | uint32_t(raw[7]) << 24);
    if (headerSize != HAV_HEADER_BYTES || f.fileSize < HAV_HEADER_BYTES) ErrSet(kErrMovie, kMovieInvalid, __LINE__);
    FRead(id, raw + 8, HAV_HEADER_BYTES - 8);
    ByteReader r(raw, sizeof raw);
    QHAVHeader& h = f.header;
    ReadHeader(r, h);
    if (h.version != HAV_VERSION) ErrSet(kErrMovie, kMovieNotSupported, __LINE__);

    // nothing from the file is used before it is checked
    bool ok = h.frames >= 0 && h.frames <= HAV_MAX_FRAMES && h.keyRate >= 0 && h.codec >= 0;
    // Without pictures the size fields are not used and stay unchecked.
    if (ok && h.frames > 0) {
      ok = h.width > 0 && h.height > 0 && h.bytesPP >= 1 && h.bytesPP <= 3;
      // The sum with the read slack has to fit as well, because HAVImgLoadNext computes its buffer
      // size from it.
      const int64_t bytes = ok ? ImgBytes(h.width, h.height, h.bytesPP * 8) : -1;
      ok = ok && bytes > 0 && bytes + kReadSlack <= kPosLimit && ((h.codec & 2) == 0 || h.bytesPP == 3);
      f.frameBytes = bytes;
    }
    const int32_t sf = h.sndFormat;
    if (ok && sf != 0) {
      // Bits 1 and 2 together mean 16-bit samples and bit 4 means stereo: 1 is 8-bit mono, 3 is
      // 16-bit mono, 5 is 8-bit stereo, 7 is 16-bit stereo. A first position of 0 stands for no
      // sound chunk.
      ok = (sf == 1 || sf == 3 || sf == 5 || sf == 7) && h.sndRate > 0 && h.sndFrames >= 0 &&
           (h.sndFirst == 0 || (h.sndFirst >= HAV_HEADER_BYTES && h.sndFirst <= f.fileSize - kChunkHead));
    }
    if (!ok) ErrSet(kErrMovie, kMovieInvalid, __LINE__);

    if (h.frames > 0) {
      if (f.fileSize < HAV_TOP_POS + 1024) ErrSet(kErrMovie, kMovieInvalid, __LINE__);
      uint8_t top[1024];
      FSeek(id, HAV_TOP_POS);
      FRead(id, top, sizeof top);
      ByteReader tr(top, sizeof top);
      for (int32_t& p : f.top) p = tr.I32();
      LoadBlock(f, 0);
    }
    f.predict = (h.codec & 2) != 0;
    if (sf != 0) {
      f.sound.wFormatTag = platform::WAVE_FORMAT_PCM;
      f.sound.nChannels = (sf & 4) ? 2 : 1;
      f.sound.wBitsPerSample = (sf & 3) == 3 ? 16 : 8;
      f.sound.nSamplesPerSec = uint32_t(h.sndRate);
      WaveFormatComplete(f.sound);
    }
    // Reading can start at the first chunk without a seek.
    f.audioChunk = h.sndFirst;
  });
}

namespace {

// Decodes the image chunk whose header the reader has just passed. buf holds
// the record's first `have` bytes; stripes beyond them are read after it.
void DecodeImageChunk(QHAVFile& f, Qimg& img, ByteReader& rd, int32_t stripes, int32_t counted, uint8_t* buf,
                      int64_t bufSize, int64_t have, int64_t recPos) {
  const QHAVHeader& h = f.header;
  (void)counted;  // the data of every stripe follows the descriptors in order
  // Each stripe has at least one row, so more stripes than rows cannot be valid. This also bounds
  // the descriptor list before it is allocated.
  if (stripes < 1 || stripes > h.height || counted < 0 || counted > stripes) ErrSet(kErrMovie, kMovieInvalid, __LINE__);
  struct Stripe {
    int64_t bytes, rows, coded;
  };
  std::vector<Stripe> desc(static_cast<size_t>(stripes));
  int64_t rowsSum = 0, dataSum = 0;
  for (Stripe& st : desc) {
    int32_t type = rd.I32(), size = rd.I32();
    st.bytes = rd.I32();
    st.rows = rd.I32();
    st.coded = rd.I32();
    // The reader covers only the first read, so all descriptors must lie within it. Comparing with
    // the rows left keeps the sum from ever passing the picture's height.
    if (!rd.Ok() || type != kTagStripe || size != kStripeDesc || st.bytes < 0 || st.rows < 1 ||
        st.rows > h.height - rowsSum || (st.coded != 0 && st.coded != 1))
      ErrSet(kErrMovie, kMovieInvalid, __LINE__);
    rowsSum += st.rows;
    dataSum += st.bytes;
  }
  const int64_t dataAt = int64_t(rd.Pos());
  const int64_t total = dataAt + dataSum;
  if (rowsSum != h.height || total > bufSize) ErrSet(kErrMovie, kMovieInvalid, __LINE__);
  if (total > have) {
    // stripes not counted in the record follow it in the file
    if (recPos + total > f.fileSize) ErrSet(kErrMovie, kMovieInvalid, __LINE__);
    FSeek(f.fileId, recPos + have);
    FRead(f.fileId, buf + have, total - have);
  }

  const int64_t R = int64_t(h.width) * h.bytesPP;
  // Frames coded as differences build on the old contents, so a new buffer must start with defined
  // values.
  if (f.predict && EnsureBuffer(f.predictImg, f.frameBytes, __LINE__, "FF_HAV.HAVImgLoadNext.PredictImg"))
    std::memset(f.predictImg, 0, size_t(f.frameBytes));
  // The decoders get no separate reference, so a difference frame changes what the target still
  // holds. Without prediction that is the caller's picture, which must be the one that received
  // the frame before.
  uint8_t* target = f.predict ? f.predictImg : img.data;
  int64_t off = 0, at = dataAt;
  for (const Stripe& st : desc) {
    const int64_t n = st.rows * R;
    const uint8_t* data = buf + at;
    if (!st.coded) {
      // A raw stripe copies n bytes, so a descriptor naming another length would shift the data of
      // all later stripes.
      if (st.bytes != n) ErrSet(kErrMovie, kMovieInvalid, __LINE__);
      std::memcpy(target + off, data, size_t(n));
    } else {
      bool ok = (h.codec & 1) ? HVDecodeFast(data, size_t(st.bytes), target + off, h.width, int(st.rows), h.bytesPP)
                              : HVDecodeBest(data, size_t(st.bytes), target + off, h.width, int(st.rows), h.bytesPP);
      if (!ok) ErrSet(kErrMovie, kMovieDecompress, __LINE__);
    }
    // The result goes to the picture while predictImg keeps the predicted values, which the next
    // difference frame needs.
    if (f.predict) HVUnpredict(size_t(st.rows) * size_t(h.width), img.data + off, f.predictImg + off);
    off += n;
    at += st.bytes;
  }
}

// Reads the palette chunk (entries a from b) into a blue, green, red palette.
void ReadPalette(ByteReader& rd, int32_t a, int32_t b, uint8_t* palette) {
  // Written as a difference so that large values cannot overflow: 200 entries from 100 fail
  // because 200 > 156, and a start above 256 makes the right side negative.
  if (a < 0 || b < 0 || a > 256 - b || rd.Remaining() < size_t(a) * 3) ErrSet(kErrMovie, kMovieInvalid, __LINE__);
  for (int32_t i = b; i < b + a; ++i) {
    palette[3 * i + 2] = rd.U8();
    palette[3 * i + 1] = rd.U8();
    palette[3 * i] = rd.U8();
  }
}

bool OpenForReading(const QHAVFile& f) { return f.fileId > 0 && !f.writing; }

}  // namespace

void HAVImgLoadNext(QHAVFile& f, Qimg& img) {
  Frame("FF_HAV.HAVImgLoadNext", [&] {
    // Has to come before the picture is allocated below.
    EmptyOnRollBack(img);
    if (!OpenForReading(f)) ErrSet(kErrMovie, kMovieInvalid, __LINE__);
    const QHAVHeader& h = f.header;
    const int32_t c = f.nextFrame;
    // The end of the movie has its own error, so a caller can tell it from a damaged file.
    if (c < 0 || c >= h.frames) ErrSet(kErrHav, kHavEnd, __LINE__);
    _imgalloc_(img, h.width, h.height, h.bytesPP * 8, __LINE__, "FF_HAV.HAVImgLoadNext.ih");
    const int32_t b = (c % HAV_MAX_FRAMES) / 256;
    if (b != f.blockNo) LoadBlock(f, b);
    const QHAVEntry e = f.block[c % 256];
    const int64_t bufSize = f.frameBytes + kReadSlack;
    // A record needs at least its own header and one chunk header, 32 bytes, and its first read
    // must fit both the buffer and the file.
    if (e.pos < HAV_BLOCK0_POS || e.bytes < kRecordHead + kChunkHead || e.bytes > bufSize ||
        int64_t(e.pos) + e.bytes > f.fileSize)
      ErrSet(kErrMovie, kMovieInvalid, __LINE__);
    // a record never reaches past the file: a short file needs no frame-sized buffer
    uint8_t* buf = nullptr;
    _memalloc_(buf, std::min<int64_t>(bufSize, f.fileSize - e.pos), __LINE__, "FF_HAV.HAVImgLoadNext.dskbuf", 0);
    FSeek(f.fileId, e.pos);
    FRead(f.fileId, buf, e.bytes);
    ByteReader rd(buf, size_t(e.bytes));
    // Declarators are evaluated from left to right, so these calls take the fields in file order.
    const int32_t type = rd.I32(), size = rd.I32(), chunks = rd.I32();
    rd.I32();  // bytes written
    if (type != kTagRecord || size != kRecordHead || chunks < 1) ErrSet(kErrMovie, kMovieInvalid, __LINE__);
    // Describes this one frame; HAVImgLoad collects it over several.
    f.palChanged = false;
    bool image = false;
    for (int32_t i = 0; i < chunks && !image; ++i) {
      const int32_t ct = rd.I32(), cs = rd.I32(), a = rd.I32(), bb = rd.I32();
      if (!rd.Ok() || cs != kChunkHead) ErrSet(kErrMovie, kMovieInvalid, __LINE__);
      if (ct == kTagPalette) {
        ReadPalette(rd, a, bb, img.palette);
        f.palChanged = true;
      } else if (ct == kTagImage) {
        DecodeImageChunk(f, img, rd, a, bb, buf, bufSize, e.bytes, e.pos);
        image = true;  // the stripe data end the record
      } else {
        ErrSet(kErrMovie, kMovieInvalid, __LINE__);
      }
    }
    if (!image) ErrSet(kErrMovie, kMovieInvalid, __LINE__);
    // Moves on only after the whole frame is decoded, so a failed frame stays the next one.
    f.nextFrame = c + 1;
    MemFree(buf);
  });
}

// The caller counts from 1 and nextFrame from 0. The range is not checked until a frame is loaded,
// and no key frame is looked up, so a difference frame builds on whatever the picture holds.
void HAVImgSetPos(QHAVFile& f, int32_t frame) { f.nextFrame = frame - 1; }

// Frames count from 1. Direction -1 gives the last key frame before m, other values the first at
// or after it. With a key rate of 25, 30 gives 26 backward and 51 forward, while 26 gives 1
// backward and 26 forward.
int32_t HAVNearestKeyFrame(QHAVFile& f, int32_t m, int32_t direction) {
  const int64_t n = f.header.keyRate;
  if (n <= 0) return 1;
  int64_t x = direction == -1 ? int64_t(m) - 1 : int64_t(m) + n - 1;
  x = std::clamp<int64_t>(x, 1, std::max<int64_t>(f.header.frames, 1));
  int64_t r = (x - 1) / n * n + 1;
  // The clamp to the last frame can turn a forward search back: from 30 in a movie of 40 frames it
  // finds 26. If reading has already passed that, the search wraps to frame 1.
  if (direction == 1 && r < f.nextFrame) r = 1;
  return int32_t(r);
}

void HAVGetPal(QHAVFile& f, uint8_t* palette, int32_t first, int32_t last) {
  Frame("FF_HAV.HAVGetPal", [&] {
    if (!OpenForReading(f) || first > last || f.header.frames < 1) return;
    first = std::clamp(first, 1, f.header.frames);
    last = std::clamp(last, 1, f.header.frames);
    const int32_t home = f.blockNo;
    // Runs backward, so the palette stored nearest to the last frame wins. If no frame in the
    // range carries one, the caller's palette stays as it is.
    for (int32_t fr = last; fr >= first; --fr) {
      const int32_t c = fr - 1, b = (c % HAV_MAX_FRAMES) / 256;
      if (b != f.blockNo) LoadBlock(f, b);
      const QHAVEntry e = f.block[c % 256];
      if (!(e.flags & 1)) continue;
      // The palette chunk comes first in the record, so 16 + 784 = 800 bytes are enough and the
      // picture data need not be read.
      const int64_t n = std::min<int64_t>(e.bytes, 1536);
      if (e.pos < HAV_BLOCK0_POS || n < kRecordHead + kPalChunk || int64_t(e.pos) + n > f.fileSize)
        ErrSet(kErrMovie, kMovieInvalid, __LINE__);
      uint8_t raw[1536];
      FSeek(f.fileId, e.pos);
      FRead(f.fileId, raw, n);
      ByteReader rd(raw, size_t(n));
      const int32_t type = rd.I32();
      // Passes over the record's header size, chunk count and length.
      rd.Skip(12);
      const int32_t ct = rd.I32(), cs = rd.I32(), a = rd.I32(), bb = rd.I32();
      if (type != kTagRecord || ct != kTagPalette || cs != kChunkHead) ErrSet(kErrMovie, kMovieInvalid, __LINE__);
      ReadPalette(rd, a, bb, palette);
      f.palChanged = true;
      break;
    }
    if (f.blockNo != home && home >= 0) LoadBlock(f, home);
  });
}

void HAVImgLoad(QHAVFile& f, Qimg& img, int32_t frame, int32_t flags) {
  Frame("FF_HAV.HAVImgLoad", [&] {
    EmptyOnRollBack(img);
    if (frame < 0 || frame > f.header.frames) ErrSet(kErrMovie, kMovieInvalid, __LINE__);
    const int32_t c = f.nextFrame;
    // Frames count from 1 here and 0 asks for the next one. The frame that follows directly needs
    // no key frame.
    if (frame == 0 || frame == c + 1) {
      HAVImgLoadNext(f, img);
      return;
    }
    const bool seq = (flags & HAV_SEQUENTIAL) != 0;
    // The frame was the last one loaded, and sequential callers are taken to hold it still; the
    // picture is not touched.
    if (seq && c == frame) return;
    // Asking for the key frame before frame + 1 includes the frame itself. With a key rate of 25,
    // frame 60 gives 51, so k is 50 counted from 0; frame 51 also gives 50 and needs one load
    // only.
    const int32_t k = HAVNearestKeyFrame(f, frame + 1, -1) - 1;
    // A sequential caller already past the key frame goes on from the picture it has: at position
    // 55, frame 60 takes five loads instead of ten.
    const bool jump = !(seq && k < c && c < frame);
    if (jump) f.nextFrame = k;
    bool pal = false;
    while (f.nextFrame < frame) {
      HAVImgLoadNext(f, img);
      // Each load resets the flag, so a palette change in a frame on the way would otherwise go
      // unnoticed.
      pal = pal || f.palChanged;
    }
    // After a jump the picture's palette may belong to a frame left out,
    // with or without the sequential flag.
    if (f.header.bytesPP == 1 && jump && !pal)
      HAVGetPal(f, img.palette, 1, frame);
    else
      f.palChanged = pal;
  });
}

// ---- sound ----------------------------------------------------------------

namespace {

struct AudioChunk {
  int64_t next = 0;
  int64_t frames = 0;
};

// Reads and checks the header of the audio chunk at pos: the chain only runs
// forward and every chunk lies within the file.
AudioChunk ReadAudioChunk(QHAVFile& f, int64_t pos) {
  // A block size below 1 would break the divisions by it in the sound reader.
  const int64_t align = f.sound.nBlockAlign;
  if (pos < HAV_HEADER_BYTES || pos + kChunkHead > f.fileSize || align < 1) ErrSet(kErrMovie, kMovieInvalid, __LINE__);
  uint8_t raw[kChunkHead];
  FSeek(f.fileId, pos);
  FRead(f.fileId, raw, kChunkHead);
  ByteReader r(raw, sizeof raw);
  const int32_t type = r.I32(), size = r.I32();
  AudioChunk c;
  c.next = r.I32();
  c.frames = r.I32();
  // Since each link must point past its own chunk, a walk along the chain always ends.
  if (type != kTagAudio || size != kChunkHead || c.frames < 0 || c.frames * align > f.fileSize - pos - kChunkHead ||
      (c.next != 0 && c.next <= pos))
    ErrSet(kErrMovie, kMovieInvalid, __LINE__);
  return c;
}

// Reads the samples of the chunk at pos into the audio buffer.
void LoadAudioChunk(QHAVFile& f, const AudioChunk& c, const char* name) {
  const int64_t bytes = c.frames * f.sound.nBlockAlign;
  // An empty chunk leaves the old buffer in place; audioBytes becomes 0, so nothing is taken from
  // it.
  if (bytes > 0) {
    if (!MemIsAlloc(f.audioBuf)) f.audioBuf = nullptr;
    _memalloc_(f.audioBuf, bytes, __LINE__, name, 0);
    // Works only directly after ReadAudioChunk, which leaves the file position at the samples.
    FRead(f.fileId, f.audioBuf, bytes);  // right after the chunk header
  }
  f.audioBytes = bytes;
  f.audioTaken = 0;
  f.audioChunk = c.next;
}

// Positions count sample frames from 0. With two chunks of 1000 frames and 4 bytes per frame, 1500
// loads the second chunk and skips 500 * 4 = 2000 bytes. A position outside the sound leaves the
// state unchanged.
void SndSeek(QHAVFile& f, int64_t s, const char* name) {
  const QHAVHeader& h = f.header;
  if (!OpenForReading(f) || h.sndFormat == 0 || s < 0 || s > h.sndFrames) return;
  f.audioBytes = f.audioTaken = 0;
  f.audioChunk = 0;
  int64_t total = 0;
  for (int64_t pos = h.sndFirst; pos != 0;) {
    AudioChunk c = ReadAudioChunk(f, pos);
    // A position exactly at a chunk's end loads that chunk as fully taken, and the next load moves
    // on to the following one.
    if (total + c.frames >= s) {
      LoadAudioChunk(f, c, name);
      f.audioTaken = (s - total) * f.sound.nBlockAlign;
      f.audioSeekFrames = total + c.frames;
      return;
    }
    total += c.frames;
    pos = c.next;
  }
  // The chain ended before the position was reached; with no buffer and no next chunk, HAVSndLoad
  // then returns no frames.
  f.audioSeekFrames = total;
}

bool DescribablePCM(const WAVEFORMATEX& w) {
  // The rate is limited to what the header's int32 field can hold.
  return w.wFormatTag == platform::WAVE_FORMAT_PCM && (w.nChannels == 1 || w.nChannels == 2) &&
         (w.wBitsPerSample == 8 || w.wBitsPerSample == 16) && w.nSamplesPerSec > 0 && w.nSamplesPerSec <= 0x7FFFFFFF;
}

}  // namespace

void HAVSndSave(QHAVFile& f, const Qsnd& snd) {
  Frame("FF_HAV.HAVSndSave", [&] {
    if (!f.writing || f.fileId <= 0) ErrSet(kErrMovie, kMovieWrite, __LINE__);
    if (!snd.data || snd.frames <= 0) return;
    // the first picture lays out the file's start; sound before it would be overwritten
    if (!f.headerWritten || f.nextFrame == 0) ErrSet(kErrMovie, kMovieWrite, __LINE__);
    QHAVHeader& h = f.header;
    const bool first = h.sndFirst == 0;
    // The first sound decides the format of the whole file; later ones are converted to it.
    WAVEFORMATEX fmt = first ? snd.format : f.sound;
    if (first) {
      // the header holds only 8/16-bit mono/stereo PCM
      if (!DescribablePCM(fmt)) ErrSet(kErrMovie, kMovieWrite, __LINE__);
      fmt.cbSize = 0;
      WaveFormatComplete(fmt);
    }
    const Qsnd* src = &snd;
    Qsnd temp;
    ErrSetCleanup([&temp] { SndFree(temp); });
    if (!first && WaveFormatCompare(snd.format, f.sound) != 0) {
      SndConvert(snd, temp, f.sound);
      src = &temp;
    }
    const int64_t bytes = int64_t(src->frames) * fmt.nBlockAlign;
    // A frame count larger than the sound's memory would make the write read past its block.
    if (bytes > src->allocated) ErrSet(kErrMovie, kMovieWrite, __LINE__);
    const int64_t p = FSize(f.fileId);
    if (p < 0 || p + kChunkHead + bytes > kPosLimit || int64_t(h.sndFrames) + src->frames > 0x7FFFFFFF)
      ErrSet(kErrMovie, kMovieWrite, __LINE__);
    ByteWriter w;
    w.I32(kTagAudio);
    w.I32(kChunkHead);
    // No next chunk yet; the following save fills in this field.
    w.I32(0);
    w.I32(src->frames);
    WriteAt(f.fileId, p, w.Data().data(), int64_t(w.Size()));
    FWrite(f.fileId, src->data, bytes);
    if (first) {
      h.sndFirst = int32_t(p);
      f.sound = fmt;
      h.sndRate = int32_t(fmt.nSamplesPerSec);
      // For example, 16-bit stereo gives 3 + 4 = 7.
      h.sndFormat = (fmt.wBitsPerSample == 16 ? 3 : 1) + (fmt.nChannels == 2 ? 4 : 0);
    } else {
      ByteWriter link;
      link.I32(int32_t(p));
      // The link field lies behind the tag and size, at byte 8 of the previous chunk. It is set
      // after the new chunk is complete, so a failed write leaves the chain ending at the old one.
      WriteAt(f.fileId, f.audioChunk + 8, link.Data().data(), 4);
    }
    h.sndFrames += src->frames;
    // While writing this is the last chunk written; while reading it is the next chunk to read.
    f.audioChunk = p;
    f.audioNextFrame = h.sndFrames;
    SndFree(temp);
  });
}

void HAVSndSeek(QHAVFile& f, int32_t s) {
  Frame("FF_HAV.HAVSndSeek", [&] { SndSeek(f, s, "FF_HAV.HAVSndSeek.hf.AudioBuf"); });
}

void HAVSndLoad(QHAVFile& f, Qsnd& snd, int32_t first, int32_t flags, int32_t count) {
  Frame("FF_HAV.HAVSndLoad", [&] {
    EmptyOnRollBack(snd);
    if (!OpenForReading(f)) ErrSet(kErrMovie, kMovieInvalid, __LINE__);
    const bool seq = (flags & HAV_SEQUENTIAL) != 0;
    // A sequential call that continues where the last one ended uses the buffered rest; otherwise
    // the chain is walked again from the first chunk.
    if (!seq || first != f.audioNextFrame) SndSeek(f, first, "FF_HAV.HAVSndLoad.hf.AudioBuf");
    // Set before the early return, so a call at the end of the sound reports 0 frames.
    snd.frames = 0;
    if (f.header.sndFormat == 0 || count <= 0 || (f.audioChunk == 0 && f.audioTaken >= f.audioBytes)) return;
    const int64_t align = f.sound.nBlockAlign;
    // never more than the file could hold
    const int64_t want = std::min<int64_t>(int64_t(count) * align, f.fileSize / align * align);
    if (want <= 0) return;
    _sndalloc_(snd, want, __LINE__, "FF_HAV.HAVSndLoad.sh");
    snd.format = f.sound;
    int64_t copied = 0;
    for (;;) {
      // May be 0 when the buffer is used up or a chunk is empty; the loop then goes on to the next
      // chunk.
      const int64_t take = std::min(f.audioBytes - f.audioTaken, want - copied);
      if (take > 0) {
        std::memcpy(snd.data + copied, f.audioBuf + f.audioTaken, size_t(take));
        copied += take;
        f.audioTaken += take;
      }
      if (copied >= want || f.audioChunk == 0) break;
      const int64_t pos = f.audioChunk;
      AudioChunk c = ReadAudioChunk(f, pos);
      LoadAudioChunk(f, c, "FF_HAV.HAVSndLoad.hf.AudioBuf");
      f.audioSeekFrames += c.frames;
    }
    // Fewer frames than asked for when the chain ends early.
    snd.frames = int32_t(copied / align);
    f.audioNextFrame = int64_t(first) + snd.frames;
  });
}

// ---- file information -----------------------------------------------------

void HAVInfo(const std::string& name, QffInfo& info) {
  Frame("FF_HAV.HAVInfo", [&] {
    QHAVFile f;
    // Opening applies all header checks, so an invalid file raises the error here and info is left
    // unchanged.
    HAVOpen(f, name);
    const QHAVHeader& h = f.header;
    info.fileSize = double(f.fileSize);
    // A part the file does not have is left as the caller set it.
    if (h.frames > 0) {
      info.pic.has = info.pic.usable = true;
      info.pic.width = h.width;
      info.pic.height = h.height;
      info.pic.bytesPP = h.bytesPP;
      info.pic.bitsPP = h.bytesPP * 8;
      info.pic.frames = h.frames;
      info.pic.frameRate = h.frameRate;
      info.pic.codec = h.codec == HAV_CODEC_BEST    ? "HAV BEST codec"
                       : h.codec == HAV_CODEC_FAST  ? "HAV FAST codec"
                       : h.codec == HAV_CODEC_BESTP ? "HAV BEST-P codec"
                                                    : "N/A";
    }
    if (h.sndFormat != 0) {
      info.snd.has = info.snd.usable = true;
      info.snd.fileFormat = info.snd.pcmFormat = f.sound;
      info.snd.codec = "PCM, uncompressed";
      info.snd.frames = h.sndFrames;
    }
    HAVClose(f);
  });
}

}  // namespace ts
