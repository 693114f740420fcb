// The virtual list control driven with key and mouse events: current item,
// Shift ranges, scrolling, the provider's rows, callbacks and dropped files.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QMimeData>
#include <QTest>
#include <QUrl>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "core/ui/Slider.h"
#include "effects/ui/CtlListBox.h"
#include "tests/common/CleanState.h"

namespace ts::test {
namespace {

// Drives a list that holds no item texts: it keeps a count, a current index and a selected range,
// and asks nameProviderCBF for each row it paints. The fixture records those requests in asked and
// the change callbacks in changes, so tests can check both what was painted and how often the list
// reported. Input arrives through QTest or direct calls, then the list's public fields are
// compared. Fill gives a known start with changes at zero, and Paint forces one paint and returns
// its requests. Layout is explicit or happens at a paint, so a test that resizes the list must
// trigger one of them.
class ListBox : public ts::testing::CleanState {
 protected:
  void SetUp() override {
    CleanState::SetUp();
    host = std::make_unique<QWidget>();
    host->resize(320, 400);
    list = new QListBox2(host.get());
    // The expected height of a row, which the geometry and RowPoint build on. StartsEmpty checks
    // it against the list's own itemHeight.
    ih = QFontMetrics(list->font()).height() + 2;
    // room for exactly five whole rows
    list->setGeometry(10, 10, 200, 6 * ih);
    list->changeCBF = [this](QListBox2* l) {
      EXPECT_EQ(l, list);
      ++changes;
    };
    // Set before the host is shown, since showing it can already paint rows.
    list->nameProviderCBF = [this](QLB2_ItemData& d) {
      asked.push_back({d.index, d.state});
      d.text = "item " + std::to_string(d.index);
    };
    host->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
    list->UpdateLayout();
  }
  void TearDown() override {
    // Deletes the list and its scroll bar as well, both being children of the host.
    host.reset();
    CleanState::TearDown();
  }
  // The middle of a row, below the two-pixel frame. Rows count from the top of the view, so the
  // row equals the item index only while topIndex is 0.
  QPoint RowPoint(int32_t row) const { return QPoint(20, 2 + row * ih + ih / 2); }
  void Fill(int32_t n) {
    list->Clear();
    list->InsertItems(0, n);
    list->SetItemIndex(0);
    // Reset last, because inserting into an empty list and SetItemIndex both call back.
    changes = 0;
  }
  // The rows the provider was asked for at one paint.
  std::vector<std::pair<int32_t, int32_t>> Paint() {
    // Requests from earlier paints are dropped first; grab() then paints before it returns, so the
    // log holds this one paint.
    asked.clear();
    list->grab();
    return asked;
  }

