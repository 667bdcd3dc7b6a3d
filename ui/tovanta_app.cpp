#include "ui/tovanta_app.h"

#include <QCoreApplication>

#include "engine/job_record.h"
#include "ui/screenshot_tour.h"
#include "ui/skin.h"
#include "ui/texts.h"
#include "ui/tovanta_dlg.h"

namespace tovanta::ui {

bool CTovantaApp::InitInstance() {
  // The skin is optional: every step goes on whatever the one before it gave.
  Skin::Init(QString::fromUtf8(text::kSkinAppName));
  Skin::LoadSkinFile(QString::fromUtf8(text::kSkinFile));
  Skin::SetDialogSkin(QString::fromUtf8(text::kDialogSkin));
  QCoreApplication::setOrganizationName(QString::fromUtf8(text::kSettingsCompany));

  ScreenshotTour tour(m_platform);  // does nothing unless asked for by the environment
  CTovantaDlg dlg(tour.PlatformParts());
  m_pMainWnd = &dlg;
  tour.Attach(dlg);
  dlg.DoModal();
  m_pMainWnd = nullptr;
  return false;
}

int CTovantaApp::ExitInstance() {
  if (g_processJob) g_processJob->WaitForWorker();
  Skin::Exit();
  return 0;
}

}  // namespace tovanta::ui
