/*
 * Adapts the worker's port-numbered procedure calls to the station's device, flash, firmware and
 * disk routines. Each method looks up the port's drive through the device context, wraps the
 * caller's raw buffer in a span where the routine wants one, and passes a procedure context built
 * from the run setup. The setup is shared by every port, while the per-port flash table starts as
 * copies of its configuration. Results come back as the routines return them, with only narrow
 * conversions into the worker's output parameters.
 */
#include "station/device_procedures.h"

#include <cstring>

#include "device/ata_commands.h"
#include "device/ata_procedures.h"
#include "device/debug_log.h"
#include "device/loader_mode.h"
#include "device/port_device.h"
#include "device/transport.h"
#include "device/vendor_access_wait.h"
#include "disk/disk_format.h"
#include "disk/ghost_image.h"
#include "firmware/download.h"
#include "firmware/upload.h"
#include "flash/count_bad_blocks.h"
#include "flash/flash_scan.h"
#include "flash/preformat.h"
#include "flash/rdt_check.h"
#include "flash/rdt_report.h"
#include "flash/system_check.h"
#include "run/rw_test.h"

namespace kv {

namespace {

// Every buffer the worker hands in is taken to hold at least kWorkBufferSize bytes; the span only
// records that length and does not check it.
std::span<std::uint8_t> Work(std::uint8_t* buffer) {
    return {buffer, kWorkBufferSize};
}

// Disk Format enters vendor mode itself; the worker has done so just before.
bool AlreadyInVendorMode(PortDrive&, std::uint8_t*) {
    // Passed to Disk Format as its vendor-mode step, so the format skips that step and goes on at
    // once.
    return true;
}

// The log address WritePpidLog writes the PPID sector to.
constexpr std::uint8_t kPpidLogAddress = 0x9A;
// FlushPass on a USB-path drive reads kFlushReadBytes from this LBA through the device path
// instead of sending a cache flush.
constexpr std::uint32_t kFlushReadLba = 500;
constexpr std::uint32_t kFlushReadBytes = 65536;

}  // namespace

DeviceProcedures::DeviceProcedures(DeviceContext& device, RunProcedureSetup setup)
    : device_(device),
      setup_(std::move(setup)),
      portFlash_(std::make_unique<std::array<FlashConfig, kMaxPorts>>()) {
    // Every port starts from the run's flash configuration; CheckTables and CountBadBlocks read
    // the port's own entry rather than setup_.flash.
    portFlash_->fill(setup_.flash);
}

void DeviceProcedures::SetCancelFlag(int port, const std::atomic<bool>* flag) {
    device_.Drive(port).SetCancelFlag(flag);
}

void DeviceProcedures::SetWatchdog(int port, PortWatchdog* watchdog) {
    device_.Drive(port).SetWatchdog(watchdog);
}

void DeviceProcedures::DebugNote(const char* text) {
    OutputDbgMsg(device_, "%s", text);
}

ProcedureContext DeviceProcedures::Context() const {
    return ProcedureContext{setup_.flash, setup_.settings, setup_.process, setup_.programFolder};
}

bool DeviceProcedures::EraseCountSaved(int index) {
    PortDrive& port = device_.Drive(index);
    const PortSaveAreas* areas = device_.devices().SaveAreas(port);
    // A port without save areas counts as not saved, the same as one whose flag is clear.
    return areas != nullptr && areas->EraseCountSaved;
}

bool DeviceProcedures::SmartInfoSaved(int index) {
    PortDrive& port = device_.Drive(index);
    const PortSaveAreas* areas = device_.devices().SaveAreas(port);
    return areas != nullptr && areas->SmartSaved;
}

void DeviceProcedures::SetBridgeState(int index, int state) {
    PortDrive& port = device_.Drive(index);
    // The state is narrowed to one byte, so a value such as 260 arrives as 4.
    kv::SetBridgeState(port, static_cast<std::uint8_t>(state));
}

void DeviceProcedures::ShowRdtResult(int index) {
    PortDrive& port = device_.Drive(index);
    ShowRDTResult(port, false, Context(), setup_.programFolder);
}

int DeviceProcedures::CheckRdtResult(int index, std::uint8_t* buffer, const char* serial, int mode,
                                     char (&rdtSerial)[22]) {
    PortDrive& port = device_.Drive(index);
    const RdtCheckResult result =
        kv::CheckRdtResult(port, Work(buffer), Context(), serial, mode != 0);
    // At most 21 characters are kept and the last byte is forced to zero, so a 30-character serial
    // comes back as its first 21 characters, terminated.
    std::strncpy(rdtSerial, result.SerialText.c_str(), sizeof rdtSerial - 1);
    rdtSerial[sizeof rdtSerial - 1] = '\0';
    return result.Verdict;
}

bool DeviceProcedures::FlashModuleTest(int index, std::uint8_t* buffer) {
    PortDrive& port = device_.Drive(index);
    return kv::FlashModuleTest(port, Work(buffer), Context());
}

bool DeviceProcedures::RebuildBadBlock(int index, std::uint8_t* buffer, int updateFirmwareA2B) {
    PortDrive& port = device_.Drive(index);
    return kv::RebuildBadBlock(port, Work(buffer), Context(), updateFirmwareA2B != 0);
}

bool DeviceProcedures::BusInterfaceTest(int index, std::uint8_t* buffer) {
    PortDrive& port = device_.Drive(index);
    return kv::BusInterfaceTest(port, Work(buffer), Context());
}

bool DeviceProcedures::FlashInterfaceTest(int index, std::uint8_t* buffer, std::int32_t& failInfo,
                                          std::uint8_t& failFlag) {
    PortDrive& port = device_.Drive(index);
    std::uint8_t failByte = 0;
    std::uint8_t diagResult = 0;
    // The test reports through one-byte locals that are copied out whether it passes or not, so
    // failInfo always ends in 0..255.
    const bool ok = kv::FlashInterfaceTest(port, Work(buffer), Context(), failByte, diagResult);
    failFlag = failByte;
    failInfo = diagResult;
    return ok;
}

bool DeviceProcedures::EraseBlocks(int index, std::uint8_t* buffer) {
    PortDrive& port = device_.Drive(index);
    return kv::EraseBlocks(port, Work(buffer), Context());
}

bool DeviceProcedures::GetCodeBlocks(int index, std::uint8_t* buffer) {
    PortDrive& port = device_.Drive(index);
    return kv::GetCodeBlocks(port, Work(buffer), Context());
}

bool DeviceProcedures::PreFormat(int index, std::uint8_t* buffer, bool erase, bool later,
                                 bool repairUsed) {
    PortDrive& port = device_.Drive(index);
    PreFormatOptions options;
    options.EraseSearch = erase;
    options.FactoryPlusNew = later;
    options.RepairUsed = repairUsed;
    return kv::PreFormat(port, Work(buffer), Context(), options);
}

bool DeviceProcedures::DownloadFirmware(int index, std::uint8_t* buffer, const char* serial,
                                        const char* wwn, const std::string& earlyBadPath,
                                        int formatCode) {
    PortDrive& port = device_.Drive(index);
    DownloadRequest request;
    request.SerialNumber = serial;
    request.WwnText = wwn;
    request.EarlyBadPath = earlyBadPath;
    request.FormatCode = formatCode;
    // The firmware file list and the download-only flag come from the run setup, not from the
    // caller, so every port of a run gets the same files.
    request.Files = setup_.files;
    request.DownloadOnly = setup_.downloadOnly;
    return kv::DownloadFirmware(port, Work(buffer), Context(), request);
}

bool DeviceProcedures::UploadFirmware(int index, std::uint8_t* buffer) {
    PortDrive& port = device_.Drive(index);
    return kv::UploadFirmware(port, Work(buffer), Context(), setup_.files);
}

bool DeviceProcedures::IsLoaderDevice(int index) {
    PortDrive& port = device_.Drive(index);
    // A drive counts as a loader device when either the loader-mode test or the SATA loader test
    // says so.
    return IsLoaderMode(port) || IsSataLoaderDevice(port);
}

bool DeviceProcedures::EnterVendorMode(int index, std::uint8_t* buffer) {
    PortDrive& port = device_.Drive(index);
    return kv::EnterVendorMode(port, buffer);
}

int DeviceProcedures::WritePpidLog(int index, const std::uint8_t* sector) {
    PortDrive& port = device_.Drive(index);
    // One sector; the ATA call's status is returned unchanged.
    return ATA_WriteLogExt(port, sector, 1, kPpidLogAddress, 0, false);
}

int DeviceProcedures::Standby(int index) {
    PortDrive& port = device_.Drive(index);
    return ATA_Standby(port);
}

bool DeviceProcedures::RWTest(int index, std::uint8_t* buffer) {
    PortDrive& port = device_.Drive(index);
    return kv::RWTest(port, buffer, &kv::EnterVendorMode);
}

bool DeviceProcedures::CheckTables(int index, std::uint8_t* buffer) {
    PortDrive& port = device_.Drive(index);
    // A drive whose port index is out of range fails before the per-port flash table is indexed.
    if (!IsPortIndex(port))
        return false;
    return kv::CheckTables(port, Work(buffer), (*portFlash_)[port], setup_.settings);
}

bool DeviceProcedures::CountBadBlocks(int index, std::uint8_t* buffer, std::uint8_t* /*counts*/,
                                      std::uint32_t (&sums)[5]) {
    PortDrive& port = device_.Drive(index);
    if (!IsPortIndex(port))
        return false;
    const FlashConfig& flash = (*portFlash_)[port];
    // The per-block counts are sized here from the port's channel and bank numbers; the caller's
    // counts buffer is not written.
    BadBlockCounts counts(flash.Channels, flash.Banks);
    BadBlockSums found{};
    if (!kv::CountBadBlocks(port, Work(buffer), flash, setup_.modelCode, counts, found, nullptr)) {
        return false;
    }
    // At most five sums are copied; if the count yields three, sums[3] and sums[4] keep what the
    // caller put there.
    for (std::size_t i = 0; i < 5 && i < found.size(); ++i)
        sums[i] = found[i];
    return true;
}

bool DeviceProcedures::SetMaxLba(int index, std::uint8_t* buffer, std::uint64_t value) {
    PortDrive& port = device_.Drive(index);
    return kv::SetMaxLba(port, buffer, value);
}

bool DeviceProcedures::DiskFormat(int index, const char* label, char& driveLetter) {
    PortDrive& port = device_.Drive(index);
    // Disk Format gets its own zero-filled work buffer, freed when the call returns, since the
    // worker passes none.
    std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[kWorkBufferSize]());
    disk::DiskFormatOutcome outcome;
    const bool ok = disk::DiskFormat(port, buffer.get(), label, &AlreadyInVendorMode, outcome);
    // The drive letter is reported even when the format fails; success needs both the call's
    // result and the outcome's formatted flag.
    driveLetter = outcome.driveLetter;
    return ok && outcome.formatted;
}

