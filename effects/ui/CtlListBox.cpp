/*
 * Shows a list of any length by painting just the rows near the window and asking the name
 * provider for their text and colours. Keys and clicks set shiftSelect and go through
 * SetItemIndex, which updates the current item and the Shift range, scrolls and then notifies
 * changeCBF. The scroll bar holds the position: SetTopIndex moves the bar, and its handler copies
 * the value to topIndex and asks for a repaint. Code that changes itemCount must call
 * UpdateScrollBar to keep the bar's range in step, while a new size is noticed at the next paint.
 */
#include "effects/ui/CtlListBox.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QUrl>
#include <algorithm>

#include "core/ErrMon.h"
#include "core/Helpers.h"
#include "core/ui/Slider.h"

namespace ts {
namespace {

// Red is the low byte: 0xFF8040 gives red 0x40, green 0x80 and blue 0xFF.
QColor ToQColor(uint32_t c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }
uint32_t FromQColor(const QColor& c) {
  return uint32_t(c.red()) | (uint32_t(c.green()) << 8) | (uint32_t(c.blue()) << 16);
}

// Callers add in 64 bits and clamp here, so a sum near the 32-bit limits stops at the limit
// instead of overflowing.
int32_t Clamp32(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

}  // namespace

QListBox2::QListBox2(QWidget* parent) : QWidget(parent), lastWidth(NOT_FOUND), lastHeight(NOT_FOUND) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAutoFillBackground(false);
  setGeometry(0, 0, 64, 64);
  setFocusPolicy(Qt::StrongFocus);
  auto* bar = new QScrollbar2(Qt::Vertical, parent);
  bar->hide();
  bar->setFocusPolicy(Qt::NoFocus);
  bar->setGeometry(0, 0, bar->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, bar), 64);
  bar->setRange(0, 0);
  bar->onChange = [this] { ScrollBarChange(); };
  scrollBar = bar;
  created = true;
}

// The bar is a child of the list's parent, which may have deleted it already. The QPointer is then
// null, so the bar is not deleted twice.
QListBox2::~QListBox2() {
  // the bar's handler points back here
  if (scrollBar) {
    scrollBar->onChange = nullptr;
    delete scrollBar.data();
  }
}

uint32_t QListBox2::Color() const { return FromQColor(palette().color(QPalette::Base)); }
uint32_t QListBox2::FontColor() const { return FromQColor(palette().color(QPalette::Text)); }

void QListBox2::SetEmptyText(const std::string& text) {
  emptyText = text;
  if (itemCount == 0) update();
}

void QListBox2::AcceptFiles() {
  acceptFiles = true;
  setAcceptDrops(true);
}

// Only the count changes here, as the list holds no item data. The caller's data must already
// match the new count when the next paint asks for it.
void QListBox2::InsertItems(int32_t index, int32_t n) {
  if (n <= 0) return;
  itemCount = Clamp32(int64_t(itemCount) + n);
  ClearSelection();
  UpdateScrollBar();
  if (int64_t(index) <= int64_t(topIndex) + visibleRows) update();
  // The first inserted item becomes the current one, but the list does not scroll to it.
  itemIndex = RangeInt(index, 0, itemCount - 1);
  Changed();
}

void QListBox2::DeleteItems(int32_t index, int32_t n) {
  if (itemCount <= 0 || n <= 0) return;
  itemCount = std::max(itemCount - n, 0);
  ClearSelection();
  UpdateScrollBar();
  // If the current item was the first one deleted and another has moved into its place, the index
  // stays valid as it is. Otherwise the item now at index becomes current, or the last one if the
  // tail was cut: deleting 3 of 10 items at 7 leaves 7 items and makes 6 current. An emptied list
  // gives -1.
  if (!(itemIndex == index && index < itemCount)) {
    itemIndex = index < itemCount ? std::max(index, -1) : itemCount - 1;
    MakeVisible(itemIndex);
  }
  update();
  Changed();
}

void QListBox2::Clear() {
  if (itemCount <= 0) return;
  itemCount = 0;
  itemIndex = -1;
  ClearSelection();
  UpdateScrollBar();
  update();
  Changed();
}

