// sonaril: Ogg Vorbis decoder open/clear over stdio files and a variable-bit-rate
// encoder from interleaved 16-bit PCM. vorbisfile's own calls (ov_info, ov_read,
// ov_pcm_seek, ov_pcm_total) come with the `sonaril` target.
#ifndef SONARIL_H
#define SONARIL_H

#include <stdint.h>
#include <stdio.h>

#include <vorbis/vorbisfile.h>

// The library builds with hidden symbols; this marks the calls it exports.
#if defined(SONARIL_BUILD)
#define SONARIL_API __attribute__((visibility("default")))
#else
#define SONARIL_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

// The encoder session; opaque, freed by ov_close.
typedef struct OggVorbis_Encoder OggVorbis_Encoder;

// Opens `fileName` for reading into the caller's file slot and decoder block (the
// block is vorbisfile's OggVorbis_File itself), ready to read every link from the
// first sample. 0 = open; -1 = the file cannot be
// opened; otherwise vorbisfile's negative status, or OV_EBADHEADER for a setup
// header whose codebooks the decoder could not use (the file is then closed and
// the slot empty). The block is emptied first, so ov_clear_2 may always follow,
// also after a failure.
SONARIL_API int32_t ov_open_2(FILE** file, const char* fileName, OggVorbis_File* vf, const char* initial, long ibytes);
// Clears the decoder and closes the file exactly once, whether the decoder took it
// over or not; empties the file slot. Returns vorbisfile's clear status (0).
SONARIL_API int32_t ov_clear_2(FILE** file, OggVorbis_File* vf);

// Creates `fileName` and writes the stream headers (comment ENCODER=Tessaloom).
// channels 1 or 2, quality on vorbisenc's VBR scale -0.1 .. 1.0. 1 = ready;
// 0 = failure, with *encoder left null.
SONARIL_API int32_t ov_create(OggVorbis_Encoder** encoder, const char* fileName, int32_t rate, int32_t channels,
                              double quality);
// Encodes interleaved signed 16-bit little-endian frames (bytes = frames x 2 x
// channels); 0 bytes ends the stream. 1 = done; 0 = a write failed (now or before),
// or bytes is not a whole number of frames (then nothing of the block is taken).
SONARIL_API int32_t ov_write(OggVorbis_Encoder* encoder, const void* pcm, int32_t bytes);
// Ends the stream, closes the file and frees the encoder. 1 = the whole file was
// written; 0 = a write or the close failed.
SONARIL_API int32_t ov_close(OggVorbis_Encoder* encoder);

#ifdef __cplusplus
}  // extern "C"

#include <type_traits>
static_assert(std::is_standard_layout_v<OggVorbis_File>, "the caller owns the decoder block as a plain OggVorbis_File");
// ov_open_2 hands the block, the initial bytes and their count to vorbisfile as
// they are, and the Ogg module calls vorbisfile's readers on the same block.
static_assert(std::is_same_v<decltype(&ov_open), int (*)(FILE*, OggVorbis_File*, const char*, long)>,
              "ov_open_2 passes its block and initial bytes to ov_open unchanged");
static_assert(std::is_same_v<decltype(&ov_read), long (*)(OggVorbis_File*, char*, int, int, int, int, int*)>,
              "the Ogg module reads through vorbisfile's ov_read on the caller's block");
#endif

#endif  // SONARIL_H
