/*
 * Converts audio to PCM or float behind an interface shaped like the Windows Audio Compression
 * Manager. A source is either PCM already or goes through a decoder first; both paths meet in a
 * PcmConverter that appends to the stream's output queue. Each convert call takes in all of its
 * input and hands out as many whole frames as the caller's buffer holds, so output can lag behind
 * input. A header must be prepared before it is converted, and a stream must be opened first and
 * closed last.
 */
#include "platform/acm/Acm.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "base/ByteIO.h"
#include "platform/acm/AcmDecode.h"
#include "platform/acm/AcmPcm.h"

namespace ts::platform {

using acm::Decoder;
using acm::PcmConverter;
using acm::PcmLayout;

// State behind an HACMSTREAM. An opened stream has a pcm converter, while dec being null is what
// selects the PCM path. Bytes of queue before queuePos have been handed out already.
struct AcmStream {
  WAVEFORMATEX src{}, dst{};
  std::unique_ptr<Decoder> dec;       // null for a PCM source
  std::unique_ptr<PcmConverter> pcm;  // decoded or source PCM to dst
  size_t srcAlign = 0;                // PCM source frame size
  std::vector<uint8_t> partial;       // PCM source: bytes of an incomplete frame
  std::vector<uint8_t> decoded;
  std::vector<uint8_t> queue;  // converted, not yet handed out
  size_t queuePos = 0;

  size_t Queued() const { return queue.size() - queuePos; }

  // Drops input and output left from earlier data but keeps the formats, so the same stream can
  // start on new material.
  void Reset() {
    partial.clear();
    queue.clear();
    queuePos = 0;
    if (dec) dec->Reset();
    pcm->Reset();
  }

  // Moves the decoder's output on to the converter. Push counts in frames and decoded is emptied
  // afterwards, so the decoder has to deliver whole frames.
  void PushDecoded() {
    const size_t align = pcm->In().BlockAlign();
    pcm->Push(decoded.data(), decoded.size() / align, queue);
    decoded.clear();
  }

  // Takes all n bytes whatever their alignment; on the PCM path a cut-off frame waits in partial.
  // With 4-byte frames, 3 bytes waiting and 10 new ones, 1 byte completes the waiting frame, 8
  // bytes go through as two frames and 1 byte is kept.
  void Feed(const uint8_t* data, size_t n) {
    if (dec) {
      dec->Push(data, n, decoded);
      PushDecoded();
      return;
    }
    size_t pos = 0;
    if (!partial.empty()) {
      pos = std::min(srcAlign - partial.size(), n);
      partial.insert(partial.end(), data, data + pos);
      // The input was too short to complete the frame and is now wholly in partial.
      if (partial.size() < srcAlign) return;
      pcm->Push(partial.data(), 1, queue);
      partial.clear();
    }
    const size_t frames = (n - pos) / srcAlign;
    pcm->Push(data + pos, frames, queue);
    pos += frames * srcAlign;
    partial.assign(data + pos, data + n);
  }

