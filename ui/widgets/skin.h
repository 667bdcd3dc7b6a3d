// The common look of the windows. A skin file, when present, is a Qt style sheet
// that every dialog takes; without one the windows keep the plain common style.
#pragma once

#include <QString>

namespace tovanta::ui {

class Skin {
 public:
  // Gives the application the common style (tooltips after 200 ms).
  static void Init(const QString& appName);
  // Reads the skin file; false when it cannot be read (start-up goes on).
  static bool LoadSkinFile(const QString& path);
  // Applies the loaded skin to every dialog; false when no skin is loaded.
  static bool SetDialogSkin(const QString& name);
  static void Exit();
  static QString LoadedSheet();
};

}  // namespace tovanta::ui
