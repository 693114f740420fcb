// The matrix dialog under QTest: counts clamped with the warning, the size
// panel, the large-size question, Cancel, Help and the layout picture.
#include "app/ui/wMatrix.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <fstream>
#include <functional>

#include "app/MainUnit.h"
#include "core/WinUtils.h"
#include "core/ui/VCLUtils.h"
#include "tests/app/AppTestUtil.h"

namespace ts {
namespace {

// Opens the real matrix dialog on a parameter record, acts on it from inside its modal loop and
// then compares the record. RunDialog posts the action before DlgMatrix blocks, so checks inside
// the action see the live dialog and checks after it see the outcome. The output size in gOutput,
// 320 x 240 unless a test changes it, is multiplied by the counts to give the size shown and
// returned. Warnings and questions go to the scripted host, which answers them from a queue in the
// order they come up. The picture and font size of the layout are tested without any dialog.
class MatrixDialogTest : public ts::testing::AppState {
 protected:
  void SetUp() override {
    AppState::SetUp();
    SetUiHost(&host);
    gOutput.finalWidth = 320;
    gOutput.finalHeight = 240;
  }
  void TearDown() override {
    SetUiHost(nullptr);
    SetDocumentOpener(nullptr);
    AppState::TearDown();
  }
  // Runs `act` on the dialog once it is up, then presses `button` (none: the
  // action closes it).
  static bool RunDialog(QMatrixParams& params, std::function<void(TfrmCompose&)> act, const char* button = "btnOK") {
    QTimer::singleShot(0, [act, button] {
      // If some other modal window is up, it is closed, since the loop below would otherwise never
      // return.
      auto* f = qobject_cast<TfrmCompose*>(QApplication::activeModalWidget());
      if (!f) {
        ADD_FAILURE() << "no matrix dialog";
        if (QApplication::activeModalWidget()) QApplication::activeModalWidget()->close();
        return;
      }
      act(*f);
      if (button) f->findChild<QPushButton*>(button)->click();
      // A dialog that is still visible is rejected after the failure is noted, so one broken case
      // cannot hang the whole run.
      if (f->isVisible()) {
        ADD_FAILURE() << "the matrix dialog stayed open";
        f->reject();
      }
    });
    // Blocks until the dialog closes: true when it was started, false when it was cancelled.
    return DlgMatrix(params);
  }
  std::vector<std::string> Warnings() const { return host.MessageTexts(MsgKind::Warning); }
  std::vector<std::string> Questions() const { return host.MessageTexts(MsgKind::Question); }
  // The two flags use 0 for off and -1 for on, which is also what the dialog writes back.
  static QMatrixParams Params(int32_t cols, int32_t rows, int32_t parallel = 0, int32_t shortest = 0) {
    QMatrixParams p;
    p.NumCols = cols;
    p.NumRows = rows;
    p.Parallel = parallel;
    p.QuitAfterShortest = shortest;
    return p;
  }
  ScriptedUiHost host;
};

TEST_F(MatrixDialogTest, ShowsTheRecordWithItsTexts) {
  QMatrixParams p = Params(3, 2, -1, -1);
  EXPECT_TRUE(RunDialog(p, [](TfrmCompose& f) {
    EXPECT_EQ(f.windowTitle(), "Create Matrix");
    EXPECT_EQ(f.radFileOrder->title(), "File Order");
    EXPECT_EQ(f.radFinish->title(), "Finish After Processing");
    EXPECT_EQ(f.radSerial->text(), "Serial");
    EXPECT_EQ(f.radParallel->text(), "Parallel");
    EXPECT_EQ(f.radLongest->text(), "...the longest file");
    EXPECT_EQ(f.radShortest->text(), "...the shortest file");
    EXPECT_EQ(f.gbSize->title(), "Picture Size After Composition");
    EXPECT_EQ(f.btnOK->text(), "Start");
    std::vector<QString> labels;
    for (QLabel* l : f.findChildren<QLabel*>()) labels.push_back(l->text());
    EXPECT_NE(std::find(labels.begin(), labels.end(), "Columns"), labels.end());
    EXPECT_NE(std::find(labels.begin(), labels.end(), "Rows"), labels.end());
    EXPECT_EQ(f.edNumX->text(), "3");
    EXPECT_EQ(f.edNumY->text(), "2");
    EXPECT_TRUE(f.radParallel->isChecked());
    EXPECT_TRUE(f.radShortest->isChecked());
    EXPECT_TRUE(f.radFinish->isEnabled());
    // 3 columns x 320 = 960 and 2 rows x 240 = 480; the text begins with a space and has two on
    // each side of the x.
    EXPECT_EQ(f.panSize->text(), " 960  x  480");
    EXPECT_FALSE(f.Image1->pixmap().isNull());
  }));
  EXPECT_TRUE(Warnings().empty());
  EXPECT_TRUE(Questions().empty());
  EXPECT_EQ(p.NumCols, 3);
  EXPECT_EQ(p.NumRows, 2);
  EXPECT_EQ(p.Parallel, -1);
  EXPECT_EQ(p.QuitAfterShortest, -1);
  EXPECT_EQ(p.OutWidth, 960);
  EXPECT_EQ(p.OutHeight, 480);
}

TEST_F(MatrixDialogTest, TooManyColumnsWarnAndTheFieldIsRewritten) {
  gOutput.finalWidth = 6000;
  gOutput.finalHeight = 100;
  QMatrixParams p = Params(1, 2);
  // Answers are used up in order: Ok for the warning while the field is edited, Yes for the size
  // question when Start is pressed.
  host.messageAnswers = {MsgOk, MsgYes};
  EXPECT_TRUE(RunDialog(p, [this](TfrmCompose& f) {
    // Opening with 1 x 2 raises nothing, so the warning checked below can come only from the edit.
    EXPECT_TRUE(Warnings().empty());
    // The text change is handled at once, inside this call. Three columns would be 3 x 6000 =
    // 18,000 wide, so the count falls back to 2 and the field is rewritten.
    f.edNumX->setText("3");
    EXPECT_EQ(Warnings(), std::vector<std::string>{kMatrixCellsWarning});
    EXPECT_EQ(f.edNumX->text(), "2");
    EXPECT_EQ(f.edNumY->text(), "2");
    EXPECT_EQ(f.panSize->text(), " 12,000  x  200");
  }));
  // Asked once, at Start, for the size after the correction: 2 x 6000 by 2 x 100.
  ASSERT_EQ(Questions().size(), 1u);
  EXPECT_EQ(Questions()[0], MatrixLargeQuestion(12000, 200));
  EXPECT_EQ(p.NumCols, 2);
  EXPECT_EQ(p.OutWidth, 12000);
  EXPECT_EQ(p.OutHeight, 200);
}

TEST_F(MatrixDialogTest, CountsOutOfRangeOnEntryAreClampedWithTheWarning) {
  gOutput.finalWidth = 0;  // no division by zero; 32 at most
  gOutput.finalHeight = 20000;
  QMatrixParams p = Params(40, 3);
  host.messageAnswers = {MsgOk, MsgYes};  // the warning, then the large-size question
  EXPECT_TRUE(RunDialog(p, [this](TfrmCompose& f) {
    // Both counts are cut, 40 to 32 and 3 to 1, yet there is a single warning for the two.
    EXPECT_EQ(Warnings().size(), 1u);
    EXPECT_EQ(f.edNumX->text(), "32");
    // One row is the least there can be, even though it is already 20000 high.
    EXPECT_EQ(f.edNumY->text(), "1");
  }));
  EXPECT_EQ(p.NumCols, 32);
  EXPECT_EQ(p.NumRows, 1);
  EXPECT_EQ(p.OutHeight, 20000);
}

TEST_F(MatrixDialogTest, LargeOutputAsksAndOnlyYesStarts) {
  // final width x columns: 1200 asks, 1199 does not
  struct Case {
    // Height counts as well as width: 3 rows x 400 = 1200 asks although the picture is 100 wide,
    // while 1199 x 1199 stays below on both sides.
    int32_t finalWidth, finalHeight, cols, rows;
    int answer;
    bool asked, started;
  } cases[] = {
      {600, 100, 2, 1, MsgYes, true, true}, {600, 100, 2, 1, MsgNo, true, false},
      {100, 400, 1, 3, MsgNo, true, false}, {1199, 1199, 1, 1, MsgNo, false, true},
      {599, 100, 2, 1, MsgNo, false, true},
  };
  for (const Case& c : cases) {
    host.calls.clear();
    // The cases that should not ask have No queued too, so an unexpected question would stop the
    // start and show up as a failure.
    host.messageAnswers = {c.answer};
    gOutput.finalWidth = c.finalWidth;
    gOutput.finalHeight = c.finalHeight;
    QMatrixParams p = Params(c.cols, c.rows);
    const QMatrixParams before = p;
    bool stayedOpen = false;
    // No button is passed, because the action presses Start itself to see whether the answer No
    // leaves the dialog open.
    const bool ok = RunDialog(
        p,
        [&](TfrmCompose& f) {
          f.btnOK->click();
          stayedOpen = f.isVisible();
          // After a No the dialog is still up and has to be closed here, or RunDialog would report
          // it as stuck.
          if (stayedOpen) f.btnCancel->click();
        },
        nullptr);
    EXPECT_EQ(ok, c.started) << c.finalWidth;
    EXPECT_EQ(stayedOpen, !c.started) << c.finalWidth;
    EXPECT_EQ(Questions().size(), c.asked ? 1u : 0u) << c.finalWidth;
    if (c.asked) {
      EXPECT_EQ(host.calls.back().defaultButton, MsgNo);
    }
    // The size reaches the record only on a start, for example 2 x 600 = 1200; after No it keeps
    // its earlier value.
    EXPECT_EQ(p.OutWidth, c.started ? c.cols * c.finalWidth : before.OutWidth);
  }
}

TEST_F(MatrixDialogTest, FinishIsOfferedOnlyForParallelFiles) {
  QMatrixParams p = Params(2, 2);
  EXPECT_TRUE(RunDialog(p, [](TfrmCompose& f) {
    EXPECT_FALSE(f.radFinish->isEnabled());
    f.radParallel->click();
    EXPECT_TRUE(f.radFinish->isEnabled());
    // Chosen while the group is enabled. Going to Serial and back must not lose it, which the -1
    // checked after the dialog confirms.
    f.radShortest->click();
    f.radSerial->click();
    EXPECT_FALSE(f.radFinish->isEnabled());
    f.radParallel->click();
  }));
  EXPECT_EQ(p.Parallel, -1);
  EXPECT_EQ(p.QuitAfterShortest, -1);
}

TEST_F(MatrixDialogTest, CancelAfterEditsKeepsTheRecord) {
  QMatrixParams p = Params(2, 3);
  // 11 and 12 are no multiples of the 320 x 240 output, so any write on Cancel would be noticed.
  p.OutWidth = 11;
  p.OutHeight = 12;
  EXPECT_FALSE(RunDialog(
      p,
      [](TfrmCompose& f) {
        f.edNumX->setText("5");
        f.edNumY->setText("99");
        f.radParallel->click();
        f.radShortest->click();
      },
      "btnCancel"));
  EXPECT_EQ(p.NumCols, 2);
  EXPECT_EQ(p.NumRows, 3);
  EXPECT_EQ(p.Parallel, 0);
  EXPECT_EQ(p.QuitAfterShortest, 0);
  EXPECT_EQ(p.OutWidth, 11);
  EXPECT_EQ(p.OutHeight, 12);
}

TEST_F(MatrixDialogTest, HelpOpensItsPage) {
  std::vector<std::string> opened;
  SetDocumentOpener([&](const std::string& path) {
    opened.push_back(path);
    return true;
  });
  ::mkdir((appDir_ + "doc").c_str(), 0700);
  std::ofstream(appDir_ + "doc/matrix.html") << "<p>";
  QMatrixParams p = Params(1, 1);
  // Help must leave the dialog open, since RunDialog still presses Cancel afterwards; that is why
  // the result is false.
  EXPECT_FALSE(RunDialog(
      p, [](TfrmCompose& f) { f.btnHelp->click(); }, "btnCancel"));
  EXPECT_EQ(opened, std::vector<std::string>{appDir_ + "doc/matrix.html"});
}

// Matches the label colour exactly, so pixels blended at the edges of a letter are not counted.
bool IsLabel(QRgb c) { return qRed(c) == 128 && qGreen(c) == 0 && qBlue(c) == 0; }

TEST(MatrixLayoutPicture, GroundCellsFramesAndLabels) {
  // The label's measures depend on the font that stands in for Arial, so the test stops here if
  // another one is installed.
  ASSERT_EQ(QFontInfo(QFont("Arial")).family(), "Liberation Sans");
  QMatrixParams p;
  p.NumCols = 3;
  p.NumRows = 2;
  // The cell is 192 / 3 = 64 pixels. Two rows take 128, and the other 64 are split into 32 above
  // and 32 below.
  const QImage img = MatrixLayoutPicture(192, 192, p);  // cells of 64, grid from y 32 to 159
  ASSERT_EQ(img.size(), QSize(192, 192));
  EXPECT_EQ(img.pixel(0, 0), qRgb(128, 128, 128));
  EXPECT_EQ(img.pixel(100, 20), qRgb(128, 128, 128));
  EXPECT_EQ(img.pixel(100, 170), qRgb(128, 128, 128));
  for (int32_t row = 0; row < 2; ++row) {
    for (int32_t col = 0; col < 3; ++col) {
      // Edges are inclusive: the last cell, column 2 of row 1, runs from 128 to 191 across and
      // from 96 to 159 down.
      const int32_t l = col * 64, t = 32 + row * 64, r = l + 63, b = t + 63;
      SCOPED_TRACE(::testing::Message() << "cell " << row * 3 + col + 1);
      // The frame is two pixels thick, white on the left and top and black on the right and
      // bottom, which makes the cell look raised.
      for (int32_t i : {0, 1}) {
        EXPECT_EQ(img.pixel(l + i, t + 20), qRgb(255, 255, 255));
        EXPECT_EQ(img.pixel(l + 20, t + i), qRgb(255, 255, 255));
        EXPECT_EQ(img.pixel(r - i, t + 20), qRgb(0, 0, 0));
        EXPECT_EQ(img.pixel(l + 20, b - i), qRgb(0, 0, 0));
      }
      EXPECT_EQ(img.pixel(l + 3, t + 3), qRgb(224, 224, 224));
      EXPECT_EQ(img.pixel(r - 3, b - 3), qRgb(224, 224, 224));
      // the label: dark red, inside the cell, centred
      int32_t minX = 999, maxX = -1, count = 0;
      for (int32_t y = t; y <= b; ++y)
        for (int32_t x = l; x <= r; ++x)
          if (IsLabel(img.pixel(x, y))) {
            ++count;
            minX = std::min(minX, x);
            maxX = std::max(maxX, x);
          }
      EXPECT_GT(count, 20);
      EXPECT_GE(minX, l + 2);
      EXPECT_LE(maxX, r - 2);
      // The free space left and right of the label may differ by 6 pixels at most.
      EXPECT_LE(std::abs((minX - l) - (r - maxX)), 6);
    }
  }
  // nothing but ground around the grid
  for (int32_t y : {0, 31, 160, 191})
    for (int32_t x = 0; x < 192; ++x) ASSERT_EQ(img.pixel(x, y), qRgb(128, 128, 128)) << x << "," << y;
}

TEST(MatrixLayoutPicture, FontSizeFollowsTheCell) {
  // larger cells take larger sizes; a tiny cell ends at the size tried last
  const int32_t small = MatrixLabelFontSize("frame4", 40), large = MatrixLabelFontSize("frame4", 96);
  EXPECT_LT(small, large);
  EXPECT_GE(small, 5);
  EXPECT_LE(large, 23);
  EXPECT_EQ(MatrixLabelFontSize("frame1024", 8), 6);
  // the size found fits within cell - 6 both ways
  for (int32_t cell : {20, 40, 64, 96, 192}) {
    const int32_t size = MatrixLabelFontSize("video12", cell);
    QFont f("Arial");
    // Points to pixels at 96 dpi, where adding 36, half of 72, rounds to the nearest: 11 points
    // give (1056 + 36) / 72 = 15.
    f.setPixelSize((size * 96 + 36) / 72);
    QFontMetrics m(f);
    // At 6 the search has run out of sizes and the text may still be too big, so only larger
    // results have to fit.
    if (size > 6) {
      EXPECT_LT(m.horizontalAdvance("video12"), cell - 6) << cell;
      EXPECT_LT(m.height(), cell - 6) << cell;
    }
  }
}

}  // namespace
}  // namespace ts
