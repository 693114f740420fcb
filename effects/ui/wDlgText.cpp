/*
 * Edits text, font, colours and shadow of a QTextSettings record with a live preview.
 * WriteControls copies the record into the controls, and ReadControls copies them back within
 * limits. Most changes end in MakePreview, which reads the controls, draws the text on a plain
 * background and shows it. The writing flag keeps edit handlers quiet while code fills the
 * controls. Handlers run through Handle, which closes the dialog on a new error; DlgText then
 * passes that error on.
 */
#include "effects/ui/wDlgText.h"

#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <algorithm>

#include "base/ByteIO.h"
#include "core/ErrMon.h"
#include "core/ui/Translator.h"
#include "core/ui/VCLUtils.h"
#include "effects/Impress.h"
#include "effects/textgen.h"

namespace ts {
namespace {

QString Q(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

constexpr int32_t kMinFontHeight = 5, kMaxFontHeight = 512;

// Effect 1 allows offsets up to 1024 either way; the others stop at 8, since effect 2 uses the
// numbers as border width and height.
int32_t ShadowLimit(int32_t effect) { return effect == 1 ? 1024 : 8; }

// The record keeps lines split by CR LF, the memo by LF.
std::string ToMemo(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // CR LF and a lone CR both become one LF, and a lone LF is copied as it is: "a CR LF b CR c"
    // turns into three lines.
    if (text[i] == '\r') {
      out += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The way back for ToMemo. Each line break grows from one byte to two, which matters for the
// length limit in ReadControls.
std::string FromMemo(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n')
      out += "\r\n";
    else
      out += c;
  }
  return out;
}

QLabel* MakeLabel(const char* name, const char* text, QWidget* parent, int x, int y, int w) {
  auto* l = new QLabel(text, parent);
  l->setObjectName(name);
  l->setGeometry(x, y, w, 19);
  return l;
}

QLineEdit* MakeEdit(const char* name, QWidget* parent, int x, int y, int w) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(name);
  e->setGeometry(x, y, w, 22);
  return e;
}

TColorPanel* MakePanel(const char* name, QWidget* parent, int x, int y) {
  auto* p = new TColorPanel(parent);
  p->setObjectName(name);
  p->setGeometry(x, y, 60, 22);
  return p;
}

// The busy cursor for one preview, put back on every path.
class BusyCursor {
 public:
  // The flag is kept so that the destructor puts the cursor back only if it was changed here. A
  // copy would put it back twice, hence no copying.
  explicit BusyCursor(bool on) : on_(on) {
    if (on_) CursorBusy();
  }
  ~BusyCursor() {
    if (on_) CursorNormal();
  }
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;

 private:
  bool on_;
};

}  // namespace

TColorPanel::TColorPanel(QWidget* parent) : QFrame(parent) {
  setFrameStyle(QFrame::Panel | QFrame::Sunken);
  // The colour is set as the palette's window colour, which a child widget paints only with this
  // switched on.
  setAutoFillBackground(true);
  SetColor(0);
}

void TColorPanel::SetColor(uint32_t colour) {
  // The top byte is dropped and red sits in the lowest one: 0xFF8000 means red 0, green 128, blue
  // 255.
  color = colour & 0xFFFFFF;
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor(int(color & 0xFF), int((color >> 8) & 0xFF), int((color >> 16) & 0xFF)));
  setPalette(pal);
}

void TColorPanel::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  // Counts as a click only when the left button is released inside the panel, so dragging out
  // cancels it.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onClick) onClick();
}

