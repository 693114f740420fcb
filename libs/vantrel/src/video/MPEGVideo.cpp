// Video access exports: open, fetch the next picture in display order, seek
// by picture number, information, close, and the picture index.
#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <new>

#include "FileCache.h"
#include "ProgramStream.h"
#include "Progress.h"
#include "video/MPEGVideo.h"
#include "video/VideoHeaders.h"
#include "video/VideoOutput.h"
#include "video/VideoPicture.h"

namespace ts::video {
namespace {

constexpr uint32_t kVideoEnd = 0x1B7;
// Larger pictures are refused: their buffers would not fit any sane budget.
constexpr int kMaxSide = 4096;

IndexCache<PictureIndex>& PictureCache() {
  static IndexCache<PictureIndex> cache(24);
  return cache;
}

// Counts frames: a field pair is one picture, as is a field without its
// partner (the decoder outputs its frame by itself).
struct FrameCounter {
  bool waits = false;  // a first field waits for its partner
  int structure = 0, type = 0;
  // True when the picture starts a frame.
  bool Count(int pictureStructure, int pictureType) {
    if (IsSecondField(waits, structure, type, pictureStructure, pictureType)) {
      waits = false;
      return false;
    }
    waits = pictureStructure != kFramePicture;
    structure = pictureStructure;
    type = pictureType;
    return true;
  }
};

inline bool IsSliceStart(uint32_t code) { return code >= 0x101 && code <= 0x1AF; }

// One pass over the stream: GOP entries and the stream parameters. A header
// cut short by the end of the data ends the scan before it, as the decoder
// ends there too. False when cancelled or when the stream holds no whole
// picture: its first sequence header or picture is cut short, or there is none.
bool ScanIndex(MPEGVideoState& s, PictureIndex& idx, ScanProgress& progress) {
  BitReader* r = s.bits;
  idx = PictureIndex{};
  FrameCounter counter;
  int64_t sequenceOffset = 0;
  bool sized = false;
  bool whole = false;                   // a picture was followed by a start code other than a slice's
  bool inPicture = false;               // the last header read was a picture's
  int leadingType = 0;                  // the group's pictures so far: 0 none, 1 first reference seen, 2 second one
  if (!progress.start()) return false;  // cancelled before the first picture
  for (;;) {
    if (!bits_find(r, 1, 3)) break;
    uint32_t code = bits_get(r, 32);
    if (code == 0x1B7 && r->end) break;
    if (inPicture && !IsSliceStart(code)) {
      whole = true;
      inPicture = false;
    }
    if (code == 0x1B3) {
      sequenceOffset = bits_tell_bytes(r);
      if (!parse_sequence_header(s)) break;
      if (!sized) {
        idx.width = s.horizontalSize;
        idx.height = s.verticalSize;
        sized = true;
      }
      idx.frameRateCode = s.frameRateCode;
      idx.bitRateValue = s.bitRateValue;
      idx.mpeg2 = s.mpeg2 ? 1 : 0;
    } else if (code == 0x1B8) {
      const int64_t at = bits_tell_bytes(r) - 4;
      if (!parse_gop_header(s)) break;
      idx.gops.push_back(GopEntry{idx.pictureCount, sequenceOffset, at, s.closedGop != 0, 0});
      leadingType = 0;
    } else if (code == 0x100) {
      if (!parse_picture_header(s)) break;
      const bool starts = counter.Count(s.pictureStructure, s.pictureCodingType);
      if (starts) ++idx.pictureCount;
      // B pictures between the group's first and second reference picture come before the first in display order
      if (!idx.gops.empty() && starts) {
        if (s.pictureCodingType == kPicB) {
          if (leadingType == 1) ++idx.gops.back().leading;
        } else if (leadingType < 2) {
          ++leadingType;
        }
      }
      inPicture = true;
      if (!progress.step(bits_tell_bytes(r))) return false;  // cancelled
    }
  }
  progress.finish(bits_tell_bytes(r));
  return sized && whole;
}

bool BuildIndex(MPEGVideoState& s, int32_t userValue) {
  ScanProgress progress(s.progress, s.fileName, userValue);
  progress.setTotal(s.total);
  IndexCache<PictureIndex>::Session session(PictureCache());
  if (!session.ok()) return false;  // nested inside another scan's progress
  if (session.lookup(s.fileName, s.index)) return true;
  PictureIndex idx;
  // a cancelled scan fails the open: an open without an index would count
  // 0 pictures and fail every seek while reporting success
  if (!ScanIndex(s, idx, progress)) return false;
  s.index = idx;
  session.commit(idx);
  return true;
}

void CloseState(MPEGVideoState* s) {
  if (!s) return;
  if (s->bits) bits_close(s->bits);
  if (s->ps) ps_close(s->ps);
  if (s->file) std::fclose(s->file);
  FreeFrames(*s);
  delete s;
}

}  // namespace

// One step of the decoding loop; 0 at the end of the stream.
int Step(MPEGVideoState& s) {
  if (s.failed) return 0;
  if (s.sequenceNeeded) {
    if (!get_headers(s)) return 0;
    s.sequencePicture = 0;
    if (!init_sequence(s)) {
      s.failed = true;
      return 0;
    }
    s.sequenceNeeded = false;
  } else {
    int next;
    if (s.held != MPEGVideoState::kHeldNone) {
      next = s.held == MPEGVideoState::kHeldPicture;
      s.held = MPEGVideoState::kHeldNone;
    } else {
      next = get_headers(s);
    }
    if (s.secondField && !(next && IsSecondField(true, s.firstFieldStructure, s.firstFieldType, s.pictureStructure,
                                                 s.pictureCodingType))) {
      // a first field without its partner counts as its frame, as in the index
      finish_lone_field(s);
      ++s.bitstreamPicture;
      ++s.sequencePicture;
      s.held = next ? MPEGVideoState::kHeldPicture : MPEGVideoState::kHeldEnd;
      return 1;
    }
    if (!next) {
      if (s.sequencePicture > 0) output_last_frame(s);
      end_sequence(s);
      s.sequenceNeeded = true;
      return 1;
    }
    if (!(SequenceGeometry(s) == s.geo)) {
      // a sequence header of another size without an end code: a new sequence
      if (s.sequencePicture > 0) output_last_frame(s);
      s.sequencePicture = 0;
      if (!init_sequence(s)) {
        s.failed = true;
        return 0;
      }
    }
  }
  decode_picture(s);
  if (s.pictureStructure == kFramePicture || !s.secondField) {
    ++s.bitstreamPicture;
    ++s.sequencePicture;
  }
  return 1;
}

namespace {

bool SeekToStart(MPEGVideoState& s) {
  if (!bits_seek(s.bits, 0, 0)) return false;
  s.sequenceNeeded = true;
  s.sequenceActive = false;
  s.bitstreamPicture = 0;
  s.sequencePicture = 0;
  s.secondField = false;
  s.held = MPEGVideoState::kHeldNone;
  return true;
}

}  // namespace

int32_t PictureCountOf(const MPEGVideoState& s) { return s.index.pictureCount; }

void ClearPictureCache() { PictureCache().clear(); }

}  // namespace ts::video

