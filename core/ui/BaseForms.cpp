/*
 * Keeps windows within size limits, saves and restores where they stand, and leaves the OK, Cancel
 * and Help buttons enabled just in the active dialog. FormPosWrite stores the placement under keys
 * made from the window's object name, and FormPosRead reads the same keys and passes the rectangle
 * through ClampToScreens before applying it. The button hook is one program-wide connection to
 * Qt's focus change signal, which runs RunButtonsHook over the top-level windows. The object name
 * must therefore be set, and be the same, when a placement is written and when it is read.
 */
#include "core/ui/BaseForms.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QScreen>

#include "core/Preferences.h"

namespace ts {
namespace {

QFont DesignFont(int pixelHeight) {
  QFont f = QApplication::font();
  f.setPixelSize(pixelHeight);
  return f;
}

// One connection for the whole program: installing a hook replaces the previous one, whoever owned
// it.
QMetaObject::Connection gHook;
QPointer<QWidget> gHookOwner;

// The active window can be null or something other than a TFormDialog, such as a message box; then
// the buttons of all top-level dialogs are disabled until a dialog becomes active again.
void RunButtonsHook() {
  QWidget* active = QApplication::activeWindow();
  if (active && qobject_cast<TFormDialog*>(active)) FormEnableButtons(active, true);
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w != active && qobject_cast<TFormDialog*>(w)) FormEnableButtons(w, false);
}

}  // namespace

TFormBasic::TFormBasic(QWidget* parent) : QDialog(parent) { setFont(DesignFont(13)); }

void TFormBasic::Loaded() {
  designedClientWidth = width();
  designedClientHeight = height();
}

// A limit of 0 or less turns into Qt's own "no limit" value. Passing a maximum of 0 on to Qt would
// squeeze the window to nothing.
void TFormBasic::ApplyTrackLimits() {
  setMinimumSize(minTrackWidth > 0 ? minTrackWidth : 0, minTrackHeight > 0 ? minTrackHeight : 0);
  setMaximumSize(maxTrackWidth > 0 ? maxTrackWidth : QWIDGETSIZE_MAX,
                 maxTrackHeight > 0 ? maxTrackHeight : QWIDGETSIZE_MAX);
}

TFormDialog::TFormDialog(QWidget* parent) : TFormBasic(parent) {
  // The base constructor has already set 13 pixels; this later call wins for dialogs.
  setFont(DesignFont(16));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                 Qt::WindowMinimizeButtonHint);
  setSizeGripEnabled(false);
}

TFormNormal::TFormNormal(QWidget* parent) : TFormBasic(parent) {
  setWindowFlags(Qt::Window);
  setSizeGripEnabled(true);
}

void TFormNormal::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    // QDialog would turn Esc into reject() and close the window. Other keys still take the
    // dialog's path below, so Enter keeps pressing the default button.
    QWidget::keyPressEvent(event);  // not the dialog's reject
    return;
  }
  TFormBasic::keyPressEvent(event);
}

void FormSetTrackSize(TFormBasic* form, int32_t minWidth, int32_t minHeight, int32_t maxWidth, int32_t maxHeight) {
  if (!form) return;
  form->minTrackWidth = minWidth;
  form->minTrackHeight = minHeight;
  form->maxTrackWidth = maxWidth;
  form->maxTrackHeight = maxHeight;
  form->ApplyTrackLimits();
}

