/*
 * Ejects every present drive when the user asks and reports what remains. SafeRmBtnClick starts
 * one thread per present port, each running RemoveDeviceThread on that port's device node, then
 * polls the threads' flags while pumping the window and joins them. It then re-scans through
 * EnumUSBDevice and reads the outcome from the fresh port records. The button turns red during
 * removal, and the re-scan sets its colour again.
 */
#include "device/safe_removal.h"

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "device/enum_usb_device.h"
#include "platform/platform.h"

namespace kv {
namespace {

// A removal counts only when the call succeeded with no veto type and no veto name; a success that
// reports a veto is a failure.
bool Gone(platform::ConfigResult result, const platform::Veto& veto) {
    return result == platform::ConfigResult::Success && veto.type == platform::kVetoNone &&
           veto.name.empty();
}

// One removal thread and the flag it raises when it ends.
struct Removal {
    std::atomic<bool> active{true};
    std::thread thread;
};

}  // namespace

bool RemoveDeviceThread(platform::Discovery& discovery, platform::Clock& clock,
                        platform::DevNode node) {
    // Each attempt tries query-and-remove and falls back to an eject request with a fresh veto
    // when that call fails. After a failed attempt it waits and sends one more eject, whose result
    // is ignored.
    for (int attempt = 1; attempt <= kRemovalAttempts; ++attempt) {
        platform::Veto veto;
        platform::ConfigResult result = discovery.QueryAndRemoveSubTree(node, veto);
        if (result != platform::ConfigResult::Success) {
            veto = platform::Veto{};
            result = discovery.RequestDeviceEject(node, veto);
        }
        if (Gone(result, veto)) {
            return true;
        }
        clock.SleepMs(kRemovalRetryWaitMs);
        platform::Veto ignored;
        discovery.RequestDeviceEject(node, ignored);
    }
    return false;
}

SafeRemoveOutcome SafeRmBtnClick(DiscoverySession& session) {
    // lastPresent is the count from the last EnumUSBDevice; at zero or below nothing is touched,
    // not even the button colour.
    if (session.lastPresent <= 0) {
        return SafeRemoveOutcome::NothingToRemove;
    }
    DiscoveryWindow& window = session.window;
    window.SetSafeRemoveColour(SafeRemoveColour::Red);
    platform::Discovery* discovery = session.device.backend().discovery();
    std::vector<std::unique_ptr<Removal>> removals;
    // Without discovery services no thread starts, the wait loop ends on its first pass and only
    // the re-scan runs.
    if (discovery != nullptr) {
        for (int i = 0; i < session.portCount(); ++i) {
            // At most lastPresent threads start, even when more records show Present.
            if (static_cast<int>(removals.size()) >= session.lastPresent) {
                break;
            }
            if (session.ports[i].Present == 0) {
                continue;
            }
            auto removal = std::make_unique<Removal>();
            Removal* r = removal.get();
            const platform::DevNode node = session.ports[i].UsbDevInst;
            platform::Clock* clock = &session.device.backend().clock();
            // r points into a heap-held Removal, so it stays valid when the vector reallocates.
            r->thread = std::thread([discovery, clock, node, r] {
                RemoveDeviceThread(*discovery, *clock, node);
                r->active = false;
            });
            removals.push_back(std::move(removal));
        }
    }
    // The wait covers exactly the removal threads.
    platform::Clock& clock = session.device.backend().clock();
    bool anyActive = true;
    // Each pass sleeps once for every thread still active and pumps the window once per thread;
    // for example, two active threads make a pass sleep twice. The loop ends on the first pass
    // that finds none active.
    while (anyActive) {
        anyActive = false;
        for (const std::unique_ptr<Removal>& r : removals) {
            if (r->active) {
                anyActive = true;
                clock.SleepMs(kRemovalPollWaitMs);
            }
            window.Pump();
        }
        if (anyActive) {
            std::this_thread::yield();
        }
    }
    // A joinable std::thread destroyed along with the vector would call std::terminate, so each
    // thread is joined once all the flags have dropped.
    for (const std::unique_ptr<Removal>& r : removals) {
        r->thread.join();
    }
    // The result is not checked: with BarCodeInputMode 0 and an input prompt open, EnumUSBDevice
    // returns false without scanning, and the records below stay as they were.
    EnumUSBDevice(session);
    // The first port still Present shows a single warning and ends the check as SomeRemain.
    for (int i = 0; i < session.portCount(); ++i) {
        if (session.ports[i].Present != 0) {
            window.ShowWarning(kRemovalWarningText, kRemovalWarningCaption);
            return SafeRemoveOutcome::SomeRemain;
        }
    }
    return SafeRemoveOutcome::AllRemoved;
}

}  // namespace kv
