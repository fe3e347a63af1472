/*
 * Drives the code table dialog's save and load buttons and checks what reaches the .rem file, the
 * table and the fields. A test builds the dialog over the shared IRTable, queues answers on a
 * ModalWatcher and clicks BitBtn4 to save or BitBtn5 to load. Answers must be queued before the
 * click, because it returns only once the modal dialogs it opened are closed. The watcher also
 * records the windows it saw, which shows whether an error box or a replace question came up.
 */
#include "code_table_dialog.h"
#include "dialog_fixture.h"
#include "field_value.h"
#include "ir_table.h"
#include "modal_watcher.h"
#include "rem_file.h"
#include "rem_fixture.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <functional>

// Qt Test feeds a test the rows of the slot with the same name plus _data, and runs init and
// cleanup around every row, so rows do not see each other's table or files.
class tst_RemFile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void saveWritesTable_data();
    void saveWritesTable();
    void saveAddsDefaultSuffix();
    void saveReplacesLongerFile();
    void loadThenSaveIsByteIdentical();
    void loadUsesFirst81Bytes();
    void shortFileLeavesEverything_data();
    void shortFileLeavesEverything();
    void cancelledFileDialogChangesNothing_data();
    void cancelledFileDialogChangesNothing();
    void saveWithInvalidFieldOpensNoDialog();
    void fileDialogsOfferLastFile();
    void saveDialogRefusesMissingFolder();
    void oneClickAfterNameConfirmedWithEnter();

private:
    // Takes relative names only: QTemporaryDir::filePath returns an empty string for an absolute
    // one.
    QString path(const QString &name) const { return m_dir.filePath(name); }

    QTemporaryDir m_dir;
    // What the main window would own and give the dialog.
    IrTable IRTable = {};
    QString ProgramDir;
};

void tst_RemFile::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // QTemporaryDir::path() has no trailing slash, so it is added here.
    ProgramDir = m_dir.path() + QLatin1Char('/');
}

void tst_RemFile::init()
{
    // The dialog loads into this very table, so bytes from one test would otherwise show up in the
    // next.
    std::fill(std::begin(IRTable), std::end(IRTable), 0);
}

void tst_RemFile::cleanup()
{
    // A window still visible here was left open by the test; the message names its class.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        QVERIFY2(!widget->isVisible(), widget->metaObject()->className());
    }
    QDir dir(m_dir.path());
    for (const QString &name : dir.entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
        // Both calls run on every name, and the one that does not fit does nothing:
        // removeRecursively skips a plain file, and by the time remove runs a folder is already
        // gone.
        QDir(path(name)).removeRecursively();
        QFile::remove(path(name));
    }
}

void tst_RemFile::saveWritesTable_data()
{
    QTest::addColumn<int>("entry"); // the field given a value, or -1
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("right after start-up") << -1 << QString() << QByteArray(81, '\0');
    // A file holds 81 bytes, but the tests edit fields 0 to 79 only; byte 80 stays zero in these
    // rows.
    QByteArray entry17(81, '\0');
    entry17[17] = '\x1F';
    QTest::newRow("entry 17") << 17 << "0x1F" << entry17;
    QByteArray last(81, '\0');
    // The field number is the file offset, and decimal text works like hex: "255" in field 79
    // becomes 0xFF at offset 79, as "0x1F" in field 17 becomes 0x1F at offset 17.
    last[79] = '\xFF';
    QTest::newRow("last entry") << 79 << "255" << last;
}

void tst_RemFile::saveWritesTable()
{
    QFETCH(int, entry);
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);

    CodeTableDialog form(IRTable, ProgramDir);
    if (entry >= 0) {
        edit(form, entry)->setText(text);
    }
    ModalWatcher watcher;
    watcher.answerNext(ModalWatcher::chooseFile(path("table.rem")));
    button(form, "BitBtn4")->click();

    QCOMPARE(readFile(path("table.rem")), bytes);
    // One window only: the file is new, so no question about replacing it may appear.
    QCOMPARE(seenClasses(watcher), QStringList({"QFileDialog"}));
    QCOMPARE(watcher.seen()[0].title, QStringLiteral("Save"));
    // No row edits field 0, so it must read zero in every one.
    QCOMPARE(edit(form, 0)->text(), QStringLiteral("0x00"));
}

void tst_RemFile::saveAddsDefaultSuffix()
{
    CodeTableDialog form(IRTable, ProgramDir);
    ModalWatcher watcher;
    watcher.answerNext(ModalWatcher::chooseFile(path("table")));
    button(form, "BitBtn4")->click();

    QCOMPARE(readFile(path("table.rem")).size(), 81);
    QVERIFY(!QFile::exists(path("table")));
}

