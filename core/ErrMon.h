// Process-wide error state, error scopes and the one exception class EMon.
// GUI thread only. A routine that may fail runs its body through ts::Frame.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>

#include "core/Trace.h"

namespace ts {

// Id of a failed open, "not found" index and generic "no value" integer.
constexpr int32_t NOT_FOUND = static_cast<int32_t>(0xAF100D7Cu);
// "No value given" marker for floating-point parameters.
constexpr double NOT_GIVEN = -1357902468.0;
// Error code meaning "the stored text is the message" (categories 1-3).
constexpr int32_t ERR_TEXT_CODE = 0x7FFFFFFF;
// Deepest nesting of error scopes.
constexpr int32_t ERR_MAX_SCOPES = 256;

// The system's exception: its message is the catalogue text of the error, or empty for a silent abort.
class EMon : public std::exception {
 public:
  explicit EMon(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& Message() const noexcept { return message_; }

 private:
  std::string message_;
};

// --- error and warning state ---
void ErrSetEx(int32_t category, int32_t code, const std::string& text,
              int32_t line);                                              // set the error; raises EMon in an open scope
void ErrSet(int32_t category, int32_t code, int32_t line);                // ErrSetEx with an empty text
void ErrSetMsg(int32_t category, const std::string& text, int32_t line);  // ErrSetEx with code ERR_TEXT_CODE
void ErrClear();                     // current error := (0, 0) unless the re-entry lock is held
int32_t ErrCategory();               // category of the current error
int32_t ErrCode();                   // code of the current error
bool ErrNone();                      // true when no error is set
std::string ErrGetText();            // catalogue text of the current error
void ErrGetText(std::string& text);  // same, into a variable
const std::string& ErrStoredText();  // text stored with the current error (categories 1-3 show it)

void WarnSetEx(int32_t category, int32_t code, const std::string& text, int32_t line);  // set the warning; never raises
void WarnSet(int32_t category, int32_t code, int32_t line);                             // WarnSetEx with an empty text
void WarnSetMsg(int32_t category, const std::string& text, int32_t line);  // WarnSetEx with code ERR_TEXT_CODE
void WarnClear();                                                          // warning := (0, 0)
bool WarnNone();                                                           // true when no warning is set
int32_t WarnCategory();                                                    // category of the current warning
int32_t WarnCode();                                                        // code of the current warning
const std::string& WarnStoredText();                                       // text stored with the current warning
std::string WarnGetText();  // catalogue text of the warning (categories 1-3: its stored text)

// --- scopes ---
void ErrBegin();                                    // open a normal scope
void ErrBeginCatch();                               // open a catching scope
void ErrCatchNext();                                // the next ErrBegin opens a catching scope
void ErrSetCleanup(std::function<void()> cleanup);  // clean-up of the innermost scope, run once on roll-back
void ErrEnd();            // close the innermost scope; may raise EMon (never call from a destructor)
void ErrRaise();          // silent abort: raise EMon with an empty message, no error set
void ErrFromException();  // call inside catch(...): records a foreign exception as error (3, ERR_TEXT_CODE)
int32_t ErrScopeDepth();  // number of open scopes

// The 257th scope calls the fatal hook with the overflow message. The default hook prints it,
// shuts the core down (CoreDone) and exits. A hook that returns leaves the scope unopened.
using ErrFatalHook = std::function<void(const std::string& message)>;
ErrFatalHook ErrSetFatalHook(ErrFatalHook hook);   // install a hook (empty = default); returns the previous one
void ErrFatalDefault(const std::string& message);  // the default hook

// Re-entry lock: while held, error setters return at once and ErrClear does nothing.
bool ErrLockTake();                 // take the lock; returns whether it was already held
void ErrLockRestore(bool wasHeld);  // put the lock back as ErrLockTake found it
class ErrLockGuard {                // RAII form of the two above
 public:
  ErrLockGuard() : was_(ErrLockTake()) {}
  ~ErrLockGuard() { ErrLockRestore(was_); }
  ErrLockGuard(const ErrLockGuard&) = delete;
  ErrLockGuard& operator=(const ErrLockGuard&) = delete;

 private:
  bool was_;
};

// Drops all error, warning and scope state (tests, and the end of CoreDone).
void ErrResetAll();

namespace detail {
template <class F>
auto RunFrame(const char* name, bool catching, F& body) -> std::invoke_result_t<F&> {
  using R = std::invoke_result_t<F&>;
  MonEnter(name);
  struct Leave {
    ~Leave() { MonLeave(); }
  } leave;  // MonLeave also on the exception path (it never throws)
  if (catching)
    ErrBeginCatch();
  else
    ErrBegin();
  if constexpr (std::is_void_v<R>) {
    try {
      body();
    } catch (...) {
      ErrFromException();
    }
    ErrEnd();
  } else {
    R result{};
    try {
      result = body();
    } catch (...) {
      ErrFromException();
    }
    ErrEnd();
    return result;
  }
}
}  // namespace detail

// Routine frame: MonEnter(name), ErrBegin, body in a catch-all handler, ErrEnd, MonLeave.
// Returns the body's result (a default value when the body was left by an exception).
template <class F>
auto Frame(const char* name, F&& body) {
  return detail::RunFrame(name, false, body);
}

// As Frame, but the scope is a catching scope: errors stay in the error state, nothing is raised.
template <class F>
auto FrameCatch(const char* name, F&& body) {
  return detail::RunFrame(name, true, body);
}

}  // namespace ts
