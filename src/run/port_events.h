// What a run shows on a port's panel, as events: the workers queue them from
// their threads, the front end's thread takes them in the order they came and
// delivers them to its panels. One queue per run keeps each port's events in
// order.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "run/port_status.h"
#include "run/worker_hooks.h"

namespace kv {

enum class PortEventKind { Caption, Colour, Gauge, SecondGauge, Serial, Progress };

struct PortEvent {
    int port = 0;
    PortEventKind kind = PortEventKind::Caption;
    std::string text;    // caption, serial number, progress line
    std::string second;  // the WWN of a Serial event
    PanelColour colour = PanelColour::ButtonFace;
    int value = 0;  // a gauge
};

// Calls the hook of `to` the event stands for.
void DeliverPortEvent(const PortEvent& event, WorkerHooks& to);

class PortEventQueue {
  public:
    void Push(PortEvent event);
    // Every event queued so far, oldest first; the queue is left empty.
    std::vector<PortEvent> Take();

  private:
    std::mutex mutex_;
    std::vector<PortEvent> events_;
};

}  // namespace kv
