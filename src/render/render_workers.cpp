// The render worker pool.
#include "render/render_workers.h"

#include <sched.h>

#include <algorithm>

namespace vexel {

RenderWorkers::RenderWorkers(int threadCount) {
    // Negative counts give no workers, so frames then run only on the calling thread.
    threadCount = std::clamp(threadCount, 0, kMaxWorkers);
    for (int i = 0; i < threadCount; ++i) {
        m_workers.push_back(std::make_unique<Worker>());
    }
    for (auto& worker : m_workers) {
        Worker* w = worker.get();
        // Threads start only after every Worker exists, so m_workers never grows while a thread
        // runs, and each lambda's raw Worker pointer stays at the address its unique_ptr holds.
        w->thread = std::thread([this, w] { run(*w); });
    }
}

RenderWorkers::~RenderWorkers() {
    m_stopping = true;
    for (auto& worker : m_workers) {
        // Locking the worker's mutex before notifying means a worker that has checked its
        // predicate but not yet slept cannot miss this wake-up and sleep through the stop.
        std::lock_guard lock(worker->mutex);
        worker->goSignal.notify_one();
    }
    for (auto& worker : m_workers) {
        worker->thread.join();
    }
}

RenderWorkers& RenderWorkers::shared() {
    // Example: an affinity mask of 8 processors gives 7 workers, 32 gives 15, and one processor or
    // a failed query gives 0.
    static RenderWorkers pool([] {
        cpu_set_t set;
        CPU_ZERO(&set);
        int processors = 1;
        if (sched_getaffinity(0, sizeof(set), &set) == 0) {
            processors = std::max(1, CPU_COUNT(&set));
        }
        return std::min(processors - 1, kMaxWorkers);
    }());
    return pool;
}

void RenderWorkers::take(int wanted, Team& team) {
    std::lock_guard lock(m_poolMutex);
    team.m_pool = this;
    team.m_count = 0;
    team.m_started = 0;
    team.m_done = 0;
    // Idle workers are taken in index order, up to min(wanted, kMaxWorkers); a wanted of zero or
    // less takes none. The pool mutex keeps two teams from claiming one worker.
    for (int i = 0; i < threadCount() && team.m_count < std::min(wanted, kMaxWorkers); ++i) {
        if (!m_workers[i]->busy) {
            m_workers[i]->busy = true;
            team.m_members[team.m_count++] = i;
        }
    }
}

void RenderWorkers::Team::start(int member, Job job, void* context, int band) {
    Worker& worker = *m_pool->m_workers[m_members[member]];
    {
        std::lock_guard lock(worker.mutex);
        worker.job = job;
        worker.context = context;
        worker.band = band;
        worker.team = this;
        worker.hasJob = true;
    }
    ++m_started;
    worker.goSignal.notify_one();
}

void RenderWorkers::Team::memberDone() {
    std::lock_guard lock(m_mutex);
    ++m_done;
    m_doneSignal.notify_one();
}

void RenderWorkers::Team::finish() {
    if (m_pool == nullptr) {
        return;
    }
    {
        std::unique_lock lock(m_mutex);
        // Members that were taken but never started are not waited for: with two taken and one
        // started, one memberDone ends the wait.
        m_doneSignal.wait(lock, [this] { return m_done == m_started; });
    }
    std::lock_guard lock(m_pool->m_poolMutex);
    for (int i = 0; i < m_count; ++i) {
        m_pool->m_workers[m_members[i]]->busy = false;
    }
    m_pool = nullptr;
    m_count = 0;
    m_started = 0;
    m_done = 0;
}

void RenderWorkers::run(Worker& worker) {
    for (;;) {
        Job job;
        void* context;
        int band;
        Team* team;
        {
            std::unique_lock lock(worker.mutex);
            worker.goSignal.wait(lock, [&] { return worker.hasJob || m_stopping; });
            // A posted job still runs before the thread exits on stop; the job itself runs outside
            // the lock, so start can post again once hasJob is cleared.
            if (!worker.hasJob) {
                return;
            }
            job = worker.job;
            context = worker.context;
            band = worker.band;
            team = worker.team;
            worker.hasJob = false;
        }
        job(context, band);
        team->memberDone();
    }
}

} // namespace vexel
