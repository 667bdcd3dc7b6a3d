#include "ui/widgets/skin.h"

#include <QApplication>
#include <QFile>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <qdrawutil.h>

namespace tovanta::ui {
namespace {

// Group boxes are drawn the classic way: an etched frame whose top line runs through
// the middle of the caption, broken behind the caption (and its check box, if any),
// with the caption set in from the frame's corner. The base style's frame keeps its own
// offset below the caption, so the frame, caption and check box are drawn here.
class CommonStyle : public QProxyStyle {
 public:
  CommonStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* ret) const override {
    if (hint == SH_ToolTip_WakeUpDelay) return 200;
    return QProxyStyle::styleHint(hint, option, widget, ret);
  }

  QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                       const QWidget* widget) const override {
    const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
    if (control != CC_GroupBox || !box) return QProxyStyle::subControlRect(control, option, sub, widget);
    if (sub == SC_GroupBoxLabel || sub == SC_GroupBoxCheckBox) {
      QRect r = QProxyStyle::subControlRect(control, option, sub, widget);
      // Left (or right) aligned captions start a little inside the frame's corner.
      const Qt::Alignment align = box->textAlignment & Qt::AlignHorizontal_Mask;
      if (!(align & Qt::AlignHCenter)) {
        const bool towardsRight = (align & Qt::AlignRight) == (option->direction == Qt::RightToLeft);
        r.translate(towardsRight ? kCaptionIndent : -kCaptionIndent, 0);
      }
      return r;
    }
    if (sub == SC_GroupBoxFrame) {
      const QRect caption = CaptionRect(box, widget);
      if (caption.isEmpty() || (box->features & QStyleOptionFrame::Flat)) return option->rect;
      QRect frame = option->rect;
      frame.setTop(caption.center().y());
      return frame;
    }
    return QProxyStyle::subControlRect(control, option, sub, widget);
  }

  void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                          const QWidget* widget) const override {
    const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
    if (control != CC_GroupBox || !box) return QProxyStyle::drawComplexControl(control, option, painter, widget);
    const QRect label = subControlRect(CC_GroupBox, box, SC_GroupBoxLabel, widget);
    const QRect check = subControlRect(CC_GroupBox, box, SC_GroupBoxCheckBox, widget);
    if (box->subControls & SC_GroupBoxFrame) {
      QStyleOptionFrame frame;
      frame.QStyleOption::operator=(*box);
      frame.features = box->features;
      frame.lineWidth = box->lineWidth;
      frame.midLineWidth = box->midLineWidth;
      frame.rect = subControlRect(CC_GroupBox, box, SC_GroupBoxFrame, widget);
      painter->save();
      const QRect caption = CaptionRect(box, widget);
      if (!caption.isEmpty())
        painter->setClipRegion(QRegion(box->rect) - QRegion(caption.adjusted(-kCaptionMargin, 0, kCaptionMargin, 0)));
      proxy()->drawPrimitive(PE_FrameGroupBox, &frame, painter, widget);
      painter->restore();
    }
    if ((box->subControls & SC_GroupBoxLabel) && !box->text.isEmpty()) {
      const QColor colour = box->textColor;
      painter->save();
      if (colour.isValid()) painter->setPen(colour);
      int flags = Qt::TextShowMnemonic | Qt::AlignHCenter | int(box->textAlignment & Qt::AlignVertical_Mask);
      if (!proxy()->styleHint(SH_UnderlineShortcut, box, widget)) flags |= Qt::TextHideMnemonic;
      proxy()->drawItemText(painter, label, flags, box->palette, box->state & State_Enabled, box->text,
                            colour.isValid() ? QPalette::NoRole : QPalette::WindowText);
      painter->restore();
    }
    if (box->subControls & SC_GroupBoxCheckBox) {
      QStyleOptionButton button;
      button.QStyleOption::operator=(*box);
      button.rect = check;
      proxy()->drawPrimitive(PE_IndicatorCheckBox, &button, painter, widget);
    }
  }

  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
    if (element != PE_FrameGroupBox) return QProxyStyle::drawPrimitive(element, option, painter, widget);
    // Exactly over the given rect: an etched line, or one line along the top when flat.
    const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
    const QRect r = option->rect;
    if (frame && (frame->features & QStyleOptionFrame::Flat))
      qDrawShadeLine(painter, r.left(), r.top(), r.right(), r.top(), option->palette, true, 1, 0);
    else
      qDrawShadeRect(painter, r, option->palette, true, 1, 0);
  }

 private:
  static constexpr int kCaptionIndent = 7;  // from the frame's corner to the caption
  static constexpr int kCaptionMargin = 2;  // the gap in the top line either side of it

  // The caption's area with its check box, or empty when the box shows neither.
  QRect CaptionRect(const QStyleOptionGroupBox* box, const QWidget* widget) const {
    QRect r;
    if ((box->subControls & SC_GroupBoxLabel) && !box->text.isEmpty())
      r = subControlRect(CC_GroupBox, box, SC_GroupBoxLabel, widget);
    if (box->subControls & SC_GroupBoxCheckBox) r |= subControlRect(CC_GroupBox, box, SC_GroupBoxCheckBox, widget);
    return r;
  }
};

QString g_sheet;

}  // namespace

void Skin::Init(const QString&) { QApplication::setStyle(new CommonStyle); }

bool Skin::LoadSkinFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return false;
  g_sheet = QString::fromUtf8(file.readAll());
  return true;
}

bool Skin::SetDialogSkin(const QString&) {
  if (g_sheet.isEmpty()) return false;
  qApp->setStyleSheet(g_sheet);
  return true;
}

void Skin::Exit() {
  if (!g_sheet.isEmpty() && qApp) qApp->setStyleSheet(QString());
  g_sheet.clear();
}

QString Skin::LoadedSheet() { return g_sheet; }

}  // namespace tovanta::ui
