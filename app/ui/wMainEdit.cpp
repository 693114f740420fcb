// The main window's editing commands: the three lists' callbacks and
// context menus, the Edit, Video Effect and navigation commands and their
// enabling. A command whose dialog is not installed stays disabled.
#include <QAction>
#include <QMenu>
#include <QToolButton>
#include <array>
#include <filesystem>
#include <memory>

#include "app/MainUnitEdit.h"
#include "app/MainUnitPreview.h"
#include "app/informer.h"
#include "app/ui/wAVRange.h"
#include "app/ui/wDuplicate.h"
#include "app/ui/wEditSilence.h"
#include "app/ui/wFrameRate.h"
#include "app/ui/wGotoFrame.h"
#include "app/ui/wMain.h"
#include "app/ui/wNotepad.h"
#include "app/ui/wOpticRange.h"
#include "core/ui/CtlPopup.h"
#include "core/ui/Slider.h"
#include "core/ui/VCLUtils.h"
#include "effects/ui/CtlListBox.h"
#include "formats/ui/wDlgChoose.h"

namespace ts {

namespace {

// What the controller reads of a list control.
class ListBoxSelection : public QListSelection {
 public:
  // The list is borrowed from the window. EditCommandsDone deletes these adapters while the list
  // still exists.
  explicit ListBoxSelection(QListBox2* list) : list_(list) {}
  int32_t ItemCount() const override { return list_->itemCount; }
  int32_t ItemIndex() const override { return list_->itemIndex; }
  void SetItemIndex(int32_t index) override { list_->SetItemIndex(index); }
  // The two ends can be in either order, as after selecting upwards: selStart 7 and selEnd 3 give
  // 3. If either end is negative, selStart is handed back as it is.
  int32_t SelStart() const override {
    if (list_->selStart < 0 || list_->selEnd < 0) return list_->selStart;
    return std::min(list_->selStart, list_->selEnd);
  }
  int32_t SelCount() const override { return list_->selCount; }
  // The end is inclusive, so start 4 with count 3 selects rows 4 to 6.
  void SetSelection(int32_t start, int32_t count) override {
    list_->SetSelStart(start);
    list_->SetSelEnd(start + count - 1);
  }