QRect ClampToScreens(const QRect& rect) {
  QScreen* best = nullptr;
  qint64 bestArea = 0;
  for (QScreen* s : QGuiApplication::screens()) {
    QRect i = s->availableGeometry().intersected(rect);
    qint64 area = i.isValid() ? qint64(i.width()) * i.height() : 0;
    // Strictly greater, so on equal overlap the screen listed first stays chosen.
    if (area > bestArea) {
      bestArea = area;
      best = s;
    }
  }
  // No overlap at all, for instance after a monitor was unplugged: the primary screen is used.
  // Without any screen the rectangle goes back unchanged.
  if (!best) best = QGuiApplication::primaryScreen();
  if (!best) return rect;
  QRect work = best->availableGeometry();
  QRect r = rect;
  // Shrinking comes before moving: once the size fits, pulling in the right edge cannot push the
  // left edge out. On a work area from 0 to 1919, a rectangle at 1800 with width 400 ends at 2199,
  // is moved back to end at 1919 and so starts at 1520.
  if (r.width() > work.width()) r.setWidth(work.width());
  if (r.height() > work.height()) r.setHeight(work.height());
  if (r.width() < 1) r.setWidth(1);
  if (r.height() < 1) r.setHeight(1);
  if (r.right() > work.right()) r.moveRight(work.right());
  if (r.bottom() > work.bottom()) r.moveBottom(work.bottom());
  if (r.left() < work.left()) r.moveLeft(work.left());
  if (r.top() < work.top()) r.moveTop(work.top());
  return r;
}

void FormPosRead(QWidget* form, const std::string& file, const std::string& section, bool restorePosition,
                 bool restoreSize, bool maximisedDefault) {
  if (!form || file.empty() || section.empty()) return;
  const std::string name = form->objectName().toStdString();
  PrefsPrepare(file, section);
  bool maxed = maximisedDefault;
  PrefsReadBool(name + "_Max", maxed, maximisedDefault);
  // The present geometry serves as the default, so a part that is not restored stays as the form
  // was built.
  int32_t left = form->x(), top = form->y(), w = form->width(), h = form->height();
  if (restorePosition) {
    PrefsReadInt(name + "_Left", left, left);
    PrefsReadInt(name + "_Top", top, top);
  }
  if (restoreSize) {
    PrefsReadInt(name + "_Width", w, w);
    PrefsReadInt(name + "_Height", h, h);
  }
  // Maximising needs both flags. The stored rectangle is not applied in that case, so the form
  // keeps its built geometry as its normal size.
  if (maxed && restorePosition && restoreSize) {
    form->setWindowState(form->windowState() | Qt::WindowMaximized);
    return;
  }
  QRect r = ClampToScreens(QRect(left, top, w, h));
  // x() and y() include the window frame, as move() does, while width() and height() leave it out,
  // as resize() does; the saved numbers thus fit these two calls.
  form->move(r.topLeft());
  form->resize(r.size());
}

void FormPosWrite(QWidget* form, const std::string& file, const std::string& section) {
  if (!form || file.empty() || section.empty()) return;
  const std::string name = form->objectName().toStdString();
  PrefsPrepare(file, section);
  if (form->isMaximized()) {
    // The maximised geometry is not written, so the last normal rectangle stays in the
    // preferences.
    PrefsWriteBool(name + "_Max", true);
    return;
  }
  PrefsWriteInt(name + "_Left", form->x());
  PrefsWriteInt(name + "_Top", form->y());
  PrefsWriteInt(name + "_Width", form->width());
  PrefsWriteInt(name + "_Height", form->height());
  PrefsWriteBool(name + "_Max", false);
}

void FormEnableButtons(QWidget* control, bool enable) {
  if (!control) return;
  for (QAbstractButton* b : control->findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly)) {
    const QString n = b->objectName();
    if (n == "btnOK" || n == "btnCancel" || n == "btnHelp") b->setEnabled(enable);
  }
}

void FormSetButtonsHook(QWidget* owner, bool install) {
  if (!qApp) return;
  // Dropping the old connection first keeps repeated installs from running the hook several times
  // per focus change. The owner is the context object of the new one, so Qt ends the connection
  // when the owner is destroyed.
  QObject::disconnect(gHook);
  gHook = {};
  gHookOwner = owner;
  if (install)
    gHook = QObject::connect(qApp, &QApplication::focusChanged, owner ? static_cast<QObject*>(owner) : qApp,
                             [](QWidget*, QWidget*) { RunButtonsHook(); });
}

}  // namespace ts
