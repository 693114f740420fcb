/*
 * Turns compressed wave bytes into interleaved little-endian 16-bit PCM by cutting them into
 * packets for a libavcodec decoder. Create checks the header, picks the codec and opens it; Push
 * then cuts the input into blocks or MPEG frames and keeps an unfinished tail in pending, Packet
 * hands one piece to the codec, and Take collects and converts the frames that come out. Flush
 * drops that tail and drains the codec, after which the stream can start again. FramesFor and
 * BytesFor work out sizes from the same block figures without touching the codec.
 */
#include "platform/acm/AcmDecode.h"

#include <algorithm>
#include <cmath>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
}

#include "base/ByteIO.h"

namespace ts::platform::acm {

namespace {

// Decides how Push cuts the input: Block sends one fixed-size block a packet, Law sends many whole
// frames at once, and Mpeg finds each frame by its own header.
enum class Kind { Block, Law, Mpeg };

// Rounds to the nearest step and limits before the cast, since casting an out-of-range double is
// undefined. 1.0 scales to 32768 and becomes 32767; the negated test also sends NaN to -32768.
int16_t ClampS16(double v) {
  const double x = std::floor(v * 32768.0 + 0.5);
  if (!(x > -32768.0)) return -32768;
  if (x >= 32767.0) return 32767;
  return int16_t(x);
}

}  // namespace

struct Decoder::Impl {
  Kind kind = Kind::Block;
  const AVCodec* codec = nullptr;
  AVCodecContext* ctx = nullptr;
  AVPacket* pkt = nullptr;
  AVFrame* frame = nullptr;
  size_t blockAlign = 0;
  uint64_t samplesPerBlock = 0;  // Block: frames per block; Mpeg: per frame at most
  uint32_t avgBytes = 0;
  std::vector<uint8_t> pending;  // bytes of an incomplete block or frame
  std::vector<uint8_t> extradata;
  WAVEFORMATEX fmt{};

  // The libavcodec free calls accept null pointers, so an Impl that Create gives up on halfway is
  // released here as well.
  ~Impl() {
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
  }

