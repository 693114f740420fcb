// Previews and playing, headless: the preview quality presets, the preview
// render read back by our HAV reader, the preview file name, zoom captions,
// saving the preview picture, and the player's road (argument list, the
// link, the desktop's opener, the download question).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/AppDef.h"
#include "app/FileAssoc.h"
#include "app/MainUnitPreview.h"
#include "core/FF_HAV.h"
#include "core/Preferences.h"
#include "core/WinUtils.h"
#include "core/ui/VCLUtils.h"
#include "formats/DataCache.h"
#include "platform/player/PlayerLink.h"
#include "tests/app/AppTestUtil.h"
#include "tests/common/ToolRun.h"

namespace ts::testing {
namespace {

// Runs previews and playing with a scripted user interface and temporary files. Tests fill the
// project and gOutput, let the preview code derive its settings or render, and check the outcome
// through the finished file, recorded dialogs or hooks. Playing is followed down its separate
// roads: a listening player's socket, a started program whose arguments are captured, or the
// document opener. The preview file name is global and kept between calls, so the fixture clears
// it before and after each test.
class PreviewTest : public AppState {
 protected:
  // The base set-up has to come first, because it prepares the folder that TempFolder is pointed
  // at. Preview files therefore land in the test's own folder, which the file name checks rely on.
  void SetUp() override {
    AppState::SetUp();
    SetUiHost(&host_);
    SetBatchMode(false);
    TempFolder = dir_;
    gPreviewFileName.clear();
    PVRenderMode = 1;
  }
  // The zoom hook and the opener capture local variables of the test body by reference. Those are
  // gone by now, so both are removed before any other clean-up runs. The host is a member of the
  // fixture and is detached before the base tears down.
  void TearDown() override {
    SetZoomHook({});
    SetDocumentOpener(nullptr);
    OutputPreviewDone();
    ImgCache_Clear();
    FileAssocDone();
    gPreviewFileName.clear();
    SetUiHost(nullptr);
    AppState::TearDown();
  }
  // Adds a sound-only file and a block that plays all of it. Lengths are in samples: 4.0 s at
  // 22050 Hz gives 88200. The file is pushed first, since the block refers to it by the index of
  // the last entry.
  static void AddSound(double seconds, uint32_t rate, uint16_t channels) {
    auto f = std::make_unique<QMMFileInfo>();
    f->shortName = f->info.fileName = "tone.wav";
    f->info.kind = ukMovie;
    f->info.snd.has = f->info.snd.usable = true;
    f->info.snd.frames = int32_t(seconds * rate);
    WaveFormatPCM(f->info.snd.pcmFormat, rate, channels, 16);
    gProject.files.push_back(std::move(f));
    AddBlock(gProject.audio, int32_t(gProject.files.size()) - 1, int32_t(seconds * rate), rate);
  }
  // Copies the lengths of both lists into gOutput. Call it after the last block is added, or the
  // preview is worked out from old totals.
  static void Totals() {
    gOutput.videoFrames = gProject.video.totalQuants;
    gOutput.videoDuration = gProject.video.totalTime;
    gOutput.audioSamples = gProject.audio.totalQuants;
    gOutput.audioDuration = gProject.audio.totalTime;
  }
  void WriteKeys(const std::string& path, const std::string& wndClass, const std::string& cmdPlay) {
    PrefsPrepare(kAppDefFile, kAppDefSection);
    PrefsWriteStr("Drenmot-Path", path);
    PrefsWriteStr("Drenmot-WndClass", wndClass);
    PrefsWriteStr("Drenmot-CmdPlay", cmdPlay);
    PrefsFlushCache();
  }
  // A stand-in player that writes its arguments, one a line, beside itself.
  std::string FakePlayer() {
    const std::string script = Path("fakeplayer");
    // The arguments go to a temporary file that is renamed at the end, so whoever waits for the
    // .args file finds it complete. The first command creates the file even when there are no
    // arguments.
    WriteAll(script,
             "#!/bin/sh\n: > \"$0.tmp\"\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$0.tmp\"; done\n"
             "mv \"$0.tmp\" \"$0.args\"\n");
    ::chmod(script.c_str(), 0755);
    return script;
  }
  // Waits up to 1000 times 10 ms, about ten seconds. If the file never appears the result is
  // empty, and the caller's comparison fails instead of hanging.
  static std::vector<std::string> WaitLines(const std::string& file) {
    for (int i = 0; i < 1000 && ::access(file.c_str(), F_OK) != 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }
  std::vector<std::string> Messages() const { return host_.MessageTexts(); }
  ScriptedUiHost host_;
};

TEST_F(PreviewTest, QualityPresetsFitTheOutputAndCutTheSound) {
  struct Row {
    const char* what;
    int32_t mode, width, height, frames;
    double soundSeconds;  // 0: no audio list
    bool silenceFirst;    // a second of silence (8000 quants a second) before the sound
    int32_t wantW, wantH, wantBits, wantGray, wantFrames, wantSamples;
  };
  // Sizes shrink to the preset's width and keep their shape: 720 / 200 = 3.6 and 576 / 3.6 = 160.
  // A smaller picture is not enlarged. 50 frames at 25 fps last 2 s, so 4 s of sound is cut to 2 *
  // 22050 = 44100 samples, while an overhang of 0.9 s is left alone. In the mixed row the first
  // second is 8000 quants of silence and the next 22050 of sound, together 30050.
  const Row rows[] = {
      {"720x576 at Fast", 1, 720, 576, 50, 0, false, 200, 160, 8, -1, 50, 0},
      {"160x120 at High Quality", 3, 160, 120, 50, 0, false, 160, 120, 16, 0, 50, 0},
      {"Super Fast", 0, 640, 480, 50, 0, false, 100, 75, 8, -1, 50, 0},
      {"Medium", 2, 640, 480, 50, 0, false, 200, 150, 16, 0, 50, 0},
      {"70,000 frames", 1, 320, 240, 70000, 0, false, 200, 150, 8, -1, 65535, 0},
      {"sound 2 s past the video", 1, 320, 240, 50, 4.0, false, 200, 150, 8, -1, 50, 44100},
      {"sound 0.9 s past the video stays", 1, 320, 240, 50, 2.9, false, 200, 150, 8, -1, 50, 63945},
      {"audio only keeps its sound", 1, 0, 0, 0, 4.0, false, 0, 0, 0, 0, 0, 88200},
      {"mixed rates cut at the time", 1, 320, 240, 50, 3.0, true, 200, 150, 8, -1, 50, 30050},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // Empties the project, so that blocks and files of the previous row do not add to this one.
    MMDone(gProject);
    MMInit(gProject);
    SetOutputDefaults(gOutput, true, true);
    if (r.frames > 0) AddBlock(gProject.video, AddFile("in.avi", r.width, r.height, 24, 25, r.frames), r.frames, 25);
    if (r.silenceFirst) AddBlock(gProject.audio, kMMSilence, 8000, kMMSilenceFreq);
    if (r.soundSeconds > 0) AddSound(r.soundSeconds, 22050, 2);
    Totals();
    gOutput.finalWidth = r.width;
    gOutput.finalHeight = r.height;
    gOutput.frameRate = 25;
    WaveFormatPCM(gOutput.soundFormat, 22050, 2, 16);
    PVRenderMode = r.mode;
    // The presets are applied to a copy, as PreviewSetQuality changes the record it is given.
    QoutputData out = gOutput;
    ASSERT_TRUE(PreviewSetQuality(out));
    ASSERT_TRUE(ErrNone()) << ErrGetText();
    EXPECT_EQ(out.videoFrames, r.wantFrames);
    if (r.frames > 0) {
      EXPECT_EQ(out.videoFile, gPreviewFileName);
      EXPECT_EQ(out.outputMode, 0);
      EXPECT_EQ(out.videoFormat, ffHAV);
      EXPECT_EQ(out.finalWidth, r.wantW);
      EXPECT_EQ(out.finalHeight, r.wantH);
      EXPECT_EQ(out.depth, r.wantBits);
      EXPECT_EQ(out.grayscale, r.wantGray);
      EXPECT_EQ(out.scaleMethod, 0);
      EXPECT_EQ(out.dithering, 0);
    } else {
      // Without video the preview becomes a sound file: the preview name moves to audioFile and
      // videoFile is left empty.
      EXPECT_EQ(out.outputMode, 3);
      EXPECT_EQ(out.videoFile, "");
      EXPECT_EQ(out.audioFile, gPreviewFileName);
    }
    if (r.soundSeconds > 0) {
      EXPECT_EQ(out.audioSamples, r.wantSamples);
      EXPECT_EQ(out.soundFormat.nSamplesPerSec, 22050u);
      // Only the sample size drops, from 16 to 8 bits; rate and channels stay as they were in the
      // output settings.
      EXPECT_EQ(out.soundFormat.wBitsPerSample, 8);
      EXPECT_EQ(out.soundFormat.nChannels, 2);
    }
  }
  // nothing to render
  MMDone(gProject);
  MMInit(gProject);
  SetOutputDefaults(gOutput, true, true);
  QoutputData out = gOutput;
  EXPECT_FALSE(PreviewSetQuality(out));
}

TEST_F(PreviewTest, ThePreviewFileIsChosenOncePerProgramRun) {
  AddBlock(gProject.video, AddFile("in.avi", 320, 240, 24, 25, 10), 10, 25);
  Totals();
  QoutputData out = gOutput;
  ASSERT_TRUE(PreviewSetQuality(out));
  EXPECT_EQ(gPreviewFileName, Path("tstemp1.hav"));
  // The name is claimed by creating the file at once, before anything is rendered. That is what
  // lets another instance see it as taken and go on to the next number.
  EXPECT_EQ(::access(gPreviewFileName.c_str(), F_OK), 0) << "reserved on disk";
  out = gOutput;
  ASSERT_TRUE(PreviewSetQuality(out));
  EXPECT_EQ(gPreviewFileName, Path("tstemp1.hav"));
  // a second instance starts with no name and finds the first one's file
  gPreviewFileName.clear();
  out = gOutput;
  ASSERT_TRUE(PreviewSetQuality(out));
  EXPECT_EQ(gPreviewFileName, Path("tstemp2.hav"));
}

// A 50-frame clip with sound renders at the fitted size with 22050 Hz 8-bit
// sound, plays through CmdPlay, and leaves the user's output settings.
TEST_F(PreviewTest, RenderReadsBackAndPlays) {
  // Picture and sound both last 2 s, 50 frames at 25 fps, so the preview has no overhanging sound
  // to cut.
  RunOk(
      "ffmpeg -v error -f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i sine=frequency=440:sample_rate=44100 "
      "-frames:v 50 -t 2 -c:v rawvideo -pix_fmt bgr24 -c:a pcm_s16le -ac 2 " +
      Quote(Path("clip.avi")));
  QlistImportRec rq;
  ListImportRecInit(rq, 0, 0);
  rq.fileName = Path("clip.avi");
  rq.asSequence = 0;
  ASSERT_TRUE(FileAddExec(rq, true, false));
  ListImportRecFinish(rq);
  InputFiles_OnChange(false);
  gOutput.videoFile = Path("mine.avi");
  // Output mode and format are derived from the file name, so the name has to be set before these
  // calls.
  OutputModeFromNames(gOutput);
  OutputVideoFormatFromName(gOutput);
  CalcOptimalOutput(gOutput);
  OutputFiles_OnChange(gOutput, false);
  ASSERT_TRUE(ErrNone()) << ErrGetText();
  const QoutputData before = gOutput;

  FileAssocInit();
  // Nothing listens under this window class, so playing falls through to starting the program with
  // the CmdPlay arguments.
  WriteKeys(FakePlayer(), "NoSuchPlayer", "--play %s");
  gInteractive = -1;
  PreviewRender();
  EXPECT_TRUE(Messages().empty()) << Messages().front();
  EXPECT_EQ(gOutput.videoFile, before.videoFile);
  EXPECT_EQ(gOutput.finalWidth, before.finalWidth);
  EXPECT_EQ(gOutput.depth, before.depth);

  QHAVFile f;
  HAVOpen(f, gPreviewFileName);
  ASSERT_TRUE(ErrNone()) << ErrGetText();
  EXPECT_EQ(f.header.frames, 50);
  // 320 x 240 is scaled by 200 / 320 = 0.625, which gives 200 x 150.
  EXPECT_EQ(f.header.width, 200);
  EXPECT_EQ(f.header.height, 150);
  EXPECT_EQ(f.header.bytesPP, 1);
  EXPECT_EQ(f.header.sndRate, 22050);
  // The low two bits of sndFormat hold the sample size, with 1 standing for 8 bits.
  EXPECT_EQ(f.header.sndFormat & 3, 1) << "8-bit";
  HAVClose(f);
  EXPECT_EQ(WaitLines(Path("fakeplayer.args")), (std::vector<std::string>{"--play", gPreviewFileName}));

  // a second render writes the same file
  const std::string first = gPreviewFileName;
  ::unlink(Path("fakeplayer.args").c_str());
  // The argument file of the first run has been deleted, so the wait below can only end on what
  // the second start writes.
  PreviewRender();
  EXPECT_EQ(gPreviewFileName, first);
  EXPECT_NE(::access(Path("tstemp2.hav").c_str(), F_OK), 0);
  HAVOpen(f, first);
  ASSERT_TRUE(ErrNone()) << ErrGetText();
  EXPECT_EQ(f.header.frames, 50);
  HAVClose(f);
  EXPECT_EQ(WaitLines(Path("fakeplayer.args")), (std::vector<std::string>{"--play", first}));
}

// Quotes in the format group words and are then dropped, while quotes and spaces in the file name
// pass through untouched. An empty pair of quotes still yields an empty argument, and a blank
// format yields none.
TEST_F(PreviewTest, PlayerArgumentsKeepTheNameWhole) {
  const std::string name = "/t/a b \"c\" $(x) 'd'.hav";
  struct Row {
    const char* format;
    std::vector<std::string> want;
  };
  const Row rows[] = {
      {"--play %s", {"--play", name}},
      {"  --play   \"%s\"  ", {"--play", name}},
      {"\"--title=%s\" -x", {"--title=" + name, "-x"}},
      {"-a \"two words\" \"\"", {"-a", "two words", ""}},
      {"%s%s", {name + name}},
      {"   ", {}},
  };
  for (const Row& r : rows) EXPECT_EQ(PlayerCommandArgs(r.format, name), r.want) << r.format;
}

TEST_F(PreviewTest, AHostileNameReachesThePlayerAsOneArgument) {
  FileAssocInit();
  const std::string name = Path("a b \"c\" $(touch pwned) `x`;.hav");
  WriteAll(name, "x");
  WriteKeys(FakePlayer(), "NoSuchPlayer", "--play %s");
  PlayFile(name);
  // The script writes one line for each argument, so a name split at its spaces would show up as
  // extra lines.
  EXPECT_EQ(WaitLines(Path("fakeplayer.args")), (std::vector<std::string>{"--play", name}));
  EXPECT_NE(::access(Path("pwned").c_str(), F_OK), 0);
}

// A running player gets the file with id 1 and the release with id 2 over
// its socket, and nothing is started.
TEST_F(PreviewTest, ARunningPlayerGetsTheFileAndTheRelease) {
  // The process id in the class name keeps test runs at the same time from sharing a socket.
  const std::string cls = "TestDrenmot" + std::to_string(::getpid());
  std::string error;
  const int listener = platform::IPC_Listen(cls, error);
  ASSERT_GE(listener, 0) << error;
  FileAssocInit();
  WriteKeys(FakePlayer(), cls, "--play %s");
  const std::string name = Path("clip.hav");
  WriteAll(name, "x");
  // Both calls return before anything is accepted: their connections wait in the listener's queue.
  // This lets one thread play sender and receiver in turn.
  PlayFile(name);
  PlayerRelease();
  platform::QIPCDecoder decoder;
  for (int conn = 0; conn < 2; ++conn) {
    const int fd = ::accept(listener, nullptr, nullptr);
    ASSERT_GE(fd, 0);
    uint8_t buf[256];
    // Each message comes over its own connection, and reading goes on until the sender closes it.
    // One decoder takes the bytes of both, so the order of the messages is checked as well.
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) decoder.Feed({buf, size_t(n)});
    ::close(fd);
  }
  decoder.Finish();
  platform::QIPCMessage m;
  ASSERT_TRUE(decoder.Next(m));
  EXPECT_EQ(m.id, 1);
  EXPECT_EQ(platform::IPC_DecodeStr(m), name);
  ASSERT_TRUE(decoder.Next(m));
  EXPECT_EQ(m.id, 2);
  EXPECT_EQ(platform::IPC_DecodeInt(m), -1);
  EXPECT_FALSE(decoder.Next(m));
  ::close(listener);
  platform::IPC_Unlisten(cls);
  EXPECT_NE(::access(Path("fakeplayer.args").c_str(), F_OK), 0) << "no second player";
}

// The player program itself: without keys the drenmot beside the program
// starts with "--play" and the whole hostile name, writes its keys, and
// takes the release over its socket.
TEST_F(PreviewTest, TheRealPlayerStartsFromTheDefaultsAndTakesTheRelease) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ::setenv("SDL_AUDIODRIVER", "dummy", 1);
  // a runtime folder of our own, so that the socket and its listener are ours
  const std::string run = Path("run");
  ::mkdir(run.c_str(), 0700);
  const char* oldRun = std::getenv("XDG_RUNTIME_DIR");
  // Copied into a string, because the pointer from getenv may no longer be valid once setenv
  // changes the variable.
  const std::string savedRun = oldRun ? oldRun : "";
  ::setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
  gAppDir = std::filesystem::path(TS_DRENMOT).parent_path().string() + "/";
  FileAssocInit();
  const std::string name = Path("a b \"c\" $(x).bmp");
  RunOk("convert -size 8x6 xc:red -type TrueColor BMP3:" + Quote(name));

