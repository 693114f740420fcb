// Frame prediction with the picture's constants held and the copying of
// runs of skipped macroblocks, against the area prediction and the
// one-macroblock copy.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

#include "video/VideoBlock.h"
#include "video/VideoPredict.h"

using namespace ts::video;

namespace {

// A small picture's three frames (forward, backward, current) in one
// chroma format, filled with noise.
struct Pictures {
  MPEGVideoState s;
  std::vector<uint8_t> planes[3][3];
  Frame frames[3];

  Pictures(int format, int mbWidth, int mbHeight, std::mt19937& rng) {
    Geometry& g = s.geo;
    g.mbWidth = mbWidth;
    g.mbHeight = mbHeight;
    g.codedWidth = 16 * mbWidth;
    g.codedHeight = 16 * mbHeight;
    g.chromaFormat = format;
    g.chromaWidth = format == kChroma444 ? g.codedWidth : g.codedWidth / 2;
    g.chromaHeight = format == kChroma420 ? g.codedHeight / 2 : g.codedHeight;
    s.pictureStructure = kFramePicture;
    s.pictureCodingType = kPicB;
    for (int f = 0; f < 3; ++f)
      for (int p = 0; p < 3; ++p) {
        planes[f][p].resize(size_t(Width(p)) * Height(p));
        for (auto& v : planes[f][p]) v = uint8_t(rng());
        frames[f].plane[p] = planes[f][p].data();
      }
    s.forward = &frames[0];
    s.backward = &frames[1];
    s.current = &frames[2];
  }
  int Width(int p) const { return p ? s.geo.chromaWidth : s.geo.codedWidth; }
  int Height(int p) const { return p ? s.geo.chromaHeight : s.geo.codedHeight; }
};

const char* FormatName(int format) {
  return format == kChroma420 ? "4:2:0" : (format == kChroma422 ? "4:2:2" : "4:4:4");
}

}  // namespace

// Every half-sample case inside, over each edge and far outside, from either
// reference and averaged from both: the same samples as the area prediction
// of each plane and as the general macroblock prediction, and nothing
// outside the macroblock touched.
TEST(VideoFramePrediction, GivesTheAreaPredictionOfEveryPlane) {
  std::mt19937 rng(11);
  struct Vector {
    int vx, vy;
  } vectors[] = {
      {0, 0},   {1, 0},   {0, 1},     {1, 1},     {-1, -1}, {3, -5},  {-7, 2},  {6, 6},   {-2, 0},
      {-33, 0}, {0, -33}, {33, 1},    {1, 33},    {-3, -3}, {5, 31},  {31, -9}, {-1, 16}, {17, -1},
      {2, 3},   {-3, 2},  {400, -90}, {-90, 400}, {15, 15}, {-15, 1}, {9, -1},  {-5, -7}, {4, 4},
  };
  const int dirs[] = {kMbForward, kMbBackward, kMbForward | kMbBackward};
  for (int format : {int(kChroma420), int(kChroma422), int(kChroma444)}) {
    Pictures pic(format, 3, 3, rng);
    const Geometry& g = pic.s.geo;
    FramePrediction fp;
    prepare_frame_prediction(pic.s, fp);
    std::vector<uint8_t> want[3], general[3];
    for (int mby = 0; mby < g.mbHeight; ++mby)
      for (int mbx = 0; mbx < g.mbWidth; ++mbx)
        for (int dir : dirs)
          for (const Vector& f : vectors) {
            // the backward vector differs from the forward one, in halves too
            const Vector b = {f.vy + 1, -f.vx};
            MotionState m;
            m.mbType = dir;
            m.motionType = 2;
            m.mv[0][0][0] = f.vx;
            m.mv[0][0][1] = f.vy;
            m.mv[0][1][0] = b.vx;
            m.mv[0][1][1] = b.vy;
            for (int p = 0; p < 3; ++p) {
              for (auto& v : pic.planes[2][p]) v = uint8_t(rng());
              want[p] = general[p] = pic.planes[2][p];
            }
            for (int p = 0; p < 3; ++p) {
              const int dx = p && format != kChroma444 ? 2 : 1, dy = p && format == kChroma420 ? 2 : 1;
              const int w = 16 / dx, h = 16 / dy, x = mbx * w, y = mby * h;
              const int W = pic.Width(p), H = pic.Height(p);
              bool avg = false;
              for (int d = 0; d < 2; ++d) {
                if (!(dir & (d ? kMbBackward : kMbForward))) continue;
                const Vector v = d ? b : f;
                PredictArea(pic.planes[d][p].data(), W, W, H, want[p].data() + y * W + x, W, x, y, w, h, v.vx / dx,
                            v.vy / dy, avg);
                avg = true;
              }
            }
            predict_frame_macroblock(fp, mbx, mby, m);
            Frame generalFrame;
            for (int p = 0; p < 3; ++p) generalFrame.plane[p] = general[p].data();
            pic.s.current = &generalFrame;
            predict_macroblock(pic.s, mbx, mby, m);
            pic.s.current = &pic.frames[2];
            for (int p = 0; p < 3; ++p) {
              ASSERT_EQ(pic.planes[2][p], want[p]) << FormatName(format) << " plane " << p << " mb " << mbx << ","
                                                   << mby << " dir " << dir << " v " << f.vx << "," << f.vy;
              ASSERT_EQ(general[p], want[p]) << FormatName(format) << " plane " << p << " mb " << mbx << "," << mby
                                             << " dir " << dir << " v " << f.vx << "," << f.vy;
            }
          }
  }
}

