// Decoder state of one open video handle: headers, frame buffers, picture
// index, slice and macroblock context, output state. Everything a handle
// remembers lives here, so several handles decode independently.
#pragma once
#include <cstdint>
#include <cstdio>
#include <vector>

#include "BitReader.h"
#include "vantrel.h"

namespace ts {
struct ProgramStream;
}

namespace ts::video {

enum PictureType { kPicI = 1, kPicP = 2, kPicB = 3, kPicD = 4 };
enum PictureStructure { kTopField = 1, kBottomField = 2, kFramePicture = 3 };
enum ChromaFormat { kChroma420 = 1, kChroma422 = 2, kChroma444 = 3 };

// One frame buffer: Y, Cb, Cr planes at the coded size, and a tag per
// macroblock of the frame: two buffers with the same tag at a macroblock
// hold the same samples there, so a copy between them can be left out.
// Each write into a macroblock gives it a new tag first, or the source's.
struct Frame {
  uint8_t* plane[3] = {nullptr, nullptr, nullptr};
  std::vector<uint64_t> tag;
};

// New tags for the n macroblocks from index i on.
inline void fresh_tags(uint64_t* tag, int i, int n, uint64_t& next) {
  for (int k = 0; k < n; ++k) tag[i + k] = next++;
}

// Sizes a sequence's buffers were made for; decoding never leaves them.
struct Geometry {
  int width = 0, height = 0;  // horizontal_size, vertical_size
  int mbWidth = 0, mbHeight = 0;
  int codedWidth = 0, codedHeight = 0;
  int chromaWidth = 0, chromaHeight = 0;
  int chromaFormat = kChroma420;
  int blocks = 6;
  bool operator==(const Geometry&) const = default;
};

// GOP entry of the picture index.
struct GopEntry {
  int32_t firstPicture;    // pictures (frames) before this group
  int64_t sequenceOffset;  // just behind the sequence header code, 0 when none
  int64_t gopOffset;       // the group's start code
  bool closed = false;     // closed_gop: no picture predicts from the group before
  int32_t leading = 0;     // pictures before the group's first reference picture in display order
};

struct PictureIndex {
  std::vector<GopEntry> gops;
  int32_t width = 0, height = 0, pictureCount = 0;
  int32_t frameRateCode = 0, bitRateValue = 0, mpeg2 = 0;
};

// Per-slice and per-macroblock context.
struct MotionState {
  int mbType = 0;
  int motionType = 0;  // 1 field, 2 frame / 16x8, 3 dual prime
  int mvCount = 1;
  bool mvField = false;  // vectors in field units
  bool dualPrime = false;
  int mv[2][2][2] = {};        // [r][s][t] decoded vectors
  int fieldSelect[2][2] = {};  // [r][s]
  int dmv[2] = {};
  int dpv[2][2] = {};  // dual-prime vectors of the opposite parity
};

struct MPEGVideoState {
  // ---- input ----
  FILE* file = nullptr;
  ProgramStream* ps = nullptr;
  int32_t programStream = 0;
  BitReader* bits = nullptr;
  char fileName[261] = {};
  int64_t total = 0;
  OpenProgressProc progress = nullptr;
  OpenProgressInfo progressInfo = {};

  // ---- index and numbering ----
  PictureIndex index;
  int64_t bitstreamPicture = 0;  // frames decoded in coded order since the start
  int64_t sequencePicture = 0;   // frames decoded in this sequence
  bool sequenceNeeded = true;
  bool sequenceActive = false;
  bool outputRequest = false;
  bool outputWritten = false;
  bool failed = false;  // an allocation failed: the handle gives no more pictures
  uint8_t* pixels = nullptr;
  const Frame* lastOutput = nullptr;  // the frame written last (tests read its planes)
  int outWidth = 0, outHeight = 0;    // size of the caller's buffer (from the open)

  // ---- layer data ----
  uint8_t intraQ[64] = {}, nonIntraQ[64] = {}, chromaIntraQ[64] = {}, chromaNonIntraQ[64] = {};
  bool mpeg2 = false;
  int scalableMode = 0;

  // ---- sequence values ----
  int horizontalSize = 0, verticalSize = 0;
  int aspectRatio = 0, frameRateCode = 0, bitRateValue = 0, vbvBufferSize = 0;
  int constrainedParameters = 0;
  int profileLevel = 0, progressiveSequence = 1, chromaFormat = kChroma420;
  int lowDelay = 0;
  int videoFormat = 0, colourPrimaries = 0, transferCharacteristics = 0;
  int matrixCoefficients = 0;
  int displayWidth = 0, displayHeight = 0;
  bool sequenceHeaderSeen = false;

  // ---- GOP values ----
  int dropFlag = 0, hours = 0, minutes = 0, seconds = 0, gopPictures = 0;
  int closedGop = 0, brokenLink = 0;

  // ---- picture values ----
  int temporalReference = 0, pictureCodingType = 0, vbvDelay = 0;
  int fullPelForward = 0, fullPelBackward = 0, forwardFCode = 0, backwardFCode = 0;
  int fCode[2][2] = {};
  int intraDcPrecision = 0, pictureStructure = kFramePicture, topFieldFirst = 0;
  int framePredFrameDct = 1, concealmentVectors = 0, qScaleType = 0, intraVlcFormat = 0;
  int alternateScan = 0, repeatFirstField = 0, chroma420Type = 0, progressiveFrame = 1;
  bool spatialPrediction = false;
  bool pictureValid = false;  // the picture header held no forbidden value

  // ---- buffers ----
  Geometry geo;               // of the buffers in use
  Frame frames[3];            // storage
  Frame* forward = nullptr;   // forward reference
  Frame* backward = nullptr;  // backward reference
  Frame* aux = nullptr;       // B pictures
  Frame* current = nullptr;
  uint64_t nextTag = 1;         // the next macroblock tag never given out
  bool secondField = false;     // a first field waits for its partner
  int firstFieldStructure = 0;  // of the waiting first field
  int firstFieldType = 0;
  int firstFieldProgressive = 1;
  // The header read after a lone first field, kept for the next step: that
  // field's frame goes out first.
  enum Held { kHeldNone, kHeldPicture, kHeldEnd } held = kHeldNone;
  int64_t decodedPictures = 0;     // pictures decoded since the open (seek costs, for the tests)
  int refProgressiveFrame = 1;     // of the reference picture waiting for output
  std::vector<uint8_t> sliceData;  // the coded slices of the current picture
  std::vector<uint32_t> sliceOffsets;

  // ---- output ----
  bool tablesBuilt = false;
  int tableMatrix = -1;
  int32_t colourTab[5][256] = {};
  std::vector<uint8_t> bgrRow;

  // ---- block work area ----
  alignas(16) int16_t block[12][64] = {};
};

// Message handler of the library (never ends the process unless the caller's does).
void ReportMessage(const char* text);
void SetMessageHandler(ExternMessageHandler h);

}  // namespace ts::video
