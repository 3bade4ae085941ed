/*
 * Runs one thread per started port, each calling PortWorker with a Slot that holds its parameters,
 * run guard and Hooks. Hooks turns the worker's panel calls into PortEvents on the pool's queue,
 * which DeliverEvents hands to the panel on the caller's thread. The pool's mutex guards each
 * slot's running, cutOff and watchdog fields and the timedOut_ list. A cut-off first marks the
 * slot under that lock and only then goes through the port's guard. Watchdog expiry reaches
 * CutOffAsTimeout from two sides: Expire from the port's own waits, and TakeWatchdogCutOffs when
 * the controller polls. Threads are joined only in Drain, which the destructor also calls.
 */
#include "run/worker_pool.h"

#include <utility>

#include "device/vendor_access_wait.h"
#include "disk/format_output.h"
#include "platform/platform.h"
#include "run/test_item_catalogue.h"

namespace kv {

// Queues the panel calls of its port and keeps the port's watchdog.
class WorkerPool::Hooks final : public WorkerHooks, public PortWatchdog {
  public:
    // Keeps references to the pool and to its own slot; the slot owns this object, and slots are
    // never removed from slots_, so both references stay valid for the pool's lifetime.
    Hooks(WorkerPool& pool, Slot& slot) : pool_(pool), slot_(slot) {}
    void SetCaption(int port, const std::string& caption) override {
        PortEvent e;
        e.kind = PortEventKind::Caption;
        e.text = caption;
        Queue(port, std::move(e));
    }
    void SetColour(int port, PanelColour colour) override {
        PortEvent e;
        e.kind = PortEventKind::Colour;
        e.colour = colour;
        Queue(port, std::move(e));
    }
    void SetGauge(int port, int value) override {
        PortEvent e;
        e.kind = PortEventKind::Gauge;
        e.value = value;
        Queue(port, std::move(e));
    }
    void SetSecondGauge(int port, int value) override {
        PortEvent e;
        e.kind = PortEventKind::SecondGauge;
        e.value = value;
        Queue(port, std::move(e));
    }
    void ShowSerial(int port, const std::string& serial, const std::string& wwn) override {
        PortEvent e;
        e.kind = PortEventKind::Serial;
        e.text = serial;
        e.second = wwn;
        Queue(port, std::move(e));
    }
    void ShowProgress(int port, const std::string& line) override {
        PortEvent e;
        e.kind = PortEventKind::Progress;
        e.text = line;
        Queue(port, std::move(e));
    }
    void ArmWatchdog(int port, std::int64_t intervalMs) override;
    void StopWatchdog(int port) override;

    // PortWatchdog: the port's waits judge the deadline on its clock.
    std::optional<std::int64_t> DueMs() override;
    void Expire() override;

  private:
    // Runs on the worker's thread: the event is stamped with its port and pushed onto the shared
    // queue. Then the activity callback wakes a waiting front end, which shows the event on its
    // next DeliverEvents.
    void Queue(int port, PortEvent event) {
        event.port = port;
        pool_.events_.Push(std::move(event));
        pool_.Activity();
    }
    WorkerPool& pool_;
    Slot& slot_;
};

// One per Start call. slots_ holds unique_ptrs, so a slot's address stays fixed while the vector
// grows, and the worker thread and Hooks can keep raw pointers to it.
struct WorkerPool::Slot {
    int port = 0;
    WorkerParam param;
    PortRunGuard guard;
    std::unique_ptr<Hooks> hooks;
    std::thread thread;
    bool running = false;        // the thread has not returned yet
    bool cutOff = false;         // ended by the watchdog or the stop button
    bool watchdogArmed = false;  // guarded by the pool's mutex
    std::int64_t watchdogDueMs = 0;
};

namespace {

// The disk formatter's report of a worker's drive, as progress lines of its
// port; nothing is shown once the port was cut off.
class PortFormatOutput final : public disk::FormatOutput {
  public:
    PortFormatOutput(PortRunGuard& guard, WorkerHooks& hooks, int port)
        : guard_(guard), hooks_(hooks), port_(port) {}
    // Trailing CR and LF are stripped, so "12 MB/s\r\n" becomes "12 MB/s". A text of only line
    // ends still shows as an empty line.
    void Console(const std::string& text) override {
        std::string line = text;
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        guard_.Apply([&] { hooks_.ShowProgress(port_, line); });
    }

