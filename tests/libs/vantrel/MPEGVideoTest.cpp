// Decoding through the exports against FFmpeg's decoder on streams that
// FFmpeg made; counts, seeking, progress, and hostile input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/common/ToolRun.h"
#include "vantrel.h"
#include "video/MPEGVideo.h"
#include "video/VideoState.h"

using namespace ts::testing;
using ts::video::MPEGVideoState;

namespace {

using Frames = std::vector<std::vector<uint8_t>>;

// What DecodeAll gathers from one file. The count is the library's own figure, taken before
// decoding, while bgr holds what GetMPEGFrame delivered, so a caller can set one against the
// other. When the open fails all of it stays zero or empty, which the callers' checks of size or
// count catch.
struct Decoded {
  int width = 0, height = 0, count = 0;
  Frames bgr, planes;
};

// Every picture through GetMPEGFrame, with the Y, Cb, Cr planes it came from.
Decoded DecodeAll(const std::string& file, bool planes = true) {
  Decoded d;
  MPEGVideoHandle h{};
  if (!OpenMPEG(&h, file.c_str(), 0, nullptr, 0)) return d;
  d.width = h.width;
  d.height = h.height;
  d.count = ts::video::PictureCountOf(*static_cast<MPEGVideoState*>(h.state));
  std::vector<uint8_t> buf(size_t(h.width) * h.height * 3);
  auto* s = static_cast<MPEGVideoState*>(h.state);
  // The limit of 10000 pictures ends the loop even if the decoder never reports the end; none of
  // the streams used here comes near it.
  for (int guard = 0; guard < 10000 && GetMPEGFrame(&h, buf.data()); ++guard) {
    d.bgr.push_back(buf);
    if (!planes) continue;
    const auto& g = s->geo;
    // The planes belong to the picture GetMPEGFrame has just delivered, so they must be copied
    // before the next call moves lastOutput on.
    const auto* f = s->lastOutput;
    std::vector<uint8_t> p;
    // Format 1 halves the chroma in both directions, format 2 only its width, format 3 neither.
    // Odd sizes round up, so a width of 101 would give 51 chroma samples. The rows are copied one
    // at a time because they lie codedWidth or chromaWidth apart, while FFmpeg's raw output has no
    // padding between them.
    int cw = g.chromaFormat == 3 ? g.width : (g.width + 1) / 2;
    int ch = g.chromaFormat == 1 ? (g.height + 1) / 2 : g.height;
    for (int r = 0; r < g.height; ++r)
      p.insert(p.end(), f->plane[0] + r * g.codedWidth, f->plane[0] + r * g.codedWidth + g.width);
    for (int k = 1; k < 3; ++k)
      for (int r = 0; r < ch; ++r)
        p.insert(p.end(), f->plane[k] + r * g.chromaWidth, f->plane[k] + r * g.chromaWidth + cw);
    d.planes.push_back(std::move(p));
  }
  CloseMPEG(&h);
  return d;
}

// Cuts raw output into pictures of frameBytes each, which must not be zero or the loop would never
// advance. An incomplete tail is dropped: 10 bytes at 4 per picture give two pictures, and the
// missing one then shows as a differing picture count in ExpectPsnr.
Frames Split(const std::vector<uint8_t>& all, size_t frameBytes) {
  Frames f;
  for (size_t o = 0; o + frameBytes <= all.size(); o += frameBytes)
    f.emplace_back(all.begin() + ptrdiff_t(o), all.begin() + ptrdiff_t(o + frameBytes));
  return f;
}

// FFmpeg's own pictures, one per coded picture (no frame-rate duplication).
Frames Reference(const TempDir& dir, const std::string& file, const std::string& pixfmt, const std::string& extra,
                 size_t frameBytes) {
  // Every call writes the same name in the test's directory and -y lets FFmpeg overwrite it. That
  // works because the whole file is read into memory before this returns.
  std::string out = dir.File("ref.raw");
  RunOk("ffmpeg -y -threads 1 -i " + Quote(file) + " -fps_mode passthrough " + extra + " -f rawvideo -pix_fmt " +
        pixfmt + " " + Quote(out));
  return Split(ReadBytes(out), frameBytes);
}

// Peak signal-to-noise ratio in dB over 8-bit samples. Pictures of different or zero size score 0
// and so miss every threshold, and identical ones score 99 instead of dividing by zero. If every
// sample is off by one, the mean square error is 1 and the result about 48.1 dB; the 40 dB limit
// allows a mean square error of about 6.5.
double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size() || a.empty()) return 0;
  double e = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    double d = double(a[i]) - b[i];
    e += d * d;
  }
  e /= double(a.size());
  return e == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / e);
}

