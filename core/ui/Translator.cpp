/*
 * Replaces the texts of a window and of the objects below it with entries from a lookup table.
 * TranSetTable installs the table, and TranForm then walks the object tree, passing the texts of
 * each object it knows through TranGet. The present text is itself the search key, so a second
 * walk looks up the already translated text, and a new table does not bring the source texts back.
 */
#include "core/ui/Translator.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QTabWidget>
#include <QWidget>
#include <algorithm>
#include <exception>

#include "core/ui/VCLUtils.h"

namespace ts {
namespace {

// Must stay sorted by source text, as TranGet uses a binary search.
std::vector<std::pair<std::string, std::string>> gTable;

QString Tr(const QString& s) { return QString::fromStdString(TranGet(s.toStdString())); }

void TranslateOne(QObject* c) {
  if (auto* a = qobject_cast<QAction*>(c)) {
    a->setText(Tr(a->text()));
  } else if (auto* m = qobject_cast<QMenu*>(c)) {
    m->setTitle(Tr(m->title()));
  } else if (auto* l = qobject_cast<QLabel*>(c)) {
    l->setText(Tr(l->text()));
  } else if (auto* b = qobject_cast<QAbstractButton*>(c)) {
    b->setText(Tr(b->text()));
  } else if (auto* g = qobject_cast<QGroupBox*>(c)) {
    g->setTitle(Tr(g->title()));
  } else if (auto* t = qobject_cast<QTabWidget*>(c)) {
    for (int i = 0; i < t->count(); ++i) t->setTabText(i, Tr(t->tabText(i)));
  } else if (auto* cb = qobject_cast<QComboBox*>(c)) {
    for (int i = 0; i < cb->count(); ++i) cb->setItemText(i, Tr(cb->itemText(i)));
  } else if (auto* lw = qobject_cast<QListWidget*>(c)) {
    for (int i = 0; i < lw->count(); ++i) lw->item(i)->setText(Tr(lw->item(i)->text()));
  }
  // Stands outside the chain above because a window title comes in addition to whatever texts the
  // widget's type has.
  if (auto* w = qobject_cast<QWidget*>(c); w && w->isWindow()) w->setWindowTitle(Tr(w->windowTitle()));
}

}  // namespace

void TranGet(const std::string& text, std::string& result) {
  auto it = std::lower_bound(gTable.begin(), gTable.end(), text,
                             [](const auto& e, const std::string& t) { return e.first < t; });
  // lower_bound gives the first entry not below the text, which may be a different one, hence the
  // equality test. A text without an entry comes back unchanged, so an empty table leaves the
  // interface as it is.
  result = (it != gTable.end() && it->first == text) ? it->second : text;
}

std::string TranGet(const std::string& text) {
  std::string r;
  TranGet(text, r);
  return r;
}

void TranSetTable(std::vector<std::pair<std::string, std::string>> table) {
  // The order must match the comparison in TranGet. With duplicate source texts, which translation
  // wins is not defined, since std::sort does not keep equal entries in order.
  std::sort(table.begin(), table.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  gTable = std::move(table);
}

void TranForm(QObject* component) {
  if (!component) return;
  // Caught per component, so one failing control costs its own subtree but not its siblings.
  try {
    TranslateOne(component);
  } catch (const std::exception& e) {
    ShowError(e.what());
    return;  // the walk of this component ends; the parent goes on
  } catch (...) {
    ShowError("Unknown exception.");
    return;
  }
  // the actions of a widget (menu items) and then its child objects
  if (auto* w = qobject_cast<QWidget*>(component))
    for (QAction* a : w->actions())
      if (a->parent() != component) TranForm(a);
  // Actions owned by this component were left out above because they turn up here as children.
  // Handled twice, a text could be translated twice: with entries A to B and B to C, A would end
  // as C.
  for (QObject* child : component->children()) TranForm(child);
}

}  // namespace ts