// Every run of a row, from one macroblock to the whole row, at its start, in
// its middle and at its end: the same as copying the macroblocks one by one,
// and nothing else written. Ten macroblocks a row, so that the rows copied
// take from 16 to 160 bytes, past each step of the long copy.
TEST(VideoFramePrediction, CopiedRunsEqualTheSingleCopies) {
  std::mt19937 rng(5);
  for (int format : {int(kChroma420), int(kChroma422), int(kChroma444)}) {
    Pictures pic(format, 10, 3, rng);
    const Geometry& g = pic.s.geo;
    FramePrediction fp;
    prepare_frame_prediction(pic.s, fp);
    for (int mby = 0; mby < g.mbHeight; ++mby)
      for (int mbx = 0; mbx < g.mbWidth; ++mbx)
        for (int n = 1; mbx + n <= g.mbWidth; ++n) {
          std::vector<uint8_t> want[3];
          for (int p = 0; p < 3; ++p) {
            for (auto& v : pic.planes[2][p]) v = uint8_t(rng());
            want[p] = pic.planes[2][p];
          }
          // the one-macroblock copy into `want`
          Frame wantFrame;
          for (int p = 0; p < 3; ++p) wantFrame.plane[p] = want[p].data();
          pic.s.current = &wantFrame;
          for (int k = 0; k < n; ++k) copy_macroblock(pic.s, pic.frames[0], mbx + k, mby);
          pic.s.current = &pic.frames[2];
          copy_macroblocks(fp, mbx, mby, n);
          for (int p = 0; p < 3; ++p)
            ASSERT_EQ(pic.planes[2][p], want[p])
                << FormatName(format) << " plane " << p << " from " << mbx << "," << mby << " n " << n;
        }
  }
}

// A run predicted at once, for every run of a row, each direction and
// vectors that keep the run inside, take it over an edge for its first or
// last macroblock only, or have halves in luma or chroma alone: the same as
// predicting its macroblocks one by one. Rows of ten macroblocks, as above.
TEST(VideoFramePrediction, PredictedRunsEqualTheSingleMacroblocks) {
  std::mt19937 rng(9);
  struct Vector {
    int vx, vy;
  } vectors[] = {{0, 0},  {2, 0},   {0, -2}, {1, 0},  {0, 1},   {3, 3}, {-2, 2},  {-1, 0}, {1, 1},
                 {4, -6}, {-17, 0}, {17, 0}, {0, 17}, {0, -17}, {2, 3}, {-3, -2}, {64, 0}, {-64, 1}};
  const int dirs[] = {kMbForward, kMbBackward, kMbForward | kMbBackward};
  for (int format : {int(kChroma420), int(kChroma422), int(kChroma444)}) {
    Pictures pic(format, 10, 2, rng);
    const Geometry& g = pic.s.geo;
    FramePrediction fp;
    prepare_frame_prediction(pic.s, fp);
    for (int mby = 0; mby < g.mbHeight; ++mby)
      for (int mbx = 0; mbx < g.mbWidth; ++mbx)
        for (int n = 1; mbx + n <= g.mbWidth; ++n)
          for (int dir : dirs)
            for (const Vector& v : vectors) {
              MotionState m;
              m.mbType = dir;
              m.motionType = 2;
              m.mv[0][0][0] = v.vx;
              m.mv[0][0][1] = v.vy;
              m.mv[0][1][0] = -v.vy;
              m.mv[0][1][1] = v.vx + 1;
              std::vector<uint8_t> want[3];
              for (int p = 0; p < 3; ++p) {
                for (auto& x : pic.planes[2][p]) x = uint8_t(rng());
                want[p] = pic.planes[2][p];
              }
              FramePrediction single = fp;
              for (int p = 0; p < 3; ++p) single.dst[p] = want[p].data();
              for (int k = 0; k < n; ++k) predict_frame_macroblock(single, mbx + k, mby, m);
              predict_frame_macroblocks(fp, mbx, mby, n, m);
              for (int p = 0; p < 3; ++p)
                ASSERT_EQ(pic.planes[2][p], want[p])
                    << FormatName(format) << " plane " << p << " from " << mbx << "," << mby << " n " << n << " dir "
                    << dir << " v " << v.vx << "," << v.vy;
            }
  }
}

