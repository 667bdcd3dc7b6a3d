// The computer stays awake while a job runs; where neither the desktop portal nor logind
// will keep it so, the progress window says so in one line under its bars.
#include <QLabel>

#include "ui/windows/main_window.h"
#include "ui/windows/texts.h"

namespace tovanta::ui {
namespace {

constexpr const char* kAwakeReason = QT_TRANSLATE_NOOP("texts", "正在转换媒体文件");
constexpr const char* kAwakeRefused = QT_TRANSLATE_NOOP("texts", "无法阻止系统休眠");

}  // namespace

void MainWindow::HoldAwake() {
  if (m_awake.Hold(text::Tr(kAwakeReason).toStdString()) != SleepInhibitor::Holder::kNone) return;
  QWidget* window = m_dlgProgress.Window();
  if (!window) return;
  delete m_awakeNotice;
  m_awakeNotice = new QLabel(text::Tr(kAwakeRefused), window);
  m_awakeNotice->setAccessibleName(m_awakeNotice->text());
  m_awakeNotice->setGeometry(m_dlgProgress.NoticeArea());
  m_awakeNotice->show();
}

void MainWindow::LetSleep() {
  m_awake.Release();
  delete m_awakeNotice;
}

}  // namespace tovanta::ui
