// The kept list on disk: what goes in comes back, odd names included; whatever else
// the file holds reads as no list; one holder at a time; writes leave no temporaries.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "ui/framework/list_store.h"
#include "ui/framework/local_names.h"

using tovanta::ui::DecodeKeptList;
using tovanta::ui::DecodeLocalName;
using tovanta::ui::EncodeKeptList;
using tovanta::ui::KeptList;
using tovanta::ui::KeptRow;
using tovanta::ui::ListStore;

namespace {

// A list with names of every awkward kind: spaces, bytes that are not UTF-8, a newline,
// a tab, quotes and backslashes, Chinese, a "%1".
KeptList OddList() {
  KeptList list;
  list.outputFolder = DecodeLocalName("/home/u/out \xff\xfe dir/");
  list.type = 10;
  list.lists = {0, 3, 2, 1, 0, 4, 1, -1};
  list.shape = 2;
  list.jobRunning = true;
  const QByteArray names[] = {"/m/with space.mp4", "/m/not-utf8-\xe9\xff.avi", "/m/new\nline.mkv",
                              "/m/tab\there \"q\" \\b.mov", "/m/视频 %1.mp4"};
  int i = 0;
  for (const QByteArray& name : names) {
    KeptRow row;
    row.path = DecodeLocalName(name);
    row.start = QStringLiteral("00:00:0%1").arg(i);
    row.end = QStringLiteral("00:01:00");
    row.duration = QStringLiteral("00:01:00");
    row.done = i % 2 == 0;
    if (row.done) row.output = DecodeLocalName("/home/u/out \xff\xfe dir/" + name.mid(3) + "\n.mp4");
    row.subfolder = i == 1 ? DecodeLocalName("2024/\xff x") : QString();
    list.rows.push_back(row);
    ++i;
  }
  return list;
}

void CompareLists(const KeptList& got, const KeptList& want) {
  QCOMPARE(got.jobRunning, want.jobRunning);
  QCOMPARE(got.type, want.type);
  QCOMPARE(got.shape, want.shape);
  QVERIFY(got.lists == want.lists);
  QCOMPARE(tovanta::ui::EncodeLocalName(got.outputFolder), tovanta::ui::EncodeLocalName(want.outputFolder));
  QCOMPARE(got.rows.size(), want.rows.size());
  for (size_t r = 0; r < want.rows.size(); ++r) {
    const KeptRow &g = got.rows[r], &w = want.rows[r];
    QCOMPARE(tovanta::ui::EncodeLocalName(g.path), tovanta::ui::EncodeLocalName(w.path));
    QCOMPARE(g.start, w.start);
    QCOMPARE(g.end, w.end);
    QCOMPARE(g.duration, w.duration);
    QCOMPARE(g.done, w.done);
    QCOMPARE(tovanta::ui::EncodeLocalName(g.output), tovanta::ui::EncodeLocalName(w.output));
    QCOMPARE(tovanta::ui::EncodeLocalName(g.subfolder), tovanta::ui::EncodeLocalName(w.subfolder));
  }
}

bool Write(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

}  // namespace

class ListStoreTest : public QObject {
  Q_OBJECT

