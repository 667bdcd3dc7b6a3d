/*
 * Keeps a list of rows and its settings between runs as one JSON file in a state folder. Claim
 * comes first: it creates the folder and takes a lock, held until the destructor, without which
 * Save and Discard do nothing; Load does not ask for it. Save writes a temporary file and renames
 * it over the old one, so a reader finds either the old list or the new one. Load passes the bytes
 * to DecodeKeptList, which returns a fully checked list or none.
 */
#include "ui/framework/list_store.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <cstdio>
#include <cstring>

#include "engine/job_record.h"
#include "ui/framework/local_names.h"

namespace tovanta::ui {

namespace {

constexpr const char* kFormatKey = "tovanta-list";
// Compared for equality when decoding, so raising it makes every list kept under the former number
// be ignored.
constexpr int kFormatVersion = 1;
constexpr const char* kListFile = "list.json";
// A file apart from the list: Save replaces list.json by renaming, and a lock on the replaced file
// would no longer guard the new one.
constexpr const char* kLockFile = "list.lock";
// A path longer than the system takes, or a time text longer than any hh:mm:ss of a
// 32-bit count of seconds, is no row this program wrote.
constexpr qsizetype kMaxNameBytes = 4096;
// The largest 32-bit count, 4294967295 seconds, is 1193046:28:15, which takes 13 characters.
constexpr qsizetype kMaxTimeText = 16;

// Local file names are bytes that need not be valid Unicode, which a JSON string could not carry
// unchanged; base64 is plain ASCII.
QString Base64Name(const QString& name) {
  return QString::fromLatin1(EncodeLocalName(name).toBase64());
}

// A name kept as the base64 of its bytes; nullopt when it is not one.
std::optional<QString> NameFrom(const QJsonValue& value, bool mayBeEmpty) {
  if (!value.isString()) return std::nullopt;
  // Strict decoding: by default Qt skips characters that are not base64 and would return a
  // different name.
  const auto decoded = QByteArray::fromBase64Encoding(value.toString().toLatin1(),
                                                      QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) return std::nullopt;
  const QByteArray& bytes = decoded.decoded;
  // The limit applies to the decoded bytes. A NUL is refused because system calls would end the
  // path there.
  if (bytes.size() > kMaxNameBytes || bytes.contains('\0') || (bytes.isEmpty() && !mayBeEmpty)) return std::nullopt;
  return DecodeLocalName(bytes);
}

// A folder below the output folder: names joined by '/', none of them empty, "." or "..".
bool IsSubfolder(const QString& subfolder) {
  if (subfolder.isEmpty()) return true;
  // Splitting "/a", "a/" or "a//b" yields an empty name, so all three are refused along with
  // "../a"; "a/b" passes.
  for (const QString& name : subfolder.split(u'/'))
    if (name.isEmpty() || name == u"." || name == u"..") return false;
  return true;
}

std::optional<QString> TimeFrom(const QJsonValue& value) {
  if (!value.isString() || value.toString().size() > kMaxTimeText) return std::nullopt;
  return value.toString();
}

std::optional<int> IntFrom(const QJsonValue& value) {
  if (!value.isDouble()) return std::nullopt;
  const double d = value.toDouble();
  // The range is tested before the cast, since converting a double that does not fit an int is
  // undefined. 2.5 fails because its cast gives 2; -1 is accepted.
  if (d < -1 || d > 1000 || d != static_cast<int>(d)) return std::nullopt;
  return static_cast<int>(d);
}

void Say(const QString& line) { std::fprintf(stderr, "tovanta: %s\n", qPrintable(line)); }

}  // namespace

// The keys and value forms must match what DecodeKeptList reads; a change on one side needs the
// same on the other.
QByteArray EncodeKeptList(const KeptList& list) {
  QJsonArray rows;
  for (const KeptRow& r : list.rows) {
    QJsonObject row{{"path", Base64Name(r.path)},
                    {"start", r.start},
                    {"end", r.end},
                    {"duration", r.duration},
                    {"done", r.done},
                    {"output", Base64Name(r.output)},
                    {"subfolder", Base64Name(r.subfolder)}};
    rows.append(row);
  }
  QJsonArray lists;
  for (int at : list.lists) lists.append(at);
  const QJsonObject top{{kFormatKey, kFormatVersion},
                        {"running", list.jobRunning},
                        {"type", list.type},
                        {"lists", lists},
                        {"shape", list.shape},
                        {"outputFolder", Base64Name(list.outputFolder)},
                        {"rows", rows}};
  return QJsonDocument(top).toJson(QJsonDocument::Compact) + '\n';
}

std::optional<KeptList> DecodeKeptList(const QByteArray& bytes, QString* why) {
  // Every refusal goes through here, so the reason is set only on failure and the caller may pass
  // null for it.
  auto fail = [why](const char* reason) -> std::optional<KeptList> {
    if (why) *why = QString::fromUtf8(reason);
    return std::nullopt;
  };
  if (bytes.size() > ListStore::kMaxFileBytes) return fail("too large");
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject()) return fail("not a list of this program");
  const QJsonObject top = doc.object();
  // A missing key yields an undefined value, which is unequal to the number, so foreign JSON
  // objects end here too.
  if (top.value(kFormatKey) != QJsonValue(kFormatVersion)) return fail("not a list of this program");

