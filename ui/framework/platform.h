// The system dialogs and services the windows use, behind small interfaces so that a
// test can stand in for them.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <optional>

class QWidget;

namespace tovanta::ui {

class ListStore;

class FilePicker {
 public:
  virtual ~FilePicker() = default;
  // Several files may be picked; nullopt when the user cancels.
  virtual std::optional<QStringList> PickFiles(QWidget* owner, const QString& qtFilter) = 0;
  // The same, starting in `folder` (empty: the picker's own choice). A picker without
  // a start folder of its own picks as above.
  virtual std::optional<QStringList> PickFilesIn(QWidget* owner, const QString& qtFilter, const QString& folder) {
    (void)folder;
    return PickFiles(owner, qtFilter);
  }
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
  // A question with Yes and No; true for Yes. A box that cannot ask answers No.
  virtual bool Question(QWidget* owner, const QString& text) {
    (void)owner, (void)text;
    return false;
  }
};

class FolderOpener {
 public:
  virtual ~FolderOpener() = default;
  // Shows the folder in the desktop's file browser; the result is not looked at.
  virtual void Open(const QString& folder) = 0;
};

class Notifier {
 public:
  virtual ~Notifier() = default;
  // A desktop notification with one action named `actionLabel`; `act` runs when the
  // user picks it. Without a notification service nothing happens and nothing is said.
  virtual void Notify(const QString& summary, const QString& body, const QString& actionLabel,
                      std::function<void()> act) = 0;
};

// The window's choices kept between runs.
class SettingsStore {
 public:
  virtual ~SettingsStore() = default;
  // An invalid value when the key was never stored.
  virtual QVariant Value(const QString& key) const = 0;
  virtual void SetValue(const QString& key, const QVariant& value) = 0;
  // Writes what was set to lasting storage.
  virtual void Sync() = 0;
};

// A null notifier, settings store or list store: no notification is sent, nothing is kept.
struct Platform {
  FilePicker* files;
  FolderPicker* folders;
  MessageBox* messages;
  FolderOpener* opener;
  Notifier* notifier = nullptr;
  SettingsStore* settings = nullptr;
  // Where the window keeps its list while it runs; null: nowhere.
  ListStore* lists = nullptr;
};

// The Qt and desktop implementations.
const Platform& QtPlatform();

// "Text|*.a;*.b|...||" filter lists turned into Qt's "Text (*.a *.b);;..." form.
QString QtFilterFromPairs(const QString& pairs);

}  // namespace tovanta::ui
