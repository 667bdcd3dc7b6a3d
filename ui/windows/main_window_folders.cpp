// Whole folders in the window (the Add button's folder entry) and the choice for outputs
// that are there already.
#include <QAction>
#include <QComboBox>
#include <QMenu>
#include <QPushButton>

#include "engine/job_record.h"
#include "ui/framework/settings.h"
#include "ui/windows/main_window.h"
#include "ui/windows/texts.h"
#include "ui/windows/translation.h"

namespace tovanta::ui {

namespace {
constexpr const char* kSkipValue = "skip";
constexpr const char* kNumberValue = "number";
}  // namespace

void MainWindow::SetUpFolderControls() {
  // The Add button's context menu (the mouse's right button or the menu key) offers
  // files, as the button does, and a folder.
  m_addMenu = new QMenu(this);
  connect(m_addMenu->addAction(text::Tr(text::kAddFilesItem)), &QAction::triggered, this, &MainWindow::OnAddFiles);
  connect(m_addMenu->addAction(text::Tr(text::kAddFolderItem)), &QAction::triggered, this, &MainWindow::OnAddFolder);
  QWidget* add = m_controls.Get(ctl::kAddButton);
  add->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(add, &QWidget::customContextMenuRequested, this,
          [this, add](const QPoint& at) { m_addMenu->popup(add->mapToGlobal(at)); });

  // Numbered, the design's rule, until skipping is chosen.
  auto* ifExists = m_controls.As<QComboBox>(ctl::kIfOutputExists);
  ifExists->clear();
  ifExists->addItem(text::Tr(text::kIfExistsNumber), QString::fromUtf8(kNumberValue));
  ifExists->addItem(text::Tr(text::kIfExistsSkip), QString::fromUtf8(kSkipValue));
  ifExists->setCurrentIndex(0);
}

void MainWindow::OnAddFolder() {
  const QString folder = m_platform.folders->PickFolder(this, text::Tr(text::kAddFolderTitle));
  if (folder.isEmpty()) return;
  AddFiles({folder});
}

bool MainWindow::SkipExistingChoice() const {
  return m_controls.As<QComboBox>(ctl::kIfOutputExists)->currentData().toString() == QString::fromUtf8(kSkipValue);
}

QString MainWindow::FinishedStatusText(int index, FileState state) const {
  const ConversionJob& job = TheProcessJob();
  // The worker sized the list before any file of this job ended.
  const auto at = static_cast<size_t>(index);
  if (state == FileState::kConverted && at < job.m_skipped.size() && job.m_skipped[at])
    return text::Tr(text::kStatusSkipped);
  return FileStatusText(state);
}

}  // namespace tovanta::ui