TfrmDlgText::TfrmDlgText(QWidget* parent) : TFormDialog(parent) {
  setObjectName("frmDlgText");
  setFixedSize(561, 492);
  memoText = new QPlainTextEdit(this);
  memoText->setObjectName("memoText");
  memoText->setGeometry(12, 12, 536, 90);
  memoText->setLineWrapMode(QPlainTextEdit::NoWrap);
  memoText->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memoText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  edFont = MakeEdit("edFont", this, 12, 112, 440);
  edFont->setReadOnly(true);
  btnChangeFont = new QPushButton("Choose...", this);
  btnChangeFont->setObjectName("btnChangeFont");
  btnChangeFont->setGeometry(460, 109, 88, 28);

  gbText = new QGroupBox("Text settings", this);
  gbText->setObjectName("gbText");
  gbText->setGeometry(12, 146, 264, 146);
  labTextX = MakeLabel("labTextX", "X position", gbText, 12, 28, 170);
  edTextX = MakeEdit("edTextX", gbText, 190, 26, 60);
  labTextY = MakeLabel("labTextY", "Y position", gbText, 12, 56, 170);
  edTextY = MakeEdit("edTextY", gbText, 190, 54, 60);
  labTextColor = MakeLabel("labTextColor", "Color", gbText, 12, 84, 170);
  panTextColor = MakePanel("panTextColor", gbText, 190, 82);
  labFontHeight = MakeLabel("labFontHeight", "Font height (in pixels)", gbText, 12, 112, 170);
  edFontHeight = MakeEdit("edFontHeight", gbText, 190, 110, 60);

  gbShadow = new QGroupBox("Shadow settings", this);
  gbShadow->setObjectName("gbShadow");
  gbShadow->setGeometry(284, 146, 264, 146);
  radShadow = new QRadioButton("Shadow", gbShadow);
  radShadow->setObjectName("radShadow");
  radShadow->setGeometry(12, 24, 240, 22);
  radBorder = new QRadioButton("Border", gbShadow);
  radBorder->setObjectName("radBorder");
  radBorder->setGeometry(12, 46, 240, 22);
  radNoShadow = new QRadioButton("No shadow / border", gbShadow);
  radNoShadow->setObjectName("radNoShadow");
  radNoShadow->setGeometry(12, 68, 240, 22);
  labShadowColor = MakeLabel("labShadowColor", "Color", gbShadow, 12, 98, 60);
  panShadowColor = MakePanel("panShadowColor", gbShadow, 12, 116);
  labShadowX = MakeLabel("labShadowX", "X", gbShadow, 90, 98, 80);
  edShadowX = MakeEdit("edShadowX", gbShadow, 90, 116, 70);
  labShadowY = MakeLabel("labShadowY", "Y", gbShadow, 176, 98, 80);
  edShadowY = MakeEdit("edShadowY", gbShadow, 176, 116, 70);

  panPreview = new QFrame(this);
  panPreview->setObjectName("panPreview");
  panPreview->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  panPreview->setLineWidth(2);
  panPreview->setGeometry(12, 302, 536, 100);
  Label2 = MakeLabel("Label2", "Background color (for preview only)", this, 12, 414, 300);
  panBackColor = MakePanel("panBackColor", this, 320, 412);
  btnOK = new QPushButton("OK", this);
  btnOK->setObjectName("btnOK");
  btnOK->setGeometry(380, 450, 84, 28);
  btnOK->setDefault(true);
  btnCancel = new QPushButton("Cancel", this);
  btnCancel->setObjectName("btnCancel");
  btnCancel->setGeometry(464, 450, 84, 28);
  connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

  // textChanged also fires when code sets the text, so these handlers test the writing flag. The
  // position edits are not connected, because the preview draws at a fixed place.
  connect(memoText, &QPlainTextEdit::textChanged, this, [this] { memoTextChange(); });
  connect(edFontHeight, &QLineEdit::textChanged, this, [this] { edFontHeightChange(); });
  connect(edShadowX, &QLineEdit::textChanged, this, [this] { edShadowXChange(); });
  connect(edShadowY, &QLineEdit::textChanged, this, [this] { edShadowYChange(); });
  // clicked comes from the user and not from setChecked, which is why WriteControls calls the
  // shared handler itself.
  for (QRadioButton* r : {radShadow, radBorder, radNoShadow})
    connect(r, &QRadioButton::clicked, this, [this] { radNoShadowClick(); });
  panTextColor->onClick = [this] { panTextColorClick(); };
  panShadowColor->onClick = [this] { panShadowColorClick(); };
  panBackColor->onClick = [this] { panBackColorClick(); };
  connect(btnChangeFont, &QPushButton::clicked, this, [this] { btnChangeFontClick(); });
  Loaded();
}

// Closes the dialog only for an error raised by this body. One that was already pending before the
// call does not reject again.
void TfrmDlgText::Handle(const char* name, const std::function<void()>& body) {
  const bool clear = ErrNone();
  FrameCatch(name, body);
  if (clear && !ErrNone()) reject();
}

// Builds the name, the style words in bit order and the charset, parted by commas. Style 5 has
// bits 1 and 4, so it adds Bold and Underline.
std::string DlgTextFontLine(const QTextSettings& s) {
  std::string line = s.fontName;
  const char* words[4] = {"Bold", "Italic", "Underline", "Strikeout"};
  for (int bit = 0; bit < 4; ++bit)
    if (s.style & (1 << bit)) line += ", " + TranGet(words[bit]);
  std::string charset;
  CharsetName(s.charset, charset);
  return line + ", " + charset;
}

bool DlgTextPreviewIsSlow(const QTextSettings& s) {
  int64_t chars = 0;
  for (unsigned char c : s.text)
    if ((c & 0xC0) != 0x80) ++chars;
  const double k = s.effect == 2 ? double(s.shadowX) * double(s.shadowY) : s.effect == 1 ? 2.0 : 1.0;
  // Estimates the work as height squared times characters times an effect factor. Height 100 with
  // 50 characters gives 500000 and no busy cursor; effect 1 doubles that to 1000000, which is over
  // the limit.
  return double(s.fontHeight) * double(s.fontHeight) * double(chars) * k > 900000.0;
}