using namespace ts;
using namespace ts::video;

namespace {

int32_t Open(MPEGVideoHandle* handle, const char* fileName, OpenProgressProc progress, int32_t userValue) {
  if (!handle || !fileName) return 0;
  MPEGStreamType type = StreamTypeOf(fileName);
  if (type != MPEG_TYPE_VIDEO && type != MPEG_TYPE_SYSTEM) return 0;
  // closed again on every way out, an exception included
  std::unique_ptr<MPEGVideoState, void (*)(MPEGVideoState*)> owner(new (std::nothrow) MPEGVideoState, CloseState);
  MPEGVideoState* s = owner.get();
  if (!s) {
    ReportMessage("malloc failed");
    return 0;
  }
  std::strncpy(s->fileName, fileName, sizeof s->fileName - 1);
  s->progress = progress;
  if (type == MPEG_TYPE_SYSTEM) {
    s->programStream = 1;
    s->ps = ps_open(fileName, progress, userValue);
    if (s->ps) {
      s->bits = bits_open(s->ps, ps_video_read, ps_video_seek, kVideoEnd);
      s->total = ps_video_size(s->ps);
    }
  } else {
    s->file = bits_file_open(fileName);
    if (s->file) {
      struct stat st {};
      if (fstat(fileno(s->file), &st) == 0) s->total = st.st_size;
      s->bits = bits_open(s->file, bits_file_read, bits_file_seek, kVideoEnd);
    }
  }
  if (!s->bits || !BuildIndex(*s, userValue) || s->index.width <= 0 || s->index.height <= 0 ||
      s->index.width > kMaxSide || s->index.height > kMaxSide || !bits_seek(s->bits, 0, 0))
    return 0;
  clip_init();
  s->sequenceNeeded = true;
  s->outWidth = s->index.width;
  s->outHeight = s->index.height;
  handle->state = owner.release();
  handle->width = handle->outputWidth = s->index.width;
  handle->height = handle->outputHeight = s->index.height;
  handle->bytesPerPixel = 3;
  handle->bitsPerPixel = 24;
  return 1;
}

int32_t NextFrame(MPEGVideoHandle* handle, uint8_t* pixels) {
  if (!handle || !handle->state || !pixels) return 0;
  auto& s = *static_cast<MPEGVideoState*>(handle->state);
  s.outputRequest = true;
  s.outputWritten = false;
  s.pixels = pixels;
  while (!s.outputWritten)
    if (!Step(s)) break;
  s.pixels = nullptr;
  return s.outputWritten ? 1 : 0;
}

int32_t Seek(MPEGVideoHandle* handle, uint32_t frame) {
  if (!handle || !handle->state) return 0;
  auto& s = *static_cast<MPEGVideoState*>(handle->state);
  const auto& gops = s.index.gops;
  if (int64_t(frame) >= s.index.pictureCount) return 0;
  s.failed = false;
  // the next GetMPEGFrame outputs display picture n when it decodes coded picture n + 1
  const int64_t target = int64_t(frame) + 1;
  s.outputRequest = false;
  s.pixels = nullptr;
  s.held = MPEGVideoState::kHeldNone;
  if (gops.empty() || int64_t(frame) < gops[0].firstPicture) {
    if (!SeekToStart(s)) return 0;
  } else {
    // the group holding the picture; the one before it only when the picture
    // is one of the group's leading B pictures and these predict from it
    size_t k = 0;
    while (k + 1 < gops.size() && gops[k + 1].firstPicture <= int64_t(frame)) ++k;
    if (k > 0 && !gops[k].closed && int64_t(frame) < int64_t(gops[k].firstPicture) + gops[k].leading) --k;
    BitReader* r = s.bits;
    // the index scan read these headers whole
    if (gops[0].sequenceOffset > 0) {
      if (!bits_seek(r, gops[0].sequenceOffset, 0)) return 0;
      (void)parse_sequence_header(s);
    }
    if (gops[k].sequenceOffset > 0) {
      if (!bits_seek(r, gops[k].sequenceOffset, 0)) return 0;
      (void)parse_sequence_header(s);
    }
    // fresh buffers, as at the start of a sequence: what a damaged picture
    // leaves undecoded then reads the same as when decoding from there on
    if (!init_sequence(s)) {
      s.failed = true;
      return 0;
    }
    s.sequenceNeeded = false;
    s.sequencePicture = 0;
    s.secondField = false;
    s.bitstreamPicture = gops[k].firstPicture;
    if (!bits_seek(r, gops[k].gopOffset, 0)) return 0;
  }
  while (s.bitstreamPicture < target)
    if (!Step(s)) return 0;
  return 1;
}

}  // namespace

