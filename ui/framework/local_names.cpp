/*
 * Carries file names between bytes and QString so that bytes outside valid UTF-8 survive the round
 * trip. Decoding and encoding share one mapping between a stray byte and a lone low surrogate, and
 * display replaces those same characters in a copy that can no longer be encoded back. Paths from
 * a dialog or a URL are first brought back to bytes, then go through the same decoder.
 */
#include "ui/framework/local_names.h"

#include <dirent.h>

#include <QFile>
#include <QStringList>
#include <memory>
#include <string_view>

#include "profiles/utf8.h"

namespace tovanta::ui {
namespace {

// Added to the byte's value: 0xFF becomes U+DCFF. ASCII bytes are valid by themselves, so only
// 0x80 to 0xFF arrive here.
constexpr char16_t kKeptByteBase = 0xDC00;

bool IsKeptByte(QChar c) { return c.unicode() >= 0xDC80 && c.unicode() <= 0xDCFF; }

// The length of the valid UTF-8 sequence at `at`, 0 when there is none.
qsizetype SequenceAt(const QByteArray& bytes, qsizetype at) {
  return static_cast<qsizetype>(
      Utf8SequenceAt(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())), static_cast<size_t>(at)));
}

}  // namespace

QString DecodeLocalName(const QByteArray& bytes) {
  QString name;
  name.reserve(bytes.size());
  qsizetype runStart = 0;
  qsizetype at = 0;
  while (at < bytes.size()) {
    const qsizetype length = SequenceAt(bytes, at);
    if (length > 0) {
      at += length;
      continue;
    }
    // Flushes the valid run before the stray byte: 61 FF 62 gives "a", U+DCFF, then "b" from the
    // flush after the loop.
    name += QString::fromUtf8(bytes.constData() + runStart, at - runStart);
    name += QChar(char16_t(kKeptByteBase + static_cast<unsigned char>(bytes[at])));
    runStart = ++at;
  }
  name += QString::fromUtf8(bytes.constData() + runStart, at - runStart);
  return name;
}

QByteArray EncodeLocalName(const QString& name) {
  QByteArray bytes;
  bytes.reserve(name.size());
  qsizetype runStart = 0;
  for (qsizetype i = 0; i < name.size(); ++i) {
    // A kept byte is a low surrogate without a high one before it.
    if (!IsKeptByte(name[i]) || (i > 0 && name[i - 1].isHighSurrogate())) continue;
    bytes += QStringView(name).mid(runStart, i - runStart).toUtf8();
    bytes += static_cast<char>(name[i].unicode() - kKeptByteBase);
    runStart = i + 1;
  }
  bytes += QStringView(name).mid(runStart).toUtf8();
  return bytes;
}

QString DisplayName(const QString& name) {
  QString shown = name;
  for (qsizetype i = 0; i < shown.size(); ++i)
    if (IsKeptByte(shown[i]) && !(i > 0 && shown[i - 1].isHighSurrogate())) shown[i] = QChar::ReplacementCharacter;
  return shown;
}

QString RecoverLocalName(const QString& path) {
  if (!path.contains(QChar::ReplacementCharacter) || !path.startsWith(u'/')) return path;
  const QStringList parts = path.split(u'/');
  QByteArray found;  // the bytes of the parts so far
  // The path starts with '/', so part 0 is empty and is skipped.
  for (qsizetype i = 1; i < parts.size(); ++i) {
    const QString& part = parts[i];
    QByteArray bytes = EncodeLocalName(part);
    if (part.contains(QChar::ReplacementCharacter)) {
      const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(found.isEmpty() ? "/" : found.constData()), ::closedir);
      if (!dir) return path;
      int matches = 0;
      while (const dirent* entry = ::readdir(dir.get())) {
        // Compared as Qt reads the entry. A name that truly holds U+FFFD matches too, so beside a
        // damaged twin the count is 2 and the path stays as given.
        if (QFile::decodeName(entry->d_name) != part) continue;
        bytes = entry->d_name;
        ++matches;
      }
      if (matches != 1) return path;
    }
    found += '/' + bytes;
  }
  return DecodeLocalName(found);
}

QString LocalFileOfUrl(const QUrl& parsed) {
  if (!parsed.isLocalFile()) return QString();
  // A host (file://server/share) stays as toLocalFile gives it.
  if (!parsed.host().isEmpty()) return parsed.toLocalFile();
  // The fully encoded path is plain ASCII, so toLatin1 loses nothing and %FF becomes the byte FF.
  return DecodeLocalName(QByteArray::fromPercentEncoding(parsed.path(QUrl::FullyEncoded).toLatin1()));
}

}  // namespace tovanta::ui