// Each picture at least minEach dB from FFmpeg's, the mean at least minMean.
void ExpectPsnr(const Frames& got, const Frames& ref, double minEach, double minMean, const char* what) {
  // A failed ASSERT leaves only this helper, not the test that called it. A caller that must stop
  // as well wraps the call in ASSERT_NO_FATAL_FAILURE.
  ASSERT_EQ(got.size(), ref.size()) << what;
  double sum = 0;
  for (size_t i = 0; i < ref.size(); ++i) {
    double p = Psnr(got[i], ref[i]);
    EXPECT_GE(p, minEach) << what << " " << i;
    sum += p;
  }
  // With no pictures on either side this is 0 / 0, a NaN, for which the comparison is false. Two
  // empty lists therefore fail instead of passing unnoticed.
  EXPECT_GE(sum / double(ref.size()), minMean) << what;
}

// Has ffprobe decode the first video stream and count its frames, as a count independent of the
// library's. A failed run or empty output gives -1, which no real picture count equals.
int ProbeCount(const std::string& file) {
  const ts::testing::ToolResult r =
      ts::testing::RunTool({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                            "stream=nb_read_frames", "-of", "csv=p=0", file});
  return r.status == 0 && !r.out.empty() ? std::atoi(r.out.c_str()) : -1;
}

// The blur stands behind the input, so it filters the pictures before they are encoded. It removes
// the sharp colour edges at which two chroma up-sampling filters differ most.
std::string Source(int w, int h, int frames, bool blur) {
  return "-f lavfi -i testsrc2=size=" + std::to_string(w) + "x" + std::to_string(h) + ":rate=25 -frames:v " +
         std::to_string(frames) + (blur ? " -vf gblur=sigma=1" : "");
}

// The codec text goes into the command unquoted so that it splits into separate options, and
// stands before the output name so that they apply to the output. Without a -f among them FFmpeg
// picks the container by the file's extension.
void Encode(const std::string& out, int w, int h, int frames, bool blur, const std::string& codec) {
  RunOk("ffmpeg -y " + Source(w, h, frames, blur) + " " + codec + " " + Quote(out));
}

// One row of the comparison with FFmpeg. Each row is encoded twice, once for comparing planes and
// once, blurred, for comparing converted pictures, so codec and ext must suit both runs.
struct StreamCase {
  const char* name;
  int w, h, frames;
  const char* codec;     // encoder options
  const char* planeFmt;  // FFmpeg's pixel format of the planes
  double planeFactor;    // plane bytes per pixel
  const char* bgrExtra;  // FFmpeg's conversion that matches ours best
  const char* ext;
  bool interlaced;  // progressive_frame 0: the field filters of our conversion differ from FFmpeg's
  // Our chroma filters read the coded area behind a picture edge that is no
  // multiple of 16, FFmpeg's repeat the last sample: a little below 45 dB there.
  double bgrMean = 45.0;
};

const char* const kMpeg1Bgr = "-sws_flags spline+accurate_rnd+full_chroma_int";
// The chroma position differs from the MPEG-1 string because MPEG-2 places 4:2:0 chroma on the
// luma columns (0) and halfway between two luma rows (128 of 256). Leaving it out would shift
// FFmpeg's colours sideways against ours and lower the score.
const char* const kMpeg2Bgr =
    "-sws_flags spline+accurate_rnd+full_chroma_int -vf scale=in_h_chr_pos=0:in_v_chr_pos=128:in_color_matrix=bt709";
// For the stream whose colour description names bt470bg, which has the same matrix coefficients as
// BT.601. The MPEG-2 rows without a description are compared under BT.709.
const char* const kMpeg2Bgr601 =
    "-sws_flags spline+accurate_rnd+full_chroma_int -vf scale=in_h_chr_pos=0:in_v_chr_pos=128:in_color_matrix=bt601";
// With interl=1 FFmpeg scales the two fields separately, which comes closer to a conversion that
// treats the picture as interlaced.
const char* const kMpeg2BgrFields =
    "-sws_flags spline+accurate_rnd+full_chroma_int -vf "
    "scale=in_h_chr_pos=0:in_v_chr_pos=128:in_color_matrix=bt709:interl=1";
// 4:2:2 chroma has the full height, so only the horizontal position needs setting.
const char* const kMpeg2Bgr422 =
    "-sws_flags spline+accurate_rnd+full_chroma_int -vf scale=in_h_chr_pos=0:in_color_matrix=bt709";

