/*
 * Delivers pictures and sound of a media file by position, through C functions that take a handle.
 * Open builds a Clip with one Track for video and one for audio, either of which may be absent.
 * DecodeTo brings the video Track to a picture index and keeps the converted picture; SoundFrom
 * decodes into a sample buffer and hands out the part asked for. Both continue from the previous
 * request where they can, so rising positions are cheapest. gLock guards the handle table and is
 * held while decoding, so requests on different handles also run one at a time.
 */
#include "platform/clipvex/Clipvex.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace {

// Keeps a row within 16384 * 3 = 49152 bytes, so the stride arithmetic in Convert stays well
// inside int.
constexpr int32_t kMaxSide = 16384;

// One demuxer and decoder per stream kind, so that reading one never drops
// the other's packets.
struct Track {
  AVFormatContext* fmt = nullptr;
  const AVCodec* codec = nullptr;
  AVCodecContext* dec = nullptr;
  AVPacket* pkt = nullptr;
  AVFrame* frame = nullptr;
  int index = -1;
  bool draining = false;  // the demuxer is exhausted, the decoder flushed
  bool done = false;      // nothing more comes out

  // The libav free functions accept null pointers, so a Track whose Open stopped halfway can
  // simply be dropped.
  ~Track() {
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&dec);
    avformat_close_input(&fmt);
  }
  AVStream* Stream() const { return fmt->streams[index]; }

  bool Open(const char* name, AVMediaType type) {
    if (avformat_open_input(&fmt, name, nullptr, nullptr) < 0) return false;
    if (avformat_find_stream_info(fmt, nullptr) < 0) return false;
    index = av_find_best_stream(fmt, type, -1, -1, &codec, 0);
    if (index < 0 || !codec) return false;
    // The demuxer is told to drop the other streams' packets; Next still compares the index before
    // it decodes one.
    for (unsigned i = 0; i < fmt->nb_streams; ++i)
      if (int(i) != index) fmt->streams[i]->discard = AVDISCARD_ALL;
    pkt = av_packet_alloc();
    frame = av_frame_alloc();
    return pkt && frame && NewDecoder();
  }

  // Replaces any decoder already present, so it serves both the first opening and a fresh restart.
  bool NewDecoder() {
    avcodec_free_context(&dec);
    dec = avcodec_alloc_context3(codec);
    if (!dec || avcodec_parameters_to_context(dec, Stream()->codecpar) < 0) return false;
    dec->thread_count = 1;
    return avcodec_open2(dec, codec, nullptr) >= 0;
  }

  // fresh: a new decoder rather than a flushed one, which keeps state
  // (sound decoders' overlap) that changes the first samples
  bool Restart(int64_t timestamp, int flags, bool fresh) {
    av_seek_frame(fmt, index, timestamp, flags);
    // Without clearing both flags, Next would keep reporting the end after a seek back from it.
    draining = done = false;
    if (fresh) return NewDecoder();
    avcodec_flush_buffers(dec);
    return true;
  }

  // The next decoded frame into frame; false at the end or on a hard error.
  bool Next() {
    // Takes finished frames first and reads another packet only when the decoder asks for input
    // (EAGAIN). One packet may yield no frame or several.
    while (!done && dec) {
      const int r = avcodec_receive_frame(dec, frame);
      if (r >= 0) return true;
      if (r == AVERROR_EOF) break;
      if (r != AVERROR(EAGAIN)) break;
      // A draining decoder gets no more packets, so a request for input must end the loop.
      if (draining) break;
      const int rd = av_read_frame(fmt, pkt);
      if (rd < 0) {
        draining = true;
        // A null packet starts draining: the decoder then gives out the frames it held back for
        // reordering, and after them EOF.
        avcodec_send_packet(dec, nullptr);
        continue;
      }
      if (pkt->stream_index == index) avcodec_send_packet(dec, pkt);  // a bad packet is skipped as ffmpeg does
      av_packet_unref(pkt);
    }
    done = true;
    return false;
  }
};

