// Base forms: tracking limits, stored placement, the buttons hook and the
// translation walk.
#include <gtest/gtest.h>

#include <unistd.h>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/Preferences.h"
#include "core/ui/BaseForms.h"
#include "core/ui/Translator.h"
#include "core/ui/VCLUtils.h"

namespace fs = std::filesystem;
using namespace ts;

namespace {

// Exercises the base forms on real widgets, with a settings file in a temporary folder that is
// made and removed around each test. Bytes returns that file unparsed, so key order and line ends
// are compared exactly. The placement test writes settings, reads them into a fresh form and
// compares its geometry. The buttons hook and the translation table outlive a single form, so the
// tests using them switch them off or empty them before they end.
class Forms : public ::testing::Test {
 protected:
  fs::path dir;
  std::string ini;
  void SetUp() override {
    // mkdtemp replaces the XXXXXX in place, so it needs a writable buffer and not a literal.
    std::string t = (fs::temp_directory_path() / "ts-forms-XXXXXX").string();
    dir = ::mkdtemp(t.data());
    ini = (dir / "tslom.ini").string();
  }
  void TearDown() override {
    // Detaches the settings from the file before its folder is deleted, so that the next test does
    // not start with a path that is gone.
    PrefsPrepare("", "");
    fs::remove_all(dir);
  }
  std::string Bytes() {
    std::ifstream f(ini, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
};

TEST_F(Forms, TrackingLimits) {
  TFormNormal f;
  // The limits are minimum width and height, then maximum width and height; 0 leaves that side
  // open, which is why 10 x 10 is accepted below.
  FormSetTrackSize(&f, 0, 0, 800, 600);
  f.resize(1000, 900);
  EXPECT_EQ(f.size(), QSize(800, 600));
  f.move(40, 50);
  EXPECT_EQ(f.size(), QSize(800, 600));
  f.resize(10, 10);
  EXPECT_EQ(f.size(), QSize(10, 10));
  // A second call replaces the earlier limits instead of adding to them: the 800 x 600 maximum is
  // gone and 3000 x 2000 goes through.
  FormSetTrackSize(&f, 200, 100, 0, 0);
  f.resize(10, 10);
  EXPECT_EQ(f.size(), QSize(200, 100));
  f.resize(3000, 2000);
  EXPECT_EQ(f.size(), QSize(3000, 2000));
}

TEST_F(Forms, PlacementReadAndWrite) {
  // Positions are taken relative to the work area, because a panel or the screen layout can move
  // its origin away from (0, 0).
  const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
  TFormNormal f;
  f.setObjectName("frmTest");
  f.move(work.left() + 10, work.top() + 20);
  f.resize(300, 200);
  // nothing stored: the form stays where it is
  FormPosRead(&f, ini, "Forms", true, true, false);
  EXPECT_EQ(f.pos(), QPoint(work.left() + 10, work.top() + 20));
  EXPECT_EQ(f.size(), QSize(300, 200));
  FormPosWrite(&f, ini, "Forms");
  EXPECT_EQ(Bytes(), "[Forms]\r\nfrmTest_Left=" + std::to_string(work.left() + 10) +
                         "\r\nfrmTest_Top=" + std::to_string(work.top() + 20) +
                         "\r\nfrmTest_Width=300\r\nfrmTest_Height=200\r\nfrmTest_Max=0\r\n");

  // "pos" and "size" are the two restore flags handed to FormPosRead; "want" is the resulting
  // position and size.
  struct C {
    const char* what;
    std::string stored;
    bool pos, size;
    QRect want;
  };
  const int L = work.left(), T = work.top();
  const C cases[] = {
      {"restored",
       "frmTest_Left=" + std::to_string(L + 30) + "\r\nfrmTest_Top=" + std::to_string(T + 40) +
           "\r\nfrmTest_Width=250\r\nfrmTest_Height=150",
       true, true, QRect(L + 30, T + 40, 250, 150)},
      {"position only", "frmTest_Left=" + std::to_string(L + 30) + "\r\nfrmTest_Width=250", true, false,
       QRect(L + 30, T + 20, 300, 200)},
      {"far off screen comes back", "frmTest_Left=-40000\r\nfrmTest_Top=90000", true, true,
       QRect(L, work.bottom() - 199, 300, 200)},
      {"larger than the screen shrinks",
       "frmTest_Left=0\r\nfrmTest_Top=0\r\nfrmTest_Width=99999\r\nfrmTest_Height=99999", true, true, work},
      {"garbage keeps the current values", "frmTest_Left=abc\r\nfrmTest_Width=", true, true,
       QRect(L + 10, T + 20, 300, 200)},
  };
  // Each key is judged alone: a missing, empty or non-numeric one keeps the form's own value.
  // QRect::bottom() is top + height - 1, so bottom - 199 is the lowest top for a form 200 high:
  // with a work area of 600 rows from 0, 599 - 199 = 400 and 400 + 200 = 600.
  for (const auto& c : cases) {
    std::ofstream(ini, std::ios::binary | std::ios::trunc) << "[Forms]\r\n" << c.stored << "\r\n";
    TFormNormal g;
    g.setObjectName("frmTest");
    // Every case starts from the same geometry, so a value that was not restored shows up as L +
    // 10, T + 20 or 300 x 200.
    g.move(L + 10, T + 20);
    g.resize(300, 200);
    FormPosRead(&g, ini, "Forms", c.pos, c.size, false);
    EXPECT_EQ(QRect(g.pos(), g.size()), c.want) << c.what;
    EXPECT_FALSE(g.isMaximized());
  }
  // "_Max" with both restore flags maximises; a maximised form writes only "_Max"
  std::ofstream(ini, std::ios::binary | std::ios::trunc) << "[Forms]\r\nfrmTest_Left=5\r\nfrmTest_Max=1\r\n";
  TFormNormal m;
  m.setObjectName("frmTest");
  FormPosRead(&m, ini, "Forms", true, true, false);
  EXPECT_TRUE(m.windowState() & Qt::WindowMaximized);
  m.show();
  // Gives the window one turn of the event loop to settle in its maximised state before that state
  // is written.
  QTest::qWait(1);
  FormPosWrite(&m, ini, "Forms");
  // Left=5 survives: the maximised geometry must not replace the stored normal position.
  EXPECT_EQ(Bytes(), "[Forms]\r\nfrmTest_Left=5\r\nfrmTest_Max=1\r\n");
  // empty file or section: nothing happens
  FormPosWrite(&f, "", "Forms");
  FormPosWrite(&f, ini, "");
  EXPECT_EQ(Bytes(), "[Forms]\r\nfrmTest_Left=5\r\nfrmTest_Max=1\r\n");
}

TEST_F(Forms, ButtonsOfInactiveDialogsAreDisabled) {
  auto make = [](const char* name) {
    auto* d = new TFormDialog;
    d->setObjectName(name);
    for (const char* b : {"btnOK", "btnCancel", "btnHelp", "btnOther"}) {
      auto* p = new QPushButton(b, d);
      p->setObjectName(b);
    }
    // A second btnOK one level deeper shows whether the search for buttons stops at direct
    // children.
    auto* nested = new QWidget(d);
    auto* deep = new QPushButton("deep", nested);
    deep->setObjectName("btnOK");
    return d;
  };
  std::unique_ptr<TFormDialog> a(make("a")), b(make("b"));
  FormEnableButtons(a.get(), false);
  EXPECT_FALSE(a->findChild<QPushButton*>("btnOK", Qt::FindDirectChildrenOnly)->isEnabled());
  EXPECT_FALSE(a->findChild<QPushButton*>("btnHelp")->isEnabled());
  EXPECT_TRUE(a->findChild<QPushButton*>("btnOther")->isEnabled());
  EXPECT_TRUE(a->findChildren<QPushButton*>("btnOK").last()->isEnabled()) << "only direct children";
  FormEnableButtons(a.get(), true);

  // Installed without naming a form, the hook acts on both dialogs below.
  FormSetButtonsHook(nullptr, true);
  a->show();
  b->show();
  QApplication::setActiveWindow(b.get());
  // Focus goes to btnOther because it stays enabled in either state; a button that gets disabled
  // would lose the focus again.
  b->findChild<QPushButton*>("btnOther")->setFocus();
  QTest::qWait(5);
  ASSERT_EQ(QApplication::activeWindow(), b.get());
  EXPECT_TRUE(b->findChild<QPushButton*>("btnCancel")->isEnabled());
  EXPECT_FALSE(a->findChild<QPushButton*>("btnCancel")->isEnabled());
  QApplication::setActiveWindow(a.get());
  a->findChild<QPushButton*>("btnOther")->setFocus();
  QTest::qWait(5);
  EXPECT_TRUE(a->findChild<QPushButton*>("btnCancel")->isEnabled());
  EXPECT_FALSE(b->findChild<QPushButton*>("btnOK", Qt::FindDirectChildrenOnly)->isEnabled());
  // Removed while both dialogs still exist, so their destruction and later tests run without the
  // hook.
  FormSetButtonsHook(nullptr, false);
}

TEST_F(Forms, TranslationWalk) {
  EXPECT_EQ(TranGet("&Open"), "&Open");  // the table starts empty
  // Keys are the complete texts, ampersand included. "Edit text" has an entry on purpose: finding
  // it unchanged later proves that edit fields are skipped, not that a translation was lacking.
  // "Two" has none and must stay.
  TranSetTable({{"OK", "Gut"},
                {"&Size", "&Grösse"},
                {"Title", "Titel"},
                {"One", "Eins"},
                {"Page", "Seite"},
                {"Menu item", "Eintrag"},
                {"Edit text", "nein"}});
  EXPECT_EQ(TranGet("ok"), "ok");  // case-sensitive
  TFormDialog f;
  f.setWindowTitle("Title");
  auto* ok = new QPushButton("OK", &f);
  auto* gb = new QGroupBox("&Size", &f);
  auto* label = new QLabel("&Size", gb);
  auto* combo = new QComboBox(gb);
  combo->addItems({"One", "Two"});
  auto* edit = new QLineEdit("Edit text", gb);
  edit->setToolTip("OK");
  auto* tabs = new QTabWidget(&f);
  // The check box is created without a parent; addTab puts it below the tab widget, where the walk
  // can reach it.
  tabs->addTab(new QCheckBox("OK"), "Page");
  auto* menu = new QMenu(&f);
  menu->addAction("Menu item");
  TranForm(&f);
  EXPECT_EQ(f.windowTitle(), "Titel");
  EXPECT_EQ(ok->text(), "Gut");
  EXPECT_EQ(gb->title(), "&Grösse");
  EXPECT_EQ(label->text(), "&Grösse");
  EXPECT_EQ(combo->itemText(0), "Eins");
  EXPECT_EQ(combo->itemText(1), "Two");
  EXPECT_EQ(edit->text(), "Edit text") << "edit texts are not translated";
  EXPECT_EQ(edit->toolTip(), "OK") << "hints are not translated";
  EXPECT_EQ(tabs->tabText(0), "Seite");
  EXPECT_EQ(tabs->findChild<QCheckBox*>()->text(), "Gut");
  EXPECT_EQ(menu->actions()[0]->text(), "Eintrag");
  // The table is shared by the process, and the first check of this test relies on finding it
  // empty.
  TranSetTable({});
}

}  // namespace
