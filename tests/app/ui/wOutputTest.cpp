// The Define Output dialog under QTest: captions and texts, OK and Cancel,
// names and formats as typed, mode enabling, depth and sound fields, the
// Video CD presets, the folder warnings, page memory, Help and the command.
#include "app/ui/wOutput.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <fstream>
#include <functional>

#include "app/ui/wCrop.h"
#include "app/ui/wMain.h"
#include "app/ui/wRescale.h"
#include "app/ui/wRotate.h"
#include "core/CmdLine.h"
#include "core/WinUtils.h"
#include "core/ui/VCLUtils.h"
#include "core/ui/wDlgOne.h"
#include "formats/ConForm.h"
#include "formats/ui/wDlgHAV.h"
#include "tests/app/AppTestUtil.h"

namespace ts {
namespace {

// Drives the modal Define Output dialog on a QoutputData record and checks the fields while it is
// open and the record after it closes. Run queues a test's actions for the dialog's event loop and
// then presses a button; work in dialogs opened from it is queued the same way through OnNested.
// Names are typed with real keys, because leaving a name field is what completes the name and
// picks the format. The scripted host supplies popup, message and file answers in order, so they
// must be loaded before the click that uses them. SetUp resets the remembered folders, extensions
// and page, which the dialog itself changes.
class DefineOutput : public ts::testing::AppState {
 protected:
  void SetUp() override {
    AppState::SetUp();
    SetUiHost(&host);
    outDir = dir_ + "out/";
    ::mkdir(outDir.c_str(), 0700);
    VideoSaveDir = outDir;
    AudioSaveDir = outDir;
    LastVideoExt = ".avi";
    LastAudioExt = ".wav";
    gOutputPage = 0;
  }
  void TearDown() override {
    SetUiHost(nullptr);
    SetDocumentOpener(nullptr);
    AppState::TearDown();
  }
  // Runs `act` on the dialog once it is up, then presses `button` (none: act closes it).
  bool Run(QoutputData& o, std::function<void(TfrmOutput&)> act, const char* button = "btnOK") {
    // The timer fires in the modal loop that DlgOutput starts, so it must be set before that call.
    QTimer::singleShot(0, [act, button] {
      auto* f = qobject_cast<TfrmOutput*>(QApplication::activeModalWidget());
      if (!f) {
        ADD_FAILURE() << "no Define Output dialog";
        if (QApplication::activeModalWidget()) QApplication::activeModalWidget()->close();
        return;
      }
      // Keyboard focus needs an active window; without one, typing and leaving a field would not
      // work as they do for a user.
      QApplication::setActiveWindow(f);
      act(*f);
      if (button) f->findChild<QPushButton*>(button)->click();
    });
    return DlgOutput(o);
  }
  // Types over the old text and tabs out. A plain setText would change the text without the focus
  // leaving the field, so the name would not be completed.
  static void TypeAndLeave(QLineEdit* edit, const QString& text) {
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, text);
    QTest::keyClick(edit, Qt::Key_Tab);
  }
  // Counts the recorded calls with exactly this text, so a test can check that a message came
  // once, twice or not at all.
  size_t Boxes(const std::string& text) const {
    size_t n = 0;
    for (const auto& c : host.calls) n += c.text == text;
    return n;
  }
  ScriptedUiHost host;
  std::string outDir;
};

TEST_F(DefineOutput, CaptionsAndTexts) {
  QoutputData o = gOutput;
  Run(
      o,
      [](TfrmOutput& f) {
        EXPECT_EQ(f.windowTitle(), "Define Output");
        ASSERT_EQ(f.pcOutput->count(), 3);
        EXPECT_EQ(f.pcOutput->tabText(0), "Files");
        EXPECT_EQ(f.pcOutput->tabText(1), "Video");
        EXPECT_EQ(f.pcOutput->tabText(2), "Audio");
        EXPECT_EQ(f.chkOutMode->title(), "Output Mode");
        const char* modes[] = {"Video and Audio (same file)", "Video and Audio (separate files)", "Video Only",
                               "Audio Only"};
        // The index of a radio button is also the value of outputMode, so the order of the
        // captions matters.
        for (int i = 0; i < 4; ++i) EXPECT_EQ(f.radMode[size_t(i)]->text(), modes[i]);
        struct Text {
          const char* name;
          const char* text;
        };
        const Text texts[] = {
            {"labVideoExt", "Format:"},
            {"btnVideoFile", "..."},
            {"btnNTSC", "NTSC VideoCD..."},
            {"btnPAL", "PAL VideoCD..."},
            {"btnVideoOptions", "Format Options..."},
            {"btnResize", "Re&size..."},
            {"btnCrop", "&Crop..."},
            {"btnRotate", "&Rotate..."},
            {"btnFPS", "Select..."},
            {"chkAutoFPS", "Automatic"},
            {"chkKeepDuration", "&Keep Original Duration"},
            {"chkGrayscale", "&Grayscale"},
            {"chkSinglePalette", "Reduce to Single &Palette"},
            {"radNoDither", "&No Dithering"},
            {"radLiteDither", "&Lite Dithering"},
            {"radHeavyDither", "&Heavy Dithering"},
            {"chkBackwards", "Save &Backwards"},
            {"btnAudioOptions", "&Format Options..."},
            {"btnAudioPresets", "Standard Audio Formats..."},
            {"radStereo", "Stereo"},
            {"radMono", "Mono"},
            {"rad16Bit", "16 bit"},
            {"rad8Bit", "8 bit"},
        };
        // Widgets are found by object name, so renaming one fails here with its name in the
        // message.
        for (const Text& t : texts) {
          auto* w = f.findChild<QWidget*>(t.name);
          ASSERT_NE(w, nullptr) << t.name;
          // QWidget has no text of its own, so the caption is read through whichever of the two
          // types fits.
          QString shown;
          if (auto* b = qobject_cast<QAbstractButton*>(w)) shown = b->text();
          if (auto* l = qobject_cast<QLabel*>(w)) shown = l->text();
          EXPECT_EQ(shown, t.text) << t.name;
        }
        for (const char* g : {"Output File(s)", "Format", "Resolution", "Frame Rate (fps)", "Color Depth",
                              "Frame Order", "Audio Format", "Sample Rate (Hz)", "Channels", "Interleave"}) {
          bool found = false;
          // The group boxes are searched by title because their object names play no part here.
          for (QGroupBox* box : f.findChildren<QGroupBox*>()) found = found || box->title() == g;
          EXPECT_TRUE(found) << g;
        }
        // The record names no output and the project has no input yet, so both codec labels show
        // their fallback text.
        EXPECT_EQ(f.labVideoCodec->text(), "Video output not selected or no video present");
        EXPECT_EQ(f.labAudioCodec->text(), "Audio output not selected or no audio present");
        EXPECT_TRUE(f.edFinalRes->isReadOnly());
        EXPECT_TRUE(f.edColorDepth->isReadOnly());
        // Only the fixed beginning is compared; the size after it depends on the record.
        EXPECT_TRUE(f.edFinalRes->text().startsWith(" Final Size:  "));
      },
      "btnCancel");
}

TEST_F(DefineOutput, TrueOnlyOnOkAndCancelKeepsTheRecord) {
  gOutput.videoFile = outDir + "a.avi";
  // The name was set in code and not typed, so the format has to be derived from it by hand.
  OutputVideoFormatFromName(gOutput);
  // Taken after the format is set, so it is the exact state that Cancel must give back.
  const QoutputData before = gOutput;
  // Touches the mode, both names, the frame order, the rates and the interleave, so that a change
  // leaking through Cancel would be noticed.
  auto edit = [this](TfrmOutput& f) {
    f.radMode[1]->click();
    TypeAndLeave(f.edVidFile, QString::fromStdString(outDir + "b.mpg"));
    TypeAndLeave(f.edAudFile, QString::fromStdString(outDir + "c.wav"));
    f.chkBackwards->click();
    f.chkAutoFPS->click();
    f.edFPS->setText("12");
    f.chkAutoRate->click();
    f.edAudioRate->setText("22050");
    f.chkAutoInter->click();
    f.edInter->setText("5");
    // These popups count rows from zero above 100, so 100 is the first row.
    host.popupAnswers = {100};  // the first audio preset
    f.btnAudioPresets->click();
  };
  QoutputData o = gOutput;
  EXPECT_FALSE(Run(o, edit, "btnCancel"));
  EXPECT_EQ(o.videoFile, before.videoFile);
  EXPECT_EQ(o.outputMode, before.outputMode);
  EXPECT_EQ(o.frameOrder, before.frameOrder);
  EXPECT_EQ(o.frameRate, before.frameRate);
  EXPECT_EQ(o.interleave, before.interleave);
  EXPECT_EQ(o.soundFormat.nSamplesPerSec, before.soundFormat.nSamplesPerSec);
  EXPECT_EQ(o.videoFormat, before.videoFormat);
  EXPECT_EQ(o.audioFile, before.audioFile);

  // Starts again from the same record for the OK run.
  o = gOutput;
  EXPECT_TRUE(Run(o, [&](TfrmOutput& f) {
    f.radMode[1]->click();
    TypeAndLeave(f.edVidFile, QString::fromStdString(outDir + "b.avi"));
    TypeAndLeave(f.edAudFile, QString::fromStdString(outDir + "c.wav"));
    f.chkBackwards->click();
    // setChecked does not emit clicked, so the signal is sent by hand. Unlike click(), which
    // toggles, this pair ends unchecked whatever the box showed before.
    f.chkAutoFPS->setChecked(false);
    emit f.chkAutoFPS->clicked(false);
    f.edFPS->setText("12");
    f.chkAutoRate->setChecked(false);
    emit f.chkAutoRate->clicked(false);
    f.edAudioRate->setText("96000");
    f.chkAutoInter->setChecked(false);
    emit f.chkAutoInter->clicked(false);
    f.edInter->setText("0");
  }));
  EXPECT_EQ(o.outputMode, 1);
  EXPECT_EQ(o.videoFile, outDir + "b.avi");
  EXPECT_EQ(o.videoFormat, ffAVI);
  EXPECT_EQ(o.audioFile, outDir + "c.wav");
  EXPECT_EQ(o.audioFormat, ffWAV);
  // Backwards is stored as -1.
  EXPECT_EQ(o.frameOrder, -1);
  EXPECT_DOUBLE_EQ(o.frameRate, 12.0);
  EXPECT_EQ(o.soundFormat.nSamplesPerSec, 48000u);  // 96000 reads as 48000
  EXPECT_EQ(o.interleave, 1);                       // never below 1
  EXPECT_EQ(o.autoInterleave, 0);
}

TEST_F(DefineOutput, NamesTypedAndFormatsFollow) {
  QoutputData o = gOutput;
  EXPECT_TRUE(Run(o, [&](TfrmOutput& f) {
    // a bare name gets the last extension and the save folder
    TypeAndLeave(f.edVidFile, "clip");
    // The field keeps the short name as typed plus the extension, while the record gets the full
    // path in the save folder.
    EXPECT_EQ(f.edVidFile->text(), "clip.avi");
    EXPECT_EQ(f.d->videoFile, outDir + "clip.avi");
    // The row is looked up by its format value, so the test does not depend on the order of the
    // format list.
    EXPECT_EQ(f.lstVideoExt->currentIndex(), VList_FindInt(f.videoFormats, vlValue2, ffAVI, -1));
    EXPECT_EQ(f.edColorDepth->text(), "32-bit (16M colors + alpha channel)");
    // mode 0: the audio field follows the video name
    EXPECT_EQ(f.edAudFile->text().toStdString(), outDir + "clip.avi");
    EXPECT_FALSE(f.edAudFile->isEnabled());
    // .avi -> .mpg: the MPEG row and the MPEG depth list
    TypeAndLeave(f.edVidFile, QString::fromStdString(outDir + "clip.mpg"));
    // MPEG offers a single depth, so the 32 bits chosen for AVI must give way to 24.
    EXPECT_EQ(f.depthList.size(), 1u);
    EXPECT_EQ(f.edColorDepth->text(), "24-bit (16M colors)");
    EXPECT_EQ(f.lstVideoExt->currentIndex(), VList_FindInt(f.videoFormats, vlValue2, ffMPEG, -1));
    // a name ending in a dot gets the extension without a doubled dot
    TypeAndLeave(f.edVidFile, QString::fromStdString(outDir + "dot."));
    // The extension added is now .mpg and not .avi, because the name typed before this one changed
    // the last extension used.
    EXPECT_EQ(f.edVidFile->text().toStdString(), outDir + "dot.mpg");
    EXPECT_EQ(f.d->videoFile, outDir + "dot.mpg");
    // mode 2: the audio field is empty and disabled
    f.radMode[2]->click();
    EXPECT_EQ(f.edAudFile->text(), "");
    EXPECT_FALSE(f.edAudFile->isEnabled());
    EXPECT_FALSE(f.lstAudioExt->isEnabled());
    EXPECT_EQ(f.labVideoFile->text(), "Write VIDEO to this file");
    EXPECT_EQ(f.labAudioFile->text(), "Audio file");
    // Mode 3 is the mirror case: the video name is disabled and the audio name opens up.
    f.radMode[3]->click();
    EXPECT_FALSE(f.edVidFile->isEnabled());
    EXPECT_TRUE(f.edAudFile->isEnabled());
    EXPECT_EQ(f.labVideoFile->text(), "Video file");
    EXPECT_EQ(f.labAudioFile->text(), "Write AUDIO to this file");
    // Back in mode 0 one file takes both streams, and the label says so.
    f.radMode[0]->click();
    EXPECT_EQ(f.labVideoFile->text(), "Write VIDEO and AUDIO to this file");
    // choosing a format row forces its extension
    const int png = VList_FindInt(f.videoFormats, vlValue2, ffPNG, -1);
    // Setting the index in code does not emit activated, which Qt sends for a user's choice, so it
    // is emitted by hand.
    f.lstVideoExt->setCurrentIndex(png);
    emit f.lstVideoExt->activated(png);
    EXPECT_EQ(f.edVidFile->text().toStdString(), outDir + "dot.png");
    // The depth choices are rebuilt for the new format: PNG has three where MPEG had one.
    EXPECT_EQ(f.depthList.size(), 3u);
  }));
  EXPECT_EQ(o.videoFile, outDir + "dot.png");
  EXPECT_EQ(o.videoFormat, ffPNG);
  // The extension chosen last is remembered for the next bare name.
  EXPECT_EQ(LastVideoExt, ".png");
}

TEST_F(DefineOutput, LongNameRefusedAndTheDialogStaysOpen) {
  QoutputData o = gOutput;
  // The 260 letters alone, before the folder and extension are added, make the name too long to
  // accept.
  const std::string longName = outDir + std::string(260, 'n') + ".avi";
  bool stillOpen = false;
  EXPECT_TRUE(Run(o, [&](TfrmOutput& f) {
    f.edVidFile->setText(QString::fromStdString(longName));
    // This OK must be refused. The one that Run presses afterwards closes the dialog, once the
    // name is short.
    f.btnOK->click();
    stillOpen = f.isVisible();
    // The message carries the whole name, so the user sees which one was refused.
    EXPECT_EQ(Boxes("Cannot create file: " + longName), 1u);
    f.edVidFile->setText(QString::fromStdString(outDir + "short.avi"));
  }));
  EXPECT_TRUE(stillOpen);
  EXPECT_EQ(o.videoFile, outDir + "short.avi");  // never a cut name
}

TEST_F(DefineOutput, WarningsWithoutAName) {
  QoutputData o = gOutput;
  Run(
      o,
      [&](TfrmOutput& f) {
        f.edVidFile->setText("");
        // click() does nothing on a disabled button, so it is enabled by hand to reach the warning
        // behind it.
        f.btnDepth->setEnabled(true);
        f.btnDepth->click();
        f.btnNTSC->click();
      },
      "btnCancel");
  // Both buttons need a name first, but each has its own wording.
  EXPECT_EQ(Boxes("Enter the output file name before changing color depth."), 1u);
  EXPECT_EQ(Boxes("Please enter the output file name first."), 1u);
}

TEST_F(DefineOutput, VideoCDPresetAsksAndSets) {
  QoutputData o = gOutput;
  o.videoFile = outDir + "vcd.avi";
  // The first click on the preset is declined and the second accepted, which is why the question
  // is counted twice below.
  host.messageAnswers = {MsgNo, MsgYes};
  EXPECT_TRUE(Run(o, [&](TfrmOutput& f) {
    f.btnPAL->click();
    EXPECT_EQ(f.d->videoFormat, ffAVI);  // No changes nothing
    f.btnPAL->click();
    // The preset changes the format, and the extension of the name follows it from .avi to .mpg.
    EXPECT_EQ(f.edVidFile->text().toStdString(), outDir + "vcd.mpg");
    EXPECT_TRUE(f.radMode[0]->isChecked());
    EXPECT_EQ(f.edAudioRate->text(), "44100");
    EXPECT_TRUE(f.radStereo->isChecked());
    EXPECT_TRUE(f.rad16Bit->isChecked());
    // The interleave matches the preset's frame rate of 25.
    EXPECT_EQ(f.edInter->text(), "25");
  }));
  EXPECT_EQ(Boxes("Do you want to set output to PAL Video CD?"), 2u);
  EXPECT_EQ(o.videoFormat, ffMPEG);
  EXPECT_EQ(o.videoSettings.mpgType, 1);
  EXPECT_EQ(o.videoSettings.mpgVideoRate, 1123);
  EXPECT_EQ(o.audioFormat, ffMPA);
  EXPECT_EQ(o.finalWidth, 352);
  // 352 x 288 at 25 frames per second is the PAL Video CD size and rate.
  EXPECT_EQ(o.finalHeight, 288);
  EXPECT_DOUBLE_EQ(o.frameRate, 25.0);
  EXPECT_EQ(o.depth, 24);
}

TEST_F(DefineOutput, DepthPopupAndEnabling) {
  QoutputData o = gOutput;
  o.videoFile = outDir + "d.bmp";
  // With automatic depth off the depth button is usable from the start.
  o.autoDepth = 0;
  o.depth = 24;
  // Row 3 counted from zero, the last of the four depths that BMP offers.
  host.popupAnswers = {3 + 100};  // "8-bit (256 colors)"
  EXPECT_TRUE(Run(o, [&](TfrmOutput& f) {
    // A single palette makes sense only with palette colours, so it is off at 24 bits and comes on
    // when 8 bits are chosen.
    EXPECT_FALSE(f.chkSinglePalette->isEnabled());
    f.btnDepth->click();
    EXPECT_EQ(f.edColorDepth->text(), "8-bit (256 colors)");
    EXPECT_TRUE(f.chkSinglePalette->isEnabled());
    EXPECT_TRUE(f.radLiteDither->isEnabled());
    // Grayscale and a single palette exclude each other. The second click below switches grayscale
    // off again, so it ends as 0.
    f.chkGrayscale->click();
    EXPECT_FALSE(f.chkSinglePalette->isEnabled());
    f.chkGrayscale->click();
    f.radLiteDither->click();
    // Automatic depth locks the manual controls. It is switched off again at the end, so the depth
    // of 8 reaches the record.
    f.chkAutoBPP->click();
    EXPECT_FALSE(f.btnDepth->isEnabled());
    EXPECT_FALSE(f.chkGrayscale->isEnabled());
    f.chkAutoBPP->click();
  }));
  ASSERT_FALSE(host.calls.empty());
  const auto& popup = host.calls[0];
  ASSERT_EQ(popup.items.size(), 4u);
  EXPECT_EQ(popup.items[0].text, "32-bit (16M colors + alpha channel)");
  EXPECT_EQ(o.depth, 8);
  // 1 is the lite dithering chosen above.
  EXPECT_EQ(o.dithering, 1);
  EXPECT_EQ(o.grayscale, 0);
}

TEST_F(DefineOutput, FolderWarningsAfterOk) {
  QoutputData o = gOutput;
  o.outputMode = 1;
  o.videoFile = outDir + "v.avi";
  // This folder is not created, while the video folder exists, so only the audio warning may
  // appear.
  o.audioFile = dir_ + "gone/a.wav";
  // Nothing is edited. The result is still true, so the missing folder brings a warning but does
  // not undo OK.
  EXPECT_TRUE(Run(o, [](TfrmOutput&) {}));
  EXPECT_EQ(Boxes("WARNING:  Destination video folder is not accessible."), 0u);
  EXPECT_EQ(Boxes("WARNING:  Destination audio folder is not accessible."), 1u);
}

TEST_F(DefineOutput, PageMemoryHelpAndBrowsing) {
  std::vector<std::string> opened;
  SetDocumentOpener([&](const std::string& p) {
    opened.push_back(p);
    return true;
  });
  ::mkdir((appDir_ + "doc").c_str(), 0700);
  for (const char* t : {"wnd_output_files", "wnd_output_video", "wnd_output_audio"})
    std::ofstream(appDir_ + "doc/" + t + ".html") << "<p>";
  QoutputData o = gOutput;
  const std::string other = dir_ + "other/";
  ::mkdir(other.c_str(), 0700);
  // The picked name has no extension, so the dialog has to add the last one used.
  host.fileAnswers.push_back(FileDlgResult{true, {other + "picked"}, 1});
  Run(
      o,
      [&](TfrmOutput& f) {
        EXPECT_EQ(f.pcOutput->currentIndex(), 0);
        for (int page = 0; page < 3; ++page) {
          f.pcOutput->setCurrentIndex(page);
          f.btnHelp->click();
        }
        f.pcOutput->setCurrentIndex(0);
        f.btnVideoFile->click();
        EXPECT_EQ(f.edVidFile->text().toStdString(), other + "picked.avi");
        // Leaves the dialog on the Audio tab, which the second Run expects to find in front.
        f.pcOutput->setCurrentIndex(2);
      },
      "btnCancel");
  ASSERT_EQ(opened.size(), 3u);
  EXPECT_EQ(opened[0], appDir_ + "doc/wnd_output_files.html");
  EXPECT_EQ(opened[1], appDir_ + "doc/wnd_output_video.html");
  EXPECT_EQ(opened[2], appDir_ + "doc/wnd_output_audio.html");
  // Only the file choice went to the host; Help uses the document opener.
  ASSERT_EQ(host.calls.size(), 1u);
  EXPECT_EQ(host.calls[0].file.title, "Select Output File");
  EXPECT_EQ(VideoSaveDir, other);  // kept after Cancel
  // The page is remembered even though the dialog was cancelled.
  EXPECT_EQ(gOutputPage, 2);
  Run(
      o, [](TfrmOutput& f) { EXPECT_EQ(f.pcOutput->currentIndex(), 2); }, "btnCancel");
}

TEST_F(DefineOutput, TheCommandNeedsInputFirst) {
  gInteractive = -1;
  // No timer is queued for this call, because without input it must return after the message and
  // not open the dialog.
  OutputSettings();
  EXPECT_EQ(Boxes("Select some input file first."), 1u);
  // One file in the project and one block on the video track are enough for the command to go on.
  const int32_t file = AddFile("/in/a.avi", 320, 240, 24, 25.0, 10);
  AddBlock(gProject.video, file, 10, 25.0);
  // The command opens the dialog itself, so Run cannot be used and the action is queued by hand.
  QTimer::singleShot(0, [this] {
    auto* f = qobject_cast<TfrmOutput*>(QApplication::activeModalWidget());
    ASSERT_NE(f, nullptr);
    f->edVidFile->setText(QString::fromStdString(outDir + "cmd.avi"));
    f->btnOK->click();
  });
  OutputSettings();
  // Unlike the tests that pass their own record, the command works on gOutput, so OK has to show
  // up there.
  EXPECT_EQ(gOutput.videoFile, outDir + "cmd.avi");
  EXPECT_NE(gOutput.videoOn, 0);
}

TEST_F(DefineOutput, MenuItemAndButtonOpenTheDialog) {
  CmdLine_SetArgs({"tslom"});
  {
    TfrmTessaloom window;
    window.show();
    // The menu state follows the project only when it is refreshed, so this is called again after
    // the block is added.
    window.UpdateMenus();
    EXPECT_FALSE(window.Item("mnuDefineOutput")->isEnabled());
    const int32_t file = AddFile("/in/a.avi", 320, 240, 24, 25.0, 10);
    AddBlock(gProject.video, file, 10, 25.0);
    window.UpdateMenus();
    ASSERT_TRUE(window.Item("mnuDefineOutput")->isEnabled());
    // Stays empty if the dialog does not come up, so the comparison at the end fails.
    QString title;
    // the command pumps messages before the dialog is up: wait for it
    QTimer poll;
    // At 10 ms a try, 500 tries give the dialog about five seconds before the polling stops.
    int tries = 0;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* f = qobject_cast<TfrmOutput*>(QApplication::activeModalWidget());
      if (!f) {
        if (++tries > 500) poll.stop();
        return;
      }
      // Stopped before the click, so that the timer cannot find the dialog a second time.
      poll.stop();
      title = f->windowTitle();
      f->btnCancel->click();
    });
    poll.start(10);
    // Returns only when the dialog has been closed, so the title is known on the next line.
    window.Item("mnuDefineOutput")->trigger();
    EXPECT_EQ(title, "Define Output");
    // not closed: closing the last window would end every later modal loop at once
  }
  // The arguments are global, so they are emptied again for the tests that follow.
  CmdLine_SetArgs({});
}