 private slots:
  void oddNamesComeBackByteForByte() {
    QTemporaryDir dir;
    const QString folder = dir.filePath("state/tovanta");  // made, two levels
    const KeptList list = OddList();
    {
      ListStore store(folder);
      QVERIFY(store.Claim());
      QVERIFY(store.Save(list));
    }
    ListStore again(folder);
    QVERIFY(again.Claim());
    const auto loaded = again.Load();
    QVERIFY(loaded);
    CompareLists(*loaded, list);
    // Closed to others, and the write left nothing beside the list and the lock.
    QCOMPARE(QFileInfo(folder).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther), 0);
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), (QStringList{"list.json", "list.lock"}));
    again.Discard();
    QVERIFY(!QFile::exists(again.FilePath()));
    QVERIFY(!again.Load());
  }

  // A done row without an output names nothing: it reads as not done.
  void aDoneRowNeedsItsOutput() {
    KeptList list = OddList();
    list.rows[0].output.clear();
    const auto decoded = DecodeKeptList(EncodeKeptList(list));
    QVERIFY(decoded);
    QVERIFY(!decoded->rows[0].done);
    QVERIFY(decoded->rows[2].done);
  }

  void whatIsNotAListReadsAsNone_data() {
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray good = EncodeKeptList(OddList());
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("garbage") << QByteArray("\x00\xff\x13garbage{{{", 13);
    QTest::newRow("another program's JSON") << QByteArray(R"({"rows":[],"running":true})");
    QTest::newRow("a later version") << QByteArray(good).replace("\"tovanta-list\":1", "\"tovanta-list\":2");
    QTest::newRow("an array") << QByteArray("[1,2,3]");
    QTest::newRow("rows not a list") << QByteArray(good).replace("\"rows\":[", "\"rows\":{\"x\":[").append("}");
    QTest::newRow("a path not base64") << QByteArray(good).replace("\"path\":\"", "\"path\":\"*");
    QTest::newRow("an empty path") << QByteArray(good).replace(QByteArray("\"path\":\"") + QByteArray("/m/with space.mp4").toBase64(), "\"path\":\"");
    QTest::newRow("a path with a NUL") << QByteArray(good).replace(QByteArray("/m/with space.mp4").toBase64(), QByteArray("/m/a\0b", 6).toBase64());
    QTest::newRow("a type as text") << QByteArray(good).replace("\"type\":10", "\"type\":\"10\"");
    QTest::newRow("a huge type") << QByteArray(good).replace("\"type\":10", "\"type\":1e300");
    QTest::newRow("seven lists") << QByteArray(good).replace("[0,3,2,1,0,4,1,-1]", "[0,3,2,1,0,4,1]");
    QTest::newRow("a long time text") << QByteArray(good).replace("\"start\":\"00:00:00\"", "\"start\":\"" + QByteArray(100, '9') + "\"");
    QTest::newRow("a subfolder out of the folder") << QByteArray(good).replace(QByteArray("2024/\xff x").toBase64(), QByteArray("2024/../../x").toBase64());
    QTest::newRow("an absolute subfolder") << QByteArray(good).replace(QByteArray("2024/\xff x").toBase64(), QByteArray("/etc").toBase64());
    QTest::newRow("done not a truth") << QByteArray(good).replace("\"done\":true", "\"done\":1");
    QTest::newRow("deeply nested") << QByteArray(100000, '[');
    QByteArray many = R"({"tovanta-list":1,"running":true,"type":0,"lists":[0,0,0,0,0,0,0,0],"shape":0,"outputFolder":"","rows":[)";
    const QByteArray row = R"({"path":"L2E=","start":"00:00:00","end":"00:00:01","duration":"00:00:01","done":false,"output":"","subfolder":""})";
    for (int i = 0; i < 10000; ++i) many += (i ? "," : "") + row;
    QTest::newRow("more rows than a job takes") << many + "]}";
    // Cut short anywhere: as a write that was not atomic would leave it.
    for (qsizetype at : {qsizetype(1), good.size() / 3, good.size() / 2, good.size() - 3})
      QTest::newRow(qPrintable(QStringLiteral("cut at %1").arg(at))) << good.left(at);
  }
  void whatIsNotAListReadsAsNone() {
    QFETCH(QByteArray, bytes);
    QString why;
    QVERIFY(!DecodeKeptList(bytes, &why));
    QVERIFY(!why.isEmpty());
    // And from the file, where the store says so on stderr and keeps running.
    QTemporaryDir dir;
    ListStore store(dir.path());
    QVERIFY(store.Claim());
    QVERIFY(Write(store.FilePath(), bytes));
    QVERIFY(!store.Load());
    QVERIFY(store.Save(OddList()));  // the next write replaces it
    QVERIFY(store.Load());
  }

  // Only a regular file is read, and not beyond the limit; a FIFO is never waited on.
  void onlyAFileOfBoundedSizeIsRead() {
    QTemporaryDir dir;
    ListStore store(dir.path());
    QVERIFY(store.Claim());
    const QByteArray path = QFile::encodeName(store.FilePath());

    QVERIFY(Write(dir.filePath("elsewhere.json"), EncodeKeptList(OddList())));
    QVERIFY(QFile::link(dir.filePath("elsewhere.json"), store.FilePath()));
    QVERIFY(!store.Load());  // a link is not followed
    QVERIFY(QFile::remove(store.FilePath()));

    QCOMPARE(::mkfifo(path.constData(), 0600), 0);
    QElapsedTimer took;
    took.start();
    QVERIFY(!store.Load());
    QVERIFY(took.elapsed() < 5000);
    QVERIFY(QFile::remove(store.FilePath()));

    QVERIFY(QDir(dir.path()).mkdir("list.json"));
    QVERIFY(!store.Load());
    QVERIFY(QDir(dir.path()).rmdir("list.json"));

    // A large file, its start a good list: over the limit it is not read at all.
    QVERIFY(Write(store.FilePath(), EncodeKeptList(OddList())));
    QVERIFY(store.Load());
    QCOMPARE(::truncate(path.constData(), ListStore::kMaxFileBytes + 1), 0);
    QVERIFY(!store.Load());
  }

  // One holder: a second store of the same folder (another window of the user) cannot
  // claim it, nor write; once the holder is gone it can, and a write's leftover
  // temporary is cleared.
  void oneHolderAtATime() {
    QTemporaryDir dir;
    auto first = std::make_unique<ListStore>(dir.path());
    QVERIFY(first->Claim());
    QVERIFY(first->Claim());  // its own again
    ListStore second(dir.path());
    QVERIFY(!second.Claim());
    QVERIFY(!second.Save(OddList()));
    QVERIFY(!QFile::exists(second.FilePath()));
    QVERIFY(Write(dir.filePath("list.json.Ab12Cd"), "half a wri"));
    first.reset();
    QVERIFY(second.Claim());
    QVERIFY(!QFile::exists(dir.filePath("list.json.Ab12Cd")));
  }

  // A holder that is killed lets go: the lock is the process's own.
  void aKilledHolderLetsGo() {
    QTemporaryDir dir;
    const QString lock = dir.filePath("list.lock");
    QProcess holder;
    holder.start("flock", {"-x", "-o", lock, "sleep", "60"});  // -o: the lock is flock's own, not sleep's
    QVERIFY(holder.waitForStarted());
    ListStore store(dir.path());
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(lock), 10000);
    QTest::qWait(200);
    QVERIFY(!store.Claim());
    holder.kill();
    QVERIFY(holder.waitForFinished());
    QVERIFY(store.Claim());
  }

  void theFolder_data() {
    QTest::addColumn<QByteArray>("stateHome");
    QTest::addColumn<QString>("folder");
    QTest::newRow("set") << QByteArray("/srv/state") << QStringLiteral("/srv/state/tovanta");
    QTest::newRow("relative: not used") << QByteArray("state") << QDir::homePath() + "/.local/state/tovanta";
    QTest::newRow("unset") << QByteArray() << QDir::homePath() + "/.local/state/tovanta";
  }
  void theFolder() {
    QFETCH(QByteArray, stateHome);
    QFETCH(QString, folder);
    const QByteArray before = qgetenv("XDG_STATE_HOME");
    if (stateHome.isEmpty()) qunsetenv("XDG_STATE_HOME");
    else qputenv("XDG_STATE_HOME", stateHome);
    const QString got = ListStore::DefaultFolder();
    qputenv("XDG_STATE_HOME", before);
    QCOMPARE(got, folder);
  }
};

QTEST_GUILESS_MAIN(ListStoreTest)
#include "list_store_test.moc"
