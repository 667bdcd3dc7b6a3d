#include "ui/widgets/skin.h"

#include <QApplication>
#include <QFile>
#include <QProxyStyle>
#include <QStyleFactory>

namespace tovanta::ui {
namespace {

class CommonStyle : public QProxyStyle {
 public:
  CommonStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* ret) const override {
    if (hint == SH_ToolTip_WakeUpDelay) return 200;
    return QProxyStyle::styleHint(hint, option, widget, ret);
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
