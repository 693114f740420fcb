// libtiff's warning and error texts, routed to the program's hooks or to a sink.
#include "pictoll.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <string>

#include <tiffio.h>

#include "PictMessages.h"

namespace ts::pictoll {
namespace {

std::atomic<ExternMessageHandler> gErrorHook{nullptr};
std::atomic<ExternMessageHandler> gWarningHook{nullptr};

void StderrSink(const char* title, const char* text, int32_t) { std::fprintf(stderr, "%s: %s\n", title, text); }

std::atomic<ExternMessageSink> gSink{StderrSink};

// The text is measured first, so a long message is never cut.
std::string Format(const char* fmt, va_list args) {
  if (!fmt) return {};
  va_list measure;
  va_copy(measure, args);
  const int n = std::vsnprintf(nullptr, 0, fmt, measure);
  va_end(measure);
  if (n <= 0) return {};
  std::string text(size_t(n), '\0');
  std::vsnprintf(text.data(), text.size() + 1, fmt, args);
  return text;
}

void Deliver(bool isError, const char* module, const char* fmt, va_list args) {
  try {
    const std::string text = Format(fmt, args);
    if (ExternMessageHandler hook = (isError ? gErrorHook : gWarningHook).load()) {
      hook(text.c_str());
      return;
    }
    const std::string title = std::string(module ? module : "TIFFLIB") + (isError ? " Error" : " Warning");
    gSink.load()(title.c_str(), text.c_str(), isError ? 1 : 0);
  } catch (...) {
    // Out of memory: the one message is dropped.
  }
}

void TiffWarning(const char* module, const char* fmt, va_list args) { Deliver(false, module, fmt, args); }

void TiffError(const char* module, const char* fmt, va_list args) { Deliver(true, module, fmt, args); }

// libtiff's handlers are process-wide; ours are in place from load on, so a message
// reaches the sink even before the program sets a hook.
__attribute__((constructor)) void InstallTiffHandlers() {
  TIFFSetWarningHandler(TiffWarning);
  TIFFSetErrorHandler(TiffError);
}

// Another libtiff user in the process (an image plug-in) may have put its own
// handlers in; setting a hook puts ours back, so the next TIFFOpen reports to us.
void Reinstall() { InstallTiffHandlers(); }

}  // namespace

bool ReportError(const char* text) {
  ExternMessageHandler hook = gErrorHook.load();
  if (!hook) return false;
  hook(text ? text : "");
  return true;
}

}  // namespace ts::pictoll

extern "C" {

void ExternErrorSet(ExternMessageHandler handler) {
  ts::pictoll::gErrorHook.store(handler);
  ts::pictoll::Reinstall();
}

void ExternWarningSet(ExternMessageHandler handler) {
  ts::pictoll::gWarningHook.store(handler);
  ts::pictoll::Reinstall();
}

void ExternMessageSinkSet(ExternMessageSink sink) { ts::pictoll::gSink.store(sink ? sink : ts::pictoll::StderrSink); }

}  // extern "C"
