/*
 * Blocks one emission on a semaphore, which keeps an early open()'s permit, so hold() then passes.
 */
#include "JobGate.h"

JobGate::~JobGate()
{
    open();
    QObject::disconnect(connection);
}

void JobGate::open()
{
    if (!state->opened.exchange(true))
        state->gate.release();
}

void JobGate::State::hold()
{
    if (before.fetch_sub(1) > 0 || arrived.exchange(true))
        return;
    gate.acquire();
}
