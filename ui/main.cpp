#include <QApplication>

#include "ui/windows/application.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  tovanta::ui::Application theApp;
  theApp.InitInstance();
  return theApp.ExitInstance();
}
