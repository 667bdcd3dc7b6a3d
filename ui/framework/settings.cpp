/*
 * Passes reads, writes and syncs of keyed values to one QSettings object, which the first call
 * creates and later calls, const ones included, reuse.
 */
#include "ui/framework/settings.h"

namespace tovanta::ui {

QSettings& QtSettingsStore::Settings() const {
  if (!m_settings) m_settings = std::make_unique<QSettings>(QStringLiteral("Tovanta"), QStringLiteral("tovanta"));
  return *m_settings;
}

QVariant QtSettingsStore::Value(const QString& key) const { return Settings().value(key); }

void QtSettingsStore::SetValue(const QString& key, const QVariant& value) { Settings().setValue(key, value); }

void QtSettingsStore::Sync() { Settings().sync(); }

}  // namespace tovanta::ui