void QListBox2::SetItemIndex(int32_t i) {
  i = RangeInt(i, -1, itemCount - 1);
  if (itemCount == 0) i = -1;
  // shiftSelect serves one call: the key and mouse handlers set it just before, and it is reset
  // here so that a later call from code does not extend the range.
  if (shiftSelect) {
    shiftSelect = false;
    // With no range yet, the item that was current until now becomes the fixed end.
    if (selStart < 0) selStart = itemIndex;
    selEnd = i;
    // Painting and counting work on an ordered range. With item 5 current, a Shift click on 2
    // gives 5 and 2, swapped to 2..5, which is four items.
    if (selEnd < selStart) std::swap(selStart, selEnd);
    UpdateSelCount();
  } else {
    ClearSelection();
  }
  itemIndex = i;
  MakeVisible(i);
  update();
  Changed();
}

void QListBox2::SetTopIndex(int32_t i) {
  if (i < 0 || i >= itemCount || !scrollBar) return;
  scrollBar->setValue(i);  // topIndex follows in the bar's handler
}

// Scrolls no further than needed: an item above the window becomes the first row, one below it the
// last. With topIndex 0 and 10 visible rows, item 12 moves the top to 3, so 3..12 are shown.
void QListBox2::MakeVisible(int32_t i) {
  if (i < 0 || i >= itemCount) return;
  if (i < topIndex)
    SetTopIndex(i);
  else if (int64_t(i) > int64_t(topIndex) + visibleRows - 1)
    SetTopIndex(i - visibleRows + 1);
}

void QListBox2::ClearSelection() {
  selStart = selEnd = -1;
  selCount = 0;
  shiftSelect = false;
}

// Both ends are included, so 3..7 counts 5. While either end is -1 there is no range and the count
// is 0.
void QListBox2::UpdateSelCount() {
  if (selStart >= 0 && selEnd >= 0)
    selCount = std::max(1, std::abs(selEnd - selStart) + 1);
  else
    selCount = 0;
}

void QListBox2::SetSelStart(int32_t i) {
  selStart = RangeInt(i, 0, itemCount - 1);
  UpdateSelCount();
  update();
}

void QListBox2::SetSelEnd(int32_t i) {
  selEnd = RangeInt(i, 0, itemCount - 1);
  UpdateSelCount();
  update();
}

// The end is inclusive, hence the -1: start 4 and count 3 give end 6.
void QListBox2::SetSelCount(int32_t n) { SetSelEnd(Clamp32(int64_t(selStart) + n - 1)); }

void QListBox2::Changed() {
  if (changeCBF) changeCBF(this);
}

// The outer two pixels on each side are the border. With rows of 18 pixels, y = 40 gives (40 - 2)
// / 18 = row 2; add topIndex to get the item.
int32_t QListBox2::ItemAtPos(int32_t x, int32_t y, bool existing) const {
  if (x < 2 || x >= width() - 2 || y < 2 || y >= height() - 2) return -1;
  const int32_t row = (y - 2) / std::max(itemHeight, 1);
  if (existing && int64_t(topIndex) + row >= itemCount) return -1;
  return row;
}

void QListBox2::UpdateScrollBar() {
  if (!scrollBar) return;
  if (itemCount > visibleRows) {
    // The largest position puts the last item in the last counted row: 100 items and 12 rows give
    // 88, showing 88..99.
    scrollBar->setRange(0, std::max(itemCount - visibleRows, 0));  // a clamped position moves topIndex
    scrollBar->setSingleStep(1);
    scrollBar->setPageStep(visibleRows);
    scrollBar->setValue(topIndex);
    scrollBar->setEnabled(true);
    // Without a parent the bar would open as a window of its own.
    if (scrollBar->parentWidget()) scrollBar->show();
  } else {
    scrollBar->hide();
    // everything fits: show the items from the top
    scrollBar->setRange(0, 0);
  }
}