void tst_RemFile::saveReplacesLongerFile()
{
    // Longer than a table on purpose: if the save did not cut the old file, 200 - 81 = 119 bytes
    // of 'x' would trail the new ones.
    QVERIFY(writeFile(path("long.rem"), QByteArray(200, 'x')));
    CodeTableDialog form(IRTable, ProgramDir);
    edit(form, 0)->setText(QStringLiteral("7"));
    ModalWatcher watcher;
    // Answers are used in the order queued, so the file choice must come before the reply to the
    // question.
    watcher.answerNext(ModalWatcher::chooseFile(path("long.rem")));
    watcher.answerNext(ModalWatcher::accept()); // the question whether to replace it
    button(form, "BitBtn4")->click();

    QCOMPARE(seenClasses(watcher), QStringList({"QFileDialog", "QMessageBox"}));
    QByteArray expected(81, '\0');
    expected[0] = 7;
    QCOMPARE(readFile(path("long.rem")), expected);
}

void tst_RemFile::loadThenSaveIsByteIdentical()
{
    const QByteArray original = pattern(81);
    QVERIFY(writeFile(path("in.rem"), original));
    CodeTableDialog form(IRTable, ProgramDir);
    ModalWatcher watcher;
    watcher.answerNext(ModalWatcher::chooseFile(path("in.rem")));
    button(form, "BitBtn5")->click();

    QCOMPARE(seenClasses(watcher), QStringList({"QFileDialog"}));
    QCOMPARE(watcher.seen()[0].title, QStringLiteral("Open"));
    QCOMPARE(tableBytes(IRTable), original);
    // Stops at the last field; byte 80 is covered by the comparisons of the whole table and the
    // saved file.
    for (int n = 0; n < 80; ++n) {
        // The cast through quint8 matters where char is signed: a byte 0xFF would otherwise
        // compare as -1 instead of 255.
        QCOMPARE(ParseFieldValue(edit(form, n)->text().toStdString()), int(quint8(original[n])));
    }

    // A new name, so the save asks nothing and one answer is enough.
    watcher.answerNext(ModalWatcher::chooseFile(path("out.rem")));
    button(form, "BitBtn4")->click();
    QCOMPARE(readFile(path("out.rem")), original);
}

void tst_RemFile::loadUsesFirst81Bytes()
{
    const QByteArray bytes = pattern(100);
    QVERIFY(writeFile(path("long.rem"), bytes));
    CodeTableDialog form(IRTable, ProgramDir);
    ModalWatcher watcher;
    watcher.answerNext(ModalWatcher::chooseFile(path("long.rem")));
    button(form, "BitBtn5")->click();

    // No message box: the 19 surplus bytes are ignored without a word.
    QCOMPARE(seenClasses(watcher), QStringList({"QFileDialog"}));
    QCOMPARE(tableBytes(IRTable), bytes.left(81));
    QCOMPARE(ParseFieldValue(edit(form, 79)->text().toStdString()), int(quint8(bytes[79])));
}

void tst_RemFile::shortFileLeavesEverything_data()
{
    QTest::addColumn<int>("size");
    // One byte less than a table, the longest file that must still be refused.
    QTest::newRow("80 bytes") << 80;
    QTest::newRow("empty") << 0;
}

void tst_RemFile::shortFileLeavesEverything()
{
    QFETCH(int, size);

    QVERIFY(writeFile(path("short.rem"), pattern(size)));
    // Known values show up a partial load: had the bytes read before the end of the file been
    // stored, some of the 0x33 would be gone. Byte 80 gets its own value to tell it from the rest.
    std::fill(std::begin(IRTable), std::end(IRTable), 0x33);
    IRTable[80] = 0x44;
    CodeTableDialog form(IRTable, ProgramDir);
    // Must come before the typed text, since it fills the fields from the table.
    form.ShowValues();
    // Not a number, so it also shows that loading neither checks the fields nor, when it fails,
    // refreshes them.
    edit(form, 2)->setText(QStringLiteral("typed"));

    ModalWatcher watcher;
    // Only the file dialog needs an answer; the error box that follows is recorded without one.
    watcher.answerNext(ModalWatcher::chooseFile(path("short.rem")));
    button(form, "BitBtn5")->click();

    QCOMPARE(seenClasses(watcher), QStringList({"QFileDialog", "QMessageBox"}));
    QCOMPARE(watcher.seen()[1].title, QStringLiteral("Error"));
    QVERIFY2(watcher.seen()[1].text.startsWith(QStringLiteral("Read beyond end of file  ")),
             qPrintable(watcher.seen()[1].text));
    QCOMPARE(tableBytes(IRTable), QByteArray(80, '\x33') + '\x44');
    QCOMPARE(edit(form, 0)->text(), QStringLiteral("0x33"));
    QCOMPARE(edit(form, 2)->text(), QStringLiteral("typed"));
}

