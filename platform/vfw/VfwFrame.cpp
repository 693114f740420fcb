// Frames of a video stream as packed DIBs: uncompressed frames as stored,
// others decoded through libavcodec from the key frame before them and
// converted by libswscale (with ffmpeg's default flags) into 8 bits with a
// palette, 5-5-5, 32 bits (pictures with alpha) or 24 bits.
#include <algorithm>
#include <cstring>
#include <deque>
#include <new>

#include "platform/vfw/VfwInternal.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace ts::platform {

namespace {

uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Where a format's palette or codec data starts: writers count the codec
// data into biSize, so only the larger header versions move it.
size_t HeaderBytes(const BITMAPINFOHEADER& h) { return h.biSize == 108 || h.biSize == 124 ? h.biSize : 40; }

bool FullFrames(uint32_t compression) { return compression == BI_RGB || compression == BI_BITFIELDS; }

AVCodecID CodecFor(uint32_t compression, uint32_t handler) {
  const AVCodecTag* const tags[] = {avformat_get_riff_video_tags(), nullptr};
  AVCodecID id = av_codec_get_id(tags, compression);
  if (id == AV_CODEC_ID_NONE && handler) id = av_codec_get_id(tags, handler);
  return id;
}

}  // namespace

struct AviGetFrame {
  AviStream* stream = nullptr;
  BITMAPINFOHEADER in;
  std::vector<uint8_t> palette;  // 4 bytes per entry as stored
  std::vector<uint8_t> dib;      // the frame handed out
  std::vector<uint8_t> scratch;  // converted rows, top-down
  std::vector<uint8_t> header;
  struct Shape {
    int w = 0, h = 0, bits = 0;
    bool operator==(const Shape&) const = default;
  } dibShape;                   // of the converted frame in dib
  std::vector<uint32_t> shown;  // per sample: the non-empty chunk it shows
  std::vector<uint32_t> coded;  // the non-empty chunks
  // decoding
  const AVCodec* codec = nullptr;
  AVCodecContext* ctx = nullptr;
  AVPacket* pkt = nullptr;
  SwsContext* sws = nullptr;
  // what sws converts: sws_getCachedContext compares against the format it
  // rewrote (yuvj420p becomes yuv420p) and would build it anew every frame
  int swsW = 0, swsH = 0;
  AVPixelFormat swsSrc = AV_PIX_FMT_NONE, swsDst = AV_PIX_FMT_NONE;
  std::deque<AVFrame*> ready;  // decoded, with the ordinal of coded they show
  std::deque<size_t> readyAt;
  size_t nextSend = 0;  // next ordinal of coded to send
  size_t nextOut = 0;   // ordinal the next decoded frame shows
  bool flushed = false;
  bool intraOnly = false;
  int64_t last = -1;  // ordinal in dib

  ~AviGetFrame() {
    Drop();
    sws_freeContext(sws);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
  }
  void Drop() {
    for (AVFrame* fr : ready) av_frame_free(&fr);
    ready.clear();
    readyAt.clear();
  }

  bool Init() {
    const std::vector<uint8_t>& fmt = stream->format;
    if (!BmihLoad(fmt, in) || in.biWidth <= 0 || in.biHeight == 0 || in.biWidth > 65536 || in.biHeight > 65536 ||
        in.biHeight < -65536)
      return false;
    const size_t at = std::min<size_t>(HeaderBytes(in), fmt.size());
    for (size_t i = 0; i < stream->chunks.size(); ++i) {
      if (stream->chunks[i].size) coded.push_back(uint32_t(i));
      if (coded.empty()) continue;
      shown.push_back(uint32_t(coded.size() - 1));
    }
    // samples before the first picture show it
    shown.insert(shown.begin(), stream->chunks.size() - shown.size(), 0);
    if (FullFrames(in.biCompression)) {
      if (in.biBitCount <= 8) {
        const size_t n = std::min<size_t>(in.biClrUsed ? in.biClrUsed : 256u, (fmt.size() - at) / 4);
        palette.assign(fmt.begin() + long(at), fmt.begin() + long(at + 4 * n));
        palette.resize(256 * 4, 0);
      }
      return in.biBitCount == 8 || in.biBitCount == 16 || in.biBitCount == 24 || in.biBitCount == 32;
    }
    const AVCodecID id = CodecFor(in.biCompression, stream->info.fccHandler);
    codec = id == AV_CODEC_ID_NONE ? nullptr : avcodec_find_decoder(id);
    if (!codec) return false;
    if (const AVCodecDescriptor* d = avcodec_descriptor_get(id)) intraOnly = (d->props & AV_CODEC_PROP_INTRA_ONLY) != 0;
    pkt = av_packet_alloc();
    if (!pkt || !Open()) return false;
    if (in.biBitCount <= 8 && fmt.size() > at) {
      // a picture of 8 bits or fewer has 256 colours at most, whatever the header counts
      const size_t n = std::min<size_t>({in.biClrUsed ? in.biClrUsed : 256u, 256u, (fmt.size() - at) / 4});
      palette.assign(fmt.begin() + long(at), fmt.begin() + long(at + 4 * n));
    }
    return true;
  }

