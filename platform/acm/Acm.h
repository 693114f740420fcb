// Audio conversion streams: the small set of calls the sound units make to turn
// blocks of one wave format into another. PCM work (sample size, channel count,
// rate) is done here; compressed sound (ADPCM, G.711, GSM, MPEG audio) is
// decoded through libavcodec. A stream keeps its state between the blocks it
// is given, so converting in pieces yields exactly what one call yields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace ts::platform {

using MMRESULT = uint32_t;

// Result codes (the numbers the callers show in their error texts).
inline constexpr MMRESULT MMSYSERR_NOERROR = 0;
inline constexpr MMRESULT MMSYSERR_ERROR = 1;
inline constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
inline constexpr MMRESULT MMSYSERR_NOMEM = 7;
inline constexpr MMRESULT MMSYSERR_INVALFLAG = 10;
inline constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
inline constexpr MMRESULT ACMERR_NOTPOSSIBLE = 512;
inline constexpr MMRESULT ACMERR_BUSY = 513;
inline constexpr MMRESULT ACMERR_UNPREPARED = 514;

// Format tags.
inline constexpr uint16_t WAVE_FORMAT_PCM = 0x0001;
inline constexpr uint16_t WAVE_FORMAT_ADPCM = 0x0002;
inline constexpr uint16_t WAVE_FORMAT_IEEE_FLOAT = 0x0003;
inline constexpr uint16_t WAVE_FORMAT_ALAW = 0x0006;
inline constexpr uint16_t WAVE_FORMAT_MULAW = 0x0007;
inline constexpr uint16_t WAVE_FORMAT_IMA_ADPCM = 0x0011;
inline constexpr uint16_t WAVE_FORMAT_GSM610 = 0x0031;
inline constexpr uint16_t WAVE_FORMAT_MPEG = 0x0050;
inline constexpr uint16_t WAVE_FORMAT_MPEGLAYER3 = 0x0055;
inline constexpr uint16_t WAVE_FORMAT_EXTENSIBLE = 0xFFFE;

// The 18-byte wave format header. The cbSize bytes that follow it in a file
// (ADPCM coefficients, the extensible sub-format, ...) travel separately as
// the "extra" span of the calls below.
struct WAVEFORMATEX {
  uint16_t wFormatTag = 0;
  uint16_t nChannels = 0;
  uint32_t nSamplesPerSec = 0;
  uint32_t nAvgBytesPerSec = 0;
  uint16_t nBlockAlign = 0;
  uint16_t wBitsPerSample = 0;
  uint16_t cbSize = 0;
};

// Parses a 'fmt ' chunk (16 bytes or more) into the header and its extra
// bytes (a view into chunk, cut to what the chunk really holds). False when
// the chunk is shorter than 16 bytes.
bool WaveFormatParse(std::span<const uint8_t> chunk, WAVEFORMATEX& fmt, std::span<const uint8_t>& extra);

// acmFormatSuggest flags: keep the given field of the destination.
inline constexpr uint32_t ACM_FORMATSUGGESTF_WFORMATTAG = 0x00010000;
inline constexpr uint32_t ACM_FORMATSUGGESTF_NCHANNELS = 0x00020000;
inline constexpr uint32_t ACM_FORMATSUGGESTF_NSAMPLESPERSEC = 0x00040000;
inline constexpr uint32_t ACM_FORMATSUGGESTF_WBITSPERSAMPLE = 0x00080000;

// acmStreamOpen flags.
inline constexpr uint32_t ACM_STREAMOPENF_QUERY = 0x00000001;
inline constexpr uint32_t ACM_STREAMOPENF_NONREALTIME = 0x00000004;

// acmStreamSize flags.
inline constexpr uint32_t ACM_STREAMSIZEF_SOURCE = 0x00000000;
inline constexpr uint32_t ACM_STREAMSIZEF_DESTINATION = 0x00000001;

// acmStreamConvert flags.
inline constexpr uint32_t ACM_STREAMCONVERTF_BLOCKALIGN = 0x00000004;
inline constexpr uint32_t ACM_STREAMCONVERTF_START = 0x00000010;
inline constexpr uint32_t ACM_STREAMCONVERTF_END = 0x00000020;

// Header status bits.
inline constexpr uint32_t ACMSTREAMHEADER_STATUSF_DONE = 0x00010000;
inline constexpr uint32_t ACMSTREAMHEADER_STATUSF_PREPARED = 0x00020000;
inline constexpr uint32_t ACMSTREAMHEADER_STATUSF_INQUEUE = 0x00100000;

struct ACMSTREAMHEADER {
  uint32_t cbStruct = sizeof(ACMSTREAMHEADER);
  uint32_t fdwStatus = 0;
  uintptr_t dwUser = 0;
  const uint8_t* pbSrc = nullptr;
  uint32_t cbSrcLength = 0;
  uint32_t cbSrcLengthUsed = 0;
  uintptr_t dwSrcUser = 0;
  uint8_t* pbDst = nullptr;
  uint32_t cbDstLength = 0;
  uint32_t cbDstLengthUsed = 0;
  uintptr_t dwDstUser = 0;
};

struct AcmStream;
using HACMSTREAM = AcmStream*;

// Fills dst with the PCM (or float) format the source decodes to. The fields
// named by the flags are taken from dst as given; the others are chosen from
// the source. ACMERR_NOTPOSSIBLE when no such conversion exists.
MMRESULT acmFormatSuggest(const WAVEFORMATEX& src, std::span<const uint8_t> srcExtra, WAVEFORMATEX& dst,
                          uint32_t flags);

// Opens a conversion stream from src to dst (dst must be PCM or float).
// With ACM_STREAMOPENF_QUERY only answers whether it could, *phas untouched.
MMRESULT acmStreamOpen(HACMSTREAM* phas, const WAVEFORMATEX& src, std::span<const uint8_t> srcExtra,
                       const WAVEFORMATEX& dst, uint32_t flags);
MMRESULT acmStreamClose(HACMSTREAM has, uint32_t flags);

// By source: the destination bytes the next conversion of `input` source bytes
// yields at most, given what the stream has already seen (exact for PCM,
// ADPCM, G.711 and GSM when that conversion carries END; without it a rate
// change holds back the frames whose look-ahead is still to come. For MPEG
// audio it assumes the stated average rate, and what does not fit stays
// queued for the next conversion).
// By destination: the source bytes needed for `input` destination bytes.
MMRESULT acmStreamSize(HACMSTREAM has, uint32_t input, uint32_t* output, uint32_t flags);

MMRESULT acmStreamPrepareHeader(HACMSTREAM has, ACMSTREAMHEADER* hdr, uint32_t flags);
MMRESULT acmStreamUnprepareHeader(HACMSTREAM has, ACMSTREAMHEADER* hdr, uint32_t flags);

// Converts hdr's source block. Every source byte is taken (a partial block is
// kept for the next call); converted data beyond cbDstLength waits for the
// next call too. START resets the stream; END flushes it: the rate converter
// hands out what it held back as if silence followed, and the stream starts
// over, so a stream's conversions yield floor(N * r2 / r1) frames in all.
MMRESULT acmStreamConvert(HACMSTREAM has, ACMSTREAMHEADER* hdr, uint32_t flags);

// The display name of a format tag this converter can read.
// ACMERR_NOTPOSSIBLE for tags it does not know.
MMRESULT acmFormatTagName(uint32_t tag, std::string& name);

}  // namespace ts::platform
