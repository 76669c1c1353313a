// The command line's terminal services: a progress bar on stderr and Ctrl+C.

#include <QSocketNotifier>
#include <QTextStream>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "cli/cli.h"

namespace velumbra::cli {

// --- Progress bar -------------------------------------------------------------

ProgressBar::ProgressBar(QString label) : label_(std::move(label)), enabled_(isatty(STDERR_FILENO) == 1) {}

// Draws a one-line progress bar on stderr when stderr is a terminal, and turns Ctrl+C into a flag
// plus a wake-up of the Qt event loop. ProgressBar redraws only when the percentage changes and
// erases itself in finish(), which the destructor also calls. InterruptWatch installs a SIGINT
// handler that sets a process-wide flag and writes a byte to a shared pipe. A QSocketNotifier on
// the pipe's read end drains the pipe and calls the handler set with setHandler.
ProgressBar::~ProgressBar() { finish(); }

void ProgressBar::update(int value)
{
    // A value outside 0 to 100 clears the bar instead of drawing it.
    if (value < 0 || value > 100) {
        finish();
        return;
    }
    if (!enabled_ || value == last_)
        return;
    last_ = value;
    constexpr int width = 30;
    // Example: 45% gives 45 * 30 / 100 = 13 '#' and 17 '.'.
    const int filled = value * width / 100;
    const QString bar = QString(filled, QLatin1Char('#')) + QString(width - filled, QLatin1Char('.'));
    QTextStream err(stderr);
    // \r returns to the start of the line, and \x1b[K clears what is left of a longer earlier
    // line.
    err << '\r' << '[' << bar << "] " << QString::number(value).rightJustified(3) << "%  " << label_ << "\x1b[K";
    err.flush();
    shown_ = true;
}

void ProgressBar::finish()
{
    if (enabled_ && shown_) {
        QTextStream(stderr) << "\r\x1b[K";
        shown_ = false;
    }
    // Resetting last_ makes the next update draw even when the value is the same as before.
    last_ = -1;
}

// --- Ctrl+C -------------------------------------------------------------------

namespace {
// One pipe serves every InterruptWatch; it is created by the first one and not closed here.
int gInterruptPipe[2] = {-1, -1};
volatile std::sig_atomic_t gInterrupted = 0;

extern "C" void OnSigInt(int)
{
    gInterrupted = 1;
    // A second Ctrl+C ends the program at once.
    std::signal(SIGINT, SIG_DFL);
    const char byte = 1;
    // write() is one of the calls POSIX allows inside a signal handler. The pipe is non-blocking,
    // so a full pipe cannot stall the handler.
    [[maybe_unused]] const ssize_t n = write(gInterruptPipe[1], &byte, 1);
}
} // namespace

struct InterruptWatch::Impl {
    QSocketNotifier* notifier = nullptr;
    std::function<void()> handler;
    struct sigaction previous {};
};

InterruptWatch::InterruptWatch() : d_(new Impl)
{
    if (gInterruptPipe[0] < 0) {
        if (pipe(gInterruptPipe) != 0)
            return;
        for (int fd : gInterruptPipe)
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    d_->notifier = new QSocketNotifier(gInterruptPipe[0], QSocketNotifier::Read);
    QObject::connect(d_->notifier, &QSocketNotifier::activated, [this] {
        char buf[16];
        // All pending bytes are read, so several Ctrl+C bytes lead to one handler call.
        while (read(gInterruptPipe[0], buf, sizeof buf) > 0) {
        }
        if (d_->handler)
            d_->handler();
    });
    struct sigaction sa {};
    sa.sa_handler = OnSigInt;
    sigemptyset(&sa.sa_mask);
    // SA_RESTART lets system calls interrupted by the signal resume instead of failing.
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, &d_->previous);
}

InterruptWatch::~InterruptWatch()
{
    // After a Ctrl+C the handler has already set SIGINT back to the default action, so the earlier
    // handler is not restored then.
    if (!gInterrupted)
        sigaction(SIGINT, &d_->previous, nullptr);
    delete d_->notifier;
    delete d_;
}

bool InterruptWatch::interrupted() const { return gInterrupted != 0; }

void InterruptWatch::setHandler(std::function<void()> handler) { d_->handler = std::move(handler); }

} // namespace velumbra::cli
