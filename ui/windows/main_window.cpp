#include "ui/windows/main_window.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QSettings>
#include <algorithm>
#include <array>

#include "engine/job_record.h"
#include "profiles/job_assembly.h"
#include "profiles/picture_shape.h"
#include "ui/framework/settings.h"
#include "ui/windows/about_box.h"
#include "ui/windows/texts.h"
#include "ui/windows/translation.h"

namespace tovanta::ui {

using Self = MainWindow;

namespace {
// The entries of the files-at-once list; 0 is the automatic choice.
constexpr int kParallelChoices[] = {0, 1, 2, 4, 8};
constexpr const char* kParallelAuto = QT_TRANSLATE_NOOP("texts", "自动");
}  // namespace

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
                          Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint),
      m_icon(QString::fromUtf8(res::IconPath(res::kIdrMainFrame))),
      m_platform(platform) {
  m_timer.setInterval(300);
  connect(&m_timer, &QTimer::timeout, this,
          [this] { Dispatch(*this, Map(), kSelf, Event::kTimer, {kMonitorTimer, 0}); });
  connect(&m_workerEndTimer, &QTimer::timeout, this, &MainWindow::PollWorkerEnd);
  // The progress dialog talks to the window through signals only.
  connect(&m_dlgProgress, &ProgressDialog::stopRequested, this, &MainWindow::OnStopRequested);
  connect(&m_dlgProgress, &ProgressDialog::previewSwitched, this, [this](bool off) {
    m_stopPreview = off;
    TheProcessJob().m_bStopPreview.store(off);
  });
  connect(this, &MainWindow::progressTicked, &m_dlgProgress, &ProgressDialog::ShowProgress);
  OnInitDialog();
  LoadChoices();
  OpenKeptList();
}

MainWindow::~MainWindow() {
  // The probe threads end before the list they report to.
  m_probes.reset();
  SaveLayout();
  m_timer.stop();
  if (g_processJob) g_processJob->WaitForWorker();
}

void MainWindow::OnInitDialog() {
  // The design's size is the smallest; the file list takes what the window grows by.
  m_controls.Build(this, res::Dialog(res::kIddMain), /*fixedSize=*/false);
  m_controls.AnchorTo(ctl::kFileList);
  m_controls.Wire(*this, Map());
  m_grid = m_controls.As<GridCtrl>(ctl::kFileList);
  m_outputDir = m_controls.As<QLineEdit>(ctl::kOutputDir);
  m_contact = m_controls.As<Label>(ctl::kContact);
  // No button is the default one: Enter in the folder box, a list or the file list
  // must not run Delete (the first push button), nor any other command.
  for (QPushButton* b : findChildren<QPushButton*>()) b->setAutoDefault(false), b->setDefault(false);

  setWindowIcon(m_icon);

  m_grid->SetRowCount(1);
  m_grid->SetColumnCount(6);
  m_grid->SetEditable(false);
  m_grid->SetTrackFocusCell(false);
  m_grid->SetFrameFocusCell(false);
  m_grid->SetListMode(true);
  // Several rows at once (Shift, Ctrl, Ctrl+A) for Delete; Trim and the file
  // information work on the focus row.
  m_grid->SetSingleRowSelection(false);
  m_grid->SetFixedColumnSelection(false);
  m_grid->SetRowHeight(0, text::kRowHeight);
  m_grid->SetFixedRowCount(1);
  for (int c = 0; c < 6; ++c) {
    m_grid->SetColumnWidth(c, text::kColumnWidths[c]);
    m_grid->SetItemText(0, c, text::Tr(text::kHeaders[c]));
  }

  m_outputDir->setText(QString::fromStdString(DefaultOutputFolder()));
  m_trimRow = 0;

  m_controls.As<QRadioButton>(ctl::kIpodRadio)->setChecked(true);
  ApplyIpodPreset();

  auto* types = m_controls.As<QComboBox>(ctl::kConvertType);
  types->clear();
  for (int i = 0; i < kConversionTypeCount; ++i)
    types->insertItem(i, ProfileText(GetConversionType(i).listText));
  types->setCurrentIndex(0);

  auto* shapes = m_controls.As<QComboBox>(ctl::kPictureShape);
  shapes->clear();
  for (int i = 0; i < static_cast<int>(std::size(kShapeEntries)); ++i)
    shapes->insertItem(i, ProfileText(kShapeEntries[i].text));
  shapes->setCurrentIndex(ShapePosition(kDefaultShape));

  // Files at once: the automatic choice first (and the default: several files when each
  // leaves cores idle), then fixed numbers.
  auto* parallel = m_controls.As<QComboBox>(ctl::kParallelFiles);
  parallel->clear();
  for (int n : kParallelChoices)
    parallel->addItem(n == 0 ? text::Tr(kParallelAuto) : QString::number(n), n);
  parallel->setCurrentIndex(parallel->findData(0));

  m_contact->SetLink(false).SetNotify(false).SetTextColor(QColor(0, 0, 255)).SetFontUnderline(true);
  m_sizeTotal = new QLabel(this);
  m_sizeTotal->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  for (int l = 0; l < kListCount; ++l)
    connect(ListOf(static_cast<ParamList>(l)), &QComboBox::currentIndexChanged, this, [this] {
      UpdateSizeEstimate();
      KeepList();
    });
  UpdateSizeEstimate();
  SetUpFolderControls();
  SetTabOrder();
  FitListsToTheirTexts();
  RestoreLayout();
  m_controls.Get(ctl::kAddButton)->setFocus();
}

