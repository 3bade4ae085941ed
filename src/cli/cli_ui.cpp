/*
 * Implements the command-line front end: messages and port progress become single lines on
 * standard error, and input boxes take their answers from the per-port maps set by SetAnswers.
 * What the maps do not answer goes to Typed, which reads a line only when standard input is a
 * terminal. Both ShowInputBox and AskText return nullopt as a cancel.
 */
#include "cli/cli_ui.h"

#include "cli/console.h"
#include "platform/terminal.h"

namespace kv::cli {
namespace {

const std::string* AnswerFor(const std::map<int, std::string>& answers, int port) {
    const auto it = answers.find(port);
    return it == answers.end() ? nullptr : &it->second;
}

}  // namespace

void CliUi::ShowPortProgress(int port, const std::string& line) {
    Console::Stderr().Line("[Port " + std::to_string(port + 1) + "] " + line);
}

MessageAnswer CliUi::ShowMessage(const std::string& text, const std::string& caption,
                                 MessageIcon /*icon*/, MessageButtons buttons) {
    std::string body = text;
    // Trailing line breaks are removed so that caption and text stay on one line.
    while (!body.empty() && (body.back() == '\n' || body.back() == '\r'))
        body.pop_back();
    Console::Stderr().Line("[" + caption + "] " + body);
    // Nobody answers a message box on the command line: the default button counts.
    return buttons == MessageButtons::YesNo ? MessageAnswer::Yes : MessageAnswer::Ok;
}

std::optional<std::string> CliUi::Typed(const std::string& caption, const std::string& label,
                                        bool masked) {
    if (!platform::IsTerminal(platform::StandardStream::Input))
        return std::nullopt;
    Console::Stderr().Write("[" + caption + "] " + label + ": ");
    return platform::ReadTerminalLine(masked);
}

std::optional<InputBoxAnswer> CliUi::ShowInputBox(const InputBoxRequest& request) {
    const std::string* first = nullptr;
    const std::string* second = nullptr;
    // A negative port never looks in the maps, so its box goes straight to typing.
    if (request.port >= 0) {
        // Mode 2 asks for the WWN, 3 for the PPID, 4 for the serial number with the PPID as second
        // field, and any other mode for the serial number.
        switch (request.mode) {
            case 2:
                first = AnswerFor(answers_.wwn, request.port);
                break;
            case 3:
                first = AnswerFor(answers_.ppid, request.port);
                break;
            case 4:
                first = AnswerFor(answers_.sn, request.port);
                second = AnswerFor(answers_.ppid, request.port);
                break;
            default:
                first = AnswerFor(answers_.sn, request.port);
                break;
        }
    }
    InputBoxAnswer answer;
    // Answers are never mixed: in mode 4 with a visible second field, a serial number without a
    // PPID sends both fields to typing.
    if (first != nullptr && (!request.secondVisible || second != nullptr)) {
        answer.first = *first;
        std::string shown = "[" + request.caption + "] " + request.firstLabel + ": " + *first;
        if (request.secondVisible) {
            answer.second = *second;
            shown += ", " + request.secondLabel + ": " + *second;
        }
        Console::Stderr().Line(shown);
        return answer;
    }
    // No option answers it: the operator types it, or the box counts as cancelled.
    std::optional<std::string> typed = Typed(request.caption, request.firstLabel, false);
    // The second field is asked only after the first was typed, and cancelling it cancels the
    // whole box.
    if (typed && request.secondVisible) {
        std::optional<std::string> typedSecond = Typed(request.caption, request.secondLabel, false);
        if (!typedSecond)
            typed.reset();
        else
            answer.second = *typedSecond;
    }
    if (!typed) {
        Console::Stderr().Line("[" + request.caption + "] no answer: cancelled");
        return std::nullopt;
    }
    answer.first = *typed;
    return answer;
}

std::optional<std::string> CliUi::AskText(const std::string& caption, const std::string& prompt,
                                          const std::string& /*defaultText*/, bool masked) {
    // The stored password answers masked prompts only; defaultText is ignored, and unmasked
    // prompts are always typed.
    if (masked && answers_.password)
        return answers_.password;
    return Typed(caption, prompt, masked);
}

}  // namespace kv::cli
