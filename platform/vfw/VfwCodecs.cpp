// Compressor table and the encoder behind a compressed stream.
#include "platform/vfw/VfwCodecs.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/vfw/VfwEncode.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace ts::platform {

namespace {

enum SizeRule { kSame, kMultiple4 };

// One compressor on offer. The IC functions and AviEncoder::Open all reach it through Find, so
// queries and encoder setup rest on the same data.
struct CodecRow {
  uint32_t fourcc;
  // Looked up by name in the linked libavcodec; a row whose encoder is not built in acts as if it
  // were absent.
  const char* encoder;
  const char* name;
  const char* description;
  uint32_t flags;
  uint64_t depths;      // input bits taken, as 1 << bits
  int outBits;          // 0: the input's (24 or 32)
  AVPixelFormat fmt24;  // what the encoder gets for 16 and 24-bit input
  AVPixelFormat fmt32;  // and for 32-bit input
  SizeRule size;
  uint32_t keyFrames;
  uint32_t quality;
};

constexpr uint64_t D(int b) { return uint64_t(1) << b; }

// Row order is the enumeration order of ICInfo. FMP4 and DIVX share one encoder but differ in tag
// and size rule.
const CodecRow kRows[] = {
    {VfwFourCC('c', 'v', 'i', 'd'), "cinepak", "Cinepak", "Cinepak Codec by Radius", VIDCF_TEMPORAL,
     D(16) | D(24) | D(32), 24, AV_PIX_FMT_RGB24, AV_PIX_FMT_RGB24, kMultiple4, 15, 10000},
    {VfwFourCC('M', 'S', 'V', 'C'), "msvideo1", "MS-CRAM", "Microsoft Video 1", VIDCF_QUALITY | VIDCF_TEMPORAL,
     D(16) | D(24) | D(32), 16, AV_PIX_FMT_RGB555LE, AV_PIX_FMT_RGB555LE, kMultiple4, 15, 7500},
    {VfwFourCC('M', 'J', 'P', 'G'), "mjpeg", "MJPEG", "Motion JPEG", VIDCF_QUALITY | VIDCF_CRUNCH,
     D(16) | D(24) | D(32), 24, AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUVJ420P, kSame, 1, 8500},
    {VfwFourCC('F', 'M', 'P', '4'), "mpeg4", "FMP4", "MPEG-4 part 2", VIDCF_QUALITY | VIDCF_CRUNCH | VIDCF_TEMPORAL,
     D(16) | D(24) | D(32), 24, AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV420P, kSame, 250, 8500},
    {VfwFourCC('X', 'V', 'I', 'D'), "libxvid", "Xvid", "Xvid MPEG-4 codec",
     VIDCF_QUALITY | VIDCF_CRUNCH | VIDCF_TEMPORAL, D(16) | D(24) | D(32), 24, AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV420P,
     kSame, 250, 8500},
    {VfwFourCC('D', 'I', 'V', 'X'), "mpeg4", "DivX", "DivX MPEG-4 codec", VIDCF_QUALITY | VIDCF_CRUNCH | VIDCF_TEMPORAL,
     D(16) | D(24) | D(32), 24, AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV420P, kMultiple4, 250, 8500},
    {VfwFourCC('F', 'F', 'V', '1'), "ffv1", "FFV1", "FFmpeg video codec #1 (lossless)", VIDCF_TEMPORAL,
     D(16) | D(24) | D(32), 0, AV_PIX_FMT_0RGB32, AV_PIX_FMT_RGB32, kSame, 1, 10000},
    {VfwFourCC('H', 'F', 'Y', 'U'), "huffyuv", "HuffYUV", "Huffyuv lossless codec", 0, D(16) | D(24) | D(32), 0,
     AV_PIX_FMT_RGB24, AV_PIX_FMT_RGB32, kSame, 1, 10000},
};

// Makes 'cvid' and 'CVID' compare equal. The mask keeps the argument of toupper within 0..255,
// where it is defined.
uint32_t Upper(uint32_t c) {
  uint32_t r = 0;
  for (int i = 0; i < 4; ++i) r |= uint32_t(std::toupper(int((c >> (8 * i)) & 0xFF))) << (8 * i);
  return r;
}

// 'CRAM' and 'WHAM' count as 'MSVC'. Null means either an unknown code or an encoder libavcodec
// lacks; callers cannot tell which.
const CodecRow* Find(uint32_t handler) {
  uint32_t h = Upper(handler);
  if (h == VfwFourCC('C', 'R', 'A', 'M') || h == VfwFourCC('W', 'H', 'A', 'M')) h = VfwFourCC('M', 'S', 'V', 'C');
  for (const CodecRow& r : kRows)
    if (Upper(r.fourcc) == h) return avcodec_find_encoder_by_name(r.encoder) ? &r : nullptr;
  return nullptr;
}

// Nearest multiple of 4, halves going up, never below 4: 317 gives 316, 318 gives 320, 1 gives 4.
int32_t Fit(int32_t x, SizeRule rule) { return rule == kMultiple4 ? std::max((x + 2) / 4 * 4, 4) : x; }

// A negative height (a top-down DIB) is accepted, zero is not. The bit count is limited before D
// shifts by it, since a shift of 64 or more is undefined.
bool Takes(const CodecRow& r, const BITMAPINFOHEADER& in) {
  return in.biWidth > 0 && in.biHeight != 0 && in.biWidth <= 16384 && std::abs(in.biHeight) <= 16384 &&
         (in.biCompression == BI_RGB) && in.biBitCount < 32 + 1 && (r.depths & D(in.biBitCount)) != 0;
}

void Describe(const CodecRow& r, ICINFO& info) {
  info.fccType = ICTYPE_VIDEO;
  info.fccHandler = r.fourcc;
  info.dwFlags = r.flags;
  info.szName = r.name;
  info.szDescription = r.description;
  info.encoder = r.encoder;
}

int OutBits(const CodecRow& r, int inBits) { return r.outBits ? r.outBits : (inBits == 32 ? 32 : 24); }

}  // namespace

