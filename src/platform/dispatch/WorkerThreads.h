// The threads of the program's queues, as the program's end needs them: none outlives main.
#pragma once

#include <cstddef>

namespace orbiscribe {

/// Raises the cancel flag of every operation still in an operation queue, wherever its queue
/// is: work that checks the flag ends early; the rest runs as always.
void cancelAllQueuedOperations();

/// Ends every thread the queues started, including those of queues nobody destroyed and of a
/// queue destroyed from its own block: each thread first runs the blocks already due (delayed
/// ones are dropped), then is joined. Returns once no thread the queues started is left
/// unjoined, in whatever order the threads are handed over. A queue ended so runs nothing
/// queued afterwards; a queue made later runs as usual. Call from the main thread, never from
/// a queue's block.
void joinAllWorkerThreads();

/// The queues' threads that have started and not been joined.
std::size_t workerThreadCount();

} // namespace orbiscribe
