// A child program for the termination-signal tests: it starts like build/tovanta
// (RunProgram) with stand-ins for the file picker and the folder opener, then
//   signal_child convert <output folder> <file>...  adds the files and converts them,
//   signal_child convert-one <output folder> <file>...  the same, one file at a time,
//   signal_child about                              opens the about box,
// and prints "ready" on standard output once that modal window is up; or
//   signal_child resume yes|no                      answers the question whether to go
// on with a batch cut off (printing "asked"), prints each row once the files are read
// ("row<TAB>status<TAB>its tip", then "rows N"), converts with yes ("converted N": the
// files of the job) and closes the window.
#include <QApplication>
#include <QLineEdit>
#include <QTimer>
#include <QComboBox>
#include <cstdio>
#include <cstring>
#include <functional>

#include "engine/job_record.h"
#include "resources/dialog_templates.h"
#include "ui/framework/platform.h"
#include "ui/windows/application.h"
#include "ui/windows/main_window.h"

namespace {

using namespace tovanta::ui;

class Stand : public FilePicker, public FolderOpener, public MessageBox {
 public:
  std::optional<QStringList> PickFiles(QWidget*, const QString&) override { return files; }
  void Open(const QString&) override {}
  void Warning(QWidget*, const QString&) override {}
  bool Question(QWidget*, const QString&) override {
    std::printf("asked\n");
    std::fflush(stdout);
    return answer;
  }
  QStringList files;
  bool answer = false;
};

// Runs `then` once `done` holds, looking every 10 ms.
void Once(std::function<bool()> done, std::function<void()> then) {
  auto* poll = new QTimer(qApp);
  QObject::connect(poll, &QTimer::timeout, [poll, done = std::move(done), then = std::move(then)] {
    if (!done()) return;
    poll->stop();
    poll->deleteLater();
    then();
  });
  poll->start(10);
}

// The question is answered, the restored files are read and the window's list is ready.
void Resume(MainWindow* window, bool answer) {
  Once([window] { return !window->IsProbing() && QApplication::activeModalWidget() == window; },
       [window, answer] {
         GridCtrl* grid = window->Grid();
         for (int r = 1; r < grid->GetRowCount(); ++r)
           std::printf("row\t%s\t%s\n", qPrintable(grid->GetItemText(r, 4)), qPrintable(grid->GetItemTip(r, 4)));
         std::printf("rows %d\n", grid->GetRowCount() - 1);
         std::fflush(stdout);
         if (!answer) {
           window->close();
           return;
         }
         window->OnConvert();
         Once([window] { return !window->IsJobActive(); },
              [window] {
                std::printf("converted %zu\n", tovanta::TheProcessJob().m_inputFiles.size());
                std::fflush(stdout);
                window->close();
              });
       });
}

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
  const bool oneAtATime = argc >= 4 && std::strcmp(argv[1], "convert-one") == 0;
  const bool convert = oneAtATime || (argc >= 4 && std::strcmp(argv[1], "convert") == 0);
  const bool resume = argc == 3 && std::strcmp(argv[1], "resume") == 0;
  if (!convert && !resume && !(argc == 2 && std::strcmp(argv[1], "about") == 0)) {
    std::fprintf(stderr, "usage: signal_child convert|convert-one <output folder> <file>... | about | resume yes|no\n");
    return 2;
  }
  Stand stand;
  stand.answer = resume && std::strcmp(argv[2], "yes") == 0;
  Platform parts = QtPlatform();
  parts.files = &stand;
  parts.opener = &stand;
  if (resume) parts.messages = &stand;
  const QString out = QString::fromLocal8Bit(argv[convert ? 2 : 1]);
  for (int i = 3; convert && i < argc; ++i) stand.files << QString::fromLocal8Bit(argv[i]);

  // The program sees only its name: the arguments above are not files for its list.
  return RunProgram(1, argv, parts, [&](Application& app) {
    QTimer::singleShot(0, qApp, [&app, convert, oneAtATime, resume, &stand, out] {
      auto* window = qobject_cast<MainWindow*>(app.m_pMainWnd);
      if (!window) std::abort();
      if (resume) {
        Resume(window, stand.answer);
        return;
      }
      AnnounceModal(app);
      if (oneAtATime) {
        auto* atOnce = qobject_cast<QComboBox*>(window->Control(tovanta::ctl::kParallelFiles));
        atOnce->setCurrentIndex(atOnce->findData(1));
      }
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
