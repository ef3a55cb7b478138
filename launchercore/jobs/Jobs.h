#pragma once
// Factories that turn actions, functions, routines and member functions into jobs and start
// them. An absent queue means the threading host's default pool.
#include <functional>
#include <memory>
#include <utility>

#include "launchercore/jobs/FuncJob.h"
#include "launchercore/jobs/ThreadingHost.h"

namespace launchercore {

struct Jobs {
    // A new, unqueued job around the body (an action, or a function with a result).
    template <class F>
    static auto Create(F&& body) {
        return Job::Create(std::forward<F>(body));
    }
    template <class F>
    static auto Run(F&& body, const std::shared_ptr<JobQueue>& queue = nullptr) {
        return (queue ? queue : ThreadingHost::Pool())->Run(std::forward<F>(body));
    }
};

struct RoutineJobs {
    // Wraps the routine in a job and adds it to the queue.
    static std::shared_ptr<Job> Run(Routine routine, const std::shared_ptr<JobQueue>& queue = nullptr) {
        return Job::Create(std::move(routine))->Run(queue);
    }
};

struct MethodJobs {
    // A job that calls the member function on the target with the arguments, started on the
    // queue. The target is kept alive until the job has run.
    template <class Target, class Method, class... Args>
    static auto Start(std::shared_ptr<Target> target, Method method, const std::shared_ptr<JobQueue>& queue,
                      Args... args) {
        auto job = Job::Create([target = std::move(target), method, args...]() mutable {
            return std::invoke(method, *target, args...);
        });
        return job->Run(queue);
    }
};

}  // namespace launchercore
