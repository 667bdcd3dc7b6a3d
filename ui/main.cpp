#include "ui/framework/platform.h"
#include "ui/windows/application.h"

int main(int argc, char** argv) { return tovanta::ui::RunProgram(argc, argv, tovanta::ui::QtPlatform()); }
