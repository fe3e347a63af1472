// korvane-switch-sim: the audio input switch on a pseudo-terminal, for
// working with Korvane without the hardware.

#include "escaped_text.h"
#include "pty_pair.h"
#include "switch_endpoint.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char Description[] = R"(Simulates the audio input switch on a pseudo-terminal.

The first line on standard output is the path to use as Korvane's port; it is
a symbolic link to the terminal's slave side, removed again when the program
ends (SIGINT, SIGTERM or SIGHUP). The terminal is raw, 9600 baud, and stays
usable while Korvane closes and reopens it.

Frames are 3 bytes: a command byte and two argument bytes. Replies:
  00 x x   Echo               "Echo!"
  01 x x   Info               "V1"
  02 x x   Get Input          "I" and the input's digit, e.g. "I3"
  03 n x   Set Input          "OK" and selects input n; "NO" for n above 7
  04 x x   IR Detect Enable   "OK"
  05 x x   IR Detect Disable  "OK"
  06 v x   IR Value Set       "=" and v in two hex digits, e.g. "=C8"
  07 x x   IR Value Get       "V" and the value in two hex digits, e.g. "VC8"
  09 a v   write table entry  "OK" and stores v as entry a-8 for a 08..57 hex;
                              "NO" for any other address
  0A x x   read table         the 80 table entries, then "OK" (82 bytes)
  others                      "??"
The table starts as 80 zero bytes.

Texts given to --long and --send may use \r, \n, \t, \\ and \xHH.

Example, a switch that answers half a second late and logs what it hears:
  korvane-switch-sim --delay 500 --verbose)";

// What the command line asks for: parseOptions() fills it, main() passes behaviour to the endpoint
// and uses the rest itself.
struct Options
{
    SwitchBehaviour behaviour;
    QByteArray sendText;
    // Zero means no repeat; the option accepts only 1 or more, so zero is just the default.
    int sendEveryMs = 0;
    int sendAfterMs = 0;
    QString link;
    bool verbose = false;
};

// The user's runtime folder when it exists, else a name in /tmp that carries the user id, so that
// two users do not collide there: user 1000 gets /tmp/korvane-switch-1000.
QString defaultLink()
{
    const QString runtimeDir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtimeDir.isEmpty() && QFileInfo(runtimeDir).isDir()) {
        return QDir(runtimeDir).filePath(QStringLiteral("korvane-switch"));
    }
    return QStringLiteral("/tmp/korvane-switch-%1").arg(getuid());
}

// An absent option leaves *value, and so its default, untouched. toInt() also fails on overflow
// and on trailing text, so "5s" is refused, as -1 is for a minimum of 0.
bool readCount(const QCommandLineParser &parser, const QCommandLineOption &option, int minimum,
               int *value)
{
    if (!parser.isSet(option)) {
        return true;
    }
    bool ok = false;
    const int parsed = parser.value(option).toInt(&ok);
    if (!ok || parsed < minimum) {
        fprintf(stderr,
                "korvane-switch-sim: --%s needs a whole number of at least %d, not \"%s\"\n",
                qPrintable(option.names().constFirst()), minimum, qPrintable(parser.value(option)));
        return false;
    }
    *value = parsed;
    return true;
}

// *bytes is overwritten even for a bad escape, with the empty array the decoder returns, so the
// caller must go by the result.
bool readText(const QCommandLineParser &parser, const QCommandLineOption &option, QByteArray *bytes)
{
    bool ok = false;
    *bytes = decodeEscapedText(parser.value(option), &ok);
    if (!ok) {
        fprintf(stderr, "korvane-switch-sim: --%s: bad escape in \"%s\"\n",
                qPrintable(option.names().constFirst()), qPrintable(parser.value(option)));
    }
    return ok;
}

// One option of the command line and how its value is taken in.
struct OptionEntry
{
    QCommandLineOption option;
    // Runs after the parser has processed the arguments; false means the reason is already printed
    // and parsing stops.
    std::function<bool(const QCommandLineParser &, const QCommandLineOption &)> read;
};

// The lambda keeps the bare target pointer, so the target must outlive the entry.
OptionEntry flagOption(const char *name, const char *help, bool *target)
{
    return {QCommandLineOption(QLatin1String(name), QLatin1String(help)),
            [target](const QCommandLineParser &parser, const QCommandLineOption &option) {
                *target = parser.isSet(option);
                return true;
            }};
}

OptionEntry countOption(const char *name, const char *valueName, const char *help, int minimum,
                        int *target)
{
    return {QCommandLineOption(QLatin1String(name), QLatin1String(help), QLatin1String(valueName)),
            [minimum, target](const QCommandLineParser &parser, const QCommandLineOption &option) {
                return readCount(parser, option, minimum, target);
            }};
}

OptionEntry textOption(const char *name, const char *valueName, const char *help,
                       QByteArray *target)
{
    return {QCommandLineOption(QLatin1String(name), QLatin1String(help), QLatin1String(valueName)),
            [target](const QCommandLineParser &parser, const QCommandLineOption &option) {
                // An absent option succeeds and keeps the target as it was; only a given one is
                // decoded.
                return !parser.isSet(option) || readText(parser, option, target);
            }};
}