  bool Open() {
    avcodec_free_context(&ctx);
    ctx = avcodec_alloc_context3(codec);
    if (!ctx) return false;
    const std::vector<uint8_t>& fmt = stream->format;
    ctx->width = in.biWidth;
    ctx->height = in.biHeight < 0 ? -in.biHeight : in.biHeight;
    ctx->codec_tag = in.biCompression;
    ctx->bits_per_coded_sample = in.biBitCount;
    ctx->thread_count = 1;
    const size_t at = std::min<size_t>(HeaderBytes(in), fmt.size());
    if (fmt.size() > at && (in.biBitCount > 8 || codec->id == AV_CODEC_ID_HUFFYUV || codec->id == AV_CODEC_ID_FFV1 ||
                            codec->id == AV_CODEC_ID_FFVHUFF)) {
      const size_t n = fmt.size() - at;
      ctx->extradata = static_cast<uint8_t*>(av_mallocz(n + AV_INPUT_BUFFER_PADDING_SIZE));
      if (!ctx->extradata) return false;
      std::memcpy(ctx->extradata, fmt.data() + at, n);
      ctx->extradata_size = int(n);
    }
    nextSend = nextOut = 0;
    flushed = false;
    return avcodec_open2(ctx, codec, nullptr) >= 0;
  }

  bool IsKey(size_t ordinal) const { return intraOnly || stream->chunks[coded[ordinal]].key; }

  // Makes `ready` start with the frame of ordinal t.
  bool DecodeTo(size_t t) {
    while (!ready.empty() && readyAt.front() < t) {
      av_frame_free(&ready.front());
      ready.pop_front();
      readyAt.pop_front();
    }
    if (!ready.empty() && readyAt.front() == t) return true;
    // going on from where the decoder stands is right unless t lies behind
    // it or a key frame after it is nearer
    size_t k = t;
    while (k > 0 && !IsKey(k)) --k;
    if (flushed || t < nextOut || k > nextOut) {
      Drop();
      avcodec_flush_buffers(ctx);
      nextSend = nextOut = k;
      flushed = false;
    }
    AVFrame* fr = av_frame_alloc();
    if (!fr) return false;
    struct FreeFrame {
      AVFrame*& f;
      ~FreeFrame() { av_frame_free(&f); }
    } guard{fr};
    for (int spins = 0; spins < 1 << 20; ++spins) {
      const int r = avcodec_receive_frame(ctx, fr);
      if (r == 0) {
        const size_t at = nextOut++;
        if (at >= t) {
          ready.push_back(fr);
          readyAt.push_back(at);
          fr = av_frame_alloc();
          if (!fr) return false;
          if (at == t) return true;
        } else {
          av_frame_unref(fr);
        }
        continue;
      }
      if (r == AVERROR_EOF) return false;
      if (r != AVERROR(EAGAIN)) return false;
      if (nextSend < coded.size()) {
        const AviChunk& c = stream->chunks[coded[nextSend]];
        // read into a counted buffer (padding cleared), which the decoder
        // takes without a copy of its own
        av_packet_unref(pkt);
        if (c.size > uint32_t(INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE) || av_new_packet(pkt, int(c.size)) < 0)
          return false;
        if (!stream->file->io->ReadAt(c.pos, pkt->data, c.size)) return false;
        pkt->flags = c.key ? AV_PKT_FLAG_KEY : 0;
        if (!palette.empty() && nextSend == 0) {
          uint8_t* pal = av_packet_new_side_data(pkt, AV_PKT_DATA_PALETTE, AVPALETTE_SIZE);
          if (pal) {
            std::memset(pal, 0, AVPALETTE_SIZE);
            for (size_t i = 0; i < palette.size() / 4; ++i) {
              const uint32_t v = Le32(&palette[i * 4]) | 0xFF000000u;
              std::memcpy(pal + 4 * i, &v, 4);
            }
          }
        }
        ++nextSend;
        const int s = avcodec_send_packet(ctx, pkt);
        av_packet_unref(pkt);
        // a broken packet gives no picture; its place is taken by the next one
        if (s < 0 && s != AVERROR(EAGAIN)) ++nextOut;
      } else if (!flushed) {
        flushed = true;
        if (avcodec_send_packet(ctx, nullptr) < 0) return false;
      } else {
        return false;
      }
    }
    return false;
  }