void QListBox2::UpdateLayout() {
  // Two pixels of spacing are added to the font height. The row count below is one less than what
  // fits: 100 pixels at 18 per row hold 5, so visibleRows is 4.
  itemHeight = QFontMetrics(font()).height() + 2;
  // at least one row, so that the current item can always be scrolled into view
  visibleRows = std::max(height() / itemHeight - 1, 1);
  MakeVisible(itemIndex);
  if (scrollBar) {
    // The list may have been given another parent since; the bar has to follow, as its geometry is
    // in the parent's coordinates.
    if (scrollBar->parentWidget() != parentWidget()) scrollBar->setParent(parentWidget());
    scrollBar->setGeometry(x() + width() - scrollBar->width() - 2, y() + 2, scrollBar->width(),
                           std::max(height() - 3, 0));
    scrollBar->raise();
  }
  UpdateScrollBar();
  // paintEvent compares against these, so the layout is not repeated until the size changes again.
  lastWidth = width();
  lastHeight = height();
}

void QListBox2::ScrollBarChange() {
  if (!scrollBar) return;
  const int32_t pos = scrollBar->value();
  // Setting the bar to the position already shown causes no repaint.
  if (pos != topIndex) {
    topIndex = pos;
    update();
  }
}

void QListBox2::paintEvent(QPaintEvent*) {
  if (!created) return;
  if (width() != lastWidth || height() != lastHeight) UpdateLayout();
  const int32_t w = width(), h = height();
  const QColor back = palette().color(QPalette::Base);
  QPainter p(this);
  p.fillRect(rect(), back);
  p.setFont(font());
  // rows end inside the frame: right and bottom keep two more pixels free
  const int32_t left = 2, top = 2, right = w - 4, bottom = h - 4;
  const bool focused = hasFocus();
  // visibleRows is usually one short of what fits, so two further rows are drawn to cover the
  // rest, the last often cut off. At height 100 with 18-pixel rows, row 5 starts at 92 and ends at
  // 96.
  for (int32_t row = 0; row <= visibleRows + 1; ++row) {
    const int64_t item = int64_t(topIndex) + row;
    QLB2_ItemData data;
    data.index = Clamp32(item);
    // The current item counts as selected even when there is no Shift range.
    const bool selected = item == itemIndex || (item >= selStart && item <= selEnd);
    data.state = selected ? (focused ? 2 : 1) : 0;
    // The defaults go in before the call, so a provider may fill in the text alone. Selection
    // changes only state, not the colours, so highlighting is up to the provider. Rows past the
    // last item keep the defaults and come out blank.
    data.backColor = Color();
    data.textColor = FontColor();
    if (item < itemCount && nameProviderCBF) nameProviderCBF(data);
    const int64_t rowTop = top + int64_t(row) * itemHeight;
    const int64_t rowBottom = std::min<int64_t>(rowTop + itemHeight, bottom);
    if (rowTop >= rowBottom || right <= left) continue;
    const QRect r(left, int(rowTop), right - left, int(rowBottom - rowTop));
    p.fillRect(r, ToQColor(data.backColor));
    if (!data.text.empty()) {
      // The clip keeps long text and a cut-off last row inside the row; restore lifts it again
      // before the next row is filled.
      p.save();
      p.setClipRect(r);
      p.setPen(ToQColor(data.textColor));
      p.drawText(QRect(r.left() + 4, r.top(), std::max(r.width() - 4, 0), itemHeight),
                 Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, QString::fromStdString(data.text));
      p.restore();
    }
  }
  // Drawn after the rows, which would otherwise paint over it.
  if (itemCount == 0 && !emptyText.empty()) {
    const QString text = QString::fromStdString(emptyText);
    const QFontMetrics fm(font());
    const QRect box(4, 8, fm.horizontalAdvance(text), fm.height());
    p.fillRect(box, back);
    p.setPen(palette().color(QPalette::Text));
    p.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
  }
  // the sunken border
  if (w >= 4 && h >= 4) {
    const QPalette& pal = palette();
    auto line = [&](int x, int y, int lw, int lh, QPalette::ColorRole role) {
      p.fillRect(x, y, lw, lh, pal.color(role));
    };
    line(0, 0, w - 1, 1, QPalette::Dark);
    line(0, 0, 1, h - 1, QPalette::Dark);
    line(0, h - 1, w, 1, QPalette::Light);
    line(w - 1, 0, 1, h, QPalette::Light);
    line(1, 1, w - 3, 1, QPalette::Shadow);
    line(1, 1, 1, h - 3, QPalette::Shadow);
    line(1, h - 2, w - 2, 1, QPalette::Button);
    line(w - 2, 1, 1, h - 2, QPalette::Button);
  }
}

