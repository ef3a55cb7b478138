// ctest-labels: threaded
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "launchercore/jobs/ActionWorkerThread.h"
#include "launchercore/jobs/FuncJob.h"
#include "launchercore/jobs/InlineJobQueue.h"
#include "launchercore/jobs/ThreadJobQueue.h"
#include "tests/jobs/JobTestSupport.h"

using namespace launchercore;
using jobtests::LogCapture;

namespace {

// Covers the life of a single job: running, failing, aborting, waiting, results and the handlers
// called at its end, then routines that switch threads between steps. Many tests call Execute or
// Abort directly, so body and handlers run on the test thread and their order can be recorded
// without locks. Others add a second thread to wait, abort or register while the job ends. The
// routine tests run the job on a worker while the test thread serves the target queue. This helper
// makes a job whose body throws an IoError, so that tests can look for its type and message in the
// log.
std::shared_ptr<FuncJob<Unit>> Failing(const std::string& name) {
    auto job = std::make_shared<FuncJob<Unit>>([] { throw IoError("disk gone"); });
    job->SetName(name);
    return job;
}

}  // namespace

TEST(Job, FailingBodyIsLoggedOnceAbortsAndStillEnds) {
    // One pass without a name and one with, as the log line quotes the name when there is one.
    for (std::string name : {"", "copy files"}) {
        LogCapture log;
        auto job = Failing(name);
        int handlerCalls = 0;
        job->AddEnded([&](Job&) { ++handlerCalls; });
        // Waits without a limit, so a failure that did not wake its waiters would hang here.
        std::thread waiter([&] { EXPECT_TRUE(job->Wait()); });
        job->Execute();
        waiter.join();
        EXPECT_TRUE(job->Aborted());
        EXPECT_FALSE(job->Succeeded());
        EXPECT_EQ(handlerCalls, 1);
        auto errors = log.Errors();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find("IoError"), std::string::npos) << errors[0];
        EXPECT_NE(errors[0].find("disk gone"), std::string::npos);
        // Both sides are booleans: the quoted name appears exactly when the job has one.
        EXPECT_EQ(errors[0].find("'copy files'") != std::string::npos, !name.empty()) << errors[0];
    }
}

TEST(Job, AbortBeforeStartEndsAtOnceAndALaterExecuteRunsNothing) {
    bool ran = false;
    auto job = Job::Create([&] { ran = true; });
    std::thread::id handlerThread;
    int handlerCalls = 0;
    job->AddEnded([&](Job&) {
        ++handlerCalls;
        handlerThread = std::this_thread::get_id();
    });
    // The job has not started, so Abort itself ends it and calls the handlers on this thread
    // before it returns.
    job->Abort();
    EXPECT_EQ(handlerCalls, 1);
    EXPECT_EQ(handlerThread, std::this_thread::get_id());
    EXPECT_TRUE(job->Aborted());
    EXPECT_TRUE(job->HasEnded());
    // The end has already happened, so neither the body nor the handlers run now.
    job->Execute();
    EXPECT_FALSE(ran);
    EXPECT_EQ(handlerCalls, 1);
    EXPECT_EQ(Job::Current(), nullptr);
}

TEST(Job, HandlerAddedAfterTheEndRunsOnceAtOnce) {
    auto job = Job::Create([] {});
    job->Execute();
    int calls = 0;
    // The handler is called inside AddEnded. Nothing stays registered, and 0 is returned in place
    // of an id for RemoveEnded.
    EXPECT_EQ(job->AddEnded([&](Job&) { ++calls; }), 0u);
    EXPECT_EQ(calls, 1);
    job->Abort();  // an abort after the end changes the outcome only
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(job->Aborted());
}

TEST(Job, RemovedHandlerIsNotCalled) {
    auto job = Job::Create([] {});
    int calls = 0;
    auto id = job->AddEnded([&](Job&) { ++calls; });
    job->RemoveEnded(id);
    job->Execute();
    EXPECT_EQ(calls, 0);
}

