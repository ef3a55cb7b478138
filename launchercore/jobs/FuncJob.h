#pragma once
// The concrete job: its body is a function of the job that returns a T, and the job keeps it.
// A body that returns a Routine makes a routine job: executing it steps the routine.
#include <concepts>
#include <memory>
#include <type_traits>
#include <utility>

#include "launchercore/jobs/Job.h"
#include "launchercore/jobs/JobQueue.h"
#include "launchercore/jobs/JobStorage.h"

namespace launchercore {

template <class T>
class FuncJob : public Job {
public:
    using Body = std::function<T(FuncJob&)>;

    // Accepts a function of the job or a parameterless one, returning T or nothing (an action
    // then yields the default T).
    template <class F>
        requires(!std::same_as<std::remove_cvref_t<F>, FuncJob>)
    explicit FuncJob(F&& body) : body_(Adapt(std::forward<F>(body))) {}

    // The stored result, waiting for the end unless the job has finished. An aborted job
    // answers whatever the body stored (the default T when it never returned).
    const T& Result() {
        if (!IsFinished()) Wait();
        return storedResult_;
    }

    std::any ResultObject() override {
        if constexpr (std::is_copy_constructible_v<T>) {
            return std::any(Result());
        } else {
            Result();
            return {};
        }
    }

    // Typed results: the stored value itself.
    T GetResult()
        requires std::is_copy_constructible_v<T>
    {
        LowerPriority();
        return Result();
    }
    T GetResult(double seconds, T fallback)
        requires std::is_copy_constructible_v<T>
    {
        if (!HasEnded()) Wait(seconds);
        return Succeeded() ? storedResult_ : fallback;
    }
    T GetResult(double seconds)
        requires std::is_copy_constructible_v<T>
    {
        LowerPriority();
        return GetResult(seconds, T{});
    }
    using Job::GetResult;

    std::shared_ptr<FuncJob> Run(const std::shared_ptr<JobQueue>& queue = nullptr) {
        return std::static_pointer_cast<FuncJob>(Job::Run(queue));
    }

protected:
    Routine* RunBody() override {
        storedResult_ = body_(*this);
        if constexpr (std::is_same_v<T, Routine>) {
            return &storedResult_;
        } else {
            return nullptr;
        }
    }

private:
    template <class F>
    static Body Adapt(F&& body) {
        using Fn = std::decay_t<F>;
        if constexpr (std::is_invocable_v<Fn&, FuncJob&>) {
            using R = std::invoke_result_t<Fn&, FuncJob&>;
            if constexpr (std::is_void_v<R>) {
                return [f = std::forward<F>(body)](FuncJob& job) mutable {
                    f(job);
                    return T{};
                };
            } else {
                return Body(std::forward<F>(body));
            }
        } else {
            static_assert(std::is_invocable_v<Fn&>, "a job body takes the job or nothing");
            using R = std::invoke_result_t<Fn&>;
            if constexpr (std::is_void_v<R>) {
                return [f = std::forward<F>(body)](FuncJob&) mutable {
                    f();
                    return T{};
                };
            } else {
                return [f = std::forward<F>(body)](FuncJob&) mutable -> T { return f(); };
            }
        }
    }

    Body body_;
    T storedResult_{};
};

// The result type of a body given to the factories: what it returns, or Unit for an action.
template <class F>
struct JobResultOf {
    using Fn = std::decay_t<F>;
    using Raw = typename std::conditional_t<std::is_invocable_v<Fn&, Job&>, std::invoke_result<Fn&, Job&>,
                                            std::invoke_result<Fn&>>::type;
    using type = std::conditional_t<std::is_void_v<Raw>, Unit, Raw>;
};
template <class F>
using JobResultOfT = typename JobResultOf<F>::type;

template <class F>
auto Job::Create(F&& body) {
    using J = FuncJob<JobResultOfT<F>>;
    return std::allocate_shared<J>(JobAllocator<J>(), std::forward<F>(body));
}

inline std::shared_ptr<Job> Job::Create(Routine routine) {
    // std::function needs a copyable callable, so the routine waits in a shared holder.
    auto holder = std::make_shared<Routine>(std::move(routine));
    return std::make_shared<FuncJob<Routine>>([holder] { return std::move(*holder); });
}

// The typed run of a body on a queue: the job, already added.
template <class F>
auto JobQueue::Run(F&& body) {
    auto job = Job::Create(std::forward<F>(body));
    CheckAdd();
    Enqueue(job);
    return job;
}

}  // namespace launchercore
