#include "ui/about_dialog.h"

#include <QPushButton>

namespace tovanta::ui {

// Nothing of its own: the template, and the dialog's standard OK handling.
CAboutDialog::CAboutDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
  m_controls.Build(this, res::Dialog(res::kIddAbout), /*fixedSize=*/false);
  connect(m_controls.As<QPushButton>(1), &QPushButton::clicked, this, &QDialog::accept);
}

}  // namespace tovanta::ui