  std::unique_ptr<QWidget> host;
  QListBox2* list = nullptr;
  int32_t ih = 0;
  int changes = 0;
  std::vector<std::pair<int32_t, int32_t>> asked;
};

TEST_F(ListBox, StartsEmpty) {
  EXPECT_TRUE(list->created);
  EXPECT_EQ(list->itemCount, 0);
  EXPECT_EQ(list->itemIndex, -1);
  EXPECT_EQ(list->itemHeight, ih);
  EXPECT_EQ(list->visibleRows, 5);
  EXPECT_EQ(list->focusPolicy(), Qt::StrongFocus);
  EXPECT_EQ(list->scrollBar->parentWidget(), host.get()) << "a sibling, not a child";
  for (int32_t i : {-5, -1, 0, 3}) {
    list->SetItemIndex(i);
    EXPECT_EQ(list->itemIndex, -1) << i;
  }
  // Down, PageDown, End and Home each call back though there is no item to move to. With the four
  // SetItemIndex calls above that makes the 8 changes expected at the end.
  for (Qt::Key k : {Qt::Key_Down, Qt::Key_PageDown, Qt::Key_End, Qt::Key_Home, Qt::Key_Up}) {
    QTest::keyClick(list, k);
    EXPECT_EQ(list->itemIndex, -1);
  }
  QTest::mouseClick(list, Qt::LeftButton, {}, RowPoint(0));
  EXPECT_EQ(list->itemIndex, -1);
  list->SetSelStart(4);
  EXPECT_EQ(list->selStart, 0) << "0 on an empty list";
  EXPECT_TRUE(Paint().empty()) << "no row of an empty list asks the provider";
  list->DeleteItems(0, 1);
  list->Clear();
  // every SetItemIndex calls back, also on an empty list (Up on no item calls none)
  EXPECT_EQ(changes, 8);
}

TEST_F(ListBox, EmptyTextAtFourEight) {
  list->SetEmptyText("Drop files here");
  const QImage img = list->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QRgb back = list->palette().color(QPalette::Base).rgb();
  // Start values larger than any coordinate: if no text was painted they remain, and the upper
  // limits below fail.
  int minX = 1 << 30, minY = 1 << 30;
  for (int y = 2; y < img.height() - 4; ++y)
    for (int x = 2; x < img.width() - 4; ++x)
      if (img.pixel(x, y) != back) minX = std::min(minX, x), minY = std::min(minY, y);
  const QFontMetrics fm(list->font());
  // A glyph may begin a little to the right of its origin, so the first inked pixel is accepted
  // within one average character of x = 4, and within one ascent of y = 8.
  EXPECT_GE(minX, 4);
  EXPECT_LT(minX, 4 + fm.averageCharWidth());
  EXPECT_GE(minY, 8);
  EXPECT_LT(minY, 8 + fm.ascent());
  // the sunken frame
  const QPalette& pal = list->palette();
  EXPECT_EQ(img.pixel(0, 5), pal.color(QPalette::Dark).rgb());
  EXPECT_EQ(img.pixel(1, 5), pal.color(QPalette::Shadow).rgb());
  EXPECT_EQ(img.pixel(img.width() - 1, 5), pal.color(QPalette::Light).rgb());
  EXPECT_EQ(img.pixel(img.width() - 2, 5), pal.color(QPalette::Button).rgb());
  // with items the text is gone
  list->InsertItems(0, 1);
  // This provider leaves the text alone, so the row adds no ink of its own and a pixel left from
  // the empty text would stand out.
  list->nameProviderCBF = [](QLB2_ItemData&) {};
  const QImage full = list->grab().toImage().convertToFormat(QImage::Format_RGB32);
  for (int y = 2; y < full.height() - 2; ++y)
    for (int x = 2; x < full.width() - 2; ++x) ASSERT_EQ(full.pixel(x, y), back) << x << "," << y;
}

TEST_F(ListBox, Keys) {
  struct K {
    int32_t from;
    Qt::Key key;
    int32_t want;
  };
  // 20 items, five rows a page
  const K cases[] = {
      {7, Qt::Key_PageUp, 2},     {3, Qt::Key_PageUp, 0},     {0, Qt::Key_PageUp, 0}, {10, Qt::Key_PageDown, 15},
      {17, Qt::Key_PageDown, 19}, {19, Qt::Key_PageDown, 19}, {9, Qt::Key_Home, 0},   {9, Qt::Key_End, 19},
      {5, Qt::Key_Up, 4},         {0, Qt::Key_Up, 0},         {5, Qt::Key_Left, 4},   {0, Qt::Key_Left, 0},
      {5, Qt::Key_Down, 6},       {19, Qt::Key_Down, 19},     {5, Qt::Key_Right, 6},  {19, Qt::Key_Right, 19},
      {5, Qt::Key_A, 5},          {5, Qt::Key_Space, 5},
  };
  Fill(20);
  for (const K& c : cases) {
    // SetItemIndex calls back by itself, so the count is cleared after it and before the key.
    list->SetItemIndex(c.from);
    changes = 0;
    QTest::keyClick(list, c.key);
    EXPECT_EQ(list->itemIndex, c.want) << c.from << " key " << c.key;
    // A key can call back without moving: PageUp at 0 and Down at 19 still report once, while Up
    // and Left at 0 do not. Letters and Space are not list keys.
    const bool moves = c.key != Qt::Key_A && c.key != Qt::Key_Space &&
                       !(c.from == 0 && (c.key == Qt::Key_Up || c.key == Qt::Key_Left));
    EXPECT_EQ(changes, moves ? 1 : 0) << c.from << " key " << c.key;
    // the current item is in view
    EXPECT_GE(list->itemIndex, list->topIndex);
    EXPECT_LT(list->itemIndex, list->topIndex + list->visibleRows);
  }
}

TEST_F(ListBox, ShiftRanges) {
  list->resize(200, 12 * ih);
  // At twelve row heights less the frame, eleven whole rows fit, so the ten items need no
  // scrolling and a row number is also an item index.
  list->UpdateLayout();
  Fill(10);
  struct S {
    bool mouse;
    int32_t row;  // a row to click, or a key count of Down
    bool shift;
    int32_t index, selStart, selEnd, selCount;
  };
  // The steps build on each other. The range runs between the clicked row and an anchor, the
  // current item when Shift was first used: from 3, Shift on 7 gives 3..7, and Shift on 1 then
  // gives 1..3, not 1..7. A move without Shift clears the range to -1, -1, 0 and sets a new
  // anchor.
  const S steps[] = {
      {true, 3, false, 3, -1, -1, 0}, {true, 7, true, 7, 3, 7, 5},  {true, 1, true, 1, 1, 3, 3},
      {true, 4, false, 4, -1, -1, 0}, {false, 2, true, 6, 4, 6, 3}, {false, 1, false, 7, -1, -1, 0},
      {true, 2, true, 2, 2, 7, 6},
  };
  for (const S& s : steps) {
    const Qt::KeyboardModifiers mods = s.shift ? Qt::ShiftModifier : Qt::NoModifier;
    if (s.mouse)
      QTest::mouseClick(list, Qt::LeftButton, mods, RowPoint(s.row));
    else
      for (int i = 0; i < s.row; ++i) QTest::keyClick(list, Qt::Key_Down, mods);
    EXPECT_EQ(list->itemIndex, s.index) << s.row;
    EXPECT_EQ(list->selStart, s.selStart) << s.row;
    EXPECT_EQ(list->selEnd, s.selEnd) << s.row;
    EXPECT_EQ(list->selCount, s.selCount) << s.row;
    EXPECT_FALSE(list->shiftSelect) << "consumed";
  }
  // select all, then a change of the items clears the range
  list->SetSelStart(0);
  // A count of 10 from start 0 puts the end at 0 + 10 - 1 = 9, as both ends belong to the range.
  list->SetSelCount(list->itemCount);
  EXPECT_EQ(list->selCount, 10);
  EXPECT_EQ(list->selEnd, 9);
  list->InsertItems(10, 1);
  EXPECT_EQ(list->selCount, 0);
}

TEST_F(ListBox, ClicksThatChangeNothing) {
  Fill(3);
  list->SetItemIndex(1);
  // A range of three items is set up so that a stray click would show, either by clearing it or by
  // moving the current item.
  list->SetSelStart(0);
  list->SetSelEnd(2);
  changes = 0;
  int rights = 0, doubles = 0;
  list->rightClickCBF = [&](QListBox2*) { ++rights; };
  const int w = list->width(), h = list->height();
  // The first four points lie on the frame, one for each side. Rows 3 and 5 lie inside it but
  // below the last of three items.
  for (QPoint p : {QPoint(1, RowPoint(0).y()), QPoint(w - 2, RowPoint(0).y()), QPoint(20, 1), QPoint(20, h - 1),
                   RowPoint(3), RowPoint(5)})
    QTest::mouseClick(list, Qt::LeftButton, {}, p);
  // The right button reports through its own callback and leaves the current item and the range
  // alone.
  QTest::mouseClick(list, Qt::RightButton, {}, RowPoint(0));
  QTest::mouseClick(list, Qt::MiddleButton, {}, RowPoint(2));
  EXPECT_EQ(rights, 1);
  EXPECT_EQ(list->itemIndex, 1);
  EXPECT_EQ(list->selCount, 3);
  EXPECT_EQ(changes, 0);
  // With false, the position is turned into an index without regard to the item count, so the
  // fifth row gives 4 with three items; with true, a row without an item gives -1.
  EXPECT_EQ(list->ItemAtPos(20, RowPoint(4).y(), false), 4);
  EXPECT_EQ(list->ItemAtPos(20, RowPoint(4).y(), true), -1);
  // a double click reports and, as its second press, selects
  list->dblClickCBF = [&](QListBox2*) { ++doubles; };
  QTest::mouseDClick(list, Qt::LeftButton, {}, RowPoint(2));
  EXPECT_EQ(doubles, 1);
  EXPECT_EQ(list->itemIndex, 2);
}

TEST_F(ListBox, ItemOperationsAndCallbacks) {
  struct Op {
    int kind;  // 0 insert, 1 delete, 2 clear, 3 set index
    int32_t a, b;
    int32_t count, index, changes;
  };
  // One list goes through these in order, so each row's expected values start from the row before.
  // Counts of zero or less do nothing. Deleting item 1 while 2 is current moves the index to 1, so
  // it stays on the same item; inserting at 2 makes the first new item current.
  const Op ops[] = {
      {0, 0, 4, 4, 0, 1}, {3, 3, 0, 4, 3, 1},  {0, 4, 0, 4, 3, 0},  {1, 0, 0, 4, 3, 0},  {1, 0, -2, 4, 3, 0},
      {1, 3, 1, 3, 2, 1}, {1, 1, 1, 2, 1, 1},  {0, 2, 3, 5, 2, 1},  {1, 3, 9, 0, -1, 1}, {1, 0, 1, 0, -1, 0},
      {0, 0, 2, 2, 0, 1}, {2, 0, 0, 0, -1, 1}, {2, 0, 0, 0, -1, 0}, {3, 5, 0, 0, -1, 1},
  };
  for (const Op& op : ops) {
    // Counted afresh for each operation: clearing a list that is already empty reports nothing,
    // but SetItemIndex reports even there.
    changes = 0;
    switch (op.kind) {
      case 0: list->InsertItems(op.a, op.b); break;
      case 1: list->DeleteItems(op.a, op.b); break;
      case 2: list->Clear(); break;
      case 3: list->SetItemIndex(op.a); break;
    }
    EXPECT_EQ(list->itemCount, op.count) << op.kind << " " << op.a << " " << op.b;
    EXPECT_EQ(list->itemIndex, op.index) << op.kind << " " << op.a << " " << op.b;
    EXPECT_EQ(changes, op.changes) << op.kind << " " << op.a << " " << op.b;
    EXPECT_EQ(list->selCount, 0);
  }
  // deleting the current item keeps the index on the item after it
  Fill(6);
  list->SetItemIndex(2);
  // The item that was at 3 moves down to 2 and becomes current, so the number stays the same while
  // the item differs.
  list->DeleteItems(2, 1);
  EXPECT_EQ(list->itemIndex, 2);
}

TEST_F(ListBox, ProviderRowsAndStates) {
  Fill(3);
  list->SetItemIndex(1);
  // The state passed to the provider depends on the focus: the current row gets 1 without it and 2
  // with it, and other unselected rows get 0.
  list->clearFocus();
  auto rows = Paint();
  EXPECT_EQ(rows, (std::vector<std::pair<int32_t, int32_t>>{{0, 0}, {1, 1}, {2, 0}}));
  host->activateWindow();
  // A widget holds the keyboard focus only in an active window, so the activation has to be
  // complete before setFocus is checked.
  ASSERT_TRUE(QTest::qWaitForWindowActive(host.get()));
  list->setFocus();
  ASSERT_TRUE(list->hasFocus());
  list->SetSelStart(0);
  list->SetSelEnd(1);
  rows = Paint();
  // Both rows of the range 0..1 get state 2.
  EXPECT_EQ(rows, (std::vector<std::pair<int32_t, int32_t>>{{0, 2}, {1, 2}, {2, 0}}));
  // a long list: only the rows shown, two past the whole ones
  Fill(40);
  // The view scrolls just far enough to make item 20 the last whole row: 20 - 5 + 1 = 16 at the
  // top. Seven requests from there end at 22, and item 20 is the fifth of them.
  list->SetItemIndex(20);
  rows = Paint();
  ASSERT_EQ(rows.size(), 7u);
  EXPECT_EQ(rows.front().first, 16);
  EXPECT_EQ(rows.back().first, 22);
  EXPECT_EQ(rows[4], std::make_pair(20, 2));
  // the provider's colours and text reach the screen
  list->nameProviderCBF = [](QLB2_ItemData& d) {
    // Provider colours carry red in the low byte, so 0xFF0000 for the text is blue on the screen.
    d.backColor = 0x0000FF;  // red
    d.textColor = 0xFF0000;
    d.text = d.index == 16 ? "W" : "";
  };
  const QImage img = list->grab().toImage().convertToFormat(QImage::Format_RGB32);
  EXPECT_EQ(img.pixel(3, 3), qRgb(255, 0, 0));
  // The scroll bar covers this place on the screen, but as a sibling it is not part of the list's
  // own grab.
  EXPECT_EQ(img.pixel(list->width() - 5, 3), qRgb(255, 0, 0)) << "rows end inside the frame";
  bool blue = false;
  // Scans the top row, where item 16 is the one with a letter. A single pixel of full text colour
  // is enough, as smoothed glyph edges blend with the background.
  for (int y = 2; y < 2 + ih; ++y)
    for (int x = 6; x < 40; ++x) blue = blue || img.pixel(x, y) == qRgb(0, 0, 255);
  EXPECT_TRUE(blue);
}

TEST_F(ListBox, ScrollBar) {
  QScrollbar2* bar = list->scrollBar;
  Fill(20);
  EXPECT_FALSE(bar->isHidden());
  EXPECT_EQ(bar->minimum(), 0);
  // The largest top index that still fills the page: 20 items less 5 visible rows.
  EXPECT_EQ(bar->maximum(), 15);
  EXPECT_EQ(bar->pageStep(), 5);
  EXPECT_EQ(bar->singleStep(), 1);
  // In the host's coordinates: the list starts at (10, 10), and the bar stays two pixels inside
  // its right edge and two below its top.
  EXPECT_EQ(bar->geometry(), QRect(10 + 200 - bar->width() - 2, 12, bar->width(), 6 * ih - 3));
  list->SetItemIndex(19);
  EXPECT_EQ(list->topIndex, 15);
  EXPECT_EQ(bar->value(), 15);
  // Scrolling moves the view alone, so the current item may be left out of sight.
  bar->setValue(4);  // the user scrolls
  EXPECT_EQ(list->topIndex, 4);
  EXPECT_EQ(list->itemIndex, 19);
  // An index outside 0..19 is ignored, not limited to the nearest valid one, so the top stays at
  // 4.
  for (int32_t i : {-1, 20, 99}) {
    list->SetTopIndex(i);
    EXPECT_EQ(list->topIndex, 4) << i;
  }
  list->SetTopIndex(12);
  EXPECT_EQ(list->topIndex, 12);
  // everything fits again: the bar goes and the items show from the top
  list->DeleteItems(3, 17);
  EXPECT_TRUE(bar->isHidden());
  EXPECT_EQ(list->topIndex, 0);
  EXPECT_EQ(Paint().front().first, 0);
  list->Clear();
  list->InsertItems(0, 3);
  EXPECT_TRUE(bar->isHidden());
  EXPECT_EQ(list->topIndex, 0);
  // a taller list lays out again at its next paint
  list->InsertItems(0, 7);
  EXPECT_FALSE(bar->isHidden());
  list->resize(200, 12 * ih);
  list->grab();
  EXPECT_EQ(list->visibleRows, 11);
  EXPECT_TRUE(bar->isHidden());
}

TEST_F(ListBox, FocusCallback) {
  int enters = 0;
  list->enterCBF = [&](QListBox2* l) {
    EXPECT_EQ(l, list);
    ++enters;
  };
  host->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(host.get()));
  list->clearFocus();
  // Showing or activating the window may already have given the list the focus, so the count
  // starts after clearFocus and setFocus is a real change.
  enters = 0;
  list->setFocus();
  EXPECT_EQ(enters, 1);
}

// Drags these URLs onto the list and lets go; true when the list took the drop.
bool Drop(QListBox2* list, const QList<QUrl>& urls) {
  QMimeData mime;
  mime.setUrls(urls);
  const QPoint at(20, 20);
  QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  // Both events start as refused, so isAccepted() afterwards tells what the list decided.
  enter.setAccepted(false);
  QApplication::sendEvent(list, &enter);
  // A widget that refuses the enter event gets no drop from Qt, so none is sent here either.
  if (!enter.isAccepted()) return false;
  QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  drop.setAccepted(false);
  QApplication::sendEvent(list, &drop);
  return drop.isAccepted();
}

TEST_F(ListBox, DroppedFiles) {
  // A path of 3009 characters, to show that names reach the callback without being cut short.
  const std::string longName = "/tmp/" + std::string(3000, 'n') + ".avi";
  const QList<QUrl> urls = {QUrl::fromLocalFile("/tmp/b c.avi"), QUrl("https://example.org/x.avi"),
                            QUrl::fromLocalFile("/tmp/a.wav"), QUrl::fromLocalFile(QString::fromStdString(longName))};
  std::vector<std::vector<std::string>> got;
  // without the callback, or before AcceptFiles, a drop is ignored
  list->AcceptFiles();
  EXPECT_TRUE(list->acceptDrops());
  EXPECT_FALSE(Drop(list, urls));
  // The reverse case: this list has a callback but AcceptFiles was not called. Together the two
  // show that both are needed.
  auto* other = new QListBox2(host.get());
  other->filesDroppedCBF = [&](const std::vector<std::string>& names) { got.push_back(names); };
  EXPECT_FALSE(Drop(other, urls));
  EXPECT_TRUE(got.empty());

  list->filesDroppedCBF = [&](const std::vector<std::string>& names) { got.push_back(names); };
  EXPECT_TRUE(Drop(list, urls));
  ASSERT_EQ(got.size(), 1u);
  // The web address is left out, the local files keep their order, and the space in the first name
  // arrives decoded.
  EXPECT_EQ(got[0], (std::vector<std::string>{"/tmp/b c.avi", "/tmp/a.wav", longName}));
  // a drop without local files calls nobody
  Drop(list, {QUrl("https://example.org/y.avi")});
  EXPECT_EQ(got.size(), 1u);
}

}  // namespace
}  // namespace ts::test
