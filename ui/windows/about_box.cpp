#include "ui/windows/about_box.h"

#include <QPushButton>

namespace tovanta::ui {

// Nothing of its own: the template, and the dialog's standard OK handling.
AboutBox::AboutBox(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
  m_controls.Build(this, res::Dialog(res::kIddAbout), /*fixedSize=*/false);
  connect(m_controls.As<QPushButton>(ctl::kOk), &QPushButton::clicked, this, &QDialog::accept);
}

}  // namespace tovanta::ui
