#include "serial_posix.h"
#include "local_port.h"
#include "port_locks_posix.h"
#include "read_deadline.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace serial {

namespace {

static_assert(sizeof(termios) <= sizeof(Dcb::native), "termios must fit in Dcb::native");
static_assert(alignof(termios) <= alignof(Dcb), "termios must be aligned in Dcb::native");

thread_local std::uint32_t lastError = 0;

bool fail(int code)
{
    lastError = static_cast<std::uint32_t>(code);
    return false;
}

// A tty hung up (pty master closed, USB adapter pulled) reports any of these.
bool hasHungUp(short revents)
{
    return (revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

struct BaudRate
{
    std::uint32_t rate;
    speed_t speed;
};

constexpr BaudRate baudRates[] = {
    {50, B50},         {75, B75},         {110, B110},       {134, B134},     {150, B150},
    {200, B200},       {300, B300},       {600, B600},       {1200, B1200},   {1800, B1800},
    {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200}, {38400, B38400},
    {57600, B57600},   {115200, B115200}, {230400, B230400},
#ifdef B460800
    {460800, B460800}, {921600, B921600},
#endif
};

bool speedForRate(std::uint32_t rate, speed_t &speed)
{
    for (const BaudRate &b : baudRates) {
        if (b.rate == rate) {
            speed = b.speed;
            return true;
        }
    }
    return false;
}

std::uint32_t rateForSpeed(speed_t speed)
{
    for (const BaudRate &b : baudRates) {
        if (b.speed == speed) {
            return b.rate;
        }
    }
    return 0;
}

bool applyByteSize(termios &tio, std::uint8_t byteSize)
{
    tcflag_t size;
    switch (byteSize) {
    case 5:
        size = CS5;
        break;
    case 6:
        size = CS6;
        break;
    case 7:
        size = CS7;
        break;
    case 8:
        size = CS8;
        break;
    default:
        return false;
    }
    tio.c_cflag = (tio.c_cflag & ~CSIZE) | size;
    return true;
}

std::uint8_t byteSizeOf(const termios &tio)
{
    switch (tio.c_cflag & CSIZE) {
    case CS5:
        return 5;
    case CS6:
        return 6;
    case CS7:
        return 7;
    default:
        return 8;
    }
}

// Win32 parity codes: none 0, odd 1, even 2. Mark and space have no portable
// termios form.
bool applyParity(termios &tio, std::uint8_t parity)
{
    switch (parity) {
    case 0:
        tio.c_cflag &= ~(PARENB | PARODD);
        return true;
    case 1:
        tio.c_cflag |= PARENB | PARODD;
        return true;
    case 2:
        tio.c_cflag = (tio.c_cflag | PARENB) & ~PARODD;
        return true;
    default:
        return false;
    }
}

std::uint8_t parityOf(const termios &tio)
{
    if (!(tio.c_cflag & PARENB)) {
        return 0;
    }
    return (tio.c_cflag & PARODD) ? 1 : 2;
}

// Win32 stop bits: one 0, one and a half 1, two 2.
bool applyStopBits(termios &tio, std::uint8_t stopBits)
{
    switch (stopBits) {
    case 0:
        tio.c_cflag &= ~CSTOPB;
        return true;
    case TwoStopBits:
        tio.c_cflag |= CSTOPB;
        return true;
    default:
        return false;
    }
}

struct Port
{
    int fd = -1;
    // A fresh handle returns at once from a read: a port whose time-outs
    // were never set must not block the caller for good.
    CommTimeouts timeouts {MaxTimeout, 0, 0, 0, 0};
    std::shared_ptr<UucpLock> uucpLock;
};

// The exclusive flag belongs to the tty, not to the descriptor: left set, it
// would refuse the next open by anyone but root. The descriptor is released
// even when close() reports an error, and the lock files go after it.
void release(const Port &port)
{
    ::ioctl(port.fd, TIOCNXCL);
    ::flock(port.fd, LOCK_UN);
    ::close(port.fd);
    port.uucpLock->release();
}

bool releaseAtEveryEnd();

class PosixBackend : public Backend
{
public:
    Handle CreateFileA(const std::string &name) override;
    bool GetCommState(Handle h, Dcb &dcb) override;
    bool SetCommState(Handle h, const Dcb &dcb) override;
    bool EscapeCommFunction(Handle h, Escape function) override;
    bool GetCommTimeouts(Handle h, CommTimeouts &timeouts) override;
    bool SetCommTimeouts(Handle h, const CommTimeouts &timeouts) override;
    bool ClearCommError(Handle h, std::uint32_t *inQueue) override;
    bool ReadFile(Handle h, void *buffer, std::uint32_t count, std::uint32_t *read) override;
    bool WriteFile(Handle h, const void *data, std::uint32_t count,
                   std::uint32_t *written) override;
    bool CloseHandle(Handle h) override;
    std::uint32_t GetLastError() override { return lastError; }
    std::string LastErrorText() override
    {
        return IsPortHeldCode(lastError) ? PortHeldMessage(PortHolderOf(lastError))
                                         : SystemMessage(lastError);
    }

    // Gives back every port still held, lines dropped first, for the ends
    // that no destructor sees: exit() called inside a library when the
    // display goes, quick_exit, std::terminate.
    void releaseAll();

private:
    // Only handles this backend handed out and has not closed are used: a
    // stale handle whose descriptor number was reused must not reach the
    // file that now holds it.
    bool find(Handle h, Port &port);

    std::mutex mutex;
    std::map<Handle, Port> ports;
};

bool PosixBackend::find(Handle h, Port &port)
{
    if (h == NoHandle || h == InvalidHandle) {
        return fail(EBADF);
    }
    std::lock_guard<std::mutex> lock(mutex);
    const auto it = ports.find(h);
    if (it == ports.end()) {
        return fail(EBADF);
    }
    port = it->second;
    return true;
}

Handle PosixBackend::CreateFileA(const std::string &name)
{
    if (name.empty()) {
        fail(ENOENT);
        return InvalidHandle;
    }
    const std::string path = posixDevicePath(name);
    // Every lock another serial program checks: minicom's and cu's lock
    // files before the device is touched, picocom's flock() once it is open,
    // and the exclusive open (TIOCEXCL), which holds for all but root.
    auto uucpLock = std::make_shared<UucpLock>();
    pid_t holder = 0;
    if (!uucpLock->take(path, holder)) {
        fail(holder > 0 ? static_cast<int>(PortHeldCode(holder)) : EBUSY);
        return InvalidHandle;
    }
    // O_NONBLOCK keeps open() from waiting for carrier on a modem line and
    // lets a read take only what is there; the waits are done with poll().
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        fail(errno);
        return InvalidHandle;
    }
    // Handle 0 means "no port", so descriptor 0 (free when stdin is closed)
    // must not become one.
    if (fd < 3) {
        const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
        const int error = errno;
        ::close(fd);
        if (moved < 0) {
            fail(error);
            return InvalidHandle;
        }
        fd = moved;
    }
    // flock holds for root too, which TIOCEXCL does not.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        const pid_t flockHolder = error == EWOULDBLOCK ? FlockHolder(fd) : 0;
        ::close(fd);
        fail(flockHolder > 0            ? static_cast<int>(PortHeldCode(flockHolder))
                 : error == EWOULDBLOCK ? EBUSY
                                        : error);
        return InvalidHandle;
    }
    ::ioctl(fd, TIOCEXCL);

    static const bool releasedAtExit = releaseAtEveryEnd();
    (void)releasedAtExit;
    const Handle h = static_cast<Handle>(fd);
    std::lock_guard<std::mutex> lock(mutex);
    Port port;
    port.fd = fd;
    port.uucpLock = std::move(uucpLock);
    ports[h] = port;
    return h;
}

bool PosixBackend::GetCommState(Handle h, Dcb &dcb)
{
    Port port;
    if (!find(h, port)) {
        return false;
    }
    if (dcb.DCBlength != DcbLength) {
        return fail(EINVAL);
    }
    termios tio;
    if (::tcgetattr(port.fd, &tio) != 0) {
        return fail(errno);
    }
    dcb.BaudRate = rateForSpeed(::cfgetospeed(&tio));
    dcb.ByteSize = byteSizeOf(tio);
    dcb.Parity = parityOf(tio);
    dcb.StopBits = (tio.c_cflag & CSTOPB) ? TwoStopBits : 0;
    std::memcpy(dcb.native, &tio, sizeof tio);
    return true;
}

bool PosixBackend::SetCommState(Handle h, const Dcb &dcb)
{
    Port port;
    if (!find(h, port)) {
        return false;
    }
    if (dcb.DCBlength != DcbLength) {
        return fail(EINVAL);
    }
    termios tio;
    std::memcpy(&tio, dcb.native, sizeof tio);

    // Raw, as the Windows driver is: no echo back to the device, no waiting
    // for a newline, no translation of 0x0D, 0x0A, 0x11 or 0x13.
    ::cfmakeraw(&tio);
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    tio.c_cflag |= CLOCAL | CREAD;
    // The read time-outs are timed by ReadFile itself.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;

    speed_t speed;
    if (!speedForRate(dcb.BaudRate, speed) || !applyByteSize(tio, dcb.ByteSize)
        || !applyParity(tio, dcb.Parity) || !applyStopBits(tio, dcb.StopBits)) {
        return fail(EINVAL);
    }
    if (::cfsetispeed(&tio, speed) != 0 || ::cfsetospeed(&tio, speed) != 0) {
        return fail(errno);
    }
    if (::tcsetattr(port.fd, TCSANOW, &tio) != 0) {
        return fail(errno);
    }
    return true;
}

bool PosixBackend::EscapeCommFunction(Handle h, Escape function)
{
    Port port;
    if (!find(h, port)) {
        return false;
    }
    const bool raise = function == Escape::SetDtr || function == Escape::SetRts;
    int bits = (function == Escape::SetDtr || function == Escape::ClrDtr) ? TIOCM_DTR : TIOCM_RTS;
    if (::ioctl(port.fd, raise ? TIOCMBIS : TIOCMBIC, &bits) != 0) {
        return fail(errno);
    }
    return true;
}

bool PosixBackend::GetCommTimeouts(Handle h, CommTimeouts &timeouts)
{
    Port port;
    if (!find(h, port)) {
        return false;
    }
    timeouts = port.timeouts;
    return true;
}

bool PosixBackend::SetCommTimeouts(Handle h, const CommTimeouts &timeouts)
{
    Port port;
    if (!find(h, port)) {
        return false;
    }
    std::lock_guard<std::mutex> lock(mutex);
    const auto it = ports.find(h);
    if (it == ports.end()) {
        return fail(EBADF);
    }
    it->second.timeouts = timeouts;
    return true;
}

bool PosixBackend::ClearCommError(Handle h, std::uint32_t *inQueue)
{
    Port port;
    if (!find(h, port)) {
        return false;
    }
    // A hung-up pty may still answer FIONREAD; poll() tells for sure.
    pollfd p {port.fd, POLLIN, 0};
    if (::poll(&p, 1, 0) > 0 && hasHungUp(p.revents)) {
        return fail(EIO);
    }
    int waiting = 0;
    if (::ioctl(port.fd, FIONREAD, &waiting) != 0) {
        return fail(errno);
    }
    if (inQueue) {
        *inQueue = static_cast<std::uint32_t>(std::max(waiting, 0));
    }
    return true;
}

// What one wait for input brought: bytes, none yet, or the system's error
// that ends the read (EIO for a port that has gone away).
struct ReadStep
{
    std::uint32_t bytes = 0;
    int error = 0;
};

ReadStep waitAndRead(int fd, unsigned char *out, std::uint32_t wanted, int waitMs)
{
    pollfd p {fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, waitMs);
    if (ready < 0) {
        return {0, errno == EINTR ? 0 : errno};
    }
    if (ready == 0) {
        return {};
    }
    bool endOfFile = false;
    if (p.revents & POLLIN) {
        const ssize_t n = ::read(fd, out, wanted);
        if (n > 0) {
            return {static_cast<std::uint32_t>(n), 0};
        }
        // A tty reports end-of-file only once its other side has gone.
        endOfFile = n == 0;
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            return {0, errno};
        }
    }
    if (hasHungUp(p.revents) || endOfFile) {
        return {0, EIO};
    }
    return {};
}

