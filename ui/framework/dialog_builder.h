// Builds a dialog's controls from its template: each control is placed at its
// rectangle in dialog units, turned into pixels by the base units of the dialog font.
#pragma once

#include <QAbstractButton>
#include <QComboBox>
#include <QDialog>
#include <QFont>
#include <QShortcut>
#include <map>
#include <vector>

#include "resources/dialog_templates.h"
#include "ui/framework/message_map.h"
#include "ui/widgets/grid_ctrl.h"
#include "ui/widgets/icon_static.h"
#include "ui/widgets/range_slider.h"

namespace tovanta::ui {

struct BaseUnits {
  int x = 0;  // average character width of the font
  int y = 0;  // character height of the font
};

QFont DialogFont(int points);
BaseUnits BaseUnitsOf(const QFont& font);
QRect DialogUnitsToPixels(const BaseUnits& units, int x, int y, int cx, int cy);
// A template text in the language of the windows (the "dialog" translation context).
QString TemplateText(const char* text);
// The translated text as a plain caption: "&" marks dropped, "&&" kept as one "&".
QString WithoutMnemonic(const char* text, bool translate = true);
// The translated text as assistive tools say it: also without a key letter in brackets.
QString AccessibleText(const char* text);

// The width a drop-down list needs so that each of `texts` fits its text field.
int ComboWidthFor(const QComboBox* combo, const QStringList& texts);

class DialogControls {
 public:
  struct Built {
    const res::ControlTemplate* tpl;
    QWidget* widget;
    QRect rect;           // pixels at the design size of the client area
    bool right = false;   // keeps its distance to the right edge
    bool bottom = false;  // keeps its distance to the bottom edge
    bool stretch = false; // grows with the client area
  };

  // Creates every control of the template on the dialog and sets the caption, the
  // font and the client size (fixed unless the dialog has a sizing border).
  void Build(QDialog* dialog, const res::DialogTemplate& tpl, bool fixedSize = true);

  // A window that can be made larger: the control `stretchId` grows with the client
  // area; a control wholly right of it follows the right edge, one wholly below it
  // the bottom edge (both for one below and right), every other keeps its place.
  void AnchorTo(int stretchId);
  // Places every control for a client area of `client` (at least the design size).
  void Relayout(const QSize& client);
  QSize DesignSize() const { return m_design; }
  // Makes a control at least `width` pixels wide at its place, here and in Relayout.
  void Widen(QWidget* w, int width);

  QWidget* Get(int id) const;
  template <class W>
  W* As(int id) const {
    return qobject_cast<W*>(Get(id));
  }
  const std::vector<Built>& All() const { return m_all; }
  const BaseUnits& Units() const { return m_units; }

  // Connects the controls named in the routing table to the handlers of self.
  template <class T>
  void Wire(T& self, MessageMap<T> map);

 private:
  QWidget* Create(QDialog* dialog, const res::ControlTemplate& c);

  BaseUnits m_units;
  QSize m_design;
  std::map<int, QWidget*> m_byId;
  std::vector<Built> m_all;
};

template <class T>
void DialogControls::Wire(T& self, MessageMap<T> map) {
  for (const MessageEntry<T>& e : map) {
    QWidget* w = Get(e.id);
    if (!w) continue;
    const int id = e.id;
    auto run = [&self, map, id](Event ev, EventArgs args = {}) { Dispatch(self, map, id, ev, args); };
    switch (e.event) {
      case Event::kClicked:
        if (auto* b = qobject_cast<QAbstractButton*>(w))
          QObject::connect(b, &QAbstractButton::clicked, b, [run] { run(Event::kClicked); });
        else if (auto* s = qobject_cast<IconStatic*>(w))
          QObject::connect(s, &IconStatic::Clicked, s, [run] { run(Event::kClicked); });
        break;
      case Event::kSelChange:
        if (auto* c = qobject_cast<QComboBox*>(w))
          QObject::connect(c, &QComboBox::activated, c, [run] { run(Event::kSelChange); });
        break;
      case Event::kCellClick:
        if (auto* g = qobject_cast<GridCtrl*>(w))
          QObject::connect(g, &GridCtrl::CellClicked, g,
                           [run](int r, int c) { run(Event::kCellClick, {r, c}); });
        break;
      case Event::kRangeChanged:
        if (auto* r = qobject_cast<RangeSlider*>(w))
          QObject::connect(r, &RangeSlider::RangeChanged, r,
                           [run](int moved, int zero) { run(Event::kRangeChanged, {moved, zero}); });
        break;
      case Event::kDeleteKey: {
        auto* sc = new QShortcut(QKeySequence::Delete, w, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
        QObject::connect(sc, &QShortcut::activated, w, [run] { run(Event::kDeleteKey); });
        break;
      }
      case Event::kDropFiles:
        if (auto* g = qobject_cast<GridCtrl*>(w))
          QObject::connect(g, &GridCtrl::FilesDropped, g, [run](const QStringList& files) {
            EventArgs args;
            args.files = &files;
            run(Event::kDropFiles, args);
          });
        break;
      default:
        break;  // window events are dispatched by the window itself
    }
  }
}

}  // namespace tovanta::ui