// State of one open file. The picture fields hold the last converted frame and how far the decoder
// has got; left and soundAt do the same for sound. The two halves share nothing, so reading one
// does not move the other.
struct Clip {
  // pictures
  std::unique_ptr<Track> video;
  int32_t width = 0, height = 0, frames = 0;
  double frameRate = 0;
  SwsContext* sws = nullptr;
  std::vector<uint8_t> picture;  // the frame last converted, packed rows
  int64_t pictureAt = -1;        // its index
  bool pending = false;          // video->frame holds a decoded frame not yet used
  bool positioned = false;       // the decoder goes on from pictureAt
  bool sized = false;
  // sound
  std::unique_ptr<Track> sound;
  ts::platform::WAVEFORMATEX pcm;
  std::vector<int16_t> left;  // decoded, not yet delivered
  int64_t soundAt = 0;        // sample frame of left's first sample

  ~Clip() { sws_freeContext(sws); }

  // Duration of one frame as a fraction of a second, used as the time base of picture indexes.
  // Open accepts only a rate above zero, which keeps the inversion valid.
  AVRational PerFrame() const {
    const AVStream* st = video->Stream();
    return av_inv_q(st->avg_frame_rate.num > 0 ? st->avg_frame_rate : st->r_frame_rate);
  }
  int64_t Start() const {
    const AVStream* st = video->Stream();
    return st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
  }
  // Rounds to the nearest frame because timestamps may be coarser than the frame period. At 30 fps
  // with millisecond timestamps, frame 1 is stamped 33, which is 0.99 frames and gives index 1;
  // TimestampOf(1) gives 33 again.
  int64_t IndexOf(int64_t ts) const {
    return av_rescale_q_rnd(ts - Start(), video->Stream()->time_base, PerFrame(), AV_ROUND_NEAR_INF);
  }
  int64_t TimestampOf(int64_t index) const {
    return Start() + av_rescale_q_rnd(index, PerFrame(), video->Stream()->time_base, AV_ROUND_NEAR_INF);
  }
  // -1 means the frame carries no timestamp; DecodeTo then counts on from the previous picture.
  int64_t FrameIndex(const AVFrame* fr) const {
    const int64_t ts = fr->best_effort_timestamp != AV_NOPTS_VALUE ? fr->best_effort_timestamp : fr->pts;
    return ts == AV_NOPTS_VALUE ? -1 : IndexOf(ts);
  }

  bool Convert(const AVFrame* fr) {
    // The first converted frame fixes the output size. Later frames of another size are scaled to
    // it, so picture keeps the length that callers size their buffers for.
    if (!sized) {
      // the size the decoder really gives, not the container's
      if (fr->width <= 0 || fr->height <= 0 || fr->width > kMaxSide || fr->height > kMaxSide) return false;
      width = fr->width;
      height = fr->height;
      sized = true;
    }
    // Reuses the context while size and format stay the same, and replaces it when they change.
    sws = sws_getCachedContext(sws, fr->width, fr->height, AVPixelFormat(fr->format), width, height, AV_PIX_FMT_BGR24,
                               SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!sws) return false;
    // swscale may write past the row end: convert into aligned rows first
    const int stride = FFALIGN(width * 3, 64);
    std::vector<uint8_t> rows(size_t(stride) * size_t(height) + 64);
    uint8_t* dst[4] = {rows.data(), nullptr, nullptr, nullptr};
    int lines[4] = {stride, 0, 0, 0};
    if (sws_scale(sws, fr->data, fr->linesize, 0, fr->height, dst, lines) != height) return false;
    picture.resize(size_t(width) * 3 * size_t(height));
    for (int32_t y = 0; y < height; ++y)
      std::memcpy(&picture[size_t(y) * size_t(width) * 3], &rows[size_t(y) * size_t(stride)], size_t(width) * 3);
    return true;
  }

