// A guided run for the documentation's screenshots, switched on by the environment:
//   TOVANTA_SCREENSHOTS        folder the PNG files go to
//   TOVANTA_SCREENSHOT_FILES   the files to add, separated by ':'
//   TOVANTA_SCREENSHOT_OUT     output folder of the conversion
// It adds the files, trims one, converts for a few seconds, saves a picture of each
// window and quits. Without TOVANTA_SCREENSHOTS it does nothing.
#pragma once

#include <QString>
#include <QStringList>

#include "ui/platform.h"

class QWidget;

namespace tovanta::ui {

class CTovantaDlg;

class ScreenshotTour : public FilePicker, public FolderOpener {
 public:
  explicit ScreenshotTour(const Platform& platform);
  bool Active() const { return !m_dir.isEmpty(); }
  const Platform& PlatformParts() const { return m_parts; }
  void Attach(CTovantaDlg& dlg);

  std::optional<QStringList> PickFiles(QWidget*, const QString&) override { return m_files; }
  void Open(const QString&) override {}

 private:
  void Run(CTovantaDlg& dlg);
  void Save(QWidget* window, const QString& name) const;

  Platform m_parts;
  QString m_dir;
  QString m_out;
  QStringList m_files;
};

}  // namespace tovanta::ui
