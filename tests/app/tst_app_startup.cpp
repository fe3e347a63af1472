// What a run leaves and what the command line does: the application is made
// as main() makes it, with a fresh user's folders and Qt's own options given.

#include "code_table_dialog.h"
#include "korvane_application.h"
#include "main_window.h"
#include "modal_watcher.h"
#include "program_paths.h"
#include "pty_switch.h"

#include <QDir>
#include <QDirIterator>
#include <QPushButton>
#include <QStyle>
#include <QTemporaryDir>
#include <QWindow>
#include <QtTest>

#include <memory>

namespace {

// The program as if it ran from the folder, its settings file naming the
// switch's port, so the first activation opens it without a box.
ProgramPaths programIn(const QTemporaryDir &dir, const PtySwitch &pty)
{
    QFile settings(dir.filePath(QStringLiteral("korvane.ini")));
    if (settings.open(QIODevice::WriteOnly)) {
        settings.write("[init]\nport=" + QFile::encodeName(pty.path()) + "\n");
    }
    return SplitProgramPath(
        QFile::encodeName(dir.filePath(QStringLiteral("korvane"))).toStdString(), "/");
}

} // namespace

class tst_AppStartup : public QObject
{
    Q_OBJECT

public:
    explicit tst_AppStartup(const QString &home)
        : m_home(home)
    { }

private slots:
    void commandLineChangesNothing();
    void runLeavesNothingBehind();

private:
    QString m_home;
};

void tst_AppStartup::commandLineChangesNothing()
{
    QCOMPARE(QCoreApplication::arguments().size(), 1);
    QCOMPARE(QGuiApplication::layoutDirection(), Qt::LeftToRight);
    QVERIFY(QApplication::style()->name().compare(QLatin1String("windows"), Qt::CaseInsensitive));

    QTemporaryDir files;
    QVERIFY(files.isValid());
    PtySwitch pty;
    QVERIFY2(pty.isValid(), qPrintable(pty.errorString()));
    MainWindow form(programIn(files, pty));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(form.windowHandle()->title(), QStringLiteral("Korvane"));
    QCOMPARE(form.layoutDirection(), Qt::LeftToRight);
    form.hide();
}

// Both windows built as main() builds them, both file dialogs used, then
// torn down: the user's folders stay empty.
void tst_AppStartup::runLeavesNothingBehind()
{
    QTemporaryDir files;
    QVERIFY(files.isValid());
    PtySwitch pty;
    QVERIFY2(pty.isValid(), qPrintable(pty.errorString()));
    {
        auto mainWindow = std::make_unique<MainWindow>(programIn(files, pty));
        CodeTableDialog &codeTableDialog = mainWindow->Dialog();
        ModalWatcher watcher;
        watcher.answerNext(ModalWatcher::chooseFile(files.filePath(QStringLiteral("a.rem"))));
        codeTableDialog.findChild<QPushButton *>(QStringLiteral("BitBtn4"))->click();
        watcher.answerNext(ModalWatcher::chooseFile(files.filePath(QStringLiteral("a.rem"))));
        codeTableDialog.findChild<QPushButton *>(QStringLiteral("BitBtn5"))->click();
        QCOMPARE(watcher.seen().size(), 2);
        QVERIFY(QFile::exists(files.filePath(QStringLiteral("a.rem"))));
    }

    QStringList left;
    QDirIterator it(m_home, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        left << it.next();
    }
    QCOMPARE(left, QStringList());
}

int main(int argc, char *argv[])
{
    // A fresh user, before Qt looks at the environment.
    QTemporaryDir home;
    if (!home.isValid()) {
        return 1;
    }
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral(".config"))));

    KeepNoQtSettings();
    char reverse[] = "-reverse";
    char title[] = "-qwindowtitle";
    char other[] = "Other";
    char style[] = "-style";
    char windows[] = "windows";
    char *commandLine[] = {argv[0], reverse, title, other, style, windows, nullptr};
    ProgramNameOnly qtCommandLine(6, commandLine);
    KorvaneApplication application(qtCommandLine.argc, qtCommandLine.argv);

    tst_AppStartup test(home.path());
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_app_startup.moc"
