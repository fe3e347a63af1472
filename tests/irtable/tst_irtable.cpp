/*
 * Checks how the text of one table field is parsed, and how the dialog moves 80 such fields to and
 * from a byte table. The grammar rows call the parsing functions directly; the other tests build a
 * dialog over the IRTable member, which it reads in ShowValues() and writes in CollectValues().
 * That table outlives each test, so init() clears it every time. ShowModal() does not return until
 * the dialog is closed, so the steps to perform inside it are queued with a ModalWatcher
 * beforehand and must end by closing it.
 */
#include "code_table_dialog.h"
#include "dialog_fixture.h"
#include "field_value.h"
#include "ir_table.h"
#include "modal_watcher.h"
#include "str_to_int.h"

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <functional>

class tst_IrTable : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void fieldGrammar_data();
    void fieldGrammar();

    void layout();
    void startsWithZeroFields();
    void showValuesWritesHex();
    void collectValuesStopsAtFirstInvalid_data();
    void collectValuesStopsAtFirstInvalid();
    void storeDataAcceptsOnlyValidFields();
    void cancelPaths_data();
    void cancelPaths();
    void enterClicksOnlyFocusedButton();
    void clearResetsFieldsAndFolders();
    void centredOverOwnerAtEachShowing();

private:
    QTemporaryDir m_programDir;
    // What the main window would own and give the dialog.
    IrTable IRTable = {};
    // Ends in a slash, unlike the path of the temporary folder, so comparisons with a folder shown
    // by a file dialog go through QDir::absolutePath().
    QString ProgramDir;
};

void tst_IrTable::initTestCase()
{
    QVERIFY(m_programDir.isValid());
    ProgramDir = m_programDir.path() + QLatin1Char('/');
}

void tst_IrTable::init()
{
    std::fill(std::begin(IRTable), std::end(IRTable), 0);
}

void tst_IrTable::cleanup()
{
    // A window left visible by one test could take the focus or the modal answers meant for the
    // next. The message names the class of the culprit.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        QVERIFY2(!widget->isVisible(), widget->metaObject()->className());
    }
}

void tst_IrTable::fieldGrammar_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QVariant>("integer"); // null: the grammar refuses it
    QTest::addColumn<int>("value");        // -1: the field is refused

    // The text is a number and also fits a table byte, so both columns hold the same value.
    auto accepted = [](const char *name, const QString &text, int value) {
        QTest::newRow(name) << text << QVariant(value) << value;
    };
    // The text is a valid 32-bit number but lies outside 0..255, so the two columns differ: "256"
    // parses to 256, yet as a field it gives -1.
    auto outOfRange = [](const char *name, const QString &text, qint32 integer) {
        QTest::newRow(name) << text << QVariant(integer) << -1;
    };
    auto refused = [](const char *name, const QString &text) {
        QTest::newRow(name) << text << QVariant() << -1;
    };

    accepted("lower-case 0x", "0x1f", 31);
    accepted("dollar with blanks around", "  $FF  ", 255);
    accepted("x prefix", "x7f", 127);
    accepted("0X zero", "0X0", 0);
    accepted("decimal 255", "255", 255);
    accepted("plus sign", "+12", 12);
    accepted("minus zero", "-0", 0);
    accepted("plus zero", "+0", 0);
    accepted("leading zero is no octal", "010", 10);
    accepted("many leading zeros", "0000255", 255);
    accepted("hex leading zeros", "$00FF", 255);
    // Leading zeros are not counted, so twelve hex digits are fine as long as no more than eight
    // are significant. Compare "0X100000000", which needs nine and is refused.
    accepted("hex zeros beyond 8 digits", "$0000000000FF", 255);
    // Trimming covers the control characters below the blank as well as the blank itself. The
    // blank after \x01 also ends the escape, which would otherwise take in the 7.
    accepted("control characters trimmed", QStringLiteral("\t\r\n\x01 7 \x1f"), 7);

    outOfRange("256", "256", 256);
    outOfRange("-1", "-1", -1);
    outOfRange("0x100", "0x100", 256);
    outOfRange("32-bit maximum", "2147483647", 2147483647);
    outOfRange("32-bit minimum", "-2147483648", -2147483647 - 1);
    // All eight digits are taken as a bit pattern, giving -1 as a signed number. The field refuses
    // it for its range, not for its grammar.
    outOfRange("8 hex digits wrap negative", "$FFFFFFFF", -1);
    outOfRange("hex 80000000", "0x80000000", -2147483647 - 1);

    refused("empty", "");
    refused("blanks only", "   ");
    refused("0x alone", "0x");
    refused("dollar alone", "$");
    refused("X alone", "X");
    refused("sign before dollar", "-$10");
    refused("sign before 0x", "+0x10");
    refused("sign after prefix", "$-1");
    refused("blank inside", "1 2");
    refused("hex digits without prefix", "ff");
    refused("decimal with letter", "12a");
    refused("bad hex digit", "0x1g");
    refused("trailing H", "10H");
    refused("sign alone", "-");
    refused("decimal point", "1.0");
    refused("one above 32-bit maximum", "2147483648");
    refused("one below 32-bit minimum", "-2147483649");
    refused("9 hex digits", "0X100000000");
    // Trimming stops at the ASCII blank. The escape takes exactly four hex digits, so the text is
    // a no-break space followed by "12".
    refused("no-break space not trimmed", QStringLiteral("\u00A012"));
    refused("Arabic-Indic digit", QStringLiteral("\u0661"));
    refused("full-width digit", QStringLiteral("\uFF11"));
    refused("full-width hex digit", QStringLiteral("0x\uFF21"));
    // Full Unicode upper-casing turns this single character into the two letters "FF". Parsing
    // that changed the case first would read 0xFF and accept the field.
    refused("ligature ff upper-cases to FF elsewhere", QStringLiteral("0x\uFB00"));
}

