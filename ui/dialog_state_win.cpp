#include "dialog_state.h"

#include <QCoreApplication>
#include <QSettings>
#include <QStringList>
#include <QVariant>

#include <iterator>
#include <utility>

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

void KeepDialogStateAsFound()
{
    RecordDialogState();
    // Run when the application object goes, after the windows and their dialogs.
    qAddPostRoutine(RestoreDialogState);
}
