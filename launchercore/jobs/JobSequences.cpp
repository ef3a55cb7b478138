#include "launchercore/jobs/JobSequences.h"

#include <mutex>

#include "engine/Debug.h"

namespace launchercore {
namespace {

struct Chain {
    std::mutex lock;
    std::vector<std::shared_ptr<Job>> jobs;
    std::shared_ptr<JobQueue> target;
    size_t next = 0;          // under lock: the next job to run
    size_t advances = 0;      // under lock: ended jobs whose successor is still to be run
    bool running = false;     // under lock: a thread is in Advance's loop

    void Advance() {
        std::unique_lock guard(lock);
        ++advances;
        if (running) return;  // that thread's loop runs the successor
        running = true;
        while (advances > 0 && next < jobs.size()) {
            --advances;
            std::shared_ptr<Job> job = jobs[next++];
            guard.unlock();
            try {
                job->Run(target);
            } catch (...) {
                // A refused add: the job ends aborted, so the rest of the chain still ends.
                engine::Debug::LogError("Job sequence: a job was refused: " + CurrentFailureText());
                job->Abort();
            }
            guard.lock();
        }
        running = false;
    }
};

}  // namespace

void JobSequences::RunChained(std::vector<std::shared_ptr<Job>> jobs, std::shared_ptr<JobQueue> target) {
    auto chain = std::make_shared<Chain>();
    chain->jobs = std::move(jobs);
    chain->target = std::move(target);
    // The last job's end advances nothing; the others hand the chain on.
    for (size_t i = 0; i + 1 < chain->jobs.size(); ++i) {
        chain->jobs[i]->AddEnded([chain](Job&) { chain->Advance(); });
    }
    chain->Advance();
}

}  // namespace launchercore
