// The program's end: the work still running is stopped, then every queue's thread is joined.
#include "app/ProgramEnd.h"

#include "platform/dispatch/WorkerThreads.h"
#include "platform/imaging/RawDecoders.h"

#include <QCoreApplication>
#include <QEvent>

namespace orbiscribe {

ProgramEnd::~ProgramEnd()
{
    stopWork();
    joinAllWorkerThreads();
}

void ProgramEnd::stopWork()
{
    // First, so that nothing below waits out a decode: a decoder may take minutes.
    endRawDecoders();
    cancelAllQueuedOperations();
    // A screen no window holds any more is deleted by the event loop, which has ended: its
    // end cancels its runs and lets its queues go, which wait for their work.
    if (QCoreApplication::instance())
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace orbiscribe
