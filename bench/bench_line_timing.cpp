// The line timing against the model: a transaction with a 2-byte reply, an
// "IR Setting" write-back of 80 entries and the wait for a silent switch,
// through korvanectl and through the window, against korvane-switch-sim; and
// the 2-byte reply again with the simulator behind ser2net on the loopback
// address, over rfc2217://.
//
// The model: a reply that is there at once takes one wait cycle (100 ms),
// the poll's pause (10 ms) and the read's 100 ms gap after the last byte:
// 210 ms. A silent switch fails the wait in the first cycle whose pause ends
// more than 2 s after the wait began, cycles being 110 ms: the 19th, at
// 2 080 ms, which still dispatches and polls once more: 2 090 ms. Cycles a
// little longer than 110 ms (the pauses overshoot, the window paints) make
// it the 18th: about 2 000 to 2 040 ms.
//
//   bench_line_timing [--runs N] [--table-runs N]

#include "bench_support.h"
#include "log_text_edit.h"
#include "main_window.h"
#include "program_paths.h"
#include "ser2net_server.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

namespace {

using namespace bench;

constexpr double TransactionModelMs = 100 + 10 + 100;
constexpr double WriteBackModelMs = 80 * TransactionModelMs;
constexpr double SilentModelMs = 19 * 100 + 18 * 10 + 10;

QString korvanectl()
{
    return BinaryDir() + QStringLiteral("/korvanectl");
}

// From the first line that starts with one text to the last that starts with another.
double span(const QList<TimedLine> &lines, const QString &first, const QString &last)
{
    qint64 from = -1;
    qint64 to = -1;
    for (const TimedLine &line : lines) {
        if (from < 0 && line.text.startsWith(first)) {
            from = line.ns;
        }
        if (line.text.startsWith(last)) {
            to = line.ns;
        }
    }
    return from >= 0 && to >= from ? double(to - from) / 1e6 : -1;
}

std::vector<double> timeCli(const QStringList &arguments, const QString &first, const QString &last,
                            int runs)
{
    std::vector<double> samples;
    for (int i = 0; i < runs; ++i) {
        const double ms = span(RunTimed(korvanectl(), arguments), first, last);
        if (ms >= 0) {
            samples.push_back(ms);
        }
    }
    return samples;
}

// Answers the window's modal boxes: "Store Data" in the code table dialog,
// OK in a message box, noting when each came up.
class ModalAnswers : public QObject
{
public:
    ModalAnswers() { qApp->installEventFilter(this); }
    qint64 storedNs = 0;
    qint64 boxNs = 0;
    QString boxText;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Show) {
            return false;
        }
        if (auto *box = qobject_cast<QMessageBox *>(watched)) {
            boxNs = MonotonicNs();
            boxText = box->text();
            QTimer::singleShot(0, box, [box] { box->accept(); });
        } else if (auto *dialog = qobject_cast<QDialog *>(watched)) {
            if (auto *store = dialog->findChild<QPushButton *>(QStringLiteral("BitBtn1"))) {
                QTimer::singleShot(0, store, [this, store] {
                    storedNs = MonotonicNs();
                    store->click();
                });
            }
        }
        return false;
    }
};

QString topLine(const MainWindow &form)
{
    const auto *log = form.findChild<LogTextEdit *>(QStringLiteral("m"));
    return log->toPlainText().section(QLatin1Char('\n'), 0, 0);
}

bool waitForTopLine(const MainWindow &form, const QString &text)
{
    const Clock::time_point end = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < end) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        if (topLine(form) == text) {
            return true;
        }
    }
    return false;
}