// A row that leaves out the last value gets the default mean of 45 dB. Only the odd-sized MPEG-2
// row lowers it, to 44, for the edge effect described at bgrMean.
const StreamCase kStreams[] = {
    {"mpeg1", 352, 288, 25, "-c:v mpeg1video -bf 2 -g 12", "yuv420p", 1.5, kMpeg1Bgr, "m1v", false},
    {"mpeg1 odd size", 100, 100, 20, "-c:v mpeg1video -bf 2 -g 9", "yuv420p", 1.5, kMpeg1Bgr, "m1v", false},
    {"mpeg2 long gop", 352, 288, 30, "-c:v mpeg2video -bf 2 -g 30", "yuv420p", 1.5, kMpeg2Bgr, "m2v", false},
    {"mpeg2 short gop", 352, 288, 20, "-c:v mpeg2video -bf 1 -g 4", "yuv420p", 1.5, kMpeg2Bgr, "m2v", false},
    {"mpeg2 odd size", 100, 100, 20, "-c:v mpeg2video -bf 2", "yuv420p", 1.5, kMpeg2Bgr, "m2v", false, 44.0},
    {"intra vlc format 1", 352, 288, 12, "-c:v mpeg2video -intra_vlc 1 -bf 2 -q:v 2", "yuv420p", 1.5, kMpeg2Bgr, "m2v",
     false},
    {"alternate scan", 352, 288, 12, "-c:v mpeg2video -alternate_scan 1 -bf 2", "yuv420p", 1.5, kMpeg2BgrFields, "m2v",
     true},
    {"non-linear quantiser", 352, 288, 12, "-c:v mpeg2video -non_linear_quant 1 -bf 2 -qmin 20 -qmax 28", "yuv420p",
     1.5, kMpeg2Bgr, "m2v", false},
    {"10-bit dc precision", 352, 288, 12, "-c:v mpeg2video -dc 10 -bf 2", "yuv420p", 1.5, kMpeg2Bgr, "m2v", false},
    {"colour description", 352, 288, 12,
     "-c:v mpeg2video -colorspace bt470bg -color_primaries bt470bg -color_trc gamma28", "yuv420p", 1.5, kMpeg2Bgr601,
     "m2v", false},
    {"4:2:2", 352, 288, 12, "-c:v mpeg2video -pix_fmt yuv422p -bf 2", "yuv422p", 2.0, kMpeg2Bgr422, "m2v", false},
    {"720x576", 720, 576, 12, "-c:v mpeg2video -bf 2 -b:v 6M", "yuv420p", 1.5, kMpeg2Bgr, "m2v", false},
    // frames over 2 MB: the planes of each in one block
    {"1920x1080", 1920, 1080, 6, "-c:v mpeg2video -bf 2 -b:v 15M", "yuv420p", 1.5, kMpeg2Bgr, "m2v", false},
    {"program stream", 352, 288, 15, "-c:v mpeg1video -bf 2 -f mpeg", "yuv420p", 1.5, kMpeg1Bgr, "mpg", false},
};

}  // namespace

// Y, Cb, Cr before conversion must agree with FFmpeg almost exactly (the
// inverse DCTs differ only in rounding); the converted pictures within the
// difference of the up-sampling filters, on band-limited pictures.
TEST(VideoDecode, MatchesFfmpegPlanesAndPictures) {
  TempDir dir;
  for (const StreamCase& c : kStreams) {
    SCOPED_TRACE(c.name);
    std::string file = dir.File(std::string("s.") + c.ext);
    Encode(file, c.w, c.h, c.frames, false, c.codec);
    Decoded d = DecodeAll(file);
    ASSERT_EQ(d.width, c.w);
    ASSERT_EQ(d.height, c.h);
    // Only 4:2:0 halves the chroma height; the other plane format in the table is 4:2:2. At 352 x
    // 288 a 4:2:0 picture takes 101376 + 2 * 25344 = 152064 bytes and a 4:2:2 one 202752. A wrong
    // size here would make Split cut the reference at the wrong places.
    size_t cw = size_t(c.w + 1) / 2, ch = std::string(c.planeFmt) == "yuv420p" ? size_t(c.h + 1) / 2 : size_t(c.h);
    Frames ref = Reference(dir, file, c.planeFmt, "", size_t(c.w) * c.h + 2 * cw * ch);
    ASSERT_NO_FATAL_FAILURE(ExpectPsnr(d.planes, ref, 40.0, 45.0, "planes"));

    // The second pass encodes blurred pictures over the same file and compares only the BGR
    // output. The planes were checked on the sharp pictures above, where the choice of up-sampling
    // filter plays no part.
    Encode(file, c.w, c.h, c.frames, true, c.codec);
    d = DecodeAll(file, false);
    ref = Reference(dir, file, "bgr24", c.bgrExtra, size_t(c.w) * c.h * 3);
    ASSERT_NO_FATAL_FAILURE(
        ExpectPsnr(d.bgr, ref, c.interlaced ? 37.0 : 40.0, c.interlaced ? 38.0 : c.bgrMean, "pictures"));
  }
}

