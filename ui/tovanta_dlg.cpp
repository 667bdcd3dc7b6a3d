/*
 * Builds the main window from a dialog resource and routes its events through one table of control
 * number, event and handler. The constructor runs OnInitDialog, which builds the controls, wires
 * them to the table and then fills them. The parameter lists start from the iPod preset and are
 * refilled whenever the conversion type changes. Events of the window itself, such as timer ticks
 * and the About command, are dispatched by hand through the same table.
 */
#include "ui/tovanta_dlg.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>

#include "engine/job_record.h"
#include "profiles/job_assembly.h"
#include "ui/about_dialog.h"
#include "ui/texts.h"

namespace tovanta::ui {

using Self = CTovantaDlg;

// Number and event together choose the handler: grid 1017 has separate entries for dropped files,
// the delete key and cell clicks. Several controls may share a handler, as 1004 and 1053 do for
// OnConvert. A new control needs an entry here to be handled through this table.
const MessageEntry<CTovantaDlg> CTovantaDlg::kMessageMap[] = {
    {1000, Event::kClicked, &Self::OnAddFiles},
    {1048, Event::kClicked, &Self::OnAddFiles},
    {1017, Event::kDropFiles, &Self::OnDropFiles},
    {1002, Event::kClicked, &Self::OnDeleteFile},
    {1049, Event::kClicked, &Self::OnDeleteFile},
    {1017, Event::kDeleteKey, &Self::OnDeleteFile},
    {1017, Event::kCellClick, &Self::OnGridClick},
    {1005, Event::kClicked, &Self::OnBrowseOutputDir},
    {1004, Event::kClicked, &Self::OnConvert},
    {1053, Event::kClicked, &Self::OnConvert},
    {1001, Event::kClicked, &Self::OnTrim},
    {1059, Event::kSelChange, &Self::OnSelchangeConvertType},
    {1052, Event::kClicked, &Self::OnAboutLabel},
    {1054, Event::kClicked, &Self::OnAboutLabel},
    {kSelf, Event::kSysCommand, &Self::OnSysCommand},
    {1051, Event::kClicked, &Self::OnExitLabel},
    {kSelf, Event::kTimer, &Self::OnTimer},
};

MessageMap<CTovantaDlg> CTovantaDlg::Map() { return kMessageMap; }

CTovantaDlg::CTovantaDlg(const Platform& platform, QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      m_hIcon(QString::fromUtf8(res::IconPath(res::kIdrMainFrame))),
      m_platform(platform) {
  // Only sets a default interval; the timer does not run until SetTimer starts it, with an
  // interval of its own.
  m_timer.setInterval(300);
  // The 1 is the timer id, the same one that SetTimer and KillTimer accept.
  connect(&m_timer, &QTimer::timeout, this, [this] { Dispatch(*this, Map(), kSelf, Event::kTimer, {1, 0}); });
  OnInitDialog();
}

CTovantaDlg::~CTovantaDlg() {
  // Ticks stop first, then the worker is waited for while the window's members still exist.
  m_timer.stop();
  if (g_processJob) g_processJob->WaitForWorker();
}

void CTovantaDlg::OnInitDialog() {
  // Build must come first, since the lookups by number below need the controls to exist.
  m_controls.Build(this, res::Dialog(res::kIddMain));
  m_controls.Wire(*this, Map());
  m_Grid = m_controls.As<GridCtrl>(1017);
  m_editOutputDir = m_controls.As<QLineEdit>(1003);
  m_btnConvert = m_controls.As<QPushButton>(1004);
  m_lblContact = m_controls.As<Label>(1029);

  setWindowIcon(m_hIcon);

  m_Grid->SetRowCount(1);
  m_Grid->SetColumnCount(6);
  m_Grid->SetEditable(false);
  m_Grid->SetTrackFocusCell(false);
  m_Grid->SetFrameFocusCell(false);
  m_Grid->SetListMode(true);
  m_Grid->SetSingleRowSelection(true);
  m_Grid->SetFixedColumnSelection(false);
  m_Grid->SetRowHeight(0, text::kRowHeight);
  // Row 0 is the fixed header, so file rows start at 1.
  m_Grid->SetFixedRowCount(1);
  for (int c = 0; c < 6; ++c) {
    m_Grid->SetColumnWidth(c, text::kColumnWidths[c]);
    m_Grid->SetItemText(0, c, QString::fromUtf8(text::kHeaders[c]));
  }

  m_editOutputDir->setText(QString::fromStdString(DefaultOutputFolder()));
  // 0 is the header's row, so no file is meant yet.
  m_nTrimRow = 0;

  m_controls.As<QRadioButton>(1006)->setChecked(true);
  ApplyIpodPreset();

  auto* types = m_controls.As<QComboBox>(1059);
  types->clear();
  for (int i = 0; i < kConversionTypeCount; ++i)
    types->insertItem(i, QString::fromStdString(GetConversionType(i).listText));
  types->setCurrentIndex(0);

  m_lblContact->SetLink(false).SetNotify(false).SetTextColor(QColor(0, 0, 255)).SetFontUnderline(true);
  m_controls.Get(1000)->setFocus();
}

// The enum value is the index into the table of control numbers, so the two must keep the same
// order.
QComboBox* CTovantaDlg::ListOf(ParamList list) const {
  return m_controls.As<QComboBox>(kParamListControlIds[list]);
}

void CTovantaDlg::FillList(ParamList list, const ChoiceList& choices) {
  QComboBox* combo = ListOf(list);
  combo->clear();
  for (int i = 0; i < static_cast<int>(choices.entries.size()); ++i)
    combo->insertItem(i, QString::fromStdString(choices.entries[i]));
  // Inserting into an empty box selects entry 0, so the default is set after the loop: with three
  // entries and default 2, the box ends on the third. An empty list leaves nothing selected.
  if (!choices.entries.empty()) combo->setCurrentIndex(choices.defaultIndex);
}

// Fills only the lists named in kIpodPresetOrder, in that order; other lists keep what they hold.
void CTovantaDlg::ApplyIpodPreset() {
  const auto& lists = IpodPresetLists();
  for (ParamList list : kIpodPresetOrder) FillList(list, lists[list]);
}

// Refills every parameter list, so choices made there give way to the new type's defaults. The
// type applies to the whole batch: with a row count of 3, rows 1 and 2 both get its label in
// column 3.
void CTovantaDlg::OnSelchangeConvertType() {
  const ConversionType& type = GetConversionType(m_controls.As<QComboBox>(1059)->currentIndex());
  for (int l = 0; l < kListCount; ++l) FillList(static_cast<ParamList>(l), type.lists[l]);
  const QString label = QString::fromStdString(type.label);
  for (int r = 1; r < m_Grid->GetRowCount(); ++r) m_Grid->SetItemText(r, 3, label);
  m_Grid->Redraw();
}

void CTovantaDlg::OnAboutLabel() {
  CAboutDialog about(this);
  about.DoModal();
}

void CTovantaDlg::OnExitLabel() { close(); }

void CTovantaDlg::OnSysCommand(int id) {
  // The low four bits are masked off before the comparison, so 0x0010 and 0x0013 count as one
  // command. The About id must have those bits clear, or it would never match.
  if ((id & 0xFFF0) == res::kIdmAboutBox) OnAboutLabel();
}

// This platform's title bars have no window menu of their own: the window's context
// menu carries the About item instead.
void CTovantaDlg::contextMenuEvent(QContextMenuEvent* event) {
  const QString item = QString::fromUtf8(res::String(res::kIdsAboutBox));
  if (item.isEmpty()) return;
  QMenu menu(this);
  menu.addSeparator();
  QAction* about = menu.addAction(item);
  // exec gives null when the menu is dismissed, which never equals the item, so nothing is
  // dispatched then.
  if (menu.exec(event->globalPos()) == about)
    Dispatch(*this, Map(), kSelf, Event::kSysCommand, {res::kIdmAboutBox, 0});
}

void CTovantaDlg::SetTimer(int id, int milliseconds) {
  if (id != 1) return;
  // Starting a timer that already runs restarts it with the new interval.
  m_timer.start(milliseconds);
}

void CTovantaDlg::KillTimer(int id) {
  if (id == 1) m_timer.stop();
}

void CTovantaDlg::ShowMessage(const QString& text) { m_platform.messages->Warning(this, text); }

}  // namespace tovanta::ui