// The keyboard visits the controls as the eye reads the window: the list and its
// buttons, the output folder, the type and the parameter lists row by row, then the
// column at the right (picture shape, Convert, files at once).
void MainWindow::SetTabOrder() {
  static constexpr int kOrder[] = {
      ctl::kFileList,     ctl::kAddButton,    ctl::kDeleteButton,  ctl::kTrimButton,    ctl::kOutputDir,
      ctl::kIfOutputExists, ctl::kBrowseButton, ctl::kConvertType, ctl::kVideoBitRate, ctl::kFrameSize,
      ctl::kFrameRate,    ctl::kVideoCodec,   ctl::kAudioBitRate,  ctl::kChannels,      ctl::kSampleRate,
      ctl::kAudioCodec,   ctl::kPictureShape, ctl::kConvertButton, ctl::kParallelFiles};
  for (size_t i = 1; i < std::size(kOrder); ++i)
    QWidget::setTabOrder(m_controls.Get(kOrder[i - 1]), m_controls.Get(kOrder[i]));
}

void MainWindow::FitListsToTheirTexts() {
  std::array<QStringList, kListCount> texts;
  QStringList typeTexts;
  auto add = [&texts](int l, const ChoiceList& choices) {
    for (const std::string& e : choices.entries) texts[l] << ProfileText(e);
  };
  for (int l = 0; l < kListCount; ++l) add(l, IpodPresetLists()[l]);
  for (int i = 0; i < kConversionTypeCount; ++i) {
    const ConversionType& type = GetConversionType(i);
    typeTexts << ProfileText(type.listText);
    for (int l = 0; l < kListCount; ++l) add(l, type.lists[l]);
  }
  for (int l = 0; l < kListCount; ++l) {
    QComboBox* combo = ListOf(static_cast<ParamList>(l));
    m_controls.Widen(combo, ComboWidthFor(combo, texts[l]));
  }
  auto* types = m_controls.As<QComboBox>(ctl::kConvertType);
  m_controls.Widen(types, ComboWidthFor(types, typeTexts));
}

namespace {
constexpr const char* kGeometryKey = "mainWindow/geometry";
constexpr const char* kColumnsKey = "mainWindow/columns";
constexpr const char* kListWidthKey = "mainWindow/listWidth";  // the list's width the columns were for
constexpr int kVisibleColumns = 5;    // the sixth column stays hidden
constexpr int kMinPathColumn = 40;
// The settings file the window's other choices are kept in; only these keys are ours.
constexpr const char* kOrganization = "Tovanta";
constexpr const char* kApplication = "tovanta";
}  // namespace

