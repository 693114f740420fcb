// Variable-bit-rate Ogg Vorbis encoder session: create (headers on disk), write
// blocks of 16-bit PCM, close.
#include "sonaril.h"

#include <sys/random.h>

#include <vorbis/vorbisenc.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

struct OggVorbis_Encoder {
  ogg_stream_state os;
  ogg_page og;
  ogg_packet op;
  vorbis_info vi;
  vorbis_comment vc;
  vorbis_dsp_state vd;
  vorbis_block vb;
  int32_t eos;  // set once the end-of-stream page is on disk
  FILE* file;
  bool failed;  // a write to the file failed; sticky
};

namespace ts::sonaril {
namespace {

// Frames handed to the analysis at one time.
constexpr int32_t kChunkFrames = 48000;

// Two files made in the same second must still get different serial numbers.
bool RandomSerial(int& serial) {
  uint32_t v = 0;
  size_t got = 0;
  auto* out = reinterpret_cast<unsigned char*>(&v);
  while (got < sizeof v) {
    const ssize_t n = getrandom(out + got, sizeof v - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += size_t(n);
  }
  serial = int(v);
  return true;
}

// stdio may take a page into its buffer and report it whole although flushing
// the buffer before it failed; the stream's error flag tells the truth.
void WritePage(OggVorbis_Encoder& e) {
  if (e.failed) return;
  if (std::fwrite(e.og.header, 1, size_t(e.og.header_len), e.file) != size_t(e.og.header_len) ||
      std::fwrite(e.og.body, 1, size_t(e.og.body_len), e.file) != size_t(e.og.body_len) || std::ferror(e.file))
    e.failed = true;
}

void Drain(OggVorbis_Encoder& e) {
  while (vorbis_analysis_blockout(&e.vd, &e.vb) == 1) {
    vorbis_analysis(&e.vb, nullptr);
    vorbis_bitrate_addblock(&e.vb);
    while (vorbis_bitrate_flushpacket(&e.vd, &e.op)) {
      ogg_stream_packetin(&e.os, &e.op);
      while (!e.eos && ogg_stream_pageout(&e.os, &e.og) != 0) {
        WritePage(e);
        if (ogg_page_eos(&e.og)) e.eos = 1;
      }
    }
  }
}

// Releases what ov_create set up, in the reverse order.
enum Stage { kInfo, kComment, kAnalysis, kStream };

void Release(OggVorbis_Encoder* e, Stage reached) {
  if (reached >= kStream) ogg_stream_clear(&e->os);
  if (reached >= kAnalysis) {
    vorbis_block_clear(&e->vb);
    vorbis_dsp_clear(&e->vd);
  }
  if (reached >= kComment) vorbis_comment_clear(&e->vc);
  vorbis_info_clear(&e->vi);
  std::free(e);
}

}  // namespace
}  // namespace ts::sonaril

extern "C" {

int32_t ov_create(OggVorbis_Encoder** encoder, const char* fileName, int32_t rate, int32_t channels, double quality) {
  using namespace ts::sonaril;
  if (!encoder) return 0;
  *encoder = nullptr;
  // vorbisenc takes a quality that is not a number and builds a stream from it.
  if (!fileName || rate <= 0 || (channels != 1 && channels != 2) || !std::isfinite(quality)) return 0;
  auto* e = static_cast<OggVorbis_Encoder*>(std::calloc(1, sizeof(OggVorbis_Encoder)));
  if (!e) return 0;

  // The encoder set-up is settled before the file is touched, so rejected
  // parameters leave an existing file alone.
  vorbis_info_init(&e->vi);
  if (vorbis_encode_init_vbr(&e->vi, channels, rate, float(quality)) != 0) {
    Release(e, kInfo);
    return 0;
  }
  vorbis_comment_init(&e->vc);
  vorbis_comment_add_tag(&e->vc, "ENCODER", "Tessaloom");
  if (vorbis_analysis_init(&e->vd, &e->vi) != 0) {
    Release(e, kComment);
    return 0;
  }
  vorbis_block_init(&e->vd, &e->vb);
  int serial = 0;
  if (!RandomSerial(serial)) {
    Release(e, kAnalysis);
    return 0;
  }
  ogg_stream_init(&e->os, serial);

  ogg_packet ident, comment, books;
  vorbis_analysis_headerout(&e->vd, &e->vc, &ident, &comment, &books);
  ogg_stream_packetin(&e->os, &ident);
  ogg_stream_packetin(&e->os, &comment);
  ogg_stream_packetin(&e->os, &books);

  e->file = std::fopen(fileName, "wb");
  if (!e->file) {
    Release(e, kStream);
    return 0;
  }
  while (ogg_stream_flush(&e->os, &e->og) != 0) WritePage(*e);
  if (e->failed) {
    std::fclose(e->file);
    Release(e, kStream);
    return 0;
  }
  *encoder = e;
  return 1;
}

int32_t ov_write(OggVorbis_Encoder* e, const void* pcm, int32_t bytes) {
  using namespace ts::sonaril;
  if (!e) return 0;
  if (e->eos) return e->failed ? 0 : 1;
  // Part of a frame would shift every later block against the channels and
  // the samples' byte pairs: refuse the block rather than drop its tail.
  if (bytes < 0 || (bytes > 0 && !pcm) || bytes % (2 * e->vi.channels) != 0) return 0;
  if (bytes == 0) {
    vorbis_analysis_wrote(&e->vd, 0);
    Drain(*e);
    return e->failed ? 0 : 1;
  }
  const int channels = e->vi.channels;
  const auto* in = static_cast<const unsigned char*>(pcm);
  int32_t frames = bytes / (2 * channels);
  while (frames > 0) {
    const int32_t n = frames < kChunkFrames ? frames : kChunkFrames;
    float** buf = vorbis_analysis_buffer(&e->vd, n);
    for (int32_t f = 0; f < n; ++f)
      for (int ch = 0; ch < channels; ++ch, in += 2) {
        const auto sample = int16_t(uint16_t(in[0] | in[1] << 8));
        buf[ch][f] = float(sample) / 32768.0f;
      }
    vorbis_analysis_wrote(&e->vd, n);
    Drain(*e);
    frames -= n;
  }
  return e->failed ? 0 : 1;
}

int32_t ov_close(OggVorbis_Encoder* e) {
  using namespace ts::sonaril;
  if (!e) return 0;
  ov_write(e, nullptr, 0);
  const bool closed = std::fclose(e->file) == 0;
  const bool ok = closed && !e->failed;
  Release(e, kStream);
  return ok ? 1 : 0;
}

}  // extern "C"
