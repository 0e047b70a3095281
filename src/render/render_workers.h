// RenderWorkers: a pool of threads that render bands of one frame while the calling thread
// renders the last band. Workers sleep on a condition variable between frames. Several
// rasterizers may share one pool; each takes only workers that are idle at that moment.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vexel {

class RenderWorkers {
public:
    // The most workers a frame uses besides the calling thread.
    static constexpr int kMaxWorkers = 15;

    using Job = void (*)(void* context, int band);

    // Starts `threadCount` threads (clamped to 0..kMaxWorkers).
    explicit RenderWorkers(int threadCount);
    ~RenderWorkers();
    RenderWorkers(const RenderWorkers&) = delete;
    RenderWorkers& operator=(const RenderWorkers&) = delete;

    // The process-wide pool: one worker per processor the process may run on, less one for the
    // calling thread, at most kMaxWorkers. Made on first use.
    static RenderWorkers& shared();

    int threadCount() const { return static_cast<int>(m_workers.size()); }

    // A set of workers taken for one frame; returns them to the pool when finished or destroyed.
    class Team {
    public:
        Team() = default;
        ~Team() { finish(); }
        Team(const Team&) = delete;
        Team& operator=(const Team&) = delete;
        Team(Team&&) = delete;

        int size() const { return m_count; }
        // Runs job(context, band) on team member `member` (0 <= member < size()).
        void start(int member, Job job, void* context, int band);
        // Waits until every started member is done and returns the members to the pool.
        void finish();

    private:
        friend class RenderWorkers;
        RenderWorkers* m_pool = nullptr;
        int m_members[kMaxWorkers] = {};
        int m_count = 0;
        int m_started = 0;
        std::mutex m_mutex;
        std::condition_variable m_doneSignal;
        int m_done = 0;

        void memberDone();
    };

    // Takes up to `wanted` idle workers into `team` (which must be empty).
    void take(int wanted, Team& team);

private:
    struct Worker {
        std::thread thread;
        std::mutex mutex;
        std::condition_variable goSignal;
        Job job = nullptr;
        void* context = nullptr;
        int band = 0;
        Team* team = nullptr;
        bool hasJob = false;
        bool busy = false;
    };

    void run(Worker& worker);

    std::vector<std::unique_ptr<Worker>> m_workers;
    std::mutex m_poolMutex;
    std::atomic<bool> m_stopping{false};
};

} // namespace vexel
