/*
 * Wraps the vendor and ATA commands of namespace kv as boolean forms in kv::va. Each one forwards
 * its arguments and returns true only when the command's answer equals kCommandOk. The inner calls
 * are written as ::kv:: because, inside kv::va, the unqualified names would find these same
 * wrappers and hide the kv versions. GetFlashInfo, ReadId, GetSysBlocks and GetDiagLog each add a
 * fixed last argument of 1 to the call. Only VC_GDP_GetResult does more than forward: it checks
 * and prepares its buffer first.
 */
#include "device/vendor_access_boolean_forms.h"

#include "device/ata_commands.h"
#include "device/vendor_channel.h"
#include "device/vendor_commands.h"

namespace kv::va {
namespace {

// Any answer other than kCommandOk is false, whatever its value, so the separate failure codes are
// not passed on.
bool Ok(int answer) {
    return answer == kCommandOk;
}

}  // namespace

bool VC_GDP_GetFlashInfo(PortDrive& port, void* buffer) {
    return Ok(::kv::VC_GDP_GetFlashInfo(port, buffer, 1));
}

bool VC_FLH_ReadId(PortDrive& port, std::uint8_t channel, std::uint8_t chipEnable, void* buffer) {
    return Ok(::kv::VC_FLH_ReadId(port, channel, chipEnable, buffer, 1));
}

bool VC_GDP_GetSysBlocks(PortDrive& port, void* buffer) {
    return Ok(::kv::VC_GDP_GetSysBlocks(port, buffer, 1));
}

bool VC_TST_GetDiagLog(PortDrive& port, void* buffer) {
    return Ok(::kv::VC_TST_GetDiagLog(port, buffer, 1));
}

bool VC_SYS_ReadReg(PortDrive& port, std::uint32_t address, std::uint8_t& value) {
    return Ok(::kv::VC_SYS_ReadReg(port, address, value));
}

bool VC_SYS_WriteReg(PortDrive& port, std::uint32_t address, std::uint8_t value) {
    return Ok(::kv::VC_SYS_WriteReg(port, address, value));
}

bool VC_SYS_GetCtrlInfo(PortDrive& port, std::uint8_t (&info)[kCtrlInfoSize]) {
    return Ok(::kv::VC_SYS_GetCtrlInfo(port, info));
}

bool VC_FLH_EraseBlock(PortDrive& port, std::uint8_t channel, std::uint8_t bank,
                       std::uint16_t block) {
    return Ok(::kv::VC_FLH_EraseBlock(port, channel, bank, block));
}

bool VC_GDP_GetResult(PortDrive& port, std::uint8_t* buffer) {
    // A null buffer fails with nothing sent. Otherwise byte 0 is set to 0 before the call, so it
    // stays 0 unless the command writes it.
    if (buffer == nullptr) {
        return false;
    }
    buffer[0] = 0;
    return Ok(::kv::VC_GDP_GetResult(port, buffer));
}

bool VC_GDP_WriteEraseCount(PortDrive& port, std::uint8_t byte3, std::uint8_t byte4,
                            const void* buffer, std::uint32_t sectors) {
    return Ok(::kv::VC_GDP_WriteEraseCount(port, byte3, byte4, buffer, sectors));
}

bool VC_GDP_WriteSmartInfo(PortDrive& port, const void* buffer, std::uint32_t sectors) {
    return Ok(::kv::VC_GDP_WriteSmartInfo(port, buffer, sectors));
}

bool VC_SYS_ReadEraseCount(PortDrive& port, std::uint8_t byte3, std::uint8_t byte4,
                           std::uint32_t value, void* buffer, std::uint32_t sectors) {
    return Ok(::kv::VC_SYS_ReadEraseCount(port, byte3, byte4, value, buffer, sectors));
}

bool VC_GDP_ReadBadBlockInfo(PortDrive& port, std::uint8_t channel, std::uint8_t index,
                             std::uint32_t value, void* buffer, std::uint32_t sectors) {
    return Ok(::kv::VC_GDP_ReadBadBlockInfo(port, channel, index, value, buffer, sectors));
}

bool VC_SATA_ReadCmd(PortDrive& port, void* buffer, std::uint32_t sectors, std::uint8_t lbaLow) {
    return Ok(::kv::VC_SATA_ReadCmd(port, buffer, sectors, lbaLow));
}

bool ATA_Identify(PortDrive& port, void* buffer, std::uint32_t sectors) {
    return Ok(::kv::ATA_Identify(port, buffer, sectors));
}

bool ATA_WriteSectors(PortDrive& port, void* buffer, std::uint32_t sectors, std::uint32_t lba) {
    return Ok(::kv::ATA_WriteSectors(port, buffer, sectors, lba));
}

}  // namespace kv::va
