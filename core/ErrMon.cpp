#include "core/ErrMon.h"

#include <cxxabi.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "core/Basic.h"
#include "core/Core.h"
#include "core/ErrText.h"
#include "core/Memory.h"
#include "core/Trace.h"

namespace ts {
namespace {

struct Scope {
  int64_t memMark = 0;   // serial of the first block registered inside the scope
  int32_t fileMark = 0;  // id of the first file opened inside the scope
  bool raised = false;
  bool catching = false;
  int32_t category = 0;
  int32_t code = 0;
  std::function<void()> cleanup;
};

struct Pair {
  int32_t category = 0;
  int32_t code = 0;
  std::string text;
  // The pair the stored text belongs to: a later report of another pair without a text must not
  // show it, while re-raising the same pair keeps it.
  int32_t textCategory = 0;
  int32_t textCode = 0;

  void Store(int32_t cat, int32_t cod, const std::string& t) {
    category = cat;
    code = cod;
    if (!t.empty()) {
      text = t;
      textCategory = cat;
      textCode = cod;
    } else if (cat != textCategory || cod != textCode) {
      text.clear();
      textCategory = cat;
      textCode = cod;
    }
  }
  bool Set() const { return category != 0 && code != 0; }
};

struct State {
  Pair err;
  Pair warn;
  bool lock = false;
  bool busy = false;
  bool catchNext = false;
  int32_t exceptionCount = 0;
  int32_t depth = 0;
  std::array<Scope, ERR_MAX_SCOPES + 1> stack;  // entry 0 is the root
  ErrFatalHook fatalHook;
};

State& S() {
  static State s;
  return s;
}

// Clean-up procedure, then release of the blocks and files registered since the scope began.
void RollBack() {
  State& s = S();
  Scope& sc = s.stack[s.depth];
  if (sc.cleanup) {
    s.busy = true;
    std::function<void()> f = std::move(sc.cleanup);
    sc.cleanup = nullptr;
    try {
      f();
    } catch (...) {
    }
    s.busy = false;
  }
  if (s.depth > 0) {
    bool wasLocked = s.lock;
    s.busy = true;
    s.lock = true;
    try {
      MemFreeAbove(sc.memMark);
    } catch (...) {
    }
    try {
      FCloseAbove(sc.fileMark);
    } catch (...) {
    }
    s.lock = wasLocked;
    s.busy = false;
  }
}

void OpenScope(bool catching) {
  State& s = S();
  if (s.busy) return;
  if (s.depth >= ERR_MAX_SCOPES) {
    const std::string msg = "Fatal error: internal monitoring overflow.";
    if (s.fatalHook)
      s.fatalHook(msg);
    else
      ErrFatalDefault(msg);
    return;
  }
  Scope& sc = s.stack[s.depth + 1];
  sc = Scope{};
  if (s.depth == 0) s.exceptionCount = 0;
  sc.memMark = MemMark();
  sc.fileMark = FMark();
  sc.catching = catching || s.catchNext;
  s.depth++;
  ErrClear();
  WarnClear();
  s.catchNext = false;
}

std::string ModuleName() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "?";
  std::string path(buf, static_cast<size_t>(n));
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Demangle(const char* name) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> d(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
  return (status == 0 && d) ? std::string(d.get()) : std::string(name);
}

// "Exception <class> in module <module> at <address>.\n<message>." for the exception being handled.
std::string DescribeCurrentException(bool& isEMon) {
  isEMon = false;
  std::string cls = "unknown";
  if (const std::type_info* t = abi::__cxa_current_exception_type()) cls = Demangle(t->name());
  std::string message;
  const void* address = nullptr;
  try {
    throw;
  } catch (const EMon& e) {
    isEMon = true;
    message = e.Message();
    address = &e;
  } catch (const std::exception& e) {
    message = e.what();
    address = &e;
  } catch (...) {
  }
  char addr[32];
  std::snprintf(addr, sizeof addr, "%016llX", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(address)));
  std::string text = "Exception " + cls + " in module " + ModuleName() + " at " + addr + ".\n" + message;
  if (message.empty() || message.back() != '.') text += ".";
  if (text.size() > 1024) {
    size_t n = 1024;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;  // keep whole characters
    text.resize(n);
  }
  return text;
}

}  // namespace

void ErrSetEx(int32_t category, int32_t code, const std::string& text, int32_t line) {
  State& s = S();
  if (s.lock) return;
  s.lock = true;
  if (category != 0 && code != 0) {
    s.err.Store(category, code, text);
    try {
      TraceError(category, code, line);
    } catch (...) {
    }
    MonReset();
  } else {
    s.err.category = 0;
    s.err.code = 0;
  }
  s.lock = false;

  if (s.busy || s.depth == 0 || category == 0 || code == 0) return;
  Scope& sc = s.stack[s.depth];
  // A scope raised by an error keeps that error. One raised only by a silent abort
  // of a callee holds no error: a later error would neither stop the routine (which
  // relies on the raise) nor survive its ErrEnd, and the failure would read as success.
  if (sc.raised && sc.category != 0 && sc.code != 0) return;
  sc.category = category;
  sc.code = code;
  RollBack();
  sc.raised = true;
  throw EMon(ErrText(category, code));
}

void ErrSet(int32_t category, int32_t code, int32_t line) { ErrSetEx(category, code, std::string(), line); }
void ErrSetMsg(int32_t category, const std::string& text, int32_t line) {
  ErrSetEx(category, ERR_TEXT_CODE, text, line);
}

