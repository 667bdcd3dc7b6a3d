#include <QCoreApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>

#include "ui/framework/list_store.h"
#include "ui/framework/local_names.h"
#include "ui/framework/notifications.h"
#include "ui/framework/platform.h"
#include "ui/framework/settings.h"

namespace tovanta::ui {
namespace {

class QtFilePicker : public FilePicker {
 public:
  std::optional<QStringList> PickFiles(QWidget* owner, const QString& qtFilter) override {
    return PickFilesIn(owner, qtFilter, QString());
  }
  std::optional<QStringList> PickFilesIn(QWidget* owner, const QString& qtFilter, const QString& folder) override {
    const QStringList files = QFileDialog::getOpenFileNames(owner, QString(), folder, qtFilter);
    if (files.isEmpty()) return std::nullopt;
    // The dialog reads names that are not UTF-8 with U+FFFD: back to their bytes.
    QStringList picked;
    for (const QString& file : files) picked << RecoverLocalName(file);
    return picked;
  }
};

// Shown without an owner, so the main window stays usable while it is open.
class QtFolderPicker : public FolderPicker {
 public:
  QString PickFolder(QWidget*, const QString& title) override {
    return QFileDialog::getExistingDirectory(nullptr, title);
  }
};

class QtMessageBox : public MessageBox {
 public:
  void Warning(QWidget* owner, const QString& text) override {
    QMessageBox box(QMessageBox::Warning, QCoreApplication::applicationName(), text, QMessageBox::Ok, owner);
    box.exec();
  }
  bool Question(QWidget* owner, const QString& text) override {
    QMessageBox box(QMessageBox::Question, QCoreApplication::applicationName(), text,
                    QMessageBox::Yes | QMessageBox::No, owner);
    box.setDefaultButton(QMessageBox::Yes);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
  }
};

// xdg-open, once xdg-mime names a program for folders. Without one xdg-open would
// print its failures and try other programs; then nothing opens and the end-of-job
// notification is the sign instead. No output of either tool reaches the terminal.
class DesktopFolderOpener : public FolderOpener {
 public:
  void Open(const QString& folder) override {
    QProcess query;
    query.setStandardInputFile(QProcess::nullDevice());
    query.setStandardErrorFile(QProcess::nullDevice());
    query.start(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"),
                                             QStringLiteral("inode/directory")});
    if (!query.waitForFinished(5000)) {
      query.kill();
      query.waitForFinished(1000);
      return;
    }
    if (query.exitStatus() != QProcess::NormalExit || query.exitCode() != 0 ||
        query.readAllStandardOutput().trimmed().isEmpty())
      return;
    QProcess open;
    open.setProgram(QStringLiteral("xdg-open"));
    open.setArguments({folder});
    open.setStandardInputFile(QProcess::nullDevice());
    open.setStandardOutputFile(QProcess::nullDevice());
    open.setStandardErrorFile(QProcess::nullDevice());
    open.startDetached();
  }
};

}  // namespace

const Platform& QtPlatform() {
  static QtFilePicker files;
  static QtFolderPicker folders;
  static QtMessageBox messages;
  static DesktopFolderOpener opener;
  // Kept to the very end: the bus may still deliver to it while the program ends.
  static BusNotifier* notifier = new BusNotifier;
  static QtSettingsStore settings;
  static ListStore lists(ListStore::DefaultFolder());
  static const Platform platform{&files, &folders, &messages, &opener, notifier, &settings, &lists};
  return platform;
}

QString QtFilterFromPairs(const QString& pairs) {
  const QStringList parts = pairs.split(u'|');
  QStringList filters;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    const QString& name = parts[i];
    if (name.isEmpty()) break;  // the closing "||"
    QStringList patterns = parts[i + 1].split(u';', Qt::SkipEmptyParts);
    for (QString& p : patterns)
      if (p == QStringLiteral("*.*")) p = QStringLiteral("*");  // names without a dot too
    const QString list = patterns.join(u' ');
    // A name that already shows its patterns in brackets gets them replaced, so the
    // patterns are not listed twice.
    static const QRegularExpression shown(QStringLiteral("\\s*\\([^()]*\\)\\s*$"));
    QString base = name;
    base.remove(shown);
    filters << QStringLiteral("%1 (%2)").arg(base.trimmed(), list);
  }
  return filters.join(QStringLiteral(";;"));
}

}  // namespace tovanta::ui
