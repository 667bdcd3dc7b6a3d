// The window's list kept on disk: written while a job runs, gone after a normal exit,
// and after a job cut off (a signal here, kill -9 of a real window process below) the
// next start asks whether to go on: yes brings the list back with its converted rows,
// and Convert converts only the others.
#include <signal.h>
#include <sys/stat.h>

#include <QComboBox>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "engine/job_record.h"
#include "resources/dialog_templates.h"
#include "ui/framework/list_store.h"
#include "ui/framework/local_names.h"
#include "ui/windows/main_window.h"
#include "ui/windows/row_path.h"
#include "ui_test_support.h"

using namespace tovanta;
using ui::KeptList;
using ui::KeptRow;
using ui::ListStore;
using ui::MainWindow;

namespace {

const QString kQuestion = QStringLiteral("继续上次未完成的转换?");

QStringList Column(MainWindow& d, int col) {
  QStringList s;
  for (int r = 1; r < d.Grid()->GetRowCount(); ++r) s << d.Grid()->GetItemText(r, col);
  return s;
}

// A file's identity and last change: a file written again differs in one of them.
QString Stamp(const QString& path) {
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) return QStringLiteral("missing");
  return QStringLiteral("%1/%2.%3").arg(st.st_ino).arg(st.st_mtim.tv_sec).arg(st.st_mtim.tv_nsec);
}

KeptRow Row(const QString& path, const QString& start, const QString& end, const QString& duration,
            const QString& output = {}, const QString& subfolder = {}) {
  KeptRow row;
  row.path = path;
  row.start = start;
  row.end = end;
  row.duration = duration;
  row.done = !output.isEmpty();
  row.output = output;
  row.subfolder = subfolder;
  return row;
}

QProcessEnvironment ChildEnvironment(const QString& home, const QString& stateHome) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("HOME", home);
  env.insert("TMPDIR", home);  // the instance socket stays the test's own
  env.insert("XDG_STATE_HOME", stateHome);
  env.remove("XDG_RUNTIME_DIR");
  env.remove("XDG_CONFIG_HOME");
  env.remove("DBUS_SESSION_BUS_ADDRESS");
  return env;
}

}  // namespace

class ResumeTest : public QObject {
  Q_OBJECT
  QTemporaryDir m_dir;
  test::FakePlatform m_fake;
  QString m_clip, m_long;
  int m_folders = 0;

  QString NewFolder(const QString& name) {
    const QString path = QDir(m_dir.path()).filePath(QStringLiteral("%1-%2").arg(name).arg(++m_folders));
    QDir().mkpath(path);
    return path;
  }
  // A window as a start of the program makes it, with its own hold on the kept list.
  std::unique_ptr<MainWindow> Start(std::unique_ptr<ListStore>& store, const QString& folder) {
    store.reset();
    store = std::make_unique<ListStore>(folder);
    ui::Platform parts = m_fake.Parts();
    parts.lists = store.get();
    auto d = std::make_unique<MainWindow>(parts);
    // The question comes once the window's events run.
    QTest::qWait(50);
    test::WaitForProbes(*d);
    return d;
  }

 private slots:
  void initTestCase() {
    QVERIFY(m_dir.isValid());
    m_clip = test::MakeAvClip(QDir(m_dir.path()), "clip.mp4", 2);
    m_long = test::MakeAvClip(QDir(m_dir.path()), "long.mp4", 30);
    QVERIFY(!m_clip.isEmpty() && !m_long.isEmpty());
  }
  void init() {
    m_fake.messages.clear();
    m_fake.questions.clear();
    m_fake.answer = false;
    m_fake.onWarning = nullptr;
  }

