#include "ui/windows/about_box.h"

#include <QLabel>
#include <QPushButton>
#include <algorithm>

namespace tovanta::ui {

// The template, centred lines, and the dialog's standard OK handling.
AboutBox::AboutBox(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
  m_controls.Build(this, res::Dialog(res::kIddAbout));
  // The three lines stand centred over the middle of the frame below them.
  QWidget* frame = nullptr;
  for (const auto& b : m_controls.All())
    if (b.tpl->kind == res::ControlKind::kGroupBox) frame = b.widget;
  for (const auto& b : m_controls.All()) {
    auto* line = qobject_cast<QLabel*>(b.widget);
    if (!line || !frame) continue;
    line->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    const int width = std::max({line->width(), line->sizeHint().width(), frame->width()});
    line->setGeometry(frame->geometry().center().x() - (width - 1) / 2, line->y(), width, line->height());
  }
  connect(m_controls.As<QPushButton>(ctl::kOk), &QPushButton::clicked, this, &QDialog::accept);
}

}  // namespace tovanta::ui