void tst_IrTable::fieldGrammar()
{
    QFETCH(QString, text);
    QFETCH(QVariant, integer);
    QFETCH(int, value);

    // The two steps are run separately here to see the 32-bit result, which ParseFieldValue()
    // hides: it returns -1 both for bad grammar and for a number out of range.
    const std::optional<std::int32_t> parsed = StrToInt(NormalizeFieldText(text.toStdString()));
    QCOMPARE(parsed.has_value(), !integer.isNull());
    if (parsed) {
        QCOMPARE(*parsed, integer.toInt());
    }
    QCOMPARE(ParseFieldValue(text.toStdString()), value);
}

void tst_IrTable::layout()
{
    CodeTableDialog form(IRTable, ProgramDir);
    QCOMPARE(form.objectName(), QStringLiteral("Form2"));
    QCOMPARE(form.windowTitle(), QStringLiteral("Remote control"));
    // Equal minimum and maximum sizes keep the user from resizing the dialog, so the fixed
    // positions below hold.
    QCOMPARE(form.minimumSize(), QSize(473, 410));
    QCOMPARE(form.maximumSize(), QSize(473, 410));
    const Qt::WindowFlags flags = form.windowFlags();
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowContextHelpButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    QCOMPARE(form.parent(), nullptr);

    // Listed rather than computed because the spacing is uneven: the rows are 32 pixels apart,
    // except for 33 between 242 and 275.
    const int rowTops[10] = {18, 50, 82, 114, 146, 178, 210, 242, 275, 307};
    for (int n = 0; n < 80; ++n) {
        QLineEdit *field = edit(form, n);
        QVERIFY2(field, qPrintable(QString::number(n)));
        // Eight fields to a row, numbered from left to right. Edit13 is in column 5 of row 1, so
        // it sits at x = 32 + 54 * 5 = 302 and y = 50.
        QCOMPARE(field->geometry(), QRect(32 + 54 * (n % 8), rowTops[n / 8], 50, 28));
        QCOMPARE(field->font().pixelSize(), 16);
    }

    const struct
    {
        const char *name;
        QString text;
        QPoint pos;
    } labels[] = {
        {"Label1", "^", {16, 282}}, {"Label2", QStringLiteral("\u02C7"), {16, 320}},
        {"Label3", "1", {15, 22}},  {"Label4", "2", {15, 54}},
        {"Label5", "3", {17, 88}},  {"Label6", "4", {15, 118}},
        {"Label7", "5", {15, 150}}, {"Label8", "6", {15, 182}},
        {"Label9", "7", {15, 214}}, {"Label10", "8", {17, 246}},
    };
    for (const auto &expected : labels) {
        auto *label = form.findChild<QLabel *>(QLatin1String(expected.name));
        QVERIFY2(label, expected.name);
        QCOMPARE(label->text(), expected.text);
        QCOMPARE(label->pos(), expected.pos);
        QCOMPARE(label->font().pixelSize(), 16);
    }

    const struct
    {
        QPushButton *button;
        const char *name;
        const char *caption;
        QPoint pos;
    } buttons[] = {
        {button(form, "BitBtn1"), "BitBtn1", "Store Data", {14, 343}},
        {button(form, "BitBtn2"), "BitBtn2", "Cancel", {122, 343}},
        {button(form, "BitBtn3"), "BitBtn3", "Clear", {230, 343}},
        {button(form, "BitBtn4"), "BitBtn4", "Save Data", {14, 376}},
        {button(form, "BitBtn5"), "BitBtn5", "Load Data", {122, 376}},
    };
    for (const auto &expected : buttons) {
        QCOMPARE(expected.button->objectName(), QLatin1String(expected.name));
        QCOMPARE(expected.button->text(), QLatin1String(expected.caption));
        QCOMPARE(expected.button->geometry(), QRect(expected.pos, QSize(100, 25)));
        QVERIFY(!expected.button->icon().isNull());
        // Push buttons in a QDialog are auto-default unless told otherwise, and Enter in a field
        // would then click one of them. enterClicksOnlyFocusedButton() tests the resulting
        // behaviour.
        QVERIFY(!expected.button->autoDefault());
        QVERIFY(!expected.button->isDefault());
    }

    // Keyboard order: the fields row by row, then the buttons, then round again.
    QStringList expectedOrder;
    // Edit0 is missing here because the walk below starts from it; it is expected at the end, when
    // the chain comes round.
    for (int n = 1; n < 80; ++n) {
        expectedOrder << QStringLiteral("Edit%1").arg(n);
    }
    expectedOrder << "BitBtn1"
                  << "BitBtn2"
                  << "BitBtn3"
                  << "BitBtn4"
                  << "BitBtn5"
                  << "Edit0";
    QStringList order;
    QWidget *widget = edit(form, 0);
    // The focus chain is circular, so the walk is ended by count. If a widget were missing, the
    // walk would go on into a second round and the lists would differ.
    while (order.size() < expectedOrder.size()) {
        widget = widget->nextInFocusChain();
        // The chain also runs through widgets that are no Tab stops, such as the labels, and
        // through inner children of other widgets; both are skipped.
        if (widget->focusPolicy() & Qt::TabFocus && widget->parent() == &form) {
            order << widget->objectName();
        }
    }
    QCOMPARE(order, expectedOrder);
}