TEST(Job, WaitLowersPriorityOnlyWhileTheJobHasNotEnded) {
    auto job = Job::Create([] {});
    EXPECT_FALSE(job->Wait(0.02));
    EXPECT_FALSE(job->Wait(0.0));
    // Two waits timed out, each lowering the priority by one. The waits after Execute find an
    // ended job and leave the value at -2.
    EXPECT_EQ(job->Priority(), -2);
    job->Execute();
    EXPECT_TRUE(job->Wait());
    EXPECT_TRUE(job->Wait(0.0));
    EXPECT_EQ(job->Priority(), -2);
}

TEST(Job, ResultsAndFallbacks) {
    auto answer = Job::Create([] { return 42; });
    EXPECT_EQ(answer->GetResult(0.01, 7), 7);  // not run yet: the time-out expires
    answer->Execute();
    EXPECT_EQ(answer->Result(), 42);
    EXPECT_EQ(answer->GetResult(), 42);
    EXPECT_EQ(std::any_cast<int>(answer->ResultObject()), 42);
    // The qualified call reaches the base class version, which takes the wanted type as a template
    // argument and checks it against the stored value.
    EXPECT_THROW(answer->Job::GetResult<std::string>(), std::bad_any_cast);

    // The return type is spelled out because a body that just throws would be taken as returning
    // nothing, and the job would have no int result.
    auto failed = Job::Create([]() -> int { throw Error("no"); });
    LogCapture log;
    failed->Execute();
    // The job has ended, so this is not a time-out: a failed job gives the fallback too, while
    // Result gives the default 0.
    EXPECT_EQ(failed->GetResult(1.0, 7), 7);
    EXPECT_EQ(failed->Result(), 0);
}

TEST(Job, EndedHandlersCannotDeadlockTheirJob) {
    LogCapture log;
    auto job = Job::Create([] {});
    int later = 0;
    // Waits for the job from inside its own end, without a limit. It has to return at once or the
    // remaining handlers would not be reached.
    job->AddEnded([](Job& self) { self.Wait(); });
    job->AddEnded([](Job& self) { self.Dispose(); });
    // The exception is logged and kept from the other handlers, and does not turn the job's
    // success into an abort.
    job->AddEnded([](Job&) { throw Error("handler broke"); });
    job->AddEnded([&](Job&) { ++later; });
    std::thread worker([&] { job->Execute(); });
    EXPECT_TRUE(job->Wait(10.0));
    worker.join();
    EXPECT_EQ(later, 1);
    EXPECT_TRUE(job->Succeeded());
    ASSERT_EQ(log.Errors().size(), 1u);
    EXPECT_NE(log.Errors()[0].find("handler broke"), std::string::npos);
}

TEST(Job, EndedHandlersRunWithoutTheJobsLockAndLateOnesRunInOrder) {
    using namespace std::chrono_literals;
    auto job = Job::Create([] {});
    std::vector<std::string> calls;  // the ending thread calls every handler
    ManualResetEvent registered;
    // Declared outside the handler because the thread is still running when the handler returns;
    // it is joined after Execute.
    std::thread other;
    job->AddEnded([&](Job& self) {
        calls.push_back("first");
        // Another thread names the job and registers on it while its handlers run.
        other = std::thread([&] {
            self.SetName("renamed");
            self.AddEnded([&](Job&) { calls.push_back("late"); });
            registered.Set();
        });
        // Were the lock held during handlers, SetName would block on the other thread, the event
        // would not be set and this wait would run out.
        EXPECT_TRUE(registered.Wait(10s)) << "the job's lock is held while its handlers run";
    });
    job->AddEnded([&](Job&) { calls.push_back("second"); });
    job->Execute();
    other.join();
    // The late handler was registered while the first was running, yet it has to wait its turn
    // behind the second.
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "second", "late"}));
    EXPECT_EQ(job->Name(), "renamed");
    int after = 0;
    job->AddEnded([&](Job&) { ++after; });
    EXPECT_EQ(after, 1);
}

