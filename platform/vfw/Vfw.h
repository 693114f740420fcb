// AVI files: the AVIFile calls the AVI module makes, over our own RIFF AVI
// reader and writer. Reading takes AVI 1.0 (idx1, 'rec ' lists, or a walk
// of 'movi' when there is no index) and OpenDML (indx, ix##, AVIX parts),
// and addresses every sample exactly: a video sample is one chunk (an empty
// chunk repeats the frame before it), a sound sample one chunk or
// sample-size bytes. Frames come out as packed DIBs: uncompressed ones as
// stored, others decoded through libavcodec. Writing makes AVI 1.0 files,
// compressed streams encode through libavcodec.
// Nothing here throws; results are the AVIERR numbers below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace ts::platform {

using HRESULT = uint32_t;

inline constexpr HRESULT AVIERR_OK = 0;
inline constexpr HRESULT AVIERR_UNSUPPORTED = 0x80044065;
inline constexpr HRESULT AVIERR_BADFORMAT = 0x80044066;
inline constexpr HRESULT AVIERR_MEMORY = 0x80044067;
inline constexpr HRESULT AVIERR_INTERNAL = 0x80044068;
inline constexpr HRESULT AVIERR_BADFLAGS = 0x80044069;
inline constexpr HRESULT AVIERR_BADPARAM = 0x8004406A;
inline constexpr HRESULT AVIERR_BADSIZE = 0x8004406B;
inline constexpr HRESULT AVIERR_BADHANDLE = 0x8004406C;
inline constexpr HRESULT AVIERR_FILEREAD = 0x8004406D;
inline constexpr HRESULT AVIERR_FILEWRITE = 0x8004406E;
inline constexpr HRESULT AVIERR_FILEOPEN = 0x8004406F;
inline constexpr HRESULT AVIERR_COMPRESSOR = 0x80044070;
inline constexpr HRESULT AVIERR_NOCOMPRESSOR = 0x80044071;
inline constexpr HRESULT AVIERR_READONLY = 0x80044072;
inline constexpr HRESULT AVIERR_NODATA = 0x80044073;
inline constexpr HRESULT AVIERR_BUFFERTOOSMALL = 0x80044074;
inline constexpr HRESULT AVIERR_CANTCOMPRESS = 0x80044075;

constexpr uint32_t VfwFourCC(char a, char b, char c, char d) {
  return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}
inline constexpr uint32_t streamtypeVIDEO = VfwFourCC('v', 'i', 'd', 's');
inline constexpr uint32_t streamtypeAUDIO = VfwFourCC('a', 'u', 'd', 's');

// File open modes.
inline constexpr uint32_t OF_READ = 0x0000, OF_WRITE = 0x0001, OF_CREATE = 0x1000;
// Sample flags.
inline constexpr uint32_t AVIIF_LIST = 0x01, AVIIF_KEYFRAME = 0x10;
// AVIStreamRead: as many samples as fit.
inline constexpr int64_t AVISTREAMREAD_CONVENIENT = -1;
// AVICOMPRESSOPTIONS flags.
inline constexpr uint32_t AVICOMPRESSF_INTERLEAVE = 0x01, AVICOMPRESSF_DATARATE = 0x02, AVICOMPRESSF_KEYFRAMES = 0x04,
                          AVICOMPRESSF_VALID = 0x08;

// In memory only; formats cross the calls as the bytes of a 'strf' chunk.
struct BITMAPINFOHEADER {
  uint32_t biSize = 40;
  int32_t biWidth = 0;
  int32_t biHeight = 0;
  uint16_t biPlanes = 1;
  uint16_t biBitCount = 0;
  uint32_t biCompression = 0;
  uint32_t biSizeImage = 0;
  int32_t biXPelsPerMeter = 0;
  int32_t biYPelsPerMeter = 0;
  uint32_t biClrUsed = 0;
  uint32_t biClrImportant = 0;
};
inline constexpr uint32_t BI_RGB = 0, BI_BITFIELDS = 3;
bool BmihLoad(std::span<const uint8_t> bytes, BITMAPINFOHEADER& h);
void BmihStore(const BITMAPINFOHEADER& h, std::vector<uint8_t>& out);  // appends 40 bytes
// Bytes of one frame: rows padded to 4 bytes.
int64_t DibImageBytes(int64_t width, int64_t height, int32_t bits);

struct AVIFILEINFO {
  uint32_t dwMaxBytesPerSec = 0;
  uint32_t dwFlags = 0;
  uint32_t dwCaps = 0;
  uint32_t dwStreams = 0;
  uint32_t dwSuggestedBufferSize = 0;
  uint32_t dwWidth = 0;
  uint32_t dwHeight = 0;
  uint32_t dwScale = 0;
  uint32_t dwRate = 0;
  int64_t dwLength = 0;
};

