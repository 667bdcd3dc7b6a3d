// The original design's names of the windows, kept for callers.
#pragma once

#include "ui/windows/about_box.h"
#include "ui/windows/application.h"
#include "ui/windows/main_window.h"
#include "ui/windows/progress_dialog.h"
#include "ui/windows/trim_dialog.h"

namespace tovanta::ui {

using CTovantaDlg = MainWindow;
using RADAdedivoViz = ProgressDialog;
using CAboutDlg = TrimDialog;
using CAboutDialog = AboutBox;
using CTovantaApp = Application;

}  // namespace tovanta::ui
