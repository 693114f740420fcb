// Speed and size of the HAV picture codecs beside FFmpeg's lossless FFV1 and
// HuffYUV encoders, on the same generated 24-bit clips in the same run.
//
// Each benchmark codes a whole clip (first frame key, the rest delta frames
// as the HAV writer codes them) and reports frames per second and the coded
// size relative to the raw pixels ("size_ratio"); the summary gives our time
// against each peer's ("time ratio").
#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/common/Reporter.h"
#include "core/FF_HAV.h"

namespace {

using Bytes = std::vector<uint8_t>;
// One key frame and five delta frames. It stays below the gop_size of 25 set in OpenEncoder, so
// that interval does not bring a second key frame within a clip.
constexpr int kFrames = 6;

// A natural-looking clip: a sky gradient, a textured ground of smooth value
// noise, two moving shaded balls and a little sensor noise (blue, green, red).
struct Clip {
  int w, h;
  // Each entry is w * h * 3 bytes, rows packed without padding; MakeFrame and the HAV calls both
  // rely on that.
  std::vector<Bytes> frames;
};

// Makes the clip of a size on first use and keeps it, so each codec gets the same pixels and no
// timed loop pays for making them. The returned reference stays valid when another size is added,
// as std::map does not move its elements.
const Clip& GetClip(int w, int h) {
  av_log_set_level(AV_LOG_ERROR);
  static std::map<int64_t, Clip> clips;
  // Width in the upper 32 bits, height in the lower: 720 x 576 and 576 x 720 get different keys.
  int64_t key = int64_t(w) << 32 | h;
  auto it = clips.find(key);
  if (it != clips.end()) return it->second;
  Clip c{w, h, {}};
  // A fixed seed: the same pixels, and so the same coded sizes, in each run of the program.
  std::mt19937 rng(42);
  // value-noise lattice for the ground texture
  const int cell = 8, gw = w / cell + 2, gh = h / cell + 2;
  // At 720 x 576 this is 92 x 74 points. The two extra columns and rows leave room for the right
  // and lower neighbours that the blend below reads.
  std::vector<float> lattice(size_t(gw) * gh);
  for (auto& v : lattice) v = float(rng() % 1000) / 1000.0f;
  // Blends the four lattice points around (x, y) linearly, first along x, then along y. Picture
  // column 12 comes in as 12 / 8 = 1.5 and so lies halfway between lattice columns 1 and 2.
  auto noise = [&](float x, float y) {
    int ix = int(x), iy = int(y);
    float fx = x - ix, fy = y - iy;
    auto at = [&](int a, int b) { return lattice[size_t(b % gh) * gw + a % gw]; };
    float a = at(ix, iy) * (1 - fx) + at(ix + 1, iy) * fx;
    float b = at(ix, iy + 1) * (1 - fx) + at(ix + 1, iy + 1) * fx;
    return a * (1 - fy) + b * fy;
  };
  const int horizon = h * 2 / 5;
  for (int f = 0; f < kFrames; ++f) {
    Bytes px(size_t(w) * h * 3);
    // From frame to frame the first ball moves 6 pixels to the right, the second 4 to the left and
    // 2 down, while sky and ground stand still. That gives the delta frames both changed and
    // unchanged areas.
    float bx[2] = {w * 0.3f + f * 6.0f, w * 0.7f - f * 4.0f};
    float by[2] = {h * 0.55f, h * 0.7f + f * 2.0f};
    float br[2] = {h * 0.12f, h * 0.08f};
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        float r, g, b;
        if (y < horizon) {
          float t = float(y) / horizon;
          r = 90 + 80 * t;
          g = 140 + 60 * t;
          b = 230 - 20 * t;
        } else {
          float n = noise(x / float(cell), (y - horizon) / float(cell));
          r = 70 + 60 * n;
          g = 110 + 70 * n;
          b = 40 + 30 * n;
        }
        for (int k = 0; k < 2; ++k) {
          float dx = x - bx[k], dy = y - by[k], d2 = dx * dx + dy * dy;
          if (d2 < br[k] * br[k]) {
            // Full colour at the centre, falling to 0.4 of it at the rim: the first ball's red
            // goes from 220 to 88.
            float shade = 1.0f - 0.6f * std::sqrt(d2) / br[k];
            r = k ? 40 * shade : 220 * shade;
            g = k ? 90 * shade : 60 * shade;
            b = k ? 200 * shade : 50 * shade;
          }
        }
        // One pixel in four draws a value of -1, 0 or 1, so about one in six really changes. The
        // generator runs on from frame to frame, so even the still areas differ slightly between
        // frames.
        int noiseAdd = (rng() & 3) == 0 ? int(rng() % 3) - 1 : 0;
        uint8_t* p = &px[(size_t(y) * w + x) * 3];
        p[0] = uint8_t(std::clamp(int(b) + noiseAdd, 0, 255));
        p[1] = uint8_t(std::clamp(int(g) + noiseAdd, 0, 255));
        p[2] = uint8_t(std::clamp(int(r) + noiseAdd, 0, 255));
      }
    }
    c.frames.push_back(std::move(px));
  }
  return clips.emplace(key, std::move(c)).first->second;
}

