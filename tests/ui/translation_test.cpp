// The language of the windows. Each run starts in the language named on its command
// line (en, de, zh, zh_TW or c), set in the environment before QApplication, as a user's
// session would set it: English and every other language but Chinese show English
// everywhere, Chinese and the C locale show the source texts unchanged, and Qt's own
// buttons follow the same language.
#include <QAbstractButton>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <cstdlib>
#include <cstring>
#include <tuple>

#include "engine/job_record.h"
#include "profiles/catalogue.h"
#include "profiles/picture_shape.h"
#include "ui/widgets/grid_ctrl.h"
#include "ui/windows/about_box.h"
#include "ui/windows/main_window.h"
#include "ui/windows/translation.h"
#include "ui/windows/trim_dialog.h"
#include "ui_test_support.h"

using namespace tovanta;
using namespace tovanta::ui;

namespace {

bool HasChinese(const QString& s) {
  static const QRegularExpression cjk(QStringLiteral("[\\x{3000}-\\x{303F}\\x{4E00}-\\x{9FFF}\\x{FF00}-\\x{FFEF}]"));
  return s.contains(cjk);
}

// Every text a user can see or hear on `root` and its children: captions, titles,
// tips, accessible names, list entries and file list cells.
QStringList ShownTexts(QWidget* root) {
  QStringList texts;
  QList<QWidget*> widgets = root->findChildren<QWidget*>();
  widgets.prepend(root);
  for (QWidget* w : widgets) {
    texts << w->windowTitle() << w->toolTip() << w->accessibleName();
    if (auto* l = qobject_cast<QLabel*>(w)) texts << l->text();
    if (auto* b = qobject_cast<QAbstractButton*>(w)) texts << b->text();
    if (auto* g = qobject_cast<QGroupBox*>(w)) texts << g->title();
    if (auto* c = qobject_cast<QComboBox*>(w))
      for (int i = 0; i < c->count(); ++i) texts << c->itemText(i);
    if (auto* grid = qobject_cast<GridCtrl*>(w))
      for (int r = 0; r < grid->GetRowCount(); ++r)
        for (int col = 0; col < grid->GetColumnCount(); ++col)
          texts << grid->GetItemText(r, col) << grid->GetItemTip(r, col);
  }
  texts.removeAll(QString());
  return texts;
}

void ExpectNoChinese(QWidget* root, const char* what) {
  QStringList chinese;
  for (const QString& t : ShownTexts(root))
    if (HasChinese(t)) chinese << t;
  QVERIFY2(chinese.isEmpty(), qPrintable(QString::fromUtf8(what) + ": " + chinese.join(" | ")));
}

// The text of the OK button of the program's warning message, as Qt makes it.
QString MessageOkText(QWidget* owner) {
  QString ok;
  test::WhileModal(
      [&](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal)) ok = box->button(QMessageBox::Ok)->text();
        modal->close();
      },
      [&] { QtPlatform().messages->Warning(owner, QStringLiteral("x")); });
  return ok.remove(u'&');
}

// A clip whose name holds "%1" and "%2": a line that shows the name must not fill
// them in.
QString MakeNamedClip(const QTemporaryDir& dir) {
  return test::MakeAvClip(QDir(dir.path()), QStringLiteral("clip %1 %2.mp4"), 1);
}

// Shows the progress window over `w` and runs one monitor tick for file 1 of 1 at
// `percent` (-1: still starting).
void Tick(MainWindow& w, int percent) {
  ConversionJob& job = TheProcessJob();
  job.m_nFileCount = 1;
  job.SetFileSlot(0, FileProgressSlot{percent < 0 ? FileState::kSettingUp : FileState::kConverting, percent, 0, 1});
  job.m_bStop.store(false);
  w.OnTimer(MainWindow::kMonitorTimer);
}

void EndTicks(MainWindow& w) {
  ConversionJob& job = TheProcessJob();
  job.m_nFileCount = 0;
  job.ResetFileSlots(kMaxFiles);
  w.Progress().Window()->hide();
}