void tst_IrTable::startsWithZeroFields()
{
    // A marker in the byte just past those of the 80 fields: collecting the fields must not reach
    // it.
    IRTable[80] = 0x5A;
    CodeTableDialog form(IRTable, ProgramDir);
    ModalWatcher watcher;
    for (int n = 0; n < 80; ++n) {
        QCOMPARE(edit(form, n)->text(), QStringLiteral("0x00"));
    }
    // Nothing is built for the file dialogs, nor watches a folder, until one is needed.
    QVERIFY(!fileDialog(form, "sd"));
    QVERIFY(!fileDialog(form, "od"));

    QVERIFY(form.CollectValues());
    QVERIFY(
        std::all_of(IRTable.begin(), IRTable.begin() + 80, [](unsigned char b) { return b == 0; }));
    QCOMPARE(IRTable[80], 0x5A);
    QVERIFY(watcher.seen().isEmpty());
}

void tst_IrTable::showValuesWritesHex()
{
    IRTable[5] = 5;
    IRTable[6] = 171;
    IRTable[79] = 0xFF;
    IRTable[80] = 0x11;
    CodeTableDialog form(IRTable, ProgramDir);
    // Values appear as two upper-case hex digits, padded with a zero: 5 becomes 0x05 and 171
    // becomes 0xAB. Showing them goes one way and leaves the table as it was.
    form.ShowValues();
    QCOMPARE(edit(form, 0)->text(), QStringLiteral("0x00"));
    QCOMPARE(edit(form, 5)->text(), QStringLiteral("0x05"));
    QCOMPARE(edit(form, 6)->text(), QStringLiteral("0xAB"));
    QCOMPARE(edit(form, 79)->text(), QStringLiteral("0xFF"));
    QCOMPARE(IRTable[6], 171);
    QCOMPARE(IRTable[80], 0x11);
}

