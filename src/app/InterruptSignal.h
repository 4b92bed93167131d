#pragma once

#include <QString>

#include <atomic>

// SIGINT and SIGTERM during a batch conversion. Instead of ending the process
// in the middle of an export, which would leave its temporary files behind,
// the handler only notes the signal and raises the cancel flag it was given;
// the export stops at its next test of that flag and removes what it staged.
// When the batch has cleaned up, endProcess() ends the process by the same
// signal, so that a parent (a shell running a loop over files) sees it
// ended by that signal.
//
// The handler does nothing but lock-free atomic stores, which is all a
// signal handler may safely do.
class InterruptSignal
{
public:
    // Catches SIGINT and SIGTERM from now on; a signal the process was
    // started with ignored stays ignored.
    static void install();
    // Gives both signals back the actions they had before install() (the
    // default: the process ends at once); a signal noted so far is forgotten.
    static void uninstall();

    // The flag a signal raises (nullptr: none). Raised at once when a signal
    // has already come.
    static void cancelOnSignal(std::atomic<bool>* flag);
    // Stops raising flag, if it is the one given last.
    static void forgetCancelFlag(std::atomic<bool>* flag);

    // The first signal that came, 0 when none has.
    static int received();
    // Settles whether the batch was interrupted, once its last word is to
    // be said: the first signal that came, or 0 when none has, in which
    // case a signal that comes later is ignored. The batch is then complete
    // and has said so; ending it by such a signal would leave a parent a
    // failure that nothing reported.
    static int settle();
    // "SIGINT", "SIGTERM".
    static QString name(int signal);
    // The exit status a shell reports for a process ended by the signal.
    static int exitStatus(int signal) { return 128 + signal; }

    // When a signal has come: restores its default action and raises it
    // again, which ends the process. Returns only when none has come (or the
    // system would not end the process).
    static void endProcess();
};
