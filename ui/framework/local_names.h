// File names as the system has them (bytes) in the window's texts. A name that is not
// valid UTF-8 keeps each byte that is not part of a valid sequence as a lone surrogate
// U+DC80 to U+DCFF (no valid name decodes to one), so the bytes come back unchanged;
// QFile::decodeName would put U+FFFD in their place and the file could not be found.
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <string>

namespace tovanta::ui {

QString DecodeLocalName(const QByteArray& bytes);
QByteArray EncodeLocalName(const QString& name);
inline std::string LocalPath(const QString& name) { return EncodeLocalName(name).toStdString(); }

// The name as shown: each kept byte as U+FFFD, as file managers show such names.
QString DisplayName(const QString& name);

// A path as Qt's file dialog gives it, where each name that is not UTF-8 reads with
// U+FFFD: each such name is looked up among its folder's entries, and the one entry
// Qt reads so becomes its bytes. Unchanged where no entry, or more than one, matches.
QString RecoverLocalName(const QString& path);

// The local path of a file: URL, percent-encoded bytes included; empty when the URL
// names no local file.
QString LocalFileOfUrl(const QUrl& url);

}  // namespace tovanta::ui