// kBestP uses the same coder as kBest, but on pixels that HVPredict has transformed first.
enum HavKind { kFast, kBest, kBestP };

// Codes a clip as the writer does: the previous frame's coded pixels are the
// reference, predicted pixels with BEST-P; raw when a coder returns 0.
struct HavCoded {
  std::vector<Bytes> data;  // empty entry: stored raw
  size_t bytes = 0;
};

HavCoded HavEncode(const Clip& c, HavKind kind) {
  HavCoded out;
  size_t n = size_t(c.w) * c.h * 3;
  // buf is reused for each frame and sized once for the bound of a whole picture. An empty prev
  // marks the first frame, which is coded without a reference.
  Bytes buf(ts::HVCodedBound(n)), prev, pred(n);
  for (const Bytes& f : c.frames) {
    const uint8_t* src = f.data();
    if (kind == kBestP) {
      ts::HVPredict(size_t(c.w) * c.h, f.data(), pred.data());
      src = pred.data();
    }
    bool delta = !prev.empty();
    size_t m = kind == kFast
                   ? ts::HVDCFast(src, buf.data(), buf.size(), delta ? prev.data() : nullptr, c.w, c.h, 3, delta)
                   : ts::HVDCBest(src, buf.data(), buf.size(), delta ? prev.data() : nullptr, c.w, c.h, 3, delta);
    // A return of 0 leaves an empty entry, which HavDecode takes as the sign for a raw frame. The
    // next line then counts the full n bytes, 1244160 at 720 x 576.
    out.data.emplace_back(buf.begin(), buf.begin() + long(m));
    out.bytes += m ? m : n;
    // The reference is what was given to the coder, so with kBestP it is the predicted pixels and
    // not the picture. Mixing the two would make the deltas refer to values the decoder does not
    // hold.
    prev.assign(src, src + n);
  }
  return out;
}

// Decodes the frames in order into the same dst. The decoders get no separate reference, so a
// delta frame depends on dst still holding the frame before it; dst must not be changed between
// frames.
void HavDecode(const Clip& c, HavKind kind, const HavCoded& coded, Bytes& dst, Bytes& pic) {
  size_t n = size_t(c.w) * c.h * 3;
  for (size_t i = 0; i < coded.data.size(); ++i) {
    const Bytes& d = coded.data[i];
    bool ok = true;
    if (d.empty())
      std::memcpy(dst.data(), c.frames[i].data(), n);  // stored raw
    else
      ok = kind == kFast ? ts::HVDecodeFast(d.data(), d.size(), dst.data(), c.w, c.h, 3)
                         : ts::HVDecodeBest(d.data(), d.size(), dst.data(), c.w, c.h, 3);
    if (!ok) throw std::runtime_error("decode failed");
    // The result goes to pic because dst has to keep the predicted pixels for the next delta. The
    // destination comes before the source here, the reverse of HVPredict.
    if (kind == kBestP) ts::HVUnpredict(size_t(c.w) * c.h, pic.data(), dst.data());
  }
}