  KeptList list;
  const QJsonValue running = top.value("running");
  const auto type = IntFrom(top.value("type"));
  const auto shape = IntFrom(top.value("shape"));
  const auto folder = NameFrom(top.value("outputFolder"), true);
  const QJsonValue lists = top.value("lists");
  const QJsonValue rows = top.value("rows");
  // Missing keys fail these type tests as well. The count of lists must match exactly, because the
  // loop below fills a container of fixed size.
  if (!running.isBool() || !type || !shape || !folder || !lists.isArray() || !rows.isArray() ||
      lists.toArray().size() != static_cast<qsizetype>(list.lists.size()))
    return fail("damaged");
  list.jobRunning = running.toBool();
  list.type = *type;
  list.shape = *shape;
  list.outputFolder = *folder;
  for (size_t l = 0; l < list.lists.size(); ++l) {
    const auto at = IntFrom(lists.toArray().at(static_cast<qsizetype>(l)));
    if (!at) return fail("damaged");
    list.lists[l] = *at;
  }
  const QJsonArray rowArray = rows.toArray();
  // A list with too many rows is refused whole, not cut short.
  if (rowArray.size() > kMaxFiles) return fail("too many rows");
  for (const QJsonValue& value : rowArray) {
    if (!value.isObject()) return fail("damaged");
    const QJsonObject o = value.toObject();
    KeptRow row;
    const auto path = NameFrom(o.value("path"), false);
    const auto start = TimeFrom(o.value("start"));
    const auto end = TimeFrom(o.value("end"));
    const auto duration = TimeFrom(o.value("duration"));
    const auto output = NameFrom(o.value("output"), true);
    const auto subfolder = NameFrom(o.value("subfolder"), true);
    const QJsonValue done = o.value("done");
    if (!path || !start || !end || !duration || !output || !subfolder || !done.isBool() || !IsSubfolder(*subfolder))
      return fail("damaged");
    row.path = *path;
    row.start = *start;
    row.end = *end;
    row.duration = *duration;
    // Keeps the rule that a row is done exactly when it has an output: done with an empty output
    // loads as not done, and an output on an unfinished row is dropped.
    row.done = done.toBool() && !output->isEmpty();
    row.output = row.done ? *output : QString();
    row.subfolder = *subfolder;
    list.rows.push_back(std::move(row));
  }
  return list;
}

ListStore::ListStore(QString folder) : m_folder(std::move(folder)) {}

ListStore::~ListStore() {
  // Closing the descriptor releases the lock. The lock file stays on disk, since removing it could
  // let two processes lock different files of the same name.
  if (m_lockFd >= 0) ::close(m_lockFd);
}

QString ListStore::DefaultFolder() {
  // A relative $XDG_STATE_HOME does not count: the default folder is taken then.
  const QByteArray state = qgetenv("XDG_STATE_HOME");
  if (!state.isEmpty() && state.startsWith('/')) return DecodeLocalName(state) + QStringLiteral("/tovanta");
  return QDir::homePath() + QStringLiteral("/.local/state/tovanta");
}

QString ListStore::FilePath() const { return m_folder + u'/' + QString::fromUtf8(kListFile); }

