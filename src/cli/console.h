// Standard error of the command-line station, shared by the messages, the
// operator's prompts and the live progress of a run. Worker threads and the
// station's own thread write to it; every write is serialised here. On a
// terminal the progress is a block of lines at the bottom that is redrawn in
// place; a message first clears that block, so it is drawn anew below it.
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace kv::cli {

class Console {
  public:
    // The console of the process.
    static Console& Stderr();

    // One line of text (a line end is added).
    void Line(const std::string& text);
    // Text as it is, without a line end added (a prompt, a report).
    void Write(const std::string& text);
    // Replaces the redrawn block with these lines (terminal use only).
    void Redraw(const std::vector<std::string>& lines);
    // Leaves the block as drawn: later lines go below it.
    void KeepBlock();

  private:
    void ClearBlockLocked();
    std::mutex mutex_;
    int blockLines_ = 0;
};

}  // namespace kv::cli
