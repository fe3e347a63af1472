#include "app_icon.h"
#include "korvane_application.h"
#include "main_window.h"
#include "program_paths.h"
#include "termination_signals.h"

#include <memory>

int main(int argc, char *argv[])
{
    const ProgramPaths paths = RunningProgramPaths();
    KeepNoQtSettings();
    ProgramNameOnly qtCommandLine(argc, argv);
    KorvaneApplication application(qtCommandLine.argc, qtCommandLine.argv);
    QApplication::setWindowIcon(KorvaneIcon());

    // The main window creates the code table dialog after itself and
    // destroys it first; its destructor releases the port.
    auto mainWindow = std::make_unique<MainWindow>(paths);
    CloseOnTerminationSignals(mainWindow.get());
    mainWindow->show();
    const int result = QApplication::exec();
    mainWindow.reset();
    return result;
}