  // Decodes on until frame index is converted; a frame the stream skips shows
  // the one before it.
  bool DecodeTo(int64_t index) {
    AVStream* st = video->Stream();
    // Finds the last key frame at or before the wanted time. When the index has none, decoding
    // starts from the stream's start time.
    const int key = av_index_search_timestamp(st, TimestampOf(index), AVSEEK_FLAG_BACKWARD);
    const AVIndexEntry* e = key >= 0 ? avformat_index_get_entry(st, key) : nullptr;
    const int64_t keyTs = e ? e->timestamp : Start();
    // Seeks when going backwards, or when a key frame lies between the current picture and the
    // wanted one. With picture 10 current and 100 wanted, a key frame at 90 causes a seek, while
    // one at 5 lets decoding run on from 10. Asking for the current picture again decodes nothing.
    if (!positioned || index < pictureAt || IndexOf(keyTs) > pictureAt) {
      if (!video->Restart(keyTs, AVSEEK_FLAG_BACKWARD, false)) return false;
      pictureAt = -1;
      pending = false;
      positioned = true;
    }
    bool have = pictureAt >= 0;
    while (pictureAt < index) {
      if (!pending && !video->Next()) return have;  // the end repeats the last frame
      pending = true;
      const int64_t at = FrameIndex(video->frame);
      // With picture 4 converted and 5 wanted, a decoded frame 7 stays pending and picture 4 is
      // shown. The pending frame is used once index 7 is asked for, unless a seek discards it.
      if (at > index && have) return true;  // a gap: the frame before shows
      pending = false;
      if (!Convert(video->frame)) {
        // The failed frame is already consumed, so the next request has to seek again.
        positioned = false;
        return false;
      }
      have = true;
      // Forces the index to rise with each frame: after picture 7, a frame without a timestamp
      // (-1) or with a repeated one becomes 8. This also guarantees that the loop ends.
      pictureAt = std::max<int64_t>(at, pictureAt + 1);
      av_frame_unref(video->frame);
    }
    return have;
  }

  // Appends the decoded frame's samples as interleaved 16-bit, converted as
  // ffmpeg's resampler converts sample formats.
  void TakeSound(const AVFrame* fr) {
    const int ch = pcm.nChannels, n = fr->nb_samples;
    // left must hold whole sample frames of pcm.nChannels, so a frame with another channel count
    // is left out.
    if (fr->ch_layout.nb_channels != ch || n <= 0) return;
    const AVSampleFormat f = AVSampleFormat(fr->format);
    const bool planar = av_sample_fmt_is_planar(f);
    const size_t at = left.size();
    left.resize(at + size_t(n) * size_t(ch));
    for (int c = 0; c < ch; ++c) {
      const uint8_t* base = planar ? fr->extended_data[c] : fr->extended_data[0];
      for (int i = 0; i < n; ++i) {
        // Planar formats have one array per channel, packed ones a single interleaved array: in
        // packed stereo, sample 3 of channel 1 is element 7.
        const size_t k = planar ? size_t(i) : size_t(i) * size_t(ch) + size_t(c);
        int32_t v = 0;
        switch (av_get_packed_sample_fmt(f)) {
          // Unsigned 8-bit has its zero at 128: 0 becomes -32768, 128 becomes 0 and 255 becomes
          // 32512.
          case AV_SAMPLE_FMT_U8: v = (int32_t(base[k]) - 0x80) * 256; break;
          case AV_SAMPLE_FMT_S16: v = reinterpret_cast<const int16_t*>(base)[k]; break;
          case AV_SAMPLE_FMT_S32: v = reinterpret_cast<const int32_t*>(base)[k] >> 16; break;
          case AV_SAMPLE_FMT_S64: v = int32_t(reinterpret_cast<const int64_t*>(base)[k] >> 48); break;
          case AV_SAMPLE_FMT_FLT:
            // Full scale 1.0 scales to 32768, one more than 16 bits hold, and is clamped to 32767.
            v = int32_t(std::clamp<long>(lrintf(reinterpret_cast<const float*>(base)[k] * 32768.0f), -32768, 32767));
            break;
          case AV_SAMPLE_FMT_DBL:
            v = int32_t(std::clamp<long>(lrint(reinterpret_cast<const double*>(base)[k] * 32768.0), -32768, 32767));
            break;
          // Other formats give silence of the same length, so later positions do not shift.
          default: break;
        }
        left[at + size_t(i) * size_t(ch) + size_t(c)] = int16_t(v);
      }
    }
  }

