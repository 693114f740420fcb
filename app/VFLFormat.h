// The line format of file lists: a file name, optionally followed by fields
// "|vIn=", "|vLen=", "|vFps=", "|aIn=", "|aLen=" (in points 1-based in the
// text). Lines are separated by CR LF; LF alone is read too.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/ErrMon.h"

namespace ts {

struct QVFLRec {
  std::string name;
  int32_t seq = 0;           // -1: open a picture as a numbered sequence
  int32_t index = 0;         // items handed over before this one
  int32_t vIn = NOT_FOUND;   // 0-based first frame
  int32_t vLen = NOT_FOUND;  // frames; 0 no video
  double vFps = NOT_GIVEN;   // frame rate
  int32_t aIn = NOT_FOUND;   // 0-based first sample frame
  int32_t aLen = NOT_FOUND;  // sample frames; 0 no sound
  void* user = nullptr;      // the caller's, handed through
};

// True while it filled the record with one more item.
using VFLIterator = std::function<bool(QVFLRec& item)>;
// False stops the import.
using VFLCallback = std::function<bool(QVFLRec& item)>;

void VFLExport(bool withFields, const VFLIterator& iterator, std::string& text);
// folder ends with "/"; it is put in front of names without a folder part.
void VFLImport(const std::string& text, const std::string& folder, const VFLCallback& callback, void* user);
// A rate as the list writes it: 20 decimals, trailing zeros and point cut.
std::string VFLRateText(double rate);

}  // namespace ts
