// The program: the application object, the main window, the message loop.
// Any argument makes a batch run; /Exit ends it with the run's status.
#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/MainUnit.h"
#include "app/Progress.h"
#include "app/ui/wMain.h"
#include "app/ui/wProgress.h"
#include "core/CmdLine.h"
#include "core/Core.h"
#include "core/WinUtils.h"
#include "core/ui/TsApplication.h"
#include "core/ui/VCLUtils.h"
#include "formats/ConFormRun.h"
#include "formats/ui/wDlgAVI.h"

namespace {

int gSignalPipe[2] = {-1, -1};

void OnSignal(int) {
  const char c = 1;
  // nothing but a write is safe here; the loop does the rest
  [[maybe_unused]] ssize_t n = ::write(gSignalPipe[1], &c, 1);
}

bool Empty(const char* name) {
  const char* v = std::getenv(name);
  return !v || !*v;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  const bool batch = argc > 1;
  // a batch run on a machine without a display still runs
  if (Empty("DISPLAY") && Empty("WAYLAND_DISPLAY") && Empty("QT_QPA_PLATFORM"))
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ts::CmdLine_SetArgs(args);
  ts::SetBatchMode(batch);
  ts::TsApplication app(argc, argv);
  ts::RegisterWindowClass("TfrmTessaloom");
  ts::ConDone();
  ts::SetProgressUi(&ts::QtProgress());
  ts::DlgAVIInstall();

  std::unique_ptr<QSocketNotifier> notifier;
  if (batch && ::pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
    notifier = std::make_unique<QSocketNotifier>(gSignalPipe[0], QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, [] {
      char buf[16];
      while (::read(gSignalPipe[0], buf, sizeof buf) > 0) {
      }
      // as "Abort (delete output file)": a run sees it at its next frame
      ts::SignalAbortRequest();
      if (ts::ProcessingGuardFree() && ts::ActionGuardFree()) {
        ts::ProgramDone();
        QCoreApplication::exit(2);
      }
    });
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
  }

  int status = 0;
  {
    ts::TfrmTessaloom window;
    window.resize(793, 530);
    window.show();
    status = app.exec();
    ts::ProgramDone();
    ts::SetProgressUi(nullptr);
  }
  if (ts::SignalAbortPending()) status = 2;
  ts::CoreDone();
  return status;
}
