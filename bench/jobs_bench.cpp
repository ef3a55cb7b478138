// The job framework against its peers in the same run: tiny-job throughput through the pool
// against a plain std::thread pool and oneTBB's task_group, with the context switches each job
// costs; post-to-start latency, beside the plain pool's as the machine's wake cost; draining the
// main-thread queue once per frame; a routine's hop to the target queue and back; and the
// processor time of idle workers. Throughput runs are repeated (one round of tiny jobs per
// repetition) and reported as mean, median and spread.
#include <benchmark/benchmark.h>
#include <oneapi/tbb/task_arena.h>
#include <oneapi/tbb/task_group.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <semaphore>
#include <thread>
#include <vector>

#include "launchercore/jobs/ActionWorkerThread.h"
#include "launchercore/jobs/FuncJob.h"
#include "launchercore/jobs/InlineJobQueue.h"
#include "launchercore/jobs/ThreadJobQueue.h"
#include "launchercore/jobs/WorkerPool.h"

using namespace launchercore;

namespace {

constexpr int tinyJobs = 100000;

// Counts finished tiny jobs and wakes the producer after the last one.
struct Countdown {
    explicit Countdown(int n) : left(n) {}
    void Hit() {
        if (left.fetch_sub(1, std::memory_order_acq_rel) == 1) done.Set();
    }
    std::atomic<int> left;
    ManualResetEvent done;
};

// Voluntary and forced context switches of the whole process so far.
long ContextSwitches() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_nvcsw + usage.ru_nivcsw;
}

// Threads of a pool of the given size; 0 means the default pool size, twice the processors.
int PoolSize(benchmark::State& state) {
    int size = static_cast<int>(state.range(0));
    return size > 0 ? size : 2 * WorkerPool::ProcessorCount();
}

// Runs one round of tiny jobs per iteration; reports jobs per second and context switches per job.
template <class Round>
void TinyJobRounds(benchmark::State& state, Round round) {
    long switches = 0;
    for (auto _ : state) {
        long before = ContextSwitches();
        round();
        switches += ContextSwitches() - before;
    }
    auto jobs = static_cast<double>(state.iterations()) * tinyJobs;
    state.SetItemsProcessed(state.iterations() * tinyJobs);
    state.counters["switches_per_job"] = static_cast<double>(switches) / jobs;
}

// One round per repetition, each repetition on a fresh pool: the spread shows the noise.
void Rounds(benchmark::internal::Benchmark* b) {
    b->Arg(8)->Arg(0)->Iterations(1)->Repetitions(9)->ReportAggregatesOnly(true)->UseRealTime()->Unit(
        benchmark::kMillisecond);
}

std::shared_ptr<WorkerPool> StartPool(int workers) {
    // Normal priority, as the peers run.
    auto pool = WorkerPool::Create("bench", workers, false);
    pool->SetPriority(2);
    pool->Start();
    return pool;
}

double ProcessCpuMilliseconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// Processor time that 16 idle workers use per second of wall time. Registered first: the
// process clock would otherwise also count the peers' threads that linger after their runs.
void IdleWorkersCpu(benchmark::State& state) {
    auto pool = StartPool(16);
    // Idle means after every worker has started and gone to sleep: on a busy machine threads
    // may start late, and their start-up is not idle time. So the pool settles until a tenth of a
    // second passes almost without processor time (or two seconds have passed).
    for (int window = 0; window < 20; ++window) {
        double before = ProcessCpuMilliseconds();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (ProcessCpuMilliseconds() - before < 0.1) break;
    }
    for (auto _ : state) {
        double before = ProcessCpuMilliseconds();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        state.counters["cpu_ms_per_s"] = ProcessCpuMilliseconds() - before;
    }
    pool->Dispose();
}
BENCHMARK(IdleWorkersCpu)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void PoolThroughput(benchmark::State& state) {
    auto pool = StartPool(PoolSize(state));
    TinyJobRounds(state, [&] {
        Countdown countdown(tinyJobs);
        for (int i = 0; i < tinyJobs; ++i) pool->Run([&countdown] { countdown.Hit(); });
        countdown.done.Wait();
    });
    pool->Dispose();
}
BENCHMARK(PoolThroughput)->Apply(Rounds);

