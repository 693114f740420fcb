#include "MPEGAudio.h"

#include <mpg123.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "FileCache.h"
#include "ProgramStream.h"

namespace ts {

namespace {

// kbit/s by [MPEG-2][layer - 1][index]
constexpr int kBitRates[2][3][16] = {{{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
                                      {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
                                      {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}},
                                     {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
                                      {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
                                      {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}}};
constexpr int kRates[2][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}};

IndexCache<AudioIndex>& FrameCache() {
  static IndexCache<AudioIndex> cache(24);
  return cache;
}

// Skips ID3v2 tags at the very start by their own (syncsafe) sizes, bounded by the stream.
void SkipId3v2(BitReader* r, int64_t streamSize) {
  while (bits_show(r, 24) == 0x494433) {
    const int64_t at = bits_tell_bytes(r);
    uint8_t h[10];
    if (bits_read_bytes(r, h, 10) != 10) return;
    const bool syncsafe = !((h[6] | h[7] | h[8] | h[9]) & 0x80);
    if (h[3] < 2 || h[3] > 4 || h[3] == 0xFF || !syncsafe) {
      bits_seek(r, at, 0);  // no tag after all: scan it as data
      return;
    }
    int64_t size = (int64_t{h[6]} << 21) | (int64_t{h[7]} << 14) | (int64_t{h[8]} << 7) | h[9];
    if (h[3] == 4 && (h[5] & 0x10)) size += 10;  // footer
    size = std::min(size, std::max<int64_t>(streamSize - (at + 10), 0));
    bits_skip_bytes(r, size);
  }
}

// libmpg123 over frames we feed one at a time.
class FrameDecoder {
 public:
  ~FrameDecoder() { close(); }

  bool reset(int rate, int channels) {
    close();
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });
    mh_ = mpg123_new(nullptr, nullptr);
    if (!mh_) return false;
    // whole frames come in: no read-ahead; every frame decodes to its full
    // sample count (the index leaves info frames out; no gapless trimming)
    const long flags =
        MPG123_QUIET | MPG123_IGNORE_INFOFRAME | MPG123_NO_READAHEAD | MPG123_SKIP_ID3V2 | MPG123_IGNORE_STREAMLENGTH;
    if (mpg123_param(mh_, MPG123_FLAGS, flags, 0) != MPG123_OK || mpg123_format_none(mh_) != MPG123_OK ||
        mpg123_format(mh_, rate, channels == 1 ? MPG123_MONO : MPG123_STEREO, MPG123_ENC_SIGNED_16) != MPG123_OK ||
        mpg123_open_feed(mh_) != MPG123_OK) {
      close();
      return false;
    }
    return true;
  }

  // Decodes one frame into exactly `bytes` bytes of out (silence where the
  // decoder gives less, e.g. for a frame whose bit reservoir is missing).
  void decode(const uint8_t* frame, size_t size, uint8_t* out, size_t bytes) {
    size_t filled = 0;
    if (mh_ && mpg123_feed(mh_, frame, size) == MPG123_OK) {
      for (int guard = 0; guard < 8; ++guard) {
        off_t num = 0;
        unsigned char* audio = nullptr;
        size_t got = 0;
        const int rc = mpg123_decode_frame(mh_, &num, &audio, &got);
        if (rc == MPG123_NEW_FORMAT) continue;
        if (rc != MPG123_OK) break;
        const size_t take = std::min(got, bytes - filled);
        if (audio && take) std::memcpy(out + filled, audio, take);
        filled += take;
      }
    }
    if (filled < bytes) std::memset(out + filled, 0, bytes - filled);
  }

  void close() {
    if (mh_) mpg123_delete(mh_);
    mh_ = nullptr;
  }

 private:
  mpg123_handle* mh_ = nullptr;
};

}  // namespace

bool DecodeAudioHeader(uint32_t h, AudioHeader& out) {
  if ((h & 0xFFF00000u) != 0xFFF00000u) return false;
  const int id = (h >> 19) & 1;
  const int layerBits = (h >> 17) & 3;
  const int bitIndex = (h >> 12) & 15;
  const int rateIndex = (h >> 10) & 3;
  if (layerBits == 0 || bitIndex == 0 || bitIndex == 15 || rateIndex == 3) return false;
  AudioHeader a;
  a.version = id ? 1 : 2;
  a.layer = 4 - layerBits;
  a.crc = ((h >> 16) & 1) == 0;
  a.bitRate = kBitRates[a.version - 1][a.layer - 1][bitIndex];
  a.rate = kRates[a.version - 1][rateIndex];
  const int padding = (h >> 9) & 1;
  a.channels = ((h >> 6) & 3) == 3 ? 1 : 2;
  const int64_t bps = int64_t{a.bitRate} * 1000;
  if (a.layer == 1) {
    a.frameBytes = static_cast<int>((12 * bps / a.rate + padding) * 4);
    a.samples = 384;
  } else if (a.layer == 2 || a.version == 1) {
    a.frameBytes = static_cast<int>(144 * bps / a.rate + padding);
    a.samples = 1152;
  } else {
    a.frameBytes = static_cast<int>(72 * bps / a.rate + padding);
    a.samples = 576;
  }
  if (a.layer == 3) a.sideInfoBytes = a.version == 1 ? (a.channels == 1 ? 17 : 32) : (a.channels == 1 ? 9 : 17);
  out = a;
  return true;
}

bool audio_scan_reader(BitReader* r, int64_t streamSize, AudioIndex& out, ScanProgress* progress) {
  out = AudioIndex{};
  SkipId3v2(r, streamSize);
  AudioHeader first;
  bool haveFirst = false;
  uint64_t payloadTotal = 0;
  int64_t samples = 0;
  while (bits_find(r, 0xFF, 1)) {
    if (bits_show(r, 12) != 0xFFF) {
      bits_skip_bytes(r, 1);
      continue;
    }
    const int64_t frameOffset = bits_tell_bytes(r);
    AudioHeader h;
    if (!DecodeAudioHeader(bits_show(r, 32), h) || frameOffset + 4 > streamSize) {
      bits_skip_bytes(r, 1);
      continue;
    }
    if (haveFirst && (h.layer != first.layer || h.channels != first.channels || h.rate != first.rate)) {
      if ((h.layer == 3 && first.layer != 3) || (h.rate == 44100 && first.rate != 44100)) {
        haveFirst = false;  // what came before was no audio after all
        out.frames.clear();
        payloadTotal = 0;
        samples = 0;
      } else {
        bits_skip_bytes(r, 1);  // a false sync
        continue;
      }
    }
    if (!haveFirst) {
      haveFirst = true;
      first = h;
      out.samplesPerFrame = h.samples;
      out.info.rate = h.rate;
      out.info.channels = h.channels;
      out.info.bits = 16;
      out.info.block_align = 2 * h.channels;
      out.info.layer = h.layer;
      out.info.mpeg2 = h.version == 2 ? 1 : 0;
      out.info.bit_rate = h.bitRate;
    }
    bits_skip(r, 32);
    if (h.crc) bits_skip(r, 16);
    uint32_t mainDataBegin = 0;
    if (h.layer == 3) {
      const int n = h.version == 1 ? 9 : 8;
      mainDataBegin = bits_get(r, n);
      bits_skip(r, h.sideInfoBytes * 8 - n);
    }
    const int64_t payloadOffset = bits_tell_bytes(r);
    const int64_t payload = frameOffset + h.frameBytes - payloadOffset;
    if (payload <= 0) continue;
    int64_t skipped = 0;  // payload bytes already passed
    if (h.layer == 3 && out.frames.empty()) {
      // A Xing/Info tag behind the side information, or a VBRI tag 32 bytes
      // behind the header, makes the first frame a description of the
      // stream, not sound: it is left out of the index and the sample count.
      bool tag = payload >= 4 && (bits_show(r, 32) == 0x58696E67 || bits_show(r, 32) == 0x496E666F);
      const int64_t vbri = frameOffset + 36 - payloadOffset;
      if (!tag && vbri >= 0 && vbri + 4 <= payload) {
        bits_skip_bytes(r, vbri);
        skipped = vbri;
        tag = bits_show(r, 32) == 0x56425249;
      }
      if (tag) {
        bits_skip_bytes(r, payload - skipped);
        continue;
      }
    }
    if (samples + h.samples > INT32_MAX) break;  // the record counts in 32 bits
    out.frames.push_back({static_cast<uint64_t>(frameOffset), payloadTotal, static_cast<uint16_t>(h.frameBytes),
                          static_cast<uint16_t>(mainDataBegin)});
    payloadTotal += static_cast<uint64_t>(payload);
    samples += h.samples;
    bits_skip_bytes(r, payload - skipped);
    if (progress && !progress->step(bits_tell_bytes(r))) {
      out = AudioIndex{};
      return false;
    }
  }
  // a frame cut short by the end of the stream is not indexed
  if (!out.frames.empty()) {
    const AudioFrame& last = out.frames.back();
    if (static_cast<int64_t>(last.offset + last.size) > streamSize) {
      out.frames.pop_back();
      samples -= out.samplesPerFrame;
    }
  }
  out.info.samples = static_cast<int32_t>(samples);
  return samples > 0;
}

size_t audio_preroll_start(const AudioIndex& index, size_t k) {
  if (k == 0 || k >= index.frames.size()) return std::min(k, index.frames.size());
  const int layer = index.info.layer;
  int64_t j;
  if (layer == 3) {
    // Frame k's output takes the overlap and synthesis history of the frame
    // before, whose hybrid output in turn holds the overlap of its own
    // previous granule: with one granule per frame (MPEG-2) that is frame
    // k-2. Those frames must decode exactly, so every byte their data reach
    // back to must have been fed.
    const auto& f = index.frames;
    const size_t first = k >= (index.info.mpeg2 ? 2u : 1u) ? k - (index.info.mpeg2 ? 2 : 1) : 0;
    int64_t reach = INT64_MAX;
    for (size_t m = first; m <= k; ++m)
      reach = std::min(reach, static_cast<int64_t>(f[m].payloadPos) - f[m].mainDataBegin);
    auto it = std::upper_bound(f.begin(), f.begin() + static_cast<ptrdiff_t>(first) + 1, reach,
                               [](int64_t v, const AudioFrame& e) { return v < static_cast<int64_t>(e.payloadPos); });
    j = static_cast<int64_t>(it - f.begin()) - 1;
    j = std::min<int64_t>(j, static_cast<int64_t>(first) - 1);
  } else {
    j = static_cast<int64_t>(k) - 2;  // synthesis history of 16 slots
  }
  // The synthesis ring advances one place per time slot; starting on the
  // same ring phase as a pass from frame 0 keeps the arithmetic identical.
  const int slots = layer == 1 ? 12 : (layer == 3 && index.info.mpeg2 ? 18 : 36);
  const int64_t unit = slots == 18 ? 8 : 4;
  if (j < 0) j = 0;
  j -= j % unit;
  return static_cast<size_t>(j);
}

}  // namespace ts

