#include "core/ui/TsApplication.h"

#include <QDesktopServices>
#include <QUrl>

#include "core/ErrMon.h"
#include "core/WinUtils.h"
#include "core/ui/VCLUtils.h"
#include "core/ui/WinUtilsQt.h"

namespace ts {

TsApplication::TsApplication(int& argc, char** argv) : QApplication(argc, argv) {
  SetDocumentOpener([](const std::string& path) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
  });
  // fatal internal errors are shown in a box before the program ends
  ErrSetFatalHook([](const std::string& message) {
    if (HasDisplay()) DvlShowError(message);
    ErrFatalDefault(message);
  });
}

void ShowCaughtException() {
  std::exception_ptr ex = std::current_exception();
  if (!ex) return;
  bool silent = false;
  try {
    std::rethrow_exception(ex);
  } catch (const EMon&) {
    silent = ErrNone();  // an abort without an error: nothing to show
  } catch (...) {
    // a foreign exception becomes the error inside a scope of our own, so
    // nothing outside is rolled back
    FrameCatch("TsApplication.ShowCaughtException", [&] { std::rethrow_exception(ex); });
  }
  if (silent || ErrNone()) return;
  std::string text = ErrGetText();
  ErrClear();
  ShowError(text);
}

bool TsApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    try {
      ShowCaughtException();
    } catch (...) {
      // showing failed too; nothing may reach Qt
    }
    return false;
  }
}

}  // namespace ts