void tst_RemFile::cancelledFileDialogChangesNothing_data()
{
    QTest::addColumn<bool>("save");
    QTest::newRow("Save Data") << true;
    QTest::newRow("Load Data") << false;
}

void tst_RemFile::cancelledFileDialogChangesNothing()
{
    QFETCH(bool, save);

    QVERIFY(writeFile(path("there.rem"), pattern(81)));
    IRTable[1] = 0x11;
    CodeTableDialog form(IRTable, ProgramDir);
    form.ShowValues();
    // Not yet in the table, so byte 2 tells afterwards whether the click collected the fields
    // before the dialog was cancelled.
    edit(form, 2)->setText(QStringLiteral("0x22"));
    ModalWatcher watcher;
    // The relative name is looked up in the folder the dialog opens in, the program's, so it picks
    // the existing file that must stay as it is.
    watcher.answerNext([](QWidget *dialog) {
        // A file picked, then the dialog cancelled.
        static_cast<QFileDialog *>(dialog)->selectFile(QStringLiteral("there.rem"));
        static_cast<QFileDialog *>(dialog)->reject();
    });
    (save ? button(form, "BitBtn4") : button(form, "BitBtn5"))->click();

    QCOMPARE(seenClasses(watcher), QStringList({"QFileDialog"}));
    QCOMPARE(readFile(path("there.rem")), pattern(81));
    QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files), QStringList({"there.rem"}));
    QByteArray expected(81, '\0');
    expected[1] = 0x11;
    expected[2] = save ? 0x22 : 0; // "Save Data" collects the fields first
    QCOMPARE(tableBytes(IRTable), expected);
    QCOMPARE(edit(form, 2)->text(), QStringLiteral("0x22"));
}

void tst_RemFile::saveWithInvalidFieldOpensNoDialog()
{
    CodeTableDialog form(IRTable, ProgramDir);
    edit(form, 5)->setText(QStringLiteral("bad"));
    ModalWatcher watcher;
    button(form, "BitBtn4")->click();

    // The field check comes before the file dialog, so a bad value is reported without asking for
    // a name.
    QCOMPARE(seenClasses(watcher), QStringList({"QMessageBox"}));
    QCOMPARE(watcher.seen()[0].text, QStringLiteral("Invalid value 5:bad! (0..255)"));
    QVERIFY(QDir(m_dir.path()).entryList(QDir::Files).isEmpty());
}

void tst_RemFile::fileDialogsOfferLastFile()
{
    QVERIFY(QDir(m_dir.path()).mkdir(QStringLiteral("sub")));
    QVERIFY(writeFile(path("sub/a.rem"), pattern(81)));
    CodeTableDialog form(IRTable, ProgramDir);
    ModalWatcher watcher;
    QString offeredName;
    QString offeredFolder;
    // Runs before the queued answer acts on the dialog: on the first showing the answer picks
    // sub/a.rem, yet the values noted are still an empty name and the program's folder.
    watcher.onShown = [&](QWidget *widget) {
        auto *dialog = qobject_cast<QFileDialog *>(widget);
        // The question about replacing a file comes through here too and has no name field to
        // read.
        if (!dialog) {
            return;
        }
        // This child belongs to Qt's own file dialog; a native one would not have it.
        offeredName = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->text();
        offeredFolder = QDir(dialog->directory()).absolutePath();
    };

    for (QPushButton *fileButton : {button(form, "BitBtn5"), button(form, "BitBtn4")}) {
        watcher.answerNext(ModalWatcher::chooseFile(path("sub/a.rem")));
        // Queued for saving only; on a load no question would use it up, and it would answer the
        // next dialog instead.
        if (fileButton == button(form, "BitBtn4")) {
            watcher.answerNext(ModalWatcher::accept()); // replace it
        }
        fileButton->click();
        // In the second round this also shows that "Clear" dropped the file name along with the
        // folder.
        QCOMPARE(offeredName, QString());
        QCOMPARE(offeredFolder, QDir(m_dir.path()).absolutePath());

        watcher.answerNext(ModalWatcher::reject());
        fileButton->click();
        QCOMPARE(offeredName, QStringLiteral("a.rem"));
        QCOMPARE(offeredFolder, QDir(path("sub")).absolutePath());

        // A showing that wandered off and was cancelled changes nothing.
        watcher.answerNext([this](QWidget *widget) {
            auto *dialog = qobject_cast<QFileDialog *>(widget);
            dialog->setDirectory(m_dir.path());
            dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText("typed");
            dialog->reject();
        });
        fileButton->click();
        // What the wandering left behind can be seen only at another showing, since the values are
        // noted before an answer acts.
        watcher.answerNext(ModalWatcher::reject());
        fileButton->click();
        QCOMPARE(offeredName, QStringLiteral("a.rem"));
        QCOMPARE(offeredFolder, QDir(path("sub")).absolutePath());

        // "Clear" points the dialog at the program's folder again.
        button(form, "BitBtn3")->click();
        watcher.answerNext(ModalWatcher::reject());
        fileButton->click();
        QCOMPARE(offeredFolder, QDir(m_dir.path()).absolutePath());
    }
}