void MainWindow::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  ApplyLayout();
}

void MainWindow::ApplyLayout() {
  if (!m_grid) return;
  const int before = m_grid->width();
  m_controls.Relayout(size());
  if (m_sizeTotal) {
    // Under the Trim button, across to the window's edge.
    const QRect trim = m_controls.Get(ctl::kTrimButton)->geometry();
    m_sizeTotal->setGeometry(trim.x() - 8, trim.bottom() + 8, width() - trim.x() + 4, trim.height());
  }
  const int grown = m_grid->width() - before;
  if (grown != 0) m_grid->SetColumnWidth(0, std::max(kMinPathColumn, m_grid->columnWidth(0) + grown));
}

void MainWindow::RestoreLayout() {
  QSettings settings(QString::fromUtf8(kOrganization), QString::fromUtf8(kApplication));
  const QByteArray geometry = settings.value(QString::fromUtf8(kGeometryKey)).toByteArray();
  if (!geometry.isEmpty() && restoreGeometry(geometry)) ApplyLayout();
  const QVariantList columns = settings.value(QString::fromUtf8(kColumnsKey)).toList();
  if (columns.size() != kVisibleColumns) return;
  // The path column was as much wider as the list was then: it takes the difference to
  // the list now, and the window's resizes from here on (to a maximised state that is
  // restored once the window is shown) add theirs. Without the list's width it keeps
  // the width the layout gave it.
  bool listKnown = false;
  const int savedList = settings.value(QString::fromUtf8(kListWidthKey)).toInt(&listKnown);
  for (int c = 0; c < kVisibleColumns; ++c) {
    bool ok = false;
    int width = columns[c].toInt(&ok);
    if (!ok || width <= 0) continue;
    if (c == 0) {
      if (!listKnown || savedList <= 0) continue;
      width = std::max(kMinPathColumn, width + m_grid->width() - savedList);
    }
    m_grid->SetColumnWidth(c, width);
  }
}

void MainWindow::SaveLayout() const {
  if (!m_grid) return;
  QSettings settings(QString::fromUtf8(kOrganization), QString::fromUtf8(kApplication));
  settings.setValue(QString::fromUtf8(kGeometryKey), saveGeometry());
  QVariantList columns;
  for (int c = 0; c < kVisibleColumns; ++c) columns << m_grid->columnWidth(c);
  settings.setValue(QString::fromUtf8(kColumnsKey), columns);
  settings.setValue(QString::fromUtf8(kListWidthKey), m_grid->width());
}

QComboBox* MainWindow::ListOf(ParamList list) const {
  return m_controls.As<QComboBox>(kParamListControlIds[list]);
}

void MainWindow::FillList(ParamList list, const ChoiceList& choices) {
  QComboBox* combo = ListOf(list);
  combo->clear();
  for (int i = 0; i < static_cast<int>(choices.entries.size()); ++i)
    combo->insertItem(i, ProfileText(choices.entries[i]));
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
  UpdateSizeEstimate();
  KeepList();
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
// It also empties the file list in one step.
void MainWindow::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  QAction* clear = menu.addAction(text::Tr(text::kClearList));
  clear->setEnabled(m_grid->GetRowCount() > 1);
  QAction* about = nullptr;
  const QString item = TemplateText(res::String(res::kIdsAboutBox));
  if (!item.isEmpty()) {
    menu.addSeparator();
    about = menu.addAction(item);
  }
  QAction* chosen = menu.exec(event->globalPos());
  if (chosen == clear) OnClearList();
  else if (chosen && chosen == about) Dispatch(*this, Map(), kSelf, Event::kSysCommand, {res::kIdmAboutBox, 0});
}

// Enter and Return end here whichever control passed them on; Esc still closes.
void MainWindow::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

void MainWindow::OnTerminationSignal() {
  m_quitting = true;
  if (m_dlgProgress.IsRunning()) OnStopRequested();
  else if (g_processJob) g_processJob->m_bStop.store(true);  // a stopped file still finishing
  close();
}