bool PosixBackend::ReadFile(Handle h, void *buffer, std::uint32_t count, std::uint32_t *read)
{
    if (read) {
        *read = 0;
    }
    Port port;
    if (!find(h, port)) {
        return false;
    }
    if (!buffer && count > 0) {
        return fail(EFAULT);
    }
    ReadDeadline deadline(port.timeouts, count);
    auto *out = static_cast<unsigned char *>(buffer);
    while (const std::optional<int> waitMs = deadline.nextWait()) {
        const ReadStep step = waitAndRead(port.fd, out + deadline.got(), deadline.left(), *waitMs);
        if (step.error != 0) {
            // What came before a failure is delivered; a port that has gone
            // away fails the next call.
            if (deadline.got() > 0) {
                break;
            }
            return fail(step.error);
        }
        deadline.received(step.bytes);
    }
    if (read) {
        *read = deadline.got();
    }
    return true;
}

bool PosixBackend::WriteFile(Handle h, const void *data, std::uint32_t count,
                             std::uint32_t *written)
{
    if (written) {
        *written = 0;
    }
    Port port;
    if (!find(h, port)) {
        return false;
    }
    if (!data && count > 0) {
        return fail(EFAULT);
    }
    const auto *bytes = static_cast<const unsigned char *>(data);
    std::uint32_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(port.fd, bytes + done, count - done);
        if (n > 0) {
            done += static_cast<std::uint32_t>(n);
            if (written) {
                *written = done;
            }
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno == EAGAIN) {
            // The output queue is full: wait for room as a blocking write would.
            pollfd p {port.fd, POLLOUT, 0};
            if (::poll(&p, 1, -1) < 0 && errno != EINTR) {
                return fail(errno);
            }
            if (hasHungUp(p.revents)) {
                return fail(EIO);
            }
            continue;
        }
        return fail(n < 0 ? errno : EIO);
    }
    return true;
}