extern "C" {

// Memory running short inside the decoder fails the call; no exception
// crosses into the caller.
VANTREL_API int32_t OpenMPEG(MPEGVideoHandle* handle, const char* fileName, int32_t /*reserved*/,
                             OpenProgressProc progress, int32_t userValue) {
  try {
    return Open(handle, fileName, progress, userValue);
  } catch (...) {
    ReportMessage("malloc failed");
    return 0;
  }
}

VANTREL_API int32_t GetMPEGFrame(MPEGVideoHandle* handle, uint8_t* pixels) {
  try {
    return NextFrame(handle, pixels);
  } catch (...) {
    ReportMessage("malloc failed");
    return 0;
  }
}

VANTREL_API int32_t SeekMPEG(MPEGVideoHandle* handle, uint32_t frame) {
  try {
    return Seek(handle, frame);
  } catch (...) {
    ReportMessage("malloc failed");
    return 0;
  }
}

VANTREL_API void CloseMPEG(MPEGVideoHandle* handle) {
  if (!handle) return;
  CloseState(static_cast<MPEGVideoState*>(handle->state));
  std::memset(handle, 0, sizeof *handle);
}

VANTREL_API int32_t GetMPEGInfo(const char* fileName, int32_t* width, int32_t* height, int32_t* frameCount,
                                int32_t* frameRateCode, int32_t* bitRateValue, int32_t* mpeg2, int32_t* programStream,
                                OpenProgressProc progress, int32_t userValue) {
  MPEGVideoHandle h{};
  if (!OpenMPEG(&h, fileName, 0, progress, userValue)) return 0;
  const auto& s = *static_cast<const MPEGVideoState*>(h.state);
  if (width) *width = s.index.width;
  if (height) *height = s.index.height;
  if (frameCount) *frameCount = s.index.pictureCount;
  if (frameRateCode) *frameRateCode = s.index.frameRateCode;
  if (bitRateValue) *bitRateValue = s.index.bitRateValue;
  if (mpeg2) *mpeg2 = s.index.mpeg2;
  if (programStream) *programStream = s.programStream;
  CloseMPEG(&h);
  return 1;
}

VANTREL_API void PLVXErrorFuncSet(ExternMessageHandler handler) { SetMessageHandler(handler); }

}  // extern "C"
