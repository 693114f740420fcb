// Input: 2-byte length n, n bytes of a 'fmt ' chunk, one byte choosing the
// output format and block size, then the sound data to convert in blocks.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/acm/Acm.h"

using namespace ts::platform;

// Parses a source format from the input, has the ACM layer suggest an output format for it, and
// converts the remaining bytes block by block through one stream. A refusal before the stream
// opens ends the run, while a break inside the loop still reaches the close.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const size_t n = data[0] | (size_t(data[1]) << 8);
  if (size < 3 + n) return 0;
  WAVEFORMATEX src;
  std::span<const uint8_t> extra;
  if (!WaveFormatParse({data + 2, n}, src, extra)) return 0;
  const uint8_t sel = data[2 + n];
  const uint8_t* body = data + 3 + n;
  size_t left = size - 3 - n;

  WAVEFORMATEX dst;
  uint32_t flags = 0;
  if (sel & 1) {
    // Also a rate and channel change.
    dst.nChannels = uint16_t(1 + (sel >> 1 & 1));
    dst.nSamplesPerSec = (sel & 4) ? 8000 : 48000;
    flags = ACM_FORMATSUGGESTF_NCHANNELS | ACM_FORMATSUGGESTF_NSAMPLESPERSEC;
  }
  if (acmFormatSuggest(src, extra, dst, flags) != MMSYSERR_NOERROR) return 0;
  HACMSTREAM h = nullptr;
  if (acmStreamOpen(&h, src, extra, dst, ACM_STREAMOPENF_NONREALTIME) != MMSYSERR_NOERROR) return 0;
  // The top five bits of sel choose blocks of 1 to 3008 bytes: sel 0x10 gives 1 + 2 * 97 = 195.
  const size_t block = 1 + size_t(sel >> 3) * 97;
  uint32_t cflags = ACM_STREAMCONVERTF_START | ACM_STREAMCONVERTF_BLOCKALIGN;
  while (left > 0) {
    const size_t len = block < left ? block : left;
    uint32_t want = 0;
    if (acmStreamSize(h, uint32_t(len), &want, ACM_STREAMSIZEF_SOURCE) != MMSYSERR_NOERROR) break;
    // Stops before allocating when the reported output size exceeds 64 MiB.
    if (want > (1u << 26)) break;
    std::vector<uint8_t> out(want);
    ACMSTREAMHEADER hdr;
    hdr.pbSrc = body;
    hdr.cbSrcLength = uint32_t(len);
    hdr.pbDst = out.data();
    hdr.cbDstLength = want;
    if (acmStreamPrepareHeader(h, &hdr, 0) != MMSYSERR_NOERROR) break;
    // The block that uses up the input carries the end flag; a single-block input therefore has
    // start and end together.
    if (left == len) cflags |= ACM_STREAMCONVERTF_END;
    acmStreamConvert(h, &hdr, cflags);
    acmStreamUnprepareHeader(h, &hdr, 0);
    body += len;
    left -= len;
    cflags = ACM_STREAMCONVERTF_BLOCKALIGN;
  }
  acmStreamClose(h, 0);
  return 0;
}
