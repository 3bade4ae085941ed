// The controller's vendor command set: dispatch by sub-code and state.
#include <algorithm>
#include <cstring>

#include "emulator/bytes.h"
#include "emulator/controller.h"
#include "emulator/flash_answers.h"
#include "emulator/identify_data.h"
#include "emulator/system_area.h"

namespace kv::emu {
namespace {

// A memory address with this bit set addresses program RAM, and the rest of the address is the
// offset into it: 0x40000100 reaches offset 0x100. Addresses without the bit can only read the
// firmware's header page.
constexpr std::uint32_t kCodeWindowBit = 0x40000000;

// True when every block byte from index 3 to the end is zero. A sub-code 0x00 read of one sector
// in this form is a status read; any other sub-code 0x00 read is a data request.
bool NoParameters(const VendorCommand& c) {
    for (std::size_t i = 3; i < c.block.size(); ++i) {
        if (c.block[i] != 0) {
            return false;
        }
    }
    return true;
}

// Sub-codes 0x00-0x08, 0x0E and 0x21-0x24 go to the running program first. In FIRMWARE, the ones
// no program handles fall through to FirmwareRead.
bool IsProgramSubCode(std::uint8_t sub) {
    return sub <= 0x08 || sub == 0x0E || (sub >= 0x21 && sub <= 0x24);
}

// Success, with the whole data buffer counted as transferred.
VendorAnswer Filled(const VendorCommand& c) {
    return {true, c.data.size()};
}

}  // namespace

// The sub-code's fault event fires before anything runs. A fate other than Answered returns with
// the default answer, and the command is never dispatched.
VendorReply Controller::Vendor(const VendorCommand& command) {
    VendorReply reply;
    reply.fate = Fire({DriveEvent::Kind::SubCode, command.subCode()});
    if (reply.fate != Fate::Answered) {
        return reply;
    }
    const std::uint8_t sub = command.subCode();
    // Data-in is built in a zeroed buffer of the controller's own and reaches
    // the host only when the command succeeds.
    std::vector<std::uint8_t> scratch;
    VendorCommand inner = command;
    if (command.transfer == Transfer::In) {
        scratch.assign(command.data.size(), 0);
        inner.data = scratch;
    }
    reply.answer = Dispatch(inner);
    if (command.transfer == Transfer::In && reply.answer.ok) {
        std::copy(scratch.begin(), scratch.end(), command.data.begin());
    }
    // An unplug raised during dispatch, for example by a ProgramStart fault, turns even a finished
    // command into Gone. A hung controller goes silent except for sub-code 0x82. That lets the
    // jump that itself sets hung_ still deliver its reply.
    if (unplug_) {
        reply.fate = Fate::Gone;
    } else if (hung_ && reply.fate == Fate::Answered && sub != 0x82) {
        reply.fate = Fate::NoAnswer;
    }
    return reply;
}

// Three groups: program sub-codes, flash sub-codes (0x09, 0x0D, 0x88-0x8B), and everything else as
// system commands.
VendorAnswer Controller::Dispatch(const VendorCommand& command) {
    const std::uint8_t sub = command.subCode();
    struct {
        VendorAnswer answer;
    } reply;
    if (IsProgramSubCode(sub)) {
        bool handled = false;
        reply.answer = ProgramCommand(command, handled);
        if (!handled && state_ == ControllerState::Firmware) {
            reply.answer = FirmwareRead(command);
        }
    } else if (sub == 0x09 || sub == 0x0D || (sub >= 0x88 && sub <= 0x8B)) {
        reply.answer = FlashCommand(command);
        // While a program runs, each flash command except 0x88 records its outcome (0 done, 1
        // failed), which the next status read may report in place of the program's own status.
        if (state_ == ControllerState::Program && sub != 0x88)
            flashStatus_ = reply.answer.ok ? 0 : 1;
    } else {
        reply.answer = SystemCommand(command);
    }
    return reply.answer;
}

// Fails for anything but data-in with at least 512 bytes. On SATA the value follows an 0xE5 marker
// byte; on USB it sits at byte 0. The rest of the buffer keeps the zeros Vendor's scratch gave it.
VendorAnswer Controller::ByteAnswer(const VendorCommand& command, std::uint8_t value) const {
    if (command.transfer != Transfer::In || command.data.size() < 512) {
        return {};
    }
    if (bus_ == BusPath::Sata) {
        command.data[0] = 0xE5;
        command.data[1] = value;
    } else {
        command.data[0] = value;
    }
    return Filled(command);
}

// handled stays false outside PROGRAM or when no program exists, so Dispatch can offer the command
// to FirmwareRead instead.
VendorAnswer Controller::ProgramCommand(const VendorCommand& command, bool& handled) {
    handled = false;
    if (state_ != ControllerState::Program || !program_) {
        return {};
    }
    handled = true;
    const std::uint8_t sub = command.subCode();
    const bool statusRead = sub == 0x00 && command.transfer == Transfer::In &&
                            command.sectors == 1 && NoParameters(command);
    if (statusRead) {
        if (busy_)
            return ByteAnswer(command, 0xAA);
        const std::uint8_t status = program_->Status();
        // While busy the answer is 0xAA. Otherwise a recorded flash status replaces the program's
        // status, unless that status is 0xAA. For example, program status 0x00 after a failed
        // flash command answers 1.
        return ByteAnswer(command, status != 0xAA && flashStatus_ ? *flashStatus_ : status);
    }
    // A start (sub-codes 1-4 without data) clears the flash status and fires ProgramStart. A hang
    // or unplug from that fault fails the command before the program sees it. A busy drive reports
    // success without handing it on.
    if (sub >= 0x01 && sub <= 0x04 && command.transfer == Transfer::None) {
        flashStatus_.reset();
        Fire({DriveEvent::Kind::ProgramStart, sub});
        if (hung_ || unplug_) {
            return {};
        }
        if (busy_) {
            return {true, 0};  // the program starts and never finishes
        }
    }
    return program_->Handle(command);
}

VendorAnswer Controller::FirmwareRead(const VendorCommand& command) {
    const std::uint8_t sub = command.subCode();
    if (command.transfer != Transfer::In) {
        return {};
    }
    // Sub-code 0x00 in its status-read form fails here, because no program runs; any other
    // sub-code 0x00 read returns the bad-block information.
    if (sub == 0x00) {
        if (command.sectors == 1 && NoParameters(command)) {
            return {};  // a status read: no program runs
        }
        return AnswerBadBlockInfo(nand_, command);
    }
    if (sub == 0x01) {
        // Erase counts as the diagnostic program saved them: the sector count
        // times 128 at byte 0, the data from byte 4.
        const std::vector<std::uint8_t>& area = saved_.eraseCountArea;
        if (command.data.size() >= 4) {
            const std::size_t n = std::min(area.size(), command.data.size() - 4);
            // With a 1024-byte area and a 4096-byte buffer, n = 1024 and the word is (1024 / 512)
            // << 7 = 256. A shorter buffer truncates n to its size minus 4.
            PutLe16(command.data.data(), static_cast<std::uint16_t>((n / 512) << 7));
            std::copy_n(area.begin(), n, command.data.begin() + 4);
        }
        return Filled(command);
    }
    if (sub == 0x04) {
        return AnswerSystemAreaRead(nand_, command);
    }
    // Vendor SMART is answered only on the USB path; the SATA path has the ATA SMART command
    // instead.
    if (sub == 0x05 && bus_ == BusPath::Usb) {
        const Sector smart = SmartData(saved_.smartSector, profile_.temperature, saved_.powerUps,
                                       saved_.sectorsWritten);
        std::copy_n(smart.begin(), std::min(smart.size(), command.data.size()),
                    command.data.begin());
        return Filled(command);
    }
    return {};
}

// Needs 104 bytes of out; the only caller passes at least 512. Unwritten bytes keep the zeros of
// Vendor's scratch buffer.
void Controller::CtrlInfo(std::span<std::uint8_t> out) {
    // The controller information record (104 bytes): model text, state,
    // geometry, flash ID, and the table generation at bytes 44-45.
    std::uint8_t* r = out.data();
    std::memcpy(r, "KVR51X", 6);
    r[8] = state_ == ControllerState::Loader ? 0 : state_ == ControllerState::Program ? 1 : 2;
    r[9] = static_cast<std::uint8_t>(nand_.geometry().channels);
    r[10] = static_cast<std::uint8_t>(nand_.geometry().chipEnables);
    r[11] = static_cast<std::uint8_t>(nand_.geometry().dies);
    std::copy(profile_.flashId.begin(), profile_.flashId.end(), r + 12);
    PutLe16(r + 20, profile_.typeWord);
    std::uint16_t generation = 0;
    // The system area is scanned only outside LOADER, so the loader always reports generation 0.
    if (state_ != ControllerState::Loader) {
        generation = ScanSystemArea(nand_, bus_).generation;
    }
    PutLe16(r + 44, generation);
}

VendorAnswer Controller::SystemCommand(const VendorCommand& command) {
    const std::uint8_t* b = command.block.data();
    const std::uint8_t sub = command.subCode();
    // Sub-code 0x83 is the one system command accepted while vendor commands are off, since it is
    // what turns them on.
    if (sub == 0x83) {
        if (command.transfer != Transfer::None) {
            return {};
        }
        const std::uint8_t mode = b[3];
        if (mode == 1 || mode == 2) {
            vendorEnabled_ = true;
            // Modes 1 and 2 schedule a boot only from LOADER or PROGRAM, only when none is
            // pending, and only when the system area is sound. With no clock set, the boot time is
            // 0 + 2000 ms. Mode 10 enables vendor commands without a boot.
            if (state_ != ControllerState::Firmware && !bootAtMs_) {
                SystemAreaScan scan = ScanSystemArea(nand_, bus_);
                if (scan.sound) {
                    pendingHeader_ = std::move(scan.headerPage);
                    bootAtMs_ = (clock_ != nullptr ? clock_->NowMs() : 0) + kBootDelayMs;
                }
            }
            return {true, 0};
        }
        if (mode == 10) {
            vendorEnabled_ = true;
            return {true, 0};
        }
        return {};
    }
    // Every later sub-code needs vendor commands enabled.
    if (!vendorEnabled_) {
        return {};
    }
    switch (sub) {
        case 0x80:  // VC_SYS_GetCtrlInfo
            if (command.transfer != Transfer::In || command.data.size() < 512) {
                return {};
            }
            CtrlInfo(command.data);
            return Filled(command);
        case 0x82: {  // VC_SYS_JumpToPRAM
            if (command.transfer != Transfer::None) {
                return {};
            }
            std::vector<std::uint8_t> image = pram_.Image();
            const bool gdp = std::memcmp(image.data() + 0x300, "GDP_", 4) == 0;
            const bool tst = std::memcmp(image.data() + 0x300, "TST_", 4) == 0;
            // A jump cancels any pending firmware boot, whether or not the image is a program.
            bootAtMs_.reset();
            if (!gdp && !tst) {
                // An image that is no program: the controller runs into
                // nothing and answers no more until power-up.
                program_.reset();
                hung_ = true;
                return {true, 0};
            }
            // The old program is dropped before the new one is built. The header page is cleared,
            // so memory reads at address 0 fail from now on.
            program_.reset();
            state_ = ControllerState::Program;
            header_.clear();
            // Function-local static, shared by every Controller, used only when SetClock was never
            // called.
            static VirtualClock stillClock;
            Clock& clock = clock_ != nullptr ? *clock_ : stillClock;
            program_ = MakeRunningProgram(ProgramContext{
                profile_, nand_, clock, saved_, bus_,
                gdp ? ProgramKind::Diagnostic : ProgramKind::Test, std::move(image)});
            return {true, 0};
        }
        case 0x84: {  // VC_SYS_ReadReg
            // The address is big-endian from byte 3. An address never written reads 0.
            const std::uint32_t address = Be32(b + 3);
            std::uint8_t value = 0;
            for (const auto& [a, v] : registers_) {
                if (a == address) {
                    value = v;
                }
            }
            return ByteAnswer(command, value);
        }
        case 0x85: {  // VC_SYS_WriteReg
            if (command.transfer != Transfer::None) {
                return {};
            }
            const std::uint32_t address = Be32(b + 3);
            for (auto& entry : registers_) {
                if (entry.first == address) {
                    entry.second = b[7];
                    return {true, 0};
                }
            }
            // Writes to new addresses beyond 4096 entries are dropped but still answered as
            // success. An existing address is always updated in place, so no address is listed
            // twice.
            if (registers_.size() < 4096) {
                registers_.emplace_back(address, b[7]);
            }
            return {true, 0};
        }
        case 0x86:    // VC_SYS_ReadMem
        case 0x87: {  // VC_SYS_WriteMem
            const bool read = sub == 0x86;
            // Byte 3 must be 3, and the transfer direction must match read or write. The address
            // is big-endian from byte 4.
            if (b[3] != 3 || command.transfer != (read ? Transfer::In : Transfer::Out)) {
                return {};
            }
            const std::uint32_t address = Be32(b + 4);
            if ((address & kCodeWindowBit) != 0) {
                const std::uint32_t offset = address & ~kCodeWindowBit;
                const bool ok =
                    read ? pram_.Read(offset, command.data) : pram_.Write(offset, command.data);
                return ok ? Filled(command) : VendorAnswer{};
            }
            if (!read || state_ != ControllerState::Firmware || address >= header_.size()) {
                return {};
            }
            // The header page of the running firmware at address 0.
            const std::size_t n = std::min(command.data.size(), header_.size() - address);
            std::copy_n(header_.begin() + address, n, command.data.begin());
            return Filled(command);
        }
        default:
            return {};
    }
}

}  // namespace kv::emu