TEST(Job, WorkAHandlerStartsOnItsOwnThreadIsDoneWhenItWaitsForIt) {
    auto job = Job::Create([] {});
    auto other = Job::Create([] {});
    int otherHandlerCalls = 0;
    other->AddEnded([&](Job&) { ++otherHandlerCalls; });
    int inlineResult = 0;
    bool otherEnded = false;
    job->AddEnded([&](Job&) {
        // Work added to the inline queue from a handler is put off, but asking for its result here
        // must still give 7 instead of blocking on this very thread.
        inlineResult = InlineJobQueue::Instance()->Run([] { return 7; })->Result();
        // This end is put off in the same way, and the wait on the next line must find it
        // complete.
        other->Abort();
        otherEnded = other->Wait(10.0);
    });
    job->Execute();
    EXPECT_EQ(inlineResult, 7);
    EXPECT_TRUE(otherEnded);
    EXPECT_EQ(otherHandlerCalls, 1);
}

TEST(Job, AHandlerWaitingForAnInlineJobItPutOffFindsItEndedWithItsHandlersCalled) {
    struct Case {
        const char* name;
        bool runInline;  // added to the inline queue (its run is put off)
        bool abort;      // aborted (its end is put off)
        std::optional<double> limit;
    };
    for (Case c : {Case{"run, aborted, waited without limit", true, true, std::nullopt},
                   Case{"run, aborted, waited with a limit", true, true, 10.0},
                   Case{"run, waited without limit", true, false, std::nullopt},
                   Case{"aborted, waited without limit", false, true, std::nullopt}}) {
        SCOPED_TRACE(c.name);
        auto job = Job::Create([] {});
        auto inner = Job::Create([] {});
        int innerHandlerCalls = 0;
        inner->AddEnded([&](Job&) { ++innerHandlerCalls; });
        bool waited = false;
        // Starts at -1 so that a handler that was not reached differs from one that saw no calls.
        int callsWhenWaited = -1;
        job->AddEnded([&](Job&) {
            if (c.runInline) inner->Run(InlineJobQueue::Instance());
            if (c.abort) inner->Abort();
            waited = inner->Wait(c.limit);
            // Taken the moment Wait returns: the inner job's handlers must have been called by
            // then, not some time later.
            callsWhenWaited = innerHandlerCalls;
        });
        job->Execute();
        EXPECT_TRUE(waited);
        EXPECT_EQ(callsWhenWaited, 1);
        // Checked again after the outer end, as the work that was put off must not call the
        // handler a second time.
        EXPECT_EQ(innerHandlerCalls, 1);
        EXPECT_EQ(inner->Aborted(), c.abort);
        EXPECT_TRUE(inner->HasEnded());
    }
}

TEST(Job, WorkAHandlerAddsToTheInlineQueueRunsAfterAllHandlersBeforeTheEndReturns) {
    struct Case {
        const char* name;
        bool abortBeforeStart;  // the end comes from Abort instead of Execute
    };
    for (Case c : {Case{"executed", false}, Case{"aborted before it started", true}}) {
        SCOPED_TRACE(c.name);
        std::vector<std::string_view> calls;
        auto job = Job::Create([&] { calls.push_back("body"); });
        job->AddEnded([&](Job&) {
            calls.push_back("first handler");
            auto added = InlineJobQueue::Instance()->Run([&] { calls.push_back("added job"); });
            // What the added job's own handler adds runs after that handler, still within the end.
            added->AddEnded([&](Job&) {
                // Registering after Run returned still works, because the added job does not start
                // until the outer job's handlers are done.
                calls.push_back("added job's handler");
                InlineJobQueue::Instance()->Run([&] { calls.push_back("job added by the added job's handler"); });
                calls.push_back("added job's handler returns");
            });
            calls.push_back("first handler returns");
        });
        job->AddEnded([&](Job&) { calls.push_back("second handler"); });
        if (c.abortBeforeStart) {
            job->Abort();
        } else {
            job->Execute();
        }
        calls.push_back("end returned");
        // The second handler comes before the added job, and each nested addition waits for the
        // handler that made it. All of it happens before Execute or Abort returns.
        std::vector<std::string_view> expected{"first handler", "first handler returns", "second handler", "added job",
                                          "added job's handler", "added job's handler returns",
                                          "job added by the added job's handler", "end returned"};
        if (!c.abortBeforeStart) expected.insert(expected.begin(), "body");
        EXPECT_EQ(calls, expected);
    }
}

