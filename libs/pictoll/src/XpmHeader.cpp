#include "XpmHeader.h"

#include <X11/xpm.h>

#include <string>

namespace ts::pictoll {
namespace {

constexpr int kEof = -1;
constexpr size_t kMaxWord = 8192;  // libXpm's word buffer; longer words are refused

bool IsSpace(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// A character reader with the get/unget behaviour of the stdio stream libXpm uses.
class Reader {
 public:
  explicit Reader(std::string_view s) : s_(s) {}

  int Get() { return pos_ < s_.size() ? uint8_t(s_[pos_++]) : kEof; }
  void Unget(int c) {
    if (c != kEof && pos_ > 0) --pos_;
  }

  // Skips blanks (not `eos`) and returns the following word; false for a word
  // longer than libXpm would take in one go.
  bool NextWord(int eos, std::string& word) {
    word.clear();
    int c;
    do {
      c = Get();
    } while (c != kEof && IsSpace(c) && c != eos);
    while (c != kEof && !IsSpace(c) && c != eos) {
      if (word.size() == kMaxWord) return false;
      word.push_back(char(c));
      c = Get();
    }
    Unget(c);
    return true;
  }

  bool NextUI(int eos, uint64_t& value) {
    std::string word;
    if (!NextWord(eos, word) || word.empty()) return false;
    uint64_t v = 0;
    for (char ch : word) {
      if (ch < '0' || ch > '9') return false;
      v = v * 10 + uint64_t(ch - '0');
      if (v > 0xFFFFFFFFu) return false;  // libXpm would wrap; such a file is refused
    }
    value = v;
    return true;
  }

  // Called after the comment's first character. False for a comment never closed.
  bool SkipComment(char open) {
    if (open == '/') {
      const int c = Get();
      if (c != '*') {
        Unget(c);
        return true;  // a lone slash, not a comment
      }
      const size_t end = s_.find("*/", pos_);
      if (end == std::string_view::npos) return false;
      pos_ = end + 2;
      return true;
    }
    const size_t end = s_.find('\n', pos_);
    pos_ = end == std::string_view::npos ? s_.size() : end + 1;
    return true;
  }

  // To the end of the current string and the start of the next one, skipping
  // comments on the way.
  bool NextString(int eos, int bos, char comment) {
    int c;
    if (eos)
      while ((c = Get()) != eos && c != kEof) {
      }
    if (bos) {
      while ((c = Get()) != bos && c != kEof)
        if (comment && c == comment && !SkipComment(comment)) return false;
    } else if (comment) {
      while ((c = Get()) == comment)
        if (!SkipComment(comment)) return false;
      Unget(c);
    }
    return true;
  }

 private:
  std::string_view s_;
  size_t pos_ = 0;
};

bool IsPrefixOf(std::string_view part, std::string_view whole) {
  return whole.substr(0, part.size()) == part && part.size() <= whole.size();
}

bool ReadValues(Reader& r, XpmValues& v) {
  std::string w1, w2;
  if (!r.NextWord('\n', w1) || w1.empty()) return false;
  if (w1 == "#define") {
    // XPM 1: "#define name_format 1", then four defines in any order.
    if (!r.NextWord('\n', w2) || w2.empty()) return false;
    const size_t us = w2.rfind('_');
    if (us == std::string::npos || !IsPrefixOf(std::string_view(w2).substr(us), "_format")) return false;
    if (!r.NextString('\n', 0, '/')) return false;
    bool seen[4] = {false, false, false, false};
    uint64_t* slots[4] = {&v.width, &v.height, &v.ncolors, &v.cpp};
    const std::string_view suffixes[4] = {"_width", "_height", "_ncolors", "_chars_per_pixel"};
    for (int i = 0; i < 4; ++i) {
      std::string def, name;
      if (!r.NextWord('\n', def) || def != "#define") return false;
      if (!r.NextWord('\n', name) || name.empty()) return false;
      bool got = false;
      for (size_t p = name.find('_'); !got; p = name.find('_', p + 1)) {
        if (p == std::string::npos) return false;
        const size_t rest = name.size() - p;
        for (int k = 0; k < 4; ++k) {
          if (rest != suffixes[k].size()) continue;
          if (seen[k] || std::string_view(name).substr(p) != suffixes[k] || !r.NextUI('\n', *slots[k])) return false;
          seen[k] = got = true;
        }
      }
      if (!r.NextString('\n', 0, '/')) return false;
    }
    return true;
  }

  if (!r.NextWord('\n', w2)) return false;
  int eos;
  if (w2 == "XPM" || w2 == "XPM2") {
    char comment = '/';  // C
    bool natural = false;
    if (w2 == "XPM2") {
      std::string w3;
      if (!r.NextWord('\n', w3)) return false;
      if (w3.empty())
        natural = true;
      else if (IsPrefixOf(w3, "C"))
        comment = '/';
      else if (IsPrefixOf(w3, "Lisp"))
        comment = ';';
      else
        return false;
    }
    if (natural) {
      if (!r.NextString('\n', 0, '!')) return false;
      eos = '\n';
    } else {
      if (!r.NextString(0, '"', comment)) return false;
      eos = '"';
    }
  } else {
    return false;
  }
  return r.NextUI(eos, v.width) && r.NextUI(eos, v.height) && r.NextUI(eos, v.ncolors) && r.NextUI(eos, v.cpp);
}

}  // namespace

int CheckXpmValues(std::string_view file, XpmValues* values) {
  Reader r(file);
  XpmValues v;
  if (!ReadValues(r, v)) return XpmFileInvalid;
  if (values) *values = v;
  // Every pixel and every colour entry takes characters of the file, every row
  // and colour line at least one more.
  const uint64_t size = file.size();
  if (v.cpp == 0 || v.cpp > size || v.width > size || v.height > size || v.ncolors > size) return XpmFileInvalid;
  const uint64_t pixels = v.width * v.height;  // both at most the file size: no overflow
  if (pixels > size || pixels * v.cpp > size || v.ncolors * (v.cpp + 3) > size) return XpmFileInvalid;
  return XpmSuccess;
}

}  // namespace ts::pictoll