void SetCounters(benchmark::State& st, const Clip& c, size_t coded) {
  double raw = double(c.w) * c.h * 3 * kFrames;
  st.counters["size_ratio"] = double(coded) / raw;
  // The library multiplies the value by the iterations and divides by the time: 10 iterations of 6
  // frames in 2 s show as 30.
  st.counters["fps"] = benchmark::Counter(double(kFrames), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_HavEncode(benchmark::State& st, HavKind kind) {
  const Clip& c = GetClip(int(st.range(0)), int(st.range(1)));
  size_t bytes = 0;
  for (auto _ : st) {
    HavCoded h = HavEncode(c, kind);
    bytes = h.bytes;
    benchmark::DoNotOptimize(h.data.data());
  }
  SetCounters(st, c, bytes);
}

void BM_HavDecode(benchmark::State& st, HavKind kind) {
  const Clip& c = GetClip(int(st.range(0)), int(st.range(1)));
  // Coded once before the loop, so only decoding is timed. Each iteration starts again at the key
  // frame, which needs nothing from the last frame left in dst.
  HavCoded h = HavEncode(c, kind);
  Bytes dst(size_t(c.w) * c.h * 3), pic(dst.size());
  for (auto _ : st) {
    HavDecode(c, kind, h, dst, pic);
    benchmark::DoNotOptimize(dst.data());
  }
  SetCounters(st, c, h.bytes);
}

// ---- FFmpeg lossless encoders ---------------------------------------------

struct AvCodecRun {
  // Serves for both lookups, so FFmpeg must have an encoder and a decoder of this name.
  const char* name;
  AVPixelFormat fmt;  // bgr0 for FFV1, rgb24 for HuffYUV
};

// Frees the context on each way out, including the exceptions thrown while opening or encoding; a
// null ctx is allowed.
struct AvCtx {
  AVCodecContext* ctx = nullptr;
  ~AvCtx() { avcodec_free_context(&ctx); }
};

// Copies a packed picture into a new frame that the caller must free; AvInput does so here.
AVFrame* MakeFrame(const Clip& c, const Bytes& bgr, AVPixelFormat fmt) {
  AVFrame* fr = av_frame_alloc();
  fr->format = fmt;
  fr->width = c.w;
  fr->height = c.h;
  if (av_frame_get_buffer(fr, 32) < 0) throw std::runtime_error("av_frame_get_buffer");
  for (int y = 0; y < c.h; ++y) {
    const uint8_t* s = &bgr[size_t(y) * c.w * 3];
    // FFmpeg may pad its rows, so each one is found through linesize. A 720 pixel rgb24 row has
    // 2160 bytes, which is not a multiple of the 32 asked for.
    uint8_t* d = fr->data[0] + size_t(y) * fr->linesize[0];
    for (int x = 0; x < c.w; ++x, s += 3) {
      if (fmt == AV_PIX_FMT_BGR0) {
        d[0] = s[0], d[1] = s[1], d[2] = s[2], d[3] = 0, d += 4;
      } else {
        d[0] = s[2], d[1] = s[1], d[2] = s[0], d += 3;
      }
    }
  }
  return fr;
}

void OpenEncoder(AvCtx& e, const AvCodecRun& run, const Clip& c) {
  const AVCodec* codec = avcodec_find_encoder_by_name(run.name);
  if (!codec) throw std::runtime_error(std::string("no encoder ") + run.name);
  e.ctx = avcodec_alloc_context3(codec);
  e.ctx->width = c.w;
  e.ctx->height = c.h;
  e.ctx->pix_fmt = run.fmt;
  // One tick per picture at 25 fps, which is why AvEncode can simply count pts up by one.
  e.ctx->time_base = AVRational{1, 25};
  e.ctx->thread_count = 1;  // like the HAV coders
  e.ctx->gop_size = 25;
  if (avcodec_open2(e.ctx, codec, nullptr) < 0) throw std::runtime_error("avcodec_open2");
}

// Encodes the clip; returns the packets.
std::vector<Bytes> AvEncode(const AvCodecRun& run, const Clip& c, const std::vector<AVFrame*>& frames,
                            Bytes* extradata) {
  AvCtx e;
  OpenEncoder(e, run, c);
  std::vector<Bytes> pkts;
  AVPacket* pkt = av_packet_alloc();
  // Takes the packets that are ready. The loop ends both when the encoder wants more input and
  // when it is finished. The bytes are copied first, since the unref gives up the packet's buffer.
  auto drain = [&] {
    while (avcodec_receive_packet(e.ctx, pkt) == 0) {
      pkts.emplace_back(pkt->data, pkt->data + pkt->size);
      av_packet_unref(pkt);
    }
  };
  int64_t pts = 0;
  for (AVFrame* fr : frames) {
    fr->pts = pts++;
    if (avcodec_send_frame(e.ctx, fr) < 0) throw std::runtime_error("send_frame");
    drain();
  }
  // A null frame tells the encoder that the input has ended, so that the second drain also gets
  // packets it was still holding back.
  avcodec_send_frame(e.ctx, nullptr);
  drain();
  av_packet_free(&pkt);
  // Has to be copied before e goes out of scope and frees the context. HuffYUV keeps its code
  // tables here, and its decoder cannot work without them.
  if (extradata && e.ctx->extradata) extradata->assign(e.ctx->extradata, e.ctx->extradata + e.ctx->extradata_size);
  return pkts;
}

struct AvInput {
  std::vector<AVFrame*> frames;
  ~AvInput() {
    for (AVFrame* f : frames) av_frame_free(&f);
  }
};

void BM_AvEncode(benchmark::State& st, AvCodecRun run) {
  const Clip& c = GetClip(int(st.range(0)), int(st.range(1)));
  AvInput in;  // converted outside the timing
  for (const Bytes& f : c.frames) in.frames.push_back(MakeFrame(c, f, run.fmt));
  size_t bytes = 0;
  for (auto _ : st) {
    std::vector<Bytes> pkts = AvEncode(run, c, in.frames, nullptr);
    // Reset in each iteration, so the size is that of one clip and not the sum over the
    // iterations.
    bytes = 0;
    for (auto& p : pkts) bytes += p.size();
  }
  SetCounters(st, c, bytes);
}

// The clip is encoded once, untimed. Each iteration then opens a fresh decoder, so the time
// includes opening and closing it.
void BM_AvDecode(benchmark::State& st, AvCodecRun run) {
  const Clip& c = GetClip(int(st.range(0)), int(st.range(1)));
  AvInput in;
  for (const Bytes& f : c.frames) in.frames.push_back(MakeFrame(c, f, run.fmt));
  Bytes extra;
  std::vector<Bytes> pkts = AvEncode(run, c, in.frames, &extra);
  size_t bytes = 0;
  for (auto& p : pkts) bytes += p.size();
  const AVCodec* codec = avcodec_find_decoder_by_name(run.name);
  AVFrame* out = av_frame_alloc();
  AVPacket* pkt = av_packet_alloc();
  for (auto _ : st) {
    AvCtx d;
    d.ctx = avcodec_alloc_context3(codec);
    d.ctx->width = c.w;
    d.ctx->height = c.h;
    d.ctx->pix_fmt = run.fmt;
    d.ctx->thread_count = 1;
    if (!extra.empty()) {
      // The context frees this block itself, so it must come from FFmpeg's allocator. The zeroed
      // padding is there because the bitstream readers may read past the end of the data.
      d.ctx->extradata = static_cast<uint8_t*>(av_mallocz(extra.size() + AV_INPUT_BUFFER_PADDING_SIZE));
      std::memcpy(d.ctx->extradata, extra.data(), extra.size());
      d.ctx->extradata_size = int(extra.size());
    }
    if (avcodec_open2(d.ctx, codec, nullptr) < 0) throw std::runtime_error("open decoder");
    for (Bytes& p : pkts) {
      // The vectors lack the padding FFmpeg requires behind packet data; av_new_packet adds it.
      av_new_packet(pkt, int(p.size()));
      std::memcpy(pkt->data, p.data(), p.size());
      avcodec_send_packet(d.ctx, pkt);
      av_packet_unref(pkt);
      while (avcodec_receive_frame(d.ctx, out) == 0) av_frame_unref(out);
    }
  }
  av_packet_free(&pkt);
  av_frame_free(&out);
  SetCounters(st, c, bytes);
}

// The two arguments become the end of the benchmark's name, as in BM_HavEncode/FAST/720/576.
void Sizes(benchmark::internal::Benchmark* b) {
  b->Args({720, 576})->Args({1920, 1080})->Unit(benchmark::kMillisecond);
}

const AvCodecRun kFFV1{"ffv1", AV_PIX_FMT_BGR0};
const AvCodecRun kHuffYUV{"huffyuv", AV_PIX_FMT_RGB24};

BENCHMARK_CAPTURE(BM_HavEncode, FAST, kFast)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_HavEncode, BEST, kBest)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_HavEncode, BEST_P, kBestP)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_AvEncode, FFV1, kFFV1)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_AvEncode, HuffYUV, kHuffYUV)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_HavDecode, FAST, kFast)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_HavDecode, BEST, kBest)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_HavDecode, BEST_P, kBestP)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_AvDecode, FFV1, kFFV1)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_AvDecode, HuffYUV, kHuffYUV)->Apply(Sizes);

}  // namespace

int main(int argc, char** argv) {
  ts::bench::Reporter reporter;
  // Registers 24 ratios: 2 sizes, 2 steps, 3 HAV kinds and 2 peers. The names put together here
  // must match the registered ones exactly, or the summary shows the ratio as not measured.
  for (const char* size : {"720/576", "1920/1080"})
    for (const char* step : {"Encode", "Decode"})
      for (const char* ours : {"FAST", "BEST", "BEST_P"})
        for (const char* peer : {"FFV1", "HuffYUV"})
          reporter.TimeRatio(std::string("HAV ") + ours + " / " + peer + " " + step + " " + size,
                             std::string("BM_Hav") + step + "/" + ours + "/" + size,
                             std::string("BM_Av") + step + "/" + peer + "/" + size);
  return ts::bench::RunBenchmarks(argc, argv, reporter);
}