// One open audio stream.
struct MPEGAudioHandle {
  ts::AudioIndex index;
  FILE* file = nullptr;
  ts::ProgramStream* ps = nullptr;
  ts::BitReader* reader = nullptr;  // the stream, end value 0
  ts::FrameDecoder decoder;
  bool decoderReady = false;
  std::vector<uint8_t> pcm;     // one decoded frame
  size_t pcmOffset = 0;         // read offset in pcm
  size_t pcmBytes = 0;          // bytes held in pcm
  size_t nextFrame = 0;         // next frame to decode
  uint64_t dropBytes = 0;       // output to discard before delivering (pre-roll, seek inside a frame)
  int64_t restartPayload = -1;  // layer III: payload position of the frame a seek restarted at
  std::vector<uint8_t> frameBytes;

  ~MPEGAudioHandle() {
    ts::bits_close(reader);
    if (file) std::fclose(file);
    ts::ps_close(ps);
  }
};

namespace ts {

namespace {

// Decodes the next frame into pcm. False when its bytes cannot be read.
bool DecodeNext(MPEGAudioHandle* h) {
  const AudioFrame& f = h->index.frames[h->nextFrame];
  if (!h->decoderReady) {
    if (!h->decoder.reset(h->index.info.rate, h->index.info.channels)) return false;
    h->decoderReady = true;
  }
  h->frameBytes.resize(f.size);
  if (!bits_seek(h->reader, static_cast<int64_t>(f.offset), 0) ||
      bits_read_bytes(h->reader, h->frameBytes.data(), f.size) != f.size)
    return false;
  const size_t bytes = static_cast<size_t>(h->index.samplesPerFrame) * static_cast<size_t>(h->index.info.block_align);
  h->pcm.resize(bytes);
  if (h->restartPayload >= 0 && static_cast<int64_t>(f.payloadPos) - f.mainDataBegin < h->restartPayload) {
    // A pre-roll frame whose bit reservoir was not fed. The decoder would
    // make up a silent frame from it itself, but keeps some of its side
    // information, so what it decodes depends on where it started. We hand
    // it a clean silent frame instead that still carries the reservoir it
    // has forward: main_data_begin = what has been fed, all else zero.
    const bool lsf = h->index.info.mpeg2 != 0;
    const size_t side = (h->frameBytes[1] & 1) ? 4 : 6;
    const size_t sideBytes = lsf ? (h->index.info.channels == 1 ? 9 : 17) : (h->index.info.channels == 1 ? 17 : 32);
    const int64_t fed = std::min<int64_t>(static_cast<int64_t>(f.payloadPos) - h->restartPayload, lsf ? 255 : 511);
    if (side + sideBytes <= h->frameBytes.size()) {
      uint8_t* si = h->frameBytes.data() + side;
      std::memset(si, 0, sideBytes);
      if (lsf) {
        si[0] = static_cast<uint8_t>(fed);
      } else {
        si[0] = static_cast<uint8_t>(fed >> 1);
        si[1] = static_cast<uint8_t>((fed & 1) << 7);
      }
    }
  }
  h->decoder.decode(h->frameBytes.data(), f.size, h->pcm.data(), bytes);
  h->pcmOffset = 0;
  h->pcmBytes = bytes;
  ++h->nextFrame;
  return true;
}

int64_t FileSizeOf(FILE* f) {
  struct stat st {};
  if (::fstat(::fileno(f), &st) != 0) return 0;
  return static_cast<int64_t>(st.st_size);
}

MPEGAudioHandle* OpenAudio(const char* fileName, OpenProgressProc progress, int32_t userValue) {
  if (!fileName) return nullptr;
  const MPEGStreamType type = StreamTypeOf(fileName);
  if (type != MPEG_TYPE_AUDIO && type != MPEG_TYPE_SYSTEM) return nullptr;
  // released (with its file) however the open ends, a failed allocation included
  std::unique_ptr<MPEGAudioHandle> owner(new MPEGAudioHandle);
  MPEGAudioHandle* h = owner.get();
  int64_t size = 0;
  if (type == MPEG_TYPE_SYSTEM) {
    // its packet scan reports first, with the same procedure
    h->ps = ps_open(fileName, progress, userValue);
    if (h->ps) {
      h->reader = bits_open(h->ps, ps_audio_read, ps_audio_seek, 0);
      size = ps_audio_size(h->ps);
    }
  } else {
    h->file = bits_file_open(fileName);
    if (h->file) {
      h->reader = bits_open(h->file, bits_file_read, bits_file_seek, 0);
      size = FileSizeOf(h->file);
    }
  }
  if (!h->reader) return nullptr;
  ScanProgress report(progress, fileName, userValue);
  report.setTotal(size);
  const bool ok = CachedOrScanned(
      FrameCache(), fileName, h->index,
      [&](AudioIndex& built) {
        return report.start() && audio_scan_reader(h->reader, size, built, report.active() ? &report : nullptr);
      },
      [&] { report.finish(std::min(bits_tell_bytes(h->reader), size)); });
  if (!ok) return nullptr;
  return owner.release();
}

}  // namespace

MPEGAudioHandle* audio_open_reader(BitReader* reader, int64_t streamSize) {
  auto* h = new (std::nothrow) MPEGAudioHandle;
  if (!h) {
    bits_close(reader);
    return nullptr;
  }
  h->reader = reader;
  try {
    if (!audio_scan_reader(reader, streamSize, h->index, nullptr)) {
      delete h;
      return nullptr;
    }
  } catch (const std::bad_alloc&) {
    delete h;
    return nullptr;
  }
  return h;
}

void audio_cache_clear() { FrameCache().clear(); }

}  // namespace ts

