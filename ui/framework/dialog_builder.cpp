/*
 * Turns a dialog template into Qt widgets and keeps them in place as the window grows. Build fixes
 * the font and the base units first, because every rectangle is computed from them, then creates
 * the controls in template order and records each with its design rectangle. Get, Widen, AnchorTo
 * and Relayout work on those records, so Build has to run before them. Relayout starts from the
 * design rectangles, not from the current geometry, so repeated resizing does not drift. The
 * records point into the template's controls, which must therefore outlive them.
 */
#include "ui/framework/dialog_builder.h"

#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QIcon>
#include <QLineEdit>
#include <QProgressBar>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStyleOptionComboBox>
#include <QStyleOptionFocusRect>
#include <algorithm>
#include <cmath>

#include "ui/widgets/label.h"

namespace tovanta::ui {

using res::ControlKind;

QFont DialogFont(int points) {
  QFont f = QApplication::font();
  f.setPointSize(points);
  return f;
}

BaseUnits BaseUnitsOf(const QFont& font) {
  const QFontMetrics fm(font);
  const int width = fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  // The 52 letters divided by 26 give twice the average width; adding 1 before halving rounds to
  // the nearest pixel. A width of 390 gives 15, then 16 / 2 = 8 for an average of 7.5.
  return {(width / 26 + 1) / 2, fm.height()};
}

QRect DialogUnitsToPixels(const BaseUnits& u, int x, int y, int cx, int cy) {
  // A horizontal unit is a quarter of the base width, a vertical one an eighth of the base height:
  // with base 8 x 16, a 50 x 14 control becomes 100 x 28 pixels. Position and size are rounded
  // separately, so a right edge can be a pixel off the converted sum.
  auto mul = [](int v, int base, int div) { return static_cast<int>(std::lround(double(v) * base / div)); };
  return QRect(mul(x, u.x, 4), mul(y, u.y, 8), mul(cx, u.x, 4), mul(cy, u.y, 8));
}

QString TemplateText(const char* text) { return QCoreApplication::translate("dialog", text); }

QString WithoutMnemonic(const char* text, bool translate) {
  const QString in = translate ? TemplateText(text) : QString::fromUtf8(text);
  QString out;
  for (qsizetype i = 0; i < in.size(); ++i) {
    if (in[i] == u'&') {
      // Consumes both marks of a pair, so "A && &B" gives "A & B"; a single mark at the very end
      // is dropped too.
      if (i + 1 < in.size() && in[i + 1] == u'&') out += u'&', ++i;
      continue;
    }
    out += in[i];
  }
  return out;
}

namespace {
// A flat button shows no frame of its own, so it draws the focus frame itself.
class IconButton : public QPushButton {
 public:
  using QPushButton::QPushButton;

 protected:
  void paintEvent(QPaintEvent* event) override {
    QPushButton::paintEvent(event);
    if (!hasFocus()) return;
    QPainter p(this);
    QStyleOptionFocusRect opt;
    opt.initFrom(this);
    // Some styles draw the focus frame only after keyboard navigation; setting the state makes it
    // appear however the focus came.
    opt.state |= QStyle::State_KeyboardFocusChange;
    opt.rect = rect().adjusted(1, 1, -1, -1);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &opt, &p, this);
  }
};
}  // namespace

QString AccessibleText(const char* text) {
  // "删除(&D)": the letter in brackets is only the key; a screen reader says "删除".
  static const QRegularExpression keyInBrackets(QStringLiteral("\\(&[^&]\\)"));
  // The bracketed key is matched while its "&" is still there, so this must come before
  // WithoutMnemonic, which is told not to translate the already translated text again.
  QString spoken = TemplateText(text);
  spoken.remove(keyInBrackets);
  return WithoutMnemonic(spoken.toUtf8().constData(), false);
}