  // The decoded frame as a bottom-up DIB in one of our depths.
  bool ToDib(const AVFrame* fr) {
    const AVPixelFormat src = AVPixelFormat(fr->format);
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(src);
    if (!d || fr->width <= 0 || fr->height <= 0) return false;
    AVPixelFormat dst = AV_PIX_FMT_BGR24;
    int bits = 24;
    if (src == AV_PIX_FMT_PAL8) {
      dst = AV_PIX_FMT_PAL8;
      bits = 8;
    } else if (src == AV_PIX_FMT_RGB555LE) {
      dst = AV_PIX_FMT_RGB555LE;
      bits = 16;
    } else if (d->flags & AV_PIX_FMT_FLAG_ALPHA) {
      dst = AV_PIX_FMT_BGRA;
      bits = 32;
    }
    const int w = fr->width, h = fr->height;
    const int64_t stride = (int64_t(w) * bits + 31) / 32 * 4;
    BITMAPINFOHEADER o;
    o.biWidth = w;
    o.biHeight = h;
    o.biBitCount = uint16_t(bits);
    o.biSizeImage = uint32_t(stride * h);
    o.biClrUsed = bits == 8 ? 256 : 0;
    header.clear();
    BmihStore(o, header);
    const size_t head = header.size() + (bits == 8 ? 1024 : 0), total = head + size_t(stride * h);
    // every row is written each frame: only a new shape needs the padding
    // cleared
    if (dib.size() != total || dibShape != Shape{w, h, bits}) dib.assign(total, 0);
    dibShape = Shape{w, h, bits};
    std::memcpy(dib.data(), header.data(), header.size());
    if (bits == 8) std::memcpy(dib.data() + 40, fr->data[1], 1024);  // entries B, G, R, A
    uint8_t* bottom = dib.data() + head + size_t(stride * (h - 1));
    if (dst == src) {
      const int row = av_image_get_linesize(dst, w, 0);
      for (int y = 0; y < h; ++y)
        std::memcpy(bottom - stride * y, fr->data[0] + int64_t(fr->linesize[0]) * y, size_t(row));
      return true;
    }
    if (!sws || swsW != w || swsH != h || swsSrc != src || swsDst != dst) {
      sws_freeContext(sws);
      sws = sws_getContext(w, h, src, w, h, dst, SWS_BICUBIC, nullptr, nullptr, nullptr);
      if (!sws) return false;
      swsW = w, swsH = h, swsSrc = src, swsDst = dst;
    }
    // SIMD converters write whole blocks of pixels past a row's end; with
    // the DIB's negative stride that would land on the row above, written
    // before. A width of whole blocks goes straight in, others through a
    // top-down buffer of their own.
    if (w % 16 == 0) {
      uint8_t* planes[4] = {bottom, nullptr, nullptr, nullptr};
      int strides[4] = {int(-stride), 0, 0, 0};
      return sws_scale(sws, fr->data, fr->linesize, 0, h, planes, strides) == h;
    }
    const int row = FFALIGN(av_image_get_linesize(dst, w, 0), 32);
    if (row <= 0) return false;
    scratch.resize(size_t(row) * size_t(h) + 64);
    uint8_t* planes[4] = {scratch.data(), nullptr, nullptr, nullptr};
    int strides[4] = {row, 0, 0, 0};
    if (sws_scale(sws, fr->data, fr->linesize, 0, h, planes, strides) != h) return false;
    const size_t used = size_t(av_image_get_linesize(dst, w, 0));
    for (int y = 0; y < h; ++y) std::memcpy(bottom - stride * y, scratch.data() + size_t(row) * size_t(y), used);
    return true;
  }