// The ildct and ilme flags let the encoder choose field DCT and field motion for single
// macroblocks inside frame pictures. Only the planes are compared, since the conversion of
// interlaced pictures differs from FFmpeg's by its filters.
TEST(VideoDecode, InterlacedFramePictures) {
  TempDir dir;
  std::string file = dir.File("i.m2v");
  RunOk(
      "ffmpeg -y -f lavfi -i testsrc2=size=720x576:rate=25 -frames:v 12 -vf setfield=tff -c:v mpeg2video "
      "-flags +ildct+ilme -top 1 -bf 2 -b:v 8M " +
      Quote(file));
  Decoded d = DecodeAll(file);
  Frames ref = Reference(dir, file, "yuv420p", "", 720 * 576 * 3 / 2);
  ExpectPsnr(d.planes, ref, 40.0, 45.0, "planes");
}

// A second encoder for what FFmpeg's never writes: dual-prime prediction
// (P pictures only) besides field prediction in interlaced frame pictures.
TEST(VideoDecode, DualPrimeFromAnotherEncoder) {
  TempDir dir;
  std::string y4m = dir.File("s.y4m"), file = dir.File("dp.m2v");
  RunOk(
      "ffmpeg -y -f lavfi -i testsrc2=size=352x288:rate=25 -frames:v 12 -vf setfield=tff -pix_fmt yuv420p "
      "-f yuv4mpegpipe " +
      Quote(y4m));
  // mpeg2enc reads its frames from standard input, so the y4m file is loaded and handed to RunOk
  // as the input text. The option -R 0 keeps B pictures out, without which dual prime could not be
  // used.
  const std::string frames = ReadAll(y4m);
  RunOk("mpeg2enc -f 8 -I 1 --dualprime-mpeg2 -R 0 -o " + Quote(file), &frames);
  Decoded d = DecodeAll(file);
  Frames ref = Reference(dir, file, "yuv420p", "", 352 * 288 * 3 / 2);
  ASSERT_GT(ref.size(), 0u);
  ExpectPsnr(d.planes, ref, 40.0, 45.0, "planes");
}

// ---- counts and seeking ----

namespace {

// Decodes the file once from start to end and takes that as the truth for every seek. It needs at
// least two pictures, because the run at the end starts from picture 1.
void ExpectSeeksMatchSequential(const std::string& file, const char* name) {
  SCOPED_TRACE(name);
  Decoded seq = DecodeAll(file, false);
  ASSERT_GT(seq.bgr.size(), 0u);
  EXPECT_EQ(size_t(seq.count), seq.bgr.size());
  EXPECT_EQ(seq.count, ProbeCount(file));
  MPEGVideoHandle h{};
  ASSERT_TRUE(OpenMPEG(&h, file.c_str(), 0, nullptr, 0));
  std::vector<uint8_t> buf(size_t(h.width) * h.height * 3);
  // Each picture is sought twice: first in ascending order, then in a shuffled order that jumps
  // both ways, so 23 pictures make 46 seeks. The fixed seed keeps the order the same from run to
  // run with the same library, so a failure can be repeated.
  std::vector<uint32_t> order;
  for (uint32_t n = 0; n < seq.bgr.size(); ++n) order.push_back(n);
  std::mt19937 rng(5);
  std::vector<uint32_t> shuffled = order;
  std::shuffle(shuffled.begin(), shuffled.end(), rng);
  order.insert(order.end(), shuffled.begin(), shuffled.end());
  for (uint32_t n : order) {
    ASSERT_EQ(SeekMPEG(&h, n), 1) << n;
    ASSERT_EQ(GetMPEGFrame(&h, buf.data()), 1) << n;
    // The comparison is exact, since the same decoder made both pictures. Even a single differing
    // byte means that the seek decoded from other reference pictures than the sequential run did.
    ASSERT_TRUE(buf == seq.bgr[n]) << "picture " << n;
  }
  // after a seek the pictures follow on in order
  ASSERT_EQ(SeekMPEG(&h, 1), 1);
  for (size_t n = 1; n < seq.bgr.size(); ++n) {
    ASSERT_EQ(GetMPEGFrame(&h, buf.data()), 1);
    ASSERT_TRUE(buf == seq.bgr[n]) << "after seek " << n;
  }
  // The end has to be lasting: a second call after the last picture must report it again rather
  // than start over or repeat a picture.
  EXPECT_EQ(GetMPEGFrame(&h, buf.data()), 0);
  EXPECT_EQ(GetMPEGFrame(&h, buf.data()), 0);
  EXPECT_EQ(SeekMPEG(&h, uint32_t(seq.bgr.size())), 0);
  CloseMPEG(&h);
  EXPECT_EQ(h.state, nullptr);
}

// Removes each group header whole: 4 bytes of start code, then 25 bits of time code and two flags,
// 27 bits padded to 4 bytes. A header cut off before its eighth byte is copied as it stands.
std::vector<uint8_t> StripGopHeaders(const std::vector<uint8_t>& in) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < in.size();) {
    if (i + 8 <= in.size() && in[i] == 0 && in[i + 1] == 0 && in[i + 2] == 1 && in[i + 3] == 0xB8) {
      i += 8;
      continue;
    }
    out.push_back(in[i++]);
  }
  return out;
}

}  // namespace