// The plain peer: one locked deque of std::function and a condition variable.
class PlainPool {
public:
    explicit PlainPool(int workers) {
        for (int i = 0; i < workers; ++i) threads_.emplace_back([this] { Serve(); });
    }
    ~PlainPool() {
        {
            std::lock_guard guard(lock_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (auto& t : threads_) t.join();
    }
    void Post(std::function<void()> work) {
        {
            std::lock_guard guard(lock_);
            work_.push_back(std::move(work));
        }
        wake_.notify_one();
    }

private:
    void Serve() {
        for (;;) {
            std::function<void()> work;
            {
                std::unique_lock guard(lock_);
                wake_.wait(guard, [this] { return stopping_ || !work_.empty(); });
                if (work_.empty()) return;
                work = std::move(work_.front());
                work_.pop_front();
            }
            work();
        }
    }
    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> work_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

void PlainThreadPoolThroughput(benchmark::State& state) {
    PlainPool pool(PoolSize(state));
    TinyJobRounds(state, [&] {
        Countdown countdown(tinyJobs);
        for (int i = 0; i < tinyJobs; ++i) pool.Post([&countdown] { countdown.Hit(); });
        countdown.done.Wait();
    });
}
BENCHMARK(PlainThreadPoolThroughput)->Apply(Rounds);

// oneTBB's task_group in an arena of the pool's size. Not quite the same work: oneTBB caps its
// worker threads at the processors minus one, and the producer itself runs tasks while it waits
// in task_group::wait, where the pools' producer only posts and sleeps.
void TbbTaskGroupThroughput(benchmark::State& state) {
    tbb::task_arena arena(PoolSize(state), 0);
    TinyJobRounds(state, [&] {
        Countdown countdown(tinyJobs);
        arena.execute([&] {
            tbb::task_group group;
            for (int i = 0; i < tinyJobs; ++i) group.run([&countdown] { countdown.Hit(); });
            group.wait();
        });
    });
}
BENCHMARK(TbbTaskGroupThroughput)->Apply(Rounds);

// Time from posting one job to a sleeping pool until its body starts: median and 99th
// percentile. postAndWait hands the body to the pool and returns once the body has run.
template <class PostAndWait>
void PostToStart(benchmark::State& state, PostAndWait postAndWait) {
    std::vector<double> samples;
    for (auto _ : state) {
        std::atomic<std::chrono::steady_clock::time_point::rep> started{0};
        auto posted = std::chrono::steady_clock::now();
        postAndWait([&started] { started = std::chrono::steady_clock::now().time_since_epoch().count(); });
        samples.push_back(static_cast<double>(started.load() - posted.time_since_epoch().count()) / 1000.0);
        std::this_thread::sleep_for(std::chrono::microseconds(200));  // let the workers fall asleep
    }
    std::sort(samples.begin(), samples.end());
    state.counters["median_us"] = samples[samples.size() / 2];
    state.counters["p99_us"] = samples[samples.size() * 99 / 100];
}

void PostToStartLatency(benchmark::State& state) {
    auto pool = StartPool(8);
    PostToStart(state, [&pool](auto body) { pool->Run(body)->Wait(); });
    pool->Dispose();
}
BENCHMARK(PostToStartLatency)->Iterations(2000)->Repetitions(3)->UseRealTime();

// The same for the plain peer: what waking one sleeping thread through a condition variable
// costs on this machine, the floor that the pool's figure stands on.
void PlainPoolPostToStartLatency(benchmark::State& state) {
    PlainPool pool(8);
    PostToStart(state, [&pool](auto body) {
        std::binary_semaphore done(0);
        pool.Post([&] {
            body();
            done.release();
        });
        done.acquire();
    });
}
BENCHMARK(PlainPoolPostToStartLatency)->Iterations(2000)->Repetitions(3)->UseRealTime();

// One frame's drain of the main-thread queue with 1000 posted actions.
void MainQueueDrainPerFrame(benchmark::State& state) {
    auto queue = ThreadJobQueue::Create(false);
    int ran = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < 1000; ++i) queue->Run([&ran] { ++ran; });
        state.ResumeTiming();
        queue->Poll();
    }
    state.SetItemsProcessed(state.iterations() * 1000);
    benchmark::DoNotOptimize(ran);
    queue->Dispose();
}
BENCHMARK(MainQueueDrainPerFrame)->Unit(benchmark::kMicrosecond);

Routine Hops(int count) {
    for (int i = 0; i < count; ++i) {
        co_yield ThreadSwitch::ToTargetQueue;
        co_yield ThreadSwitch::ToWorker;
    }
}

// A routine on a worker hops to the target queue's thread and back; time per round trip.
void RoutineHopRoundTrip(benchmark::State& state) {
    constexpr int hops = 1000;
    std::shared_ptr<ThreadJobQueue> target;
    ManualResetEvent stop, ready;
    std::thread mainThread([&] {
        target = ThreadJobQueue::Create();
        ready.Set();
        while (!stop.IsSet()) target->WaitAndRunOne(stop);
    });
    ready.Wait();
    // Workers created here get the main thread's queue as their target.
    ThreadJobQueue::SetCurrentQueue(target);
    for (auto _ : state) {
        auto job = Job::Create(Hops(hops));
        auto worker = ActionWorkerThread::Create([job](ActionWorkerThread&) { InlineJobQueue::Instance()->Add(job); });
        worker->ExitAndJoin();
    }
    state.SetItemsProcessed(state.iterations() * hops);
    stop.Set();
    mainThread.join();
    target->Dispose();
}
BENCHMARK(RoutineHopRoundTrip)->UseRealTime()->Unit(benchmark::kMillisecond);


}  // namespace

BENCHMARK_MAIN();