bool PosixBackend::CloseHandle(Handle h)
{
    Port port;
    if (!find(h, port)) {
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        ports.erase(h);
    }
    release(port);
    return true;
}

void PosixBackend::releaseAll()
{
    std::map<Handle, Port> held;
    {
        std::lock_guard<std::mutex> lock(mutex);
        held.swap(ports);
    }
    for (const auto &entry : held) {
        for (int line : {TIOCM_RTS, TIOCM_DTR}) {
            ::ioctl(entry.second.fd, TIOCMBIC, &line);
        }
        release(entry.second);
    }
}

} // namespace

std::string posixDevicePath(const std::string &portName)
{
    std::string name = portName;
    const std::string devicePrefix = "\\\\.\\";
    if (name.compare(0, devicePrefix.size(), devicePrefix) == 0) {
        name.erase(0, devicePrefix.size());
    }
    // Windows port names match without regard to case.
    const bool com = name.size() > 3 && (name[0] == 'C' || name[0] == 'c')
        && (name[1] == 'O' || name[1] == 'o') && (name[2] == 'M' || name[2] == 'm');
    const std::string digits = com ? name.substr(3) : std::string();
    if (!com || digits.size() > 6 || digits[0] == '0'
        || digits.find_first_not_of("0123456789") != std::string::npos) {
        return portName;
    }
    return "/dev/ttyS" + std::to_string(std::stoul(digits) - 1);
}