  // A stored frame: header, palette and its rows as they are.
  bool Stored(const AviChunk& c) {
    const int64_t h = in.biHeight < 0 ? -int64_t(in.biHeight) : in.biHeight;
    const int64_t padded = DibImageBytes(in.biWidth, h, in.biBitCount);
    const int64_t tight = (int64_t(in.biWidth) * in.biBitCount + 7) / 8 * h;
    if (padded < 0 || int64_t(c.size) < tight) return false;
    BITMAPINFOHEADER o = in;
    o.biSize = 40;
    o.biSizeImage = uint32_t(padded);
    o.biClrUsed = palette.empty() ? 0 : 256;
    if (o.biCompression == BI_BITFIELDS && in.biBitCount == 16) o.biCompression = BI_RGB;
    dib.clear();
    BmihStore(o, dib);
    if (in.biCompression == BI_BITFIELDS) {
      const std::vector<uint8_t>& fmt = stream->format;
      if (fmt.size() < 52) return false;
      if (o.biCompression == BI_BITFIELDS) dib.insert(dib.end(), fmt.begin() + 40, fmt.begin() + 52);
    }
    dib.insert(dib.end(), palette.begin(), palette.end());
    const size_t head = dib.size();
    dib.resize(head + size_t(padded));
    RiffStream& io = *stream->file->io;
    if (int64_t(c.size) >= padded) return io.ReadAt(c.pos, dib.data() + head, size_t(padded));
    // rows without their padding (as ffmpeg's raw video writes them)
    const int64_t row = tight / h, stride = padded / h;
    std::vector<uint8_t> raw(static_cast<size_t>(tight));
    if (!io.ReadAt(c.pos, raw.data(), raw.size())) return false;
    for (int64_t y = 0; y < h; ++y) std::memcpy(dib.data() + head + y * stride, raw.data() + y * row, size_t(row));
    return true;
  }

  const uint8_t* Get(int64_t pos, size_t* length) {
    if (pos < 0 || size_t(pos) >= shown.size() || coded.empty()) return nullptr;
    const size_t t = shown[size_t(pos)];
    if (int64_t(t) != last) {
      last = -1;
      bool ok = false;
      if (!codec) {
        ok = Stored(stream->chunks[coded[t]]);
      } else if (DecodeTo(t)) {
        ok = ToDib(ready.front());
      }
      if (!ok) return nullptr;
      last = int64_t(t);
    }
    if (length) *length = dib.size();
    return dib.data();
  }
};

PGETFRAME AVIStreamGetFrameOpen(PAVISTREAM stream, const BITMAPINFOHEADER*) {
  if (!stream || !stream->file || stream->file->writing || stream->info.fccType != streamtypeVIDEO) return nullptr;
  try {
    auto gf = std::make_unique<AviGetFrame>();
    gf->stream = stream;
    if (!gf->Init()) return nullptr;
    return gf.release();
  } catch (...) {
    return nullptr;
  }
}

const uint8_t* AVIStreamGetFrame(PGETFRAME gf, int64_t pos, size_t* length) {
  if (!gf) return nullptr;
  try {
    return gf->Get(pos, length);
  } catch (...) {
    return nullptr;
  }
}

HRESULT AVIStreamGetFrameClose(PGETFRAME gf) {
  delete gf;
  return AVIERR_OK;
}

std::string AVIDecoderName(uint32_t fourCC) {
  const AVCodecID id = CodecFor(fourCC, 0);
  const AVCodec* c = id == AV_CODEC_ID_NONE ? nullptr : avcodec_find_decoder(id);
  return c && c->long_name ? c->long_name : "";
}

}  // namespace ts::platform
