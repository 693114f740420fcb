/*
 * Reads an MPEG-1/MPEG-2 video stream header by header into one shared MPEGVideoState and sets up
 * the frame buffers that the parsed values call for. get_headers moves from start code to start
 * code and hands each known header to its parser, which stores the fields in stream order, since
 * every read advances the same bit reader. The parsers then run extension_and_user_data, so MPEG-2
 * extensions overwrite the MPEG-1 values set just before. init_sequence relies on a parsed
 * sequence header and turns its values into a Geometry, three frames and their reference pointers.
 */
#include "video/VideoHeaders.h"

#include <cstdlib>
#include <cstring>

#include <sys/mman.h>

#include "video/VideoOutput.h"
#include "video/VideoTables.h"

namespace ts::video {
namespace {

inline uint32_t Get(MPEGVideoState& s, int n) { return bits_get(s.bits, n); }

void LoadMatrix(MPEGVideoState& s, uint8_t* m) {
  for (int i = 0; i < 64; ++i) {
    uint32_t v = Get(s, 8);
    m[kZigzag[i]] = uint8_t(v);
  }
}

// Zero is no legal quantiser weight. The check waits until parse_picture_header, so a bad matrix
// marks pictures invalid without stopping the parse.
bool MatrixValid(const uint8_t* m) {
  for (int i = 0; i < 64; ++i)
    if (m[i] == 0) return false;
  return true;
}

void SequenceExtension(MPEGVideoState& s) {
  s.mpeg2 = true;
  s.profileLevel = int(Get(s, 8));
  s.progressiveSequence = int(Get(s, 1));
  int cf = int(Get(s, 2));
  // Code 0 is reserved and falls back to 4:2:0.
  s.chromaFormat = cf == 0 ? kChroma420 : cf;
  int hx = int(Get(s, 2)), vx = int(Get(s, 2));
  // The sequence header gave the low 12 bits and the extension adds two above them: 904 with hx =
  // 1 becomes 904 + 4096 = 5000. The mask lets a repeated extension replace the upper bits instead
  // of merging with the old ones.
  s.horizontalSize = (s.horizontalSize & 0xFFF) | (hx << 12);
  s.verticalSize = (s.verticalSize & 0xFFF) | (vx << 12);
  Get(s, 12);  // bit_rate_extension
  Get(s, 1);
  Get(s, 8);  // vbv_buffer_size_extension
  s.lowDelay = int(Get(s, 1));
  Get(s, 7);  // frame rate extension
}

void SequenceDisplayExtension(MPEGVideoState& s) {
  s.videoFormat = int(Get(s, 3));
  if (Get(s, 1)) {
    s.colourPrimaries = int(Get(s, 8));
    s.transferCharacteristics = int(Get(s, 8));
    s.matrixCoefficients = int(Get(s, 8));
  }
  s.displayWidth = int(Get(s, 14));
  Get(s, 1);
  s.displayHeight = int(Get(s, 14));
}

// The order matters: a new luma matrix is also copied to its chroma counterpart, and the chroma
// matrices come last so that they can override the copy.
void QuantMatrixExtension(MPEGVideoState& s) {
  if (Get(s, 1)) {
    LoadMatrix(s, s.intraQ);
    std::memcpy(s.chromaIntraQ, s.intraQ, 64);
  }
  if (Get(s, 1)) {
    LoadMatrix(s, s.nonIntraQ);
    std::memcpy(s.chromaNonIntraQ, s.nonIntraQ, 64);
  }
  if (Get(s, 1)) LoadMatrix(s, s.chromaIntraQ);
  if (Get(s, 1)) LoadMatrix(s, s.chromaNonIntraQ);
}

void PictureCodingExtension(MPEGVideoState& s) {
  // The first index is the direction (0 forward, 1 backward), the second the component (0
  // horizontal, 1 vertical).
  s.fCode[0][0] = int(Get(s, 4));
  s.fCode[0][1] = int(Get(s, 4));
  s.fCode[1][0] = int(Get(s, 4));
  s.fCode[1][1] = int(Get(s, 4));
  s.intraDcPrecision = int(Get(s, 2));
  s.pictureStructure = int(Get(s, 2));
  s.topFieldFirst = int(Get(s, 1));
  s.framePredFrameDct = int(Get(s, 1));
  s.concealmentVectors = int(Get(s, 1));
  s.qScaleType = int(Get(s, 1));
  s.intraVlcFormat = int(Get(s, 1));
  s.alternateScan = int(Get(s, 1));
  s.repeatFirstField = int(Get(s, 1));
  s.chroma420Type = int(Get(s, 1));
  s.progressiveFrame = int(Get(s, 1));
  if (Get(s, 1)) Get(s, 20);  // composite display information
}

}  // namespace

bool extension_and_user_data(MPEGVideoState& s) {
  BitReader* r = s.bits;
  for (;;) {
    // no further start code is no fault: the header before it was whole
    if (!bits_find(r, 1, 3)) return true;
    // The code is only peeked at, so one that is neither extension nor user data stays in the
    // reader for get_headers to consume.
    uint32_t code = bits_show(r, 32);
    if (code != 0x1B5 && code != 0x1B2) return true;
    bits_skip(r, 32);
    if (code == 0x1B2) continue;  // user data: passed over up to the next start code
    switch (Get(s, 4)) {
      case 1: SequenceExtension(s); break;
      case 2: SequenceDisplayExtension(s); break;
      case 3: QuantMatrixExtension(s); break;
      case 5:
        // The fields behind the mode stay unread; the next bits_find moves past them, as it does
        // for unknown extensions.
        s.scalableMode = int(Get(s, 2));
        if (s.scalableMode == 3) ReportMessage("temporal scalability not implemented\n");
        break;
      case 8: PictureCodingExtension(s); break;
      case 9: s.spatialPrediction = true; break;
      case 10: ReportMessage("temporal scalability not supported\n"); break;
      default: break;  // copyright, picture display and unknown extensions
    }
    if (r->end) return false;  // the extension ran past the data
  }
}

bool parse_sequence_header(MPEGVideoState& s) {
  s.horizontalSize = int(Get(s, 12));
  s.verticalSize = int(Get(s, 12));
  s.aspectRatio = int(Get(s, 4));
  s.frameRateCode = int(Get(s, 4));
  s.bitRateValue = int(Get(s, 18));
  Get(s, 1);
  s.vbvBufferSize = int(Get(s, 10));
  s.constrainedParameters = int(Get(s, 1));
  if (Get(s, 1))
    LoadMatrix(s, s.intraQ);
  else
    std::memcpy(s.intraQ, kDefaultIntraMatrix, 64);
  // Without a matrix in the stream the default returns, so nothing loaded for an earlier sequence
  // survives a new header.
  if (Get(s, 1))
    LoadMatrix(s, s.nonIntraQ);
  else
    std::memset(s.nonIntraQ, 16, 64);
  std::memcpy(s.chromaIntraQ, s.intraQ, 64);
  std::memcpy(s.chromaNonIntraQ, s.nonIntraQ, 64);
  // an MPEG-2 sequence header is always followed by its extension
  s.mpeg2 = false;
  // These MPEG-1 values must be set before the extensions are parsed, or they would wipe out what
  // SequenceExtension stores.
  s.progressiveSequence = 1;
  s.chromaFormat = kChroma420;
  s.sequenceHeaderSeen = true;
  if (s.bits->end) return false;
  return extension_and_user_data(s);
}

bool parse_gop_header(MPEGVideoState& s) {
  s.dropFlag = int(Get(s, 1));
  s.hours = int(Get(s, 5));
  s.minutes = int(Get(s, 6));
  Get(s, 1);
  s.seconds = int(Get(s, 6));
  s.gopPictures = int(Get(s, 6));
  s.closedGop = int(Get(s, 1));
  s.brokenLink = int(Get(s, 1));
  if (s.bits->end) return false;
  return extension_and_user_data(s);
}

bool parse_picture_header(MPEGVideoState& s) {
  s.temporalReference = int(Get(s, 10));
  s.pictureCodingType = int(Get(s, 3));
  s.vbvDelay = int(Get(s, 16));
  s.fullPelForward = s.fullPelBackward = 0;
  s.forwardFCode = s.backwardFCode = 0;
  if (s.pictureCodingType == kPicP || s.pictureCodingType == kPicB) {
    s.fullPelForward = int(Get(s, 1));
    s.forwardFCode = int(Get(s, 3));
  }
  if (s.pictureCodingType == kPicB) {
    s.fullPelBackward = int(Get(s, 1));
    s.backwardFCode = int(Get(s, 3));
  }
  while (Get(s, 1) == 1) Get(s, 8);  // extra information; the end value stops it
  s.spatialPrediction = false;
  // values of an MPEG-1 picture; a picture coding extension replaces them
  s.fCode[0][0] = s.fCode[0][1] = s.forwardFCode;
  // MPEG-1 has one code per direction, so both components share it.
  s.fCode[1][0] = s.fCode[1][1] = s.backwardFCode;
  s.intraDcPrecision = 0;
  s.pictureStructure = kFramePicture;
  s.topFieldFirst = 0;
  s.framePredFrameDct = 1;
  s.concealmentVectors = 0;
  s.qScaleType = 0;
  s.intraVlcFormat = 0;
  s.alternateScan = 0;
  s.repeatFirstField = 0;
  s.progressiveFrame = 1;
  // A header that is already cut short skips the extension search.
  const bool whole = !s.bits->end && extension_and_user_data(s);

  // The 3-bit type can also hold 0 and 5 to 7, which name no picture type.
  bool ok = s.pictureCodingType >= kPicI && s.pictureCodingType <= kPicD;
  // D pictures exist only in MPEG-1.
  if (s.pictureCodingType == kPicD && s.mpeg2) ok = false;
  if (!s.mpeg2) {
    s.fullPelForward &= 1;
    if (s.pictureCodingType == kPicP || s.pictureCodingType == kPicB) ok = ok && s.forwardFCode != 0;
    if (s.pictureCodingType == kPicB) ok = ok && s.backwardFCode != 0;
  } else {
    s.fullPelForward = s.fullPelBackward = 0;
    // Only the directions a picture type uses are checked: a P picture normally carries 15 as its
    // backward codes, which would fail this range.
    auto fc = [](int v) { return v >= 1 && v <= 9; };
    if (s.pictureCodingType == kPicP || s.pictureCodingType == kPicB) ok = ok && fc(s.fCode[0][0]) && fc(s.fCode[0][1]);
    if (s.pictureCodingType == kPicB) ok = ok && fc(s.fCode[1][0]) && fc(s.fCode[1][1]);
    if (s.pictureStructure == 0) {
      ok = false;
      s.pictureStructure = kFramePicture;  // counted as one picture, like the index does
    }
  }
  if (!MatrixValid(s.intraQ) || !MatrixValid(s.nonIntraQ) || !MatrixValid(s.chromaIntraQ) ||
      !MatrixValid(s.chromaNonIntraQ))
    ok = false;
  // Two separate outcomes: bad values only clear pictureValid and the picture is still reported,
  // while truncated data returns false and makes get_headers end the stream.
  s.pictureValid = ok && whole;
  return whole;
}

int get_headers(MPEGVideoState& s) {
  BitReader* r = s.bits;
  for (;;) {
    if (!bits_find(r, 1, 3)) return 0;
    // Consumes the start code, as the parsers expect to begin right behind it. Codes without a
    // case, such as slices, are dropped and the search goes on.
    uint32_t code = Get(s, 32);
    // a header cut short by the end of the data ends the stream there, as in the index scan
    switch (code) {
      case 0x1B3:
        if (!parse_sequence_header(s)) return 0;
        break;
      case 0x1B8:
        if (!parse_gop_header(s)) return 0;
        break;
      case 0x100: return parse_picture_header(s) ? 1 : 0;
      case 0x1B7: return 0;
      default: break;
    }
  }
}

Geometry SequenceGeometry(const MPEGVideoState& s) {
  Geometry g;
  g.width = s.horizontalSize;
  g.height = s.verticalSize;
  g.chromaFormat = s.chromaFormat;
  g.mbWidth = (g.width + 15) / 16;
  // Interlaced sequences round up to 32 lines so that each field has whole macroblock rows: height
  // 240 gives 2 * (271 / 32) = 16 rows, against 255 / 16 = 15 when progressive.
  g.mbHeight = (s.mpeg2 && !s.progressiveSequence) ? 2 * ((g.height + 31) / 32) : (g.height + 15) / 16;
  g.codedWidth = 16 * g.mbWidth;
  g.codedHeight = 16 * g.mbHeight;
  g.chromaWidth = g.chromaFormat == kChroma444 ? g.codedWidth : g.codedWidth / 2;
  g.chromaHeight = g.chromaFormat == kChroma420 ? g.codedHeight / 2 : g.codedHeight;
  // Four luma blocks per macroblock plus 2, 4 or 8 chroma blocks.
  g.blocks = g.chromaFormat == kChroma420 ? 6 : (g.chromaFormat == kChroma422 ? 8 : 12);
  return g;
}

namespace {

#if defined(__SANITIZE_ADDRESS__)
#define TS_PLANES_APART 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TS_PLANES_APART 1
#endif
#endif

// A frame's three planes in one block. A block of 2 MB and more starts on a
// 2 MB boundary, fills whole 2 MB pages and asks for huge pages: prediction,
// copies and the conversion walk the planes by macroblock rows and columns,
// and with small pages the three frames run the TLB out. Sanitizer builds
// keep each plane apart, so that a read past a plane's end is still caught.
bool AllocFrame(Frame& f, size_t luma, size_t chroma) {
#if defined(TS_PLANES_APART)
  for (int p = 0; p < 3; ++p)
    if (!(f.plane[p] = static_cast<uint8_t*>(std::malloc(p ? chroma : luma)))) return false;
  return true;
#else
  const size_t n = luma + 2 * chroma, page = size_t(1) << 21;
  void* b = nullptr;
  if (n >= page) {
    // Rounds up to whole pages, which works because page is a power of two. A 1920 x 1088 frame in
    // 4:2:0 needs 3133440 bytes and gets 4194304; 720 x 576 needs 622080 and takes the malloc
    // path.
    const size_t whole = (n + page - 1) & ~(page - 1);
    if (posix_memalign(&b, page, whole) != 0) return false;
#if defined(MADV_HUGEPAGE)
    madvise(b, whole, MADV_HUGEPAGE);  // a hint: without it the pages stay small
#endif
  } else if (!(b = std::malloc(n))) {
    return false;
  }
  f.plane[0] = static_cast<uint8_t*>(b);
  f.plane[1] = f.plane[0] + luma;
  f.plane[2] = f.plane[1] + chroma;
  return true;
#endif
}

// Has to mirror AllocFrame: in the joined layout only plane 0 owns memory and the others point
// into its block. Null planes are fine, so a partly allocated or already freed frame can be
// passed.
void FreeFrame(Frame& f) {
#if defined(TS_PLANES_APART)
  for (uint8_t* p : f.plane) std::free(p);
#else
  std::free(f.plane[0]);
#endif
  for (uint8_t*& p : f.plane) p = nullptr;
}

}  // namespace

void FreeFrames(MPEGVideoState& s) {
  for (Frame& f : s.frames) FreeFrame(f);
  for (Frame& f : s.frames) f.tag.clear();
  // Resetting the geometry together with the buffers keeps init_sequence from taking the freed
  // frames as reusable.
  s.geo = Geometry{};
  s.forward = s.backward = s.aux = s.current = nullptr;
}

bool init_sequence(MPEGVideoState& s) {
  if (!s.mpeg2) {
    s.progressiveSequence = 1;
    s.progressiveFrame = 1;
    s.pictureStructure = kFramePicture;
    s.framePredFrameDct = 1;
    s.chromaFormat = kChroma420;
    s.matrixCoefficients = 5;
  }
  Geometry g = SequenceGeometry(s);
  // Buffers are reused when the geometry is unchanged; the plane test forces the allocation path
  // when none exist yet.
  if (!(g == s.geo) || !s.frames[0].plane[0]) {
    // The old frames go before the new ones are allocated, so both sets are never held at once,
    // and a rejected size leaves no frames behind.
    FreeFrames(s);
    // larger pictures would not fit any sane memory budget
    if (g.width <= 0 || g.height <= 0 || g.width > 4096 || g.height > 4096) return false;
    static const char* const kNames[3] = {"forward_reference_frame[] malloc failed",
                                          "backward_reference_frame[] malloc failed", "auxframe[] malloc failed"};
    for (int k = 0; k < 3; ++k)
      if (!AllocFrame(s.frames[k], size_t(g.codedWidth) * g.codedHeight, size_t(g.chromaWidth) * g.chromaHeight)) {
        ReportMessage(kNames[k]);
        FreeFrames(s);
        return false;
      }
    // Recorded only once all three frames exist.
    s.geo = g;
  }
  // Reused buffers are cleared too, so a prediction from a picture that was never decoded cannot
  // show the previous sequence.
  for (Frame& f : s.frames)
    for (int p = 0; p < 3; ++p)
      std::memset(f.plane[p], 0, p ? size_t(g.chromaWidth) * g.chromaHeight : size_t(g.codedWidth) * g.codedHeight);
  for (Frame& f : s.frames) {
    // One tag per macroblock, renewed even when the buffers are kept.
    f.tag.resize(size_t(g.mbWidth) * g.mbHeight);
    fresh_tags(f.tag.data(), 0, int(f.tag.size()), s.nextTag);
  }
  s.forward = &s.frames[0];
  s.backward = &s.frames[1];
  s.aux = &s.frames[2];
  s.current = s.backward;
  s.secondField = false;
  s.sequenceActive = true;
  return true;
}

void end_sequence(MPEGVideoState& s) {
  // the buffers are kept for a following sequence of the same size
  s.sequenceActive = false;
  // A following sequence counts as MPEG-1 until its own extension sets this again.
  s.mpeg2 = false;
}

}  // namespace ts::video
