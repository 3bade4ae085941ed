/*
 * Shows each port's caption and gauge and the elapsed time on standard error, with one mutex
 * guarding all shared state. PortCaption and PortGauge only record into ports_ and set dirty_; off
 * a terminal they also print a line at once. On a terminal nothing is printed by them: Refresh,
 * ElapsedTime and Finish call RedrawLocked, which rebuilds the whole block and hands it to
 * console_.Redraw. When the ports do not fit the screen as rows, they are packed into cells,
 * several per line.
 */
#include "cli/cli_run_view.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/stop_signal.h"
#include "platform/terminal.h"

namespace kv::cli {
namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
constexpr int kBarWidth = 20;
constexpr std::size_t kCaptionWidth = 40;

std::string TableRow(int port, const std::string& caption, int gauge) {
    const int percent = std::clamp(gauge, 0, 100);
    // Integer division rounds the bar down: 45% gives 45 * 20 / 100 = 9 '#' and 11 spaces, and the
    // bar is full only at 100%.
    const int filled = percent * kBarWidth / 100;
    std::string shown = caption.substr(0, std::min(caption.size(), kCaptionWidth));
    // A row takes about 77 characters (9 for the port, 40 for the caption, 24 for the bar, 4 for
    // the percent), well inside 160.
    char row[160];
    std::snprintf(row, sizeof row, "Port %2d  %-*s [%s%s] %3d%%", port + 1,
                  static_cast<int>(kCaptionWidth), shown.c_str(),
                  std::string(static_cast<std::size_t>(filled), '#').c_str(),
                  std::string(static_cast<std::size_t>(kBarWidth - filled), ' ').c_str(), percent);
    return row;
}

// A port as one cell of a compact table, for more ports than the screen has
// lines: "P12  45% Download    ".
std::string Cell(int port, const std::string& caption, int gauge) {
    char cell[48];
    // %-12.12s pads or cuts the caption to exactly 12 characters, so cells line up in columns.
    std::snprintf(cell, sizeof cell, "P%-2d %3d%% %-12.12s", port + 1, std::clamp(gauge, 0, 100),
                  caption.c_str());
    return cell;
}
constexpr int kCellWidth = 24;

}  // namespace

void CliRunView::PortCaption(int port, const std::string& caption) {
    std::lock_guard<std::mutex> lock(mutex_);
    PortLine& line = ports_[port];
    // A gauge of -1 marks a port that was never shown, so its first caption always enters the map
    // with gauge 0, even an empty caption.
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
    // No line is printed for an unchanged value; the header's "whole percent" holds only when
    // callers pass whole numbers.
    if (line.gauge == value)
        return;
    line.gauge = value;
    dirty_ = true;
    if (!terminal_)
        console_.Line("Port " + std::to_string(port + 1) + ": " + std::to_string(value) + "%");
}

void CliRunView::Refresh() {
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
    // Off a terminal the lines were already printed by the setters, so only a terminal with known
    // ports and a change (or a forced call) draws.
    if (!terminal_ || ports_.empty() || (!dirty_ && !force))
        return;
    const auto now = std::chrono::steady_clock::now();
    // lastDraw_ starts at the clock's epoch, so the first draw is never held back; later ones wait
    // 100 ms, and changes made meanwhile stay dirty for the next call.
    if (!force && now - lastDraw_ < kRedrawInterval)
        return;
    std::vector<std::string> lines;
    const platform::TerminalSize screen = platform::SizeOfTerminal(platform::StandardStream::Error);
    const int portLines = static_cast<int>(ports_.size());
    // A screen of 0 rows means the size is unknown, and the full table is drawn; the 2 leaves room
    // for the elapsed line.
    if (screen.rows > 0 && portLines + 2 > screen.rows) {
        // The block must fit the screen, or the cursor cannot go back to its top.
        const int perLine = std::max(1, (screen.columns + 1) / (kCellWidth + 1));
        std::string row;
        int inRow = 0;
        for (const auto& [port, line] : ports_) {
            row += (inRow > 0 ? " " : "") + Cell(port, line.caption, line.gauge);
            if (++inRow == perLine) {
                lines.push_back(row);
                row.clear();
                inRow = 0;
            }
        }
        if (!row.empty())
            lines.push_back(row);
        // Lines beyond the screen are dropped, hiding the last ports, so that the cursor can still
        // return to the block's top.
        if (static_cast<int>(lines.size()) + 2 > screen.rows)
            lines.resize(static_cast<std::size_t>(std::max(0, screen.rows - 2)));
    } else {
        for (const auto& [port, line] : ports_)
            lines.push_back(TableRow(port, line.caption, line.gauge));
    }
    lines.push_back("Elapsed: " + elapsed_);
    console_.Redraw(lines);
    // Only an actual draw restarts the interval and clears dirty_.
    lastDraw_ = now;
    dirty_ = false;
}

void CliRunView::BatchRound(const std::string& text) {
    console_.Line(text);
}

bool CliRunView::TakeStopRequest() {
    // Reads the platform's stop flag without taking the mutex.
    return platform::TakeStopSignal();
}

void CliRunView::Finish() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Forcing skips both the dirty check and the interval, so the final state is drawn even within
    // 100 ms of the last draw.
    if (terminal_ && !ports_.empty()) {
        RedrawLocked(true);
        console_.KeepBlock();
    } else if (!elapsed_.empty()) {
        console_.Line("Elapsed: " + elapsed_);
    }
}

}  // namespace kv::cli