  // The decoder is flushed before the converter, because its last samples still have to pass
  // through the converter. An incomplete PCM frame is discarded.
  void End() {
    partial.clear();
    if (dec) {
      dec->Flush(decoded);
      PushDecoded();
    }
    pcm->Flush(queue);
  }
};

namespace {

// Builds the pieces of a stream; false when the pair cannot be converted.
bool Plan(const WAVEFORMATEX& src, std::span<const uint8_t> extra, PcmLayout& in, std::unique_ptr<Decoder>* dec) {
  // A PCM source needs no decoder, so dec is left as it was. Otherwise in becomes the layout that
  // the decoder puts out. Callers who only want to know whether a conversion exists pass a null
  // dec.
  if (acm::PcmLayoutOf(src, extra, in)) return true;
  uint16_t tag = src.wFormatTag;
  std::span<const uint8_t> codecExtra = extra;
  if (tag == WAVE_FORMAT_EXTENSIBLE) {
    tag = acm::ExtensibleSubTag(extra);
    // An extensible format begins its extra bytes with 22 of its own: 2 for valid bits, 4 for the
    // channel mask and 16 for the sub-format GUID. The codec's data follows them. The minimum
    // keeps subspan in range when fewer bytes are present.
    codecExtra = extra.subspan(std::min<size_t>(22, extra.size()));
  }
  auto d = Decoder::Create(tag, src, codecExtra);
  if (!d) return false;
  in = d->Out();
  if (dec) *dec = std::move(d);
  return true;
}

// Derives the dependent fields from channels, rate and sample size. For 16-bit stereo at 44100 Hz
// this gives a block of 4 bytes and 176400 bytes per second.
void Complete(WAVEFORMATEX& f) {
  f.nBlockAlign = uint16_t(f.nChannels * (f.wBitsPerSample / 8));
  f.nAvgBytesPerSec = f.nSamplesPerSec * f.nBlockAlign;
  f.cbSize = 0;
}

// Turns exceptions into result codes so that none leaves the ACM-style functions through the
// wrapped body.
template <class F>
MMRESULT Guard(F&& f) {
  try {
    return f();
  } catch (const std::bad_alloc&) {
    return MMSYSERR_NOMEM;
  } catch (...) {
    return MMSYSERR_ERROR;
  }
}

}  // namespace

bool WaveFormatParse(std::span<const uint8_t> chunk, WAVEFORMATEX& fmt, std::span<const uint8_t>& extra) {
  // The fixed fields take 2 + 2 + 4 + 4 + 2 + 2 = 16 bytes. A shorter chunk leaves fmt and extra
  // untouched.
  if (chunk.size() < 16) return false;
  ByteReader r(chunk);
  fmt.wFormatTag = r.U16();
  fmt.nChannels = r.U16();
  fmt.nSamplesPerSec = r.U32();
  fmt.nAvgBytesPerSec = r.U32();
  fmt.nBlockAlign = r.U16();
  fmt.wBitsPerSample = r.U16();
  // the size of the extra bytes is optional; a chunk may declare more than it holds
  fmt.cbSize = r.Remaining() >= 2 ? r.U16() : 0;
  // fmt.cbSize keeps the declared size, so use extra.size() for what is really there: with 50
  // declared and 32 left, extra has 32 bytes. It is a view and owns no memory.
  extra = r.View(std::min<size_t>(fmt.cbSize, r.Remaining()));
  return true;
}

// dst is both input and output: fields named by a flag are read from it as fixed wishes, and the
// others are filled from the source or its decoded layout. It is overwritten only on success.
// Without a wish for the sample size, float output gets 32 bits, PCM from a float source gets 16,
// and other PCM keeps the source's size.
MMRESULT acmFormatSuggest(const WAVEFORMATEX& src, std::span<const uint8_t> srcExtra, WAVEFORMATEX& dst,
                          uint32_t flags) {
  return Guard([&]() -> MMRESULT {
    constexpr uint32_t kKnown = ACM_FORMATSUGGESTF_WFORMATTAG | ACM_FORMATSUGGESTF_NCHANNELS |
                                ACM_FORMATSUGGESTF_NSAMPLESPERSEC | ACM_FORMATSUGGESTF_WBITSPERSAMPLE;
    if (flags & ~kKnown) return MMSYSERR_INVALFLAG;
    PcmLayout in;
    if (!Plan(src, srcExtra, in, nullptr)) return ACMERR_NOTPOSSIBLE;
    WAVEFORMATEX s;
    s.wFormatTag = (flags & ACM_FORMATSUGGESTF_WFORMATTAG) ? dst.wFormatTag : WAVE_FORMAT_PCM;
    if (s.wFormatTag != WAVE_FORMAT_PCM && s.wFormatTag != WAVE_FORMAT_IEEE_FLOAT) return ACMERR_NOTPOSSIBLE;
    s.nChannels = (flags & ACM_FORMATSUGGESTF_NCHANNELS) ? dst.nChannels : in.channels;
    s.nSamplesPerSec = (flags & ACM_FORMATSUGGESTF_NSAMPLESPERSEC) ? dst.nSamplesPerSec : in.rate;
    if (flags & ACM_FORMATSUGGESTF_WBITSPERSAMPLE)
      s.wBitsPerSample = dst.wBitsPerSample;
    else if (s.wFormatTag == WAVE_FORMAT_IEEE_FLOAT)
      s.wBitsPerSample = 32;
    else
      s.wBitsPerSample = in.isFloat ? 16 : uint16_t(in.bytes * 8);
    Complete(s);
    PcmLayout out;
    if (!acm::PcmLayoutOf(s, {}, out) || !PcmConverter::Possible(in, out)) return ACMERR_NOTPOSSIBLE;
    dst = s;
    return MMSYSERR_NOERROR;
  });
}

// A query runs the same checks, including creating the decoder, but stores no handle, so phas may
// be null then. On success the caller owns the stream and must pass it to acmStreamClose; on
// failure *phas is not written.
MMRESULT acmStreamOpen(HACMSTREAM* phas, const WAVEFORMATEX& src, std::span<const uint8_t> srcExtra,
                       const WAVEFORMATEX& dst, uint32_t flags) {
  return Guard([&]() -> MMRESULT {
    if (flags & ~(ACM_STREAMOPENF_QUERY | ACM_STREAMOPENF_NONREALTIME)) return MMSYSERR_INVALFLAG;
    const bool query = flags & ACM_STREAMOPENF_QUERY;
    if (!query && !phas) return MMSYSERR_INVALPARAM;
    PcmLayout in, out;
    if (!acm::PcmLayoutOf(dst, {}, out)) return ACMERR_NOTPOSSIBLE;
    auto s = std::make_unique<AcmStream>();
    if (!Plan(src, srcExtra, in, &s->dec)) return ACMERR_NOTPOSSIBLE;
    if (!PcmConverter::Possible(in, out)) return ACMERR_NOTPOSSIBLE;
    if (query) return MMSYSERR_NOERROR;
    s->src = src;
    s->dst = dst;
    s->srcAlign = in.BlockAlign();
    s->pcm = std::make_unique<PcmConverter>(in, out);
    *phas = s.release();
    return MMSYSERR_NOERROR;
  });
}

// With non-zero flags the stream is not deleted and still belongs to the caller.
MMRESULT acmStreamClose(HACMSTREAM has, uint32_t flags) {
  if (!has) return MMSYSERR_INVALHANDLE;
  if (flags) return MMSYSERR_INVALFLAG;
  delete has;
  return MMSYSERR_NOERROR;
}

// Converts between source and destination byte counts, taking into account what the stream already
// holds. The sums use 64 bits, and a result beyond 32 bits is reported as not possible instead of
// being cut off.
MMRESULT acmStreamSize(HACMSTREAM has, uint32_t input, uint32_t* output, uint32_t flags) {
  if (!has) return MMSYSERR_INVALHANDLE;
  if (!output) return MMSYSERR_INVALPARAM;
  return Guard([&]() -> MMRESULT {
    const size_t dstAlign = has->pcm->Out().BlockAlign();
    uint64_t r;
    if (flags == ACM_STREAMSIZEF_SOURCE) {
      // Waiting bytes count as input: 2 in partial plus 10 new ones make 3 frames of 4 bytes.
      const uint64_t frames =
          has->dec ? has->dec->FramesFor(input) : (has->partial.size() + uint64_t(input)) / has->srcAlign;
      r = has->pcm->OutputFor(frames) * dstAlign + has->Queued();
    } else if (flags == ACM_STREAMSIZEF_DESTINATION) {
      const uint64_t queuedFrames = has->Queued() / dstAlign;
      const uint64_t want = input / dstAlign;
      // Queued frames lower the need for input. For 4096 bytes of 4-byte frames with 1024 bytes
      // queued, 1024 - 256 = 768 frames are still to be produced.
      const uint64_t frames = has->pcm->InputFor(want > queuedFrames ? want - queuedFrames : 0);
      if (has->dec) {
        r = has->dec->BytesFor(frames);
      } else {
        const uint64_t bytes = frames * has->srcAlign;
        r = bytes > has->partial.size() ? bytes - has->partial.size() : 0;
      }
    } else {
      return MMSYSERR_INVALFLAG;
    }
    if (r > std::numeric_limits<uint32_t>::max()) return ACMERR_NOTPOSSIBLE;
    *output = uint32_t(r);
    return MMSYSERR_NOERROR;
  });
}

MMRESULT acmStreamPrepareHeader(HACMSTREAM has, ACMSTREAMHEADER* hdr, uint32_t flags) {
  if (!has) return MMSYSERR_INVALHANDLE;
  if (!hdr || hdr->cbStruct < sizeof(ACMSTREAMHEADER)) return MMSYSERR_INVALPARAM;
  if (flags) return MMSYSERR_INVALFLAG;
  // A null buffer is fine as long as its length is zero, which allows calls that only drain or
  // only feed the stream.
  if ((hdr->cbSrcLength && !hdr->pbSrc) || (hdr->cbDstLength && !hdr->pbDst)) return MMSYSERR_INVALPARAM;
  // Assigned and not ORed, so a done mark from earlier use of the header goes away as well.
  hdr->fdwStatus = ACMSTREAMHEADER_STATUSF_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamUnprepareHeader(HACMSTREAM has, ACMSTREAMHEADER* hdr, uint32_t flags) {
  if (!has) return MMSYSERR_INVALHANDLE;
  if (!hdr || hdr->cbStruct < sizeof(ACMSTREAMHEADER)) return MMSYSERR_INVALPARAM;
  if (flags) return MMSYSERR_INVALFLAG;
  if (!(hdr->fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED)) return ACMERR_UNPREPARED;
  hdr->fdwStatus &= ~ACMSTREAMHEADER_STATUSF_PREPARED;
  return MMSYSERR_NOERROR;
}

// START resets before the input is fed and END flushes after it, so one call with both handles a
// complete sound. The block-align flag is accepted without changing the result, as cut-off frames
// are kept in any case.
MMRESULT acmStreamConvert(HACMSTREAM has, ACMSTREAMHEADER* hdr, uint32_t flags) {
  if (!has) return MMSYSERR_INVALHANDLE;
  if (!hdr || hdr->cbStruct < sizeof(ACMSTREAMHEADER)) return MMSYSERR_INVALPARAM;
  if (flags & ~(ACM_STREAMCONVERTF_BLOCKALIGN | ACM_STREAMCONVERTF_START | ACM_STREAMCONVERTF_END))
    return MMSYSERR_INVALFLAG;
  if (!(hdr->fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED)) return ACMERR_UNPREPARED;
  // Checked again because the caller may have changed the buffers since preparing the header.
  if ((hdr->cbSrcLength && !hdr->pbSrc) || (hdr->cbDstLength && !hdr->pbDst)) return MMSYSERR_INVALPARAM;
  return Guard([&]() -> MMRESULT {
    AcmStream& s = *has;
    // Cleared first, so the mark stays off if the conversion throws.
    hdr->fdwStatus &= ~ACMSTREAMHEADER_STATUSF_DONE;
    if (flags & ACM_STREAMCONVERTF_START) s.Reset();
    s.Feed(hdr->pbSrc, hdr->cbSrcLength);
    if (flags & ACM_STREAMCONVERTF_END) s.End();
    // Hand out whole frames only; the rest waits for the next call.
    const size_t align = s.pcm->Out().BlockAlign();
    // With 1000 bytes queued, room for 510 and 4-byte frames, 508 bytes are copied and 492 wait.
    const size_t take = std::min<size_t>(s.Queued(), hdr->cbDstLength) / align * align;
    if (take) std::memcpy(hdr->pbDst, s.queue.data() + s.queuePos, take);
    s.queuePos += take;
    // An empty queue is simply rewound. Otherwise the used front is removed only once it exceeds 1
    // MiB and half of the queue, so each erase moves fewer bytes than it frees and small reads do
    // not shift the data every time.
    if (s.queuePos == s.queue.size()) {
      s.queue.clear();
      s.queuePos = 0;
    } else if (s.queuePos > (size_t(1) << 20) && s.queuePos > s.queue.size() / 2) {
      s.queue.erase(s.queue.begin(), s.queue.begin() + ptrdiff_t(s.queuePos));
      s.queuePos = 0;
    }
    // Input is reported as fully used even when its output did not fit. Further calls with a
    // source length of zero fetch the rest.
    hdr->cbSrcLengthUsed = hdr->cbSrcLength;
    hdr->cbDstLengthUsed = uint32_t(take);
    hdr->fdwStatus |= ACMSTREAMHEADER_STATUSF_DONE;
    return MMSYSERR_NOERROR;
  });
}

// An unknown tag leaves name unchanged.
MMRESULT acmFormatTagName(uint32_t tag, std::string& name) {
  switch (tag) {
    case WAVE_FORMAT_PCM: name = "PCM"; break;
    case WAVE_FORMAT_ADPCM: name = "Microsoft ADPCM"; break;
    case WAVE_FORMAT_IEEE_FLOAT: name = "IEEE Float"; break;
    case WAVE_FORMAT_ALAW: name = "CCITT A-Law"; break;
    case WAVE_FORMAT_MULAW: name = "CCITT u-Law"; break;
    case WAVE_FORMAT_IMA_ADPCM: name = "IMA ADPCM"; break;
    case WAVE_FORMAT_GSM610: name = "GSM 6.10"; break;
    case WAVE_FORMAT_MPEG: name = "MPEG Layer-1/2"; break;
    case WAVE_FORMAT_MPEGLAYER3: name = "MPEG Layer-3"; break;
    case WAVE_FORMAT_EXTENSIBLE: name = "Extensible"; break;
    default: return ACMERR_NOTPOSSIBLE;
  }
  return MMSYSERR_NOERROR;
}

}  // namespace ts::platform