// The index counts only rows whose encoder is present, so a caller can count up from 0 without
// gaps until the result is false.
bool ICInfo(uint32_t fccType, uint32_t index, ICINFO& info) {
  if (fccType != ICTYPE_VIDEO) return false;
  for (const CodecRow& r : kRows) {
    if (!avcodec_find_encoder_by_name(r.encoder)) continue;
    if (index-- == 0) {
      Describe(r, info);
      return true;
    }
  }
  return false;
}

bool ICGetInfo(uint32_t handler, ICINFO& info) {
  const CodecRow* r = Find(handler);
  if (!r) return false;
  Describe(*r, info);
  return true;
}

// The resulting height is positive whichever way the input runs. Cinepak with 318 x -238 at 16
// bits gives 320 x 240 at 24 bits and a biSizeImage of 960 * 240 = 230400, the uncompressed size.
bool ICCompressGetFormat(uint32_t handler, const BITMAPINFOHEADER& in, BITMAPINFOHEADER& out) {
  const CodecRow* r = Find(handler);
  if (!r || !Takes(*r, in)) return false;
  out = BITMAPINFOHEADER{};
  out.biWidth = Fit(in.biWidth, r->size);
  out.biHeight = Fit(std::abs(in.biHeight), r->size);
  out.biBitCount = uint16_t(OutBits(*r, in.biBitCount));
  out.biCompression = r->fourcc;
  out.biSizeImage = uint32_t(DibImageBytes(out.biWidth, out.biHeight, out.biBitCount));
  return true;
}

// Without out, only the input is judged. With it, the size must be what ICCompressGetFormat would
// choose; the sign of the height is ignored and a bit count of 0 matches.
bool ICCompressQuery(uint32_t handler, const BITMAPINFOHEADER& in, const BITMAPINFOHEADER* out) {
  BITMAPINFOHEADER made;
  if (!ICCompressGetFormat(handler, in, made)) return false;
  return !out || (out->biWidth == made.biWidth && std::abs(out->biHeight) == made.biHeight &&
                  (out->biBitCount == made.biBitCount || out->biBitCount == 0));
}