// Builds one table of entries, registers each with the parser, processes the arguments, then lets
// each entry store its own value. Checks that need the stored values come last. False means a
// message has gone to standard error; --help and options the parser does not know end the program
// inside process().
bool parseOptions(const QCoreApplication &app, Options *options)
{
    SwitchBehaviour &b = options->behaviour;
    // Table order is also the order in which the values are read, so with several bad values only
    // the first in this table is reported.
    const OptionEntry entries[] = {
        countOption("delay", "MS", "Answer each frame MS milliseconds late.", 0, &b.replyDelayMs),
        countOption("byte-gap", "MS", "Send replies one byte every MS milliseconds.", 0,
                    &b.byteGapMs),
        countOption("short", "N", "Answer short: leave out the last N bytes of each reply.", 0,
                    &b.dropBytes),
        textOption("long", "BYTES", "Answer long: append BYTES to each reply.", &b.extraBytes),
        countOption("misbehave-from", "N",
                    "Apply --short and --long from frame N on (the first frame is 0).", 0,
                    &b.misbehaveFromFrame),
        flagOption("silent", "Never answer (frames are heard, not acted upon).", &b.silent),
        countOption("silent-after", "N", "Answer N frames, then fall silent.", 0,
                    &b.silentAfterFrames),
        textOption("send", "TEXT", "Send TEXT on its own once at start (or after --send-after).",
                   &options->sendText),
        countOption("send-after", "MS",
                    "Wait MS milliseconds before the first --send, e.g. until Korvane has opened "
                    "the port (its open discards what waits).",
                    0, &options->sendAfterMs),
        countOption("send-every", "MS", "Send the --send text again every MS milliseconds.", 1,
                    &options->sendEveryMs),
        {QCommandLineOption(QStringLiteral("link"),
                            QStringLiteral("Path of the link to the terminal (default %1). An "
                                           "existing symbolic link is replaced, anything else is "
                                           "left alone.")
                                .arg(defaultLink()),
                            QStringLiteral("PATH"), defaultLink()),
         [options](const QCommandLineParser &parser, const QCommandLineOption &option) {
             // value() falls back to the default given above, so link is empty only when an empty
             // path was passed.
             options->link = parser.value(option);
             return true;
         }},
        flagOption("verbose", "Log every frame and its reply to standard error.",
                   &options->verbose),
    };

    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromLatin1(Description));
    parser.addHelpOption();
    const QCommandLineOption version(QStringLiteral("version"),
                                     QStringLiteral("Print the version and the licence."));
    parser.addOption(version);
    for (const OptionEntry &entry : entries) {
        parser.addOption(entry.option);
    }
    parser.process(app);
    if (parser.isSet(version)) {
        // As Qt's own --help does: print, then end at once.
        fputs("korvane-switch-sim " KORVANE_VERSION "\nLicense GPL-3.0-or-later\n", stdout);
        // fflush() brings a write error, such as a full disk, to light before the exit status is
        // chosen.
        std::exit(fflush(stdout) == 0 && !ferror(stdout) ? 0 : 1);
    }

    if (!parser.positionalArguments().isEmpty()) {
        fprintf(stderr, "korvane-switch-sim: unexpected argument \"%s\"; see --help\n",
                qPrintable(parser.positionalArguments().constFirst()));
        return false;
    }
    for (const OptionEntry &entry : entries) {
        if (!entry.read(parser, entry.option)) {
            return false;
        }
    }
    // Every entry has been read by now, so the order of the two options on the command line does
    // not matter. An empty --send text counts as none.
    if (options->sendEveryMs > 0 && options->sendText.isEmpty()) {
        fprintf(stderr, "korvane-switch-sim: --send-every repeats the --send text; give one\n");
        return false;
    }
    if (options->link.isEmpty()) {
        fprintf(stderr, "korvane-switch-sim: --link needs a path\n");
        return false;
    }
    return true;
}

// Reads errno, so it must run before any other call that could change it.
QString systemText()
{
    return QString::fromLocal8Bit(strerror(errno));
}

// Never replaces a regular file or anything else that is not a link: the
// path is the user's choice and may name something of value.
bool createLink(const QString &link, const QString &target, QString *error)
{
    const QByteArray linkPath = QFile::encodeName(link);
    struct stat status;
    // lstat() looks at the link itself. stat() would follow it and report ENOENT for a leftover
    // link whose terminal is gone, and symlink() below would then fail on the existing name.
    if (lstat(linkPath.constData(), &status) == 0) {
        if (!S_ISLNK(status.st_mode)) {
            *error =
                QStringLiteral("%1 exists and is not a symbolic link; not replacing it").arg(link);
            return false;
        }
        // symlink() does not overwrite, so the old link has to go first.
        if (unlink(linkPath.constData()) != 0) {
            *error = QStringLiteral("cannot replace %1: %2").arg(link, systemText());
            return false;
        }
    } else if (errno != ENOENT) {
        *error = QStringLiteral("%1: %2").arg(link, systemText());
        return false;
    }
    if (symlink(QFile::encodeName(target).constData(), linkPath.constData()) != 0) {
        *error = QStringLiteral("cannot create %1: %2").arg(link, systemText());
        return false;
    }
    return true;
}

