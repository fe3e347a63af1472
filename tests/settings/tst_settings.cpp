#include "settings_file.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {
const QByteArray DefaultPort = QByteArrayLiteral("\\\\.\\COM1");
}

class TestSettings : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void readsPort_data();
    void readsPort();
    void missingFileGivesDefault();
    void longValueIsCut_data();
    void longValueIsCut();

private:
    QString writeIni(const QByteArray &content);
    QByteArray readPort(const QString &path) const
    {
        return ReadProfileString(path, "init", "port", DefaultPort);
    }

    std::unique_ptr<QTemporaryDir> dir;
};

void TestSettings::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
}

QString TestSettings::writeIni(const QByteArray &content)
{
    const QString path = dir->filePath(QStringLiteral("korvane.ini"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size()) {
        return QString();
    }
    return path;
}

void TestSettings::readsPort_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("expected");

    // What is missing gives the default.
    QTest::newRow("empty file") << QByteArray() << DefaultPort;
    QTest::newRow("no such section") << QByteArray("[other]\nport=COM3\n") << DefaultPort;
    QTest::newRow("no such key") << QByteArray("[init]\nbaud=9600\n") << DefaultPort;
    QTest::newRow("key before any section")
        << QByteArray("port=COM3\n[init]\nbaud=9600\n") << DefaultPort;
    QTest::newRow("key of another section")
        << QByteArray("[other]\nport=COM9\n[init]\nport=COM3\n") << QByteArray("COM3");

    // A present but empty key is not missing.
    QTest::newRow("empty value") << QByteArray("[init]\nport=\nport=COM3\n") << QByteArray();
    QTest::newRow("only blanks") << QByteArray("[init]\nport=   \n") << QByteArray();

    QTest::newRow("section name case") << QByteArray("[INIT]\nport=COM3\n") << QByteArray("COM3");
    QTest::newRow("key name case") << QByteArray("[init]\nPoRT=COM3\n") << QByteArray("COM3");

    QTest::newRow("blanks around names and value")
        << QByteArray("  [ init ]  \n\t port \t=  COM3 \t\n") << QByteArray("COM3");
    QTest::newRow("blanks inside value kept")
        << QByteArray("[init]\nport=COM 3\n") << QByteArray("COM 3");

    QTest::newRow("double quotes") << QByteArray("[init]\nport=\"COM3\"\n") << QByteArray("COM3");
    QTest::newRow("single quotes") << QByteArray("[init]\nport='COM3'\n") << QByteArray("COM3");
    QTest::newRow("quotes outside blanks")
        << QByteArray("[init]\nport=  \" COM3 \"  \n") << QByteArray(" COM3 ");
    QTest::newRow("only one pair of quotes")
        << QByteArray("[init]\nport=\"\"COM3\"\"\n") << QByteArray("\"COM3\"");
    QTest::newRow("empty quotes") << QByteArray("[init]\nport=\"\"\n") << QByteArray();
    QTest::newRow("mixed quotes kept")
        << QByteArray("[init]\nport=\"COM3'\n") << QByteArray("\"COM3'");
    QTest::newRow("opening quote only")
        << QByteArray("[init]\nport=\"COM3\n") << QByteArray("\"COM3");
    QTest::newRow("lone quote") << QByteArray("[init]\nport=\"\n") << QByteArray("\"");
    QTest::newRow("quotes inside kept")
        << QByteArray("[init]\nport=CO\"M3\"\n") << QByteArray("CO\"M3\"");

    QTest::newRow("comment line") << QByteArray("[init]\n;port=COM3\nport=COM4\n")
                                  << QByteArray("COM4");
    QTest::newRow("indented comment") << QByteArray("[init]\n  ; port=COM3\n") << DefaultPort;
    QTest::newRow("commented section header") << QByteArray(";[init]\nport=COM3\n") << DefaultPort;
    QTest::newRow("semicolon in value kept")
        << QByteArray("[init]\nport=COM3 ; main\n") << QByteArray("COM3 ; main");
    QTest::newRow("hash is no comment") << QByteArray("[init]\nport=#3\n") << QByteArray("#3");
    QTest::newRow("text after section header")
        << QByteArray("[init] ; switch\nport=COM3\n") << QByteArray("COM3");

    QTest::newRow("first key wins")
        << QByteArray("[init]\nport=COM3\nPORT=COM4\n") << QByteArray("COM3");
    QTest::newRow("first section wins")
        << QByteArray("[init]\nport=COM3\n[init]\nport=COM4\n") << QByteArray("COM3");
    QTest::newRow("later section not searched")
        << QByteArray("[init]\nbaud=9600\n[other]\n[Init]\nport=COM4\n") << DefaultPort;
    QTest::newRow("line without equals")
        << QByteArray("[init]\nport\nport=COM3\n") << QByteArray("COM3");
    QTest::newRow("equals in value") << QByteArray("[init]\nport=a=b\n") << QByteArray("a=b");

    QTest::newRow("device path unchanged")
        << QByteArray("[init]\nport=\\\\.\\COM3\n") << QByteArrayLiteral("\\\\.\\COM3");
    QTest::newRow("comma kept") << QByteArray("[init]\nport=COM3,COM4\n")
                                << QByteArray("COM3,COM4");
    QTest::newRow("bytes above 0x7f unchanged")
        << QByteArray("[init]\nport=\xC9\xE9\xFF\n") << QByteArray("\xC9\xE9\xFF");
    QTest::newRow("zero byte ends value") << QByteArray("[init]\nport=COM3") + '\0' + "/dev/null\n"
                                          << QByteArray("COM3");

    QTest::newRow("CRLF") << QByteArray("[init]\r\nport=COM3\r\n") << QByteArray("COM3");
    QTest::newRow("CRLF empty value") << QByteArray("[init]\r\nport=\r\n") << QByteArray();
    QTest::newRow("no final line end") << QByteArray("[init]\nport=COM3") << QByteArray("COM3");
    QTest::newRow("UTF-8 byte order mark")
        << QByteArray("\xEF\xBB\xBF[init]\r\nport=COM3\r\n") << QByteArray("COM3");
}