  // While a job runs the list on disk says so; once it has ended it names each output;
  // a normal exit removes it, and the next start is empty and asks nothing.
  void aNormalExitStartsEmpty() {
    const QString state = NewFolder("state");
    const QString out = NewFolder("out");
    std::unique_ptr<ListStore> store;
    auto d = Start(store, state);
    d->show();
    test::ConvertOneAtATime(*d);
    m_fake.nextFiles = QStringList{m_clip, m_long};
    d->OnAddFiles();
    test::WaitForProbes(*d);
    d->OutputDirEdit()->setText(out);
    std::optional<KeptList> during;
    test::WhileModal([&](QWidget*) { during = ListStore(state).Load(); }, [&] { test::Convert(*d); });
    QVERIFY(during);
    QVERIFY(during->jobRunning);
    QCOMPARE(during->rows.size(), size_t(2));
    std::optional<KeptList> after;
    QTRY_VERIFY_WITH_TIMEOUT((after = ListStore(state).Load()) && !after->jobRunning, 10000);
    QCOMPARE(Column(*d, 4), (QStringList{"完成", "完成"}));
    for (size_t r = 0; r < 2; ++r) {
      QVERIFY(after->rows[r].done);
      QCOMPARE(after->rows[r].output, QString::fromStdString(TheProcessJob().m_outputFiles[r]));
      QVERIFY(QFile::exists(after->rows[r].output));
    }
    d->close();
    QVERIFY(!QFile::exists(ListStore(state).FilePath()));

    d = Start(store, state);
    QVERIFY(m_fake.questions.isEmpty());
    QCOMPARE(d->Grid()->GetRowCount(), 1);
  }

  // A signal (as at a logout) during a job: the list stays, marked running, and the
  // next start asks. Yes gives the rows back, every unconverted one 准备; no throws the
  // list away, and the start after asks nothing.
  void aJobCutOffIsAskedAbout_data() {
    QTest::addColumn<bool>("answer");
    QTest::newRow("yes") << true;
    QTest::newRow("no") << false;
  }
  void aJobCutOffIsAskedAbout() {
    QFETCH(bool, answer);
    const QString state = NewFolder("state");
    std::unique_ptr<ListStore> store;
    auto d = Start(store, state);
    test::ConvertOneAtATime(*d);
    m_fake.nextFiles = QStringList{m_long, m_long};
    d->OnAddFiles();
    test::WaitForProbes(*d);
    d->OutputDirEdit()->setText(NewFolder("out"));
    d->show();
    test::WhileModal(
        [&](QWidget*) {
          QTRY_VERIFY_WITH_TIMEOUT(TheProcessJob().m_nFileProgress.load() >= 3, 60000);
          d->OnTerminationSignal();
        },
        [&] { test::Convert(*d); });
    QVERIFY(!d->isVisible());
    const auto kept = ListStore(state).Load();
    QVERIFY(kept);
    QVERIFY(kept->jobRunning);
    d.reset();

    m_fake.answer = answer;
    d = Start(store, state);
    QCOMPARE(m_fake.questions, QStringList{kQuestion});
    if (answer) {
      QCOMPARE(Column(*d, 4), (QStringList{"准备", "准备"}));
      QCOMPARE(ui::RowPath(*d->Grid(), 1), m_long);
    } else {
      QCOMPARE(d->Grid()->GetRowCount(), 1);
      QVERIFY(!QFile::exists(ListStore(state).FilePath()));
      d->reject();
      m_fake.questions.clear();
      d = Start(store, state);
      QVERIFY(m_fake.questions.isEmpty());
    }
  }