// Leaves the link alone when another simulator has taken it over meanwhile.
void removeLink(const QString &link, const QString &target)
{
    const QByteArray linkPath = QFile::encodeName(link);
    char pointsTo[4096];
    // readlink() adds no terminating zero, so the length has to bound the comparison; on failure
    // it is -1 and nothing is removed.
    const ssize_t length = readlink(linkPath.constData(), pointsTo, sizeof pointsTo);
    if (length > 0 && QByteArray(pointsTo, length) == QFile::encodeName(target)) {
        unlink(linkPath.constData());
    }
}

// Printable ASCII stays and any other byte becomes \xHH: a carriage return gives \x0D. The
// backslash itself becomes \x5C, so decodeEscapedText() turns the result back into the same bytes.
QByteArray readable(const QByteArray &bytes)
{
    QByteArray text;
    for (char c : bytes) {
        // Where char is signed, a byte such as E9 would be negative without the cast and no longer
        // give two hex digits.
        const auto byte = uchar(c);
        if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
            text.append(c);
        } else {
            text.append("\\x").append(
                QByteArray::number(byte, 16).toUpper().rightJustified(2, '0'));
        }
    }
    return text;
}

} // namespace

// Sets up in the order signals, options, terminal, link, endpoint, and takes down in an order that
// matters too. The exit status is 2 for a refused command line, 1 when the terminal or the link
// cannot be made, and 0 after a stop signal.
int main(int argc, char *argv[])
{
    // Blocked before any thread starts, so that only sigwait() below sees them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    // New threads inherit this mask. A blocked signal stays pending, so one that arrives during
    // the setup still stops the program at the wait below.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("korvane-switch-sim"));

    Options options;
    if (!parseOptions(app, &options)) {
        return 2;
    }

    PtyPair pty;
    QString error;
    if (!openRawPty(&pty, &error)) {
        fprintf(stderr, "korvane-switch-sim: cannot open a pseudo-terminal: %s\n",
                qPrintable(error));
        return 1;
    }
    if (!createLink(options.link, pty.slavePath, &error)) {
        fprintf(stderr, "korvane-switch-sim: %s\n", qPrintable(error));
        closePty(&pty);
        return 1;
    }

    {
        // The enclosing block ends the endpoint before the terminal is closed: its destructor
        // joins the thread that reads and writes pty.master.
        SwitchEndpoint endpoint(pty.master);
        endpoint.setBehaviour(options.behaviour);
        if (options.verbose) {
            // Runs on the endpoint's own thread, so it captures nothing and uses only its
            // arguments and standard error.
            endpoint.setFrameObserver([](const QByteArray &frame, const QByteArray &reply) {
                fprintf(stderr, "frame %s -> %s\n", frame.toHex(' ').toUpper().constData(),
                        reply.isEmpty() ? "(no reply)" : ('"' + readable(reply) + '"').constData());
            });
        }

        // Printed once the link exists and the endpoint is serving, so a script may open the path
        // as soon as it reads this line. Without the flush the line would sit in the buffer when
        // standard output is a pipe.
        printf("%s\n", qPrintable(options.link));
        fflush(stdout);
        fprintf(stderr, "korvane-switch-sim: serving %s at %s until interrupted\n",
                qPrintable(pty.slavePath), qPrintable(options.link));

        int signal = 0;
        if (!options.sendText.isEmpty()) {
            if (options.sendAfterMs > 0) {
                // Split into whole seconds and nanoseconds: 2500 ms gives 2 s and 500 * 1000000 =
                // 500000000 ns.
                const timespec delay {options.sendAfterMs / 1000,
                                      (options.sendAfterMs % 1000) * 1000000L};
                // A stop signal ends the wait early and is kept; a timeout gives -1, which max()
                // turns into 0, meaning go on and send.
                signal = std::max(0, sigtimedwait(&stopSignals, nullptr, &delay));
            }
            if (signal == 0) {
                // sendEvery() counts its first period from now, so the text goes out at once and
                // again after each period; a period of 0 sets no repeat.
                endpoint.sendUnsolicited(options.sendText);
                endpoint.sendEvery(options.sendText, options.sendEveryMs);
            }
        }
        // sigwait() returns nonzero on failure and is then tried again. A signal caught during the
        // delay above skips the loop.
        while (signal == 0 && sigwait(&stopSignals, &signal) != 0) { }
        if (options.verbose) {
            fprintf(stderr, "korvane-switch-sim: stopped by signal %d\n", signal);
        }
    }

    // The link goes while the terminal is still open: once closed, its slave name could be given
    // to another simulator, whose link would then pass the target test and be removed.
    removeLink(options.link, pty.slavePath);
    closePty(&pty);
    return 0;
}
