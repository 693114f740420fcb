// Decoder open and clear: the stdio file belongs to vorbisfile after a successful
// open and to the caller's slot otherwise; either way it is closed exactly once.
#include "sonaril.h"

#include <cstdio>
#include <cstring>

#include "SonarilSetup.h"

extern "C" {

int32_t ov_open_2(FILE** file, const char* fileName, OggVorbis_File* vf, const char* initial, long ibytes) {
  // A block that never reached vorbisfile must still be safe to clear.
  if (vf) std::memset(vf, 0, sizeof *vf);
  if (file) *file = nullptr;
  if (!file || !fileName || !vf) return -1;
  *file = std::fopen(fileName, "rb");
  if (!*file) return -1;
  const int32_t status = ov_open(*file, vf, initial, ibytes);
  if (status != 0) return status;
  if (!ts::sonaril::LinksUsable(fileno(*file), *vf)) {
    ov_clear(vf);  // closes the file it took over
    *file = nullptr;
    return OV_EBADHEADER;
  }
  // vorbisfile's open of a chained file whose first link has a single audio
  // page leaves its decoder past that link, so reading would start with the
  // second; positioning at the first sample sets it right.
  if (ov_seekable(vf) && ov_streams(vf) > 1) {
    const int seek = ov_pcm_seek(vf, 0);
    if (seek != 0) {
      ov_clear(vf);
      *file = nullptr;
      return seek;
    }
  }
  return 0;
}

int32_t ov_clear_2(FILE** file, OggVorbis_File* vf) {
  const bool held = vf && vf->datasource != nullptr;
  const int32_t status = vf ? ov_clear(vf) : 0;
  if (file) {
    if (!held && *file) std::fclose(*file);
    *file = nullptr;
  }
  return status;
}

}  // extern "C"
