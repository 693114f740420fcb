// Stored timeline blocks as a session file holds them: every block that loads is written back to
// the same 64 bytes; the blocks the loader would accept go into a list whose position searches
// must stay inside it.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/ByteIO.h"
#include "core/ErrMon.h"
#include "effects/mmedit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ts;
  constexpr int32_t kFiles = 16;
  QMMEdit model;
  MMInit(model);
  for (int32_t i = 0; i < kFiles; ++i) {
    auto entry = std::make_unique<QMMFileInfo>();
    entry->shortName = "f" + std::to_string(i);
    model.files.push_back(std::move(entry));
  }
  ByteReader r(data, size);
  size_t at = 0;
  for (;;) {
    QMMBlock b;
    b.fileIndex = 77;
    const QMMBlock before = b;
    if (!MMBlockLoad(r, b)) {
      if (size - at >= kMMBlockSize) std::abort();
      if (!(b == before)) std::abort();  // a short load leaves the record
      break;
    }
    std::vector<uint8_t> out;
    ByteWriter w(out);
    MMBlockStore(w, b);
    if (out.size() != kMMBlockSize || std::memcmp(out.data(), data + at, kMMBlockSize) != 0) std::abort();
    at += kMMBlockSize;
    if (MMBlockValid(b, kFiles)) {
      QMMBlockList& list = MMBlockP_IsFile(&b) ? model.video : model.audio;
      MMBlock_InsertQuick(list, int32_t(list.blocks.size()), std::make_unique<QMMBlock>(b));
    }
  }
  // The last bytes double as the position asked for.
  double time = 0;
  int32_t quant = 0;
  if (size >= 8) std::memcpy(&time, data + size - 8, 8);
  if (size >= 4) std::memcpy(&quant, data + size - 4, 4);
  for (QMMBlockList* list : {&model.video, &model.audio}) {
    MMBlock_InsertQuickFinish(*list);
    if (list->totalQuants < 0) std::abort();
    int32_t block = 0, pos = 0, listQuant = 0;
    MMBlock_GetBlockByTime(*list, block, pos, listQuant, time);
    if (block != NOT_FOUND) {
      const QMMBlock& hit = *list->blocks[size_t(block)];
      if (pos < hit.inQuant || pos > hit.outQuant || listQuant < 0) std::abort();
    }
    double t = 0;
    MMBlock_GetBlockByQuant(*list, quant, block, pos, t);
    if (block != NOT_FOUND) {
      const QMMBlock& hit = *list->blocks[size_t(block)];
      if (pos < hit.inQuant || pos > hit.outQuant) std::abort();
    }
    for (int32_t i = -1; i <= int32_t(list->blocks.size()); ++i) {
      MMBlock_GetFirstItem(*list, i, 0);
      MMBlock_GetFirstItem(*list, i, 1);
    }
    FrameCatch("Fuzz.MMBlock", [&] {
      for (int32_t i = 0; i < int32_t(list->blocks.size()); ++i) {
        MMBlock_GetLastItem(*list, i, 0);
        MMBlock_GetShortInfo(*list, i, 0);
        MMBlock_GetShortInfo(*list, i, 1);
      }
    });
    ErrClear();
  }
  MMDone(model);
  return 0;
}
