// The window's choices kept between runs in QSettings: organization "Tovanta",
// application "tovanta" (on this platform ~/.config/Tovanta/tovanta.conf).
#pragma once

#include <QSettings>
#include <memory>

#include "ui/framework/platform.h"

namespace tovanta::ui {

// The keys. "mainWindow/..." belongs to the window's geometry and columns.
namespace setting {
inline constexpr const char* kType = "job/type";
inline constexpr const char* kListPrefix = "job/list/";  // + the list's index, 0..7
inline constexpr const char* kOutputFolder = "job/outputFolder";
inline constexpr const char* kStopPreview = "progress/stopPreview";
inline constexpr const char* kPickerFolder = "files/lastFolder";
inline constexpr const char* kShape = "picture/shape";  // the picture shape's list position
inline constexpr const char* kParallelFiles = "job/parallelFiles";  // files at once; 0 = automatic
inline constexpr const char* kIfOutputExists = "job/ifOutputExists";  // "skip" or "number"
}  // namespace setting

class QtSettingsStore : public SettingsStore {
 public:
  QVariant Value(const QString& key) const override;
  void SetValue(const QString& key, const QVariant& value) override;
  void Sync() override;

 private:
  // Made at first use, once the application object exists.
  QSettings& Settings() const;
  mutable std::unique_ptr<QSettings> m_settings;
};

}  // namespace tovanta::ui
