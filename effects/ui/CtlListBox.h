// The virtual list control: it keeps only the number of items, a current
// item and a Shift range; every row's text and colours come from the
// name provider each time the row is painted, so the caller's data stays
// the only copy.
#pragma once

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ts {

class QScrollbar2;
class QListBox2;

// What the name provider fills in for one row.
struct QLB2_ItemData {
  int32_t index = 0;
  uint8_t state = 0;  // 0 normal, 1 selected (no focus), 2 selected (focus)
  std::string text;
  uint32_t backColor = 0;  // red in the low byte
  uint32_t textColor = 0;
};

using QLB2_NameProviderCBF = std::function<void(QLB2_ItemData& item)>;
using QLB2_NotifyCBF = std::function<void(QListBox2* list)>;
// The names live for the call only: copy what is kept.
using QLB2_FilesDroppedCBF = std::function<void(const std::vector<std::string>& names)>;

class QListBox2 : public QWidget {
  Q_OBJECT
 public:
  explicit QListBox2(QWidget* parent = nullptr);
  ~QListBox2() override;

  bool created = false;
  // A sibling on the list's parent, laid over the list's right edge.
  QPointer<QScrollbar2> scrollBar;
  int32_t itemHeight = 1;
  int32_t lastWidth, lastHeight;
  int32_t topIndex = 0;  // set only from the bar's position
  int32_t visibleRows = 1;
  int32_t itemCount = 0;
  int32_t itemIndex = -1;
  int32_t selStart = -1, selEnd = -1;
  int32_t selCount = 0;
  bool shiftSelect = false;
  std::string emptyText;
  bool acceptFiles = false;

  QLB2_NameProviderCBF nameProviderCBF;
  QLB2_NotifyCBF changeCBF;
  QLB2_NotifyCBF dblClickCBF;
  QLB2_NotifyCBF rightClickCBF;
  QLB2_NotifyCBF enterCBF;
  QLB2_FilesDroppedCBF filesDroppedCBF;

  void SetEmptyText(const std::string& text);
  void AcceptFiles();

  void InsertItems(int32_t index, int32_t n);
  void DeleteItems(int32_t index, int32_t n);
  void Clear();
  void SetItemIndex(int32_t i);
  void SetTopIndex(int32_t i);
  void MakeVisible(int32_t i);
  void ClearSelection();
  void UpdateSelCount();
  void SetSelStart(int32_t i);
  void SetSelEnd(int32_t i);
  void SetSelCount(int32_t n);
  void Changed();
  // The screen row under the point (0 = the first row shown), -1 in the
  // border; with existing, -1 also for a row without an item.
  int32_t ItemAtPos(int32_t x, int32_t y, bool existing) const;
  void UpdateScrollBar();
  void UpdateLayout();

  // The window and font colours (palette Base and Text), red in the low byte.
  uint32_t Color() const;
  uint32_t FontColor() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void ScrollBarChange();
  std::vector<std::string> DroppedNames(const QDropEvent* event) const;
};

}  // namespace ts