TEST(Job, CurrentIsTheOuterJobAgainAfterAnInnerJobRanInline) {
    // Both variants are needed because handlers run as part of the inner job's end, where Current
    // must still be the inner job.
    for (bool innerHasHandler : {false, true}) {
        SCOPED_TRACE(innerHasHandler ? "inner job with an Ended handler" : "inner job without handlers");
        std::shared_ptr<Job> inner;
        std::shared_ptr<Job> currentInInner, currentInInnerHandler, currentAfterInner;
        auto outer = Job::Create([&] {
            inner = Job::Create([&] { currentInInner = Job::Current(); });
            if (innerHasHandler) inner->AddEnded([&](Job&) { currentInInnerHandler = Job::Current(); });
            // Called from a body and not from a handler, so the inner job runs right here, nested
            // in the outer one.
            inner->Run(InlineJobQueue::Instance());
            currentAfterInner = Job::Current();
        });
        outer->Execute();
        EXPECT_EQ(currentInInner, inner);
        if (innerHasHandler) {
            EXPECT_EQ(currentInInnerHandler, inner);
        }
        // The inner run has to put the previous job back instead of clearing Current.
        EXPECT_EQ(currentAfterInner, outer);
        EXPECT_EQ(Job::Current(), nullptr);
    }
}

TEST(Job, ABodyWaitingOnItsOwnJobDoesNotHang) {
    // The job cannot end while its body is running, so the wait gives false, which becomes the
    // result.
    auto job = Job::Create([](Job& self) { return self.Wait(5.0); });
    job->Execute();
    EXPECT_FALSE(job->Result());
    EXPECT_TRUE(job->Succeeded());
}

TEST(Job, AbortRacingExecuteNeverRunsABodyAfterTheEnd) {
    // Repeated because the outcome depends on which thread gets there first. If Abort wins, the
    // body must not run; if Execute wins, the body runs before the end.
    for (int round = 0; round < 2000; ++round) {
        std::atomic<bool> bodySawEnd{false};
        std::atomic<int> handlerCalls{0};
        std::shared_ptr<Job> job = Job::Create([&](Job& self) {
            // True here would mean that the body started although the job was already over.
            if (self.HasEnded() || self.IsFinished()) bodySawEnd = true;
        });
        job->AddEnded([&](Job&) { ++handlerCalls; });
        std::thread aborter([&] { job->Abort(); });
        job->Execute();
        aborter.join();
        EXPECT_TRUE(job->Wait(10.0));
        ASSERT_FALSE(bodySawEnd);
        ASSERT_EQ(handlerCalls.load(), 1);
        // Holds in either order, since an abort that arrives after the end still changes the
        // outcome.
        ASSERT_TRUE(job->Aborted());
    }
}

// Routines run as a job on a worker thread whose target queue this (test) thread serves.
class RoutineOnWorker : public ::testing::Test {
protected:
    // Binds the queue to the test thread, which makes that thread the target of the routines'
    // switches.
    void SetUp() override { queue_ = ThreadJobQueue::Create(); }
    void TearDown() override { queue_->Dispose(); }

    // Executes the job on a new worker and serves the target queue until the job has ended.
    void RunOnWorker(const std::shared_ptr<Job>& job) {
        // The worker keeps its own reference to the job. While it runs, this thread must serve the
        // queue below, or steps meant for the target thread would not be executed and the job
        // could not end.
        auto worker = ActionWorkerThread::Create([job](ActionWorkerThread&) { InlineJobQueue::Instance()->Add(job); });
        while (!job->HasEnded()) queue_->WaitAndRunOne(job->EndedEvent());
        worker->ExitAndJoin();
    }

    std::shared_ptr<ThreadJobQueue> queue_;
};

namespace {

// Records the thread of each stretch between switches. The vector needs no lock, as the stretches
// run one after another, but it must outlive the job.
Routine Hopping(std::vector<std::thread::id>& threads) {
    threads.push_back(std::this_thread::get_id());
    co_yield ThreadSwitch::ToWorker;  // already on the worker: nothing changes
    threads.push_back(std::this_thread::get_id());
    co_yield ThreadSwitch::ToTargetQueue;
    threads.push_back(std::this_thread::get_id());
    // An ordinary value is a plain pause and leaves the routine on the thread it is on.
    co_yield 1;
    threads.push_back(std::this_thread::get_id());
    co_yield ThreadSwitch::ToTargetQueue;  // already on the target thread: nothing changes
    threads.push_back(std::this_thread::get_id());
    co_yield ThreadSwitch::ToWorker;
    threads.push_back(std::this_thread::get_id());
}

}  // namespace