void QListBox2::keyPressEvent(QKeyEvent* event) {
  shiftSelect = (event->modifiers() & Qt::ShiftModifier) != 0;
  int32_t next = itemIndex;
  switch (event->key()) {
    case Qt::Key_PageUp: next = std::max(itemIndex - visibleRows, 0); break;
    case Qt::Key_PageDown: next = RangeInt(Clamp32(int64_t(itemIndex) + visibleRows), 0, itemCount - 1); break;
    // On an empty list SetItemIndex turns this 0 into -1.
    case Qt::Key_Home: next = 0; break;
    case Qt::Key_End: next = itemCount - 1; break;
    case Qt::Key_Left:
    case Qt::Key_Up:
      event->accept();
      // At the first item, or with none current, Up ends here, so changeCBF is not called.
      if (itemIndex <= 0) return;
      next = itemIndex - 1;
      break;
    case Qt::Key_Right:
    // SetItemIndex limits a step past the last item; from -1 the step leads to item 0.
    case Qt::Key_Down: next = Clamp32(int64_t(itemIndex) + 1); break;
    default: QWidget::keyPressEvent(event); return;
  }
  event->accept();
  SetItemIndex(next);
}

void QListBox2::mousePressEvent(QMouseEvent* event) {
  event->accept();
  setFocus(Qt::MouseFocusReason);
  const QPoint at = event->position().toPoint();
  if (event->button() == Qt::LeftButton) {
    // A click below the last item gives -1 and leaves the current item and the range alone.
    const int32_t row = ItemAtPos(at.x(), at.y(), true);
    if (row >= 0) {
      shiftSelect = (event->modifiers() & Qt::ShiftModifier) != 0;
      SetItemIndex(topIndex + row);
    }
  } else if (event->button() == Qt::RightButton) {
    // A right click does not move the current item, so the handler sees the one chosen before.
    if (rightClickCBF) rightClickCBF(this);
  }
}

void QListBox2::mouseDoubleClickEvent(QMouseEvent* event) {
  // The first click has already made the item current. The base class then passes the event to
  // mousePressEvent, so changeCBF can run once more after this handler.
  if (dblClickCBF) dblClickCBF(this);
  QWidget::mouseDoubleClickEvent(event);  // a press as well, as the second click
}

void QListBox2::focusInEvent(QFocusEvent* event) {
  if (enterCBF) enterCBF(this);
  QWidget::focusInEvent(event);
}

std::vector<std::string> QListBox2::DroppedNames(const QDropEvent* event) const {
  std::vector<std::string> names;
  const QMimeData* mime = event->mimeData();
  if (!mime || !mime->hasUrls()) return names;
  // Links that are not local files are skipped; a drag with nothing else yields no names and is
  // refused.
  for (const QUrl& url : mime->urls())
    if (url.isLocalFile()) names.push_back(url.toLocalFile().toStdString());
  return names;
}

void QListBox2::dragEnterEvent(QDragEnterEvent* event) {
  if (acceptFiles && !DroppedNames(event).empty())
    event->acceptProposedAction();
  else
    event->ignore();
}

void QListBox2::dragMoveEvent(QDragMoveEvent* event) {
  if (acceptFiles && !DroppedNames(event).empty())
    event->acceptProposedAction();
  else
    event->ignore();
}

void QListBox2::dropEvent(QDropEvent* event) {
  // A drag is accepted on acceptFiles alone, so a missing handler is caught only here.
  if (!acceptFiles || !filesDroppedCBF) {
    event->ignore();
    return;
  }
  const std::vector<std::string> names = DroppedNames(event);
  event->acceptProposedAction();
  if (!names.empty()) filesDroppedCBF(names);
}

}  // namespace ts
