/*
 * Carries panel updates from worker threads to the front end. Workers call Push under the mutex.
 * Take swaps the whole vector out under the same lock, so delivery runs without holding it.
 * DeliverPortEvent then picks the WorkerHooks call by the event's kind.
 */
#include "run/port_events.h"

#include <utility>

namespace kv {

void DeliverPortEvent(const PortEvent& event, WorkerHooks& to) {
    switch (event.kind) {
        case PortEventKind::Caption:
            to.SetCaption(event.port, event.text);
            break;
        case PortEventKind::Colour:
            to.SetColour(event.port, event.colour);
            break;
        case PortEventKind::Gauge:
            to.SetGauge(event.port, event.value);
            break;
        case PortEventKind::SecondGauge:
            to.SetSecondGauge(event.port, event.value);
            break;
        case PortEventKind::Serial:
            // A Serial event carries two texts: the serial number in text and the WWN in second.
            to.ShowSerial(event.port, event.text, event.second);
            break;
        case PortEventKind::Progress:
            to.ShowProgress(event.port, event.text);
            break;
    }
}

void PortEventQueue::Push(PortEvent event) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(std::move(event));
}

std::vector<PortEvent> PortEventQueue::Take() {
    std::vector<PortEvent> taken;
    std::lock_guard<std::mutex> lock(mutex_);
    // The swap empties the queue and returns the events in push order.
    taken.swap(events_);
    return taken;
}

}  // namespace kv
