// Why a file was refused or failed, in the window's language: a short sentence chosen
// by the library's or the system's code, with the engine's technical text beside it.
#pragma once

#include <QString>
#include <string>

namespace tovanta::ui {

enum class FailureStage { kReading, kConverting };

// A short sentence for the code (AVERROR, AVERROR(errno)); a sentence for the stage
// where the code says nothing a user can act on.
QString FailureSentence(int code, FailureStage stage);
// The engine's text as a user reads it (the engine keeps the library's messages without
// their "[name @ 0x...]" prefix).
QString TechnicalText(const std::string& reason);
// Breaks a text into lines of at most `width` characters, at blanks where it can.
QString WrapText(const QString& text, int width = 60);

}  // namespace tovanta::ui