void tst_IrTable::collectValuesStopsAtFirstInvalid_data()
{
    QTest::addColumn<int>("invalid");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("alsoInvalid"); // a later invalid field, or -1
    QTest::addColumn<QString>("message");

    QTest::newRow("empty field 3") << 3 << "" << -1 << "Invalid value 3:! (0..255)";
    // The message quotes the field as typed, with its blanks, although they are ignored for
    // parsing. The index counts from 0, as in the object names.
    QTest::newRow("300 with blanks in field 10")
        << 10 << " 300 " << -1 << "Invalid value 10: 300 ! (0..255)";
    QTest::newRow("raw text in its own case")
        << 12 << "0xfg" << -1 << "Invalid value 12:0xfg! (0..255)";
    // If the message were built with chained arg() calls, a %1 or %2 in the quoted text could be
    // replaced in turn. It has to come out unchanged.
    QTest::newRow("percent sign in the text")
        << 7 << "%1%2" << -1 << "Invalid value 7:%1%2! (0..255)";
    QTest::newRow("fields 4 and 70: only 4 reported")
        << 4 << "0x" << 70 << "Invalid value 4:0x! (0..255)";
    QTest::newRow("last field") << 79 << "-1" << -1 << "Invalid value 79:-1! (0..255)";
}

void tst_IrTable::collectValuesStopsAtFirstInvalid()
{
    QFETCH(int, invalid);
    QFETCH(QString, text);
    QFETCH(int, alsoInvalid);
    QFETCH(QString, message);

    // 0xEE is 238, which none of the field values 100 to 179 equals, so a byte that was not
    // written can be told from one that was.
    std::fill(std::begin(IRTable), std::end(IRTable), 0xEE);
    CodeTableDialog form(IRTable, ProgramDir);
    for (int n = 0; n < 80; ++n) {
        edit(form, n)->setText(QString::number(100 + n));
    }
    edit(form, invalid)->setText(text);
    if (alsoInvalid >= 0) {
        edit(form, alsoInvalid)->setText(QStringLiteral("bad"));
    }
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    ModalWatcher watcher;
    QVERIFY(!form.CollectValues());

    QCOMPARE(watcher.seen().size(), 1);
    QCOMPARE(watcher.seen()[0].className, QStringLiteral("QMessageBox"));
    QCOMPARE(watcher.seen()[0].title, QStringLiteral("Error"));
    QCOMPARE(watcher.seen()[0].text, message);
    // Collecting is not all or nothing: the fields ahead of the bad one are already stored when it
    // stops. With field 10 invalid, bytes 0 to 9 hold 100 to 109, while bytes 10 to 80 keep 0xEE.
    for (int n = 0; n < invalid; ++n) {
        QCOMPARE(int(IRTable[n]), 100 + n);
    }
    for (int n = invalid; n < 81; ++n) {
        QCOMPARE(IRTable[n], 0xEE);
    }
    // The focus is moved to the offending field, so the user can correct it at once.
    QCOMPARE(form.focusWidget(), edit(form, invalid));
    form.hide();
}