struct AVISTREAMINFO {
  uint32_t fccType = 0;
  uint32_t fccHandler = 0;
  uint32_t dwFlags = 0;
  uint32_t dwCaps = 0;
  uint16_t wPriority = 0;
  uint16_t wLanguage = 0;
  uint32_t dwScale = 0;
  uint32_t dwRate = 0;
  uint32_t dwStart = 0;
  int64_t dwLength = 0;  // samples, counted from the index
  uint32_t dwInitialFrames = 0;
  uint32_t dwSuggestedBufferSize = 0;
  uint32_t dwQuality = 0;
  uint32_t dwSampleSize = 0;
  int32_t rcFrame[4] = {};  // left, top, right, bottom
  std::string szName;
};

struct AVICOMPRESSOPTIONS {
  uint32_t fccType = 0;
  uint32_t fccHandler = 0;
  uint32_t dwKeyFrameEvery = 0;
  uint32_t dwQuality = 0;  // 0..10000
  uint32_t dwBytesPerSecond = 0;
  uint32_t dwFlags = 0;
  std::vector<uint8_t> parms;  // saved compressor state (none of ours keeps one)
};

struct AviFile;
struct AviStream;
struct AviGetFrame;
using PAVIFILE = AviFile*;
using PAVISTREAM = AviStream*;
using PGETFRAME = AviGetFrame*;

HRESULT AVIFileOpen(PAVIFILE* file, const std::string& name, uint32_t mode);
// Memory form of a read-only open (fuzzing).
HRESULT AVIFileOpenMemory(PAVIFILE* file, const uint8_t* data, size_t size);
// Closes the file and every stream of it; a file being written gets its
// headers and index first (AVIERR_FILEWRITE when that fails).
HRESULT AVIFileRelease(PAVIFILE file);
HRESULT AVIFileInfo(PAVIFILE file, AVIFILEINFO& info);
// The n-th stream of the type (0 = any).
HRESULT AVIFileGetStream(PAVIFILE file, PAVISTREAM* stream, uint32_t fccType, int32_t n);
HRESULT AVIFileCreateStream(PAVIFILE file, PAVISTREAM* stream, const AVISTREAMINFO& info);
// A chunk of its own ahead of the streams' headers (the INFO list).
HRESULT AVIFileWriteData(PAVIFILE file, uint32_t ckid, const void* data, int64_t size);

// Streams belong to their file; releasing one only forgets a compressed
// stream's encoder.
HRESULT AVIStreamRelease(PAVISTREAM stream);
HRESULT AVIStreamInfo(PAVISTREAM stream, AVISTREAMINFO& info);
HRESULT AVIStreamReadFormat(PAVISTREAM stream, std::vector<uint8_t>& format);
int64_t AVIStreamLength(PAVISTREAM stream);
// Whole samples from start: at most `samples` (or as many as fit with
// AVISTREAMREAD_CONVENIENT) that fit into bufSize. A null buffer only
// reports the bytes the samples need.
HRESULT AVIStreamRead(PAVISTREAM stream, int64_t start, int64_t samples, void* buf, int64_t bufSize, int64_t* bytes,
                      int64_t* samplesRead);
// The key frame at or before pos (video).
int64_t AVIStreamPrevKeyFrame(PAVISTREAM stream, int64_t pos);

HRESULT AVIStreamSetFormat(PAVISTREAM stream, int64_t pos, const void* format, int64_t size);
HRESULT AVIStreamWrite(PAVISTREAM stream, int64_t start, int64_t samples, const void* buf, int64_t size, uint32_t flags,
                       int64_t* samplesWritten, int64_t* bytesWritten);
// A stream that compresses the bottom-up DIBs written to it into source (a
// full-frames handler gives source itself).
HRESULT AVIMakeCompressedStream(PAVISTREAM* compressed, PAVISTREAM source, const AVICOMPRESSOPTIONS& options);

// Frames of a video stream as packed DIBs (header, palette, bottom-up rows).
PGETFRAME AVIStreamGetFrameOpen(PAVISTREAM stream, const BITMAPINFOHEADER* wanted);
// The frame at pos; valid until the next call or the close. Null on failure.
const uint8_t* AVIStreamGetFrame(PGETFRAME gf, int64_t pos, size_t* length);
HRESULT AVIStreamGetFrameClose(PGETFRAME gf);
// The libavcodec decoder's name for a picture FourCC ("" when none).
std::string AVIDecoderName(uint32_t fourCC);

// Largest file the writer makes (4 GiB - 1 by default); tests lower it.
void AviSetWriteLimit(uint64_t bytes);

}  // namespace ts::platform
