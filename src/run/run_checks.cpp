/*
 * Turns START's inputs into plain decisions. ExecuteChecks runs the set-up checks, then the
 * per-port drive probe, then the RD-page mode choice and, outside both modes, the enabled items
 * and firmware file list. It stops at the first failure and returns that failure's operator
 * message. BatchState counts the repetitions of one START and folds each port's result into a pass
 * flag and a continue flag. The remaining helpers check the connected-drive count and choose the
 * rebuild-close message and the download-only flag. Port loops never go past kMaxPorts, whatever a
 * span's size.
 */
#include "run/run_checks.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "device/debug_log.h"
#include "run/test_item_catalogue.h"

namespace kv {
namespace {

// CapacityChoiceGb maps list entries 1..10 to 2^1..2^10 GB and handles index 0 before testing this
// bound.
constexpr int kCapacityEntries = 10;  // "2 G" .. "1024 G"

// Every refusal built here is a warning under the shared caption; RebuildCloseMessage builds its
// information message itself.
OperatorMessage Message(std::string text) {
    return OperatorMessage{std::move(text), kMessageCaption, OperatorIcon::Warning};
}

// Caps a span size at kMaxPorts so loops never index past fixed per-port arrays such as BarcodeSn
// or sataSpeed.
std::size_t PortCount(std::size_t size) {
    return std::min<std::size_t>(size, kMaxPorts);
}

// Every item whose name a check-list line carries.
void ClearAttachedStatuses(const std::vector<CheckListLine>& lines, std::span<PortRecord> ports) {
    // Goes by Attached rather than Present. Result is reset on every attached port, even when no
    // check-list line names any item.
    for (std::size_t i = 0; i < PortCount(ports.size()); ++i) {
        PortRecord& port = ports[i];
        if (port.Attached == 0)
            continue;
        for (const CheckListLine& line : lines) {
            // A line naming no item changes nothing; several lines naming the same item clear it
            // once more with no other effect.
            for (int item = 0; item < kItemCount; ++item) {
                if (line.text == LookupTestItem(item).ItemName)
                    port.ItemStatus[item] = kItemNotSelected;
            }
        }
        port.Result = 0;
    }
}

// Compares each present port only with later present ports, and the first equal pair ends the
// scan. strncmp is bounded by the entry size, so the compare never reads past an entry. Two
// present ports whose entries are both empty also count as duplicates.
bool DuplicateBarcodes(const AP_GOLBAL& ap, std::span<const PortRecord> ports) {
    const std::size_t count = PortCount(ports.size());
    for (std::size_t i = 0; i < count; ++i) {
        if (ports[i].Present == 0)
            continue;
        for (std::size_t j = i + 1; j < count; ++j) {
            if (ports[j].Present != 0 &&
                std::strncmp(ap.BarcodeSn[i], ap.BarcodeSn[j], sizeof ap.BarcodeSn[i]) == 0)
                return true;
        }
    }
    return false;
}

}  // namespace

// left_ copies count_, which works because count_ is declared first. With repeatTimes 3 both start
// at 3; with 0 or -2 both are 1. The round label shows for any nonzero number, so -2 still shows
// it.
BatchState::BatchState(bool batchMode, int repeatTimes)
    : batchMode_(batchMode),
      repeatShown_(batchMode && repeatTimes != 0),
      count_(batchMode ? std::max(repeatTimes, 1) : 1),
      left_(count_) {}

std::optional<std::string> BatchState::RoundLabel() const {
    if (!repeatShown_)
        return std::nullopt;
    // 48 characters hold the format text plus any int value.
    char text[48];
    std::snprintf(text, sizeof text, kBatchRoundFormat, Round());
    return std::string(text);
}

BatchPanel BatchState::FinalPanel() const {
    if (!batchMode_)
        return BatchPanel::Hidden;
    return pass_ ? BatchPanel::Green : BatchPanel::Red;
}

void BatchState::PortEnded(bool failed, bool ignoreError) {
    // A pass changes neither flag, so only failures are recorded.
    if (!batchMode_ || !failed)
        return;
    pass_ = false;
    if (!ignoreError)
        continue_ = false;
}

// Acts only while the batch would still continue; a batch already ended by a failure keeps its
// flags as they are.
void BatchState::StopPressed() {
    if (batchMode_ && continue_) {
        continue_ = false;
        pass_ = false;
    }
}

// Example: index 3 gives 1 << 3 = 8 GB, and index 10 gives 1024; index 11 or -1 gives -1.
int CapacityChoiceGb(int index) {
    if (index == 0)
        return 0;
    if (index < 0 || index > kCapacityEntries)
        return -1;
    return 1 << index;
}

std::optional<OperatorMessage> CheckStartSetup(const StartCheckInput& input,
                                               std::span<PortRecord> ports) {
    const SettingsBlock& block = input.settings->block;
    const int capacity = CapacityChoiceGb(block.Capacity);
    // 0 ("Don't Care") skips the check. The -1 of an out-of-range index fails unless it equals
    // flashCapacityGb. The status clearing happens only when a check list was given.
    if (capacity != 0 && capacity != input.flashCapacityGb) {
        if (input.checkList != nullptr)
            ClearAttachedStatuses(*input.checkList, ports);
        return Message(kFlashParameterText);
    }
    // Special mode skips both geometry checks. Channel accepts 1..4 and bank only 1, 2, 4 or 8, so
    // a bank count of 3 is refused.
    if (!input.specialMode) {
        if (block.Channel < 1 || block.Channel > 4)
            return Message(kChannelCountText);
        if (block.Bank != 1 && block.Bank != 2 && block.Bank != 4 && block.Bank != 8)
            return Message(kBankCountText);
    }
    // SNMinLength must be at least 12 only when both firmware files go down together: 11 is
    // refused, 12 passes.
    if (input.sataBin && input.usbBin && block.SNMinLength < 12)
        return Message(kSerialLengthText);
    // Skipped when barcodes are disabled or no scanned serial numbers were given.
    if (block.EnBarCode != 0 && input.ap != nullptr && DuplicateBarcodes(*input.ap, ports))
        return Message(kSerialNotUniqueText);
    return std::nullopt;
}

// Uses the MBR layout: four 16-byte partition entries from byte 446, each with its type byte at
// offset 4. For example, entry 2's type is byte 446 + 32 + 4 = 482.
bool HasNtfsPartition(const std::uint8_t (&sector)[512]) {
    if (sector[510] != 0x55 || sector[511] != 0xAA)
        return false;
    for (int entry = 0; entry < 4; ++entry) {
        if (sector[446 + entry * 16 + 4] == 0x07)
            return true;
    }
    return false;
}

DriveCheck CheckStartDrives(std::span<const PortRecord> ports, StartDriveProbe& probe) {
    DriveCheck check;
    // Ports are probed in index order, so the NTFS message names the lowest-numbered present port
    // with such a partition, and later ports are never read.
    for (std::size_t i = 0; i < PortCount(ports.size()); ++i) {
        if (ports[i].Present == 0)
            continue;
        const int port = static_cast<int>(i);
        // A loader-mode drive is neither read nor checked for partitions; it only gets the fixed
        // speed byte.
        if (probe.IsLoaderMode(port)) {
            check.sataSpeed[i] = kLoaderSataSpeed;
            continue;
        }
        std::uint8_t sector[512] = {};
        // A failed sector read is not a refusal: the port goes on to the IDENTIFY read. The
        // message numbers ports from 1, so index 2 reads as #3.
        if (probe.ReadFirstSector(port, sector) && HasNtfsPartition(sector)) {
            char text[128];
            std::snprintf(text, sizeof text, kNtfsPartitionFormat, port + 1);
            check.message = Message(text);
            // Speeds already set for earlier ports stay in the returned check.
            return check;
        }
        std::uint8_t identify[512] = {};
        if (probe.ReadIdentify(port, identify)) {
            // IDENTIFY words are little-endian 16-bit, so byte 152 is the low byte of word 76. A
            // failed read leaves this port's speed empty.
            const std::uint8_t speed = identify[76 * 2];
            check.sataSpeed[i] = speed;
            char note[64];
            std::snprintf(note, sizeof note, kSataSpeedTraceFormat, speed);
            probe.DebugNote(note);
        }
    }
    return check;
}

RunModes ChooseRunModes(const RdPageChoice& choice) {
    RunModes modes;
    // Off the RD page neither mode is set. Claim-new takes precedence, so at most one mode is ever
    // true.
    if (!choice.rdPageActive)
        return modes;
    if (choice.claimNew)
        modes.ClaimNewMode = true;
    else
        modes.TableMode = choice.getDefTable || choice.putDefTable || choice.getLaterTable ||
                          choice.putLaterTable;
    return modes;
}

RunItems PrepareRunItems(const std::uint8_t (&itemEnabled)[kItemCount], bool sataBin, bool usbBin,
                         const FirmwareChoice& firmware) {
    RunItems items;
    // No enabled item at all is its own outcome, and no file list is built.
    if (std::none_of(itemEnabled, itemEnabled + kItemCount,
                     [](std::uint8_t b) { return b != 0; })) {
        items.outcome = StartOutcome::NothingToRun;
        return items;
    }
    // Items needing no firmware run with outcome Run and an empty file list.
    if (itemEnabled[kDownload] == 0 && itemEnabled[kUpload] == 0 && itemEnabled[kCheckTables] == 0)
        return items;
    items.files = BuildDownloadFileList(firmware.programFolder, sataBin, usbBin, firmware.sataName,
                                        firmware.usbName, firmware.pagesPerBlock);
    items.message = items.files.Message;
    // Each list outcome maps to the start outcome of the same name; the list's message is carried
    // in every case.
    switch (items.files.Outcome) {
        case FirmwareListOutcome::Ready:
            break;
        case FirmwareListOutcome::StartEnds:
            items.outcome = StartOutcome::StartEnds;
            break;
        case FirmwareListOutcome::RunEnds:
            items.outcome = StartOutcome::RunEnds;
            break;
    }
    return items;
}

StartDecision ExecuteChecks(const StartCheckInput& input, std::span<PortRecord> ports,
                            StartDriveProbe& probe, const RdPageChoice& rdPage,
                            const FirmwareChoice& firmware) {
    StartDecision decision;
    if (auto message = CheckStartSetup(input, ports)) {
        decision.outcome = StartOutcome::StartEnds;
        decision.message = std::move(message);
        return decision;
    }
    DriveCheck drives = CheckStartDrives(ports, probe);
    // Copied before the message test so speeds read for ports ahead of an NTFS refusal still reach
    // the caller.
    decision.sataSpeed = drives.sataSpeed;
    if (drives.message) {
        decision.outcome = StartOutcome::StartEnds;
        decision.message = std::move(drives.message);
        return decision;
    }
    decision.modes = ChooseRunModes(rdPage);
    // Either RD mode returns with outcome Run and no file list, without looking at the items.
    if (decision.modes.TableMode || decision.modes.ClaimNewMode)
        return decision;
    RunItems items =
        PrepareRunItems(input.settings->block.ItemEnabled, input.sataBin, input.usbBin, firmware);
    decision.outcome = items.outcome;
    decision.message = std::move(items.message);
    decision.files = std::move(items.files);
    // Only a run that would go ahead outside special mode has its files checked. A refusal empties
    // the list so no file is left to download.
    if (decision.outcome == StartOutcome::Run && !input.specialMode) {
        if (auto corrupt = RefuseCorruptFirmwareFiles(decision.files)) {
            decision.outcome = StartOutcome::StartEnds;
            decision.message = std::move(corrupt);
            decision.files.Files.clear();
        }
    }
    return decision;
}

std::optional<OperatorMessage> CheckConnectionCount(int connected, int connectDevNum) {
    // ConnectDevNum 0 accepts any nonzero count. With 4 configured, 3 connected drives are
    // refused; 0 connected is refused under any setting.
    if (connected <= 0 || (connectDevNum != 0 && connectDevNum != connected))
        return Message(kConnectionCountText);
    return std::nullopt;
}

std::optional<OperatorMessage> RebuildCloseMessage(bool claimNewMode, bool rebuildClose,
                                                   std::span<const PortRecord> ports) {
    if (!claimNewMode || !rebuildClose)
        return std::nullopt;
    // Only the first present port decides, since the loop returns on its first present entry
    // either way.
    for (std::size_t i = 0; i < PortCount(ports.size()); ++i) {
        if (ports[i].Present == 0)
            continue;
        if (ports[i].Result != 1)
            return std::nullopt;
        return OperatorMessage{kRebuildCloseText, kMessageCaption, OperatorIcon::Information};
    }
    return std::nullopt;
}

bool DownloadOnlyRun(bool specialMode, const std::uint8_t (&itemEnabled)[kItemCount]) {
    return specialMode && itemEnabled[kPreformat] == 0 && itemEnabled[kDownload] != 0;
}

}  // namespace kv