  bool Open() {
    avcodec_free_context(&ctx);
    ctx = avcodec_alloc_context3(codec);
    if (!ctx) return false;
    ctx->sample_rate = int(fmt.nSamplesPerSec);
    av_channel_layout_default(&ctx->ch_layout, fmt.nChannels);
    ctx->block_align = int(fmt.nBlockAlign);
    ctx->bits_per_coded_sample = fmt.wBitsPerSample;
    ctx->bit_rate = int64_t(fmt.nAvgBytesPerSec) * 8;
    if (!extradata.empty()) {
      // The context owns this buffer and frees it with av_free, so it must come from libavutil's
      // allocator. The zeroed padding is there because codecs may read past the end of the data.
      ctx->extradata = static_cast<uint8_t*>(av_mallocz(extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
      if (!ctx->extradata) return false;
      std::memcpy(ctx->extradata, extradata.data(), extradata.size());
      ctx->extradata_size = int(extradata.size());
    }
    return avcodec_open2(ctx, codec, nullptr) >= 0;
  }
};

Decoder::Decoder(std::unique_ptr<Impl> impl) : d_(std::move(impl)) {}
Decoder::~Decoder() = default;

bool Decoder::Known(uint16_t tag) {
  switch (tag) {
    case WAVE_FORMAT_ADPCM:
    case WAVE_FORMAT_IMA_ADPCM:
    case WAVE_FORMAT_MULAW:
    case WAVE_FORMAT_ALAW:
    case WAVE_FORMAT_GSM610:
    case WAVE_FORMAT_MPEG:
    case WAVE_FORMAT_MPEGLAYER3: return true;
    default: return false;
  }
}

// The size checks come before anything is allocated, and they also keep blockAlign and
// samplesPerBlock above zero where Push, FramesFor and BytesFor divide by them.
std::unique_ptr<Decoder> Decoder::Create(uint16_t tag, const WAVEFORMATEX& fmt, std::span<const uint8_t> extra) {
  if (!Known(tag)) return nullptr;
  const size_t ch = fmt.nChannels;
  if (ch == 0 || ch > kMaxChannels || fmt.nSamplesPerSec == 0 || fmt.nSamplesPerSec > kMaxRate) return nullptr;
  auto d = std::make_unique<Impl>();
  d->fmt = fmt;
  d->fmt.wFormatTag = tag;
  d->blockAlign = fmt.nBlockAlign;
  d->avgBytes = fmt.nAvgBytesPerSec;
  d->extradata.assign(extra.begin(), extra.end());
  const size_t ba = d->blockAlign;
  AVCodecID id = AV_CODEC_ID_NONE;
  switch (tag) {
    case WAVE_FORMAT_ADPCM:
      // A block starts with 7 header bytes per channel.
      if (ch > 2 || ba <= 7 * ch) return nullptr;
      id = AV_CODEC_ID_ADPCM_MS;
      // The 7 header bytes hold two finished samples per channel and each later byte holds two
      // more, so 2 + (ba - 7 * ch) * 2 / ch shortens to this. A mono block of 256 bytes gives 250
      // * 2 = 500 frames.
      d->samplesPerBlock = (ba - 6 * ch) * 2 / ch;
      break;
    case WAVE_FORMAT_IMA_ADPCM: {
      const size_t bits = fmt.wBitsPerSample;
      if (bits < 2 || bits > 5 || ch > 8 || ba <= 4 * ch) return nullptr;
      // Samples come in groups of 32 bits per channel after a 4-byte header.
      id = AV_CODEC_ID_ADPCM_IMA_WAV;
      // The leading 1 is the sample stored in the header. Dividing before multiplying by 8 leaves
      // out an incomplete group: 256 bytes, mono, 4 bits gives 1 + 252 / 4 * 8 = 505.
      d->samplesPerBlock = 1 + (ba - 4 * ch) / (bits * ch) * 8;
      break;
    }
    case WAVE_FORMAT_GSM610:
      // The wave form of GSM packs two 160-sample frames into 65 bytes.
      if (ch != 1 || ba != 65) return nullptr;
      id = AV_CODEC_ID_GSM_MS;
      d->samplesPerBlock = 320;
      break;
    case WAVE_FORMAT_MULAW:
    case WAVE_FORMAT_ALAW:
      if (ba != ch) return nullptr;
      d->kind = Kind::Law;
      d->fmt.wBitsPerSample = 8;
      id = tag == WAVE_FORMAT_MULAW ? AV_CODEC_ID_PCM_MULAW : AV_CODEC_ID_PCM_ALAW;
      break;
    default:  // MPEG audio, any layer: the decoder reads the layer from each frame
      if (ch > 2) return nullptr;
      d->kind = Kind::Mpeg;
      // The largest count MpegFrameLength reports; shorter frames carry 384 or 576.
      d->samplesPerBlock = 1152;
      id = AV_CODEC_ID_MP3;
      d->extradata.clear();
      break;
  }
  // The decoder is asked for by name first, as several may serve the same codec id. Take copes
  // with whichever sample format the chosen one delivers.
  if (d->kind == Kind::Mpeg) d->codec = avcodec_find_decoder_by_name("mp3");
  if (!d->codec) d->codec = avcodec_find_decoder(id);
  if (!d->codec) return nullptr;
  d->pkt = av_packet_alloc();
  d->frame = av_frame_alloc();
  if (!d->pkt || !d->frame || !d->Open()) return nullptr;
  auto dec = std::unique_ptr<Decoder>(new Decoder(std::move(d)));
  dec->out_ = PcmLayout{fmt.nChannels, 2, false, fmt.nSamplesPerSec};
  return dec;
}

void Decoder::Reset() {
  d_->pending.clear();
  avcodec_flush_buffers(d_->ctx);
}

void Decoder::Take(std::vector<uint8_t>& out) {
  AVFrame* f = d_->frame;
  // Runs until the codec has nothing more to give. Emptying it after each packet is what makes
  // room for the next avcodec_send_packet.
  while (avcodec_receive_frame(d_->ctx, f) >= 0) {
    const size_t n = size_t(std::max(f->nb_samples, 0));
    const int fch = f->ch_layout.nb_channels;
    const size_t och = out_.channels;
    if (n == 0 || fch <= 0) {
      av_frame_unref(f);
      continue;
    }
    const auto fmt = AVSampleFormat(f->format);
    const bool planar = av_sample_fmt_is_planar(fmt);
    const size_t at = out.size();
    out.resize(at + n * och * 2);
    // Taken after the resize, which may move the buffer.
    uint8_t* o = out.data() + at;
    for (size_t i = 0; i < n; ++i) {
      for (size_t c = 0; c < och; ++c) {
        // A stream that decodes to other channels than declared is mapped
        // onto the declared ones.
        const size_t sc = std::min(c, size_t(fch - 1));
        const size_t plane = planar ? sc : 0;
        // Planar sound has one plane per channel, indexed by frame. Interleaved sound shares plane
        // 0, so frame 3 of channel 1 in stereo is at 3 * 2 + 1 = 7.
        const size_t idx = planar ? i : i * size_t(fch) + sc;
        // extended_data reaches every plane, while the frame's data array has room for just 8
        // pointers.
        const uint8_t* base = f->extended_data[plane];
        int16_t v = 0;
        switch (fmt) {
          case AV_SAMPLE_FMT_S16:
          case AV_SAMPLE_FMT_S16P: {
            std::memcpy(&v, base + idx * 2, 2);
            break;
          }
          case AV_SAMPLE_FMT_S32:
          case AV_SAMPLE_FMT_S32P: {
            int32_t s;
            std::memcpy(&s, base + idx * 4, 4);
            v = int16_t(s >> 16);
            break;
          }
          case AV_SAMPLE_FMT_FLT:
          case AV_SAMPLE_FMT_FLTP: {
            float s;
            std::memcpy(&s, base + idx * 4, 4);
            v = ClampS16(double(s));
            break;
          }
          case AV_SAMPLE_FMT_DBL:
          case AV_SAMPLE_FMT_DBLP: {
            double s;
            std::memcpy(&s, base + idx * 8, 8);
            v = ClampS16(s);
            break;
          }
          case AV_SAMPLE_FMT_U8:
          case AV_SAMPLE_FMT_U8P: v = int16_t((int(base[idx]) - 128) * 256); break;
          // An unhandled sample format leaves v at 0, so the output keeps its length as silence.
          default: break;
        }
        StoreLE16(o, uint16_t(v));
        o += 2;
      }
    }
    av_frame_unref(f);
  }
}

void Decoder::Packet(const uint8_t* data, size_t n, std::vector<uint8_t>& out) {
  // av_new_packet takes an int and adds the padding to it, so the sum must not overflow.
  if (n == 0 || n > size_t(INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE)) return;
  AVPacket* p = d_->pkt;
  if (av_new_packet(p, int(n)) < 0) throw std::bad_alloc();
  // The copy gives the codec a padded buffer that does not depend on the caller's memory or on
  // pending, which Push changes afterwards.
  std::memcpy(p->data, data, n);
  const int r = avcodec_send_packet(d_->ctx, p);
  av_packet_unref(p);
  // A packet the codec refuses (corrupt data) is skipped; the stream goes on.
  if (r >= 0 || r == AVERROR(EAGAIN)) Take(out);
}

void Decoder::Push(const uint8_t* data, size_t n, std::vector<uint8_t>& out) {
  Impl& d = *d_;
  switch (d.kind) {
    case Kind::Law:
    case Kind::Block: {
      // Whole blocks only; a partial block waits in pending for the rest.
      const size_t ba = d.blockAlign;
      size_t pos = 0;
      if (!d.pending.empty()) {
        // Tops up the waiting block first. With 256-byte blocks, 100 bytes waiting and 50
        // arriving, all 50 are taken, nothing is decoded and pos equals n, so the code below adds
        // nothing twice.
        const size_t need = std::min(ba - d.pending.size(), n);
        d.pending.insert(d.pending.end(), data, data + need);
        pos = need;
        if (d.pending.size() == ba) {
          Packet(d.pending.data(), ba, out);
          d.pending.clear();
        }
      }
      // The law codecs have no state: many frames go in one packet. The others take one block a packet.
      constexpr size_t kChunk = 1 << 16;
      // A whole number of blocks in either case, so no frame is split between packets; for
      // two-channel law sound it is 65538 bytes.
      const size_t most = d.kind == Kind::Law ? kChunk / ba * ba + ba : ba;
      while (n - pos >= ba) {
        const size_t len = std::min((n - pos) / ba * ba, most);
        Packet(data + pos, len, out);
        pos += len;
      }
      // Fewer than ba bytes are left here, which keeps pending shorter than a block between calls.
      d.pending.insert(d.pending.end(), data + pos, data + n);
      break;
    }
    case Kind::Mpeg: {
      d.pending.insert(d.pending.end(), data, data + n);
      // Stays valid through the loop because pending is not changed until the erase after it.
      const uint8_t* b = d.pending.data();
      const size_t size = d.pending.size();
      size_t pos = 0;
      while (size - pos >= 4) {
        // Without the 11 sync bits the scan moves on by one byte, so tags or damaged data between
        // frames are stepped over.
        if (b[pos] != 0xFF || (b[pos + 1] & 0xE0) != 0xE0) {
          ++pos;
          continue;
        }
        unsigned spf = 0;
        const size_t len = MpegFrameLength(b + pos, &spf);
        if (len == 0) {
          ++pos;
          continue;
        }
        // The frame's end has not arrived yet; its bytes stay in pending and are parsed again on
        // the next Push.
        if (size - pos < len) break;
        Packet(b + pos, len, out);
        pos += len;
      }
      d.pending.erase(d.pending.begin(), d.pending.begin() + ptrdiff_t(pos));
      break;
    }
  }
}

void Decoder::Drain(std::vector<uint8_t>& out) {
  // A null packet tells the codec that the input has ended, so it releases delayed frames. It then
  // refuses further packets until the flush below.
  if (avcodec_send_packet(d_->ctx, nullptr) >= 0) Take(out);
  avcodec_flush_buffers(d_->ctx);
}

void Decoder::Flush(std::vector<uint8_t>& out) {
  d_->pending.clear();
  Drain(out);
}

uint64_t Decoder::FramesFor(uint64_t n) const {
  const Impl& d = *d_;
  const uint64_t total = d.pending.size() + n;
  switch (d.kind) {
    case Kind::Law: return total / d.blockAlign;
    // Whole blocks count, waiting bytes included: with 256-byte blocks of 500 frames, 100 pending
    // and 412 new bytes make 2 blocks, or 1000 frames.
    case Kind::Block: return total / d.blockAlign * d.samplesPerBlock;
    case Kind::Mpeg:
    default: {
      // Frames come whole; the stated average rate says how many bytes a
      // second of sound takes. Without one, assume the lowest bit rate
      // MPEG audio has (8 kbit/s). No MPEG audio frame carries more than 24
      // samples per byte, whatever the header claims.
      const uint64_t avg = d.avgBytes ? d.avgBytes : 1000;
      const uint64_t rate = d.fmt.nSamplesPerSec;
      // At 44100 Hz and 16000 bytes a second, 16000 bytes give 44100 + 1152 = 45252 frames. The
      // extra frame leaves room for sound that comes out in whole frames.
      return std::min((total * rate + avg - 1) / avg, total * 24) + d.samplesPerBlock;
    }
  }
}

uint64_t Decoder::BytesFor(uint64_t frames) const {
  const Impl& d = *d_;
  switch (d.kind) {
    case Kind::Law: return frames * d.blockAlign;
    // Rounds up to whole blocks: 501 frames at 500 per 256-byte block need 512 bytes. Bytes
    // already pending are not deducted.
    case Kind::Block: return (frames + d.samplesPerBlock - 1) / d.samplesPerBlock * d.blockAlign;
    case Kind::Mpeg:
    default: {
      const uint64_t avg = d.avgBytes ? d.avgBytes : 1000;
      const uint64_t rate = d.fmt.nSamplesPerSec;
      return (frames * avg + rate - 1) / rate;
    }
  }
}

// Works out the length from the header bits alone. FF FB 90 is MPEG-1 Layer III at 128 kbit/s and
// 44100 Hz without padding: 144 * 128000 / 44100 = 417 bytes. samples may be null.
size_t MpegFrameLength(const uint8_t* p, unsigned* samples) {
  static const uint16_t kRates[3][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};
  static const uint16_t kBits[2][3][15] = {{{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
                                            {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
                                            {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
                                           {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
                                            {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
                                            {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};
  if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) return 0;
  const int ver = (p[1] >> 3) & 3;    // 0: 2.5, 2: 2, 3: 1
  const int layer = (p[1] >> 1) & 3;  // 1: III, 2: II, 3: I
  const int bi = p[2] >> 4, si = (p[2] >> 2) & 3, pad = (p[2] >> 1) & 1;
  // Refuses reserved field values, and also bit rate index 0 (free format), which states no rate
  // to derive a length from.
  if (ver == 1 || layer == 0 || bi == 0 || bi == 15 || si == 3) return 0;
  const int vrow = ver == 3 ? 0 : (ver == 2 ? 1 : 2);
  const uint32_t rate = kRates[vrow][si];
  const uint32_t br = uint32_t(kBits[ver == 3 ? 0 : 1][3 - layer][bi]) * 1000;
  if (layer == 3) {
    if (samples) *samples = 384;
    return (12 * br / rate + pad) * 4;
  }
  const bool lsf = ver != 3;
  if (samples) *samples = (layer == 1 && lsf) ? 576 : 1152;
  // The factor is samples per frame divided by 8 bits: 576 / 8 = 72 and 1152 / 8 = 144.
  const uint32_t k = (layer == 1 && lsf) ? 72 : 144;
  return k * br / rate + pad;
}

}  // namespace ts::platform::acm
