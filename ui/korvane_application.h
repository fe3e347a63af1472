#pragma once

#include <QApplication>

// The application object. An error that leaves an event handler is shown in
// the default error box and the program goes on: Qt lets no exception cross
// its event loop.
class KorvaneApplication : public QApplication
{
public:
    using QApplication::QApplication;
    bool notify(QObject *receiver, QEvent *event) override;
};

// What Qt is given of the command line: the program's name alone. The program
// takes no arguments, and Qt's own (-reverse, -qwindowtitle, -style, ...)
// must change nothing.
struct ProgramNameOnly
{
    ProgramNameOnly(int argc, char *argv[]);

    int argc = 1;
    char *argv[2] = {};
};

// Keeps Qt from reading or writing its own settings: its widget file dialogs
// would keep their history, last folder and view in the user's configuration
// and restore them at the next start, and the program keeps no state between
// runs. Called before the application object is made.
void KeepNoQtSettings();