  // the player writes to the standard error it inherits
  const std::string logName = Path("drenmot.log");
  const int logFd = ::open(logName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(logFd, 0);
  // Standard error is swapped only around PlayFile. The started player keeps the log as its own
  // descriptor 2, while the test gets its old one back for later output.
  const int savedErr = ::dup(2);
  ::dup2(logFd, 2);
  PlayFile(name);
  ::dup2(savedErr, 2);
  ::close(savedErr);
  ::close(logFd);

  // Reads the log from the start on every try and wants a whole line to match, for at most 2000
  // tries of 10 ms, about twenty seconds.
  auto waitFor = [&](const std::string& line) {
    for (int i = 0; i < 2000; ++i) {
      std::ifstream in(logName);
      for (std::string l; std::getline(in, l);)
        if (l == line) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  };
  const std::string socket = platform::IPC_SocketPath("Drenmot");
  EXPECT_TRUE(waitFor("drenmot: listening on " + socket)) << ReadAll(logName);
  EXPECT_TRUE(waitFor("drenmot: play " + name)) << ReadAll(logName);
  // the listener's process, to end it afterwards
  pid_t pid = -1;
  {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The copy stops one byte short of the field, so the zeroed address keeps its closing null.
    std::memcpy(addr.sun_path, socket.c_str(), std::min(socket.size(), sizeof addr.sun_path - 1));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ucred cred{};
    socklen_t len = sizeof cred;
    // PlayFile gives no process id back, so it is asked of the socket: on Linux SO_PEERCRED names
    // the process that listens at the other end.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0)
      pid = cred.pid;
    ::close(fd);
  }
  // Must hold before the kill below, since kill with -1 would signal every process the user may
  // signal.
  ASSERT_GT(pid, 0);
  PrefsFlushCache();
  PlayerSettingsRead();
  EXPECT_EQ(gPlayerWndClass, "Drenmot");
  PlayerRelease();
  EXPECT_TRUE(waitFor("drenmot: release")) << ReadAll(logName);
  ::kill(pid, SIGTERM);
  // The socket file disappears when the player has shut down; waiting for that keeps it from
  // working in the folder while the test cleans up.
  for (int i = 0; i < 2000 && ::access(socket.c_str(), F_OK) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // A variable that was not set before is removed again, which is not the same as leaving it
  // empty.
  if (oldRun)
    ::setenv("XDG_RUNTIME_DIR", savedRun.c_str(), 1);
  else
    ::unsetenv("XDG_RUNTIME_DIR");
}

TEST_F(PreviewTest, SystemPlayerAssociationsAndTheDownloadQuestion) {
  FileAssocInit();
  std::vector<std::string> opened;
  // Records the path and reports success, so no real desktop program is started.
  SetDocumentOpener([&](const std::string& p) {
    opened.push_back(p);
    return true;
  });
  // an AVI opens as a document, even with an execute bit (FAT mounts)
  const std::string avi = Path("film.avi");
  // The content is a script that would leave film.avi.ran behind if it were executed. That file's
  // absence shows the clip was opened and not run.
  WriteAll(avi, "#!/bin/sh\ntouch \"$0.ran\"\n");
  ::chmod(avi.c_str(), 0755);
  PlayFile(avi);
  PlayFile(Path("missing.avi"));
  EXPECT_EQ(opened, std::vector<std::string>{avi});
  EXPECT_NE(::access((avi + ".ran").c_str(), F_OK), 0);

  const std::string odd = Path("notes.xyz");
  WriteAll(odd, "x");
  PlayFile(odd);
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0],
            "Internal player association for .XYZ is invalid. Please change this in the Tools/Options/Playing dialog.");

  // no player program anywhere: Yes opens the page, No and batch runs do nothing
  WriteKeys(Path("gone/drenmot"), "NoSuchPlayer", "");
  ::mkdir((appDir_ + "doc").c_str(), 0700);
  WriteAll(appDir_ + "doc/drenmot.html", "page");
  const std::string hav = Path("p.hav");
  WriteAll(hav, "x");
  host_.calls.clear();
  opened.clear();
  // Three plays follow but only two answers are needed: Yes opens the page, No opens nothing, and
  // the batch run does not ask. Hence two messages and one opened document.
  host_.messageAnswers = {MsgYes, MsgNo};
  PlayFile(hav);
  PlayFile(hav);
  gInteractive = 0;
  PlayFile(hav);
  ASSERT_EQ(Messages().size(), 2u);
  // rfind with position 0 can match only at the start, so this checks how the message begins and
  // leaves the rest open.
  EXPECT_EQ(Messages()[0].rfind("Tessaloom requires Drenmot to play preview.", 0), 0u);
  EXPECT_EQ(host_.calls[0].defaultButton, MsgYes);
  EXPECT_EQ(opened, std::vector<std::string>{appDir_ + "doc/drenmot.html"});
}

TEST_F(PreviewTest, ZoomCaptionsAndSavingThePreviewPicture) {
  RunOk("convert -size 640x480 gradient:red-blue -type TrueColor BMP3:" + Quote(Path("big.bmp")));
  std::vector<std::string> captions;
  SetZoomHook([&](const Qimg&, const std::string& caption) { captions.push_back(caption); });
  OutputPreviewClick();
  SaveOutputPreviewPicture();
  EXPECT_TRUE(captions.empty()) << "no output preview yet";
  EXPECT_TRUE(host_.calls.empty()) << "no dialog before a preview exists";

  QlistImportRec rq;
  ListImportRecInit(rq, 0, 0);
  rq.fileName = Path("big.bmp");
  rq.asSequence = 0;
  ASSERT_TRUE(FileAddExec(rq, true, false));
  ListImportRecFinish(rq);
  InputFiles_OnChange(false);
  CalcPosFromQuant(gVideoPos, gProject.video, 0);
  InputPreviewClick();
  // The output picture has to be made before the click; as shown above, a click without one does
  // nothing.
  OutputPreviewUpdate();
  OutputPreviewClick();
  ASSERT_EQ(captions.size(), 2u);
  EXPECT_EQ(captions[0], "Tessaloom: Input Preview (640 x 480 x 24)");
  EXPECT_EQ(captions[1], "Tessaloom: Output Preview (640 x 480 x " + std::to_string(gOutput.depth) + ")");

  FileDlgResult answer;
  answer.ok = true;
  answer.files = {Path("saved.png")};
  host_.fileAnswers = {answer};
  SaveInputPreviewPicture();
  // One call in all: the zoom clicks went to the hook and opened no dialog.
  ASSERT_EQ(host_.calls.size(), 1u);
  EXPECT_EQ(host_.calls[0].file.title, "Save Image");
  // The suggested name counts frames from one, so position 0 becomes 00001.
  EXPECT_EQ(host_.calls[0].file.initialName, "input00001");
  EXPECT_EQ(RunOk("identify -format %wx%h " + Quote(Path("saved.png"))), "640x480");
  // Both pictures are decoded to PPM, so the pixels are compared and not the PNG and BMP
  // encodings.
  EXPECT_EQ(RunOk("convert " + Quote(Path("saved.png")) + " ppm:-"),
            RunOk("convert " + Quote(Path("big.bmp")) + " ppm:-"));
  EXPECT_TRUE(Messages().empty());
}

}  // namespace
}  // namespace ts::testing