void DialogControls::Build(QDialog* dialog, const res::DialogTemplate& tpl, bool fixedSize) {
  const QFont font = DialogFont(tpl.fontPoints);
  // Set before any control exists: the children inherit this font, and the size hints used in
  // Create are measured with it.
  dialog->setFont(font);
  dialog->setWindowTitle(TemplateText(tpl.caption));
  m_units = BaseUnitsOf(font);
  const QRect client = DialogUnitsToPixels(m_units, 0, 0, tpl.cx, tpl.cy);
  m_design = client.size();
  if (fixedSize) {
    dialog->setFixedSize(client.size());
  } else {
    dialog->setMinimumSize(client.size());
    dialog->resize(client.size());
  }

  std::vector<QWidget*> frames;
  QLabel* caption = nullptr;  // a plain text just before an edit box or list is its caption
  for (const res::ControlTemplate& c : tpl.controls) {
    QWidget* w = Create(dialog, c);
    // The caption labels its box for assistive tools (and gives it its key, if any).
    if (caption && (c.kind == ControlKind::kEdit || c.kind == ControlKind::kDropList)) caption->setBuddy(w);
    // Any other control resets this to null, so a caption labels only the control that directly
    // follows it.
    caption = c.kind == ControlKind::kStatic && c.id == res::kNoId ? qobject_cast<QLabel*>(w) : nullptr;
    // A text with an id can change: its accessible name follows the text and the
    // template's name becomes its description.
    auto* live = c.id != res::kNoId ? qobject_cast<Label*>(w) : nullptr;
    if (live) live->SetCaption(c.accessible ? TemplateText(c.accessible) : QString());
    else w->setAccessibleName(c.accessible ? TemplateText(c.accessible) : AccessibleText(c.text));
    w->setObjectName(c.id == res::kNoId ? QStringLiteral("static") : QStringLiteral("IDC_%1").arg(c.id));
    if (c.tooltip) w->setToolTip(TemplateText(c.tooltip));
    if (c.kind == ControlKind::kGroupBox || c.kind == ControlKind::kPreviewFrame) frames.push_back(w);
    // If an id occurs twice, Get returns the later control, while both stay in m_all and are laid
    // out.
    if (c.id != res::kNoId) m_byId[c.id] = w;
    // The geometry is read back from the widget because Create may have enlarged the template's
    // rectangle.
    m_all.push_back({&c, w, w->geometry()});
  }
  // Group boxes only frame other controls: they stay beneath them and take no clicks.
  for (QWidget* f : frames) {
    f->lower();
    f->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
}

QWidget* DialogControls::Create(QDialog* dialog, const res::ControlTemplate& c) {
  QRect rc = DialogUnitsToPixels(m_units, c.x, c.y, c.cx, c.cy);
  // For the kinds that get no key from their own text; push buttons, icon buttons and check boxes
  // read the template text again with its "&".
  const QString text = WithoutMnemonic(c.text);
  QWidget* w = nullptr;
  // A new kind needs a case here: without one w stays null and is dereferenced below.
  switch (c.kind) {
    case ControlKind::kStatic:
      if (c.id == res::kNoId) {
        w = new QLabel(text, dialog);
      } else {
        w = new Label(dialog);
        static_cast<Label*>(w)->setText(text);
      }
      break;
    case ControlKind::kLabel:
      w = new Label(dialog);
      static_cast<Label*>(w)->setText(text);
      break;
    case ControlKind::kIconStatic: {
      auto* s = new IconStatic(dialog);
      s->setPixmap(QIcon(QString::fromUtf8(res::IconPath(c.icon))).pixmap(32, 32));
      s->setAlignment(Qt::AlignCenter);
      rc.setSize(rc.size().expandedTo(QSize(32, 32)));
      w = s;
      break;
    }
    case ControlKind::kPushButton:
    case ControlKind::kDefPushButton: {
      auto* b = new QPushButton(TemplateText(c.text), dialog);
      b->setDefault(c.kind == ControlKind::kDefPushButton);
      w = b;
      break;
    }
    case ControlKind::kIconButton: {
      auto* b = new IconButton(dialog);
      b->setFlat(true);
      b->setIcon(QIcon(QString::fromUtf8(res::IconPath(c.icon))));
      // The button's size less 8 pixels, held between 32 and 48 in each direction: 50 gives 42, 30
      // gives 32 and 70 gives 48.
      b->setIconSize(QSize(32, 32).expandedTo(rc.size() - QSize(8, 8)).boundedTo(QSize(48, 48)));
      // The text is not shown, but its key works as on any button.
      b->setShortcut(QKeySequence::mnemonic(TemplateText(c.text)));
      w = b;
      break;
    }
    case ControlKind::kHiddenRadio: {
      auto* r = new QRadioButton(text, dialog);
      r->setFocusPolicy(Qt::NoFocus);
      r->hide();
      w = r;
      break;
    }
    case ControlKind::kEdit:
      w = new QLineEdit(text, dialog);
      break;
    case ControlKind::kDropList: {
      auto* cb = new QComboBox(dialog);
      cb->setEditable(false);
      // The template's height is ignored; the closed box takes the height the style wants.
      rc.setHeight(cb->sizeHint().height());
      w = cb;
      break;
    }
    case ControlKind::kGroupBox:
    case ControlKind::kPreviewFrame:
      w = new QGroupBox(text, dialog);
      break;
    case ControlKind::kCheckBox:
      w = new QCheckBox(TemplateText(c.text), dialog);
      break;
    case ControlKind::kGrid:
      w = new GridCtrl(dialog);
      break;
    case ControlKind::kProgress: {
      auto* p = new QProgressBar(dialog);
      p->setRange(0, 100);
      p->setValue(0);
      p->setTextVisible(false);
      w = p;
      break;
    }
    case ControlKind::kRangeSlider:
      w = new RangeSlider(dialog);
      break;
  }
  // Texts and check boxes are never narrower or lower than their text needs.
  if (c.kind == ControlKind::kStatic || c.kind == ControlKind::kLabel || c.kind == ControlKind::kCheckBox)
    rc.setSize(rc.size().expandedTo(w->sizeHint()));
  w->setGeometry(rc);
  return w;
}

int ComboWidthFor(const QComboBox* combo, const QStringList& texts) {
  int widest = 0;
  for (const QString& t : texts) widest = std::max(widest, combo->fontMetrics().horizontalAdvance(t));
  // The text field is what the frame and the arrow leave of the width; the label is
  // drawn one pixel in from each side of it.
  QStyleOptionComboBox opt;
  opt.initFrom(combo);
  opt.editable = false;
  opt.frame = true;
  opt.subControls = QStyle::SC_All;
  opt.rect = QRect(0, 0, std::max(combo->width(), 1), std::max(combo->height(), 1));
  const int field =
      combo->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, combo).width();
  // Frame and arrow take the total less the field: at width 100 with a field of 76 they need 24,
  // so a widest text of 120 gives 24 + 120 + 4 = 148.
  return opt.rect.width() - field + widest + 4;
}