// Pictures decoded in turn with the buffers rotating as the decoder turns
// them (I and P into the older reference, B into the third buffer), most
// macroblocks skipped (copied or predicted with zero and other vectors, from
// either reference or both) and some written afresh: the buffers that keep
// tags and leave out copies of what they hold already stay equal, after
// every picture, to buffers that copy everything.
TEST(VideoFramePrediction, TaggedSkipsGiveTheSamePictures) {
  std::mt19937 rng(21);
  for (int format : {int(kChroma420), int(kChroma422), int(kChroma444)}) {
    std::mt19937 fill(3);
    Pictures tagged(format, 7, 3, fill);
    fill.seed(3);
    Pictures plain(format, 7, 3, fill);
    const Geometry& g = tagged.s.geo;
    const int mbs = g.mbWidth * g.mbHeight;
    for (Frame& f : tagged.frames) {
      f.tag.resize(size_t(mbs));
      fresh_tags(f.tag.data(), 0, mbs, tagged.s.nextTag);
    }
    const int cw = format == kChroma444 ? 16 : 8, ch = format == kChroma420 ? 8 : 16;
    for (int picture = 0; picture < 60; ++picture) {
      const int type = picture % 3 == 0 ? kPicP : kPicB;
      for (Pictures* pic : {&tagged, &plain}) {
        MPEGVideoState& s = pic->s;
        if (type == kPicB) {
          s.current = &pic->frames[2];
        } else {
          std::swap(s.forward, s.backward);
          s.current = s.backward;
        }
      }
      FramePrediction ft, fp;
      prepare_frame_prediction(tagged.s, ft);
      prepare_frame_prediction(plain.s, fp);
      ASSERT_TRUE(ft.dstTag);
      for (int mby = 0; mby < g.mbHeight; ++mby)
        for (int mbx = 0; mbx < g.mbWidth;) {
          const int n = std::min(int(rng() % 4) + 1, g.mbWidth - mbx);
          const int what = int(rng() % 10);
          if (what == 0) {
            // written afresh, as a coded macroblock is
            for (int k = 0; k < n; ++k) {
              ft.dstTag[mby * g.mbWidth + mbx + k] = tagged.s.nextTag++;
              for (int p = 0; p < 3; ++p) {
                const int w = p ? cw : 16, h = p ? ch : 16, stride = tagged.Width(p);
                for (int y = 0; y < h; ++y)
                  for (int x = 0; x < w; ++x) {
                    const size_t at = size_t((mby * h + y) * stride + (mbx + k) * w + x);
                    const uint8_t v = uint8_t(rng());
                    ft.dst[p][at] = v;
                    fp.dst[p][at] = v;
                  }
              }
            }
          } else {
            MotionState m;
            m.motionType = 2;
            const bool copy = type == kPicP;
            m.mbType =
                copy ? kMbForward : (what < 4 ? kMbForward | kMbBackward : (what < 7 ? kMbForward : kMbBackward));
            if (rng() % 4 == 0)
              for (int d = 0; d < 2; ++d) m.mv[0][d][rng() % 2] = int(rng() % 5) - 2;
            skip_frame_macroblocks(ft, mbx, mby, n, m, copy);
            if (copy)
              copy_macroblocks(fp, mbx, mby, n);
            else
              predict_frame_macroblocks(fp, mbx, mby, n, m);
          }
          mbx += n;
        }
      for (int f = 0; f < 3; ++f)
        for (int p = 0; p < 3; ++p)
          ASSERT_EQ(tagged.planes[f][p], plain.planes[f][p])
              << FormatName(format) << " picture " << picture << " buffer " << f << " plane " << p;
    }
  }
}