  // A kept list taken up: the converted row stays 完成 with its output named and is
  // left out of Convert; a trimmed row keeps its range; a file that is gone is reported
  // as Add reports it and has no row; a file of another length, or a range that is not
  // a time, is listed as added. Files handed over meanwhile come after the kept rows.
  // Each status lands on its own row, and once the batch is complete Convert takes
  // every row again.
  void yesConvertsOnlyWhatWasNotDone() {
    const QString state = NewFolder("state");
    const QString out = NewFolder("out");
    const QDir src(NewFolder("src"));
    QStringList files;
    for (const char* name : {"done.mp4", "trimmed.mp4", "gone.mp4", "other length.mp4", "bad range.mp4", "fails.mp4", "late.mp4"}) {
      QVERIFY(QFile::copy(m_clip, src.filePath(name)));
      files << src.filePath(name);
    }
    QVERIFY(QFile::remove(files[2]));
    const QString doneOutput = QDir(out).filePath("done.mp4");
    QVERIFY(QFile::copy(m_clip, doneOutput));
    const QString before = Stamp(doneOutput);
    const QString two = QStringLiteral("00:00:02");
    KeptList kept;
    kept.jobRunning = true;
    kept.type = 2;  // FLV
    kept.outputFolder = out;
    kept.rows = {Row(files[0], "00:00:00", two, two, doneOutput), Row(files[1], "00:00:01", two, two, {}, "2024/a b"),
                 Row(files[2], "00:00:00", two, two), Row(files[3], "00:00:01", two, "00:09:59", doneOutput),
                 Row(files[4], "00:00:0x", "99:00:00", two), Row(files[5], "00:00:00", two, two)};
    {
      ListStore writer(state);
      QVERIFY(writer.Claim());
      QVERIFY(writer.Save(kept));
    }

    m_fake.answer = true;
    std::unique_ptr<ListStore> store = std::make_unique<ListStore>(state);
    ui::Platform parts = m_fake.Parts();
    parts.lists = store.get();
    auto d = std::make_unique<MainWindow>(parts);
    d->OpenFiles({files[6]});  // as from a second start, while the question is up
    // While the files are read again the list on disk is the one asked about (a kill
    // then loses nothing); the message of the gone file comes at the end of that.
    std::optional<KeptList> whileReading;
    m_fake.onWarning = [&] { whileReading = ListStore(state).Load(); };
    QTest::qWait(50);
    test::WaitForProbes(*d);
    QVERIFY(whileReading);
    QCOMPARE(whileReading->rows.size(), kept.rows.size());
    // Taken up, the batch is still unfinished until it has been converted.
    std::optional<KeptList> listed;
    QTRY_VERIFY_WITH_TIMEOUT((listed = ListStore(state).Load()) && listed->rows.back().path == files[6], 10000);
    QVERIFY(listed->jobRunning);
    QCOMPARE(listed->rows.size(), size_t(6));
    QCOMPARE(m_fake.questions, QStringList{kQuestion});
    QCOMPARE(m_fake.messages.size(), 1);
    QVERIFY2(m_fake.messages[0].contains("gone.mp4"), qPrintable(m_fake.messages[0]));
    QCOMPARE(qobject_cast<QComboBox*>(d->Control(ctl::kConvertType))->currentIndex(), 2);
    QCOMPARE(d->OutputDirEdit()->text(), out);
    QCOMPARE(Column(*d, 0), (QStringList{files[0], files[1], files[3], files[4], files[5], files[6]}));
    QCOMPARE(Column(*d, 1), (QStringList{"00:00:00", "00:00:01", "00:00:00", "00:00:00", "00:00:00", "00:00:00"}));
    QCOMPARE(Column(*d, 2), (QStringList{two, two, two, two, two, two}));
    QCOMPARE(Column(*d, 4), (QStringList{"完成", "准备", "准备", "准备", "准备", "准备"}));
    QCOMPARE(d->Grid()->GetItemTip(1, 4), doneOutput);

    QVERIFY(QFile::remove(files[5]));  // fails when converted
    test::Convert(*d);
    const ConversionJob& job = TheProcessJob();
    QCOMPARE(job.m_inputFiles.size(), size_t(5));
    QCOMPARE(QString::fromStdString(job.m_inputFiles[0]), files[1]);
    QCOMPARE(Column(*d, 4), (QStringList{"完成", "完成", "完成", "完成", "失败", "完成"}));
    QCOMPARE(Stamp(doneOutput), before);
    QVERIFY(QFile::exists(QDir(out).filePath("2024/a b/trimmed.flv")));  // its subfolder kept
    QVERIFY(!QFile::exists(QDir(out).filePath("done.flv")));

    test::Convert(*d);
    QCOMPARE(TheProcessJob().m_inputFiles.size(), size_t(6));
  }

  // A list on disk that is not one (garbage, cut short) is ignored: no question, an
  // empty list, and the window keeps its own list there from then on.
  void aDamagedListIsIgnored_data() {
    QTest::addColumn<QByteArray>("bytes");
    KeptList kept;
    kept.jobRunning = true;
    kept.rows = {Row(m_clip, "00:00:00", "00:00:02", "00:00:02")};
    const QByteArray good = ui::EncodeKeptList(kept);
    QTest::newRow("garbage") << QByteArray("\x7f" "ELF\x02\x01\x01\0\0\0", 10);
    QTest::newRow("cut short") << good.left(good.size() / 2);
  }
  void aDamagedListIsIgnored() {
    QFETCH(QByteArray, bytes);
    const QString state = NewFolder("state");
    {
      QFile f(QDir(state).filePath("list.json"));
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write(bytes);
    }
    std::unique_ptr<ListStore> store;
    auto d = Start(store, state);
    QVERIFY(m_fake.questions.isEmpty());
    QCOMPARE(d->Grid()->GetRowCount(), 1);
    m_fake.nextFiles = QStringList{m_clip};
    d->OnAddFiles();
    test::WaitForProbes(*d);
    QTRY_VERIFY_WITH_TIMEOUT(ListStore(state).Load() && ListStore(state).Load()->rows.size() == 1, 10000);
  }