void tst_IrTable::storeDataAcceptsOnlyValidFields()
{
    CodeTableDialog form(IRTable, ProgramDir);
    ModalWatcher watcher;
    bool openAfterBox = false;
    QWidget *focusAfterBox = nullptr;

    // Fields 0 to 9 edited, field 10 invalid: the box, and the dialog stays.
    watcher.answerNext([&](QWidget *) {
        for (int n = 0; n < 10; ++n) {
            edit(form, n)->setText(QString::number(n + 1));
        }
        edit(form, 10)->setText(QStringLiteral("x"));
        button(form, "BitBtn1")->click();
    });
    // Answers the message box that the click in the step above opens. The order of the queue
    // matters: the next step runs when this box is gone and the dialog is the active modal window
    // again.
    watcher.answerNext(ModalWatcher::accept());
    watcher.answerNext([&](QWidget *) {
        openAfterBox = form.isVisible();
        focusAfterBox = form.focusWidget();
        button(form, "BitBtn2")->click();
        if (form.isVisible()) {
            form.done(QDialog::Rejected); // not to hang on a fault
        }
    });
    QCOMPARE(form.ShowModal(), QDialog::Rejected);
    QVERIFY(openAfterBox);
    QCOMPARE(focusAfterBox, edit(form, 10));
    QCOMPARE(seenClasses(watcher), QStringList({"CodeTableDialog", "QMessageBox"}));
    QCOMPARE(watcher.seen()[1].text, QStringLiteral("Invalid value 10:x! (0..255)"));
    // Cancel does not undo the failed attempt: the ten bytes stored before field 10 was refused
    // stay in the table, though ShowModal() returned Rejected.
    for (int n = 0; n < 10; ++n) {
        QCOMPARE(int(IRTable[n]), n + 1);
    }
    QCOMPARE(IRTable[10], 0);

    // All valid: OK, with every field taken over.
    watcher.clearSeen();
    // The same dialog is shown a second time, so field 10, refused as "x" before, has to be given
    // a valid text first. Hex and decimal entries are mixed on purpose: $7f is stored as 0x7F and
    // 200 as it is.
    watcher.answerNext([&](QWidget *) {
        edit(form, 10)->setText(QStringLiteral("$7f"));
        edit(form, 79)->setText(QStringLiteral("200"));
        button(form, "BitBtn1")->click();
        if (form.isVisible()) {
            form.done(QDialog::Rejected); // not to hang on a fault
        }
    });
    QCOMPARE(form.ShowModal(), QDialog::Accepted);
    QCOMPARE(seenClasses(watcher), QStringList({"CodeTableDialog"}));
    QCOMPARE(IRTable[10], 0x7F);
    QCOMPARE(IRTable[79], 200);
}

void tst_IrTable::cancelPaths_data()
{
    using Action = std::function<void(CodeTableDialog &)>;
    QTest::addColumn<Action>("action");

    QTest::newRow("Cancel") << Action(
        [](CodeTableDialog &form) { button(form, "BitBtn2")->click(); });
    QTest::newRow("Escape in a field") << Action([](CodeTableDialog &form) {
        edit(form, 3)->setFocus();
        QTest::keyClick(edit(form, 3), Qt::Key_Escape);
    });
    QTest::newRow("Escape on Load Data") << Action([](CodeTableDialog &form) {
        button(form, "BitBtn5")->setFocus();
        QTest::keyClick(button(form, "BitBtn5"), Qt::Key_Escape);
    });
    // Escape together with Shift or Ctrl comes first, once in a field and once on a button; a
    // plain Escape must still work afterwards.
    QTest::newRow("Escape after Shift+Escape") << Action([](CodeTableDialog &form) {
        QTest::keyClick(edit(form, 3), Qt::Key_Escape, Qt::ShiftModifier);
        QTest::keyClick(button(form, "BitBtn1"), Qt::Key_Escape, Qt::ControlModifier);
        if (form.isVisible()) {
            QTest::keyClick(edit(form, 3), Qt::Key_Escape);
        }
    });
    QTest::newRow("close box") << Action([](CodeTableDialog &form) { form.close(); });
    // Clear resets the text of the fields and not the table, so cancelling afterwards still leaves
    // the old byte 0x33 in place.
    QTest::newRow("Clear, then Cancel") << Action([](CodeTableDialog &form) {
        button(form, "BitBtn3")->click();
        QCOMPARE(edit(form, 3)->text(), QStringLiteral("0x00"));
        button(form, "BitBtn2")->click();
    });
}

