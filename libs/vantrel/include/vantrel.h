/* libvantrel: MPEG-1/MPEG-2 video, MPEG audio and program streams.
 *
 * Every call returns 1 (or a non-null handle) for success and 0 for failure.
 * Pictures cross as 24-bit blue, green, red, rows top-down without gaps;
 * sound crosses as interleaved signed 16-bit little-endian samples.
 * Positions and sizes are 64-bit; the records below are the library's own
 * native layout (pointer-sized pointers), checked at compile time. */
#ifndef VANTREL_H
#define VANTREL_H

#include <stddef.h>
#include <stdint.h>

/* The library builds with hidden symbols; this marks the calls it exports. */
#if defined(VANTREL_BUILD)
#define VANTREL_API __attribute__((visibility("default")))
#else
#define VANTREL_API
#endif

#ifdef __cplusplus
#define VANTREL_STATIC_ASSERT(c, m) static_assert(c, m)
extern "C" {
#else
#define VANTREL_STATIC_ASSERT(c, m) _Static_assert(c, m)
#endif

/* What mpg_get_type finds at the start of a file. */
typedef enum MPEGStreamType {
  MPEG_TYPE_NONE = 0,  /* not recognised */
  MPEG_TYPE_VIDEO = 1, /* video elementary stream */
  MPEG_TYPE_AUDIO = 2, /* MPEG audio (layer I, II or III) */
  MPEG_TYPE_SYSTEM = 3 /* MPEG-1 or MPEG-2 program stream */
} MPEGStreamType;
VANTREL_STATIC_ASSERT(sizeof(MPEGStreamType) == 4, "MPEGStreamType is 32-bit");

/* Units of OpenProgressInfo.position and .total. */
enum { OPEN_PROGRESS_FRAMES = 1, OPEN_PROGRESS_SAMPLES = 2, OPEN_PROGRESS_BYTES = 3 };

/* Handed to the progress procedure during the index scans of an open.
 * The procedure may set cancel to stop the scan (the open then fails). */
typedef struct OpenProgressInfo {
  const char* fileName; /* the name the caller passed */
  int64_t position;     /* current position */
  int64_t total;        /* total to reach; 0 or -1 when unknown */
  double percent;       /* 0..100; -1.0 when unknown */
  int32_t done;         /* non-zero in the last call of a scan */
  int32_t cancel;       /* set non-zero by the procedure to stop */
  int32_t kind;         /* OPEN_PROGRESS_* */
  int32_t userValue;    /* the value given with the procedure */
} OpenProgressInfo;
VANTREL_STATIC_ASSERT(sizeof(OpenProgressInfo) == 48, "OpenProgressInfo layout");
VANTREL_STATIC_ASSERT(offsetof(OpenProgressInfo, position) == 8, "OpenProgressInfo layout");
VANTREL_STATIC_ASSERT(offsetof(OpenProgressInfo, total) == 16, "OpenProgressInfo layout");
VANTREL_STATIC_ASSERT(offsetof(OpenProgressInfo, percent) == 24, "OpenProgressInfo layout");
VANTREL_STATIC_ASSERT(offsetof(OpenProgressInfo, done) == 32, "OpenProgressInfo layout");
VANTREL_STATIC_ASSERT(offsetof(OpenProgressInfo, cancel) == 36, "OpenProgressInfo layout");
VANTREL_STATIC_ASSERT(offsetof(OpenProgressInfo, kind) == 40, "OpenProgressInfo layout");
VANTREL_STATIC_ASSERT(offsetof(OpenProgressInfo, userValue) == 44, "OpenProgressInfo layout");

typedef void (*OpenProgressProc)(OpenProgressInfo* info);

/* Receives the decoder's messages; one zero-terminated text. */
typedef void (*ExternMessageHandler)(const char* text);

/* ---- stream type ---- */

VANTREL_API MPEGStreamType mpg_get_type(const char* fileName);

/* ---- video ---- */

/* Owned by the caller; filled by OpenMPEG, cleared by CloseMPEG. */
typedef struct MPEGVideoHandle {
  int32_t reserved;      /* not used by the library */
  void* state;           /* decoder state, null when closed */
  int32_t width;         /* horizontal_size */
  int32_t height;        /* vertical_size */
  int32_t bytesPerPixel; /* 3 */
  int32_t bitsPerPixel;  /* 24 */
  int32_t outputWidth;   /* = width */
  int32_t outputHeight;  /* = height */
} MPEGVideoHandle;
VANTREL_STATIC_ASSERT(sizeof(MPEGVideoHandle) == 40, "MPEGVideoHandle layout");
VANTREL_STATIC_ASSERT(offsetof(MPEGVideoHandle, state) == 8, "MPEGVideoHandle layout");
VANTREL_STATIC_ASSERT(offsetof(MPEGVideoHandle, width) == 16, "MPEGVideoHandle layout");
VANTREL_STATIC_ASSERT(offsetof(MPEGVideoHandle, outputHeight) == 36, "MPEGVideoHandle layout");

VANTREL_API int32_t OpenMPEG(MPEGVideoHandle* handle, const char* fileName, int32_t reserved, OpenProgressProc progress,
                             int32_t userValue);
/* pixels: width * height * 3 bytes. 1 = next picture in display order written, 0 = end. */
VANTREL_API int32_t GetMPEGFrame(MPEGVideoHandle* handle, uint8_t* pixels);
/* 1 = the next GetMPEGFrame returns picture `frame` (0-based). */
VANTREL_API int32_t SeekMPEG(MPEGVideoHandle* handle, uint32_t frame);
VANTREL_API int32_t GetMPEGInfo(const char* fileName, int32_t* width, int32_t* height, int32_t* frameCount,
                                int32_t* frameRateCode, int32_t* bitRateValue, int32_t* mpeg2, int32_t* programStream,
                                OpenProgressProc progress, int32_t userValue);
VANTREL_API void CloseMPEG(MPEGVideoHandle* handle);
/* Replaces the process-wide message handler. */
VANTREL_API void PLVXErrorFuncSet(ExternMessageHandler handler);

/* ---- audio ---- */

typedef struct MPEGAudioInfo {
  int32_t samples;     /* total sample frames */
  int32_t rate;        /* Hz */
  int32_t channels;    /* 1 or 2 */
  int32_t bits;        /* 16 */
  int32_t block_align; /* 2 * channels */
  int32_t layer;       /* 1, 2 or 3 */
  int32_t mpeg2;       /* 1 for the low sampling frequencies */
  int32_t bit_rate;    /* kbit/s of the first frame */
} MPEGAudioInfo;
VANTREL_STATIC_ASSERT(sizeof(MPEGAudioInfo) == 32, "MPEGAudioInfo layout");
VANTREL_STATIC_ASSERT(offsetof(MPEGAudioInfo, bit_rate) == 28, "MPEGAudioInfo layout");

typedef struct MPEGAudioHandle MPEGAudioHandle; /* opaque */

VANTREL_API MPEGAudioHandle* mpg_audio_open(const char* fileName, OpenProgressProc progress, int32_t userValue);
VANTREL_API int32_t mpg_audio_info(const char* fileName, MPEGAudioInfo* info, OpenProgressProc progress,
                                   int32_t userValue);
/* 1 = the next read starts at sample frame `sample`; 0 = beyond the last frame. */
VANTREL_API int32_t mpg_audio_seek(MPEGAudioHandle* handle, uint32_t sample);
/* Returns the sample frames delivered; fewer than wanted only at the end. */
VANTREL_API int32_t mpg_audio_read(MPEGAudioHandle* handle, void* buffer, int32_t frames);
VANTREL_API void mpg_audio_close(MPEGAudioHandle* handle);

#ifdef __cplusplus
}
#endif

#endif
