// The Define Output rules: mode enabling and labels, names with their
// folders and default extensions, depth lists, field reads and the Video
// CD presets.
#include "app/wOutputRules.h"

#include <gtest/gtest.h>

#include "formats/ConForm.h"
#include "tests/app/AppTestUtil.h"

namespace ts {
namespace {

// Checks the rules that turn list indexes, typed text and a QoutputData record into the names,
// labels, depths and flags of the output settings. The fixture gives the save folders and last
// extensions known values before each test, because reading a name both uses these globals and
// changes them. Tests that need a record edit a local copy of gOutput, so the global one stays as
// it was. The name-reading test carries its record and the globals from row to row, while the
// other tables have rows that stand alone.
class OutputRules : public ts::testing::AppState {
 protected:
  void SetUp() override {
    AppState::SetUp();
    // The folders end in a slash because names are appended to them directly: "/out/video/" and
    // "movie.avi" give "/out/video/movie.avi".
    VideoSaveDir = "/out/video/";
    AudioSaveDir = "/out/audio/";
    LastVideoExt = ".avi";
    LastAudioExt = ".wav";
  }
};

TEST_F(OutputRules, ModeEnablingAndLabels) {
  struct Case {
    int32_t index, mode;
    bool video, audio;
    const char *videoLabel, *audioLabel;
  };
  // Indexes 0 to 3 are the modes themselves. An index past the end (4) or no selection (-1) falls
  // back to mode 0, with the same enabling and labels.
  const Case cases[] = {
      {0, 0, true, false, "Write VIDEO and AUDIO to this file", "Audio file"},
      {1, 1, true, true, "Write VIDEO to this file", "Write AUDIO to this file"},
      {2, 2, true, false, "Write VIDEO to this file", "Audio file"},
      {3, 3, false, true, "Video file", "Write AUDIO to this file"},
      {4, 0, true, false, "Write VIDEO and AUDIO to this file", "Audio file"},
      {-1, 0, true, false, "Write VIDEO and AUDIO to this file", "Audio file"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OutputModeFromIndex(c.index), c.mode) << c.index;
    const OutputModeView v = OutputModeViewOf(c.index);
    EXPECT_EQ(v.video, c.video) << c.index;
    EXPECT_EQ(v.audio, c.audio) << c.index;
    EXPECT_STREQ(v.videoLabel, c.videoLabel) << c.index;
    EXPECT_STREQ(v.audioLabel, c.audioLabel) << c.index;
  }
}

TEST_F(OutputRules, DefaultExtension) {
  struct Case {
    const char *name, *ext, *want;
  };
  // The extension is added only when the part after the last slash is not empty and has no
  // extension yet. A lone trailing dot counts as no extension, so "clip." needs only "avi" after
  // it.
  const Case cases[] = {
      {"clip", ".avi", "clip.avi"},
      {"clip.", ".avi", "clip.avi"},  // no doubled dot
      {"/a/clip", ".mpg", "/a/clip.mpg"},
      {"/a/clip.mpg", ".avi", "/a/clip.mpg"},
      {"/a/b/", ".avi", "/a/b/"},
      {"", ".avi", ""},                        // no file-name part
      {"/a.b/clip", ".avi", "/a.b/clip.avi"},  // a dot in a folder is no extension
  };
  for (const Case& c : cases) EXPECT_EQ(OutputDefaultExt(c.name, c.ext), c.want) << c.name;
}

TEST_F(OutputRules, ReadingNamesKeepsFoldersAndExtensions) {
  struct Case {
    const char* text;
    const char* name;
    const char* saveDir;
    const char* lastExt;
    int32_t format;
    bool changed;
  };
  // in order: each row starts from the state the one before left
  const Case cases[] = {
      {"clip.avi", "/out/video/clip.avi", "/out/video/", ".avi", ffAVI, true},
      {"/tmp/x/b.mpg", "/tmp/x/b.mpg", "/tmp/x/", ".mpg", ffMPEG, true},
      {"c.mpg", "/tmp/x/c.mpg", "/tmp/x/", ".mpg", ffMPEG, false},
      {"d.gif", "/tmp/x/d.gif", "/tmp/x/", ".mpg", NOT_FOUND, true},   // GIF is not written
      {"e.wav", "/tmp/x/e.wav", "/tmp/x/", ".mpg", NOT_FOUND, false},  // no pictures
      {"/y/f.png", "/y/f.png", "/y/", ".png", ffPNG, true},
  };
  // One record serves all rows, so the return value can be checked against the format the previous
  // row left.
  QoutputData o = gOutput;
  for (const Case& c : cases) {
    // The result tells whether the format changed, not the name: "c.mpg" after "b.mpg" stores a
    // new name but stays ffMPEG, so it is false. "e.wav" is false as well, since "d.gif" had
    // already left NOT_FOUND.
    EXPECT_EQ(OutputReadVideoName(o, c.text), c.changed) << c.text;
    EXPECT_EQ(o.videoFile, c.name) << c.text;
    EXPECT_EQ(VideoSaveDir, c.saveDir) << c.text;
    // Only an extension with a usable video format is remembered. After "d.gif" and "e.wav" it is
    // still ".mpg", although both names were stored.
    EXPECT_EQ(LastVideoExt, c.lastExt) << c.text;
    EXPECT_EQ(o.videoFormat, c.format) << c.text;
    EXPECT_EQ(o.videoSettings.formatId, c.format) << c.text;
  }
  // a bare name typed and left: the last extension, in the save folder
  EXPECT_TRUE(OutputReadAudioName(o, OutputDefaultExt("take", LastAudioExt)));
  // The video rows have moved VideoSaveDir to "/y/" by now; the audio name must still land in its
  // own folder.
  EXPECT_EQ(o.audioFile, "/out/audio/take.wav");
  EXPECT_EQ(o.audioFormat, ffWAV);
  EXPECT_EQ(o.audioSettings.formatId, ffWAV);
}

TEST_F(OutputRules, NamesShownByMode) {
  struct Case {
    int32_t mode;
    const char *video, *audio;
    const char *videoShown, *audioShown;
  };
  // A bare name is shown completed, with the save folder in front and the last extension behind.
  // The field a mode does not use ignores its stored name: audio is empty in mode 2, and video
  // shows just the save folder in mode 3.
  const Case cases[] = {
      {0, "/v/a.avi", "/s/x.wav", "/v/a.avi", "/v/a.avi"},  // the audio name follows the video name
      {0, "/v/a.gif", "/s/x.wav", "/v/a.gif", ""},          // ... when that one can be written
      {0, "movie", "", "/out/video/movie.avi", ""},        {1, "/v/a.avi", "take", "/v/a.avi", "/out/audio/take.wav"},
      {2, "/v/a.avi", "/s/x.wav", "/v/a.avi", ""},         {3, "/v/a.avi", "/s/x.ogg", "/out/video/", "/s/x.ogg"},
  };
  for (const Case& c : cases) {
    QoutputData o = gOutput;
    o.outputMode = c.mode;
    o.videoFile = c.video;
    o.audioFile = c.audio;
    EXPECT_EQ(OutputVideoNameText(o), c.videoShown) << c.mode << c.video;
    EXPECT_EQ(OutputAudioNameText(o), c.audioShown) << c.mode << c.video;
  }
}

TEST_F(OutputRules, NamesLongerThanTheRecordDoNotFit) {
  QoutputData o = gOutput;
  // The slash and 254 letters make 255 bytes, the longest name that fits; the audio name below is
  // one byte longer.
  o.videoFile = "/" + std::string(254, 'a');
  EXPECT_TRUE(OutputNamesFit(o));
  o.audioFile = "/" + std::string(255, 'a');
  EXPECT_FALSE(OutputNamesFit(o));
  // With the audio name emptied, only the video name can cause the next refusal.
  o.audioFile.clear();
  o.videoFile = "/" + std::string(126, 'a') + "\xC3\xA9" + std::string(127, 'b');  // 256 bytes, 255 characters
  EXPECT_FALSE(OutputNamesFit(o));
}

TEST_F(OutputRules, DepthLists) {
  using Bits = std::vector<int32_t>;
  struct Case {
    int32_t format;
    Bits bits;
  };
  // Order counts, as the vectors are compared element by element: the deepest format comes first.
  // A format without pictures, or none at all, gives an empty list.
  const Case cases[] = {
      {ffAVI, {32, 24, 15, 8}}, {ffMPEG, {24}}, {ffBMP, {32, 24, 15, 8}},
      {ffPNG, {32, 24, 8}},     {ffWAV, {}},    {NOT_FOUND, {}},
  };
  for (const Case& c : cases) {
    Bits got;
    for (const OutputDepthRow& r : OutputDepthList(c.format)) got.push_back(r.bits);
    EXPECT_EQ(got, c.bits) << c.format;
  }
  const auto avi = OutputDepthList(ffAVI);
  EXPECT_STREQ(avi[0].text, "32-bit (16M colors + alpha channel)");
  EXPECT_STREQ(avi[3].text, "8-bit (256 colors)");
  struct Show {
    int32_t format, depth, row, shownDepth;
    const char* text;
  };
  // A depth missing from the list is replaced by that of row 0: 16 for AVI becomes 32, and 8 for
  // MPEG becomes 24. With an empty list there is no row to fall back to, so the row is -1, the
  // depth stays 8 and the text is "?".
  for (Show s :
       {Show{ffAVI, 15, 2, 15, "15-bit (32k colors)"}, Show{ffAVI, 16, 0, 32, "32-bit (16M colors + alpha channel)"},
        Show{ffMPEG, 8, 0, 24, "24-bit (16M colors)"}, Show{ffWAV, 8, -1, 8, "?"}}) {
    const OutputDepthView v = OutputDepthShow(OutputDepthList(s.format), s.depth);
    EXPECT_EQ(v.row, s.row) << s.format << " " << s.depth;
    EXPECT_EQ(v.depth, s.shownDepth) << s.format << " " << s.depth;
    EXPECT_EQ(v.text, s.text) << s.format << " " << s.depth;
  }
}

TEST_F(OutputRules, DepthEnabling) {
  struct Case {
    bool autoDepth, rows;
    int32_t depth;
    bool gray;
    OutputDepthEnabling want;
  };
  // Automatic depth clears all three flags, whatever the other inputs. Otherwise the first two
  // follow `rows`, while the last one ignores it: it is set for depth 8 without gray and clear for
  // 8 with gray or for 24.
  const Case cases[] = {
      {true, true, 8, false, {false, false, false}},  {false, true, 8, false, {true, true, true}},
      {false, true, 8, true, {true, true, false}},    {false, true, 24, false, {true, true, false}},
      {false, false, 8, false, {false, false, true}},
  };
  for (const Case& c : cases) {
    const OutputDepthEnabling e = OutputDepthEnablingOf(c.autoDepth, c.rows, c.depth, c.gray);
    EXPECT_EQ(e.select, c.want.select);
    EXPECT_EQ(e.grayscale, c.want.grayscale);
    EXPECT_EQ(e.palette, c.want.palette);
  }
  EXPECT_EQ(OutputDitheringOf(false, true), 2);
  EXPECT_EQ(OutputDitheringOf(true, false), 1);
  EXPECT_EQ(OutputDitheringOf(false, false), 0);
}

TEST_F(OutputRules, FieldReads) {
  struct Rate {
    const char* text;
    int32_t want;
  };
  // Numbers are clamped to 8000..48000, and text that is no number, including an empty field,
  // gives 44100.
  for (Rate r : {Rate{"96000", 48000}, Rate{"4000", 8000}, Rate{"22050", 22050}, Rate{"abc", 44100}, Rate{"", 44100}})
    EXPECT_EQ(OutputReadSampleRate(r.text), r.want) << r.text;
  struct Fps {
    const char* text;
    double want;
  };
  // Here unreadable text gives back the value passed in (12.5), while readable numbers are clamped
  // to 0.001..1000000. Zero therefore becomes 0.001, which keeps the rate above zero.
  for (Fps f : {Fps{"25", 25}, Fps{"0", 0.001}, Fps{"2e9", 1000000.0}, Fps{"x", 12.5}, Fps{"29.97", 29.97}})
    EXPECT_DOUBLE_EQ(OutputReadFrameRate(f.text, 12.5), f.want) << f.text;
  struct Inter {
    const char* text;
    int32_t want;
  };
  // Readable values below 1 are raised to 1; unreadable text keeps the passed 7.
  for (Inter i : {Inter{"15", 15}, Inter{"0", 1}, Inter{"-4", 1}, Inter{"x", 7}})
    EXPECT_EQ(OutputReadInterleave(i.text, 7), i.want) << i.text;
  EXPECT_EQ(OutputShownInterleave(0), 1);
}

TEST_F(OutputRules, LabelsOfTheVideoPage) {
  QoutputData o = gOutput;
  EXPECT_EQ(OutputCropText(o), "No Cropping");
  o.cropLeft = 1;
  o.cropTop = 2;
  o.cropRight = 3;
  o.cropBottom = 4;
  EXPECT_EQ(OutputCropText(o), "1, 2, 3, 4");
  // The full text would be 22 characters long. It is cut to its first 15 and three dots, 18 in
  // all.
  o.cropLeft = o.cropTop = o.cropRight = o.cropBottom = 1000;
  EXPECT_EQ(OutputCropText(o), "1000, 1000, 100...");
  EXPECT_STREQ(OutputRotationText(0), "No Rotation");
  EXPECT_STREQ(OutputRotationText(1), "90 degrees");
  EXPECT_STREQ(OutputRotationText(2), "180 degrees");
  EXPECT_STREQ(OutputRotationText(3), "-90 degrees");
  EXPECT_STREQ(OutputHelpTopic(0), "wnd_output_files");
  EXPECT_STREQ(OutputHelpTopic(1), "wnd_output_video");
  EXPECT_STREQ(OutputHelpTopic(2), "wnd_output_audio");
}

TEST_F(OutputRules, VideoCDPresets) {
  for (const OutputVideoCD* p : {&kNtscVideoCD, &kPalVideoCD}) {
    SCOPED_TRACE(p->name);
    // The record starts with values the preset has to overwrite, so a field it forgot would show
    // up below.
    QoutputData o = gOutput;
    o.outputMode = 2;
    o.videoFile = "/v/clip.avi";
    o.rotation = 1;
    o.divisor = 16;
    o.cropLeft = 4;
    OutputApplyVideoCD(o, *p);
    EXPECT_EQ(o.outputMode, 0);
    EXPECT_EQ(o.videoFile, "/v/clip.mpg");
    // Mode 0 writes both streams to one file, so the audio name has to match the video name with
    // its new extension.
    EXPECT_EQ(o.audioFile, "/v/clip.mpg");
    EXPECT_EQ(o.videoFormat, ffMPEG);
    EXPECT_EQ(o.videoSettings.formatId, ffMPEG);
    EXPECT_EQ(o.videoSettings.mpgType, 1);
    EXPECT_EQ(o.videoSettings.mpgVideoRate, 1123);
    EXPECT_EQ(o.autoDataRate, 0);
    EXPECT_EQ(o.autoSize, 0);
    EXPECT_EQ(o.autoFrameRate, 0);
    EXPECT_EQ(o.autoDepth, 0);
    EXPECT_EQ(o.resizedWidth, p->width);
    EXPECT_EQ(o.finalHeight, p->height);
    EXPECT_EQ(o.divisor, 1);
    EXPECT_NE(o.resizeBack, 0);
    EXPECT_EQ(o.rotation, 0);
    EXPECT_EQ(o.smallMode, 1);
    EXPECT_EQ(o.largeMode, 1);
    EXPECT_DOUBLE_EQ(o.frameRate, p->rate);
    EXPECT_EQ(o.depth, 24);
    EXPECT_EQ(o.audioFormat, ffMPA);
    EXPECT_EQ(o.audioSettings.formatId, ffMPA);
    EXPECT_EQ(o.videoPrepared.formatId, NOT_FOUND);
    EXPECT_EQ(o.audioPrepared.formatId, NOT_FOUND);
    // The OR is zero only if each of the four flags is zero.
    EXPECT_EQ(o.autoSampleRate | o.autoChannels | o.autoBits | o.autoInterleave, 0);
    EXPECT_EQ(o.soundFormat.nSamplesPerSec, 44100u);
    EXPECT_EQ(o.soundFormat.nChannels, 2);
    EXPECT_EQ(o.soundFormat.wBitsPerSample, 16);
  }
  // The loop compares size and rate with the preset's own fields and would pass whatever they
  // held; these literals pin the numbers.
  EXPECT_EQ(kNtscVideoCD.width, 352);
  EXPECT_EQ(kNtscVideoCD.height, 240);
  EXPECT_DOUBLE_EQ(kNtscVideoCD.rate, 30000.0 / 1001.0);
  EXPECT_EQ(kPalVideoCD.height, 288);
  QoutputData o = gOutput;
  o.videoFile = "/v/a.avi";
  OutputApplyVideoCD(o, kNtscVideoCD);
  // The interleave is a whole number, so 30000/1001, about 29.97, gives 30; cutting off the
  // fraction would give 29.
  EXPECT_EQ(o.interleave, 30);
  // Applied over the first preset's result, the second must replace the interleave and not keep
  // 30.
  OutputApplyVideoCD(o, kPalVideoCD);
  EXPECT_EQ(o.interleave, 25);
}

}  // namespace
}  // namespace ts