TEST_F(RoutineOnWorker, StepsBetweenSwitchesRunOnTheTargetThread) {
    std::vector<std::thread::id> threads;
    auto job = Job::Create(Hopping(threads));
    RunOnWorker(job);
    ASSERT_EQ(threads.size(), 6u);
    auto self = std::this_thread::get_id();
    // Expected path: worker, worker, target, target, target and back to the same worker.
    EXPECT_NE(threads[0], self);
    EXPECT_EQ(threads[1], threads[0]);
    EXPECT_EQ(threads[2], self);
    EXPECT_EQ(threads[3], self);
    EXPECT_EQ(threads[4], self);
    EXPECT_EQ(threads[5], threads[0]);
    EXPECT_TRUE(job->Succeeded());
}

TEST_F(RoutineOnWorker, ARoutineThatFinishesOnTheTargetThreadEndsTheJob) {
    std::vector<std::thread::id> threads;
    // The body here is a plain function that returns a routine; the job goes on to run what it
    // returned.
    auto job = Job::Create([&]() -> Routine {
        return [](std::vector<std::thread::id>& out) -> Routine {
            co_yield ThreadSwitch::ToTargetQueue;
            out.push_back(std::this_thread::get_id());
        }(threads);
    });
    RunOnWorker(job);
    ASSERT_EQ(threads.size(), 1u);
    EXPECT_EQ(threads[0], std::this_thread::get_id());
    EXPECT_TRUE(job->Succeeded());
}

TEST_F(RoutineOnWorker, AFailureOnTheTargetThreadFailsTheOwningJob) {
    LogCapture log;
    bool after = false;
    auto job = Job::Create([](bool& after) -> Routine {
        co_yield ThreadSwitch::ToTargetQueue;
        // Thrown on the test thread, yet it has to end up as the failure of the job the worker is
        // running, logged once. The rest of the routine is skipped, so after stays false.
        throw Error("main-thread step failed");
        co_yield ThreadSwitch::ToWorker;
        after = true;
    }(after));
    RunOnWorker(job);
    EXPECT_TRUE(job->Aborted());
    EXPECT_FALSE(after);
    EXPECT_EQ(log.Errors().size(), 1u);
}

TEST_F(RoutineOnWorker, AYieldedJobRunsOnTheTargetQueueAndIsAwaited) {
    std::thread::id ranOn;
    auto inner = Job::Create([&] { ranOn = std::this_thread::get_id(); });
    bool sawEnded = false;
    auto job = Job::Create([](std::shared_ptr<Job> inner, bool& sawEnded) -> Routine {
        // Posts the job to the target queue and resumes the routine once it has ended.
        co_yield inner;
        sawEnded = inner->HasEnded();
    }(inner, sawEnded));
    RunOnWorker(job);
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_TRUE(sawEnded);
    EXPECT_TRUE(job->Succeeded());
}

TEST(Job, YieldingAJobWithoutAWorkerFailsTheBody) {
    LogCapture log;
    // Execute is called on the test thread, where no worker exists to name a target queue, so the
    // yield fails the body and the job aborts.
    auto job = Job::Create([]() -> Routine { co_yield Job::Create([] {}); }());
    job->Execute();
    EXPECT_TRUE(job->Aborted());
    EXPECT_EQ(log.Errors().size(), 1u);
}

TEST(Job, AbortStopsARoutineAfterItsCurrentStep) {
    int steps = 0;
    auto job = Job::Create([](int& steps) -> Routine {
        for (;;) {
            // The abort does not cut the step short: it runs on to its co_yield and is not
            // resumed, so steps stays at 3 and the endless loop stops.
            if (++steps == 3) Job::Current()->Abort();
            co_yield steps;
        }
    }(steps));
    job->Execute();
    EXPECT_EQ(steps, 3);
    EXPECT_TRUE(job->Aborted());
}
