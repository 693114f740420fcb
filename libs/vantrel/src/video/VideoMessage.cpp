#include <cstdio>

#include "video/VideoState.h"

namespace ts::video {
namespace {

// The library's default only reports; ending the caller's process is never its call.
void DefaultHandler(const char* text) { std::fprintf(stderr, "%s", text); }

ExternMessageHandler gHandler = DefaultHandler;

}  // namespace

void ReportMessage(const char* text) {
  ExternMessageHandler h = gHandler;
  if (h) h(text);
}

void SetMessageHandler(ExternMessageHandler h) { gHandler = h ? h : DefaultHandler; }

}  // namespace ts::video
