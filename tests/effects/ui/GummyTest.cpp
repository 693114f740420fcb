// Proportional layout: edges following the form's client size, a parent or
// another control, by a factor truncated toward zero.
#include <gtest/gtest.h>

#include <QFrame>
#include <QWidget>

#include "core/ErrMon.h"
#include "effects/ui/Gummy.h"

namespace ts::test {
namespace {

// Registers controls with a layout, ties some of their edges to a measure of another control,
// resizes the form and checks the geometry that Gummy_Resize sets. An edge becomes its base plus
// the factor times the change of its reference since registration, so results do not build up over
// repeated resizes. Edges and measures share one numbering: 0 left, 1 top, 2 width, 3 height, 4
// client width and 5 client height, of which the tests move the first four. Gummy_SetFlex acts on
// the control added last, so its calls must follow that control's Gummy_AddControl.
class Gummy : public ::testing::Test {
 protected:
  void SetUp() override {
    form.resize(793, 500);
    Gummy_Init(layout, &form, 793, 500);
  }
  // Runs while the form and its child controls still exist, as members are destroyed after
  // TearDown.
  void TearDown() override { Gummy_Done(layout); }
  QWidget form;
  QGummy layout;
};

TEST_F(Gummy, WidthFollowsTheClientWidthByHalf) {
  auto* list = new QWidget(&form);
  list->setGeometry(10, 20, 262, 300);
  Gummy_AddControl(layout, list);
  Gummy_SetFlex(layout, 2, 4, &form, 0.5);
  struct C {
    int clientWidth, width;
  };
  // The half pixel is dropped toward zero in both directions: 692 is 101 less than 793, and -50.5
  // becomes -50, giving 212 and not 211. One pixel wider changes nothing, two pixels add one.
  for (C c : {C{993, 362}, C{692, 212}, C{793, 262}, C{794, 262}, C{795, 263}, C{791, 261}}) {
    form.resize(c.clientWidth, 500);
    Gummy_Resize(layout);
    EXPECT_EQ(list->geometry(), QRect(10, 20, c.width, 300)) << c.clientWidth;
  }
}

TEST_F(Gummy, RegisteredAfterTheFormWasResized) {
  auto* list = new QWidget(&form);
  list->setGeometry(10, 20, 262, 300);
  form.resize(993, 700);  // a stored placement, applied before the layout is built
  Gummy_AddControl(layout, list);
  Gummy_SetFlex(layout, 2, 4, &form, 0.5);
  Gummy_SetFlex(layout, 3, 5, nullptr, 1.0);  // nullptr: the parent, here the form
  EXPECT_EQ(layout.items[0]->edges[2].refBase, 793) << "the form counts from its design size";
  EXPECT_EQ(layout.items[0]->edges[3].refControl, &form);
  EXPECT_EQ(layout.items[0]->edges[2].base, 262) << "the control as it stands";
  Gummy_Resize(layout);
  // Width 262 + (993 - 793) / 2 = 362 and height 300 + (700 - 500) = 500. Had the form counted
  // from its size at registration, neither would have changed.
  EXPECT_EQ(list->geometry(), QRect(10, 20, 362, 500));
}

TEST_F(Gummy, NullReferenceFollowsTheParent) {
  auto* panel = new QFrame(&form);
  panel->setFrameStyle(QFrame::Box | QFrame::Plain);
  panel->setLineWidth(2);
  panel->setGeometry(0, 0, 400, 300);
  auto* button = new QWidget(panel);
  button->setGeometry(300, 250, 80, 30);
  Gummy_AddControl(layout, panel);
  Gummy_SetFlex(layout, 2, 4, &form, 1.0);
  Gummy_SetFlex(layout, 3, 5, &form, 1.0);
  // Added after the panel, so the panel already has its new size when the button is placed.
  Gummy_AddControl(layout, button);
  Gummy_SetFlex(layout, 0, 4, nullptr, 1.0);  // the panel's client width
  Gummy_SetFlex(layout, 1, 3, nullptr, 0.5);  // half the panel's height
  EXPECT_EQ(Gummy_GetCtlPoint(panel, 2), 400);
  EXPECT_EQ(Gummy_GetCtlPoint(panel, 4), 396) << "inside the frame";
  form.resize(893, 540);
  Gummy_Resize(layout);
  EXPECT_EQ(panel->geometry(), QRect(0, 0, 500, 340));
  // The panel's client width grows from 396 to 496, moving the button from 300 to 400; its height
  // grows by 40, and half of that moves the top from 250 to 270.
  EXPECT_EQ(button->geometry(), QRect(400, 270, 80, 30));
}

TEST_F(Gummy, ReferencesComeFirst) {
  auto* early = new QWidget(&form);
  auto* panel = new QWidget(&form);
  auto* late = new QWidget(&form);
  panel->setGeometry(0, 0, 200, 100);
  early->setGeometry(0, 200, 50, 10);
  late->setGeometry(0, 300, 50, 10);
  Gummy_AddControl(layout, early);
  Gummy_SetFlex(layout, 2, 2, panel, 1.0);
  Gummy_AddControl(layout, panel);
  Gummy_SetFlex(layout, 2, 4, &form, 1.0);
  // The clone takes over the tie to the panel's width but comes after the panel in the list, which
  // is the one difference from early.
  Gummy_CloneControl(layout, late, early);
  form.resize(893, 500);
  Gummy_Resize(layout);
  EXPECT_EQ(panel->width(), 300);
  EXPECT_EQ(early->width(), 50) << "placed before its reference moved";
  EXPECT_EQ(late->width(), 150);
  // Controls are placed in the order they were added, so early saw the panel at 200 in the first
  // pass. The second pass finds it at 300 and catches up.
  Gummy_Resize(layout);
  EXPECT_EQ(early->width(), 150);
}

TEST_F(Gummy, CloneAndTheCasesThatDoNothing) {
  Gummy_SetFlex(layout, 2, 4, &form, 1.0);  // no item yet
  EXPECT_TRUE(layout.items.empty());
  auto* model = new QWidget(&form);
  auto* copy = new QWidget(&form);
  auto* orphan = new QWidget(&form);
  auto* stranger = new QWidget(&form);
  model->setGeometry(10, 10, 100, 40);
  copy->setGeometry(10, 60, 70, 40);
  orphan->setGeometry(10, 110, 70, 40);
  Gummy_AddControl(layout, model);
  Gummy_SetFlex(layout, 0, 4, &form, 0.25);
  Gummy_SetFlex(layout, 2, 4, &form, 0.5);
  Gummy_SetFlex(layout, 7, 4, &form, 0.5);  // no such edge
  Gummy_CloneControl(layout, copy, model);
  // The control is still registered, with no flexible edge, which is why there are three items and
  // why its geometry never changes below.
  Gummy_CloneControl(layout, orphan, stranger);  // the model is not registered
  ASSERT_EQ(layout.items.size(), 3u);
  EXPECT_EQ(layout.items[1]->edges[2].base, 70) << "bases taken anew";
  EXPECT_EQ(layout.items[1]->edges[1].flexible, 0);
  for (const QGummyEdge& e : layout.items[2]->edges) EXPECT_EQ(e.flexible, 0);
  // Growing and then shrinking shows that changes count from the bases. At 693 the difference is
  // -100, so the model goes to left 10 - 25 = -15 and width 100 - 50 = 50.
  for (int width : {1193, 693}) {
    form.resize(width, 500);
    Gummy_Resize(layout);
    const int d = width - 793;
    EXPECT_EQ(model->geometry(), QRect(10 + d / 4, 10, 100 + d / 2, 40)) << width;
    EXPECT_EQ(copy->geometry(), QRect(10 + d / 4, 60, 70 + d / 2, 40)) << width;
    EXPECT_EQ(orphan->geometry(), QRect(10, 110, 70, 40)) << width;
  }
}

TEST_F(Gummy, PropertiesOfAControl) {
  auto* w = new QWidget(&form);
  w->setGeometry(3, 4, 50, 60);
  const int32_t want[] = {3, 4, 50, 60, 50, 60};
  for (int32_t p = 0; p < 6; ++p) EXPECT_EQ(Gummy_GetCtlPoint(w, p), want[p]) << p;
  for (int32_t p : {6, -1, 1000}) EXPECT_EQ(Gummy_GetCtlPoint(w, p), int32_t(0xAF100D7C)) << p;
  EXPECT_EQ(Gummy_GetCtlPoint(nullptr, 0), NOT_FOUND);
  form.resize(1000, 900);
  // The form's client size comes from the design size given to Gummy_Init, even after a resize.
  // Its plain width, and the measures of other controls, are read as they stand now.
  EXPECT_EQ(Gummy_GetInitialPoint(layout, &form, 4), 793);
  EXPECT_EQ(Gummy_GetInitialPoint(layout, &form, 5), 500);
  EXPECT_EQ(Gummy_GetInitialPoint(layout, &form, 2), 1000);
  EXPECT_EQ(Gummy_GetInitialPoint(layout, w, 4), 50);
  // a control deleted after registration is skipped
  Gummy_AddControl(layout, w);
  Gummy_SetFlex(layout, 2, 4, &form, 1.0);
  delete w;
  Gummy_Resize(layout);
}

}  // namespace
}  // namespace ts::test
