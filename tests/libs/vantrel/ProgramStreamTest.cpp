/*
 * Checks the program stream code against streams whose contents are known byte for byte. Small
 * helpers join pack headers, packets and end codes into a buffer, which a test writes to a
 * temporary folder and opens with ps_open; the video and audio views must then give back exactly
 * the payloads that went in. Type detection is tested on the first bytes of a file alone. Offsets
 * past 4 GiB come from a generated source plugged in below ps_open, and streams muxed by ffmpeg
 * are compared with the tracks ffmpeg itself extracts.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "ProgramStream.h"
#include "tests/common/ToolRun.h"

namespace ts::testing {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
Bytes Fill(size_t n, uint8_t v) { return Bytes(n, v); }
// Neighbouring bytes differ by 7 modulo 256, so two zeros never meet and 0xFF is followed by 0x06.
// A payload therefore can't be taken for a start code, and a misplaced slice shows up as a
// mismatch.
Bytes Pattern(size_t n, uint8_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 7);  // no 00 00 01
  return b;
}

// HugeStream counts on this header being 12 bytes long when it places its first packet.
const Bytes kPack1 = {0x00, 0x00, 0x01, 0xBA, 0x21, 0x00, 0x01, 0x00, 0x01, 0x80, 0x1B, 0x83};
// MPEG-2 pack header with 2 stuffing bytes
const Bytes kPack2 = {0x00, 0x00, 0x01, 0xBA, 0x44, 0x00, 0x04, 0x00, 0x04, 0x01, 0x01, 0x89, 0xC3, 0xFA, 0xFF, 0xFF};
const Bytes kEnd = {0x00, 0x00, 0x01, 0xB9};

// A packet: start code, 16-bit length of header + payload.
Bytes Packet(uint8_t id, const Bytes& header, const Bytes& payload, int lengthAdjust = 0) {
  // lengthAdjust changes only the length field, never the bytes written. With kPts1 and 300
  // payload bytes the field is 305, stored as 01 31; an adjustment of -2 with no payload gives 3,
  // less than the 5 header bytes that follow.
  const int len = static_cast<int>(header.size() + payload.size()) + lengthAdjust;
  Bytes p = {0x00, 0x00, 0x01, id, static_cast<uint8_t>(len >> 8), static_cast<uint8_t>(len)};
  return Cat({p, header, payload});
}

const Bytes kPts1 = {0x21, 0x00, 0x01, 0x00, 0x01};                                   // MPEG-1 PTS
const Bytes kPtsDts1 = {0x31, 0x00, 0x01, 0x00, 0x01, 0x11, 0x00, 0x01, 0x00, 0x01};  // PTS + DTS
const Bytes kStdStuff1 = {0xFF, 0xFF, 0x40, 0x20, 0x0F};                              // stuffing, STD, none
const Bytes kPtsDts2 = {0x80, 0xC0, 0x0A, 0x31, 0x00, 0x01, 0x00, 0x01, 0x11, 0x00, 0x01, 0x00, 0x01};
// The third byte counts the header bytes after it: 8 here, for five timestamp bytes and three of
// stuffing. In kPtsDts2 it is 10, for two timestamps.
const Bytes kPts2Stuffed = {0x80, 0x80, 0x08, 0x21, 0x00, 0x01, 0x00, 0x01, 0xFF, 0xFF, 0xFF};

struct ViewBytes {
  Bytes video, audio;
};

// Reads each view from its start until a read returns 0. The last read may be short, so only the n
// bytes it delivered are appended.
ViewBytes ReadViews(ProgramStream* ps, size_t chunk) {
  ViewBytes v;
  Bytes buf(chunk);
  size_t n;
  ps_video_seek(ps, 0, 0);
  while ((n = ps_video_read(ps, buf.data(), chunk)) > 0) v.video.insert(v.video.end(), buf.begin(), buf.begin() + n);
  ps_audio_seek(ps, 0, 0);
  while ((n = ps_audio_read(ps, buf.data(), chunk)) > 0) v.audio.insert(v.audio.end(), buf.begin(), buf.begin() + n);
  return v;
}

TEST(StreamType, FirstBytesDecide) {
  struct Case {
    const char* what;
    Bytes data;
    MPEGStreamType type;
  };
  // 96 KiB of zeros set up the search limit: a sequence header starting at offset 98304 is still
  // found, while one extra zero moves it to 98305 and the answer becomes MPEG_TYPE_NONE.
  Bytes late = Fill(98304, 0x00);
  const std::vector<Case> cases = {
      {"program stream", Cat({kPack1, kEnd}), MPEG_TYPE_SYSTEM},
      {"video", {0x00, 0x00, 0x01, 0xB3, 0x16, 0x00, 0xF0, 0x15}, MPEG_TYPE_VIDEO},
      {"zeros then sync", {0x00, 0x00, 0x00, 0x00, 0xFF, 0xFB, 0x90, 0x00}, MPEG_TYPE_AUDIO},
      {"ID3", {'I', 'D', '3', 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, MPEG_TYPE_AUDIO},
      {"sync after four windows",
       {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0xFF, 0xFB, 0x90, 0x00},
       MPEG_TYPE_NONE},
      {"short", {0x00, 0x00, 0x01}, MPEG_TYPE_NONE},
      {"sequence header at the limit", Cat({late, {0x00, 0x00, 0x01, 0xB3, 0x00}}), MPEG_TYPE_VIDEO},
      {"sequence header beyond it", Cat({late, {0x00, 0x00, 0x00, 0x01, 0xB3, 0x00}}), MPEG_TYPE_NONE},
      {"after 100000 other bytes", Cat({Pattern(100000, 3), {0x00, 0x00, 0x01, 0xB3}}), MPEG_TYPE_NONE},
  };
  TempDir dir;
  for (const auto& c : cases) {
    const std::string f = dir.File("t.bin");
    WriteAll(f, c.data);
    EXPECT_EQ(StreamTypeOf(f.c_str()), c.type) << c.what;
  }
  EXPECT_EQ(StreamTypeOf(dir.File("missing").c_str()), MPEG_TYPE_NONE);
  EXPECT_EQ(StreamTypeOf(dir.File("").c_str()), MPEG_TYPE_NONE);  // the folder itself
}

// Hand-built packets: which payload bytes each header form leaves in the views.
TEST(ProgramStreamScan, PacketHeaderForms) {
  const Bytes a = Pattern(300, 1), b = Pattern(200, 2), c = Pattern(100, 3), d = Pattern(50, 4);
  struct Case {
    const char* what;
    Bytes file;
    Bytes video, audio;
  };
  const std::vector<Case> cases = {
      {"MPEG-1 PTS only", Cat({kPack1, Packet(0xE0, kPts1, a), kEnd}), a, {}},
      {"MPEG-1 PTS and DTS", Cat({kPack1, Packet(0xE0, kPtsDts1, a), Packet(0xC0, kPts1, b), kEnd}), a, b},
      {"MPEG-1 STD buffer and stuffing", Cat({kPack1, Packet(0xC0, kStdStuff1, c), kEnd}), {}, c},
      {"MPEG-2 PTS and DTS",
       Cat({kPack2, Packet(0xE0, kPtsDts2, a), Packet(0xE0, kPtsDts2, b), kEnd}),
       Cat({a, b}),
       {}},
      {"MPEG-2 header stuffing", Cat({kPack2, Packet(0xC0, kPts2Stuffed, d), kEnd}), {}, d},
      {"other streams ignored",
       Cat({kPack1, Packet(0xE1, kPts1, a), Packet(0xBD, kPts1, b), Packet(0xC1, kPts1, c), Packet(0xE0, kPts1, d),
            Packet(0xBE, {}, Fill(40, 0xFF)), kEnd}),
       d,
       {}},
      {"negative payload length dropped (MPEG-1)",
       Cat({kPack1, Packet(0xE0, kPts1, {}, -2), Packet(0xE0, kPts1, c), kEnd}),
       c,
       {}},
      {"negative payload length dropped (MPEG-2)",
       Cat({kPack2, Packet(0xE0, kPtsDts2, {}, -4), Packet(0xC0, kPtsDts2, c), kEnd}),
       {},
       c},
      {"MPEG-1 bad marker abandoned", Cat({kPack1, Packet(0xE0, {0x55}, a), Packet(0xE0, kPts1, b), kEnd}), b, {}},
      {"pack mode switches",
       Cat({kPack2, Packet(0xE0, kPtsDts2, a), kPack1, Packet(0xE0, kPts1, b), kEnd}),
       Cat({a, b}),
       {}},
      {"nothing after program end", Cat({kPack1, Packet(0xE0, kPts1, a), kEnd, kPack1, Packet(0xE0, kPts1, b)}), a, {}},
      {"truncated last packet keeps what exists",
       [&] {
         Bytes f = Cat({kPack1, Packet(0xE0, kPts1, a)});
         f.resize(f.size() - 100);
         return f;
       }(),
       Bytes(a.begin(), a.end() - 100),
       {}},
  };
  TempDir dir;
  for (const auto& c : cases) {
    const std::string f = dir.File("p.mpg");
    WriteAll(f, c.file);
    // Each case writes different bytes to the same path, so results kept from the previous case
    // must go before the file is opened again.
    ps_cache_clear();
    ProgramStream* ps = ps_open(f.c_str(), nullptr, 0);
    ASSERT_NE(ps, nullptr) << c.what;
    // Chunks of 7 don't divide the payload sizes: 300 is 42 chunks and 6 bytes, so the next read
    // has to carry on into the following packet.
    ViewBytes v = ReadViews(ps, 7);
    EXPECT_EQ(v.video, c.video) << c.what;
    EXPECT_EQ(v.audio, c.audio) << c.what;
    EXPECT_EQ(ps_video_size(ps), static_cast<int64_t>(c.video.size())) << c.what;
    ps_close(ps);
  }
}

// A bare video stream, a missing file and a null name must each give a null handle. The eight
// bytes written here are the ones the type test expects to be video.
TEST(ProgramStreamScan, RefusesOtherFiles) {
  TempDir dir;
  const std::string f = dir.File("v.m1v");
  WriteAll(f, {0x00, 0x00, 0x01, 0xB3, 0x16, 0x00, 0xF0, 0x15});
  EXPECT_EQ(ps_open(f.c_str(), nullptr, 0), nullptr);
  EXPECT_EQ(ps_open(dir.File("missing").c_str(), nullptr, 0), nullptr);
  EXPECT_EQ(ps_open(nullptr, nullptr, 0), nullptr);
}

TEST(ProgramStreamView, SeekLimitsAndSlices) {
  const Bytes a = Pattern(300, 1), b = Pattern(200, 2), c = Pattern(100, 3);
  TempDir dir;
  const std::string f = dir.File("p.mpg");
  WriteAll(f, Cat({kPack1, Packet(0xE0, kPts1, a), Packet(0xE0, kPts1, b), Packet(0xE0, kPts1, c), kEnd}));
  ProgramStream* ps = ps_open(f.c_str(), nullptr, 0);
  ASSERT_NE(ps, nullptr);
  // The expected view is the payloads laid end to end: a covers 0 to 299, b 300 to 499 and c 500
  // to 599.
  const Bytes all = Cat({a, b, c});
  EXPECT_EQ(ps_video_seek(ps, 600, 0), 1);  // exactly the total size
  Bytes buf(16);
  EXPECT_EQ(ps_video_read(ps, buf.data(), 16), 0u);
  EXPECT_EQ(ps_video_seek(ps, 601, 0), 0);
  EXPECT_EQ(ps_video_read(ps, buf.data(), 16), 0u);  // failed seek leaves the end flag
  EXPECT_EQ(ps_video_seek(ps, -1, 0), 0);
  // The fixed seed makes the slices repeatable. A slice may cross packets and is cut only by the
  // end of the view: at 550 with n of 100, 50 bytes must come back.
  std::mt19937 g(1);
  for (int i = 0; i < 200; ++i) {
    size_t at = g() % 600, n = 1 + g() % 200;
    ASSERT_EQ(ps_video_seek(ps, static_cast<int64_t>(at), 0), 1);
    Bytes out(n);
    size_t got = ps_video_read(ps, out.data(), n);
    ASSERT_EQ(got, std::min(n, 600 - at));
    ASSERT_TRUE(std::equal(out.begin(), out.begin() + got, all.begin() + at)) << at;
  }
  // Starts in a and moves over the packet boundary: 290 + 20 is 310, the eleventh byte of b.
  ASSERT_EQ(ps_video_seek(ps, 290, 0), 1);
  ASSERT_EQ(ps_video_seek(ps, 20, 1), 1);  // from the current place
  ASSERT_EQ(ps_video_read(ps, buf.data(), 1), 1u);
  EXPECT_EQ(buf[0], all[310]);
  // a bit reader runs over the view as over a file
  BitReader* r = bits_open(ps, ps_video_read, ps_video_seek, 0x1B7);
  ASSERT_NE(r, nullptr);
  // The view stood at 311 after the read above, yet the count of 299 is from its beginning, so
  // opening the bit reader must also rewind. The 16 bits then join the last byte of a with the
  // first of b.
  bits_skip_bytes(r, 299);
  EXPECT_EQ(bits_get(r, 16), (uint32_t{all[299]} << 8) | all[300]);
  // The bit reader has ps as its source, so it is closed before ps.
  bits_close(r);
  ps_close(ps);
}

// A program stream of more than 4 GiB, made up on the fly: padding packets,
// then one video packet behind the 4 GiB mark.
struct HugeStream {
  // The length field FF F9 is 65529, and 6 bytes of start code and length make 65535.
  static constexpr int64_t kStride = 65535;                        // whole padding packet
  static constexpr int64_t kCount = (int64_t{9} << 29) / kStride;  // about 4.5 GiB
  static constexpr int64_t kVideo = 12 + kCount * kStride;
  int64_t pos = 0;

  static Bytes Payload() { return Pattern(100, 9); }
  // writes `bytes` placed at absolute offset `at` into the window [from, from + n)
  static void Put(uint8_t* dst, int64_t from, size_t n, int64_t at, const Bytes& bytes) {
    // Bytes outside the window are dropped, so callers may offer pieces that overlap it partly or
    // not at all. With from 15 and n 4, a 6-byte header at 12 loses its first three bytes and the
    // rest lands in dst[0] to dst[2].
    for (size_t i = 0; i < bytes.size(); ++i) {
      const int64_t x = at + static_cast<int64_t>(i);
      if (x >= from && x < from + static_cast<int64_t>(n)) dst[x - from] = bytes[i];
    }
  }
  // Behaves like a file read: it shortens n at the end of the stream, advances pos and returns 0
  // once pos is at or past the end. The window is rebuilt from pos each time, so reads may start
  // anywhere.
  static size_t Read(void* s, void* d, size_t n) {
    auto* h = static_cast<HugeStream*>(s);
    // The video packet is 6 bytes of start code and length, 5 of kPts1 and 100 of payload, which
    // also gives the 111 used below; the end code adds 4.
    const int64_t end = kVideo + 6 + 5 + 100 + 4;
    if (h->pos >= end) return 0;
    n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(n), end - h->pos));
    auto* dst = static_cast<uint8_t*>(d);
    std::memset(dst, 0, n);
    Put(dst, h->pos, n, 0, kPack1);
    // Begins one packet before the one holding pos, so a header cut by the window's start is still
    // drawn. Only packets near the window are visited, not all kCount of them.
    const int64_t first = std::max<int64_t>(0, (h->pos - 12) / kStride - 1);
    for (int64_t i = first; i < kCount && 12 + i * kStride < h->pos + static_cast<int64_t>(n); ++i)
      Put(dst, h->pos, n, 12 + i * kStride, {0x00, 0x00, 0x01, 0xBE, 0xFF, 0xF9});
    Put(dst, h->pos, n, kVideo, Packet(0xE0, kPts1, Payload()));
    Put(dst, h->pos, n, kVideo + 111, kEnd);
    h->pos += static_cast<int64_t>(n);
    return n;
  }
  // A whence of 1 is relative and other values are absolute. A negative target is refused and pos
  // stays; a target past the end is accepted, and Read then returns 0.
  static int Seek(void* s, int64_t off, int whence) {
    auto* h = static_cast<HugeStream*>(s);
    const int64_t t = whence == 1 ? h->pos + off : off;
    if (t < 0) return 0;
    h->pos = t;
    return 1;
  }
};

TEST(ProgramStreamScan, OffsetsBeyondFourGiB) {
  HugeStream src;
  // Put together by hand because ps_open takes a file name. src is declared first since the reader
  // works on its address until ps_close.
  auto* ps = new ProgramStream;
  ps->reader = bits_open(&src, HugeStream::Read, HugeStream::Seek, 0x1B9);
  ASSERT_TRUE(ps_scan_reader(ps->reader, ps->index, nullptr));
  ASSERT_EQ(ps->index.video.entries.size(), 1u);
  // The index holds where the payload starts, 11 bytes into the packet. An offset cut to 32 bits
  // would fail here and in the read below.
  EXPECT_EQ(ps->index.video.entries[0].offset, static_cast<uint64_t>(HugeStream::kVideo + 11));
  EXPECT_GT(ps->index.video.entries[0].offset, uint64_t{1} << 32);
  // The view needs its list of entries before the first read; here the test connects it to the
  // scanned index itself.
  ps->video.list = &ps->index.video;
  Bytes out(200);
  ASSERT_EQ(ps_video_read(ps, out.data(), out.size()), 100u);
  out.resize(100);
  EXPECT_EQ(out, HugeStream::Payload());
  ps_close(ps);
}

// Streams made by ffmpeg's muxers: the views equal ffmpeg's own extraction.
TEST(ProgramStreamView, EqualsFfmpegExtraction) {
  struct Case {
    const char* format;
    const char* videoCodec;
    const char* rawVideo;
    const char* audioArgs;
  };
  const std::vector<Case> cases = {
      {"mpeg", "mpeg1video", "mpeg1video", "-c:a mp2 -ar 48000 -ac 2"},
      {"vob", "mpeg2video", "mpeg2video", "-c:a mp2 -ar 48000 -ac 2"},
      {"vcd", "mpeg1video", "mpeg1video", "-c:a mp2 -ar 44100 -ac 2 -b:a 224k"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    const std::string ps = dir.File(std::string("in.") + c.format);
    const std::string v = dir.File("v.raw"), a = dir.File("a.mp2");
    RunOk("ffmpeg -y -f lavfi -i testsrc=size=352x288:rate=25 -f lavfi -i sine=frequency=440 -t 4 -c:v " +
          std::string(c.videoCodec) + " -b:v 1500k " + c.audioArgs + " -f " + c.format + " " + Quote(ps));
    // Both tracks are copied without re-encoding, so the extracted files hold the bytes the muxer
    // was given and can be compared exactly.
    RunOk("ffmpeg -y -i " + Quote(ps) + " -map 0:v -c:v copy -f " + c.rawVideo + " " + Quote(v) +
          " -map 0:a -c:a copy -f mp2 " + Quote(a));
    ProgramStream* p = ps_open(ps.c_str(), nullptr, 0);
    ASSERT_NE(p, nullptr);
    ViewBytes got = ReadViews(p, 1000);
    const Bytes wantV = ReadBytes(v), wantA = ReadBytes(a);
    // Guards against two nearly empty results passing as equal.
    ASSERT_GT(wantV.size(), 10000u);
    ASSERT_GT(wantA.size(), 10000u);
    // Compared inside EXPECT_TRUE so that a mismatch prints the two sizes instead of whole
    // streams.
    EXPECT_TRUE(got.video == wantV) << got.video.size() << " vs " << wantV.size();
    EXPECT_TRUE(got.audio == wantA) << got.audio.size() << " vs " << wantA.size();
    ps_close(p);
  }
}

}  // namespace
}  // namespace ts::testing
