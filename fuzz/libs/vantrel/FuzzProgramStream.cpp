// The program-stream scan, both elementary-stream views and the sound over hostile packets.
#include <vector>

#include "MPEGAudio.h"
#include "ProgramStream.h"
#include "fuzz/common/MemFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // the scan only runs on what looks like a program stream
  std::vector<uint8_t> in = {0x00, 0x00, 0x01, 0xBA};
  in.insert(in.end(), data, data + size);
  static ts::fuzzing::MemFile file;
  const char* name = file.Fill(in.data(), in.size());
  ts::ps_cache_clear();  // the memory file's identity repeats between runs
  ts::ProgramStream* ps = ts::ps_open(name, nullptr, 0);
  if (!ps) return 0;
  uint8_t buf[777];
  for (int view = 0; view < 2; ++view) {
    auto read = view ? ts::ps_audio_read : ts::ps_video_read;
    auto seek = view ? ts::ps_audio_seek : ts::ps_video_seek;
    const int64_t total = view ? ts::ps_audio_size(ps) : ts::ps_video_size(ps);
    int64_t got = 0;
    size_t n;
    while ((n = read(ps, buf, sizeof buf)) > 0) got += static_cast<int64_t>(n);
    if (got > total) __builtin_trap();
    seek(ps, total / 2, 0);
    read(ps, buf, sizeof buf);
    if (seek(ps, total + 1, 0)) __builtin_trap();
  }
  ts::ps_close(ps);
  // the sound of the program stream, decoded
  ts::ps_cache_clear();
  ts::audio_cache_clear();
  if (MPEGAudioHandle* h = mpg_audio_open(name, nullptr, 0)) {
    std::vector<uint8_t> pcm(4 * 2000);
    for (int i = 0; i < 20 && mpg_audio_read(h, pcm.data(), 2000) > 0; ++i) {
    }
    mpg_audio_seek(h, 1);
    mpg_audio_read(h, pcm.data(), 100);
    mpg_audio_close(h);
  }
  return 0;
}