uint32_t ICGetDefaultKeyFrameRate(uint32_t handler) {
  const CodecRow* r = Find(handler);
  return r ? r->keyFrames : 0;
}

uint32_t ICGetDefaultQuality(uint32_t handler) {
  const CodecRow* r = Find(handler);
  return r ? r->quality : 0;
}

// ---- the encoder of a compressed stream ------------------------------------

AviEncoder::~AviEncoder() {
  // These calls accept null, so an encoder whose Open stopped halfway is released the same way.
  sws_freeContext(sws);
  av_frame_free(&frame);
  av_packet_free(&pkt);
  avcodec_free_context(&ctx);
}

HRESULT AviEncoder::Open(const BITMAPINFOHEADER& input, uint32_t scale, uint32_t rate) {
  const CodecRow* r = Find(options.fccHandler);
  if (!r) return AVIERR_NOCOMPRESSOR;
  BITMAPINFOHEADER o;
  if (!ICCompressGetFormat(options.fccHandler, input, o)) return AVIERR_BADFORMAT;
  in = input;
  const AVCodec* codec = avcodec_find_encoder_by_name(r->encoder);
  ctx = codec ? avcodec_alloc_context3(codec) : nullptr;
  pkt = av_packet_alloc();
  frame = av_frame_alloc();
  if (!ctx || !pkt || !frame) return AVIERR_MEMORY;
  ctx->width = o.biWidth;
  ctx->height = o.biHeight;
  ctx->pix_fmt = in.biBitCount == 32 ? r->fmt32 : r->fmt24;
  // scale / rate is the length of a frame in seconds; with both 0 it becomes 1/25. av_reduce also
  // keeps both numbers within 65535, the largest time base denominator the MPEG-4 encoder takes:
  // 400000/10000000 becomes 1/25.
  int num = int(scale ? scale : 1), den = int(rate ? rate : 25);
  av_reduce(&num, &den, num, den, 65535);
  ctx->time_base = AVRational{num, den};
  ctx->framerate = AVRational{den, num};
  // B-frames and frame threads would hold pictures back, while Encode expects the packet right
  // after sending its picture.
  ctx->max_b_frames = 0;
  ctx->thread_count = 1;
  ctx->codec_tag = r->fourcc;
  // An interval of 0 is raised to 1, so 0 and 1 both end as a group size of 0.
  ctx->gop_size = int(std::max<uint32_t>(options.dwKeyFrameEvery, 1));
  if (ctx->gop_size == 1) ctx->gop_size = 0;  // every frame a key frame
  ctx->strict_std_compliance = FF_COMPLIANCE_UNOFFICIAL;
  ctx->sample_aspect_ratio = AVRational{1, 1};
  const bool rateGiven = (options.dwFlags & AVICOMPRESSF_DATARATE) && options.dwBytesPerSecond > 0;
  // A data rate wins over quality, but only in rows with VIDCF_CRUNCH. 150000 bytes per second
  // become 1200000 bits, with a buffer of one second.
  if (rateGiven && (r->flags & VIDCF_CRUNCH)) {
    ctx->bit_rate = int64_t(options.dwBytesPerSecond) * 8;
    ctx->rc_max_rate = ctx->bit_rate;
    ctx->rc_buffer_size = int(std::min<int64_t>(ctx->bit_rate, INT32_MAX));
    ctx->bit_rate_tolerance = int(std::min<int64_t>(ctx->bit_rate, INT32_MAX));
  } else if (r->flags & VIDCF_QUALITY) {
    // quality 10000 .. 0 as quantiser 1 .. 31
    const uint32_t q = std::min<uint32_t>(options.dwQuality, 10000);
    // The cap on q keeps the unsigned subtraction from wrapping. 8500 gives 1 + 1500 * 30 / 10000
    // = 5.
    qscale = 1 + int((10000 - q) * 30 / 10000);
    ctx->flags |= AV_CODEC_FLAG_QSCALE;
    ctx->global_quality = FF_QP2LAMBDA * qscale;
  }
  if (ctx->codec_id == AV_CODEC_ID_MJPEG) ctx->color_range = AVCOL_RANGE_JPEG;
  if (avcodec_open2(ctx, codec, nullptr) < 0) return AVIERR_COMPRESSOR;
  frame->format = ctx->pix_fmt;
  frame->width = ctx->width;
  frame->height = ctx->height;
  if (av_frame_get_buffer(frame, 0) < 0) return AVIERR_MEMORY;
  // Built after avcodec_open2, which fills in extradata. Those bytes follow the header and count
  // in biSize: 10 of them make it 50.
  outFormat.clear();
  o.biSize = 40 + uint32_t(std::max(ctx->extradata_size, 0));
  BmihStore(o, outFormat);
  if (ctx->extradata_size > 0) outFormat.insert(outFormat.end(), ctx->extradata, ctx->extradata + ctx->extradata_size);
  AVPixelFormat src = AV_PIX_FMT_BGR24;
  if (in.biBitCount == 16) src = AV_PIX_FMT_RGB555LE;
  if (in.biBitCount == 32) src = AV_PIX_FMT_BGRA;
  const int h = std::abs(in.biHeight);
  // Without full-width chroma input swscale averages RGB pixels in pairs and,
  // at an odd width, pairs the last one with what lies past the row.
  const AVPixFmtDescriptor* to = av_pix_fmt_desc_get(ctx->pix_fmt);
  const int flags = SWS_BICUBIC | (to && to->log2_chroma_w > 0 ? SWS_FULL_CHR_H_INP : 0);
  // Besides converting pixels, this stretches the picture when Fit changed its size.
  sws = sws_getContext(in.biWidth, h, src, ctx->width, ctx->height, ctx->pix_fmt, flags, nullptr, nullptr, nullptr);
  if (!sws) return AVIERR_COMPRESSOR;
  srcFormat = src;
  return AVIERR_OK;
}

