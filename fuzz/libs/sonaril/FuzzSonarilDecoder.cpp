// Decoder open, information, reads and a seek on arbitrary bytes.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/common/MemFile.h"
#include "libs/sonaril/include/sonaril.h"

namespace {

uint32_t OggCrc(const uint8_t* p, size_t n) {
  static const auto table = [] {
    std::vector<uint32_t> t(256);
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t r = i << 24;
      for (int k = 0; k < 8; ++k) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
      t[i] = r;
    }
    return t;
  }();
  uint32_t crc = 0;
  for (size_t i = 0; i < n; ++i) crc = (crc << 8) ^ table[((crc >> 24) ^ p[i]) & 0xFF];
  return crc;
}

// Mutated pages fail their checksum and libogg drops them before the Vorbis
// decoder sees anything: give every whole page its right checksum.
void FixPageChecksums(std::vector<uint8_t>& d) {
  size_t at = 0;
  while (at + 27 <= d.size()) {
    if (std::memcmp(d.data() + at, "OggS", 4) != 0) {
      ++at;
      continue;
    }
    const size_t segments = d[at + 26];
    if (at + 27 + segments > d.size()) break;
    size_t body = 0;
    for (size_t i = 0; i < segments; ++i) body += d[at + 27 + i];
    const size_t len = 27 + segments + body;
    if (at + len > d.size()) break;
    std::memset(d.data() + at + 22, 0, 4);
    const uint32_t crc = OggCrc(d.data() + at, len);
    for (int i = 0; i < 4; ++i) d[at + 22 + size_t(i)] = uint8_t(crc >> (8 * i));
    at += len;
  }
}

}  // namespace

// libvorbisfile leaks its link tables when an open fails half way (a chained
// file whose later link is broken). The fast unwinder stops inside the
// frame-pointer-less library, so full stacks are needed for the suppression
// of that leak to match; leaks of our own code stay reported.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
extern "C" const char* __lsan_default_suppressions() { return "leak:libvorbisfile\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ts::fuzzing::MemFile file;
  std::vector<uint8_t> bytes(data, data + size);
  FixPageChecksums(bytes);
  const char* name = file.Fill(bytes.data(), bytes.size());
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