bool ListStore::Claim() {
  if (m_lockFd >= 0) return true;
  if (m_folder.isEmpty()) return false;
  // Each missing level as the user's own; the last one closed to others.
  const QByteArray folder = EncodeLocalName(m_folder);
  // For "/a/b/c" this makes "/a" and "/a/b", and the call below makes the last level. Results are
  // ignored because most levels usually exist; a real obstacle shows up in the later calls.
  for (qsizetype at = folder.indexOf('/', 1); at != -1; at = folder.indexOf('/', at + 1))
    ::mkdir(folder.left(at).constData(), 0700);
  if (::mkdir(folder.constData(), 0700) != 0 && errno != EEXIST) return false;
  const QByteArray lock = EncodeLocalName(m_folder + u'/' + QString::fromUtf8(kLockFile));
  // O_CLOEXEC also matters for the lock: a started program inheriting the descriptor could hold it
  // after this process ends.
  const int fd = ::open(lock.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  // Does not wait: when another process holds the lock, Claim returns false at once.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  m_lockFd = fd;
  // Temporaries of writes a crash cut short.
  const QDir dir(m_folder);
  // Done only under the lock, or this could delete the file another process is just writing. The
  // six "?" match the six characters mkostemp fills in.
  for (const QString& name : dir.entryList({QString::fromUtf8(kListFile) + QStringLiteral(".??????")}, QDir::Files | QDir::Hidden | QDir::System))
    ::unlink(EncodeLocalName(dir.filePath(name)).constData());
  return true;
}

std::optional<KeptList> ListStore::Load() const {
  const QByteArray path = EncodeLocalName(FilePath());
  // Only a regular file of its own name, never waited on.
  const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    // A missing file is the normal state before the first Save, so it is not reported.
    if (errno != ENOENT) Say(QStringLiteral("the kept list %1 cannot be read: %2").arg(DisplayName(FilePath()),
                                                                                       QString::fromLocal8Bit(std::strerror(errno))));
    return std::nullopt;
  }
  struct stat st {};
  QByteArray bytes;
  // Checked on the open descriptor, so the answers concern the very file that is read, and the
  // size is limited before memory is taken for it.
  bool readable = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxFileBytes;
  if (readable) {
    bytes.resize(static_cast<qsizetype>(st.st_size));
    qsizetype got = 0;
    while (got < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + got, static_cast<size_t>(bytes.size() - got));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += n;
    }
    // A file that shrank or a failed read leaves fewer bytes than expected; DecodeKeptList then
    // judges what arrived.
    bytes.resize(got);
  }
  ::close(fd);
  // Stands when the file was not read at all; DecodeKeptList overwrites it with its own reason.
  QString why = QStringLiteral("not a regular file, or too large");
  std::optional<KeptList> list = readable ? DecodeKeptList(bytes, &why) : std::nullopt;
  if (!list) Say(QStringLiteral("the kept list %1 is ignored: %2").arg(DisplayName(FilePath()), why));
  return list;
}

bool ListStore::Save(const KeptList& list) {
  if (m_lockFd < 0) return false;
  const QByteArray bytes = EncodeKeptList(list);
  const QByteArray target = EncodeLocalName(FilePath());
  // In the same folder as the target, because rename cannot move a file to another file system.
  // mkostemp replaces the X characters in this buffer, so temp then holds the real name.
  QByteArray temp = target + ".XXXXXX";
  const char* failedStep = nullptr;
  int error = 0;
  auto failed = [&](const char* step) {
    failedStep = step;
    // Saved at once, since the close and unlink that follow can change errno.
    error = errno;
  };
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) failed("creating a temporary file");
  for (qsizetype done = 0; !failedStep && done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) failed("writing");
    else done += n;
  }
  // Syncing before the rename matters: otherwise a power failure could leave the new name on a
  // file whose contents never reached the disk.
  if (!failedStep && ::fsync(fd) != 0) failed("syncing");
  // Closes the file even after an earlier failure, but then keeps the first failed step for the
  // message.
  if (fd >= 0 && ::close(fd) != 0 && !failedStep) failed("closing");
  if (!failedStep && ::rename(temp.constData(), target.constData()) != 0) failed("renaming");
  if (failedStep) {
    if (fd >= 0) ::unlink(temp.constData());
    // Only the first of a run of failures is reported; a successful Save resets the flag.
    if (!m_saveFailureSaid)
      Say(QStringLiteral("the list cannot be kept in %1 (%2: %3)")
              .arg(DisplayName(m_folder), QString::fromUtf8(failedStep), QString::fromLocal8Bit(std::strerror(error))));
    m_saveFailureSaid = true;
    return false;
  }
  // The rename itself lasts once the folder is synced.
  const int dir = ::open(EncodeLocalName(m_folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A folder that cannot be opened or synced does not fail the Save, as the new list is already in
  // place.
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  m_saveFailureSaid = false;
  return true;
}

void ListStore::Discard() {
  // Only the holder of the lock may remove the list; the lock itself is kept, so Save can write a
  // new one afterwards.
  if (m_lockFd < 0) return;
  ::unlink(EncodeLocalName(FilePath()).constData());
}

}  // namespace tovanta::ui
