#pragma once
// Runners that start one job per element of a sequence: all at once, or one after the other.
// An absent queue means the threading host's default pool.
#include <memory>
#include <vector>

#include "launchercore/jobs/FuncJob.h"
#include "launchercore/jobs/ThreadingHost.h"

namespace launchercore {

struct JobSequences {
    // One job per element, all added at once. The body takes an element and returns a value
    // or nothing.
    template <class Range, class F>
    static auto RunEach(const Range& elements, F body, const std::shared_ptr<JobQueue>& queue = nullptr) {
        auto jobs = MakeJobs(elements, body);
        auto target = queue ? queue : ThreadingHost::Pool();
        for (auto& job : jobs) job->Run(target);
        return jobs;
    }

    // The same jobs, each run when the one before it has ended, whether it succeeded or not.
    template <class Range, class F>
    static auto RunEachInSequence(const Range& elements, F body, const std::shared_ptr<JobQueue>& queue = nullptr) {
        auto jobs = MakeJobs(elements, body);
        if (jobs.empty()) return jobs;
        RunChained(std::vector<std::shared_ptr<Job>>(jobs.begin(), jobs.end()), queue ? queue : ThreadingHost::Pool());
        return jobs;
    }

private:
    // Runs each job when the one before it has ended. Iterative: a job that ends inside the
    // run of the one before (an inline queue, a refusing queue) only counts an advance, and
    // the thread that runs the chain goes on, so a long sequence never nests.
    static void RunChained(std::vector<std::shared_ptr<Job>> jobs, std::shared_ptr<JobQueue> target);

    template <class Range, class F>
    static auto MakeJobs(const Range& elements, F& body) {
        using Element = std::decay_t<decltype(*std::begin(elements))>;
        using Raw = std::invoke_result_t<F&, const Element&>;
        using T = std::conditional_t<std::is_void_v<Raw>, Unit, Raw>;
        std::vector<std::shared_ptr<FuncJob<T>>> jobs;
        for (const auto& element : elements) {
            jobs.push_back(std::make_shared<FuncJob<T>>([body, element]() mutable { return body(element); }));
        }
        return jobs;
    }
};

}  // namespace launchercore
