/*
 * Carries out the defect-table and later-table transfers chosen for one port in table mode.
 * RunTableMode first needs the flash module test (skipped in special mode) and the code blocks. It
 * then runs each chosen get or put in a fixed order, collecting one operator message per step and
 * recording each transfer's result in a TableModeOutcome. The drive object does the transfers and
 * is given the outcome through Finished on every return path. TableFilePath resolves file names
 * from the settings against the program folder.
 */
#include "run/table_mode.h"

#include <cstring>
#include <filesystem>

#include "platform/paths.h"

namespace kv {
namespace {

OperatorMessage Message(const char* text) {
    return OperatorMessage{text, kMessageCaption, OperatorIcon::None};
}

template <std::size_t N>
std::string FieldText(const char (&field)[N]) {
    // strnlen is bounded by N, so a field filled to all N characters without a terminator still
    // yields N characters.
    return std::string(field, strnlen(field, N));
}

bool FileExists(const std::string& path) {
    std::error_code ec;
    // With the error_code form, a path that cannot be examined counts as absent and nothing is
    // thrown.
    return std::filesystem::exists(path, ec);
}

// The failure of a put: the text as it stands, and a second line with the
// file and why its text was refused, when it was.
OperatorMessage PutFailMessage(const char* text, const std::string& path, std::string fault) {
    OperatorMessage message = Message(text);
    if (!fault.empty())
        message.text += "\n" + path + ", " + fault;
    return message;
}

}  // namespace

std::string TableFilePath(const std::string& programFolder, const std::string& text) {
    // A drive-letter path such as "D:\t.bin" or any absolute path is kept; a relative name is put
    // after the program folder with its trailing separator.
    if (text.find(":\\") != std::string::npos || platform::IsAbsolutePath(text))
        return text;
    return platform::WithTrailingSeparator(programFolder) + text;
}

std::vector<OperatorMessage> RunTableMode(int port, const RdPageChoice& choice,
                                          const SettingsBlock& settings, bool specialMode,
                                          const std::string& programFolder, int formatCode,
                                          TableDrive& drive) {
    std::vector<OperatorMessage> messages;
    TableModeOutcome outcome;
    // In special mode the flash module test is skipped.
    if (!specialMode && !drive.FlashModuleTest(port)) {
        messages.push_back(Message(kCheckFlashModuleFailText));
        outcome.result = TableModeResult::FlashModuleFail;
        drive.Finished(outcome);
        return messages;
    }
    if (!drive.GetCodeBlocks(port)) {
        messages.push_back(Message(kGetBlockFailText));
        outcome.result = TableModeResult::GetBlockFail;
        drive.Finished(outcome);
        return messages;
    }
    // Each transfer's message, and its result in the outcome.
    auto report = [&](TableTransfer transfer, bool ok, const char* okText,
                      const OperatorMessage& failMessage) {
        messages.push_back(ok ? Message(okText) : failMessage);
        outcome.transfers.push_back({transfer, ok});
        // Only the first failed transfer is kept in `failed`; later ones appear in `transfers`
        // alone.
        if (!ok && !outcome.failed)
            outcome.failed = transfer;
    };
    if (choice.getDefTable) {
        const std::string path = TableFilePath(programFolder, FieldText(settings.TableIn));
        const bool ok = drive.GetDefectTable(port, path, formatCode);
        if (!ok) {
            std::error_code ec;
            // A failed get removes whatever file it may have left at the path.
            std::filesystem::remove(path, ec);
        }
        report(TableTransfer::GetDefect, ok, kGetDefTableOkText, Message(kGetDefTableFailText));
    }
    if (choice.putDefTable) {
        const std::string path = TableFilePath(programFolder, FieldText(settings.TableOut));
        const bool exists = FileExists(path);
        // PutDefectTable is called only when the file exists.
        bool ok = exists && drive.PutDefectTable(port, path, formatCode);
        const std::string fault = !exists ? "the file does not exist"
                                  : ok    ? ""
                                          : drive.TableFault(port);
        if (ok) {
            drive.Wait(kPutDefTableSettleMs);
            // After the settle wait, the put counts only if the drive reports a defect table.
            ok = drive.CheckDefectTable(port) != kNoDefectTable;
        }
        report(TableTransfer::PutDefect, ok, kPutDefTableOkText,
               PutFailMessage(kPutDefTableFailText, path, fault));
    }
    if (choice.getLaterTable) {
        const std::string path = TableFilePath(programFolder, FieldText(settings.LaterTableIn));
        report(TableTransfer::GetLater, drive.GetLaterTable(port, path, formatCode),
               kGetLaterTableOkText, Message(kGetLaterTableFailText));
    }
    if (choice.putLaterTable) {
        const std::string path = TableFilePath(programFolder, FieldText(settings.LaterTableOut));
        const bool ok = drive.PutLaterTable(port, path, formatCode);
        report(TableTransfer::PutLater, ok, kPutLaterTableOkText,
               PutFailMessage(kPutLaterTableFailText, path, ok ? "" : drive.TableFault(port)));
    }
    // With no transfer chosen, the result stays at the default of TableModeOutcome.
    if (outcome.failed)
        outcome.result = TableModeResult::TransferFail;
    else if (!outcome.transfers.empty())
        outcome.result = TableModeResult::Ok;
    drive.Finished(outcome);
    return messages;
}

}  // namespace kv