void TfrmDlgText::WriteFontLine() { edFont->setText(Q(DlgTextFontLine(*settings))); }

void TfrmDlgText::WriteControls() {
  const QTextSettings& s = *settings;
  // A handler running now would have ReadControls store half-filled controls in the very record
  // being shown.
  writing = true;
  memoText->setPlainText(Q(ToMemo(s.text)));
  WriteFontLine();
  TEdit_SetInt(edFontHeight, std::clamp(s.fontHeight, kMinFontHeight, kMaxFontHeight));
  TEdit_SetInt(edTextX, s.textX);
  TEdit_SetInt(edTextY, s.textY);
  panTextColor->SetColor(uint32_t(s.textColor));
  const int32_t limit = ShadowLimit(s.effect);
  TEdit_SetInt(edShadowX, std::clamp(s.shadowX, -limit, limit));
  TEdit_SetInt(edShadowY, std::clamp(s.shadowY, -limit, limit));
  panShadowColor->SetColor(uint32_t(s.shadowColor));
  // An effect other than 1 or 2 is shown as none.
  QRadioButton* rad = s.effect == 1 ? radShadow : s.effect == 2 ? radBorder : radNoShadow;
  rad->setChecked(true);
  panBackColor->SetColor(uint32_t(s.backColor));
  // Has to follow all the settings above, as its preview reads every control back into the record.
  radNoShadowClick();  // shows the shadow controls for the effect, and the preview
  writing = false;
}

void TfrmDlgText::ReadControls() {
  QTextSettings& s = *settings;
  std::string text = FromMemo(memoText->toPlainText().toStdString());
  // The cut comes after the line breaks have become CR LF, so each break uses two of the 255
  // bytes. The memo keeps its full text.
  text.resize(Utf8CutLength(text, 255));
  s.text = text;
  s.textX = TEdit_GetInt(edTextX, s.textX);
  s.textY = TEdit_GetInt(edTextY, s.textY);
  s.fontHeight = std::clamp(TEdit_GetInt(edFontHeight, s.fontHeight), kMinFontHeight, kMaxFontHeight);
  s.textColor = int32_t(panTextColor->color);
  // Read before the limit is chosen, because the limit depends on it: an offset of 20 is kept for
  // a shadow but stored as 8 for a border.
  s.effect = radShadow->isChecked() ? 1 : radBorder->isChecked() ? 2 : 0;
  // a border thousands of pixels wide would not fit in memory: the edits keep the range too
  const int32_t limit = ShadowLimit(s.effect);
  s.shadowX = std::clamp(TEdit_GetInt(edShadowX, s.shadowX), -limit, limit);
  s.shadowY = std::clamp(TEdit_GetInt(edShadowY, s.shadowY), -limit, limit);
  s.shadowColor = int32_t(panShadowColor->color);
  s.backColor = int32_t(panBackColor->color);
}

void TfrmDlgText::MakePreview() {
  Handle("wDlgText.MakePreview", [&] {
    ReadControls();
    // Judged after ReadControls, so it sees the new values. The destructor restores the cursor on
    // the early return and on an error too.
    const BusyCursor busy(DlgTextPreviewIsSlow(*settings));
    int32_t w = 0, h = 0;
    // The image is made as large as the preview area, so the text is not shrunk to fit.
    Preview_GetAreaSize(preview, w, h);
    if (w <= 0 || h <= 0) return;
    Qimg img;
    _imgalloc_(img, w, h, 24, __LINE__, "wDlgText.MakePreview.img");
    const uint32_t c = uint32_t(settings->backColor);
    for (int32_t i = 0; i < img.size; i += 3) {
      // The image holds blue, green, red, while the colour has red lowest: 0xFF8000 is written as
      // FF, 80, 00.
      img.data[i] = uint8_t(c >> 16);
      img.data[i + 1] = uint8_t(c >> 8);
      img.data[i + 2] = uint8_t(c);
    }
    // Drawing from a copy keeps the fixed position 2, 2 out of the record. Text placed at x 500
    // would otherwise fall outside the preview or lose its position.
    QTextSettings copy = *settings;
    copy.textX = copy.textY = 2;
    ImgText(img, img, copy);
    Preview_Show(preview, img);
    ImgFree(img);
  });
}

void TfrmDlgText::memoTextChange() {
  if (!writing) MakePreview();
}

void TfrmDlgText::edFontHeightChange() {
  if (!writing) MakePreview();
}

void TfrmDlgText::edShadowXChange() {
  if (!writing) MakePreview();
}

