// The effect list commands and the effect ranges that follow every change
// of the video timeline.
#include <algorithm>

#include "app/MainUnitEdit.h"
#include "core/ErrMon.h"
#include "core/ui/CtlPopup.h"

namespace ts {

namespace {

// Edits the effect list through the commands for adding, changing, deleting, copying and pasting,
// and moves the effect ranges when frames enter or leave the video timeline. The commands work on
// the selected rows, change gOpticList first, then tell the view and refresh the output preview.
// Records own their parameters, so OpticCopy duplicates them and OpticListDelete frees them.
// OpticRangesShift touches the ranges alone and leaves redrawing to its caller.
void OutputPreviewRefresh() {
  if (AppUi().refreshOutput) AppUi().refreshOutput();
}

int32_t OpticSize() { return int32_t(gOpticList.size()); }

}  // namespace

const QFunData* OpticChoose() {
  std::string menu;
  for (size_t i = 0; i < gOpticPlugins.size(); ++i) PopupAddItem(menu, gOpticPlugins[i].name, int32_t(i));
  const int32_t id = PopupDisplay(-1, -1, menu);
  // The menu ids are catalogue indexes, so an id outside the catalogue means that nothing was
  // chosen.
  if (id < 0 || id >= int32_t(gOpticPlugins.size())) return nullptr;
  return &gOpticPlugins[size_t(id)];
}

void GUIOpticAdd(bool insert) {
  FrameCatch("MainUnit.GUIOpticAdd", [&] {
    const QFunData* chosen = OpticChoose();
    if (!chosen) return;
    QFunData rec = *chosen;
    rec.funParamsP = nullptr;
    if (!FnDialog(rec.id, rec.funParamsP)) {
      // The record has not reached the list yet, so nothing else would free what the dialog may
      // have made. After the insert below, the list owns the parameters.
      FnFree(rec.funParamsP);
      return;
    }
    int32_t first = 0, count = 0;
    ListSelection(kListOptic, first, count);
    // Inserts before the first selected effect; without a selection, or when adding, the effect
    // goes to the end.
    const int32_t index = insert && count > 0 ? first : OpticSize();
    gOpticList.insert(gOpticList.begin() + index, rec);
    MainView().ListInsertItems(kListOptic, index, 1);
    MainView().ListSetCurrent(kListOptic, index);
    ActiveList_Set(kListOptic);
    MainView().UpdateMenus();
    OutputPreviewRefresh();
  });
  ShowPendingError();
}

void GUIOpticSettings() {
  FrameCatch("MainUnit.GUIOpticSettings", [] {
    int32_t first = 0, count = 0;
    ListSelection(kListOptic, first, count);
    if (count <= 0) return;
    QFunData& rec = gOpticList[size_t(first)];
    // The dialog works on the parameters of the record in the list itself, so there is nothing to
    // copy back; a cancelled one skips the refresh.
    if (!FnDialog(rec.id, rec.funParamsP)) return;
    ActiveList_Set(kListOptic);
    MainView().ListsRepaint();
    OutputPreviewRefresh();
  });
  ShowPendingError();
}

void GUIOpticRange() {
  FrameCatch("MainUnit.GUIOpticRange", [] {
    int32_t first = 0, count = 0;
    ListSelection(kListOptic, first, count);
    if (count <= 0) return;
    ActiveList_Set(kListOptic);
    if (!EditDialogs().opticRange) return;
    const QFunData& rec = gOpticList[size_t(first)];
    QOpticRangeParams& ask = gOpticRangeParams;
    ask = QOpticRangeParams{};
    // The dialog works in the unit on display, frames or time. It is filled from the first
    // selected effect, but OpticRangeApply gives the answer to the whole selection.
    ask.Start = QuantToUnitValue(rec.firstFrame);
    ask.End = QuantToUnitValue(rec.lastFrame);
    ask.FlexStart = rec.startSetting;
    ask.FlexEnd = rec.endSetting;
    ask.FirstPos = 0;
    ask.LastPos = VideoUnit == 0 ? double(FN_LAST_FRAME) : 33333333.3;
    int32_t s = NOT_FOUND, e = NOT_FOUND;
    SelectedQuantRange(s, e);
    if (s != NOT_FOUND && e != NOT_FOUND) {
      ask.SelStart = QuantToUnitValue(s);
      ask.SelEnd = QuantToUnitValue(e);
      ask.CurrentPos = gVideoPos.quant == NOT_FOUND ? 0 : QuantToUnitValue(gVideoPos.quant);
    }
    if (!EditDialogs().opticRange()) return;
    OpticRangeApply(ask);
  });
  ShowPendingError();
}

void OpticRangeApply(const QOpticRangeParams& answer) {
  int32_t first = 0, count = 0;
  ListSelection(kListOptic, first, count);
  if (count <= 0) return;
  const int32_t a = std::clamp(UnitValueToQuant(0, answer.Start), 0, FN_LAST_FRAME);
  const int32_t b = UnitValueToQuant(FN_LAST_FRAME, answer.End);
  // An end that yields no frame number means open to the last possible frame.
  const int32_t last = b == NOT_FOUND ? FN_LAST_FRAME : std::clamp(b, 0, FN_LAST_FRAME);
  for (int32_t i = first; i < first + count; ++i) {
    QFunData& rec = gOpticList[size_t(i)];
    rec.firstFrame = a;
    rec.lastFrame = last;
    // Nonzero lets this end of the range move with the timeline in OpticRangesShift; 0 pins it to
    // its frame number.
    rec.startSetting = answer.FlexStart ? -1 : 0;
    rec.endSetting = answer.FlexEnd ? -1 : 0;
  }
  MainView().ListsRepaint();
  OutputPreviewRefresh();
}

void GUIOpticDelete() {
  int32_t first = 0, count = 0;
  ListSelection(kListOptic, first, count);
  if (count <= 0) return;
  OpticListDelete(gOpticList, first, count);
  MainView().ListDeleteItems(kListOptic, first, count);
  MainView().UpdateMenus();
  OutputPreviewRefresh();
}

void GUIOpticClear() {
  if (gOpticList.empty()) return;
  OpticListDelete(gOpticList, 0, OpticSize());
  MainView().ListClear(kListOptic);
  MainView().UpdateMenus();
  OutputPreviewRefresh();
}

void OpticCopy(std::vector<QFunData>& dest, int32_t destIndex, const std::vector<QFunData>& src, int32_t srcFirst,
               int32_t count) {
  if (src.empty()) return;
  const int32_t n = int32_t(src.size());
  srcFirst = std::clamp(srcFirst, 0, n - 1);
  count = std::clamp(count, 0, n - srcFirst);
  // copies first: the source may be the destination
  std::vector<QFunData> copies;
  for (int32_t i = srcFirst; i < srcFirst + count; ++i) {
    QFunData c = src[size_t(i)];
    c.funParamsP = nullptr;
    // Gives the copy parameters of its own; if two records shared one set, deleting the first
    // would leave the second pointing at freed data.
    if (src[size_t(i)].funParamsP) FnCopy(c.funParamsP, *src[size_t(i)].funParamsP);
    copies.push_back(c);
  }
  destIndex = std::clamp(destIndex, 0, int32_t(dest.size()));
  // each at the same index, so they end reversed; clipboard and paste reverse twice
  for (const QFunData& c : copies) dest.insert(dest.begin() + destIndex, c);
}

void GUIOpticCopy() {
  int32_t first = 0, count = 0;
  ListSelection(kListOptic, first, count);
  if (count <= 0) return;
  // Frees the old clipboard content first, since OpticCopy adds to its destination and does not
  // replace it.
  OpticListDelete(gOpticClip, 0, int32_t(gOpticClip.size()));
  OpticCopy(gOpticClip, 0, gOpticList, first, count);
  MainView().UpdateMenus();
}

void GUIOpticCut() {
  // Copying has to come first, because both steps read the same selection and the second removes
  // it.
  GUIOpticCopy();
  GUIOpticDelete();
}

void GUIOpticPaste(int32_t after) {
  const int32_t n = int32_t(gOpticClip.size());
  if (n == 0) return;
  int32_t first = 0, count = 0;
  ListSelection(kListOptic, first, count);
  // With effect 2 selected, after = 0 pastes at index 2 and after = 1 behind it at 3. The clamp
  // covers an empty list.
  const int32_t index = std::clamp(first + after, 0, OpticSize());
  OpticCopy(gOpticList, index, gOpticClip, 0, n);
  MainView().ListInsertItems(kListOptic, index, n);
  MainView().ListSetCurrent(kListOptic, index);
  MainView().UpdateMenus();
  OutputPreviewRefresh();
}

// Adapts the effect ranges to frames inserted at frame (count above 0) or deleted from there on
// (count below 0). An end moves only if its setting is nonzero.
void OpticRangesShift(int32_t frame, int32_t count) {
  if (count == 0) return;
  const int64_t s = frame;
  for (QFunData& f : gOpticList) {
    int64_t first = f.firstFrame, last = f.lastFrame;
    const bool start = f.startSetting != 0, end = f.endSetting != 0;
    if (count > 0) {
      // Insertion at or before the range moves it whole: 50 frames at 10 turn 100-200 into
      // 150-250. With just the end set to move, it becomes 100-250.
      if (0 <= s && s <= first) {
        if (start) first += count;
        if (end) last += count;
      } else if (first <= s && s <= last) {
        // Insertion inside stretches the range: 50 frames at 150 turn 100-200 into 100-250. Behind
        // the range nothing changes.
        if (end) last += count;
      }
    } else {
      int64_t k = -int64_t(count);
      if (s < first) {
        // First step of a deletion: the frames lost before the range. Deleting 30 at 80 from
        // 100-200 takes 20 here, giving 80-180 with 10 left over; the second step removes those
        // and ends at 80-170.
        const int64_t d = std::min(first - s, k);
        if (start) first -= d;
        if (end) last -= d;
        k -= d;
      }
      if (k > 0 && first <= s && s <= last && end) {
        // the frames still to delete start at s: measure with what step 1 left
        const int64_t e = s + k - 1;
        // Counts just the frames inside the range: deleting 30 at 190 from 100-200 reaches 219, 19
        // too far, so 11 are taken and the end becomes 189.
        const int64_t d = e <= last ? k : k - (e - last);
        last -= d;
        // A range whose frames are all deleted shrinks to one frame and is not removed.
        if (last < first) last = first;
      }
    }
    first = std::clamp<int64_t>(first, 0, FN_LAST_FRAME);
    last = std::clamp<int64_t>(last, 0, FN_LAST_FRAME);
    // Needed when only the start moves: inserting 50 frames at 0 turns 100-120 into a start of
    // 150, and the end is drawn up to 150.
    if (last < first) last = first;
    f.firstFrame = int32_t(first);
    f.lastFrame = int32_t(last);
  }
}

}  // namespace ts