  private:
    PortRunGuard& guard_;
    WorkerHooks& hooks_;
    int port_;
};

}  // namespace

// The due time is absolute on the port's clock: now 5000 with interval 30000 gives 35000, the
// value DueMs and TakeWatchdogCutOffs compare against. Re-arming overwrites the deadline. The
// clock is read before the lock is taken.
void WorkerPool::Hooks::ArmWatchdog(int port, std::int64_t intervalMs) {
    const std::int64_t now = platform::Current().portClock(port).NowMs();
    std::lock_guard<std::mutex> lock(pool_.mutex_);
    slot_.watchdogArmed = true;
    slot_.watchdogDueMs = now + intervalMs;
}

void WorkerPool::Hooks::StopWatchdog(int) {
    std::lock_guard<std::mutex> lock(pool_.mutex_);
    slot_.watchdogArmed = false;
}

// Gives no deadline when the watchdog is stopped or the port was already cut off. The port's waits
// then stop judging a deadline that no longer applies.
std::optional<std::int64_t> WorkerPool::Hooks::DueMs() {
    std::lock_guard<std::mutex> lock(pool_.mutex_);
    if (!slot_.watchdogArmed || slot_.cutOff)
        return std::nullopt;
    return slot_.watchdogDueMs;
}

// CutOffAsTimeout does nothing for a slot that has ended or was already cut off. A repeated
// expiry, or one that races the controller's poll, therefore cuts the port off at most once.
void WorkerPool::Hooks::Expire() {
    pool_.CutOffAsTimeout(slot_);
}

WorkerPool::WorkerPool(WorkerHooks& panel, std::function<void()> activity)
    : panel_(panel), activity_(std::move(activity)) {}

WorkerPool::~WorkerPool() {
    Drain();
}

// Linear search, and callers hold mutex_. If Start was called twice for one port, the earlier slot
// is found.
WorkerPool::Slot* WorkerPool::Find(int port) const {
    for (const auto& s : slots_) {
        if (s->port == port)
            return s.get();
    }
    return nullptr;
}

// The slot's hooks and guard are wired into its parameters, and running is set, before the slot is
// published under the lock. The slot is published before the thread starts, so Ended can always
// Find it and RunningPorts sees the port at once.
void WorkerPool::Start(const WorkerParam& param) {
    auto slot = std::make_unique<Slot>();
    Slot* s = slot.get();
    s->port = param.port;
    s->param = param;
    s->hooks = std::make_unique<Hooks>(*this, *s);
    s->param.hooks = s->hooks.get();
    s->param.guard = &s->guard;
    s->running = true;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        slots_.push_back(std::move(slot));
    }
    // Captures the raw slot pointer; this is valid because the slot stays in slots_ until the pool
    // is destroyed.
    s->thread = std::thread([this, s] {
        // Device waits of the port end early once its run is cut off, and
        // judge its watchdog on the port's clock.
        SetPortCancelFlag(s->port, &s->guard.cancelFlag());
        SetPortWatchdog(s->port, s->hooks.get());
        PortFormatOutput format(s->guard, *s->hooks, s->port);
        {
            // Routes the disk formatter's reports to this port's progress lines for exactly the
            // duration of PortWorker.
            disk::ScopedThreadFormatOutput formatOutput(format);
            PortWorker(s->param);
        }
        // The watchdog and cancel flag are unregistered, in the reverse order of registration,
        // before the slot is marked as returned.
        SetPortWatchdog(s->port, nullptr);
        SetPortCancelFlag(s->port, nullptr);
        Ended(s->port);
    });
}

// Clears running under the lock, then calls Activity outside it so a front end waiting on
// AllReturned wakes.
void WorkerPool::Ended(int port) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (Slot* s = Find(port))
            s->running = false;
    }
    Activity();
}

// Counts through RunningPorts so that the count and the list agree. Cut-off ports are excluded
// even while their threads still run.
int WorkerPool::RunningCount() const {
    return static_cast<int>(RunningPorts().size());
}

bool WorkerPool::IsRunning(int port) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const Slot* s = Find(port);
    return s != nullptr && s->running && !s->cutOff;
}

std::vector<int> WorkerPool::RunningPorts() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<int> ports;
    for (const auto& s : slots_) {
        if (s->running && !s->cutOff)
            ports.push_back(s->port);
    }
    return ports;
}

// Unlike RunningPorts, this ignores cutOff: a cut-off thread keeps it false until the thread
// really returns.
bool WorkerPool::AllReturned() const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& s : slots_) {
        if (s->running)
            return false;
    }
    return true;
}

void WorkerPool::DeliverEvents() {
    for (const PortEvent& e : events_.Take())
        DeliverPortEvent(e, panel_);
}

// The flags are set under the lock, and the lock is released before the guard's CutOff runs the
// outcome. The outcome sets both fail codes to kFailTimeout and Result to -1. The port joins
// timedOut_ only when the guard's CutOff returns true.
bool WorkerPool::CutOffAsTimeout(Slot& slot) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!slot.running || slot.cutOff)
            return false;
        slot.cutOff = true;
        slot.watchdogArmed = false;
    }
    PortRecord* record = slot.param.record;
    const bool cut = slot.guard.CutOff([record] {
        record->FailCode = kFailTimeout;
        record->ReportedFailCode = kFailTimeout;
        record->Result = -1;
    });
    if (cut) {
        std::lock_guard<std::mutex> lock(mutex_);
        timedOut_.push_back(slot.port);
    }
    return cut;
}

// Works in two phases. Expired slots are collected under the lock, with each port's clock read
// there. They are then cut off outside the lock, because CutOffAsTimeout takes the non-recursive
// mutex itself. The exchange returns these ports together with those Expire added since the last
// call, and empties timedOut_.
std::vector<int> WorkerPool::TakeWatchdogCutOffs() {
    std::vector<Slot*> expired;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& s : slots_) {
            if (s->running && !s->cutOff && s->watchdogArmed &&
                platform::Current().portClock(s->port).NowMs() >= s->watchdogDueMs) {
                expired.push_back(s.get());
            }
        }
    }
    for (Slot* s : expired)
        CutOffAsTimeout(*s);
    std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(timedOut_, {});
}

// Marks the slot like CutOffAsTimeout but writes the caller's outcome and adds nothing to
// timedOut_. A stop-button cut-off is therefore never reported as a time-out.
bool WorkerPool::CutOff(int port, const std::function<void()>& outcome) {
    Slot* s = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        s = Find(port);
        if (s == nullptr || !s->running || s->cutOff)
            return false;
        s->cutOff = true;
        s->watchdogArmed = false;
    }
    return s->guard.CutOff(outcome);
}

// Slot pointers are copied under the lock and joined outside it. Joining while holding mutex_
// would block a returning thread in Ended, which takes that mutex. The joinable check skips
// threads already joined, so a second Drain from the destructor is a no-op.
void WorkerPool::Drain() {
    std::vector<Slot*> all;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& s : slots_)
            all.push_back(s.get());
    }
    for (Slot* s : all) {
        if (s->thread.joinable())
            s->thread.join();
    }
}

}  // namespace kv
