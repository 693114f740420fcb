/*
 * Encodes pictures pulled from a callback into an MPEG-1 or MPEG-2 video stream file. The caller
 * installs the callbacks, creates a handle, raises the number of available frames and then asks
 * for one picture at a time. Each picture is converted from BGR to YUV 4:2:0 and sent to the
 * encoder, and whatever packets are ready go to the file. Closing flushes the delayed pictures,
 * adds the end code and frees the handle, so it is needed for a complete stream.
 */
#include "platform/kinepress/Kinepress.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace ts::platform::kinepress {

namespace {

// Both callbacks are shared by all encoder handles; setting one replaces it for those already
// open.
EncErrorFunc gError = nullptr;
GetImgPtrFunc gGetImg = nullptr;

void Report(const std::string& text) {
  if (gError) gError(text.c_str());
}

void ReportAv(const char* what, int err) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(err, buf, sizeof buf);
  Report(std::string(what) + ": " + buf);
}

// The MPEG frame_rate_code table as exact fractions.
bool RateOfCode(int32_t code, AVRational& rate) {
  static const AVRational kRates[9] = {{0, 1},  {24000, 1001}, {24, 1},       {25, 1}, {30000, 1001},
                                       {30, 1}, {50, 1},       {60000, 1001}, {60, 1}};
  // Entry 0 of the table is only a filler that lets the code serve as the index; code 4 gives
  // 30000/1001.
  if (code < 1 || code > 8) return false;
  rate = kRates[code];
  return true;
}

// One group of pictures every 15 with two B-pictures between references:
// the usual VCD layout, and short enough for exact seeking to stay cheap.
constexpr int kGopSize = 15;
// A B-picture refers to a later picture, so the encoder delays its output. A successful
// PutMPEGFrame may therefore write nothing yet.
constexpr int kBFrames = 2;

}  // namespace

struct MPEGEncoder {
  AVCodecContext* ctx = nullptr;
  SwsContext* sws = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* pkt = nullptr;
  FILE* file = nullptr;
  std::string name;
  int32_t width = 0, height = 0;
  int32_t available = 0;  // frames the caller has handed in
  int32_t next = 0;       // display number of the next picture to encode
  bool failed = false;    // a write failed; the stream is incomplete

  // Also cleans up a handle that CreateMPEG gave up on halfway: the pointers start as null, and
  // the libav free functions accept that.
  ~MPEGEncoder() {
    av_packet_free(&pkt);
    av_frame_free(&frame);
    sws_freeContext(sws);
    avcodec_free_context(&ctx);
    if (file) std::fclose(file);
  }

  // Writes every packet the encoder has ready.
  bool Drain() {
    for (;;) {
      const int r = avcodec_receive_packet(ctx, pkt);
      // Both codes are normal ends: EAGAIN means the encoder wants another picture first, EOF that
      // a flush has delivered everything.
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
      if (r < 0) {
        ReportAv("MPEG video encoder", r);
        return false;
      }
      const size_t n = size_t(pkt->size);
      const bool ok = std::fwrite(pkt->data, 1, n, file) == n;
      // Released before the result is examined, so the packet is let go on a failed write as well.
      av_packet_unref(pkt);
      if (!ok) {
        Report("Cannot write the MPEG video stream " + name + ": " + std::strerror(errno));
        failed = true;
        return false;
      }
    }
  }
};

void EncErrorFuncSet(EncErrorFunc func) { gError = func; }
void GetImgPtrFuncSet(GetImgPtrFunc func) { gGetImg = func; }

