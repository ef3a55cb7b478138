#pragma once
// Combinators that attach work to the end of one job or of a group of jobs. A handler given
// without a queue runs inside the job's end, on the thread that ends it (or at once on the
// registering thread when the job has already ended); with a queue it is posted there as a job.
#include <any>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "launchercore/jobs/FuncJob.h"
#include "launchercore/jobs/JobQueue.h"

namespace launchercore {

using JobGroup = std::vector<std::shared_ptr<Job>>;

struct JobExtensions {
    template <class J>
    static std::shared_ptr<J> WithName(std::shared_ptr<J> job, std::string name) {
        job->SetName(std::move(name));
        return job;
    }

    // The job as another job type; std::bad_cast when it is not of that type.
    template <class To, class From>
    static std::shared_ptr<To> As(const std::shared_ptr<From>& job) {
        auto cast = std::dynamic_pointer_cast<To>(job);
        if (!cast && job) throw std::bad_cast();
        return cast;
    }

    // The handler takes the job (as its own type or as Job) or nothing.
    template <class J, class F>
    static std::shared_ptr<J> OnEnded(std::shared_ptr<J> job, F&& handler, std::shared_ptr<JobQueue> queue = nullptr) {
        OnEndedCore(job, Adapt<J>(std::forward<F>(handler)), std::move(queue));
        return job;
    }
    // When the job finishes without an abort request. With a queue, the success is tested again
    // there before the action runs.
    template <class J, class F>
    static std::shared_ptr<J> OnSucceeded(std::shared_ptr<J> job, F&& action, std::shared_ptr<JobQueue> queue = nullptr) {
        OnSucceededCore(job, Adapt<J>(std::forward<F>(action)), std::move(queue));
        return job;
    }
    // As OnSucceeded, passing the result: typed for a FuncJob<T>, else as std::any.
    template <class J, class F>
    static std::shared_ptr<J> OnSucceededResult(std::shared_ptr<J> job, F&& action,
                                                std::shared_ptr<JobQueue> queue = nullptr) {
        auto handler = [action = std::forward<F>(action)](Job& ended) mutable {
            if constexpr (requires(J& j) { j.Result(); }) {
                action(static_cast<J&>(ended).Result());
            } else {
                action(ended.ResultObject());
            }
        };
        OnSucceededCore(job, std::move(handler), std::move(queue));
        return job;
    }
    // When the job finishes with an abort request. With a queue, a job is posted at every end and
    // the abort is tested there.
    template <class J, class F>
    static std::shared_ptr<J> OnAborted(std::shared_ptr<J> job, F&& action, std::shared_ptr<JobQueue> queue = nullptr) {
        OnAbortedCore(job, Adapt<J>(std::forward<F>(action)), std::move(queue));
        return job;
    }

    // When first succeeds, next runs (on the queue; without one, on the ending pool worker's pool
    // or the default pool); when first is aborted, next is aborted. Without a queue argument, the
    // queue is the calling pool worker's pool, if any.
    static std::shared_ptr<Job> ContinueWith(const std::shared_ptr<Job>& first, const std::shared_ptr<Job>& next);
    static std::shared_ptr<Job> ContinueWith(const std::shared_ptr<Job>& first, const std::shared_ptr<Job>& next,
                                             std::shared_ptr<JobQueue> queue);
    template <class J>
    static std::shared_ptr<J> After(std::shared_ptr<J> next, const std::shared_ptr<Job>& first,
                                    std::shared_ptr<JobQueue> queue = nullptr) {
        ContinueWith(first, next, std::move(queue));
        return next;
    }

    // Next runs when every job succeeded (at once for no jobs); any abort aborts next.
    static const JobGroup& ContinueWhenAll(const JobGroup& jobs, const std::shared_ptr<Job>& next,
                                          std::shared_ptr<JobQueue> queue);
    static void WaitAll(const JobGroup& jobs);
    // The action runs once every job succeeded (at once for no jobs); never after an abort.
    static const JobGroup& OnAllSucceeded(const JobGroup& jobs, std::function<void()> action,
                                         std::shared_ptr<JobQueue> queue);
    // The action runs once, at the first abort.
    static const JobGroup& OnAnyAborted(const JobGroup& jobs, std::function<void()> action,
                                       std::shared_ptr<JobQueue> queue);
    // The callback gets the jobs in the order they finished, once all have (at once for none).
    static const JobGroup& WhenAllEnded(const JobGroup& jobs, std::function<void(const JobGroup&)> callback);
    static const JobGroup& WhenAllEnded(const JobGroup& jobs, std::function<void()> callback);
    // The callback gets the first job to finish.
    static const JobGroup& WhenAnyEnded(const JobGroup& jobs, std::function<void(const std::shared_ptr<Job>&)> callback);
    static const JobGroup& WhenAnyEnded(const JobGroup& jobs, std::function<void()> callback);

private:
    template <class J, class F>
    static JobEndedHandler Adapt(F&& f) {
        using Fn = std::decay_t<F>;
        if constexpr (std::is_invocable_v<Fn&, J&>) {
            return [f = std::forward<F>(f)](Job& job) mutable { f(static_cast<J&>(job)); };
        } else {
            static_assert(std::is_invocable_v<Fn&>, "a handler takes the job or nothing");
            return [f = std::forward<F>(f)](Job&) mutable { f(); };
        }
    }

    static void OnEndedCore(const std::shared_ptr<Job>& job, JobEndedHandler handler, std::shared_ptr<JobQueue> queue);
    static void OnSucceededCore(const std::shared_ptr<Job>& job, JobEndedHandler handler,
                                std::shared_ptr<JobQueue> queue);
    static void OnAbortedCore(const std::shared_ptr<Job>& job, JobEndedHandler handler, std::shared_ptr<JobQueue> queue);
};

}  // namespace launchercore