  // Copies up to four seconds from position into buffer and removes them from left, so a following
  // request at position + frames goes on without a seek. At the end of the sound it succeeds with
  // fewer frames, or 0.
  bool SoundFrom(int64_t position, uint8_t* buffer, int32_t& bytes, int32_t& frames) {
    const int ch = pcm.nChannels;
    // Samples before soundAt are gone, so going back means decoding from the start with a new
    // decoder; that makes soundAt = 0 the true count.
    if (position < soundAt) {
      left.clear();
      soundAt = 0;
      if (!sound->Restart(0, AVSEEK_FLAG_BACKWARD, true)) {
        sound->done = true;
        return false;
      }
    }
    const int64_t want = int64_t(pcm.nSamplesPerSec) * 4;
    // what lies before the position is decoded and dropped, so delivery is exact
    while (true) {
      const int64_t have = int64_t(left.size()) / ch;
      if (soundAt + have >= position + want) break;
      // Everything buffered lies before the position and only its length is kept. With 1024-sample
      // frames and position 100000, 97 frames are dropped, soundAt becomes 99328, and the skip
      // below removes the remaining 672.
      if (soundAt + have <= position) {
        soundAt += have;
        left.clear();
      }
      if (!sound->Next()) break;
      TakeSound(sound->frame);
      av_frame_unref(sound->frame);
    }
    const int64_t have = int64_t(left.size()) / ch;
    // When the sound ends before the position, have is 0 and so are skip and n.
    const int64_t skip = std::clamp<int64_t>(position - soundAt, 0, have);
    const int64_t n = std::min(have - skip, want);
    if (n > 0) std::memcpy(buffer, left.data() + skip * ch, size_t(n) * size_t(ch) * 2);
    left.erase(left.begin(), left.begin() + (skip + n) * ch);
    soundAt += skip + n;
    frames = int32_t(n);
    bytes = int32_t(n * ch * 2);
    return true;
  }
};

std::mutex gLock;
// A handle is the slot number plus one, which leaves 0 for failure. Closed slots stay as null
// entries, so other handles keep their meaning.
std::vector<std::unique_ptr<Clip>> gClips;

// Call with gLock held, and keep it while using the result: avi_close_DD may otherwise destroy the
// clip. A closed slot gives null.
Clip* Find(uint32_t handle) {
  if (handle == 0 || handle > gClips.size()) return nullptr;
  return gClips[handle - 1].get();
}

std::unique_ptr<Clip> Open(const char* name) {
  auto clip = std::make_unique<Clip>();
  auto v = std::make_unique<Track>();
  if (v->Open(name, AVMEDIA_TYPE_VIDEO)) {
    const AVCodecParameters* p = v->Stream()->codecpar;
    AVStream* st = v->Stream();
    const int64_t count =
        avformat_index_get_entries_count(st) > 0 ? avformat_index_get_entries_count(st) : st->nb_frames;
    const AVRational r = st->avg_frame_rate.num > 0 ? st->avg_frame_rate : st->r_frame_rate;
    // The rate test protects PerFrame from a zero fraction, and the count must fit the int32_t
    // frame index.
    if (p->width > 0 && p->height > 0 && p->width <= kMaxSide && p->height <= kMaxSide && count > 0 &&
        count <= INT32_MAX && r.num > 0 && r.den > 0) {
      clip->video = std::move(v);
      clip->width = p->width;
      clip->height = p->height;
      clip->frames = int32_t(count);
      clip->frameRate = av_q2d(r);
      // the first frame must decode
      if (!clip->DecodeTo(0)) clip->video.reset();
    }
  }
  // A file without usable pictures may still open for its sound, and then reports zero picture
  // values.
  if (!clip->video) clip->width = clip->height = clip->frames = 0, clip->frameRate = 0;
  auto a = std::make_unique<Track>();
  if (a->Open(name, AVMEDIA_TYPE_AUDIO)) {
    const int ch = a->dec->ch_layout.nb_channels;
    const int rate = a->dec->sample_rate;
    // At these limits four seconds take 384000 * 8 * 2 * 4 = 24576000 bytes, which fits the
    // int32_t byte count.
    if (ch > 0 && ch <= 8 && rate > 0 && rate <= 384000) {
      clip->sound = std::move(a);
      clip->pcm.wFormatTag = ts::platform::WAVE_FORMAT_PCM;
      clip->pcm.nChannels = uint16_t(ch);
      clip->pcm.nSamplesPerSec = uint32_t(rate);
      clip->pcm.wBitsPerSample = 16;
      clip->pcm.nBlockAlign = uint16_t(ch * 2);
      clip->pcm.nAvgBytesPerSec = uint32_t(rate) * uint32_t(ch) * 2;
    }
  }
  if (!clip->video && !clip->sound) return nullptr;
  return clip;
}

}  // namespace