// Runs `act` on the nested dialog of type T once it is up.
template <class T>
void OnNested(std::function<void(T&)> act) {
  // Call this just before the click that opens the nested dialog: the timer then fires in that
  // dialog's own loop. `act` must close the dialog itself, as no button is pressed here.
  QTimer::singleShot(0, [act] {
    auto* f = qobject_cast<T*>(QApplication::activeModalWidget());
    if (!f) {
      ADD_FAILURE() << "the nested dialog is not up";
      return;
    }
    act(*f);
  });
}

TEST_F(DefineOutput, SizeCropAndRotateChangeTheFinalSize) {
  QoutputData o = gOutput;
  o.videoFile = outDir + "g.bmp";
  o.autoSize = 0;
  o.srcWidth = o.resizedWidth = o.finalWidth = 320;
  o.srcHeight = o.resizedHeight = o.finalHeight = 240;
  // Kept for comparison after Cancel, since the dialog works on a copy of this record.
  const QoutputData before = o;
  // One script for both runs, so that Cancel and OK are judged on the same edits. The order
  // matters: the crop works on the resized picture and the rotation on the cropped one.
  auto edit = [](TfrmOutput& f) {
    OnNested<TfrmRescale>([](TfrmRescale& r) {
      EXPECT_EQ(r.windowTitle(), "Video Size Settings");
      // With the aspect lock off, both sizes are taken as typed.
      r.chkAspect->setChecked(false);
      r.edWidth->setText("640");
      r.edHeight->setText("480");
      r.findChild<QPushButton*>("btnOK")->click();
    });
    f.btnResize->click();
    // Position 0 means the label begins with the new width.
    EXPECT_EQ(f.labRescale->text().toStdString().find("640"), 0u);
    // Filled inside the nested dialog and checked after it has closed.
    int32_t shownWidth = 0, shownHeight = 0;
    OnNested<TfrmCrop>([&](TfrmCrop& c) {
      EXPECT_EQ(c.windowTitle(), "Crop");
      shownWidth = c.edWidth->text().toInt();
      shownHeight = c.edHeight->text().toInt();
      c.edLeft->setText("40");
      // Without resizing after the crop, the picture really gets smaller: 640 - 40 = 600 wide,
      // still 480 high.
      c.chkResize->setChecked(false);
      c.btnOK->click();
    });
    f.btnCrop->click();
    EXPECT_EQ(shownWidth, 640);  // the crop dialog works on the resized size
    EXPECT_EQ(shownHeight, 480);
    EXPECT_EQ(f.labCrop->text(), "40, 0, 0, 0");
    OnNested<TfrmRotate>([](TfrmRotate& r) {
      EXPECT_EQ(r.windowTitle(), "Rotate Image");
      r.btnRight->click();
      r.btnOK->click();
    });
    f.btnRotate->click();
    EXPECT_EQ(f.labRotate->text(), "90 degrees");
    // The quarter turn swaps the sides, so 600 x 480 becomes 480 x 600.
    EXPECT_EQ(f.d->finalWidth, 480);
    EXPECT_EQ(f.d->finalHeight, 600);
    EXPECT_NE(f.edFinalRes->text().indexOf("480"), -1);
  };
  QoutputData cancelled = o;
  // The nested dialogs were all closed with OK, yet cancelling the outer one must drop their
  // results too.
  EXPECT_FALSE(Run(cancelled, edit, "btnCancel"));
  EXPECT_EQ(cancelled.resizedWidth, before.resizedWidth);
  EXPECT_EQ(cancelled.cropLeft, 0);
  EXPECT_EQ(cancelled.rotation, 0);
  EXPECT_EQ(cancelled.finalWidth, before.finalWidth);
  EXPECT_TRUE(Run(o, edit));
  EXPECT_EQ(o.resizedWidth, 640);
  EXPECT_EQ(o.cropLeft, 40);
  // Rotation is stored in quarter turns: 1 for the 90 degrees shown in the label.
  EXPECT_EQ(o.rotation, 1);
  EXPECT_EQ(o.finalWidth, 480);
  EXPECT_EQ(o.finalHeight, 600);
}

