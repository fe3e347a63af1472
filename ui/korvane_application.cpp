#include "korvane_application.h"

#include "dialog_state.h"
#include "shell.h"

#include <QSettings>

#include <exception>

bool KorvaneApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &error) {
        ShowDefaultError(QString::fromLocal8Bit(error.what()));
        return false;
    } catch (...) {
        // Anything else thrown carries no text of its own.
        ShowDefaultError(QStringLiteral("Unknown error"));
        return false;
    }
}

ProgramNameOnly::ProgramNameOnly(int argc, char *argv[])
{
    static char fallbackName[] = "korvane";
    this->argv[0] = argc > 0 && argv[0] ? argv[0] : fallbackName;
}

void KeepNoQtSettings()
{
    // The file dialogs open their settings by organization name, always in
    // the native format, so the default format is of no use: the paths of the
    // file formats point into Qt's resources instead, where nothing can be
    // created. Windows' native format is the registry, which no path moves:
    // there the dialogs' state is put back as it was when the program ends.
    const QString nowhere = QStringLiteral(":/no-settings");
    for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat}) {
        for (const QSettings::Scope scope : {QSettings::UserScope, QSettings::SystemScope}) {
            QSettings::setPath(format, scope, nowhere);
        }
    }
    KeepDialogStateAsFound();
}
