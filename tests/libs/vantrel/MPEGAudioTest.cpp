/*
 * Compares the MPEG audio calls with independent results: header fields with a fixed table,
 * decoded samples with the output of mpg123, and the index of files with hand-made tags or false
 * headers with that of the plain file. The fixture encodes a set of files once, stores the mpg123
 * decode of each, and the tests then read them whole, in small pieces or after seeks. External
 * encoders and decoders are run as commands, so they have to be installed. Single tests at the end
 * cover refused input and the sound of a program stream.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "BitReader.h"
#include "MPEGAudio.h"
#include "tests/common/ToolRun.h"

namespace ts::testing {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(AudioHeader, Tables) {
  struct Case {
    uint32_t header;
    bool valid;
    int layer, version, bitRate, rate, channels, frameBytes, samples;
  };
  const std::vector<Case> cases = {
      {0xFFFB9000, true, 3, 1, 128, 44100, 2, 417, 1152},  // layer III 128 kbit/s
      {0xFFFB9200, true, 3, 1, 128, 44100, 2, 418, 1152},  // padded
      {0xFFFD9000, true, 2, 1, 160, 44100, 2, 522, 1152},  // layer II, same index: 160
      {0xFFFDA4C0, true, 2, 1, 192, 48000, 1, 576, 1152},  // layer II mono 48 kHz
      {0xFFFF9000, true, 1, 1, 288, 44100, 2, 312, 384},   // layer I
      {0xFFF39000, true, 3, 2, 80, 22050, 2, 261, 576},    // MPEG-2 layer III
      {0xFFF5B000, true, 2, 2, 112, 22050, 2, 731, 1152},  // MPEG-2 layer II
      {0xFFF91000, false, 0, 0, 0, 0, 0, 0, 0},            // layer bits 00
      {0xFFFBF000, false, 0, 0, 0, 0, 0, 0, 0},            // bit-rate index 15
      {0xFFFB0000, false, 0, 0, 0, 0, 0, 0, 0},            // free format
      {0xFFFB9C00, false, 0, 0, 0, 0, 0, 0, 0},            // rate index 3
      {0xFFEB9000, false, 0, 0, 0, 0, 0, 0, 0},            // 11-bit sync only
  };
  for (const auto& c : cases) {
    AudioHeader h;
    ASSERT_EQ(DecodeAudioHeader(c.header, h), c.valid) << std::hex << c.header;
    // The zeros in the refused rows are only fillers and are not compared.
    if (!c.valid) continue;
    EXPECT_EQ(h.layer, c.layer) << std::hex << c.header;
    EXPECT_EQ(h.version, c.version) << std::hex << c.header;
    EXPECT_EQ(h.bitRate, c.bitRate) << std::hex << c.header;
    EXPECT_EQ(h.rate, c.rate) << std::hex << c.header;
    EXPECT_EQ(h.channels, c.channels) << std::hex << c.header;
    EXPECT_EQ(h.frameBytes, c.frameBytes) << std::hex << c.header;
    EXPECT_EQ(h.samples, c.samples) << std::hex << c.header;
  }
}

// Encoded test files, made once for the whole suite.
struct Encoded {
  std::string name;
  std::string file;
  Bytes pcm;  // mpg123's decode
  int channels;
};

class AudioFiles : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    files_ = new std::vector<Encoded>;
    // Random pixels compress badly, so the picture gives the MP3 files a large tag of arbitrary
    // bytes in front of the sound.
    const std::string png = dir_->File("cover.png");
    RunOk("ffmpeg -y -f lavfi -i 'nullsrc=s=200x200,geq=random(1)*255:128:128' -frames:v 1 " + Quote(png));
    struct Encoding {
      const char* name;
      int rate, channels;
      std::string encode;  // %i input wav, %o output
    };
    // Tests pick files by position: 0 and 2 are layer II at 48000 and 22050 Hz, 6 is the truncated
    // layer III file. Add new rows at the end, or adjust those indexes.
    const std::vector<Encoding> encodings = {
        {"L2-48k-stereo", 48000, 2, "twolame -b 192 %i %o"},
        {"L2-44k-mono", 44100, 1, "twolame -m m -b 96 %i %o"},
        {"L2-22k-stereo", 22050, 2, "twolame -b 64 %i %o"},
        {"L3-44k-stereo-id3v24-picture", 44100, 2,
         "ffmpeg -y -i %i -i " + Quote(png) + " -map 0 -map 1 -c:a libmp3lame -b:a 128k -c:v copy %o"},
        {"L3-48k-mono-id3v23-picture", 48000, 1,
         "ffmpeg -y -i %i -i " + Quote(png) + " -map 0 -map 1 -c:a libmp3lame -b:a 64k -c:v copy -id3v2_version 3 %o"},
        {"L3-22k-stereo-low-rate", 22050, 2, "ffmpeg -y -i %i -c:a libmp3lame -b:a 24k %o"},
        {"L3-44k-stereo-truncated", 44100, 2, "ffmpeg -y -i %i -c:a libmp3lame -b:a 160k %o"},
        // LAME's VBR files start with a Xing frame, its CBR files (above) with an Info frame
        {"L3-44k-stereo-vbr-xing", 44100, 2, "ffmpeg -y -i %i -c:a libmp3lame -q:a 2 %o"},
        {"L3-22k-mono-vbr-xing", 22050, 1, "ffmpeg -y -i %i -c:a libmp3lame -q:a 6 %o"},
        // the Info tag of a stereo MPEG-1 file stands where a VBRI tag does: renamed, it is one
        {"L3-44k-stereo-vbri", 44100, 2, "ffmpeg -y -i %i -c:a libmp3lame -b:a 128k %o"},
    };
    for (const auto& s : encodings) {
      const std::string wav = dir_->File(std::string(s.name) + ".wav");
      // The first letter of the command tells twolame from ffmpeg, and ffmpeg chooses its output
      // format by the extension.
      const std::string out = dir_->File(std::string(s.name) + (s.encode[0] == 't' ? ".mp2" : ".mp3"));
      // a chirp with noise: every band busy, so the reservoir is used
      RunOk("ffmpeg -y -f lavfi -i \"aevalsrc=0.4*sin(2*PI*(200+900*t)*t)+0.1*random(0)-0.05:s=" +
            std::to_string(s.rate) + ":d=3\" -ac " + std::to_string(s.channels) + " " + Quote(wav));
      std::string cmd = s.encode;
      // Each mark is replaced once, so a command must contain both %i and %o; a missing one makes
      // replace throw.
      cmd.replace(cmd.find("%i"), 2, Quote(wav));
      cmd.replace(cmd.find("%o"), 2, Quote(out));
      RunOk(cmd);
      // The words truncated and vbri in a name switch on extra steps, so renaming a row changes
      // what it tests.
      if (std::string(s.name).find("truncated") != std::string::npos) {
        Bytes b = ReadBytes(out);
        // A frame at 160 kbit/s and 44100 Hz has about 522 bytes, so losing 150 leaves the last
        // one incomplete. The cut comes before mpg123 runs, so the reference is made from the
        // shortened file too.
        b.resize(b.size() - 150);
        WriteAll(out, b);
      }
      // an info frame is no sound: mpg123 leaves it out without --no-infoframe
      const std::string raw = dir_->File(std::string(s.name) + ".raw");
      // With --no-gapless mpg123 keeps the encoder's delay and padding, so the reference consists
      // of whole frames; -s writes the samples to standard output.
      WriteAll(raw, RunOk("mpg123 -q --no-gapless -s " + Quote(out)));
      // Done only after the reference decode: mpg123 saw the Info tag, while the library will see
      // the file with VBRI in its place.
      if (std::string(s.name).find("vbri") != std::string::npos) {
        Bytes b = ReadBytes(out);
        const uint8_t info[] = {'I', 'n', 'f', 'o'};
        auto at = std::search(b.begin(), b.end(), std::begin(info), std::end(info));
        ASSERT_NE(at, b.end());
        // 4 header bytes and 32 more lie between the start of the frame and the tag, so the byte
        // 36 before the tag must be the 0xFF that opens the header.
        ASSERT_GE(at - b.begin(), 36);
        // the tag 32 bytes behind the first frame's header
        ASSERT_EQ(b[size_t(at - b.begin()) - 36], 0xFF);
        std::copy_n("VBRI", 4, at);
        WriteAll(out, b);
      }
      files_->push_back({s.name, out, ReadBytes(raw), s.channels});
    }
  }
  static void TearDownTestSuite() {
    delete files_;
    delete dir_;
  }

  // chunk and the result of mpg_audio_read count samples per channel, while align is the bytes one
  // such step takes over all channels. A read of 1152 with align 4 appends 4608 bytes. The loop
  // ends at the first result of 0 or less.
  static Bytes DecodeAll(MPEGAudioHandle* h, int32_t chunk, int align) {
    Bytes out;
    Bytes buf(static_cast<size_t>(chunk) * static_cast<size_t>(align));
    int32_t n;
    while ((n = mpg_audio_read(h, buf.data(), chunk)) > 0) out.insert(out.end(), buf.begin(), buf.begin() + n * align);
    return out;
  }

  static TempDir* dir_;
  static std::vector<Encoded>* files_;
};
TempDir* AudioFiles::dir_ = nullptr;
std::vector<Encoded>* AudioFiles::files_ = nullptr;

TEST_F(AudioFiles, DecodeEqualsMpg123) {
  for (const auto& f : *files_) {
    SCOPED_TRACE(f.name);
    // Forgets results of earlier tests, so this open has to scan the file itself.
    audio_cache_clear();
    MPEGAudioHandle* h = mpg_audio_open(f.file.c_str(), nullptr, 0);
    ASSERT_NE(h, nullptr);
    MPEGAudioInfo info{};
    ASSERT_EQ(mpg_audio_info(f.file.c_str(), &info, nullptr, 0), 1);
    EXPECT_EQ(info.channels, f.channels);
    // Two bytes for each 16-bit sample, times the channels: 4 for stereo, 2 for mono.
    EXPECT_EQ(info.block_align, 2 * f.channels);
    EXPECT_EQ(info.bits, 16);
    // An empty reference would equal an empty decode, so its size is checked first.
    ASSERT_GT(f.pcm.size(), 10000u);
    EXPECT_EQ(static_cast<size_t>(info.samples) * static_cast<size_t>(info.block_align), f.pcm.size());
    // One read of 100000 samples spans many frames, so the decoder has to join them without a gap.
    Bytes got = DecodeAll(h, 100000, info.block_align);
    EXPECT_EQ(got.size(), f.pcm.size());
    // Compared as a bool, so a mismatch does not print megabytes of samples.
    EXPECT_TRUE(got == f.pcm);
    mpg_audio_close(h);
  }
}

// Layer III frames may draw on bits stored in earlier frames, so landing on the right frame is not
// enough: the samples after a seek must be the ones a continuous decode gives.
TEST_F(AudioFiles, SeekThenReadEqualsContinuous) {
  std::mt19937 g(5);
  for (const auto& f : *files_) {
    SCOPED_TRACE(f.name);
    MPEGAudioHandle* h = mpg_audio_open(f.file.c_str(), nullptr, 0);
    ASSERT_NE(h, nullptr);
    MPEGAudioInfo info{};
    ASSERT_EQ(mpg_audio_info(f.file.c_str(), &info, nullptr, 0), 1);
    const size_t align = static_cast<size_t>(info.block_align);
    // Start of the file, one sample into it, one sample past the start of a later frame (1152 is a
    // multiple of both frame lengths, 576 and 1152), and the very last sample.
    std::vector<uint32_t> at = {0, 1, 1153, static_cast<uint32_t>(info.samples - 1)};
    for (int i = 0; i < 80; ++i) at.push_back(static_cast<uint32_t>(g() % static_cast<uint32_t>(info.samples)));
    // The positions are not sorted and share one handle, so seeks go both ways and meet the
    // decoder state left by the read before.
    for (uint32_t s : at) {
      ASSERT_EQ(mpg_audio_seek(h, s), 1) << s;
      // Near the end fewer than 3000 remain: at the last sample, want is 1.
      const int32_t want = std::min<int32_t>(3000, info.samples - static_cast<int32_t>(s));
      Bytes buf(static_cast<size_t>(want) * align);
      ASSERT_EQ(mpg_audio_read(h, buf.data(), want), want) << s;
      ASSERT_EQ(0, std::memcmp(buf.data(), f.pcm.data() + s * align, buf.size())) << "seek to " << s;
    }
    // A position behind the last sample is refused, not moved to the end.
    EXPECT_EQ(mpg_audio_seek(h, static_cast<uint32_t>(info.samples) + 5000), 0);
    mpg_audio_close(h);
  }
}

TEST_F(AudioFiles, OneFrameReadsEqualOneLargeRead) {
  const auto& f = (*files_)[0];
  MPEGAudioHandle* h = mpg_audio_open(f.file.c_str(), nullptr, 0);
  ASSERT_NE(h, nullptr);
  // A chunk of 1 asks for one sample per channel at a time, so nearly every call has to continue
  // inside a decoded MPEG frame.
  Bytes got = DecodeAll(h, 1, 2 * f.channels);
  EXPECT_TRUE(got == f.pcm);
  // After the end further reads go on returning 0.
  EXPECT_EQ(mpg_audio_read(h, got.data(), 1), 0);  // past the last frame
  mpg_audio_close(h);
}

TEST_F(AudioFiles, InfoOfLayerTwo) {
  MPEGAudioInfo info{};
  ASSERT_EQ(mpg_audio_info((*files_)[0].file.c_str(), &info, nullptr, 0), 1);
  EXPECT_EQ(info.rate, 48000);
  EXPECT_EQ(info.layer, 2);
  EXPECT_EQ(info.mpeg2, 0);
  EXPECT_EQ(info.bit_rate, 192);
  // The count is made of whole frames, and a layer II frame holds 1152 samples.
  EXPECT_EQ(info.samples % 1152, 0);
  // File 2 is encoded at 22050 Hz, a rate that belongs to MPEG-2, which sets the flag.
  ASSERT_EQ(mpg_audio_info((*files_)[2].file.c_str(), &info, nullptr, 0), 1);
  EXPECT_EQ(info.mpeg2, 1);
}

// Hand-made tags and junk around real frames: the index is that of the plain frames.
TEST_F(AudioFiles, TagsAndFalseSyncs) {
  const Bytes plain = ReadBytes((*files_)[0].file);  // twolame: no tag
  MPEGAudioInfo want{};
  ASSERT_EQ(mpg_audio_info((*files_)[0].file.c_str(), &want, nullptr, 0), 1);
  AudioHeader h0;
  // The first four bytes form the header as a big-endian number; its frame length tells where the
  // second frame starts.
  ASSERT_TRUE(DecodeAudioHeader((uint32_t{plain[0]} << 24) | (plain[1] << 16) | (plain[2] << 8) | plain[3], h0));
  const size_t frame = static_cast<size_t>(h0.frameBytes);

  // push_back only: gcc's bounds warning misfires on inserted initializer lists
  auto put = [](Bytes& to, std::initializer_list<uint32_t> bytes) {
    // The cast keeps the low byte, so callers can pass n >> 8 and the like without masking.
    for (uint32_t b : bytes) to.push_back(static_cast<uint8_t>(b));
  };
  auto textFrame = [&](const char* id, const std::string& text) {
    Bytes f(id, id + 4);
    // The size counts one byte more than the text, for the encoding byte in front of it. "Title"
    // gives 6, written as 0 0 0 6, then two flag bytes, the encoding 0 and the five letters.
    const uint32_t n = static_cast<uint32_t>(text.size() + 1);
    put(f, {n >> 24, n >> 16, n >> 8, n, 0, 0, 0});
    for (char c : text) f.push_back(static_cast<uint8_t>(c));
    return f;
  };
  auto tag = [&](uint32_t version, const Bytes& body, uint32_t flags = 0) {
    const uint32_t n = static_cast<uint32_t>(body.size());
    Bytes t;
    // The tag size is stored with 7 bits in each byte and leaves out the 10 header bytes: a body
    // of 1000 bytes ends in 7 and 104, as 7 * 128 + 104 = 1000.
    put(t, {'I', 'D', '3', version, 0, flags, (n >> 21) & 0x7F, (n >> 14) & 0x7F, (n >> 7) & 0x7F, n & 0x7F});
    for (uint8_t b : body) t.push_back(b);
    return t;
  };
  Bytes v23 = textFrame("TIT2", "Title");
  for (const Bytes& b : {textFrame("TPE1", "Artist"), textFrame("TALB", "Album"), Bytes(1000, 0)})
    v23.insert(v23.end(), b.begin(), b.end());
  // a v2.4 tag whose frame walk would stop early, with sync-like bytes inside
  Bytes v24 = textFrame("TDRC", "2024");
  // Both four-byte groups are valid headers in the table above, so a search that looked inside the
  // tag would find frames there.
  const Bytes junk = {0xFF, 0xFB, 0x90, 0x00, 0xFF, 0xFD, 0x90, 0x00};
  for (int i = 0; i < 100; ++i) v24.insert(v24.end(), junk.begin(), junk.end());
  // Flag 0x10 announces a footer. Its 10 bytes are not part of the stored size, so skipping the
  // tag takes the size plus 20.
  Bytes v24Footer = tag(4, v24, 0x10);
  // The footer repeats the version, flags and size of the header behind the letters in reverse
  // order.
  const Bytes footer = {'3', 'D', 'I', 4, 0, 0x10, v24Footer[6], v24Footer[7], v24Footer[8], v24Footer[9]};
  v24Footer.insert(v24Footer.end(), footer.begin(), footer.end());
  Bytes twoTags = tag(3, v23);
  const Bytes second = tag(4, v24);
  twoTags.insert(twoTags.end(), second.begin(), second.end());
  // a stray layer I header between the first two frames is a false sync
  Bytes stray(plain.begin(), plain.begin() + static_cast<ptrdiff_t>(frame));
  // At 288 kbit/s this header claims a frame of 288 bytes, which would end in the middle of the
  // real 576-byte frame that follows. Since the sampling rate matches, the rate alone does not
  // give it away.
  put(stray, {0xFF, 0xFF, 0x94, 0x00, 0x12, 0x34});  // 48 kHz like the file
  stray.insert(stray.end(), plain.begin() + static_cast<ptrdiff_t>(frame), plain.end());

  struct Case {
    const char* what;
    Bytes file;
    int32_t samples;
  };
  auto withTag = [&](const Bytes& t) {
    Bytes f = t;
    f.insert(f.end(), plain.begin(), plain.end());
    return f;
  };
  // Four bytes of 0x7F are the largest size the field can hold, 268435455 bytes.
  const Bytes hugeTag = {'I', 'D', '3', 3, 0, 0, 0x7F, 0x7F, 0x7F, 0x7F};  // claims past the file
  const std::vector<Case> cases = {
      {"ID3v2.3 text frames and padding", withTag(tag(3, v23)), want.samples},
      {"ID3v2.4 with footer and sync-like data", withTag(v24Footer), want.samples},
      {"two tags", withTag(twoTags), want.samples},
      {"stray layer I header", stray, want.samples},
      {"0xFF byte before the first frame", withTag({0xFF}), want.samples},
      {"tag larger than the file", withTag(hugeTag), 0},
  };
  TempDir dir;
  for (const auto& c : cases) {
    const std::string f = dir.File("t.mp2");
    WriteAll(f, c.file);
    // All cases use the same file name, so the result of the case before must not answer for this
    // one.
    audio_cache_clear();
    MPEGAudioInfo info{};
    const int32_t ok = mpg_audio_info(f.c_str(), &info, nullptr, 0);
    // A sample count of 0 in the table stands for a file that has to be refused.
    EXPECT_EQ(ok, c.samples ? 1 : 0) << c.what;
    EXPECT_EQ(info.samples, c.samples) << c.what;
  }
}

// Frames of another layer before layer III frames at 44.1 kHz were no audio
// after all: the index starts again at the layer III frames.
TEST_F(AudioFiles, FalseStartIsDropped) {
  const Encoded& mp3 = (*files_)[6];  // layer III, 44.1 kHz, behind an ID3v2 tag
  MPEGAudioInfo want{};
  ASSERT_EQ(mpg_audio_info(mp3.file.c_str(), &want, nullptr, 0), 1);
  Bytes data = ReadBytes(mp3.file);
  ASSERT_EQ(data[0], 'I');
  // Reverses the 7-bit packing of the tag size and adds the 10 header bytes: 0 0 1 20 means 148,
  // so the frames start at byte 158.
  const size_t tag = 10 + ((size_t{data[6]} << 21) | (size_t{data[7]} << 14) | (size_t{data[8]} << 7) | data[9]);
  const Bytes layer2 = ReadBytes((*files_)[0].file);  // 48 kHz layer II
  AudioHeader h;
  ASSERT_TRUE(DecodeAudioHeader((uint32_t{layer2[0]} << 24) | (layer2[1] << 16) | (layer2[2] << 8) | layer2[3], h));
  // Three whole layer II frames, followed directly by the MP3 frames without their tag.
  Bytes file(layer2.begin(), layer2.begin() + 3 * h.frameBytes);
  file.insert(file.end(), data.begin() + static_cast<ptrdiff_t>(tag), data.end());
  TempDir dir;
  const std::string f = dir.File("mixed.mp3");
  WriteAll(f, file);
  MPEGAudioInfo got{};
  ASSERT_EQ(mpg_audio_info(f.c_str(), &got, nullptr, 0), 1);
  EXPECT_EQ(got.layer, 3);
  EXPECT_EQ(got.rate, 44100);
  // None of the 3 * 1152 samples of the layer II frames may be left in the count.
  EXPECT_EQ(got.samples, want.samples);
}

TEST(Audio, RefusesOtherFiles) {
  TempDir dir;
  const std::string f = dir.File("v.m1v");
  // There is no 0xFF byte in it, so no frame header can start anywhere.
  WriteAll(f, {0x00, 0x00, 0x01, 0xB3, 0x16, 0x00, 0xF0, 0x15});
  EXPECT_EQ(mpg_audio_open(f.c_str(), nullptr, 0), nullptr);
  EXPECT_EQ(mpg_audio_open(nullptr, nullptr, 0), nullptr);
  // By its header this frame would take 417 bytes, but the file ends after 4.
  WriteAll(f, {0xFF, 0xFB, 0x90, 0x00});  // a header and nothing after it
  EXPECT_EQ(mpg_audio_open(f.c_str(), nullptr, 0), nullptr);
  MPEGAudioInfo info{};
  EXPECT_EQ(mpg_audio_info(f.c_str(), &info, nullptr, 0), 0);
  // Without a place for the result the call returns 0 as well.
  EXPECT_EQ(mpg_audio_info(f.c_str(), nullptr, nullptr, 0), 0);
  // A null handle is accepted by close, seek and read; the last two return 0.
  mpg_audio_close(nullptr);
  EXPECT_EQ(mpg_audio_seek(nullptr, 0), 0);
  EXPECT_EQ(mpg_audio_read(nullptr, &info, 1), 0);
}

// Sound of a program stream: the audio view decodes as ffmpeg's extraction does.
TEST(Audio, ProgramStreamSound) {
  TempDir dir;
  const std::string ps = dir.File("in.mpg"), a = dir.File("a.mp2"), raw = dir.File("a.raw");
  RunOk(
      "ffmpeg -y -f lavfi -i testsrc=size=160x120:rate=25 -f lavfi -i sine=frequency=300:sample_rate=44100 -t 3 "
      "-c:v mpeg1video -c:a mp2 -b:a 128k -f mpeg " +
      Quote(ps));
  // The sound is copied, not encoded again, so mpg123 decodes the same frames the library finds
  // inside the program stream.
  RunOk("ffmpeg -y -i " + Quote(ps) + " -map 0:a -c:a copy -f mp2 " + Quote(a));
  WriteAll(raw, RunOk("mpg123 -q --no-gapless -s " + Quote(a)));
  const Bytes want = ReadBytes(raw);
  MPEGAudioInfo info{};
  ASSERT_EQ(mpg_audio_info(ps.c_str(), &info, nullptr, 0), 1);
  EXPECT_EQ(info.layer, 2);
  EXPECT_EQ(info.rate, 44100);
  MPEGAudioHandle* h = mpg_audio_open(ps.c_str(), nullptr, 0);
  ASSERT_NE(h, nullptr);
  const size_t align = static_cast<size_t>(info.block_align);
  // Room for 4096 more samples than expected, so surplus output shows up as a different size and
  // is not cut off unseen.
  Bytes got(want.size() + 4096 * align);
  const int32_t n = mpg_audio_read(h, got.data(), static_cast<int32_t>(got.size() / align));
  got.resize(static_cast<size_t>(n) * align);
  // Three seconds of 16-bit mono at 44100 Hz are 264600 bytes; a much smaller reference would mean
  // that a command above produced no proper sound.
  ASSERT_GT(want.size(), 100000u);
  EXPECT_TRUE(got == want) << got.size() << " vs " << want.size();
  mpg_audio_close(h);
}

}  // namespace
}  // namespace ts::testing