 private:
  QListBox2* list_;
};

// Owns the adapters; the controller's three list pointers only borrow them. The order is video,
// audio, effects, the same as the list ids.
std::array<std::unique_ptr<ListBoxSelection>, 3> gSelections;

// Checks the control's current row against the project data, not against the control's own count,
// so a true result means the index may be used on the blocks or effects. The sign is tested before
// the cast.
bool HasCurrent(int32_t list) {
  const int32_t i = MainView().ListCurrent(list);
  const size_t n = list == kListVideo   ? gProject.video.blocks.size()
                   : list == kListAudio ? gProject.audio.blocks.size()
                                        : gOpticList.size();
  return i >= 0 && size_t(i) < n;
}

// Copies the choices into the dialog's fixed arrays and drops those beyond kChooseMaxItems. values
// must be at least as long as the part of texts that is used. The caller's value changes only when
// the dialog is confirmed.
bool ChooseDialog(const std::string& caption, const std::vector<std::string>& texts, const std::vector<int32_t>& values,
                  int32_t& value) {
  QDlgChooseData data;
  data.caption = caption;
  data.count = int32_t(std::min(texts.size(), size_t(kChooseMaxItems)));
  for (size_t i = 0; i < size_t(data.count); ++i) {
    data.texts[i] = texts[i];
    data.values[i] = values[i];
  }
  data.value = value;
  if (!DlgChoose(data)) return false;
  value = data.value;
  return true;
}

// The information reaches the window through a shared list, which is filled before the dialog and
// emptied after it. The pointers are dereferenced, so none may be null.
void InfoWindow(const std::string& caption, const std::vector<const QUniInfo*>& files) {
  InfoListInit();
  for (const QUniInfo* f : files) InfoListAdd(*f);
  DlgNotepadInfo(caption, false, 2);
  InfoListDone();
}

// The error_code form of exists returns false when the path cannot be examined, where the other
// form would throw and break a mere menu update.
bool LogExists() {
  std::error_code ec;
  return !gLogFileName.empty() && std::filesystem::exists(gLogFileName, ec);
}

}  // namespace

void TfrmTessaloom::BuildEditCommands() {
  // Starts from the present set, so entries not assigned below keep their values. UpdateEditMenus
  // reads the set to decide which commands can be enabled.
  QEditDialogs dialogs = EditDialogs();
  dialogs.choose = ChooseDialog;
  dialogs.frameRate = DlgEditFrameRate;
  dialogs.gotoPosition = DlgGotoPosition;
  dialogs.opticRange = DlgOpticRange;
  dialogs.repeatCount = DlgRepeatCount;
  dialogs.silenceLength = DlgSilenceLength;
  dialogs.inputSettings = DlgInputSettings;
  dialogs.fileInfo = InfoWindow;
  dialogs.textWindow = [](const std::string& caption, const std::string& text) { DlgNotepad(caption, text, false, 1); };
  SetEditDialogs(dialogs);
  QListBox2* lists[3] = {lstVideo, lstAudio, lstOptic};
  const char* empty[3] = {"  Input video list is empty", "  Input audio list is empty",
                          "  Video effects list is empty"};
  for (int32_t i = 0; i < 3; ++i) {
    // The adapters must exist before the controller's pointers are taken from them below.
    gSelections[size_t(i)] = std::make_unique<ListBoxSelection>(lists[i]);
    lists[i]->SetEmptyText(empty[i]);
    lists[i]->enterCBF = [i](QListBox2*) { ActiveList_OnChange(i); };
  }
  gVideoListControl = gSelections[0].get();
  gAudioListControl = gSelections[1].get();
  gOpticListControl = gSelections[2].get();
  // Only the video and audio lists report a changed row, and only they accept dropped files.
  lstVideo->changeCBF = [](QListBox2*) { VideoList_OnChangePosCBF(); };
  lstAudio->changeCBF = [](QListBox2*) { AudioList_OnChangePosCBF(); };
  for (QListBox2* l : {lstVideo, lstAudio}) {
    l->AcceptFiles();
    l->filesDroppedCBF = [](const std::vector<std::string>& names) { FileDropCBF(names); };
    l->rightClickCBF = [this](QListBox2*) { ListPopup(false); };
    l->dblClickCBF = [this](QListBox2*) { ListDoubleClick(); };
  }
  lstOptic->rightClickCBF = [this](QListBox2*) { ListPopup(true); };
  // A double click on an effect opens its settings, whatever InputDClick says; that option steers
  // the other two lists.
  lstOptic->dblClickCBF = [this](QListBox2*) { Command(GUIOpticSettings, false); };

  // menu items and buttons of the same command
  auto bind = [this](std::initializer_list<const char*> names, const std::function<void()>& body, bool pumps) {
    // Each connection keeps its own copy of body. A name found in neither map is passed over
    // silently.
    for (const char* n : names) {
      if (QAction* a = Item(n)) connect(a, &QAction::triggered, this, [this, body, pumps] { Command(body, pumps); });
      if (QToolButton* t = Button(n))
        connect(t, &QToolButton::clicked, this, [this, body, pumps] { Command(body, pumps); });
    }
  };
  bind(
      {"mnuFileAdd", "btnFileAdd"}, [] { GUIFileAdd("Select File(s) to Add", false); }, true);
  bind(
      {"mnuFileInsert", "btnFileInsert"}, [] { GUIFileAdd("Select File(s) to Insert", true); }, true);
  bind(
      {"mnuSilenceInsAbove"}, [] { GUIAudioSilenceInsert(0); }, false);
  bind(
      {"mnuSilenceInsBelow"}, [] { GUIAudioSilenceInsert(1); }, false);
  bind(
      {"mnuFileRange", "btnFileRange"}, [] { CmdFileRange(); }, false);
  bind(
      {"mnuFileFPS"}, [] { CmdFileFPS(); }, false);
  bind({"mnuFileInfo", "btnFileInfo"}, GUIFileInfo, false);
  bind(
      {"mnuSelectAll"},
      [] {
        // The menus are refreshed by hand here, because selecting rows alters no project data.
        if (QListSelection* c = ListControl(gActiveList)) List_SelectAll(*c);
        MainView().UpdateMenus();
      },
      false);
  bind(
      {"mnuCut"}, [] { ByActiveList(GUIVideoCut, GUIAudioCut, GUIOpticCut); }, false);
  bind(
      {"mnuCopy"}, [] { ByActiveList(GUIVideoCopy, GUIAudioCopy, GUIOpticCopy); }, false);
  bind(
      {"mnuPaste"}, [] { CmdPaste(0); }, false);
  bind(
      {"mnuPasteBelow"}, [] { CmdPaste(1); }, false);
  bind(
      {"mnuDupAbove"}, [] { CmdPasteMultiple(0); }, false);
  bind(
      {"mnuDupBelow"}, [] { CmdPasteMultiple(1); }, false);
  bind(
      {"mnuDelete"}, [] { ByActiveList(GUIVideoDelete, GUIAudioDelete, GUIOpticDelete); }, false);
  // Unlike mnuDelete, the button does nothing while the effects list is active.
  bind(
      {"btnFileDelete"}, [] { ByActiveList(GUIVideoDelete, GUIAudioDelete, [] {}); }, false);
  bind(
      {"mnuFuncAdd", "btnFuncAdd"}, [] { GUIOpticAdd(false); }, false);
  bind(
      {"mnuFuncInsert", "btnFuncInsert"}, [] { GUIOpticAdd(true); }, false);
  bind({"mnuFuncSettings", "btnFuncSettings"}, GUIOpticSettings, false);
  bind({"mnuFuncRange", "btnFuncRange"}, GUIOpticRange, false);
  bind({"mnuFuncDelete", "btnFuncDelete"}, GUIOpticDelete, false);
  bind({"mnuFuncClear"}, GUIOpticClear, false);
  bind({"mnuGoto"}, GUIGoto, false);
  // The values of which are 0 for the first frame, 1 for the previous, 2 for the next and 3 for
  // the last. With the bar at 12, 1 asks for 11 and 2 for 13; nothing is clamped at this point.
  auto nav = [this](const char* name, int32_t which) {
    connect(Button(name), &QToolButton::clicked, this, [this, which] {
      Command(
          [this, which] {
            // Tested at the click, since the bar is created in InitControls, after these
            // connections are made.
            if (!gTrackBar || !gTrackBar->isEnabled()) return;
            const int32_t p = which == 0   ? 0
                              : which == 1 ? gTrackBar->value() - 1
                              : which == 2 ? gTrackBar->value() + 1
                                           : gTrackBar->maximum();
            TrackBar_SetPosition(p, true);
            gTrackBar->setFocus();
          },
          false);
    });
  };
  nav("btnToStart", 0);
  nav("btnFramePrev", 1);
  nav("btnFrameNext", 2);
  nav("btnToEnd", 3);
  // Connected directly and not through Command, so its guard does not drop them during another
  // command.
  connect(Item("mnuViewLog"), &QAction::triggered, this, [] { ViewLog(); });
  connect(Item("mnuDeleteLog"), &QAction::triggered, this, [] { DeleteLog(); });
  // the log items follow the file when their menu opens
  if (auto* logMenu = qobject_cast<QMenu*>(Item("mnuViewLog")->parent()))
    connect(logMenu, &QMenu::aboutToShow, this, [this] { UpdateMenus(); });
}

// Called by InitControls once the bar has been cloned; during BuildEditCommands it would still be
// null.
void TfrmTessaloom::BindTrackBar() {
  if (!gTrackBar) return;
  gTrackBar->onChange = [this] { TrackBar_OnChange(gTrackBar->value(), gTrackBar->heldFlag != 0); };
}

// The controller's pointers become null before the adapters behind them are freed. Clearing the
// dialogs first removes the entries that BuildEditCommands installed.
void TfrmTessaloom::EditCommandsDone() {
  SetEditDialogs({});
  gVideoListControl = gAudioListControl = gOpticListControl = nullptr;
  for (auto& s : gSelections) s.reset();
}

// Runs one of the three bodies according to gActiveList, with effects as the fallback. Callers
// pass an empty lambda where a command has no meaning for effects.
void TfrmTessaloom::ByActiveList(const std::function<void()>& video, const std::function<void()>& audio,
                                 const std::function<void()>& optic) {
  if (gActiveList == kListVideo)
    video();
  else if (gActiveList == kListAudio)
    audio();
  else
    optic();
}

void TfrmTessaloom::CmdFileRange() {
  ByActiveList(GUIVideoRange, GUIAudioRange, [] {});
}

// Does nothing outside the video list, which matters for a double click in the audio list with
// InputDClick at 2.
void TfrmTessaloom::CmdFileFPS() {
  if (gActiveList == kListVideo) GUIVideoFPS();
}

// after is 0 to paste before the current row and 1 to paste behind it.
void TfrmTessaloom::CmdPaste(int32_t after) {
  ByActiveList([after] { GUIVideoPaste(after); }, [after] { GUIAudioPaste(after); }, [after] { GUIOpticPaste(after); });
}

// Serves both file lists: 0 plays, 1 edits the range, 2 edits the frame rate, and any other value
// leaves the double click without effect.
void TfrmTessaloom::ListDoubleClick() {
  if (InputDClick == 0) Command(PlayInputFile, false);
  if (InputDClick == 1) Command(CmdFileRange, false);
  if (InputDClick == 2) Command(CmdFileFPS, false);
}

void TfrmTessaloom::ListPopup(bool optic) {
  struct Row {
    int32_t id;
    const char* item;
  };
  // The ids must differ between the two tables shown together, so the edit rows start at 11. The
  // file and effect rows may both start at 1, as they never appear in the same popup. 0 is kept
  // for the separator.
  static const Row kFiles[] = {{1, "mnuFileAdd"}, {2, "mnuFileInsert"}, {3, "mnuFileRange"},
                               {4, "mnuFileFPS"}, {5, "mnuFileInfo"},   {6, "mnuPlayInput"}};
  static const Row kOptic[] = {
      {1, "mnuFuncAdd"}, {2, "mnuFuncInsert"}, {3, "mnuFuncSettings"}, {4, "mnuFuncRange"}, {5, "mnuFuncClear"}};
  static const Row kEdit[] = {
      {11, "mnuCut"}, {12, "mnuCopy"}, {13, "mnuPaste"}, {14, "mnuPasteBelow"}, {15, "mnuDelete"}};
  // Must come first, because disabled actions are left out of the popup below.
  UpdateMenus();
  std::string menu;
  // Appends the enabled rows to menu, with the captions of the main menu, and tells whether there
  // were any.
  auto add = [this, &menu](const Row* rows, size_t n) {
    bool any = false;
    for (size_t i = 0; i < n; ++i) {
      QAction* a = Item(rows[i].item);
      if (!a || !a->isEnabled()) continue;
      PopupAddItem(menu, a->text().toStdString(), rows[i].id);
      any = true;
    }
    return any;
  };
  const bool first = optic ? add(kOptic, std::size(kOptic)) : add(kFiles, std::size(kFiles));
  std::string group2;
  // add writes to menu, so the first group is parked in group2 while the edit group is built. The
  // second swap puts them back in order, and a separator goes between them only if neither is
  // empty.
  std::swap(menu, group2);
  const bool second = add(kEdit, std::size(kEdit));
  std::swap(menu, group2);
  if (first && second) PopupAddItem(menu, "-", 0);
  menu += group2;
  const int32_t id = PopupDisplay(-1, -1, menu);
  // Zero or less means that no command was chosen.
  if (id <= 0) return;
  // the chosen item runs its command as the menu would
  const Row* all[] = {optic ? kOptic : kFiles, kEdit};
  const size_t sizes[] = {optic ? std::size(kOptic) : std::size(kFiles), std::size(kEdit)};
  for (size_t g = 0; g < 2; ++g)
    for (size_t i = 0; i < sizes[g]; ++i)
      if (all[g][i].id == id) Item(all[g][i].item)->trigger();
}

void TfrmTessaloom::UpdateEditMenus() {
  const QEditDialogs& d = EditDialogs();
  // These tell whether a list has a valid current row. s narrows that to the active list and
  // leaves effects out, so effects commands test e instead.
  const bool v = HasCurrent(kListVideo), a = HasCurrent(kListAudio), e = HasCurrent(kListOptic);
  const bool n = gProject.video.totalQuants > 1;
  const bool s = (gActiveList == kListVideo && v) || (gActiveList == kListAudio && a);
  const bool optic = gActiveList == kListOptic;
  const size_t items = gActiveList == kListVideo   ? gProject.video.blocks.size()
                       : gActiveList == kListAudio ? gProject.audio.blocks.size()
                                                   : gOpticList.size();
  // Each list has a clipboard of its own, so Paste depends on which list is active: copied video
  // blocks do not enable it in the audio list.
  const size_t clip = gActiveList == kListVideo   ? gClipProject.video.blocks.size()
                      : gActiveList == kListAudio ? gClipProject.audio.blocks.size()
                                                  : gOpticClip.size();
  // a silence's length has its own dialog
  bool silence = false;
  // The test of a protects the index: without a current row ListCurrent may not be usable on the
  // blocks.
  if (gActiveList == kListAudio && a)
    silence = gProject.audio.blocks[size_t(MainView().ListCurrent(kListAudio))]->fileIndex == kMMSilence;
  // The range command opens a different dialog for silence than for a file, so it is enabled only
  // if the one it would need is installed.
  const bool range = s && (silence ? bool(d.silenceLength) : bool(d.inputSettings));
  // Pairs each command with its condition. With effects active and one of them current, s is false
  // and e true: Cut, Copy and Remove from List are on, while Information and the multiple pastes
  // are off. Effect commands look at e alone, so they stay available while a file list is active.
  const std::pair<const char*, bool> rows[] = {
      {"mnuGoto", n && d.gotoPosition},
      {"mnuFileInsert", v || a},
      {"btnFileInsert", v || a},
      {"mnuSilenceInsAbove", bool(d.silenceLength)},
      {"mnuSilenceInsBelow", bool(d.silenceLength)},
      {"mnuFileFPS", v && d.frameRate},
      {"mnuFileRange", range},
      {"btnFileRange", range},
      {"mnuFileInfo", s && d.fileInfo},
      {"btnFileInfo", s && d.fileInfo},
      {"btnFileDelete", s},
      {"mnuSelectAll", items > 0},
      {"mnuCut", s || (optic && e)},
      {"mnuCopy", s || (optic && e)},
      {"mnuDelete", s || (optic && e)},
      {"mnuPaste", clip > 0},
      {"mnuPasteBelow", clip > 0},
      {"mnuDupAbove", clip > 0 && !optic && d.repeatCount},
      {"mnuDupBelow", clip > 0 && !optic && d.repeatCount},
      {"mnuFuncInsert", e},
      {"btnFuncInsert", e},
      {"mnuFuncSettings", e},
      {"btnFuncSettings", e},
      {"mnuFuncRange", e && d.opticRange},
      {"btnFuncRange", e && d.opticRange},
      {"mnuFuncDelete", e},
      {"btnFuncDelete", e},
      {"mnuFuncClear", !gOpticList.empty()},
      {"mnuViewLog", LogExists() && d.textWindow},
      {"mnuDeleteLog", LogExists()},
  };
  // The name is looked up among both actions and buttons, and the state goes to whichever exists.
  for (const auto& [name, on] : rows) {
    if (QAction* item = Item(name)) item->setEnabled(on);
    if (QToolButton* t = Button(name)) t->setEnabled(on);
  }
}

}  // namespace ts