TEST(VideoSeek, EveryPictureEqualsTheSequentialOne) {
  TempDir dir;
  // The huge sc_threshold keeps the encoder from starting a new group at a scene change, so the
  // groups keep the length that -g asks for.
  struct Case {
    const char* name;
    const char* codec;
  } cases[] = {
      {"closed gop", "-c:v mpeg2video -bf 2 -g 6 -flags +cgop -sc_threshold 1000000000"},
      {"open gop", "-c:v mpeg2video -bf 2 -g 6"},
      {"I and P only", "-c:v mpeg1video -bf 0 -g 5"},
      {"mpeg1 b pictures", "-c:v mpeg1video -bf 3 -g 8"},
  };
  for (const Case& c : cases) {
    std::string file = dir.File("k.m2v");
    Encode(file, 176, 144, 23, false, c.codec);
    ExpectSeeksMatchSequential(file, c.name);
  }
  std::string ps = dir.File("k.mpg");
  Encode(ps, 176, 144, 23, false, "-c:v mpeg2video -bf 2 -g 6 -f vob");
  ExpectSeeksMatchSequential(ps, "program stream");
  // two sequences one after the other, and a stream without GOP headers
  std::string a = dir.File("a.m2v"), b = dir.File("b.m2v"), two = dir.File("two.m2v");
  Encode(a, 176, 144, 11, false, "-c:v mpeg2video -bf 2 -g 5");
  RunOk("ffmpeg -y -f lavfi -i testsrc=size=176x144:rate=25 -frames:v 9 -c:v mpeg2video -bf 1 -g 4 " + Quote(b));
  std::vector<uint8_t> all = ReadBytes(a), second = ReadBytes(b);
  // The joined stream holds 11 + 9 pictures with different content and group lengths. A reference
  // picture or group position carried over from the first sequence into the second would show as a
  // wrong picture.
  all.insert(all.end(), second.begin(), second.end());
  WriteAll(two, all);
  ExpectSeeksMatchSequential(two, "two sequences");
  std::string nogop = dir.File("nogop.m2v");
  WriteAll(nogop, StripGopHeaders(ReadBytes(a)));
  ExpectSeeksMatchSequential(nogop, "no gop headers");
}

// ---- progress and cache ----

namespace {
// The progress callback is a plain function and these tests have it count in globals, so they must
// be reset before each call that is to be measured. The final call, with done set, counts in both.
int gCalls = 0;
int gDone = 0;
void CountProgress(OpenProgressInfo* info) {
  ++gCalls;
  if (info->done) ++gDone;
}
}  // namespace

