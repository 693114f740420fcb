// The progress window of a run and its abort question, reached through one
// QProgressUi so that the run works the same without a window. The run
// reads ProgressState after pumping messages.
#pragma once

#include <cstdint>
#include <string>

namespace ts {

// 0 no window, 1 running, 2 stop (keep the output), 3 abort (delete it).
constexpr int32_t kProgressNone = 0, kProgressRunning = 1, kProgressStop = 2, kProgressAbort = 3;
extern int32_t ProgressState;

class QProgressUi {
 public:
  virtual ~QProgressUi() = default;
  // False when the window could not be made.
  virtual bool Open(const std::string& caption, bool video, bool audio) = 0;
  virtual void SetInfo(int32_t side, const std::string& text) = 0;
  virtual void SetInfo2(int32_t side, const std::string& text, bool warning) = 0;
  virtual void SetBar(int32_t side, int32_t position) = 0;  // 0 .. 10000
  virtual void SetTimes(const std::string& elapsed, const std::string& remaining) = 0;
  virtual void Close() = 0;
  // 0 continue, 1 abort, 2 stop.
  virtual int32_t AskAbort() = 0;
};

// nullptr: no window (runs go on as if one were open).
void SetProgressUi(QProgressUi* ui);
QProgressUi* GetProgressUi();

void ProgressOpen(const std::string& caption, bool video, bool audio);
void ProgressSetInfo(int32_t side, const std::string& text);
void ProgressSetInfo2(int32_t side, const std::string& text, bool warning);
void ProgressSetBar(int32_t side, double percent);
void ProgressSetTimes(double elapsed, double remaining);
void ProgressClose();
// Asks the question and applies the answer to ProgressState.
int32_t DlgAbort();
// "--:--:--" below one second, else the time text.
std::string ProgressTimeText(double seconds);

}  // namespace ts
