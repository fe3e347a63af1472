#include "app_icon.h"
#include "program_paths.h"
#include "tform1.h"
#include "tform2.h"

#include "korvane_application.h"

#include <memory>

int main(int argc, char *argv[])
{
    KeepNoQtSettings();
    ProgramNameOnly qtCommandLine(argc, argv);
    KorvaneApplication application(qtCommandLine.argc, qtCommandLine.argv);
    InitProgramPaths();
    QApplication::setWindowIcon(KorvaneIcon());

    auto mainWindow = std::make_unique<TForm1>();
    auto codeTableDialog = std::make_unique<TForm2>(mainWindow.get());
    Form2 = codeTableDialog.get();
    mainWindow->show();
    const int result = QApplication::exec();
    // In reverse order of creation; the main window's destructor releases the port.
    Form2 = nullptr;
    codeTableDialog.reset();
    mainWindow.reset();
    return result;
}