// A seek starts at the group holding the picture, and one group earlier
// only for a leading B picture of an open group, whose prediction needs the
// earlier group's last reference picture.
TEST(VideoSeek, StepsBackOnlyForLeadingPicturesOfOpenGroups) {
  TempDir dir;
  struct Case {
    const char* name;
    const char* codec;
    int leading;  // of every group but the first
  } cases[] = {
      {"closed I/P groups", "-c:v mpeg1video -bf 0 -g 5 -flags +cgop -sc_threshold 1000000000", 0},
      {"open-flagged I/P groups", "-c:v mpeg2video -bf 0 -g 5 -sc_threshold 1000000000", 0},
      {"open groups with leading B pictures", "-c:v mpeg2video -bf 2 -g 6 -sc_threshold 1000000000", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir.File("g.m2v");
    Encode(file, 176, 144, 31, false, c.codec);
    ExpectSeeksMatchSequential(file, c.name);
    MPEGVideoHandle h{};
    ASSERT_TRUE(OpenMPEG(&h, file.c_str(), 0, nullptr, 0));
    auto* s = static_cast<MPEGVideoState*>(h.state);
    const auto& gops = s->index.gops;
    ASSERT_GE(gops.size(), 4u);
    // The first group is left out because nothing precedes it that leading pictures could predict
    // from.
    for (size_t g = 1; g < gops.size(); ++g) {
      EXPECT_EQ(gops[g].leading, c.leading) << g;
      // Only the row encoded with cgop may be marked closed. The second row has open groups
      // without leading pictures, and the bound below still allows it no step back, so the flag
      // alone must not cause one.
      EXPECT_EQ(gops[g].closed, c.leading == 0 && std::string(c.codec).find("cgop") != std::string::npos) << g;
    }
    std::vector<uint8_t> buf(size_t(h.width) * h.height * 3);
    const int n = ts::video::PictureCountOf(*s);
    for (int k = 0; k < n; ++k) {
      size_t g = 0;
      while (g + 1 < gops.size() && gops[g + 1].firstPicture <= k) ++g;
      // up to the picture after the target in coded order, from the group's start
      int64_t bound = k - gops[g].firstPicture + 2;
      // Say groups start at pictures 4 and 10 with two leading pictures each. A seek to 12 may
      // decode 12 - 10 + 2 = 4 pictures. A seek to 11, a leading picture, may also decode the 6 of
      // the group before, 9 in all.
      if (g > 0 && k < gops[g].firstPicture + c.leading) bound += gops[g].firstPicture - gops[g - 1].firstPicture;
      // The counter runs on over the life of the handle, so the cost of one seek is the difference
      // taken around it.
      const int64_t before = s->decodedPictures;
      ASSERT_EQ(SeekMPEG(&h, uint32_t(k)), 1);
      ASSERT_EQ(GetMPEGFrame(&h, buf.data()), 1);
      EXPECT_LE(s->decodedPictures - before, bound) << "picture " << k;
    }
    CloseMPEG(&h);
  }
}

TEST(VideoIndex, ProgressOnlyWhenScanning) {
  TempDir dir;
  std::string es = dir.File("p.m1v"), ps = dir.File("p.mpg");
  Encode(es, 176, 144, 10, false, "-c:v mpeg1video");
  Encode(ps, 176, 144, 10, false, "-c:v mpeg1video -f mpeg");
  // Without an empty cache an index already held could answer the first call, and no progress
  // would be reported to count.
  ts::video::ClearPictureCache();
  int32_t w, h, n, fr, br, m2, psf;
  gCalls = gDone = 0;
  ASSERT_EQ(GetMPEGInfo(es.c_str(), &w, &h, &n, &fr, &br, &m2, &psf, CountProgress, 0), 1);
  EXPECT_EQ(w, 176);
  EXPECT_EQ(h, 144);
  EXPECT_EQ(n, 10);
  EXPECT_EQ(fr, 3);  // 25 frames per second
  EXPECT_EQ(m2, 0);
  EXPECT_EQ(psf, 0);
  EXPECT_GE(gCalls, 2);
  EXPECT_EQ(gDone, 1);
  // The information call above has already indexed this file, so opening it must reuse that index
  // and report no progress at all.
  gCalls = 0;
  MPEGVideoHandle hd{};
  ASSERT_EQ(OpenMPEG(&hd, es.c_str(), 0, CountProgress, 0), 1);
  CloseMPEG(&hd);
  EXPECT_EQ(gCalls, 0);

  gCalls = gDone = 0;
  ASSERT_EQ(GetMPEGInfo(ps.c_str(), &w, &h, &n, &fr, &br, &m2, &psf, CountProgress, 0), 1);
  EXPECT_EQ(psf, 1);
  EXPECT_EQ(n, 10);
  EXPECT_EQ(gDone, 2);  // the packet scan, then the picture scan
}

namespace {
void CancelAtOnce(OpenProgressInfo* info) { info->cancel = 1; }
}  // namespace

TEST(VideoIndex, CancelledScanFailsTheOpen) {
  TempDir dir;
  std::string es = dir.File("c.m1v");
  Encode(es, 176, 144, 10, false, "-c:v mpeg1video");
  ts::video::ClearPictureCache();
  MPEGVideoHandle hd{};
  EXPECT_EQ(OpenMPEG(&hd, es.c_str(), 0, CancelAtOnce, 0), 0);
  EXPECT_EQ(hd.state, nullptr);
  // nothing half-made was kept: the next open scans and succeeds
  gCalls = gDone = 0;
  ASSERT_EQ(OpenMPEG(&hd, es.c_str(), 0, CountProgress, 0), 1);
  EXPECT_EQ(gDone, 1);
  CloseMPEG(&hd);
}

TEST(VideoIndex, RefusesWhatIsNoVideo) {
  TempDir dir;
  std::string junk = dir.File("j.bin"), audio = dir.File("a.mp2");
  // A single repeated byte value contains no start code. The audio file below is valid MPEG, but
  // has no video in it.
  WriteAll(junk, std::vector<uint8_t>(1000, 0x42));
  RunOk("ffmpeg -y -f lavfi -i sine=duration=0.2 -c:a mp2 " + Quote(audio));
  MPEGVideoHandle h{};
  EXPECT_EQ(OpenMPEG(&h, junk.c_str(), 0, nullptr, 0), 0);
  EXPECT_EQ(OpenMPEG(&h, audio.c_str(), 0, nullptr, 0), 0);
  EXPECT_EQ(OpenMPEG(&h, dir.File("missing.m2v").c_str(), 0, nullptr, 0), 0);
  EXPECT_EQ(h.state, nullptr);
  CloseMPEG(&h);  // a closed handle only gets cleared
  // Sixteen bytes are far too few for a picture. They suffice here because a handle without state
  // must be refused before anything is written.
  std::vector<uint8_t> buf(16);
  EXPECT_EQ(GetMPEGFrame(&h, buf.data()), 0);
  EXPECT_EQ(SeekMPEG(&h, 0), 0);
}

// ---- hostile input ----

namespace {

// Decodes everything and seeks around; only the sanitizers judge.
void Exercise(const std::string& file) {
  MPEGVideoHandle h{};
  if (!OpenMPEG(&h, file.c_str(), 0, nullptr, 0)) return;
  std::vector<uint8_t> buf(size_t(h.width) * h.height * 3);
  // The count comes from scanning a damaged stream, so it may differ from what can be decoded. The
  // results of the seeks are therefore not checked.
  int n = ts::video::PictureCountOf(*static_cast<MPEGVideoState*>(h.state));
  for (int k = 0; k < 400; ++k) {
    if (!GetMPEGFrame(&h, buf.data())) break;
  }
  for (int k = 0; k < n; k += 3) {
    if (SeekMPEG(&h, uint32_t(k))) GetMPEGFrame(&h, buf.data());
  }
  CloseMPEG(&h);
}

}  // namespace

TEST(VideoHostile, CorruptCutAndResizedStreamsDecodeSafely) {
  TempDir dir;
  std::string m1 = dir.File("c1.m1v"), m2 = dir.File("c2.m2v"), il = dir.File("c3.m2v");
  Encode(m1, 176, 144, 12, false, "-c:v mpeg1video -bf 2 -g 6");
  Encode(m2, 176, 144, 12, false,
         "-c:v mpeg2video -bf 2 -g 6 -intra_vlc 1 -alternate_scan 1 -non_linear_quant 1 -qmax 28");
  RunOk(
      "ffmpeg -y -f lavfi -i testsrc2=size=176x144:rate=25 -frames:v 8 -vf setfield=tff -c:v mpeg2video "
      "-flags +ildct+ilme -pix_fmt yuv422p " +
      Quote(il));
  std::mt19937 rng(99);
  std::string bad = dir.File("bad.m2v");
  for (const std::string& src : {m1, m2, il}) {
    std::vector<uint8_t> data = ReadBytes(src);
    for (int round = 0; round < 12; ++round) {
      std::vector<uint8_t> d = data;
      int flips = 1 + int(rng() % 40);
      // The first 40 bytes are spared so that the opening headers mostly survive and the damage
      // reaches the picture decoder; the file must be longer than that for the remainder to be
      // valid. Each step flips one bit, and 1 to 40 of them are flipped per round.
      for (int k = 0; k < flips; ++k) d[40 + rng() % (d.size() - 40)] ^= uint8_t(1u << (rng() % 8));
      WriteAll(bad, d);
      Exercise(bad);
    }
    for (size_t cut : {size_t(20), data.size() / 3, data.size() / 2 + 7, data.size() - 5}) {
      WriteAll(bad, std::vector<uint8_t>(data.begin(), data.begin() + ptrdiff_t(cut)));
      Exercise(bad);
    }
  }
  // a later, larger sequence is cropped to the size reported at open, a
  // smaller one padded with black
  std::string small = dir.File("s.m2v"), large = dir.File("l.m2v"), both = dir.File("b.m2v");
  Encode(small, 96, 64, 4, false, "-c:v mpeg2video");
  Encode(large, 320, 240, 4, false, "-c:v mpeg2video -bf 2");
  for (bool smallFirst : {true, false}) {
    std::vector<uint8_t> a = ReadBytes(smallFirst ? small : large), b = ReadBytes(smallFirst ? large : small);
    a.insert(a.end(), b.begin(), b.end());
    WriteAll(both, a);
    MPEGVideoHandle h{};
    ASSERT_TRUE(OpenMPEG(&h, both.c_str(), 0, nullptr, 0));
    size_t bytes = size_t(h.width) * h.height * 3;
    // The 4096 bytes behind the picture are filled with 0xEE and checked after decoding. A later
    // sequence written at its own larger size instead of the size given at open would overwrite
    // them.
    std::vector<uint8_t> buf(bytes + 4096, 0xEE);
    int got = 0;
    while (GetMPEGFrame(&h, buf.data())) ++got;
    EXPECT_EQ(got, 8);
    for (size_t i = bytes; i < buf.size(); ++i) ASSERT_EQ(buf[i], 0xEE);
    // With the large stream first the buffer is 320 x 240 and the last picture only 96 x 64, so
    // the final byte lies outside it and must be black. In the other order the picture is cropped
    // and fills the buffer, leaving no padding to check.
    if (!smallFirst) {
      EXPECT_EQ(buf[bytes - 1], 0);  // padded
    }
    CloseMPEG(&h);
  }
}

// Headers cut short by the end of the data: the bit reader's end value must
// never pass for header fields. Without one whole picture the open fails (so
// does the information call); a cut later in the stream ends the picture
// count where the decoder ends too.
TEST(VideoHostile, TruncatedHeadersFailTheOpen) {
  TempDir dir;
  const std::string m1 = dir.File("t1.m1v"), m2 = dir.File("t2.m2v"), cut = dir.File("cut.m2v");
  Encode(m1, 352, 288, 30, false, "-c:v mpeg1video -bf 2 -g 6");
  Encode(m2, 352, 288, 30, false, "-c:v mpeg2video -bf 2 -g 6 -intra_vlc 1");
  {
    WriteAll(cut, {0x00, 0x00, 0x01, 0xB3});
    int32_t w = 0, ht = 0, n = 0, fr = 0, br = 0, mp = 0, ps = 0;
    EXPECT_EQ(GetMPEGInfo(cut.c_str(), &w, &ht, &n, &fr, &br, &mp, &ps, nullptr, 0), 0);
  }
  int file = 0;
  for (const std::string& src : {m1, m2}) {
    SCOPED_TRACE(src);
    const std::vector<uint8_t> data = ReadBytes(src);
    // the first picture is far longer than the cuts
    ASSERT_GT(data.size(), 4000u);
    for (size_t len = 0; len <= 200; ++len) {
      // The running number gives every cut a file name of its own, across both sources too, so an
      // index kept for one length cannot answer for another.
      const std::string f = dir.File("c" + std::to_string(file++) + ".m2v");
      WriteAll(f, std::vector<uint8_t>(data.begin(), data.begin() + ptrdiff_t(len)));
      MPEGVideoHandle h{};
      EXPECT_EQ(OpenMPEG(&h, f.c_str(), 0, nullptr, 0), 0) << "cut at " << len;
      CloseMPEG(&h);
      int32_t w, ht, n, fr, br, mp, ps;
      EXPECT_EQ(GetMPEGInfo(f.c_str(), &w, &ht, &n, &fr, &br, &mp, &ps, nullptr, 0), 0) << "cut at " << len;
    }
    // every cut of a later sequence header (and of the picture header behind
    // it) ends the stream there: counted and decoded pictures agree
    std::vector<size_t> sequences;
    // The search starts at 1 to pass over the header that opens the file. The second entry is thus
    // the third sequence header of the stream, with whole groups before it that must still decode.
    for (size_t i = 1; i + 4 < data.size(); ++i)
      if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && data[i + 3] == 0xB3) sequences.push_back(i);
    ASSERT_GE(sequences.size(), 2u);
    // The first cut keeps only the four bytes of the start code. The following ones add a byte at
    // a time, 36 cuts in all, through the header's fields and on into what comes after it.
    for (size_t len = sequences[1] + 4; len < sequences[1] + 40; ++len) {
      const std::string f = dir.File("c" + std::to_string(file++) + ".m2v");
      WriteAll(f, std::vector<uint8_t>(data.begin(), data.begin() + ptrdiff_t(len)));
      Decoded d = DecodeAll(f, false);
      ASSERT_GT(d.count, 0) << "cut at " << len;
      EXPECT_EQ(size_t(d.count), d.bgr.size()) << "cut at " << len;
    }
  }
}