// Every form the progress lines, the status words and the file information take, as
// the window words them: (what, text).
QList<QPair<QString, QString>> FigureTexts() {
  QList<QPair<QString, QString>> texts;
  const QStringList names{QStringLiteral("/v/a.mp4"), QStringLiteral("/v/b %1.mkv")};
  MonitorTick tick;
  tick.fileCount = 2;
  for (auto [line, index, percent] : {std::tuple{MonitorTick::FileLine::kSettingUp, 0, 0},
                                      std::tuple{MonitorTick::FileLine::kPercent, 1, 45},
                                      std::tuple{MonitorTick::FileLine::kPercent, 2, 100}}) {
    tick.fileLine = line;
    tick.fileIndex = index;
    tick.filePercent = percent;
    texts << qMakePair(QStringLiteral("file line %1 %2").arg(index).arg(percent), FileLineText(tick, names));
  }
  for (int ended : {0, 1, 2}) {
    tick.filesEnded = ended;
    texts << qMakePair(QStringLiteral("job line %1").arg(ended), TotalLineText(tick));
  }
  for (FileState state : {FileState::kConverted, FileState::kFailed, FileState::kStopped, FileState::kWaiting})
    texts << qMakePair(QStringLiteral("status %1").arg(static_cast<int>(state)), FileStatusText(state));
  texts << qMakePair(QStringLiteral("stopped tip"), StoppedTipText(17.6, 70.0, "/o/long.partial.mp4"));
  for (const FileInfo& info : {FileInfo{25.0, 65, 720, 576}, FileInfo{0.0, -1, 0, 0}}) {
    texts << qMakePair(QStringLiteral("rate %1").arg(info.frameRate), FileRateText(info));
    texts << qMakePair(QStringLiteral("size %1").arg(info.width), FileSizeText(info));
  }
  for (std::optional<int32_t> left : {std::optional<int32_t>(83), std::optional<int32_t>()})
    texts << qMakePair(QStringLiteral("time left %1").arg(left.value_or(-1)), TimeLeftText(left));
  tick.runningFiles = {{1, 45}, {0, -1}};
  for (const QString& line : RunningFileLines(tick, names)) texts << qMakePair(QStringLiteral("running file"), line);
  return texts;
}

}  // namespace

class EnglishTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QVERIFY(EnglishChosen()); }

  // Every entry of the .ts is finished, English, and reaches the program through the
  // embedded translation.
  void everyTranslationIsFinishedAndLoaded() {
    QFile ts(QStringLiteral(TS_FILE));
    QVERIFY(ts.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&ts);
    QString context, source;
    bool numerus = false;
    int checked = 0;
    QStringList faults;
    while (!xml.atEnd()) {
      if (xml.readNext() != QXmlStreamReader::StartElement) continue;
      if (xml.name() == u"name") context = xml.readElementText();
      else if (xml.name() == u"message") numerus = xml.attributes().value(QStringLiteral("numerus")) == u"yes";
      else if (xml.name() == u"source") source = xml.readElementText();
      else if (xml.name() == u"translation") {
        const bool unfinished = !xml.attributes().value(QStringLiteral("type")).isEmpty();
        // A counted text has its English singular and plural, chosen by the count.
        QStringList forms;
        if (numerus) {
          while (xml.readNextStartElement()) forms << xml.readElementText();
        } else {
          forms << xml.readElementText();
        }
        const QByteArray c = context.toUtf8(), src = source.toUtf8();
        bool fault = unfinished || forms.size() != (numerus ? 2 : 1);
        for (int i = 0; i < forms.size(); ++i) {
          const QString loaded = QCoreApplication::translate(c.constData(), src.constData(), nullptr, numerus ? i + 1 : -1);
          fault = fault || forms[i].isEmpty() || HasChinese(forms[i]) || loaded != forms[i];
        }
        if (fault) faults << context + "/" + source;
        ++checked;
      }
    }
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    QVERIFY(checked > 50);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(" | ")));
  }

  // Every template text and every list entry of every conversion type has English.
  void everyTemplateTextAndListEntryHasEnglish() {
    QStringList chinese;
    auto check = [&](const char* text, const QString& shown) {
      if (text && HasChinese(shown)) chinese << QString::fromUtf8(text);
    };
    for (int id : {res::kIddMain, res::kIddTrim, res::kIddProgress, res::kIddAbout}) {
      const res::DialogTemplate& d = res::Dialog(id);
      check(d.caption, TemplateText(d.caption));
      for (const res::ControlTemplate& c : d.controls) {
        check(c.text, TemplateText(c.text));
        if (c.accessible) check(c.accessible, TemplateText(c.accessible));
        if (c.tooltip) check(c.tooltip, TemplateText(c.tooltip));
      }
    }
    for (int t = 0; t < kConversionTypeCount; ++t) {
      const ConversionType& type = GetConversionType(t);
      check(type.listText.c_str(), ProfileText(type.listText));
      for (const ChoiceList& list : type.lists)
        for (const std::string& e : list.entries) check(e.c_str(), ProfileText(e));
    }
    for (const ShapeEntry& e : kShapeEntries) check(e.text, ProfileText(e.text));
    QVERIFY2(chinese.isEmpty(), qPrintable(chinese.join(" | ")));
  }

  void windowsShowEnglishOnly() {
    QTemporaryDir dir;
    const QString clip = MakeNamedClip(dir);
    QVERIFY(!clip.isEmpty());
    test::FakePlatform fake;
    MainWindow w(fake.Parts());
    w.show();
    QCOMPARE(qobject_cast<QAbstractButton*>(w.Control(ctl::kAddButton))->text(), QStringLiteral("&Add"));
    QCOMPARE(w.ListOf(kListFrameRate)->itemText(0), QStringLiteral("Keep original"));
    QCOMPARE(w.Grid()->GetItemText(0, 0), QStringLiteral("Source file"));

    // Messages made in profiles/ and in the windows.
    w.OnConvert();
    w.OnTrim();
    QCOMPARE(fake.messages, QStringList({QStringLiteral("Please add some video files first!"),
                                         QStringLiteral("Please select the video file to trim first!")}));

    fake.nextFiles = QStringList{clip};
    const QString title = w.windowTitle();
    w.OnAddFiles();
    // The title while the file is read, and the files-at-once list.
    QCOMPARE(w.windowTitle(), QStringLiteral("Reading files… - ") + title);
    QCOMPARE(qobject_cast<QComboBox*>(w.Control(ctl::kParallelFiles))->itemText(0), QStringLiteral("Auto"));
    test::WaitForProbes(w);
    QCOMPARE(w.windowTitle(), title);
    QCOMPARE(w.Grid()->GetRowCount(), 2);
    QCOMPARE(w.Grid()->GetItemText(1, 4), QStringLiteral("Ready"));
    QCOMPARE(qobject_cast<QLabel*>(w.Control(ctl::kFileInfoSize))->text(), QStringLiteral("Width:160      Height:120"));
    auto* types = qobject_cast<QComboBox*>(w.Control(ctl::kConvertType));
    for (int t = 0; t < types->count(); ++t) {
      types->setCurrentIndex(t);
      w.OnSelchangeConvertType();
      ExpectNoChinese(&w, "main window");
    }

    TrimDialog trim({clip, w.Grid()->GetItemText(1, 1), w.Grid()->GetItemText(1, 2), w.Grid()->GetItemText(1, 5)}, &w);
    trim.show();
    ExpectNoChinese(&trim, "trim dialog");
    trim.hide();

    AboutBox about(&w);
    about.show();
    QCOMPARE(about.windowTitle(), QStringLiteral("About Tovanta"));
    ExpectNoChinese(&about, "about box");
    about.hide();

    w.Progress().Create(&w);
    w.Progress().SetFileLines(2);
    w.Progress().Window()->show();
    Tick(w, -1);
    QCOMPARE(w.Progress().ShownFileLine(), "Converting " + clip + ":   starting...");
    QCOMPARE(w.Progress().ShownTimeLeft(), QStringLiteral("Time left --:--:--"));
    QCOMPARE(w.Progress().ShownRunningLines(), QStringList{QFileInfo(clip).fileName() + ": starting..."});
    ExpectNoChinese(w.Progress().Window(), "progress dialog");
    Tick(w, 45);
    QCOMPARE(w.Progress().ShownFileLine(), "Converting " + clip + ":   45% done");
    QCOMPARE(w.Progress().ShownTotalLine(), QStringLiteral("0 files done of 1"));
    ExpectNoChinese(w.Progress().Window(), "progress dialog");
    TheProcessJob().m_nFileCount = 2;
    TheProcessJob().SetFileSlot(0, FileProgressSlot{FileState::kConverted, 100, 1, 1});
    w.OnTimer(MainWindow::kMonitorTimer);
    QCOMPARE(w.Progress().ShownTotalLine(), QStringLiteral("1 file done of 2"));
    EndTicks(w);

    // The bit rates are in kilobits a second, and the window's context menu names its item.
    for (int id : {ctl::kVideoBitRate, ctl::kAudioBitRate})
      QCOMPARE(w.Control(id)->accessibleName(), QStringLiteral("Bit rate (kbit/s)"));
    QCOMPARE(TemplateText(res::String(res::kIdsAboutBox)), QStringLiteral("&About Tovanta…"));

    QCOMPARE(MessageOkText(&w), QStringLiteral("OK"));
  }

  // The main window's captions and the entries of its lists fit their controls in
  // English too.
  void englishTextsFitTheMainWindow() {
    test::FakePlatform fake;
    MainWindow w(fake.Parts());
    QStringList cut;
    for (QLabel* l : w.findChildren<QLabel*>())
      if (!l->text().isEmpty() && l->fontMetrics().horizontalAdvance(l->text()) > l->contentsRect().width())
        cut << l->text();
    for (QComboBox* c : w.findChildren<QComboBox*>())
      for (int i = 0; i < c->count(); ++i)
        if (c->fontMetrics().horizontalAdvance(c->itemText(i)) > test::TextRoom(c)) cut << c->itemText(i);
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(" | ")));
  }

  // Every form of the progress lines, the status words and the file figures is
  // translated: none shows a Chinese character, and the figures and names are in.
  void progressAndFileFiguresAreTranslated() {
    const QList<QPair<QString, QString>> texts = FigureTexts();
    for (const auto& [what, text] : texts) QVERIFY2(!text.isEmpty() && !HasChinese(text), qPrintable(what + ": " + text));
    const QStringList expected{"Converting /v/a.mp4:   starting...", "Converting /v/b %1.mkv:   45% done",
                               "Converting :   100% done", "0 files done of 2", "1 file done of 2", "2 files done of 2",
                               "Done", "Failed", "Stopped", "Ready", "Stopped at 00:00:17 of 00:01:10\n/o/long.partial.mp4",
                               "FPS:25.00  Length:00:01:05",
                               "Width:720      Height:576", "FPS: 0.00  Length:--:--:--", "Width:0      Height:0",
                               "Time left 00:01:23", "Time left --:--:--", "b %1.mkv: 45%", "a.mp4: starting..."};
    QCOMPARE(texts.size(), expected.size());
    for (int i = 0; i < texts.size(); ++i) QCOMPARE(texts[i].second, expected[i]);
  }

  // The English buttons have key letters of their own, once each per window, and the
  // list is named as a list.
  void keyLettersAndNamesInEnglish() {
    test::FakePlatform fake;
    MainWindow w(fake.Parts());
    TrimDialog trim({}, &w);
    AboutBox about(&w);
    w.Progress().Create(&w);
    const QList<QWidget*> windows{&w, &trim, &about, w.Progress().Window()};
    for (QWidget* window : windows) {
      const QStringList faults = test::MnemonicFaults(window);
      QVERIFY2(faults.isEmpty(), qPrintable(faults.join("; ")));
    }
    w.Progress().Window()->hide();
    QCOMPARE(qobject_cast<QAbstractButton*>(w.Control(ctl::kBrowseButton))->text(), QStringLiteral("&Browse"));
    QCOMPARE(w.Grid()->accessibleName(), QStringLiteral("File list"));
    QCOMPARE(w.Control(ctl::kDeleteButton)->accessibleName(), QStringLiteral("Delete"));
  }
};

class ChineseTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QVERIFY(!EnglishChosen()); }

  void windowsShowTheSourceTexts() {
    QTemporaryDir dir;
    const QString clip = MakeNamedClip(dir);
    QVERIFY(!clip.isEmpty());
    test::FakePlatform fake;
    MainWindow w(fake.Parts());
    w.show();
    QCOMPARE(w.windowTitle(), QStringLiteral("Tovanta v4.0"));
    QCOMPARE(qobject_cast<QAbstractButton*>(w.Control(ctl::kAddButton))->text(), QStringLiteral("添加(&A)"));
    QCOMPARE(w.Control(ctl::kAddIcon)->toolTip(), QStringLiteral("单击添加视频文件"));
    QCOMPARE(w.ListOf(kListFrameRate)->itemText(0), QStringLiteral("保持原帧率"));
    const char* headers[] = {"源文件", "开始时间", "结束时间", "输出格式", "状态"};
    for (int c = 0; c < 5; ++c) QCOMPARE(w.Grid()->GetItemText(0, c), QString::fromUtf8(headers[c]));
    const QStringList shown = ShownTexts(&w);
    for (const char* t : {"视频参数", "音频质量(KBps)", "第一步：添加文件", "联系: tovanta@example.org"})
      QVERIFY2(shown.contains(QString::fromUtf8(t)), t);
    // A type whose list entry has a typo in the source keeps it.
    QVERIFY(qobject_cast<QComboBox*>(w.Control(ctl::kConvertType))->findText(QStringLiteral("WMV - Windos Media Video (*.wmv)")) >= 0);

    w.OnConvert();
    w.OnTrim();
    QCOMPARE(fake.messages,
             QStringList({QStringLiteral("请先添加视频文件!!"), QStringLiteral("请先选中要裁剪的视频文件!")}));

    fake.nextFiles = QStringList{clip};
    w.OnAddFiles();
    test::WaitForProbes(w);
    QCOMPARE(w.Grid()->GetItemText(1, 4), QStringLiteral("准备"));
    QCOMPARE(qobject_cast<QLabel*>(w.Control(ctl::kFileInfoRate))->text(), QStringLiteral("帧率:25.00  时长:00:00:01"));
    QCOMPARE(qobject_cast<QLabel*>(w.Control(ctl::kFileInfoSize))->text(), QStringLiteral("宽度:160      高度:120"));

    AboutBox about(&w);
    QCOMPARE(about.windowTitle(), QStringLiteral("关于Tovanta"));

    w.Progress().Create(&w);
    w.Progress().Window()->show();
    QCOMPARE(w.Progress().ShownFileLine(), QStringLiteral("Converting..."));
    Tick(w, -1);
    QCOMPARE(w.Progress().ShownFileLine(), "正在转换 " + clip + ":   初始化...");
    Tick(w, 45);
    QCOMPARE(w.Progress().ShownFileLine(), "正在转换 " + clip + ":   45% 已完成");
    QCOMPARE(w.Progress().ShownTotalLine(), QStringLiteral("总计当前文件: 0 已完成文件 / 总共文件: 1 个文件"));
    EndTicks(w);
  }

  // The Chinese window words the figures exactly as the design does.
  void progressAndFileFiguresInTheSourceWords() {
    const QList<QPair<QString, QString>> texts = FigureTexts();
    const QStringList expected{"正在转换 /v/a.mp4:   初始化...", "正在转换 /v/b %1.mkv:   45% 已完成",
                               "正在转换 :   100% 已完成", "总计当前文件: 0 已完成文件 / 总共文件: 2 个文件",
                               "总计当前文件: 1 已完成文件 / 总共文件: 2 个文件", "总计当前文件: 2 已完成文件 / 总共文件: 2 个文件",
                               "完成", "失败", "已停止", "准备", "已停止于 00:00:17 / 00:01:10\n/o/long.partial.mp4",
                               "帧率:25.00  时长:00:01:05", "宽度:720      高度:576",
                               "帧率: 0.00  时长:--:--:--", "宽度:0      高度:0", "剩余时间 00:01:23",
                               "剩余时间 --:--:--", "b %1.mkv: 45%", "a.mp4: 初始化..."};
    QCOMPARE(texts.size(), expected.size());
    for (int i = 0; i < texts.size(); ++i) QCOMPARE(texts[i].second, expected[i]);
  }

  // Qt's own OK follows the Chinese windows when Qt's Chinese translation is installed.
  void qtButtonsAreChinese() {
    const QString qm = QLibraryInfo::path(QLibraryInfo::TranslationsPath) + "/qtbase_zh_CN.qm";
    if (!QFile::exists(qm)) QSKIP("Qt's Chinese translation (qt6-translations-l10n) is not installed");
    QWidget owner;
    QCOMPARE(MessageOkText(&owner), QStringLiteral("确定"));
  }
};

