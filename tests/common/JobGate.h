#pragma once

#include <QMetaObject>
#include <QObject>
#include <QSemaphore>

#include <atomic>
#include <memory>

#include "SubtitleProcessor.h"

// Holds a job of the window at a point where it provably runs: the job's
// worker thread stops inside one of the processor's signals until the test
// opens the gate, so the test can look at the window in the meantime.
//
// The gate is connected directly (it runs in the worker thread, before the
// job goes on) and stops the job at one emission of the signal only, the
// first by default. The window drops only its own connections, so the gate
// stays connected; but a window that connects the processor again when it
// starts the job (an export) then delivers each emission after the gate
// has seen it: hold at the second emission to see the first one's effect.
// The gate opens by itself when it goes, so a failing test never leaves a
// worker blocked.
class JobGate
{
public:
    // The signal is one the job emits in the worker thread:
    // &SubtitleProcessor::progressDialogTextChanged at its start,
    // &SubtitleProcessor::progressDialogValueChanged during it.
    template <class Signal>
    JobGate(SubtitleProcessor* processor, Signal signal, int emission = 1)
        : state(std::make_shared<State>())
    {
        state->before = emission - 1;
        // The worker holds its own reference: the state outlives a call
        // that is still running when the gate goes.
        std::shared_ptr<State> s = state;
        connection = QObject::connect(processor, signal, processor, [s]() { s->hold(); }, Qt::DirectConnection);
    }
    ~JobGate();

    JobGate(const JobGate&) = delete;
    JobGate& operator=(const JobGate&) = delete;

    // The job has reached the gate and waits there.
    bool reached() const { return state->arrived.load(); }
    // Lets the job go on; later emissions pass freely.
    void open();

private:
    struct State {
        QSemaphore gate;
        std::atomic<bool> arrived{false};
        std::atomic<bool> opened{false};
        // Emissions that pass before the one held.
        std::atomic<int> before{0};
        void hold();
    };
    std::shared_ptr<State> state;
    QMetaObject::Connection connection;
};