void ErrClear() {
  State& s = S();
  if (s.lock) return;
  s.err.category = 0;
  s.err.code = 0;
}

int32_t ErrCategory() { return S().err.category; }
int32_t ErrCode() { return S().err.code; }
bool ErrNone() { return S().err.category == 0 && S().err.code == 0; }
std::string ErrGetText() { return ErrText(S().err.category, S().err.code); }
void ErrGetText(std::string& text) { text = ErrGetText(); }
const std::string& ErrStoredText() { return S().err.text; }

void WarnSetEx(int32_t category, int32_t code, const std::string& text, int32_t line) {
  State& s = S();
  if (category != 0 && code != 0) {
    s.warn.Store(category, code, text);
    try {
      TraceWarning(category, code, line);
    } catch (...) {
    }
  } else {
    s.warn.category = 0;
    s.warn.code = 0;
  }
}
void WarnSet(int32_t category, int32_t code, int32_t line) { WarnSetEx(category, code, std::string(), line); }
void WarnSetMsg(int32_t category, const std::string& text, int32_t line) {
  WarnSetEx(category, ERR_TEXT_CODE, text, line);
}
void WarnClear() {
  S().warn.category = 0;
  S().warn.code = 0;
}
bool WarnNone() { return S().warn.category == 0 && S().warn.code == 0; }
int32_t WarnCategory() { return S().warn.category; }
int32_t WarnCode() { return S().warn.code; }
const std::string& WarnStoredText() { return S().warn.text; }
std::string WarnGetText() { return ErrTextStored(S().warn.category, S().warn.code, S().warn.text); }

void ErrBegin() { OpenScope(false); }
void ErrBeginCatch() { OpenScope(true); }
void ErrCatchNext() { S().catchNext = true; }

void ErrSetCleanup(std::function<void()> cleanup) {
  State& s = S();
  if (s.depth == 0 || s.busy) return;
  s.stack[s.depth].cleanup = std::move(cleanup);
}

void ErrEnd() {
  State& s = S();
  if (s.busy || s.depth == 0) return;
  // An exception that left several handlers without their ErrEnd leaves scopes open above this
  // routine's own one: fold them into it (their blocks and files go with the roll-back below).
  if (s.exceptionCount > 1) {
    int32_t target = s.depth - s.exceptionCount + 1;
    if (target < 1) target = 1;
    Scope& top = s.stack[s.depth];
    Scope& own = s.stack[target];
    own.category = top.category;
    own.code = top.code;
    own.raised = own.raised || top.raised;
    s.depth = target;
  }
  Scope& sc = s.stack[s.depth];
  if (sc.category != 0 && sc.code != 0) RollBack();
  const int32_t category = sc.category;
  const int32_t code = sc.code;
  const bool raised = sc.raised;
  const bool catching = sc.catching;
  sc.cleanup = nullptr;
  s.depth--;
  s.exceptionCount = 0;
  s.err.category = category;
  s.err.code = code;
  if (catching) return;
  Scope& outer = s.stack[s.depth];
  outer.category = category;
  outer.code = code;
  outer.raised = raised;
  if (category != 0 && code != 0 && raised) throw EMon(ErrText(category, code));
}

void ErrRaise() {
  State& s = S();
  if (s.busy) return;
  if (s.depth > 0) s.stack[s.depth].raised = true;
  throw EMon(std::string());
}

void ErrFromException() {
  State& s = S();
  if (s.busy) return;
  s.exceptionCount++;
  if (s.depth == 0) return;
  bool isEMon = false;
  std::string text = DescribeCurrentException(isEMon);
  Scope& sc = s.stack[s.depth];
  if (isEMon) {
    if (s.err.Set() || sc.raised) return;  // an error passing through, or a silent abort
  } else if (sc.raised && sc.category != 0 && sc.code != 0) {
    return;  // the scope's own error goes on to the caller
  }
  // A foreign exception is recorded even after a silent abort raised the scope, and even
  // when a caught error of a callee is still pending: otherwise it would be swallowed and
  // the routine would look successful.
  RollBack();
  s.err.Store(kErrException, ERR_TEXT_CODE, text);
  sc.category = kErrException;
  sc.code = ERR_TEXT_CODE;
  sc.raised = true;
  bool wasLocked = ErrLockTake();
  try {
    TraceError(kErrException, ERR_TEXT_CODE, 0);
  } catch (...) {
  }
  MonReset();
  ErrLockRestore(wasLocked);
}

int32_t ErrScopeDepth() { return S().depth; }

ErrFatalHook ErrSetFatalHook(ErrFatalHook hook) {
  ErrFatalHook old = std::move(S().fatalHook);
  S().fatalHook = std::move(hook);
  return old;
}

void ErrFatalDefault(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  CoreDone();
  std::exit(3);
}

bool ErrLockTake() {
  bool was = S().lock;
  S().lock = true;
  return was;
}
void ErrLockRestore(bool wasHeld) { S().lock = wasHeld; }

void ErrResetAll() {
  State& s = S();
  ErrFatalHook hook = std::move(s.fatalHook);
  s.err = Pair{};
  s.warn = Pair{};
  s.lock = s.busy = s.catchNext = false;
  s.exceptionCount = 0;
  s.depth = 0;
  for (Scope& sc : s.stack) sc = Scope{};
  s.fatalHook = std::move(hook);
}

}  // namespace ts