void tst_IrTable::cancelPaths()
{
    using Action = std::function<void(CodeTableDialog &)>;
    QFETCH(Action, action);

    // The table holds 0x33 and the field is edited to 0x7F, so a cancel that stored the fields
    // would show in the last check.
    IRTable[3] = 0x33;
    CodeTableDialog form(IRTable, ProgramDir);
    form.ShowValues();
    ModalWatcher watcher;
    bool closedByModifiedEscape = false;
    bool closedByAction = false;
    watcher.answerNext([&](QWidget *) {
        edit(form, 3)->setText(QStringLiteral("0x7F"));
        // Tried before every action: Escape with Shift held must leave the dialog open. The action
        // is skipped if it closed, as there would be nothing left for it to close.
        QTest::keyClick(edit(form, 3), Qt::Key_Escape, Qt::ShiftModifier);
        closedByModifiedEscape = !form.isVisible();
        if (!closedByModifiedEscape) {
            action(form);
            closedByAction = !form.isVisible();
        }
        if (form.isVisible()) {
            form.done(QDialog::Rejected); // not to hang on a fault
        }
    });
    QCOMPARE(form.ShowModal(), QDialog::Rejected);
    QVERIFY(!closedByModifiedEscape);
    QVERIFY(closedByAction);
    QCOMPARE(seenClasses(watcher), QStringList({"CodeTableDialog"}));
    QCOMPARE(IRTable[3], 0x33);
}

void tst_IrTable::enterClicksOnlyFocusedButton()
{
    CodeTableDialog form(IRTable, ProgramDir);
    ModalWatcher watcher;
    bool openAfterEnter = false;
    QString afterEnterOnClear;
    watcher.answerNext([&](QWidget *) {
        // An invalid field: a click on "Store Data" would show a box.
        edit(form, 4)->setText(QStringLiteral("zz"));
        edit(form, 4)->setFocus();
        QTest::keyClick(edit(form, 4), Qt::Key_Return);
        // The Enter key of the keypad has a key code of its own, different from Return, so both
        // have to be tried.
        QTest::keyClick(edit(form, 4), Qt::Key_Enter, Qt::KeypadModifier);
        openAfterEnter = form.isVisible();

        // With the focus on a button, Return does click it. Clear is used because its effect can
        // be read from field 4, whose "zz" becomes 0x00.
        button(form, "BitBtn3")->setFocus();
        QTest::keyClick(button(form, "BitBtn3"), Qt::Key_Return);
        afterEnterOnClear = edit(form, 4)->text();
        button(form, "BitBtn2")->click();
        if (form.isVisible()) {
            form.done(QDialog::Rejected); // not to hang on a fault
        }
    });
    QCOMPARE(form.ShowModal(), QDialog::Rejected);
    QVERIFY(openAfterEnter);
    QCOMPARE(afterEnterOnClear, QStringLiteral("0x00"));
    // No message box is in the list, so neither key press in the field reached "Store Data", which
    // would have complained about "zz".
    QCOMPARE(seenClasses(watcher), QStringList({"CodeTableDialog"}));
}