// out points into pkt, so its bytes last only until the next call, which unreferences the packet
// first.
HRESULT AviEncoder::Encode(const uint8_t* dib, int64_t size, std::span<const uint8_t>& out, bool& key) {
  out = {};
  av_packet_unref(pkt);
  const int h = std::abs(in.biHeight);
  const int64_t stride = DibImageBytes(in.biWidth, 1, in.biBitCount);
  // Rows are padded to 4 bytes: 318 pixels of 24 bits take 956, not 954, so 238 rows need 227528.
  if (stride <= 0 || size < stride * h) return AVIERR_BADSIZE;
  // The encoder may still hold a reference to the last picture's buffer, which sws_scale must not
  // overwrite.
  if (av_frame_make_writable(frame) < 0) return AVIERR_MEMORY;
  // bottom-up rows: start at the last and step back
  const uint8_t* planes[4] = {in.biHeight > 0 ? dib + stride * (h - 1) : dib, nullptr, nullptr, nullptr};
  const int strides[4] = {in.biHeight > 0 ? int(-stride) : int(stride), 0, 0, 0};
  if (sws_scale(sws, planes, strides, 0, h, frame->data, frame->linesize) != ctx->height) return AVIERR_COMPRESSOR;
  // Counts pictures, matching a time base of one frame per tick.
  frame->pts = count++;
  frame->pict_type = AV_PICTURE_TYPE_NONE;
  if (qscale) frame->quality = FF_QP2LAMBDA * qscale;
  if (avcodec_send_frame(ctx, frame) < 0) return AVIERR_COMPRESSOR;
  // the codecs are set up without delay: one picture, one packet
  if (avcodec_receive_packet(ctx, pkt) < 0) return AVIERR_COMPRESSOR;
  out = {pkt->data, size_t(pkt->size)};
  key = (pkt->flags & AV_PKT_FLAG_KEY) != 0;
  return AVIERR_OK;
}

}  // namespace ts::platform