  // A real window process killed with SIGKILL in the middle of its job; the next start,
  // answered yes, shows the converted rows 完成 with their outputs and the others 准备,
  // and converts only those: each source ends with one output, the earlier ones
  // untouched, and no temporary is left.
  void aKilledWindowGoesOnWhereItStopped() {
    if (qEnvironmentVariableIsSet("TOVANTA_RESUME_SKIP_KILL")) QSKIP("run on its own (tovanta_ui_resume_kill_test)");
    const QString home = NewFolder("home");
    const QString stateHome = NewFolder("statehome");
    const QString state = stateHome + "/tovanta";
    const QString out = NewFolder("out");
    const QDir src(NewFolder("src"));
    constexpr int kFiles = 6;
    QStringList args{"convert-one", out};
    for (int i = 0; i < kFiles; ++i) {
      QVERIFY(QFile::copy(m_long, src.filePath(QStringLiteral("clip%1.mp4").arg(i))));
      args << src.filePath(QStringLiteral("clip%1.mp4").arg(i));
    }
    QProcess first;
    first.setProcessEnvironment(ChildEnvironment(home, stateHome));
    first.start(QStringLiteral(SIGNAL_CHILD_EXE), args);
    QVERIFY(first.waitForStarted());
    // Killed once two files are converted and kept so, and not all of them.
    auto doneRows = [&] {
      const auto kept = ListStore(state).Load();
      if (!kept || !kept->jobRunning) return -1;
      int done = 0;
      for (const KeptRow& r : kept->rows) done += r.done ? 1 : 0;
      return done;
    };
    QVERIFY(QTest::qWaitFor([&] { return doneRows() >= 2 || first.state() != QProcess::Running; }, 120000));
    QCOMPARE(first.state(), QProcess::Running);
    ::kill(static_cast<pid_t>(first.processId()), SIGKILL);
    QVERIFY(first.waitForFinished(10000));
    const auto kept = ListStore(state).Load();
    QVERIFY(kept);
    QVERIFY(kept->jobRunning);
    QStringList doneOutputs, stamps;
    for (const KeptRow& r : kept->rows)
      if (r.done) doneOutputs << r.output, stamps << Stamp(r.output);
    const int done = static_cast<int>(doneOutputs.size());
    QVERIFY2(done >= 2 && done < kFiles, qPrintable(QString::number(done)));

    QProcess second;
    second.setProcessEnvironment(ChildEnvironment(home, stateHome));
    second.start(QStringLiteral(SIGNAL_CHILD_EXE), {"resume", "yes"});
    QVERIFY(second.waitForFinished(180000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    const QStringList said = QString::fromLocal8Bit(second.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    QVERIFY2(said.startsWith("asked"), qPrintable(said.join(" | ")));
    QStringList rows, expected;
    for (const QString& line : said)
      if (line.startsWith("row\t")) rows << line.mid(4);
    for (const KeptRow& r : kept->rows) expected << (r.done ? "完成\t" + r.output : QStringLiteral("准备\t"));
    QCOMPARE(rows, expected);
    QVERIFY2(said.contains(QStringLiteral("converted %1").arg(kFiles - done)), qPrintable(said.join(" | ")));

    QStringList outputs;
    for (int i = 0; i < kFiles; ++i) outputs << QStringLiteral("clip%1.mp4").arg(i);
    QCOMPARE(QDir(out).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name), outputs);
    for (int i = 0; i < done; ++i) QCOMPARE(Stamp(doneOutputs[i]), stamps[i]);
    for (const QString& o : outputs) QVERIFY2(test::ProbeSeconds(QDir(out).filePath(o)) > 29, qPrintable(o));
    // A normal exit: nothing is left to ask about.
    QVERIFY(!QFile::exists(ListStore(state).FilePath()));
  }
};

QTEST_MAIN(ResumeTest)
#include "resume_test.moc"
