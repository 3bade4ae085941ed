#include "cli/cli_run_view.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "device/debug_log.h"
#include "platform/stop_signal.h"

namespace kv::cli {
namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
constexpr int kBarWidth = 20;
constexpr std::size_t kCaptionWidth = 40;

std::string TableRow(int port, const std::string& caption, int gauge) {
    const int percent = std::clamp(gauge, 0, 100);
    const int filled = percent * kBarWidth / 100;
    std::string shown = caption.substr(0, std::min(caption.size(), kCaptionWidth));
    char row[160];
    std::snprintf(row, sizeof row, "Port %2d  %-*s [%s%s] %3d%%", port + 1,
                  static_cast<int>(kCaptionWidth), shown.c_str(),
                  std::string(static_cast<std::size_t>(filled), '#').c_str(),
                  std::string(static_cast<std::size_t>(kBarWidth - filled), ' ').c_str(), percent);
    return row;
}

}  // namespace

void CliRunView::PortCaption(int port, const std::string& caption) {
    std::lock_guard<std::mutex> lock(mutex_);
    PortLine& line = ports_[port];
    if (line.caption == caption && line.gauge >= 0)
        return;
    line.caption = caption;
    if (line.gauge < 0)
        line.gauge = 0;
    dirty_ = true;
    if (!terminal_)
        console_.Line("Port " + std::to_string(port + 1) + ": " + caption);
}

void CliRunView::PortGauge(int port, int value) {
    std::lock_guard<std::mutex> lock(mutex_);
    PortLine& line = ports_[port];
    if (line.gauge == value)
        return;
    line.gauge = value;
    dirty_ = true;
    if (!terminal_)
        console_.Line("Port " + std::to_string(port + 1) + ": " + std::to_string(value) + "%");
}

void CliRunView::Pump() {
    std::lock_guard<std::mutex> lock(mutex_);
    RedrawLocked(false);
}

void CliRunView::ElapsedTime(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (text != elapsed_) {
        elapsed_ = text;
        dirty_ = true;
    }
    RedrawLocked(false);
}

void CliRunView::RedrawLocked(bool force) {
    if (!terminal_ || ports_.empty() || (!dirty_ && !force))
        return;
    const auto now = std::chrono::steady_clock::now();
    if (!force && now - lastDraw_ < kRedrawInterval)
        return;
    std::vector<std::string> lines;
    for (const auto& [port, line] : ports_)
        lines.push_back(TableRow(port, line.caption, line.gauge));
    lines.push_back("Elapsed: " + elapsed_);
    console_.Redraw(lines);
    lastDraw_ = now;
    dirty_ = false;
}

void CliRunView::BatchRound(const std::string& text) {
    console_.Line(text);
}

bool CliRunView::TakeStopRequest() {
    return platform::TakeStopSignal();
}

void CliRunView::CaptureScreen(const std::string& path) {
    // The command-line station has no window to capture.
    OutputDbgMsg("######### - no window to capture, image %s not written\r\n", path.c_str());
}

void CliRunView::Finish() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (terminal_ && !ports_.empty()) {
        RedrawLocked(true);
        console_.KeepBlock();
    } else if (!elapsed_.empty()) {
        console_.Line("Elapsed: " + elapsed_);
    }
}

}  // namespace kv::cli
