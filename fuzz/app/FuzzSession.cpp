// Session files: any bytes are refused or decode to content whose values are
// in range, and accepted content encodes to a file that decodes to the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "app/MainUnitSession.h"

namespace {

void Check(const ts::QSessionContent& c) {
  using namespace ts;
  for (const auto* list : {&c.video, &c.audio})
    for (const QSesBlock& item : *list) {
      const QMMBlock& b = item.block;
      if (b.inQuant < 0 || b.outQuant < b.inQuant) std::abort();
      const auto& other = list == &c.video ? c.audio : c.video;
      if (b.link != NOT_FOUND && (b.link < 0 || size_t(b.link) >= other.size())) std::abort();
    }
  for (const QSesEffect& e : c.effects)
    if (e.rec.id < 1 || e.rec.id > FN_COUNT || e.rec.firstFrame < 0 || e.rec.lastFrame < e.rec.firstFrame || !e.params)
      std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ts;
  QSessionContent c;
  std::string why;
  if (!SessionDecode(std::span<const uint8_t>(data, size), c, why)) return 0;
  Check(c);
  // a refused output record is reported, not content: nothing to re-encode
  if (!c.outputLoaded) c.hasOutput = false;
  const std::vector<uint8_t> once = SessionEncode(c);
  QSessionContent again;
  if (!SessionDecode(once, again, why)) std::abort();
  Check(again);
  if (SessionEncode(again) != once) std::abort();
  return 0;
}
