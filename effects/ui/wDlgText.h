// The text settings of Add Text with a live preview.
#pragma once

#include <QFrame>
#include <cstdint>
#include <functional>

#include "core/DlgData.h"
#include "core/ui/BaseForms.h"
#include "effects/ui/ctlPreview.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

namespace ts {

// A panel showing a colour; a click calls onClick.
class TColorPanel : public QFrame {
  Q_OBJECT
 public:
  explicit TColorPanel(QWidget* parent);
  uint32_t color = 0;  // red in the low byte
  std::function<void()> onClick;
  void SetColor(uint32_t colour);

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
};

class TfrmDlgText : public TFormDialog {
  Q_OBJECT
 public:
  explicit TfrmDlgText(QWidget* parent = nullptr);
  QPlainTextEdit* memoText;
  QLineEdit* edFont;
  QPushButton* btnChangeFont;
  QGroupBox* gbText;
  QLabel* labTextX;
  QLineEdit* edTextX;
  QLabel* labTextY;
  QLineEdit* edTextY;
  QLabel* labTextColor;
  TColorPanel* panTextColor;
  QLabel* labFontHeight;
  QLineEdit* edFontHeight;
  QGroupBox* gbShadow;
  QRadioButton* radShadow;
  QRadioButton* radBorder;
  QRadioButton* radNoShadow;
  TColorPanel* panShadowColor;
  QLabel* labShadowColor;
  QLineEdit* edShadowX;
  QLabel* labShadowX;
  QLineEdit* edShadowY;
  QLabel* labShadowY;
  QFrame* panPreview;
  TColorPanel* panBackColor;
  QLabel* Label2;
  QPushButton* btnOK;
  QPushButton* btnCancel;

  QTextSettings* settings = nullptr;  // the record being edited
  QPreview preview;
  bool writing = false;  // change handlers do nothing meanwhile

  void WriteControls();
  void ReadControls();
  void MakePreview();

  void memoTextChange();
  void edFontHeightChange();
  void radNoShadowClick();
  void panTextColorClick();
  void panShadowColorClick();
  void panBackColorClick();
  void edShadowXChange();
  void edShadowYChange();
  void btnChangeFontClick();

 private:
  // Runs a handler in a catching scope; a new error closes the dialog.
  void Handle(const char* name, const std::function<void()>& body);
  void PickColor(TColorPanel* panel);
  void WriteFontLine();
};

// The font line: name, the style words and the character set, by ", ".
std::string DlgTextFontLine(const QTextSettings& settings);
// Whether drawing the preview takes long enough for the busy cursor.
bool DlgTextPreviewIsSlow(const QTextSettings& settings);

// True exactly for OK. Every preview reads the controls into
// data.textSettings, so it changes also when the dialog is cancelled.
bool DlgText(QDlgData& data);

}  // namespace ts
