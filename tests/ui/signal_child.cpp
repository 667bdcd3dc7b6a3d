// A child program for the termination-signal tests: it starts like build/tovanta
// (RunProgram) with stand-ins for the file picker and the folder opener, then
//   signal_child convert <output folder> <file>...  adds the files and converts them,
//   signal_child about                              opens the about box,
// and prints "ready" on standard output once that modal window is up.
#include <QApplication>
#include <QLineEdit>
#include <QTimer>
#include <cstdio>
#include <cstring>

#include "ui/framework/platform.h"
#include "ui/windows/application.h"
#include "ui/windows/main_window.h"

namespace {

using namespace tovanta::ui;

class Stand : public FilePicker, public FolderOpener {
 public:
  std::optional<QStringList> PickFiles(QWidget*, const QString&) override { return files; }
  void Open(const QString&) override {}
  QStringList files;
};

// Prints "ready" once a modal window other than the main window is up.
void AnnounceModal(const Application& app) {
  auto* poll = new QTimer(qApp);
  QObject::connect(poll, &QTimer::timeout, [poll, &app] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || modal == app.m_pMainWnd) return;
    poll->deleteLater();
    std::printf("ready\n");
    std::fflush(stdout);
  });
  poll->start(10);
}

}  // namespace

int main(int argc, char** argv) {
  const bool convert = argc >= 4 && std::strcmp(argv[1], "convert") == 0;
  if (!convert && !(argc == 2 && std::strcmp(argv[1], "about") == 0)) {
    std::fprintf(stderr, "usage: signal_child convert <output folder> <file>... | about\n");
    return 2;
  }
  Stand stand;
  Platform parts = QtPlatform();
  parts.files = &stand;
  parts.opener = &stand;
  const QString out = QString::fromLocal8Bit(argv[convert ? 2 : 1]);
  for (int i = 3; convert && i < argc; ++i) stand.files << QString::fromLocal8Bit(argv[i]);

  // The program sees only its name: the arguments above are not files for its list.
  return RunProgram(1, argv, parts, [&](Application& app) {
    QTimer::singleShot(0, qApp, [&app, convert, out] {
      auto* window = qobject_cast<MainWindow*>(app.m_pMainWnd);
      if (!window) std::abort();
      AnnounceModal(app);
      if (convert) {
        window->OnAddFiles();
        window->OutputDirEdit()->setText(out);
        window->OnConvert();
      } else {
        window->OnAboutLabel();
      }
    });
  });
}