TEST(VideoHostile, ForbiddenHeaderValuesFailOnlyThatPicture) {
  TempDir dir;
  std::string src = dir.File("f.m1v"), bad = dir.File("g.m1v");
  // Without B pictures the coded order is also the display order, so the third picture header
  // found belongs to the third picture shown, and the two before it cannot depend on it.
  Encode(src, 176, 144, 10, false, "-c:v mpeg1video -bf 0 -g 10");
  std::vector<uint8_t> data = ReadBytes(src);
  // picture headers: 00 00 01 00, temporal reference (10 bits), coding type (3 bits)
  std::vector<size_t> pictures;
  for (size_t i = 0; i + 6 < data.size(); ++i)
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && data[i + 3] == 0) pictures.push_back(i);
  ASSERT_GE(pictures.size(), 4u);
  struct Case {
    const char* name;
    int type;
  } cases[] = {{"coding type 0", 0}, {"coding type 5", 5}, {"coding type 7", 7}};
  for (const Case& c : cases) {
    std::vector<uint8_t> d = data;
    uint8_t& b = d[pictures[2] + 5];
    // The byte holds the last two bits of the temporal reference, then the three bits of the
    // coding type, under mask 0x38. With type 5, a byte 0x90 becomes 0x80 | 0x28 = 0xA8, and the
    // other bits keep their values.
    b = uint8_t((b & ~0x38) | (c.type << 3));
    WriteAll(bad, d);
    Decoded dec = DecodeAll(bad, false);
    Decoded ok = DecodeAll(src, false);
    // The broken picture must still count, or every later picture number would shift. Pictures
    // from the third on are not compared, because those after it may predict from the damaged one.
    ASSERT_EQ(dec.bgr.size(), ok.bgr.size()) << c.name;
    // the pictures before the broken one are untouched
    EXPECT_TRUE(dec.bgr[0] == ok.bgr[0]) << c.name;
    EXPECT_TRUE(dec.bgr[1] == ok.bgr[1]) << c.name;
  }
}
