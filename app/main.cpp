#include "app_icon.h"
#include "program_paths.h"
#include "tform1.h"

#include <QApplication>

#include <memory>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    InitProgramPaths();
    QApplication::setWindowIcon(KorvaneIcon());

    auto Form1 = std::make_unique<TForm1>();
    Form1->show();
    const int result = QApplication::exec();
    // The main window goes last; its destructor releases the port.
    Form1.reset();
    return result;
}