TEST_F(DefineOutput, FormatOptionsAndPresetPopups) {
  QoutputData o = gOutput;
  o.outputMode = 1;
  o.videoFile = outDir + "h.hav";
  o.audioFile = outDir + "s.ogg";
  // The audio name was set in code, so its format is derived here; the Ogg options opened below
  // depend on it.
  OutputAudioFormatFromName(o);
  // The automatic settings are switched off so that the rates and the interleave can be chosen by
  // hand.
  o.autoFrameRate = 0;
  o.autoSampleRate = 0;
  o.autoInterleave = 0;
  // A starting value unlike any truncated rate expected below, so the change made by the rate
  // popup can be seen.
  o.interleave = 3;
  QVList fps;
  VListPopulateFPS(fps);
  // Looks for the first rate above 1 that is not whole. Only such a rate shows that the interleave
  // is cut down and not copied: 23.976, for example, would give 23.
  int32_t fpsRow = -1;
  for (int32_t i = 0; i < VList_GetCount(fps) && fpsRow < 0; ++i) {
    const double r = VList_GetFloat(fps, i, vlValue, 0);
    if (r > 1 && r != std::trunc(r)) fpsRow = i;
  }
  // Without such a row the popup answer would be 99, which is no row at all.
  ASSERT_GE(fpsRow, 0);
  // Read before the list is freed.
  const double fpsRate = VList_GetFloat(fps, fpsRow, vlValue, 0);
  VList_Free(fps);
  host.popupAnswers = {fpsRow + 100, 7 + 100};  // a fractional rate, then 48000
  EXPECT_TRUE(Run(o, [&](TfrmOutput& f) {
    // HAV-FAST is the setting before any choice, so the label has to change to BEST after the
    // nested dialog.
    EXPECT_EQ(f.labVideoCodec->text(), "HAV-FAST compression");
    OnNested<TfrmDlgHAV>([](TfrmDlgHAV& h) {
      h.items[1]->click();  // BEST
      h.btnOK->click();
    });
    f.btnVideoOptions->click();
    EXPECT_EQ(f.labVideoCodec->text(), "HAV-BEST compression");
    EXPECT_TRUE(f.btnAudioOptions->isEnabled());
    // The quality dialog is a general one-value dialog, so its title shows that it was opened for
    // Ogg.
    OnNested<TfrmDlgOne>([](TfrmDlgOne& q) {
      EXPECT_EQ(q.windowTitle(), "Ogg Vorbis Audio");
      q.sbValue->setValue(9);
      q.btnOK->click();
    });
    f.btnAudioOptions->click();
    EXPECT_EQ(f.labAudioCodec->text(), "Ogg Vorbis, quality: 9 of 10");
    f.btnFPS->click();
    // a chosen rate sets the interleave too, whether it follows the rate or not
    EXPECT_EQ(f.edInter->text().toInt(), int(std::trunc(fpsRate)));
    f.btnAudioRate->click();
    EXPECT_EQ(f.edAudioRate->text(), "48000");
  }));
  // The BEST item is the second in the dialog but is stored as 0.
  EXPECT_EQ(o.videoSettings.havCodec, 0);
  EXPECT_EQ(o.audioSettings.oggQuality, 9);
  EXPECT_NEAR(o.frameRate, fpsRate, 1e-9);  // read back from its field
  EXPECT_EQ(o.interleave, int32_t(std::trunc(fpsRate)));
  EXPECT_EQ(o.soundFormat.nSamplesPerSec, 48000u);
}

TEST_F(DefineOutput, OkWithTheFocusInANameLeavesItFirst) {
  QoutputData o = gOutput;
  EXPECT_TRUE(Run(
      o,
      [](TfrmOutput& f) {
        // The name is typed but the field is not left, and a click from code does not move the
        // focus. The dialog must therefore finish the name itself on OK.
        f.edVidFile->setFocus();
        f.edVidFile->selectAll();
        QTest::keyClicks(f.edVidFile, "typed");
        EXPECT_TRUE(f.edVidFile->hasFocus());
      },
      "btnOK"));
  // The bare name got its extension and folder, just as if the user had tabbed out first.
  EXPECT_EQ(o.videoFile, outDir + "typed.avi");
  EXPECT_EQ(o.videoFormat, ffAVI);
}

}  // namespace
}  // namespace ts
