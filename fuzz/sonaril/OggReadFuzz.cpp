// Decoder open, information, reads and a seek on arbitrary bytes.
#include <cstdint>

#include "fuzz/common/MemFile.h"
#include "libs/sonaril/include/sonaril.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ts::fuzzing::MemFile file;
  const char* name = file.Fill(data, size);
  FILE* fp = nullptr;
  OggVorbis_File vf;
  if (ov_open_2(&fp, name, &vf, nullptr, 0) == 0) {
    ov_info(&vf, -1);
    const ogg_int64_t total = ov_pcm_total(&vf, -1);
    char buf[4096];
    int section = 0;
    // Bounded: hostile streams may claim any length.
    for (int i = 0; i < 256 && ov_read(&vf, buf, sizeof buf, 0, 2, 1, &section) > 0; ++i) {
    }
    if (total > 0) {
      ov_pcm_seek(&vf, total / 2);
      for (int i = 0; i < 16 && ov_read(&vf, buf, sizeof buf, 0, 2, 1, &section) > 0; ++i) {
      }
    }
  }
  ov_clear_2(&fp, &vf);
  return 0;
}
