// The remaining-time predictor, its rounding and the preset tables.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "formats/Common.h"
#include "formats/predict.h"

namespace ts::testing {
namespace {

TEST(Predict, RemainingFromTheLastFiftyCalls) {
  QPredict p;
  Predict_Init(p);
  EXPECT_DOUBLE_EQ(Predict_GetRemainingEx(p, 10, 100, 1.0), 9.0);
  EXPECT_DOUBLE_EQ(Predict_GetRemainingEx(p, 20, 100, 2.0), 8.0);
  EXPECT_EQ(Predict_GetRemainingEx(p, 20, 0, 9.0), 0.0);  // a total of 0; the ring stays
  EXPECT_DOUBLE_EQ(Predict_GetRemainingEx(p, 30, 100, 3.0), 7.0);

  // standing still for 50 calls answers 0
  QPredict still;
  Predict_Init(still);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(Predict_GetRemainingEx(still, 0, 100, i + 1.0), 0.0) << i;

  // the 51st call no longer counts the first step: a first step of 10 frames
  // in 100 s, then 50 steps of one frame a second
  QPredict slow;
  Predict_Init(slow);
  Predict_GetRemainingEx(slow, 10, 1000, 100.0);
  double t = 100;
  int64_t pos = 10;
  double r = 0;
  for (int i = 0; i < 49; ++i) r = Predict_GetRemainingEx(slow, ++pos, 1000, ++t);
  EXPECT_DOUBLE_EQ(r, (100.0 + 49) / (10 + 49) * double(1000 - pos));
  r = Predict_GetRemainingEx(slow, ++pos, 1000, ++t);
  EXPECT_DOUBLE_EQ(r, double(1000 - pos));

  // going backwards never answers a negative time; NaN times do not stick
  QPredict back;
  Predict_Init(back);
  Predict_GetRemainingEx(back, 10, 100, 5.0);
  EXPECT_EQ(Predict_GetRemainingEx(back, 20, 100, -10.0), 0.0);
  QPredict nan;
  Predict_Init(nan);
  Predict_GetRemainingEx(nan, 10, 100, NAN);
  EXPECT_EQ(Predict_GetRemainingEx(nan, 20, 100, 2.0), 0.0 + 2.0 / 20 * 80);
}

TEST(Predict, Granulate) {
  const std::pair<double, double> cases[] = {{0.2, 1},     {0, 1},     {62, 60}, {1000, 1020}, {4000, 3900},
                                             {3601, 3600}, {900, 900}, {61, 60}, {59.4, 59},   {-5, 1}};
  for (const auto& [in, out] : cases) EXPECT_EQ(Predict_TimeGranulate(in), out) << in;
}

TEST(Presets, TablesAsOffered) {
  ASSERT_EQ(kPstPreview.size(), 4u);
  EXPECT_STREQ(kPstPreview[0].name, "Super Fast");
  EXPECT_EQ(kPstPreview[0].width, 100);
  EXPECT_NE(kPstPreview[1].grayscale, 0);
  EXPECT_EQ(kPstPreview[2].bitsPP, 16);
  EXPECT_EQ(kPstPreview[2].grayscale, 0);
  EXPECT_STREQ(kPstPreview[3].name, "High Quality");
  EXPECT_EQ(kPstPreview[3].height, 400);

  ASSERT_EQ(kPstVideoRes.size(), 21u);
  EXPECT_EQ(std::string(kPstVideoRes[0].name), "== VGA " + std::string(24, '='));
  EXPECT_EQ(std::string(kPstVideoRes[9].name), "== NTSC " + std::string(23, '='));
  EXPECT_EQ(std::string(kPstVideoRes[15].name), "== PAL " + std::string(24, '='));
  for (int i : {0, 9, 15}) EXPECT_EQ(kPstVideoRes[size_t(i)].width + kPstVideoRes[size_t(i)].height, 0);
  for (size_t i = 0; i < kPstVideoRes.size(); ++i) {
    const std::string name = kPstVideoRes[i].name;
    if (kPstVideoRes[i].width == 0) continue;
    // every size row names its own size, brackets after two blanks
    const std::string size = std::to_string(kPstVideoRes[i].width) + " x " + std::to_string(kPstVideoRes[i].height);
    EXPECT_EQ(name.substr(0, size.size()), size);
    if (name.size() > size.size()) {
      EXPECT_EQ(name.substr(size.size(), 3), "  (");
    }
  }
  EXPECT_STREQ(kPstVideoRes[14].name, "720 x 480  (MPEG-2 / SVCD / DVD)");

  ASSERT_EQ(kPstFrameRate.size(), 9u);
  EXPECT_STREQ(kPstFrameRate[0].name, "15.00  fps  (AVI standard)");
  EXPECT_STREQ(kPstFrameRate[1].name, "23.98  fps  (NTSC film)");
  EXPECT_EQ(kPstFrameRate[1].rate, 24000.0 / 1001);
  EXPECT_EQ(kPstFrameRate[4].rate, 30000.0 / 1001);
  EXPECT_EQ(kPstFrameRate[7].rate, 60000.0 / 1001);
  EXPECT_STREQ(kPstFrameRate[8].name, "60.00  fps  (NTSC)");
}

}  // namespace
}  // namespace ts::testing
