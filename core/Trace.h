// Routine-trace monitor and the trace file (the execution log).
// The trace file is CR LF text, appended line by line and never held open.
#pragma once

#include <cstdint>
#include <string>

namespace ts {

constexpr int32_t MON_MAX_NAMES = 256;

void MonEnter(const char* name);  // push "Unit.Routine" while tracing is on (at most 256 names)
void MonLeave() noexcept;         // pop one name while tracing is on
int32_t MonDepth();               // number of stacked names
void MonReset();                  // empty the name stack (after an error entry)
// MonEnter on construction, MonLeave on destruction (leaf routines without a scope).
class MonScope {
 public:
  explicit MonScope(const char* name) { MonEnter(name); }
  ~MonScope() { MonLeave(); }
  MonScope(const MonScope&) = delete;
  MonScope& operator=(const MonScope&) = delete;
};

std::string TraceDir();                        // $XDG_STATE_HOME/tessaloom/ (created 0700), with trailing "/"
void TraceSetFile(const std::string& name);    // trace file name for the next line written
const std::string& TraceGetFile();             // current trace file name (default TraceDir() + "trace.txt")
void TraceStart(const std::string& title);     // start a new trace file with its header lines
void TraceStop();                              // tracing off, name stack emptied
bool TraceIsOn();                              // true while tracing is on
void TraceWriteLine(const std::string& text);  // append the text as one line
void TraceWrite(const std::string& text);      // append the text cut at CR LF, each piece prefixed "#"
void TraceMemory();                            // append the physical and swap memory lines
void TraceDisk(const std::string& root);       // append the total/free space lines of that file system
void TraceChain(std::string& text);            // stacked names joined by ":"; unchanged while tracing is off
void TraceError(int32_t category, int32_t code, int32_t line);    // append an error entry ("!")
void TraceWarning(int32_t category, int32_t code, int32_t line);  // append a warning entry ("?")

}  // namespace ts