void TestSettings::readsPort()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, expected);

    const QString path = writeIni(content);
    QVERIFY(!path.isEmpty());
    const QByteArray value = readPort(path);
    QCOMPARE(value, expected);
    QCOMPARE(value.size(), expected.size());

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), content);
}

void TestSettings::missingFileGivesDefault()
{
    const QString path = dir->filePath(QStringLiteral("absent.ini"));
    QCOMPARE(readPort(path), DefaultPort);
    QCOMPARE(ReadProfileString(path, "init", "port", "COM7"), QByteArray("COM7"));
    QVERIFY(!QFile::exists(path));
}

void TestSettings::longValueIsCut_data()
{
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<QByteArray>("expected");

    const QByteArray pattern("0123456789abcdefghijklmnopqrstuvwxyz");
    const QByteArray text = pattern.repeated(200); // 7200 bytes, none alike in a row
    QTest::newRow("2047 kept") << text.left(2047) << text.left(2047);
    QTest::newRow("2048 cut") << text.left(2048) << text.left(2047);
    QTest::newRow("7200 cut") << text << text.left(2047);
    QTest::newRow("quoted 2047 kept") << "\"" + text.left(2047) + "\"" << text.left(2047);
    QTest::newRow("quoted 3000 cut") << "'" + text.left(3000) + "'" << text.left(2047);
}

void TestSettings::longValueIsCut()
{
    QFETCH(QByteArray, written);
    QFETCH(QByteArray, expected);

    const QString path = writeIni("[init]\r\nport=" + written + "\r\n");
    QVERIFY(!path.isEmpty());
    QCOMPARE(readPort(path), expected);
}

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
