#include <QApplication>

#include "ui/tovanta_app.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  tovanta::ui::CTovantaApp theApp;
  theApp.InitInstance();
  return theApp.ExitInstance();
}
