#include "ui/windows/application.h"

#include <QCoreApplication>

#include "engine/job_record.h"
#include "ui/widgets/skin.h"
#include "ui/windows/main_window.h"
#include "ui/windows/texts.h"

namespace tovanta::ui {

bool Application::InitInstance() {
  // The skin is optional: every step goes on whatever the one before it gave.
  Skin::Init(QString::fromUtf8(text::kSkinAppName));
  Skin::LoadSkinFile(QString::fromUtf8(text::kSkinFile));
  Skin::SetDialogSkin(QString::fromUtf8(text::kDialogSkin));
  QCoreApplication::setOrganizationName(QString::fromUtf8(text::kSettingsCompany));

  MainWindow dlg(m_platform);
  m_pMainWnd = &dlg;
  dlg.DoModal();
  m_pMainWnd = nullptr;
  return false;
}

int Application::ExitInstance() {
  if (g_processJob) g_processJob->WaitForWorker();
  Skin::Exit();
  return 0;
}

}  // namespace tovanta::ui