void TfrmDlgText::edShadowYChange() {
  if (!writing) MakePreview();
}

// Serves all three radio buttons. With no effect the shadow controls are hidden but keep their
// values, so they return unchanged when an effect is chosen again.
void TfrmDlgText::radNoShadowClick() {
  const bool none = radNoShadow->isChecked();
  for (QWidget* w :
       std::initializer_list<QWidget*>{edShadowX, labShadowX, edShadowY, labShadowY, panShadowColor, labShadowColor})
    w->setVisible(!none);
  if (radShadow->isChecked()) {
    labShadowX->setText(Q(TranGet("X offset")));
    labShadowY->setText(Q(TranGet("Y offset")));
  } else if (radBorder->isChecked()) {
    labShadowX->setText("width");
    labShadowY->setText("height");
  }
  MakePreview();
}

void TfrmDlgText::PickColor(TColorPanel* panel) {
  // An error here skips SetColor and the panel keeps its colour. The preview below has its own
  // Handle, so it stays outside this one.
  Handle("wDlgText.PickColor", [&] { panel->SetColor(ColorPickDlg(panel->color, "", "")); });
  MakePreview();
}

void TfrmDlgText::panTextColorClick() { PickColor(panTextColor); }
void TfrmDlgText::panShadowColorClick() { PickColor(panShadowColor); }
void TfrmDlgText::panBackColorClick() { PickColor(panBackColor); }

void TfrmDlgText::btnChangeFontClick() {
  Handle("wDlgText.btnChangeFontClick", [&] {
    // Brings typed but not yet stored values into the record first, so the font dialog starts from
    // the height now in the edit.
    ReadControls();
    QTextSettings& s = *settings;
    FontChoice font;
    font.face = s.fontName;
    font.height = s.fontHeight;
    font.bold = s.style & 1, font.italic = s.style & 2, font.underline = s.style & 4, font.strikeOut = s.style & 8;
    if (!GetUiHost().PickFont(font)) return;
    // Setting the height edit below would otherwise start a preview of its own before the one at
    // the end.
    writing = true;
    std::string face = font.face;
    face.resize(Utf8CutLength(face, 128));
    s.fontName = face;
    // The sign is dropped, so -24 is stored as 24. A height outside the edit's range is brought
    // into it by the next ReadControls.
    s.fontHeight = std::abs(font.height);
    // the charset stays: the font dialog has none
    s.style = (font.bold ? 1 : 0) | (font.italic ? 2 : 0) | (font.underline ? 4 : 0) | (font.strikeOut ? 8 : 0);
    WriteFontLine();
    // the next preview reads the height from its edit, so the chosen one goes there too
    TEdit_SetInt(edFontHeight, std::clamp(s.fontHeight, kMinFontHeight, kMaxFontHeight));
    writing = false;
  });
  // Cleared again outside the body, since an error between the two assignments would leave the
  // flag set and silence the edit handlers.
  writing = false;
  MakePreview();
}

bool DlgText(QDlgData& data) {
  TfrmDlgText dlg;
  bool previewMade = false;
  bool ok = FrameCatch("wDlgText.DlgText", [&] {
    dlg.setWindowTitle(Q(data.caption));
    if (QScreen* s = QGuiApplication::primaryScreen()) dlg.move(s->availableGeometry().center() - dlg.rect().center());
    // The form works on the caller's record itself, and the handlers use this pointer, so it is
    // set before any control is filled.
    dlg.settings = &data.textSettings;
    // The frame width serves as margin, so the picture does not cover the panel's border.
    Preview_Init(dlg.preview, dlg.panPreview, dlg.panPreview->frameWidth());
    previewMade = true;
    Preview_SetColor(dlg.preview, uint32_t(data.textSettings.backColor));
    Preview_Clear(dlg.preview);
    dlg.WriteControls();
    TranForm(&dlg);
    // The first preview runs inside WriteControls, before exec. A reject from there would not stop
    // exec from opening the dialog, so the error state is tested first.
    const bool accepted = ErrNone() && dlg.exec() == QDialog::Accepted;
    // a handler's error ended its own scope: raised again here, it stays pending for the caller
    if (!ErrNone()) {
      // The error is copied into locals before it is set again, so the call does not read from the
      // state it changes.
      const int32_t category = ErrCategory(), code = ErrCode();
      const std::string text = ErrStoredText();
      ErrSetEx(category, code, text, __LINE__);
    }
    if (!accepted) return false;
    // A last read picks up the position edits, which start no preview when changed.
    dlg.ReadControls();
    return true;
  });
  // Runs after the frame, so a caught error releases the preview too, and only if Preview_Init
  // finished.
  if (previewMade) Preview_Done(dlg.preview);
  return ok;
}

}  // namespace ts
