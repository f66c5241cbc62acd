// The worker pool of the reporting client: 2 to 4 threads (by the machine's hardware threads)
// that upload report events, first in, first out, and post each outcome to the transport.
#pragma once

#include <cstddef>
#include <memory>

class PharilRequest;

namespace TaskPool {

// 4 workers with more than 3 hardware threads, 2 with fewer than 3 (0, unknown, included),
// otherwise 3.
size_t PoolSizeFor(unsigned hardware_threads);
// The process's pool size, fixed at start-up.
size_t PoolSize();

// Starts the workers, unless they run already.
void Start();
// Queues one upload of the request at the back and wakes a worker.
void Post(const std::shared_ptr<PharilRequest>& request);
// Wakes every worker, lets each finish its current upload and joins it; queued uploads are
// left behind, never run. Must not run on a worker.
void Stop();

}  // namespace TaskPool