Backend &localPortBackend()
{
    static PosixBackend backend;
    return backend;
}

namespace {

void releaseAllPorts()
{
    static_cast<PosixBackend &>(localPortBackend()).releaseAll();
}

std::terminate_handler nextTerminateHandler = nullptr;

[[noreturn]] void releaseAndTerminate()
{
    releaseAllPorts();
    if (nextTerminateHandler) {
        nextTerminateHandler();
    }
    std::abort();
}

// Registered after the backend exists, so these run before it is destroyed.
bool releaseAtEveryEnd()
{
    std::atexit(releaseAllPorts);
    std::at_quick_exit(releaseAllPorts);
    nextTerminateHandler = std::set_terminate(releaseAndTerminate);
    return true;
}

} // namespace

std::string SystemMessage(std::uint32_t code)
{
    if (code > static_cast<std::uint32_t>(INT_MAX)) {
        return {};
    }
    const int error = static_cast<int>(code);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 32))
    // glibc makes up "Unknown error N" where the system has no text.
    if (!::strerrordesc_np(error)) {
        return {};
    }
#endif
    const char *text = std::strerror(error);
    return text ? std::string(text) : std::string();
}

bool IsVanishedLocalPortError(std::uint32_t code)
{
    return code == EIO || code == ENXIO || code == ENODEV;
}

} // namespace serial
