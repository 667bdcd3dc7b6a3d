// The system dialogs and services the windows use, behind small interfaces so that a
// test can stand in for them.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

class QWidget;

namespace tovanta::ui {

class FilePicker {
 public:
  virtual ~FilePicker() = default;
  // Several files may be picked; nullopt when the user cancels.
  virtual std::optional<QStringList> PickFiles(QWidget* owner, const QString& qtFilter) = 0;
};

class FolderPicker {
 public:
  virtual ~FolderPicker() = default;
  // The picked folder's path; an empty text when the user cancels.
  virtual QString PickFolder(QWidget* owner, const QString& title) = 0;
};

class MessageBox {
 public:
  virtual ~MessageBox() = default;
  // The application's message: its name as caption, one OK button, the warning icon.
  virtual void Warning(QWidget* owner, const QString& text) = 0;
};

class FolderOpener {
 public:
  virtual ~FolderOpener() = default;
  // Shows the folder in the desktop's file browser; the result is not looked at.
  virtual void Open(const QString& folder) = 0;
};

struct Platform {
  FilePicker* files;
  FolderPicker* folders;
  MessageBox* messages;
  FolderOpener* opener;
};

// The Qt and desktop implementations.
const Platform& QtPlatform();

// "Text|*.a;*.b|...||" filter lists turned into Qt's "Text (*.a *.b);;..." form.
QString QtFilterFromPairs(const QString& pairs);

}  // namespace tovanta::ui