void DialogControls::Widen(QWidget* w, int width) {
  for (Built& b : m_all) {
    if (b.widget != w || b.rect.width() >= width) continue;
    // The design rectangle changes along with the widget, or the next Relayout would bring the old
    // width back.
    b.rect.setWidth(width);
    w->resize(width, w->height());
  }
}

void DialogControls::AnchorTo(int stretchId) {
  const res::ControlTemplate* s = nullptr;
  for (const Built& b : m_all)
    if (b.tpl->id == stretchId) s = b.tpl;
  // An unknown id leaves all flags as they were.
  if (!s) return;
  for (Built& b : m_all) {
    b.stretch = b.tpl == s;
    // Compared in dialog units: beside a stretching control with x 10 and cx 200, a control at 210
    // follows the right edge and one at 209 stays.
    b.right = !b.stretch && b.tpl->x >= s->x + s->cx;
    b.bottom = !b.stretch && b.tpl->y >= s->y + s->cy;
  }
}

void DialogControls::Relayout(const QSize& client) {
  // Each direction counts by itself and is never negative: a design of 400 x 300 in a client area
  // of 300 x 350 grows by 0 x 50.
  const QSize grow = client.expandedTo(m_design) - m_design;
  for (const Built& b : m_all) {
    QRect r = b.rect;
    if (b.stretch) r.setSize(r.size() + grow);
    r.translate(b.right ? grow.width() : 0, b.bottom ? grow.height() : 0);
    if (b.widget->geometry() != r) b.widget->setGeometry(r);
  }
}

QWidget* DialogControls::Get(int id) const {
  const auto it = m_byId.find(id);
  return it == m_byId.end() ? nullptr : it->second;
}

}  // namespace tovanta::ui
