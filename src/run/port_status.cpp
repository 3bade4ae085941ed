/*
 * Derives each port's panel view from its PortRecord and keeps the pass/total counters.
 * UpdateDrawPanel and UpdateDrawPort take the shared named mutex and call DrawPort. DrawPort
 * resets visibility and colour; for a present port it counts YieldPending once and clears it, then
 * sets the serial, WWN and caption. YieldAfterRefresh repeats the counting without clearing it,
 * giving the counters a refresh would produce.
 */
#include "run/port_status.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/named_mutex.h"
#include "run/test_item_catalogue.h"

namespace kv {

namespace {

// The record's text fields may have lost their terminator if the record was
// damaged, so they are read up to the field's size at most.
template <std::size_t N>
std::string FieldText(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

// The refresh and the device re-scan share this mutex; the handle is opened on
// first use and kept for the program's lifetime.
platform::NamedMutex& PanelMutex() {
    // A function-local static is built on the first call, and C++ makes that first initialisation
    // thread-safe.
    static platform::NamedMutex mutex("KVMPAcess");
    return mutex;
}

// YieldPending 1 adds to both the pass and total counts, -1 adds to the total only, and any other
// value adds nothing.
void CountPending(const PortRecord& port, YieldCounters& yield) {
    if (port.YieldPending == 1) {
        ++yield.TotalTestCount;
        ++yield.NumberOfPass;
    } else if (port.YieldPending == -1) {
        ++yield.TotalTestCount;
    }
}

void ConsumeYield(PortRecord& port, YieldCounters& yield) {
    CountPending(port, yield);
    // Clearing YieldPending stops a later refresh from counting the same result again.
    port.YieldPending = 0;
}

std::string FailCaption(const PortRecord& port) {
    // The caption uses ReportedFailCode, which the error-file decoding may have refined, rather
    // than FailCode.
    const TestItemRecord& reported = LookupTestItem(port.ReportedFailCode);
    const std::string code = FieldText(reported.ErrorCode);
    char text[96];
    // Two or more failed units show "(- -)". A single unit shows its number in two digits, so 7
    // becomes "07".
    if (port.FailDetailKind >= 2) {
        std::snprintf(text, sizeof text, "Fail (%s)(- -)", code.c_str());
    } else if (port.FailDetailKind == 1) {
        std::snprintf(text, sizeof text, "Fail (%s)(%2.2d)", code.c_str(),
                      static_cast<int>(port.FailDetailNumber));
    } else if (port.ReportedFailCode == kCheckTemperature &&
               port.ItemStatus[kCheckTemperature] == kItemFailed) {
        // Only a temperature failure of this run shows the temperature; a
        // stale status of an earlier run must not decorate another failure.
        std::snprintf(text, sizeof text, "Fail (%s), Temperature:%d", code.c_str(),
                      static_cast<int>(port.Temperature));
    } else {
        // The fallback names the item, as in "(code) ItemName Fail".
        std::snprintf(text, sizeof text, "(%s) %s Fail", code.c_str(),
                      FieldText(reported.ItemName).c_str());
    }
    return text;
}

void DrawPresentPort(PortRecord& port, PortView& view, YieldCounters& yield) {
    ConsumeYield(port, yield);
    view.colour = PanelColour::Yellow;
    view.panelVisible = true;
    view.buttonVisible = true;
    std::string caption;

    const std::string serial = FieldText(port.SerialNumber);
    // With no serial, the caption shows the capacity, so 512 becomes "512 MB", and the gauge
    // resets. The serial box keeps its old text.
    if (!serial.empty()) {
        view.serialText = serial;
    } else {
        char text[32];
        std::snprintf(text, sizeof text, "%d MB", static_cast<int>(port.CapacityMb));
        caption = text;
        view.gauge = 0;
    }
    const std::string wwn = FieldText(port.Wwn);
    if (!wwn.empty()) {
        view.wwnText = wwn;
    }

    // A pass or fail result replaces the capacity caption. Result 0 keeps it, or leaves the
    // worker's caption when there is none.
    if (port.Result == 1) {
        caption = "Pass";
        view.colour = PanelColour::Green;
    } else if (port.Result == -1) {
        view.colour = PanelColour::Red;
        caption = FailCaption(port);
    }
    if (!caption.empty()) {
        view.caption = caption;
    }
}

void DrawPort(PortRecord& port, PortView& view, YieldCounters& yield) {
    // These defaults are written on every redraw, and only a present port makes the panel visible
    // again.
    view.colour = PanelColour::ButtonFace;
    view.panelVisible = false;
    view.buttonVisible = false;
    if (port.Present != 0) {
        DrawPresentPort(port, view, yield);
    } else if (port.Attached != 0) {
        // A port that is attached but not present shows "Not KV" while its panel stays hidden.
        view.caption = "Not KV";
    }
}

}  // namespace

std::string ShowYield(const YieldCounters& yield) {
    char text[32];
    std::snprintf(text, sizeof text, "%d / %d", static_cast<int>(yield.NumberOfPass),
                  static_cast<int>(yield.TotalTestCount));
    return text;
}

std::string UpdateDrawPanel(PortRecord (&ports)[kMaxPorts], int portCount,
                            PortView (&views)[kMaxPorts], YieldCounters& yield) {
    std::lock_guard<platform::NamedMutex> hold(PanelMutex());
    const int count = std::clamp(portCount, 0, kMaxPorts);
    for (int i = 0; i < count; ++i)
        DrawPort(ports[i], views[i], yield);
    return ShowYield(yield);
}

YieldCounters YieldAfterRefresh(std::span<const PortRecord> ports, YieldCounters yield) {
    const std::size_t count = std::min<std::size_t>(ports.size(), kMaxPorts);
    for (std::size_t i = 0; i < count; ++i) {
        // Only present ports are counted, matching DrawPort, which takes YieldPending only for
        // those.
        if (ports[i].Present != 0)
            CountPending(ports[i], yield);
    }
    return yield;
}

void UpdateDrawPort(PortRecord& port, PortView& view, YieldCounters& yield) {
    std::lock_guard<platform::NamedMutex> hold(PanelMutex());
    DrawPort(port, view, yield);
}

}  // namespace kv