extern "C" {

VANTREL_API MPEGAudioHandle* mpg_audio_open(const char* fileName, OpenProgressProc progress, int32_t userValue) {
  try {
    return ts::OpenAudio(fileName, progress, userValue);
  } catch (...) {
    return nullptr;
  }
}

VANTREL_API int32_t mpg_audio_info(const char* fileName, MPEGAudioInfo* info, OpenProgressProc progress,
                                   int32_t userValue) {
  if (!info) return 0;
  MPEGAudioHandle* h = mpg_audio_open(fileName, progress, userValue);
  if (!h) return 0;
  *info = h->index.info;
  delete h;
  return 1;
}

VANTREL_API int32_t mpg_audio_seek(MPEGAudioHandle* h, uint32_t sample) {
  if (!h || h->index.samplesPerFrame <= 0) return 0;
  const size_t spf = static_cast<size_t>(h->index.samplesPerFrame);
  const size_t frame = sample / spf;
  if (frame >= h->index.frames.size()) return 0;
  const size_t start = ts::audio_preroll_start(h->index, frame);
  h->nextFrame = start;
  h->dropBytes =
      (static_cast<uint64_t>(frame - start) * spf + sample % spf) * static_cast<uint64_t>(h->index.info.block_align);
  h->pcmOffset = h->pcmBytes = 0;
  h->decoderReady = false;  // restart without history
  h->restartPayload =
      h->index.info.layer == 3 && start > 0 ? static_cast<int64_t>(h->index.frames[start].payloadPos) : -1;
  return 1;
}

VANTREL_API int32_t mpg_audio_read(MPEGAudioHandle* h, void* buffer, int32_t frames) {
  if (!h || !buffer || frames <= 0) return 0;
  try {
    const size_t align = static_cast<size_t>(h->index.info.block_align);
    const size_t wanted = static_cast<size_t>(frames) * align;
    auto* out = static_cast<uint8_t*>(buffer);
    size_t copied = 0;
    while (copied < wanted) {
      if (h->pcmOffset < h->pcmBytes) {
        const size_t take = std::min(h->pcmBytes - h->pcmOffset, wanted - copied);
        std::memcpy(out + copied, h->pcm.data() + h->pcmOffset, take);
        h->pcmOffset += take;
        copied += take;
        continue;
      }
      if (h->nextFrame >= h->index.frames.size() || !ts::DecodeNext(h)) break;
      if (h->dropBytes) {
        const uint64_t d = std::min<uint64_t>(h->dropBytes, h->pcmBytes);
        h->pcmOffset = static_cast<size_t>(d);
        h->dropBytes -= d;
      }
    }
    return static_cast<int32_t>(copied / align);
  } catch (...) {
    return 0;
  }
}

VANTREL_API void mpg_audio_close(MPEGAudioHandle* h) { delete h; }

}  // extern "C"
