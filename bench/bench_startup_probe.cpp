// Korvane's own start (app/main.cpp, step for step) with a report of when
// the window showed, the port was configured and "Port opened" was logged.

#include "app_icon.h"
#include "korvane_application.h"
#include "log_text_edit.h"
#include "main_window.h"
#include "program_paths.h"
#include "startup_report.h"

#include <memory>

namespace {

// The system's port, noting when its configuration is complete.
class WatchedPort : public serial::Backend
{
public:
    // The port keeps a reference to the report, so the report must outlive it; main declares the
    // report first.
    explicit WatchedPort(StartupReport &report)
        : m_report(report)
    { }

    // This and the other overrides, apart from SetCommTimeouts, only pass the call on, so handles,
    // results and error codes are the native backend's own.
    serial::Handle CreateFileA(const std::string &name) override
    {
        return m_native.CreateFileA(name);
    }
    bool GetCommState(serial::Handle h, serial::Dcb &dcb) override
    {
        return m_native.GetCommState(h, dcb);
    }
    bool SetCommState(serial::Handle h, const serial::Dcb &dcb) override
    {
        return m_native.SetCommState(h, dcb);
    }
    bool EscapeCommFunction(serial::Handle h, serial::Escape function) override
    {
        return m_native.EscapeCommFunction(h, function);
    }
    bool GetCommTimeouts(serial::Handle h, serial::CommTimeouts &timeouts) override
    {
        return m_native.GetCommTimeouts(h, timeouts);
    }
    // The last step of the configuration.
    bool SetCommTimeouts(serial::Handle h, const serial::CommTimeouts &timeouts) override
    {
        const bool done = m_native.SetCommTimeouts(h, timeouts);
        // Only success counts: after a failure this call leaves no mark, and nothing runs before
        // the caller can ask GetLastError for the cause.
        if (done) {
            m_report.mark(QStringLiteral("configured"));
        }
        return done;
    }
    bool ClearCommError(serial::Handle h, std::uint32_t *inQueue) override
    {
        return m_native.ClearCommError(h, inQueue);
    }
    bool ReadFile(serial::Handle h, void *buffer, std::uint32_t count, std::uint32_t *read) override
    {
        return m_native.ReadFile(h, buffer, count, read);
    }
    bool WriteFile(serial::Handle h, const void *data, std::uint32_t count,
                   std::uint32_t *written) override
    {
        return m_native.WriteFile(h, data, count, written);
    }
    bool CloseHandle(serial::Handle h) override { return m_native.CloseHandle(h); }
    std::uint32_t GetLastError() override { return m_native.GetLastError(); }
    std::string LastErrorText() override { return m_native.LastErrorText(); }

private:
    StartupReport &m_report;
    // Borrowed, not owned: destroying a WatchedPort leaves the native backend in place.
    serial::Backend &m_native = serial::nativeBackend();
};

} // namespace

int main(int argc, char *argv[])
{
    const ProgramPaths paths = RunningProgramPaths();
    KorvaneApplication application(argc, argv);
    QApplication::setWindowIcon(KorvaneIcon());
    StartupReport report({QStringLiteral("shown"), QStringLiteral("painted"),
                          QStringLiteral("configured"), QStringLiteral("opened")});
    report.mark(QStringLiteral("application"));
    // Declared before the window, which works through this port and so has to go first.
    WatchedPort port(report);

    auto mainWindow = std::make_unique<MainWindow>(paths, port);
    report.mark(QStringLiteral("built"));
    // The lookup goes by object name and type; if the log box were named otherwise this would be
    // null and "opened" would never be marked.
    LogTextEdit *log = mainWindow->findChild<LogTextEdit *>(QStringLiteral("m"));
    // Connected before show(), so that text logged from then on is noticed. The slot runs at every
    // change of the text and tests only its beginning, so it matches again on later changes while
    // "Port opened" is still the first line. With the report as context, the connection ends with
    // it.
    QObject::connect(log, &LogTextEdit::textChanged, &report, [&report, log] {
        if (log->toPlainText().startsWith(QLatin1String("Port opened"))) {
            report.mark(QStringLiteral("opened"));
        }
    });
    mainWindow->show();
    const int result = QApplication::exec();
    // Destroys the window while the port, the report and the application it depends on still
    // exist.
    mainWindow.reset();
    return result;
}