double timeAction(MainWindow &form, const char *name)
{
    QAction *action = form.findChild<QAction *>(QLatin1String(name));
    const Clock::time_point start = Clock::now();
    action->trigger();
    return Milliseconds(Clock::now() - start);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    const int runs = IntOption(QStringLiteral("--runs"), 20);
    const int tableRuns = IntOption(QStringLiteral("--table-runs"), 3);
    const int silentRuns = 3;

    QTemporaryDir folder;
    Simulator answering(folder.filePath(QStringLiteral("switch")));
    Simulator silent(folder.filePath(QStringLiteral("silent")), {QStringLiteral("--silent")});
    if (!answering.isRunning() || !silent.isRunning()) {
        qCritical("the simulator did not start");
        return 1;
    }
    const QString table = folder.filePath(QStringLiteral("table.rem"));
    {
        QFile file(table);
        file.open(QIODevice::WriteOnly);
        QByteArray entries(81, '\0');
        for (int i = 0; i < 81; ++i) {
            entries[i] = char(i * 3);
        }
        file.write(entries);
    }

    // The shell tool first: the window holds the port exclusively once open.
    const QString s = QStringLiteral("S: ");
    const QString r = QStringLiteral("R: ");
    const QString error = QStringLiteral("Receive error!");
    const std::vector<double> cliTransaction = timeCli(
        {QStringLiteral("--port"), answering.path(), QStringLiteral("input"), QStringLiteral("2")},
        s, r, runs);
    const std::vector<double> cliWriteBack =
        timeCli({QStringLiteral("--port"), answering.path(), QStringLiteral("table-write"), table},
                s, r, tableRuns);
    const std::vector<double> cliSilent = timeCli(
        {QStringLiteral("--port"), silent.path(), QStringLiteral("input"), QStringLiteral("2")}, s,
        error, silentRuns);
    Ser2NetServer server(answering.path());
    const bool served = server.start();
    if (!served) {
        qWarning("no network row: %s", qPrintable(server.errorString()));
    }
    const std::vector<double> cliNetwork = timeCli({QStringLiteral("--port"), server.rfc2217Url(),
                                                    QStringLiteral("input"), QStringLiteral("2")},
                                                   s, r, runs);

    const QString settings = folder.filePath(QStringLiteral("korvane.ini"));
    WriteSettings(settings, answering.path());
    MainWindow form(ProgramPaths {QFile::encodeName(folder.path()).toStdString() + "/", "korvane"});
    ModalAnswers answers;
    form.show();
    if (!waitForTopLine(form, QStringLiteral("Port opened"))) {
        qCritical("the window did not open the port");
        return 1;
    }

    std::vector<double> windowTransaction;
    for (int i = 0; i < runs; ++i) {
        windowTransaction.push_back(timeAction(form, "Input21"));
    }
    std::vector<double> windowWriteBack;
    for (int i = 0; i < tableRuns; ++i) {
        answers.boxText.clear();
        timeAction(form, "Setting1");
        if (answers.boxText == QLatin1String("Done")) {
            windowWriteBack.push_back(double(answers.boxNs - answers.storedNs) / 1e6);
        }
    }
    // The settings file is read at every opening of the port.
    WriteSettings(settings, server.rfc2217Url());
    timeAction(form, "Open1");
    std::vector<double> windowNetwork;
    for (int i = 0; served && i < runs; ++i) {
        windowNetwork.push_back(timeAction(form, "Input21"));
    }
    WriteSettings(settings, silent.path());
    timeAction(form, "Open1");
    std::vector<double> windowSilent;
    for (int i = 0; i < silentRuns; ++i) {
        const double ms = timeAction(form, "Input21");
        if (topLine(form) == error) {
            windowSilent.push_back(ms);
        }
    }

    Table result({QStringLiteral("transaction"), QStringLiteral("model ms"),
                  QStringLiteral("korvanectl ms"), QStringLiteral("window ms"),
                  QStringLiteral("korvanectl / model"), QStringLiteral("window / model"),
                  QStringLiteral("korvanectl range"), QStringLiteral("window range"),
                  QStringLiteral("runs")});
    const auto range = [](const std::vector<double> &samples) {
        return Fixed(Percentile(samples, 0), 0) + QStringLiteral("-")
            + Fixed(Percentile(samples, 100), 0);
    };
    const auto add = [&](const QString &name, double model, const std::vector<double> &cli,
                         const std::vector<double> &window, int wanted) {
        result.addRow(
            {name, Fixed(model, 0), Fixed(Median(cli), 1), Fixed(Median(window), 1),
             Fixed(Median(cli) / model, 3), Fixed(Median(window) / model, 3), range(cli),
             range(window),
             QStringLiteral("%1 + %2 of %3 each").arg(cli.size()).arg(window.size()).arg(wanted)});
    };
    add(QStringLiteral("2-byte reply (\"Input 2\", \"OK\")"), TransactionModelMs, cliTransaction,
        windowTransaction, runs);
    add(QStringLiteral("\"IR Setting\" write-back, 80 entries"), WriteBackModelMs, cliWriteBack,
        windowWriteBack, tableRuns);
    add(QStringLiteral("silent switch, to \"Receive error!\""), SilentModelMs, cliSilent,
        windowSilent, silentRuns);
    add(QStringLiteral("2-byte reply through rfc2217:// (ser2net, loopback)"), TransactionModelMs,
        cliNetwork, windowNetwork, runs);
    result.print(
        QStringLiteral("Line timing against the model, medians (korvanectl: from its \"S: \" "
                       "line to its last reply line; window: the menu command, or from "
                       "\"Store Data\" to the \"Done\" box)"));
    return 0;
}
