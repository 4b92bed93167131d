#include "InterruptSignal.h"

#include <QtGlobal>

#include <algorithm>
#include <csignal>
#include <cstdio>

#ifdef Q_OS_UNIX
#include <pthread.h>
#include <signal.h>
#endif

namespace {

// The first signal that came; 0 while none has, closed once the outcome of
// the batch is settled without one.
constexpr int closed = -1;
std::atomic<int> firstSignal{0};
std::atomic<std::atomic<bool>*> cancelFlag{nullptr};

// What the handler touches must be usable from it.
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free int");
static_assert(std::atomic<std::atomic<bool>*>::is_always_lock_free, "the signal handler needs a lock-free pointer");
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler needs a lock-free flag");

constexpr int handledSignals[] = {SIGINT, SIGTERM};
constexpr int handledCount = int(sizeof handledSignals / sizeof handledSignals[0]);

void onSignal(int signal)
{
    int before = 0;
    // After the batch's outcome is settled there is nothing left to stop.
    if (!firstSignal.compare_exchange_strong(before, signal) && before == closed)
        return;
    if (std::atomic<bool>* flag = cancelFlag.load())
        flag->store(true);
}

#ifdef Q_OS_UNIX
using Action = struct sigaction;

Action actionFor(void (*handler)(int))
{
    Action action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    for (int s : handledSignals)
        sigaddset(&action.sa_mask, s);
    // Reads and writes that the signal interrupts go on, so that no file
    // operation fails because of it; the flag stops the work instead.
    action.sa_flags = SA_RESTART;
    return action;
}

bool isIgnored(int signal)
{
    Action current = {};
    return sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

void setAction(int signal, const Action& action, Action* previous = nullptr)
{
    sigaction(signal, &action, previous);
}
#else
using Action = void (*)(int);
Action actionFor(void (*handler)(int)) { return handler; }
bool isIgnored(int) { return false; }
void setAction(int signal, const Action& action, Action* previous = nullptr)
{
    const Action old = std::signal(signal, action);
    if (previous)
        *previous = old;
}
#endif

bool installed[handledCount] = {};
Action previousAction[handledCount] = {};

} // namespace

void InterruptSignal::install()
{
    for (int i = 0; i < handledCount; ++i) {
        // Left ignored, as for a background job of a script.
        if (installed[i] || isIgnored(handledSignals[i]))
            continue;
        setAction(handledSignals[i], actionFor(onSignal), &previousAction[i]);
        installed[i] = true;
    }
}

void InterruptSignal::uninstall()
{
    for (int i = 0; i < handledCount; ++i) {
        if (installed[i])
            setAction(handledSignals[i], previousAction[i]);
        installed[i] = false;
    }
    firstSignal.store(0);
}

void InterruptSignal::cancelOnSignal(std::atomic<bool>* flag)
{
    cancelFlag.store(flag);
    if (flag && firstSignal.load() > 0)
        flag->store(true);
}

void InterruptSignal::forgetCancelFlag(std::atomic<bool>* flag)
{
    cancelFlag.compare_exchange_strong(flag, nullptr);
}

int InterruptSignal::received()
{
    return std::max(0, firstSignal.load());
}

int InterruptSignal::settle()
{
    int before = 0;
    if (firstSignal.compare_exchange_strong(before, closed))
        return 0;
    return std::max(0, before);
}

QString InterruptSignal::name(int signal)
{
    switch (signal) {
    case SIGINT: return QStringLiteral("SIGINT");
    case SIGTERM: return QStringLiteral("SIGTERM");
    default: return QString::number(signal);
    }
}

void InterruptSignal::endProcess()
{
    const int signal = received();
    if (signal == 0)
        return;
    std::fflush(nullptr);
    cancelFlag.store(nullptr);
    uninstall();
    setAction(signal, actionFor(SIG_DFL));
#ifdef Q_OS_UNIX
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
#endif
    std::raise(signal);
}
