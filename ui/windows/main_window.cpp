#include "ui/windows/main_window.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <array>

#include "engine/job_record.h"
#include "profiles/job_assembly.h"
#include "ui/windows/about_box.h"
#include "ui/windows/texts.h"

namespace tovanta::ui {

using Self = MainWindow;

// The parameter lists are reached through the catalogue's id table.
static_assert(kParamListControlIds == std::array{ctl::kVideoCodec, ctl::kVideoBitRate, ctl::kFrameSize,
                                                 ctl::kFrameRate, ctl::kAudioCodec, ctl::kAudioBitRate,
                                                 ctl::kChannels, ctl::kSampleRate});

const MessageEntry<MainWindow> MainWindow::kMessageMap[] = {
    {ctl::kAddButton, Event::kClicked, &Self::OnAddFiles},
    {ctl::kAddIcon, Event::kClicked, &Self::OnAddFiles},
    {ctl::kFileList, Event::kDropFiles, &Self::OnDropFiles},
    {ctl::kDeleteButton, Event::kClicked, &Self::OnDeleteFile},
    {ctl::kDeleteIcon, Event::kClicked, &Self::OnDeleteFile},
    {ctl::kFileList, Event::kDeleteKey, &Self::OnDeleteFile},
    {ctl::kFileList, Event::kCellClick, &Self::OnGridClick},
    {ctl::kBrowseButton, Event::kClicked, &Self::OnBrowseOutputDir},
    {ctl::kConvertButton, Event::kClicked, &Self::OnConvert},
    {ctl::kConvertIcon, Event::kClicked, &Self::OnConvert},
    {ctl::kTrimButton, Event::kClicked, &Self::OnTrim},
    {ctl::kConvertType, Event::kSelChange, &Self::OnSelchangeConvertType},
    {ctl::kAboutIcon, Event::kClicked, &Self::OnAboutLabel},
    {ctl::kHelpIcon, Event::kClicked, &Self::OnAboutLabel},
    {kSelf, Event::kSysCommand, &Self::OnSysCommand},
    {ctl::kExitIcon, Event::kClicked, &Self::OnExitLabel},
    {kSelf, Event::kTimer, &Self::OnTimer},
};

MessageMap<MainWindow> MainWindow::Map() { return kMessageMap; }

MainWindow::MainWindow(const Platform& platform, QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      m_icon(QString::fromUtf8(res::IconPath(res::kIdrMainFrame))),
      m_platform(platform) {
  m_timer.setInterval(300);
  connect(&m_timer, &QTimer::timeout, this,
          [this] { Dispatch(*this, Map(), kSelf, Event::kTimer, {kMonitorTimer, 0}); });
  OnInitDialog();
}

MainWindow::~MainWindow() {
  m_timer.stop();
  if (g_processJob) g_processJob->WaitForWorker();
}

void MainWindow::OnInitDialog() {
  m_controls.Build(this, res::Dialog(res::kIddMain));
  m_controls.Wire(*this, Map());
  m_grid = m_controls.As<GridCtrl>(ctl::kFileList);
  m_outputDir = m_controls.As<QLineEdit>(ctl::kOutputDir);
  m_contact = m_controls.As<Label>(ctl::kContact);

  setWindowIcon(m_icon);

  m_grid->SetRowCount(1);
  m_grid->SetColumnCount(6);
  m_grid->SetEditable(false);
  m_grid->SetTrackFocusCell(false);
  m_grid->SetFrameFocusCell(false);
  m_grid->SetListMode(true);
  m_grid->SetSingleRowSelection(true);
  m_grid->SetFixedColumnSelection(false);
  m_grid->SetRowHeight(0, text::kRowHeight);
  m_grid->SetFixedRowCount(1);
  for (int c = 0; c < 6; ++c) {
    m_grid->SetColumnWidth(c, text::kColumnWidths[c]);
    m_grid->SetItemText(0, c, QString::fromUtf8(text::kHeaders[c]));
  }

  m_outputDir->setText(QString::fromStdString(DefaultOutputFolder()));
  m_trimRow = 0;

  m_controls.As<QRadioButton>(ctl::kIpodRadio)->setChecked(true);
  ApplyIpodPreset();

  auto* types = m_controls.As<QComboBox>(ctl::kConvertType);
  types->clear();
  for (int i = 0; i < kConversionTypeCount; ++i)
    types->insertItem(i, QString::fromStdString(GetConversionType(i).listText));
  types->setCurrentIndex(0);

  m_contact->SetLink(false).SetNotify(false).SetTextColor(QColor(0, 0, 255)).SetFontUnderline(true);
  m_controls.Get(ctl::kAddButton)->setFocus();
}

QComboBox* MainWindow::ListOf(ParamList list) const {
  return m_controls.As<QComboBox>(kParamListControlIds[list]);
}

void MainWindow::FillList(ParamList list, const ChoiceList& choices) {
  QComboBox* combo = ListOf(list);
  combo->clear();
  for (int i = 0; i < static_cast<int>(choices.entries.size()); ++i)
    combo->insertItem(i, QString::fromStdString(choices.entries[i]));
  if (!choices.entries.empty()) combo->setCurrentIndex(choices.defaultIndex);
}

void MainWindow::ApplyIpodPreset() {
  const auto& lists = IpodPresetLists();
  for (ParamList list : kIpodPresetOrder) FillList(list, lists[list]);
}

void MainWindow::OnSelchangeConvertType() {
  const ConversionType& type = GetConversionType(m_controls.As<QComboBox>(ctl::kConvertType)->currentIndex());
  for (int l = 0; l < kListCount; ++l) FillList(static_cast<ParamList>(l), type.lists[l]);
  const QString label = QString::fromStdString(type.label);
  for (int r = 1; r < m_grid->GetRowCount(); ++r) m_grid->SetItemText(r, 3, label);
  m_grid->Redraw();
}

void MainWindow::OnAboutLabel() {
  AboutBox about(this);
  about.DoModal();
}

void MainWindow::OnExitLabel() { close(); }

void MainWindow::OnSysCommand(int id) {
  if ((id & 0xFFF0) == res::kIdmAboutBox) OnAboutLabel();
}

// This platform's title bars have no window menu of their own: the window's context
// menu carries the About item instead.
void MainWindow::contextMenuEvent(QContextMenuEvent* event) {
  const QString item = QString::fromUtf8(res::String(res::kIdsAboutBox));
  if (item.isEmpty()) return;
  QMenu menu(this);
  menu.addSeparator();
  QAction* about = menu.addAction(item);
  if (menu.exec(event->globalPos()) == about)
    Dispatch(*this, Map(), kSelf, Event::kSysCommand, {res::kIdmAboutBox, 0});
}

void MainWindow::SetTimer(int id, int milliseconds) {
  if (id != kMonitorTimer) return;
  m_timer.start(milliseconds);
}

void MainWindow::KillTimer(int id) {
  if (id == kMonitorTimer) m_timer.stop();
}

void MainWindow::ShowMessage(const QString& text) { m_platform.messages->Warning(this, text); }

}  // namespace tovanta::ui