// The save dialog itself refuses a name in a folder that does not exist and
// stays open; nothing reaches the file, and the folder is not offered later.
void tst_RemFile::saveDialogRefusesMissingFolder()
{
    CodeTableDialog form(IRTable, ProgramDir);
    ModalWatcher watcher;
    QString offeredFolder;
    watcher.onShown = [&](QWidget *widget) {
        if (auto *dialog = qobject_cast<QFileDialog *>(widget)) {
            offeredFolder = QDir(dialog->directory()).absolutePath();
        }
    };
    // Three answers serve two windows: the dialog refuses the name, the warning is accepted, and
    // the dialog still open takes the last one.
    watcher.answerNext(ModalWatcher::chooseFile(QStringLiteral("nodir/x.rem")));
    watcher.answerNext(ModalWatcher::accept()); // the warning
    watcher.answerNext(ModalWatcher::reject()); // the save dialog, still up
    button(form, "BitBtn4")->click();

    QCOMPARE(seenClasses(watcher), QStringList({"QFileDialog", "QMessageBox"}));
    QCOMPARE(watcher.seen()[1].title, QStringLiteral("Save"));
    QCOMPARE(watcher.seen()[1].icon, int(QMessageBox::Warning));
    QVERIFY2(watcher.seen()[1].text.contains(QStringLiteral("does not exist")),
             qPrintable(watcher.seen()[1].text));
    // Zero proves that the save dialog stayed up after the warning and took the final reject; it
    // is not recorded twice.
    QCOMPARE(watcher.pendingAnswers(), 0);
    QVERIFY(QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());

    watcher.answerNext(ModalWatcher::reject());
    button(form, "BitBtn4")->click();
    QCOMPARE(offeredFolder, QDir(m_dir.path()).absolutePath());
}

// A name typed into the file dialog and confirmed with Enter: the next click
// on "Load Data" opens the dialog again, none is lost closing a leftover
// completion list.
void tst_RemFile::oneClickAfterNameConfirmedWithEnter()
{
    QVERIFY(writeFile(path("in.rem"), pattern(81)));
    CodeTableDialog form(IRTable, ProgramDir);
    // Mouse events sent through the window need a shown form, unlike the click() calls elsewhere.
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    // Through the window, as the system delivers a click: an open popup
    // takes it first.
    auto clickLoadData = [&form] {
        // The button's centre is mapped to form coordinates, because the event goes to the form's
        // window and not to the button.
        QTest::mouseClick(
            form.windowHandle(), Qt::LeftButton, {},
            button(form, "BitBtn5")->mapTo(&form, button(form, "BitBtn5")->rect().center()));
    };
    ModalWatcher watcher;
    bool listOpened = false;
    watcher.answerNext([&](QWidget *dialog) {
        listOpened = QTest::qWaitForWindowActive(dialog);
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        QWidget *list = name->completer()->popup();
        // One letter short of the file name, so that the completion list has something to offer.
        QTest::keyClicks(name, path("in.re"));
        // The list opens at a key typed once the folder has been read.
        listOpened = listOpened && QTest::qWaitFor([&] {
                         // Each poll deletes and retypes the "e", so the text stays "in.re" while
                         // the completer gets a fresh key to react to.
                         QTest::keyClick(name, Qt::Key_Backspace);
                         QTest::keyClick(name, 'e');
                         return list->isVisible();
                     });
        // Closing the dialog lets the click return, so the test fails on listOpened instead of
        // hanging.
        if (!listOpened) {
            static_cast<QDialog *>(dialog)->reject();
            return;
        }
        QTest::keyClick(name, 'm');
        // The open list takes the keys, as it does under a window system.
        QTest::keyClick(list, Qt::Key_Return);
    });
    clickLoadData();
    QVERIFY(listOpened);
    // The loaded table proves that Return confirmed the dialog and did not just close the list.
    QCOMPARE(tableBytes(IRTable), pattern(81));

    watcher.answerNext(ModalWatcher::reject());
    clickLoadData();
    // A leftover list would have swallowed the second click, leaving a single QFileDialog here.
    QCOMPARE(seenClasses(watcher), QStringList({"QFileDialog", "QFileDialog"}));
    QVERIFY(!QApplication::activePopupWidget());
    form.hide();
}

// Widgets need a full QApplication, which this macro creates. The moc file is included below
// because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(tst_RemFile)
#include "tst_remfile.moc"