// The stored choices go over what the start-up preset filled in. A type or list
// position outside what the window now offers is left as the preset set it.
void MainWindow::LoadChoices() {
  SettingsStore* store = m_platform.settings;
  if (!store) return;
  bool ok = false;
  auto* types = m_controls.As<QComboBox>(ctl::kConvertType);
  const int type = store->Value(QString::fromUtf8(setting::kType)).toInt(&ok);
  if (ok && type >= 0 && type < types->count() && type != types->currentIndex()) {
    types->setCurrentIndex(type);
    OnSelchangeConvertType();
  }
  for (int l = 0; l < kListCount; ++l) {
    QComboBox* combo = ListOf(static_cast<ParamList>(l));
    const int at = store->Value(QString::fromUtf8(setting::kListPrefix) + QString::number(l)).toInt(&ok);
    if (ok && at >= 0 && at < combo->count()) combo->setCurrentIndex(at);
  }
  const QVariant folder = store->Value(QString::fromUtf8(setting::kOutputFolder));
  if (folder.isValid() && !folder.toString().isEmpty()) m_outputDir->setText(folder.toString());
  auto* shapes = m_controls.As<QComboBox>(ctl::kPictureShape);
  const int shape = store->Value(QString::fromUtf8(setting::kShape)).toInt(&ok);
  if (ok && shape >= 0 && shape < shapes->count()) shapes->setCurrentIndex(shape);
  auto* parallel = m_controls.As<QComboBox>(ctl::kParallelFiles);
  const int atOnce = store->Value(QString::fromUtf8(setting::kParallelFiles)).toInt(&ok);
  if (ok && parallel->findData(atOnce) >= 0) parallel->setCurrentIndex(parallel->findData(atOnce));
  auto* ifExists = m_controls.As<QComboBox>(ctl::kIfOutputExists);
  const int ifExistsAt = ifExists->findData(store->Value(QString::fromUtf8(setting::kIfOutputExists)).toString());
  if (ifExistsAt >= 0) ifExists->setCurrentIndex(ifExistsAt);
  m_stopPreview = store->Value(QString::fromUtf8(setting::kStopPreview)).toBool();
  m_pickerFolder = store->Value(QString::fromUtf8(setting::kPickerFolder)).toString();
}

void MainWindow::SaveChoices() {
  SettingsStore* store = m_platform.settings;
  if (!store) return;
  store->SetValue(QString::fromUtf8(setting::kType), m_controls.As<QComboBox>(ctl::kConvertType)->currentIndex());
  for (int l = 0; l < kListCount; ++l)
    store->SetValue(QString::fromUtf8(setting::kListPrefix) + QString::number(l),
                    ListOf(static_cast<ParamList>(l))->currentIndex());
  store->SetValue(QString::fromUtf8(setting::kOutputFolder), m_outputDir->text());
  store->SetValue(QString::fromUtf8(setting::kShape), m_controls.As<QComboBox>(ctl::kPictureShape)->currentIndex());
  store->SetValue(QString::fromUtf8(setting::kParallelFiles), ParallelFilesChoice());
  store->SetValue(QString::fromUtf8(setting::kIfOutputExists),
                  m_controls.As<QComboBox>(ctl::kIfOutputExists)->currentData().toString());
  store->SetValue(QString::fromUtf8(setting::kStopPreview), m_stopPreview);
  if (!m_pickerFolder.isEmpty()) store->SetValue(QString::fromUtf8(setting::kPickerFolder), m_pickerFolder);
  store->Sync();
}

int MainWindow::ParallelFilesChoice() const {
  return m_controls.As<QComboBox>(ctl::kParallelFiles)->currentData().toInt();
}

void MainWindow::done(int result) {
  // A probe under way is dropped; a Convert waiting for it ends.
  if (m_convertWaiting) {
    m_convertWaiting = false;
    setWindowTitle(m_titleBeforeWait);
    m_titleBeforeWait = QString();
  }
  if (m_probes) m_probes->Cancel();
  m_rejected.clear();
  OnProbesDone();
  CloseKeptList();
  m_restoring.clear();
  SaveChoices();
  QDialog::done(result);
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
