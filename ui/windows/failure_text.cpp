/*
 * Turns an error code into a translated sentence and tidies longer text for display. Codes are
 * looked up in a fixed table first; the stage matters only for codes the table lacks. The table
 * holds source texts marked for the "failures" context, and translation happens at each call, so
 * the result follows the translators installed then.
 */
#include "ui/windows/failure_text.h"

#include <QCoreApplication>
#include <QStringList>
#include <cerrno>

extern "C" {
#include <libavutil/error.h>
}

namespace tovanta::ui {
namespace {

QString Tr(const char* text) { return QCoreApplication::translate("failures", text); }

struct Sentence {
  int code;
  const char* text;
};

// Codes are in AVERROR form, so a bare positive errno matches nothing here. AVERROR_INVALIDDATA is
// absent because its sentence depends on the stage.
constexpr Sentence kSentences[] = {
    {AVERROR(ENOENT), QT_TRANSLATE_NOOP("failures", "文件不存在")},
    {AVERROR(EACCES), QT_TRANSLATE_NOOP("failures", "权限不足")},
    {AVERROR(EPERM), QT_TRANSLATE_NOOP("failures", "权限不足")},
    {AVERROR(ENOSPC), QT_TRANSLATE_NOOP("failures", "磁盘已满")},
    {AVERROR(EDQUOT), QT_TRANSLATE_NOOP("failures", "磁盘已满")},
    {AVERROR(EFBIG), QT_TRANSLATE_NOOP("failures", "文件过大")},
    {AVERROR(EROFS), QT_TRANSLATE_NOOP("failures", "磁盘只读")},
    {AVERROR(EISDIR), QT_TRANSLATE_NOOP("failures", "这是一个文件夹")},
    {AVERROR(ESPIPE), QT_TRANSLATE_NOOP("failures", "不是普通文件")},
    {AVERROR(EIO), QT_TRANSLATE_NOOP("failures", "磁盘读写出错")},
    {AVERROR(ENOMEM), QT_TRANSLATE_NOOP("failures", "内存不足")},
    {AVERROR_DECODER_NOT_FOUND, QT_TRANSLATE_NOOP("failures", "不支持该编码")},
    {AVERROR_STREAM_NOT_FOUND, QT_TRANSLATE_NOOP("failures", "文件中没有音频或视频")},
    {AVERROR_EOF, QT_TRANSLATE_NOOP("failures", "文件不完整")},
};
constexpr const char* kNotMedia = QT_TRANSLATE_NOOP("failures", "不是媒体文件");
constexpr const char* kDamaged = QT_TRANSLATE_NOOP("failures", "文件已损坏");
constexpr const char* kCannotRead = QT_TRANSLATE_NOOP("failures", "无法读取文件");
constexpr const char* kCannotConvert = QT_TRANSLATE_NOOP("failures", "无法转换");

}  // namespace

QString FailureSentence(int code, FailureStage stage) {
  for (const Sentence& s : kSentences)
    if (s.code == code) return Tr(s.text);
  if (code == AVERROR_INVALIDDATA) return Tr(stage == FailureStage::kReading ? kNotMedia : kDamaged);
  return Tr(stage == FailureStage::kReading ? kCannotRead : kCannotConvert);
}

QString TechnicalText(const std::string& reason) { return QString::fromStdString(reason).trimmed(); }

// `width` must be at least 1: with 0 the cutting loop would never shorten the word. Runs of blanks
// shrink to one.
QString WrapText(const QString& text, int width) {
  QStringList lines;
  for (const QString& paragraph : text.split(u'\n')) {
    QString line;
    for (QString word : paragraph.split(u' ', Qt::SkipEmptyParts)) {
      // A word longer than a line (a path) is cut where the line ends.
      while (word.size() > width) {
        // The pending line goes out first to keep the words in order.
        if (!line.isEmpty()) lines << line, line.clear();
        lines << word.left(width);
        // The rest is placed like any word: 25 characters at width 10 leave 5.
        word = word.mid(width);
      }
      // The 1 is the joining blank: at width 10, 4 + 1 + 4 fits, 9 + 1 + 4 starts a new line.
      if (!line.isEmpty() && line.size() + 1 + word.size() > width) lines << line, line.clear();
      line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + word;
    }
    // Added even when empty, which keeps blank lines between paragraphs.
    lines << line;
  }
  return lines.join(u'\n');
}

}  // namespace tovanta::ui