int32_t CreateMPEG(MPEGEncoder** handle, const char* fileName, const MPEGEncParams* params) {
  if (!handle) return 0;
  *handle = nullptr;
  if (!fileName || !params) return 0;
  const MPEGEncParams& p = *params;
  AVRational rate{};
  // both codings store 12-bit sizes in the sequence header
  if (p.width < 16 || p.height < 16 || p.width > 4095 || p.height > 4095 || !RateOfCode(p.frameRateCode, rate)) {
    Report("MPEG video encoder: invalid picture size or frame rate");
    return 0;
  }
  const AVCodec* codec = avcodec_find_encoder(p.mpeg1 ? AV_CODEC_ID_MPEG1VIDEO : AV_CODEC_ID_MPEG2VIDEO);
  if (!codec) {
    Report("MPEG video encoder not available");
    return 0;
  }
  auto* e = new (std::nothrow) MPEGEncoder;
  if (!e) return 0;
  e->name = fileName;
  e->width = p.width;
  e->height = p.height;
  e->ctx = avcodec_alloc_context3(codec);
  e->frame = av_frame_alloc();
  e->pkt = av_packet_alloc();
  if (!e->ctx || !e->frame || !e->pkt) {
    Report("MPEG video encoder: out of memory");
    delete e;
    return 0;
  }
  AVCodecContext* c = e->ctx;
  c->width = p.width;
  c->height = p.height;
  c->pix_fmt = AV_PIX_FMT_YUV420P;
  c->framerate = rate;
  // One tick lasts one picture, which allows the display number to serve as the timestamp. At
  // 30000/1001 pictures per second a tick is 1001/30000 s.
  c->time_base = av_inv_q(rate);
  c->gop_size = kGopSize;
  c->max_b_frames = kBFrames;
  c->thread_count = 1;
  c->color_range = AVCOL_RANGE_MPEG;
  c->colorspace = AVCOL_SPC_SMPTE170M;
  if (p.bitRate > 0) {
    c->bit_rate = int64_t(p.bitRate);
  } else {
    // Without a bit rate the quantiser is fixed at 3; FF_QP2LAMBDA scales it to the lambda units
    // global_quality expects.
    c->flags |= AV_CODEC_FLAG_QSCALE;
    c->global_quality = FF_QP2LAMBDA * 3;
  }
  int r = avcodec_open2(c, codec, nullptr);
  if (r < 0) {
    ReportAv("Cannot start the MPEG video encoder", r);
    delete e;
    return 0;
  }
  e->frame->format = AV_PIX_FMT_YUV420P;
  e->frame->width = p.width;
  e->frame->height = p.height;
  // BT.601 limited range, as the MPEG-1 decoder converts back
  e->sws = sws_getContext(p.width, p.height, AV_PIX_FMT_BGR24, p.width, p.height, AV_PIX_FMT_YUV420P,
                          SWS_BICUBIC | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
  if (!e->sws) {
    Report("MPEG video encoder: no colour conversion");
    delete e;
    return 0;
  }
  // Opening truncates an existing file, so it comes last, after every encoder setup step that can
  // fail.
  const int fd = ::open(fileName, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0 || !(e->file = ::fdopen(fd, "wb"))) {
    // The descriptor belongs to the FILE only once fdopen succeeds; until then it has to be closed
    // here.
    if (fd >= 0) ::close(fd);
    Report(std::string("Cannot create the MPEG video stream ") + fileName + ": " + std::strerror(errno));
    delete e;
    return 0;
  }
  *handle = e;
  return 1;
}

void SetNumFramesMPEG(MPEGEncoder* handle, int32_t frames) {
  if (handle && frames >= 0) handle->available = frames;
}

int32_t PutMPEGFrame(MPEGEncoder* handle) {
  if (!handle || handle->failed) return 0;
  MPEGEncoder& e = *handle;
  // With 3 frames available, pictures 0, 1 and 2 can be encoded and a fourth call returns 0
  // without a message.
  if (e.next >= e.available || !gGetImg) return 0;
  const uint8_t* pixels = nullptr;
  gGetImg(e.next, &pixels);
  if (!pixels) return 0;  // the caller knows why it has no such frame
  // the encoder may still hold the previous picture: each gets buffers of its own
  av_frame_unref(e.frame);
  e.frame->format = AV_PIX_FMT_YUV420P;
  e.frame->width = e.width;
  e.frame->height = e.height;
  // Alignment 0 lets the library choose the row padding, so linesize may exceed the picture width
  // and must be passed on to the conversion.
  int r = av_frame_get_buffer(e.frame, 0);
  if (r < 0) {
    ReportAv("MPEG video encoder", r);
    return 0;
  }
  const uint8_t* src[1] = {pixels};
  // The caller's rows are expected without padding: a width of 352 means 1056 bytes from one row
  // to the next.
  const int srcStride[1] = {e.width * 3};
  sws_scale(e.sws, src, srcStride, 0, e.height, e.frame->data, e.frame->linesize);
  e.frame->pts = e.next;
  r = avcodec_send_frame(e.ctx, e.frame);
  if (r < 0) {
    ReportAv("MPEG video encoder", r);
    return 0;
  }
  // Advances only once the encoder has taken the picture, so after an earlier failure the next
  // call asks for the same number again.
  ++e.next;
  return e.Drain() ? 1 : 0;
}

int32_t CloseMPEGEnc(MPEGEncoder* handle) {
  if (!handle) return 0;
  MPEGEncoder* e = handle;
  bool ok = !e->failed;
  if (ok) {
    // A null frame starts the flush; from then on the encoder accepts no more pictures and Drain
    // runs until EOF.
    const int r = avcodec_send_frame(e->ctx, nullptr);
    if (r < 0 && r != AVERROR_EOF) {
      ReportAv("MPEG video encoder", r);
      ok = false;
    }
    ok = ok && e->Drain();
  }
  if (ok) {
    // The sequence end code of MPEG video. It must follow the last picture, hence after the drain.
    static const uint8_t kSequenceEnd[4] = {0, 0, 1, 0xB7};
    ok = std::fwrite(kSequenceEnd, 1, 4, e->file) == 4;
  }
  FILE* f = e->file;
  // Cleared so that the destructor does not close the same file a second time.
  e->file = nullptr;
  // fclose writes out what is still buffered, so a full disk may show up only here and has to
  // count as a failure.
  if (std::fclose(f) != 0) ok = false;
  // A write failure inside Drain set `failed` and was already reported there.
  if (!ok && !e->failed) Report("Cannot write the MPEG video stream " + e->name + ": " + std::strerror(errno));
  delete e;
  return ok ? 1 : 0;
}

}  // namespace ts::platform::kinepress