// Usage: tovanta_ui_translation_test [en|de|zh|zh_TW|c] [QtTest options]; English by
// default.
int main(int argc, char** argv) {
  // Each mode: its LANG, its LANGUAGE ("" unset), and whether the windows are English.
  struct Mode {
    const char* name;
    const char* lang;
    const char* language;
    bool english;
  };
  static const Mode kModes[] = {
      {"en", "en_US.UTF-8", "en", true},
      // A language without a translation of its own gets English, not the Chinese source.
      {"de", "de_DE.UTF-8", "", true},
      {"zh", "zh_CN.UTF-8", "", false},
      {"zh_TW", "zh_TW.UTF-8", "", false},
      // LANGUAGE does not outweigh the C locale.
      {"c", "C", "en", false},
  };
  const Mode* mode = &kModes[0];
  for (const Mode& m : kModes)
    if (argc > 1 && std::strcmp(argv[1], m.name) == 0) {
      mode = &m;
      argv[1] = argv[0];
      --argc, ++argv;
      break;
    }
  const bool english = mode->english;
  for (const char* v : {"LC_ALL", "LC_MESSAGES", "LANGUAGE"}) unsetenv(v);
  setenv("LANG", mode->lang, 1);
  if (mode->language[0]) setenv("LANGUAGE", mode->language, 1);
  QApplication app(argc, argv);
  InstallTranslators(app);
  if (english) {
    EnglishTest t;
    return QTest::qExec(&t, argc, argv);
  }
  ChineseTest t;
  return QTest::qExec(&t, argc, argv);
}

#include "translation_test.moc"
