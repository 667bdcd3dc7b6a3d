#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QRegularExpression>
#include <QUrl>

#include "ui/framework/platform.h"

namespace tovanta::ui {
namespace {

class QtFilePicker : public FilePicker {
 public:
  std::optional<QStringList> PickFiles(QWidget* owner, const QString& qtFilter) override {
    const QStringList files = QFileDialog::getOpenFileNames(owner, QString(), QString(), qtFilter);
    if (files.isEmpty()) return std::nullopt;
    return files;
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
};

class DesktopFolderOpener : public FolderOpener {
 public:
  void Open(const QString& folder) override { QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); }
};

}  // namespace

const Platform& QtPlatform() {
  static QtFilePicker files;
  static QtFolderPicker folders;
  static QtMessageBox messages;
  static DesktopFolderOpener opener;
  static const Platform platform{&files, &folders, &messages, &opener};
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
