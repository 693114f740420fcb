// The application object: the last catcher of every exception that leaves
// an event handler (Qt must never see one). The pending error is shown.
#pragma once

#include <QApplication>
#include <functional>

namespace ts {

class TsApplication : public QApplication {
  Q_OBJECT
 public:
  TsApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};

// What the last catcher does with a caught exception: records a foreign
// exception as the error, shows the pending error and clears it. Usable
// from any catch block.
void ShowCaughtException();

}  // namespace ts
