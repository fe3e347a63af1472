#include "korvane_application.h"

#include "shell.h"

#include <QSettings>

#include <exception>
#include <iterator>
#include <utility>

#ifdef Q_OS_WIN
namespace {

// Where Qt's file dialogs keep their state when the native format is the
// registry: every Qt program's dialogs share it, no path moves it, a dialog
// creates the key when it is made and fills it when it is destroyed. A
// QSettings made on a key creates it: work from one that is always there.
QSettings userSoftware()
{
    return QSettings(QStringLiteral("HKEY_CURRENT_USER\\Software"), QSettings::NativeFormat);
}

const char *const DialogStateGroups[] = {"QtProject", "OrganizationDefaults", "FileDialog"};
constexpr int AllDialogStateGroups = int(std::size(DialogStateGroups));

struct DialogStateBefore
{
    // How many of DialogStateGroups existed, from the outermost.
    int existingGroups = 0;
    QList<std::pair<QString, QVariant>> values;
};

// For the post routine, which is given nothing.
DialogStateBefore &dialogStateBefore()
{
    static DialogStateBefore state;
    return state;
}

// The first groups of DialogStateGroups as a key path.
QString groupPath(int groups)
{
    QStringList path;
    for (int i = 0; i < groups; ++i) {
        path << QLatin1String(DialogStateGroups[i]);
    }
    return path.join(QLatin1Char('/'));
}

// Which of the groups exist, and what the innermost holds.
void RecordDialogState()
{
    DialogStateBefore &state = dialogStateBefore();
    QSettings software = userSoftware();
    while (state.existingGroups < AllDialogStateGroups) {
        software.beginGroup(groupPath(state.existingGroups));
        const bool exists =
            software.childGroups().contains(QLatin1String(DialogStateGroups[state.existingGroups]));
        software.endGroup();
        if (!exists) {
            return;
        }
        ++state.existingGroups;
    }
    software.beginGroup(groupPath(state.existingGroups));
    for (const QString &key : software.allKeys()) {
        state.values.append({key, software.value(key)});
    }
}

// Puts back what the dialogs found; the keys they created go again unless
// another program has put something there meanwhile.
void RestoreDialogState()
{
    const DialogStateBefore &state = dialogStateBefore();
    QSettings software = userSoftware();
    if (state.existingGroups == AllDialogStateGroups) {
        software.beginGroup(groupPath(AllDialogStateGroups));
        software.remove(QString());
        for (const auto &[key, value] : state.values) {
            software.setValue(key, value);
        }
        return;
    }
    software.remove(groupPath(AllDialogStateGroups));
    for (int groups = AllDialogStateGroups - 1; groups > state.existingGroups; --groups) {
        software.beginGroup(groupPath(groups));
        const bool empty = software.childKeys().isEmpty() && software.childGroups().isEmpty();
        software.endGroup();
        if (empty) {
            software.remove(groupPath(groups));
        }
    }
}

} // namespace
#endif

bool KorvaneApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &error) {
        ShowDefaultError(QString::fromLocal8Bit(error.what()));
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
#ifdef Q_OS_WIN
    RecordDialogState();
    // Run when the application object goes, after the windows and their dialogs.
    qAddPostRoutine(RestoreDialogState);
#endif
}
