#include "ui/windows/application.h"

#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <optional>

#include "engine/job_record.h"
#include "ui/framework/display.h"
#include "ui/framework/local_names.h"
#include "ui/framework/single_instance.h"
#include "ui/framework/termination_signals.h"
#include "ui/widgets/skin.h"
#include "ui/windows/main_window.h"
#include "ui/windows/texts.h"
#include "ui/windows/translation.h"

namespace tovanta::ui {

bool Application::InitInstance() {
  // The skin is optional: every step goes on whatever the one before it gave.
  Skin::Init(QString::fromUtf8(text::kSkinAppName));
  Skin::LoadSkinFile(QString::fromUtf8(text::kSkinFile));
  Skin::SetDialogSkin(QString::fromUtf8(text::kDialogSkin));
  QCoreApplication::setOrganizationName(QString::fromUtf8(text::kSettingsCompany));

  MainWindow dlg(m_platform);
  // A termination signal stops the job, closes the window and ends every other modal
  // window that may be open over it (a message, the trim dialog, a picker).
  TerminationNotifier onSignal([&dlg](int) {
    dlg.OnTerminationSignal();
    QCoreApplication::exit(0);
  });
  m_pMainWnd = &dlg;
  // Queued: adding may show messages, which should come over the running window.
  const QStringList files = FileArguments(m_arguments);
  if (!files.isEmpty()) QTimer::singleShot(0, &dlg, [&dlg, files] { dlg.OpenFiles(files); });
  if (m_pInstance)
    QObject::connect(
        m_pInstance, &SingleInstance::filesArrived, &dlg,
        [&dlg](const QStringList& handed) {
          dlg.raise();
          dlg.activateWindow();
          dlg.OpenFiles(handed);
        },
        Qt::QueuedConnection);
  dlg.DoModal();
  m_pMainWnd = nullptr;
  return false;
}

int Application::ExitInstance() {
  if (g_processJob) g_processJob->WaitForWorker();
  Skin::Exit();
  return 0;
}

int RunProgram(int argc, char** argv, const Platform& platform, const std::function<void(Application&)>& started) {
  if (!DisplayAvailable(argc, argv)) {
    std::fprintf(stderr, "%s\n", kNoDisplayLine);
    return 1;
  }
  InstallTerminationSignals();
  std::optional<DisplayConnectGuard> connecting(std::in_place);
  QApplication qapp(argc, argv);
  connecting.reset();
  InstallTranslators(qapp);
  // The command line as its bytes, Qt's own options taken out: arguments() would put
  // U+FFFD in place of bytes that are not UTF-8, naming a file that is not there.
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << DecodeLocalName(QByteArray(argv[i]));
  SingleInstance instance(InstanceName());
  if (instance.HandOverOrListen(FileArguments(arguments))) return 0;
  Application app(platform, arguments);
  if (instance.IsListening()) app.m_pInstance = &instance;
  if (started) started(app);
  app.InitInstance();
  return app.ExitInstance();
}

}  // namespace tovanta::ui