void tst_IrTable::clearResetsFieldsAndFolders()
{
    CodeTableDialog form(IRTable, ProgramDir);
    QTemporaryDir elsewhere;
    ModalWatcher watcher;
    QStringList offeredFolders;
    // Notes the folder each file dialog offers when it appears. absolutePath() drops the trailing
    // slash and so makes the entries comparable.
    watcher.onShown = [&](QWidget *widget) {
        if (auto *dialog = qobject_cast<QFileDialog *>(widget)) {
            offeredFolders << QDir(dialog->directory()).absolutePath();
        }
    };
    const QString chosen = QDir(elsewhere.path()).filePath(QStringLiteral("x.rem"));
    // Save and Load each choose a file elsewhere once and are then opened again and cancelled. The
    // second opening shows whether the folder was remembered.
    watcher.answerNext(ModalWatcher::chooseFile(chosen));
    button(form, "BitBtn4")->click();
    watcher.answerNext(ModalWatcher::chooseFile(chosen));
    button(form, "BitBtn5")->click();
    watcher.answerNext(ModalWatcher::reject());
    button(form, "BitBtn4")->click();
    watcher.answerNext(ModalWatcher::reject());
    button(form, "BitBtn5")->click();
    IRTable[0] = 0x10;
    IRTable[80] = 0x80;
    form.ShowValues();
    edit(form, 40)->setText(QStringLiteral("typed"));

    button(form, "BitBtn3")->click();

    for (int n = 0; n < 80; ++n) {
        QCOMPARE(edit(form, n)->text(), QStringLiteral("0x00"));
    }
    // Clear works on the fields alone; the table bytes set above stay until the fields are
    // collected.
    QCOMPARE(IRTable[0], 0x10);
    QCOMPARE(IRTable[80], 0x80);
    // Only the dialog's own fields: the file dialogs' line edits are left alone.
    for (QFileDialog *dialog : {fileDialog(form, "sd"), fileDialog(form, "od")}) {
        // Both file dialogs exist by now, as each has been opened. Their line edits are
        // descendants of the form too, so a reset that searched for every QLineEdit would
        // overwrite them.
        QVERIFY(dialog);
        for (QLineEdit *inner : dialog->findChildren<QLineEdit *>()) {
            QVERIFY2(inner->text() != QStringLiteral("0x00"), qPrintable(inner->objectName()));
        }
    }
    watcher.answerNext(ModalWatcher::reject());
    button(form, "BitBtn4")->click();
    watcher.answerNext(ModalWatcher::reject());
    button(form, "BitBtn5")->click();
    const QString programDir = QDir(ProgramDir).absolutePath();
    const QString there = QDir(elsewhere.path()).absolutePath();
    // The entries come in pairs, Save then Load: first the program folder, then the folder chosen
    // last, and after Clear the program folder again.
    QCOMPARE(offeredFolders,
             QStringList({programDir, programDir, there, there, programDir, programDir}));
}

void tst_IrTable::centredOverOwnerAtEachShowing()
{
    QWidget owner;
    owner.setGeometry(100, 50, 801, 600);
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));
    CodeTableDialog form(IRTable, ProgramDir, &owner);

    // Worked out anew at each call from the current frames, as the owner moves between showings.
    // Without window decorations the first showing gives x = 100 + (801 - 473) / 2 = 264 and y =
    // 50 + (600 - 410) / 2 = 145.
    auto expectedPos = [&] {
        const QRect outer = owner.frameGeometry();
        const QRect own = form.frameGeometry();
        return QPoint(std::max(0, outer.left() + (outer.width() - own.width()) / 2),
                      std::max(0, outer.top() + (outer.height() - own.height()) / 2));
    };

    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(form.frameGeometry().topLeft(), expectedPos());
    // Guards against the dialog merely being placed at the owner's left edge.
    QVERIFY(form.frameGeometry().left() > 100);
    form.hide();

    // Moved and smaller than the dialog: centred again, and clamped at 0.
    owner.setGeometry(10, 20, 200, 100);
    // Lets the window system report the owner's new geometry before the dialog is shown and reads
    // it.
    QCoreApplication::processEvents();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // Centring alone would put the dialog off the screen: 10 + (200 - 473) / 2 = -126 and 20 +
    // (100 - 410) / 2 = -135, both raised to 0.
    QCOMPARE(form.frameGeometry().topLeft(), QPoint(0, 0));
    form.hide();

    // A third place, to show that the clamped position is not kept: without decorations the dialog
    // now belongs at x = 413 and y = 245.
    owner.setGeometry(300, 200, 700, 500);
    QCoreApplication::processEvents();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(form.frameGeometry().topLeft(), expectedPos());
    QVERIFY(form.frameGeometry().left() > 300);
    form.hide();
    owner.hide();
}

QTEST_MAIN(tst_IrTable)
#include "tst_irtable.moc"
