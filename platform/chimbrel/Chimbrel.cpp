/*
 * Encodes 16-bit PCM into an MPEG-1 layer II file through twolame. MPACreate checks the settings,
 * prepares the encoder and opens the file; MPASave feeds samples in chunks and MPAClose flushes
 * what the encoder still holds. All encoded bytes pass through MPAEncoder::Write, whose failed
 * flag stops further encoding after the first error. Messages go to one handler shared by all
 * encoders.
 */
#include "platform/chimbrel/Chimbrel.h"

#include <fcntl.h>
#include <twolame.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace ts::platform::chimbrel {

namespace {

ExternMessageHandler gError = nullptr;

void Report(const std::string& text) {
  if (gError) gError(text.c_str());
}

// MPEG-1 layer II: the rates a mode may use.
constexpr int32_t kMonoRates[] = {32, 48, 56, 64, 80, 96, 112, 128, 160, 192};
// Both rate tables must stay in ascending order: MPALegalBitRate relies on it to settle ties
// upwards.
constexpr int32_t kStereoRates[] = {64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};

// Sample frames per encoder call and room for what they code into (at most
// five frames of 1728 bytes: 384 kbit/s at 32 kHz).
constexpr int32_t kChunk = 4608;
// Five frames of 1728 bytes make 8640, so one call's output fits.
constexpr int kOutBytes = 16384;

}  // namespace

struct MPAEncoder {
  twolame_options* opts = nullptr;
  FILE* file = nullptr;
  std::string name;
  int32_t channels = 0;
  bool failed = false;
  unsigned char out[kOutBytes];

  // Either pointer may still be null, so MPACreate can delete a half-built encoder on any of its
  // error paths.
  ~MPAEncoder() {
    if (opts) twolame_close(&opts);
    if (file) std::fclose(file);
  }

  // n is twolame's result: a negative value is an error, otherwise the number of bytes in out.
  // Zero is a success that writes nothing, as when the samples do not yet fill a frame.
  bool Write(int n) {
    if (n < 0) {
      Report("MPEG audio encoder failed on " + name);
      failed = true;
      return false;
    }
    if (std::fwrite(out, 1, size_t(n), file) != size_t(n)) {
      Report("Cannot write the MPEG audio stream " + name + ": " + std::strerror(errno));
      failed = true;
      return false;
    }
    return true;
  }
};

void PLVXErrorFuncSet(ExternMessageHandler handler) { gError = handler; }

int32_t MPALegalBitRate(int32_t mode, int32_t kbits) {
  const int32_t* first = mode == 3 ? std::begin(kMonoRates) : std::begin(kStereoRates);
  const int32_t* last = mode == 3 ? std::end(kMonoRates) : std::end(kStereoRates);
  // Since <= lets a later, higher rate replace an equally near one, mono 72 lies 8 from both 64
  // and 80 and gives 80. Requests outside the table end at its first or last rate.
  int32_t best = *first;
  for (const int32_t* r = first; r != last; ++r)
    if (std::abs(int64_t(*r) - kbits) <= std::abs(int64_t(best) - kbits)) best = *r;
  return best;
}

int32_t MPACreate(MPAEncoder** state, const char* fileName, const MPAEncParams* params) {
  if (!state) return 0;
  *state = nullptr;
  if (!fileName || !params) return 0;
  const MPAEncParams& p = *params;
  if (p.layer != 2 || (p.mode != 0 && p.mode != 3) ||
      (p.sampleRate != 32000 && p.sampleRate != 44100 && p.sampleRate != 48000)) {
    Report("MPEG audio encoder: only layer II, mono or stereo, at 32, 44.1 or 48 kHz");
    return 0;
  }
  auto* e = new (std::nothrow) MPAEncoder;
  if (!e) return 0;
  e->name = fileName;
  e->channels = p.mode == 3 ? 1 : 2;
  e->opts = twolame_init();
  if (!e->opts) {
    Report("MPEG audio encoder: out of memory");
    delete e;
    return 0;
  }
  twolame_set_num_channels(e->opts, e->channels);
  twolame_set_mode(e->opts, p.mode == 3 ? TWOLAME_MONO : TWOLAME_STEREO);
  twolame_set_in_samplerate(e->opts, p.sampleRate);
  twolame_set_out_samplerate(e->opts, p.sampleRate);
  twolame_set_version(e->opts, TWOLAME_MPEG1);
  twolame_set_bitrate(e->opts, MPALegalBitRate(p.mode, p.bitRate));
  twolame_set_verbosity(e->opts, 0);
  if (twolame_init_params(e->opts) != 0) {
    Report("MPEG audio encoder refused its settings");
    delete e;
    return 0;
  }
  // Opened only after twolame has accepted the settings, so a refused request does not truncate an
  // existing file.
  const int fd = ::open(fileName, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0 || !(e->file = ::fdopen(fd, "wb"))) {
    if (fd >= 0) ::close(fd);
    Report(std::string("Cannot create the MPEG audio stream ") + fileName + ": " + std::strerror(errno));
    delete e;
    return 0;
  }
  *state = e;
  return 1;
}

int32_t MPASave(MPAEncoder* state, const int16_t* pcm, int32_t frames) {
  if (!state || state->failed || frames < 0 || (frames > 0 && !pcm)) return 0;
  for (int32_t done = 0; done < frames;) {
    // 10000 frames go in as 4608, 4608 and 784.
    const int32_t n = std::min(kChunk, frames - done);
    // twolame takes a non-const buffer but only reads it
    short* in = const_cast<short*>(reinterpret_cast<const short*>(pcm + int64_t(done) * state->channels));
    if (!state->Write(twolame_encode_buffer_interleaved(state->opts, in, n, state->out, kOutBytes))) return 0;
    done += n;
  }
  return 1;
}

int32_t MPAClose(MPAEncoder* state) {
  if (!state) return 0;
  // After an earlier failure the flush is skipped, but the file is still closed and the state
  // freed.
  bool ok = !state->failed && state->Write(twolame_encode_flush(state->opts, state->out, kOutBytes));
  FILE* f = state->file;
  state->file = nullptr;
  // fclose writes out stdio's buffer, so a full disk may show only here. The pointer was cleared
  // first so that the destructor does not close the file again.
  if (std::fclose(f) != 0 && ok) {
    Report("Cannot write the MPEG audio stream " + state->name + ": " + std::strerror(errno));
    ok = false;
  }
  delete state;
  return ok ? 1 : 0;
}

}  // namespace ts::platform::chimbrel
