// The command-line station's front end: messages go to standard error as their
// caption and text; standard output carries only a command's result. The
// input box and the password prompt are answered from the command's options,
// else typed on the terminal when standard input is one, else cancelled.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "station/station_ui.h"

namespace kv::cli {

// What the options answer, per 0-based port.
struct OperatorAnswers {
    std::map<int, std::string> sn;
    std::map<int, std::string> wwn;
    std::map<int, std::string> ppid;
    std::optional<std::string> password;
};

class CliUi : public StationUi {
  public:
    MessageAnswer ShowMessage(const std::string& text, const std::string& caption, MessageIcon icon,
                              MessageButtons buttons) override;
    std::optional<InputBoxAnswer> ShowInputBox(const InputBoxRequest& request) override;
    std::optional<std::string> AskText(const std::string& caption, const std::string& prompt,
                                       const std::string& defaultText, bool masked) override;
    // "[Port N] line" on standard error, in order with the port's captions.
    void ShowPortProgress(int port, const std::string& line) override;

    void SetAnswers(OperatorAnswers answers) { answers_ = std::move(answers); }

  private:
    std::optional<std::string> Typed(const std::string& caption, const std::string& label,
                                     bool masked);
    OperatorAnswers answers_;
};

}  // namespace kv::cli