extern "C" {

uint32_t avi_open_DD(const char* fileName, uint32_t*) {
  try {
    if (!fileName) return 0;
    // Opened before the lock is taken, so a slow file does not hold up requests on other clips.
    std::unique_ptr<Clip> clip = Open(fileName);
    if (!clip) return 0;
    std::lock_guard<std::mutex> g(gLock);
    for (size_t i = 0; i < gClips.size(); ++i)
      if (!gClips[i]) {
        // Reuses the lowest free slot, so a closed handle's number can come back for another file.
        gClips[i] = std::move(clip);
        return uint32_t(i + 1);
      }
    if (gClips.size() >= 0xFFFFFF) return 0;
    gClips.push_back(std::move(clip));
    return uint32_t(gClips.size());
  } catch (...) {
    return 0;
  }
}

int32_t avi_get_info_DD(uint32_t handle, int32_t* width, int32_t* height, int32_t* bitsPP, int32_t* frames,
                        double* frameRate, ts::platform::WAVEFORMATEX* sound) {
  try {
    std::lock_guard<std::mutex> g(gLock);
    Clip* c = Find(handle);
    if (!c) return 0;
    // Each output pointer may be null when the caller does not want that value.
    if (width) *width = c->width;
    if (height) *height = c->height;
    if (bitsPP) *bitsPP = c->video ? 24 : 0;
    if (frames) *frames = c->frames;
    if (frameRate) *frameRate = c->frameRate;
    if (sound) *sound = c->pcm;
    return 1;
  } catch (...) {
    return 0;
  }
}

int32_t avi_get_frame_DD(uint32_t handle, uint8_t* pixels, int32_t index) {
  try {
    std::lock_guard<std::mutex> g(gLock);
    Clip* c = Find(handle);
    if (!c || !c->video || !pixels || index < 0 || index >= c->frames) return 0;
    if (!c->DecodeTo(index)) return 0;
    // Copies width * height * 3 bytes, with the size that avi_get_info_DD reports.
    std::memcpy(pixels, c->picture.data(), c->picture.size());
    return 1;
  } catch (...) {
    return 0;
  }
}

int32_t avi_get_sample_DD(uint32_t handle, int32_t position, uint8_t* buffer, int32_t* bytes, int32_t* frames) {
  try {
    std::lock_guard<std::mutex> g(gLock);
    Clip* c = Find(handle);
    if (!c || !c->sound || !buffer || !bytes || !frames || position < 0) return 0;
    return c->SoundFrom(position, buffer, *bytes, *frames) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

void avi_close_DD(uint32_t handle) {
  try {
    // Declared outside the locked block so that the decoders are torn down after gLock is
    // released. Closing a handle twice just moves out a null pointer.
    std::unique_ptr<Clip> clip;
    {
      std::lock_guard<std::mutex> g(gLock);
      if (handle == 0 || handle > gClips.size()) return;
      clip = std::move(gClips[handle - 1]);
    }
  } catch (...) {
  }
}
}
