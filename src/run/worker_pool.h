// The worker threads of one run: one per present port, each with its watchdog
// on the port's clock. The run controller looks at the pool from the front
// end's thread; a watchdog expiry or the stop button cuts a worker off through
// its port's guard, after which the port counts as ended and the worker's late
// writes are dropped. The watchdog is judged both where the port waits (on the
// port's clock, in the worker's thread) and when the controller looks (for a
// port busy in a long command); either way the port ends as a time-out.
// Cut-off threads are joined once they have returned.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "run/port_events.h"
#include "run/port_worker.h"

namespace kv {

class WorkerPool {
  public:
    // `panel` receives the workers' captions, colours, gauges and progress
    // lines, in order per port, on the thread that calls DeliverEvents.
    // `activity`, when given, is called from a worker's thread each time it
    // queued an event or returned, so that a front end waiting for its next
    // tick can wake.
    explicit WorkerPool(WorkerHooks& panel, std::function<void()> activity = {});
    ~WorkerPool();  // drains
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Starts the worker of `param.port`; the pool supplies the hooks and guard.
    void Start(const WorkerParam& param);

    // Ports whose worker is still running and was not cut off.
    int RunningCount() const;
    bool IsRunning(int port) const;
    std::vector<int> RunningPorts() const;
    // True once every worker thread has returned, cut-off ones included.
    bool AllReturned() const;

    // Hands the events the workers queued since the last call to the panel,
    // on the calling thread.
    void DeliverEvents();

    // Cuts off every running port whose armed watchdog has run out on its
    // port clock, with the time-out as its outcome, and returns those ports
    // together with the ports whose own waits met the deadline since the last
    // call.
    std::vector<int> TakeWatchdogCutOffs();

    // Cuts the port's run off and writes `outcome` as the last write to it;
    // false when the worker had ended or was cut off already.
    bool CutOff(int port, const std::function<void()>& outcome);

    // Waits for every thread, cut-off ones included (their device commands end
    // in their own time-outs).
    void Drain();

  private:
    class Hooks;
    struct Slot;
    Slot* Find(int port) const;
    void Ended(int port);
    bool CutOffAsTimeout(Slot& slot);

    void Activity() const {
        if (activity_)
            activity_();
    }

    WorkerHooks& panel_;
    std::function<void()> activity_;
    PortEventQueue events_;
    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<Slot>> slots_;
    std::vector<int> timedOut_;  // cut off by the watchdog, not yet taken
};

}  // namespace kv