bool DeviceProcedures::CopyImage(int index, std::uint8_t* /*buffer*/, const char* imagePath) {
    PortDrive& port = device_.Drive(index);
    return disk::FlushGhostImg(device_, port.Device().DevicePath, imagePath);
}

bool DeviceProcedures::FlushPass(int index, std::uint8_t* buffer) {
    PortDrive& port = device_.Drive(index);
    const PortDevice device = port.Device();
    // A USB-path drive gets a read of kFlushReadBytes at kFlushReadLba instead of FLUSH CACHE; in
    // both branches only a return of 1 counts as a pass.
    if (device.Bus == BusPath::UsbPath) {
        return ReadSectorsByPath(device_, device.DevicePath, buffer, kFlushReadLba,
                                 kFlushReadBytes) == 1;
    }
    return ATA_FlushCache(port) == 1;
}

bool DeviceProcedures::CheckImgPattern(int index, std::uint8_t* /*buffer*/) {
    PortDrive& port = device_.Drive(index);
    return kv::CheckImgPattern(device_, port.Device().DevicePath);
}

bool DeviceProcedures::CheckTemperature(int index, std::uint8_t* buffer, std::uint8_t limit,
                                        std::uint8_t& temperature) {
    PortDrive& port = device_.Drive(index);
    return kv::CheckTemperature(port, buffer, limit, temperature);
}

}  // namespace kv
