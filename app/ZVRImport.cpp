/*
 * Reads a fixed-size binary script and rebuilds the effect list from it. ZVRParse checks the bytes
 * and collects entries; ZVR_LoadScript reads the file, has it parsed, compares each position with
 * the size of gOpticPlugins and only then clears the current effects. Entries name an effect by
 * its place in that catalogue, so the code table depends on the catalogue's order.
 */
#include "app/ZVRImport.h"

#include <cmath>
#include <cstring>

#include "app/MainUnit.h"
#include "app/MainUnitSession.h"
#include "base/ByteIO.h"
#include "core/Basic.h"
#include "core/ErrMon.h"
#include "core/ui/VCLUtils.h"

namespace ts {
namespace {

// The numbers fit together: 25 slots of 76 bytes from offset 21 end at 1921, where the 4-byte
// count starts, which gives 1925 bytes in all.
constexpr size_t kEntryBytes = 76, kFirstEntry = 21, kCountOffset = 1921;
constexpr char kMagic[] = "ZELVOR-SCRIPT-01";

struct CodeRow {
  int32_t code, position;
};
// Code 1000 ends the table.
constexpr CodeRow kCodes[] = {
    {0, 2},   {1, 4},   {2, 18},  {3, 14},  {4, 13},  {5, 25},  {6, 0},   {7, 1},   {8, 27},  {9, 26},
    {10, 10}, {11, 8},  {12, 12}, {13, 11}, {14, 17}, {15, 16}, {16, 3},  {17, 28}, {18, 24}, {19, 29},
    {20, 7},  {21, 30}, {22, 20}, {23, 21}, {24, 6},  {25, 9},  {26, 15}, {27, 19}, {28, 22}, {1000, -1},
};

}  // namespace

int32_t ZVRCodePosition(int32_t code) {
  for (const CodeRow& row : kCodes) {
    if (row.code == 1000) break;
    if (row.code == code) return row.position;
  }
  return -1;
}

bool ZVRParse(std::span<const uint8_t> bytes, std::vector<QZvrEntry>& entries) {
  entries.clear();
  if (bytes.size() != kZvrScriptSize) return false;
  // Without the terminating zero, so 16. The script stores this length in its first byte and the
  // characters behind it.
  const size_t magicLength = sizeof kMagic - 1;
  if (bytes[0] != magicLength || std::memcmp(bytes.data() + 1, kMagic, magicLength) != 0) return false;
  ByteReader r(bytes);
  r.Seek(kCountOffset);
  const int32_t count = r.I32();
  if (!r.Ok() || count < 0 || count > kZvrSlots) return false;
  std::vector<QZvrEntry> out;
  for (int32_t i = 0; i < count; ++i) {
    // Each slot is sought from the start because only 52 of its 76 bytes are read: a 4-byte code
    // and six 8-byte values.
    r.Seek(kFirstEntry + kEntryBytes * size_t(i));
    QZvrEntry e;
    e.position = ZVRCodePosition(r.I32());
    if (e.position < 0) return false;
    for (double& v : e.value) {
      v = r.F64();
      if (!std::isfinite(v)) return false;
    }
    out.push_back(e);
  }
  if (!r.Ok()) return false;
  // Handed over only when every entry passed. Since entries was cleared at the top, a failed parse
  // leaves it empty.
  entries = std::move(out);
  return true;
}

bool ZVR_LoadScript(const std::string& name) {
  bool taken = false;
  FrameCatch("ZVRImport.ZVR_LoadScript", [&] {
    int32_t id = 0;
    // read-only: a script the user may not change is still a script
    FOpen(id, name, F_READONLY);
    const int64_t size = FSize(id);
    if (size != int64_t(kZvrScriptSize)) {
      FClose(id);
      return;
    }
    std::vector<uint8_t> bytes(kZvrScriptSize);
    FRead(id, bytes.data(), size);
    FClose(id);
    std::vector<QZvrEntry> entries;
    if (!ZVRParse(bytes, entries)) return;
    for (const QZvrEntry& e : entries)
      if (size_t(e.position) >= gOpticPlugins.size()) return;
    SessionClearEffects();
    // Taken after the clearing, so it is the index of the first effect added here.
    const int32_t first = int32_t(gOpticList.size());
    for (const QZvrEntry& e : entries) {
      // A copy of the catalogue record: setting funParamsP below must not change the catalogue
      // itself.
      QFunData rec = gOpticPlugins[size_t(e.position)];
      auto* p = new QFunParams;
      p->textSettings = TextSettingsZero();
      for (int i = 0; i < 6; ++i) p->value[i] = e.value[i];
      // Normalised first, so that FnMakeStr works on the final values.
      SessionNormaliseParams(rec.id, *p);
      FnMakeStr(rec.id, *p);
      rec.funParamsP = p;
      gOpticList.push_back(rec);
    }
    // A script with a count of 0 is valid: it empties the effect list and still returns true, but
    // there is no row to insert or select.
    if (!entries.empty()) {
      MainView().ListInsertItems(kListOptic, first, int32_t(entries.size()));
      MainView().ListSetCurrent(kListOptic, first);
    }
    taken = true;
  });
  if (!ErrNone()) ShowPendingError();
  return taken;
}

}  // namespace ts
