#include "platform/strandel/Strandel.h"

#include <cstdio>
#include <string>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

namespace ts::platform::strandel {

namespace {

// Input files are named through the file protocol only, so a name can never
// select a network or pipe protocol.
AVFormatContext* OpenInput(const char* name, const char* format) {
  const AVInputFormat* fmt = av_find_input_format(format);
  AVFormatContext* ic = avformat_alloc_context();
  if (!fmt || !ic) {
    avformat_free_context(ic);
    return nullptr;
  }
  ic->flags |= AVFMT_FLAG_GENPTS;
  AVDictionary* opts = nullptr;
  av_dict_set(&opts, "protocol_whitelist", "file", 0);
  const std::string url = std::string("file:") + name;
  const int r = avformat_open_input(&ic, url.c_str(), fmt, &opts);
  av_dict_free(&opts);
  if (r < 0) return nullptr;  // ic is freed by the failed open
  if (avformat_find_stream_info(ic, nullptr) < 0 || ic->nb_streams < 1) {
    avformat_close_input(&ic);
    return nullptr;
  }
  return ic;
}

struct Source {
  AVFormatContext* ic = nullptr;
  AVStream* out = nullptr;
  AVPacket* pkt = nullptr;
  bool pending = false;  // pkt holds the next packet
  bool done = false;
  int64_t lastDts = AV_NOPTS_VALUE;

  ~Source() {
    av_packet_free(&pkt);
    avformat_close_input(&ic);
  }

  // Reads the next packet of the stream; false at the end or on an error.
  bool Fill() {
    while (!pending && !done) {
      if (av_read_frame(ic, pkt) < 0) {
        done = true;
        break;
      }
      if (pkt->stream_index != 0) {
        av_packet_unref(pkt);
        continue;
      }
      // a packet without a decoding time follows the previous one
      if (pkt->dts == AV_NOPTS_VALUE) pkt->dts = pkt->pts;
      if (pkt->dts == AV_NOPTS_VALUE && lastDts != AV_NOPTS_VALUE) pkt->dts = lastDts + 1;
      if (pkt->dts == AV_NOPTS_VALUE) pkt->dts = 0;
      if (pkt->pts == AV_NOPTS_VALUE || pkt->pts < pkt->dts) pkt->pts = pkt->dts;
      if (lastDts != AV_NOPTS_VALUE && pkt->dts <= lastDts) {
        // the muxer needs rising decoding times
        const int64_t shift = lastDts + 1 - pkt->dts;
        pkt->dts += shift;
        pkt->pts += shift;
      }
      lastDts = pkt->dts;
      pending = true;
    }
    return pending;
  }
};

bool AddStream(AVFormatContext* oc, Source& s) {
  s.pkt = av_packet_alloc();
  s.out = avformat_new_stream(oc, nullptr);
  if (!s.pkt || !s.out) return false;
  const AVStream* in = s.ic->streams[0];
  if (avcodec_parameters_copy(s.out->codecpar, in->codecpar) < 0) return false;
  s.out->codecpar->codec_tag = 0;
  s.out->time_base = in->time_base;
  return true;
}

int32_t Multiplex(const char* output, const char* video, const char* sound, int32_t type, bool& opened) {
  Source v, a;
  v.ic = OpenInput(video, "mpegvideo");
  a.ic = OpenInput(sound, "mp3");
  if (!v.ic || !a.ic) return 0;
  AVFormatContext* oc = nullptr;
  if (avformat_alloc_output_context2(&oc, nullptr, type == 1 ? "vcd" : "mpeg", nullptr) < 0 || !oc) return 0;
  struct Out {
    AVFormatContext* oc;
    ~Out() {
      if (oc->pb) avio_closep(&oc->pb);
      avformat_free_context(oc);
    }
  } guard{oc};
  // VCD players read 2324-byte Mode 2 sectors; the muxer writes 2048 unless told
  if (type == 1) oc->packet_size = 2324;
  if (!AddStream(oc, v) || !AddStream(oc, a)) return 0;
  const std::string url = std::string("file:") + output;
  if (avio_open(&oc->pb, url.c_str(), AVIO_FLAG_WRITE) < 0) return 0;
  opened = true;
  if (avformat_write_header(oc, nullptr) < 0) return 0;
  Source* src[2] = {&v, &a};
  for (;;) {
    v.Fill();
    a.Fill();
    Source* next = nullptr;
    if (v.pending && a.pending) {
      next = av_compare_ts(v.pkt->dts, v.ic->streams[0]->time_base, a.pkt->dts, a.ic->streams[0]->time_base) <= 0 ? &v
                                                                                                                  : &a;
    } else if (v.pending) {
      next = &v;
    } else if (a.pending) {
      next = &a;
    } else {
      break;
    }
    const int index = next == src[0] ? 0 : 1;
    AVPacket* p = next->pkt;
    av_packet_rescale_ts(p, next->ic->streams[0]->time_base, oc->streams[index]->time_base);
    p->stream_index = index;
    p->pos = -1;
    next->pending = false;
    const int r = av_interleaved_write_frame(oc, p);  // takes the packet's reference
    if (r < 0) return 0;
  }
  if (av_write_trailer(oc) < 0) return 0;
  avio_flush(oc->pb);
  if (oc->pb->error < 0) return 0;
  if (avio_closep(&oc->pb) < 0) return 0;
  return 1;
}

}  // namespace

int32_t mpg_mplex(const char* output, const char* video, const char* sound, int32_t reserved, int32_t type) {
  if (!output || !video || !sound || reserved != 0 || (type != 0 && type != 1)) return 0;
  bool opened = false;
  const int32_t ok = Multiplex(output, video, sound, type, opened);
  // half a program stream is of no use to anyone
  if (!ok && opened) std::remove(output);
  return ok;
}

}  // namespace ts::platform::strandel
