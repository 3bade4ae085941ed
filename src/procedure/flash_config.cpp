/*
 * Builds the controller's FlashConfig from a flash part and the settings in numbered steps:
 * identity fields, feature bits, geometry decoded from the type word, setting copies, loader
 * signatures, timing and part-specific overrides. It then checks the result and computes the user
 * capacity only for a valid configuration. ChangeGlobalParameter picks the part named in the
 * settings, falls back to the first part, and attaches an operator message when the configuration
 * cannot be used.
 */
#include "procedure/flash_config.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "procedure/flash_capacity.h"
#include "procedure/flash_geometry.h"
#include "procedure/flash_texts.h"

namespace kv {
namespace {

// Copies at most N - 1 characters and always terminates.
template <std::size_t N>
void CopyField(char (&field)[N], std::string_view text) {
    // For N = 8 and "ABCDEFGHIJ", seven characters are kept; the memset clears any leftover bytes
    // past them.
    const std::size_t n = text.size() < N - 1 ? text.size() : N - 1;
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), n);
}

template <std::size_t M>
std::string_view FieldText(const char (&field)[M]) {
    // strnlen stops at M, so a field filled to its end with no terminator still yields its M
    // characters.
    return std::string_view(field, ::strnlen(field, M));
}

bool IsToggleInterface(std::uint8_t flashInterface) {
    return flashInterface == 1 || flashInterface == 3 || flashInterface == 5 ||
           flashInterface == 6 || flashInterface == 7;
}

std::uint8_t Bit(std::uint8_t setting, int bit) {
    // Any nonzero setting gives just that bit: Bit(2, 4) is 0x10.
    return setting != 0 ? static_cast<std::uint8_t>(1u << bit) : 0;
}

// Maker class 1 parts with "HDG08" or "PFG08" as characters 3 to 7 of the
// part number take a fixed BCH-24 copy threshold.
bool IsFixedBch24CopyPart(const FlashConfig& c) {
    if (c.MakerClass != 1) {
        return false;
    }
    const std::string_view number = FieldText(c.PartNumber);
    // At least seven characters are needed for the substring taken at index 2 with length 5.
    if (number.size() < 7) {
        return false;
    }
    const std::string_view code = number.substr(2, 5);
    return code == "HDG08" || code == "PFG08";
}

std::string ProblemOf(const FlashConfig& c) {
    char text[160];
    // Checks run in a fixed order and the first failure is reported; an empty string means the
    // config is usable.
    if (c.BlocksPerCe == 0 || c.PagesPerBlock == 0 || c.Dies == 0 || c.SectorsPerPage == 0) {
        std::snprintf(text, sizeof text, "its type word 0x%04X gives no valid geometry",
                      static_cast<unsigned>(c.TypeWord));
        return text;
    }
    if (c.Channels < 1 || c.Channels > 8) {
        std::snprintf(text, sizeof text, "the channel count %u is outside 1 to 8",
                      static_cast<unsigned>(c.Channels));
        return text;
    }
    if (c.Banks < 1 || c.Banks > 8) {
        std::snprintf(text, sizeof text, "the bank count %u is outside 1 to 8",
                      static_cast<unsigned>(c.Banks));
        return text;
    }
    if (c.CeCount == 0) {
        return "its chip-enable count is 0";
    }
    return "";
}

}  // namespace

std::string PadSerialNumber(const char* serial, int minLength) {
    constexpr int kKept = 21;
    // At most 21 characters of the serial are read; a null serial becomes empty.
    std::string text = serial == nullptr ? "" : std::string(serial, ::strnlen(serial, kKept));
    // The minimum length is clamped to 0..21 and then used as the exact length.
    const int target = minLength < 0 ? 0 : (minLength > kKept ? kKept : minLength);
    const int length = static_cast<int>(text.size());
    if (length < target) {
        // "1234" with minimum 6 becomes "001234"; "12345678" becomes "345678", keeping the last
        // characters.
        text.insert(0, static_cast<std::size_t>(target - length), '0');
    } else if (length > target) {
        text.erase(0, static_cast<std::size_t>(length - target));
    }
    return text;
}

FlashConfig SelectFlashPart(const FlashPart& part, const SettingsBlock& s,
                            const ProcessSettings& process) {
    FlashConfig c;
    // 1. The part itself and the channel and bank counts.
    CopyField(c.FlashName, FieldText(part.FlashName));
    CopyField(c.PartNumber, FieldText(part.PartNumber));
    c.TypeWord = part.TypeWord;
    c.CeCount = part.CeCount;
    c.EccMode = part.EccMode;
    std::memcpy(c.FlashId, part.FlashId, sizeof c.FlashId);
    c.SpareAttr = part.SpareAttr;
    c.HalfPageBlock = part.HalfPageBlock;
    c.AltFamily = part.AltFamily;
    // Extended blocks count only when the setting enables them; otherwise 0 enters the geometry
    // codes.
    c.ExtendBlocks = s.EnExtendBlock != 0 ? part.ExtendBlocks : 0;
    c.DieOffset = part.DieOffset;
    c.PageMapType = part.PageMapType;
    c.FlashInterface = part.FlashInterface;
    c.OnePlane = part.OnePlane;
    c.Channels = s.Channel;
    c.Banks = s.Bank;

    // 2. Feature bytes.
    c.FeatureFlags =
        static_cast<std::uint8_t>(Bit(s.EnTrimCmd, 0) | Bit(s.EnThermalSensor, 1) |
                                  Bit(s.EnSizeAlignment, 4) | 0x20 | Bit(s.SataLBA48, 6));
    c.FeatureFlags3 =
        static_cast<std::uint8_t>(Bit(s.EnLaterSkipEccOver, 0) | Bit(s.EnLaterSkipProgFail, 2) |
                                  Bit(s.EnLaterSkipEraseFail, 3) | Bit(s.EnLaterSkipEccFail, 4));
    // Bit 1 is set for flash interfaces 3 and 5 only.
    c.FeatureFlags2 =
        static_cast<std::uint8_t>(Bit(process.OneDramFlag, 0) |
                                  Bit(c.FlashInterface == 3 || c.FlashInterface == 5 ? 1 : 0, 1) |
                                  Bit(c.OnePlane, 2) | Bit(s.EnNoSPI, 3));
    c.SecurityByte = process.SecurityFlags;

    // 3. Geometry and the codes built from it.
    const FlashGeometry g = DecodeTypeWord(c.TypeWord, c.HalfPageBlock != 0);
    c.BlocksPerCe = g.BlocksPerCe;
    c.BlocksPerPlaneDie = g.BlocksPerPlaneDie;
    c.PagesPerBlock = g.PagesPerBlock;
    c.TypePagesPerBlock = g.TypePagesPerBlock;
    c.Dies = g.Dies;
    c.SectorsPerPage = g.SectorsPerPage;
    c.Mlc = g.Mlc;
    c.MakerClass = g.MakerClass;
    GeometryCodeInput code;
    code.BlocksPerCe = c.BlocksPerCe;
    code.PagesPerBlock = c.PagesPerBlock;
    code.Dies = c.Dies;
    code.DieOffset = c.DieOffset;
    code.ExtendBlocks = c.ExtendBlocks;
    code.MakerClass = c.MakerClass;
    code.AltFamily = c.AltFamily;
    code.FlashInterface = c.FlashInterface;
    c.GeometryCode = GeometryCode(code);
    c.GeometryCode2 = GeometryCode2(code);

    // 4. Copies of the settings.
    c.DefPercentage = s.DefPercentage;
    c.ResPercentage = s.ResPercentage;
    c.Bch16ReadErrorThreshold = s.Bch16ReadErrorThreshold;
    c.Bch24ReadErrorThreshold = s.Bch24ReadErrorThreshold;
    c.Bch40ReadErrorThreshold = s.Bch40ReadErrorThreshold;
    c.Bch16EccErrorCopyThreshold = s.Bch16EccErrorCopyThreshold;
    c.Bch24EccErrorCopyThreshold = s.Bch24EccErrorCopyThreshold;
    c.Bch40EccErrorCopyThreshold = s.Bch40EccErrorCopyThreshold;
    c.WearLevelFrequency = s.WearLevelFrequency;
    c.SecurityCounter = s.SecurityCounter;
    c.DriverSetting = s.DriverSetting;
    // Clamped to 10..40: 5 becomes 10 and 50 becomes 40.
    c.DirtyDepth = s.DirtyDepth < 10 ? 10 : (s.DirtyDepth > 40 ? 40 : s.DirtyDepth);
    c.DrvCurrent = s.DrvCurrent;
    std::memcpy(c.FwBankSet, s.FwBankSet, sizeof c.FwBankSet);
    c.OptionFlags[kOptionScramble] = s.ScrambleEnable != 0 ? 1 : 0;
    c.OptionFlags[kOptionRemap] = s.RemapEnable != 0 ? 1 : 0;
    c.OptionFlags[kOptionSpareAttr] = c.SpareAttr;
    c.OptionFlags[kOptionUsbLed] = process.UsbLedP14;
    c.OptionFlags[kOptionSelected] = 1;
    c.OptionFlags[kOptionNoDeviceSleep] = s.NoDeviceSleep;
    CopyField(c.FirmwareVer, FieldText(s.FirmwareVer));
    CopyField(c.ModelNum, FieldText(s.ModelNum));
    CopyField(c.OUI, FieldText(s.OUI));
    CopyField(c.EncryptionString, FieldText(s.EncryptionString));
    CopyField(c.SerialNumber, PadSerialNumber(s.SerialNum, s.SNMinLength));

    // 5. Loader block signatures.
    CopyField(c.BlocksSignature, kLoaderBlocksSignature);
    CopyField(c.ConfigSignature, kLoaderConfigSignature);

    // 6. Timing.
    const bool toggle = IsToggleInterface(c.FlashInterface);
    if (s.EnModifyTMCvalue != 0) {
        // Seven timing bytes each; interfaces 1, 3, 5, 6 and 7 take the toggle timing, all others
        // the ONFI timing.
        std::memcpy(c.AsyncTiming, s.AsynTMC, 7);
        std::memcpy(c.SyncTiming, toggle ? s.ToggleTMC : s.ONFITMC, 7);
    } else {
        std::memcpy(c.AsyncTiming, kDefaultAsyncTiming, 7);
        std::memcpy(c.SyncTiming, toggle ? kDefaultToggleTiming : kDefaultOnfiTiming, 7);
    }

    // 8. The fixed copy threshold of some parts.
    if (IsFixedBch24CopyPart(c)) {
        // Placed after the settings copy so that it overrides the configured BCH-24 copy
        // threshold.
        c.Bch24EccErrorCopyThreshold = 15;
    }

    // User capacity and validity.
    CapacityInput capacity;
    capacity.BlocksPerCe = c.BlocksPerCe;
    capacity.Dies = c.Dies;
    capacity.PagesPerBlock = c.PagesPerBlock;
    capacity.SectorsPerPage = c.SectorsPerPage;
    capacity.Channels = c.Channels;
    capacity.Banks = c.Banks;
    capacity.ResPercentage = c.ResPercentage;
    // ProblemOf checks the filled config, channel and bank counts from the settings included; an
    // invalid config gets capacity 0 and so LargeCapacity false.
    c.Problem = ProblemOf(c);
    c.Valid = c.Problem.empty();
    c.UserCapacity = c.Valid ? UserCapacitySectors(capacity) : 0;
    // Uses the low-page setting, so halving can clear the flag: 300 shown as 150 is not large.
    c.LargeCapacity = MakeCapacityDisplay(c.UserCapacity, s.EnLowPage != 0).LargeCapacity;
    return c;
}

OperatorMessage InvalidFlashPartMessage(const FlashConfig& config) {
    OperatorMessage message;
    // CopyField terminated FlashName, so it is read here as a C string.
    message.text = std::string("The flash part \"") + config.FlashName +
                   "\" cannot be used: " + config.Problem + ".";
    message.caption = kErrorCaption;
    message.icon = OperatorIcon::Error;
    return message;
}

FlashSelection ChangeGlobalParameter(const FlashPartsList& list, const SettingsBlock& settings,
                                     const ProcessSettings& process) {
    FlashSelection selection;
    // The empty list's config keeps its defaults, including an empty name, and no memo is built.
    if (list.Parts.empty()) {
        selection.Config.Problem = "the flash parts list holds no part";
        selection.Config.Valid = false;
        selection.Message = InvalidFlashPartMessage(selection.Config);
        return selection;
    }
    // One extra zeroed byte terminates the name even when FlashUniName fills its whole field.
    char name[sizeof settings.FlashUniName + 1] = {};
    std::memcpy(name, settings.FlashUniName, sizeof settings.FlashUniName);
    const int found = FindFlashPartByName(list, name);
    // A negative result, for a name not in the list, falls back to the first part.
    selection.PartIndex = found < 0 ? 0 : found;
    selection.Config = SelectFlashPart(list.Parts[static_cast<std::size_t>(selection.PartIndex)],
                                       settings, process);
    selection.Memo = FlashDetailMemo(selection.Config);
    // The memo is built whether or not the part is valid; the message only for an invalid one.
    if (!selection.Config.Valid) {
        selection.Message = InvalidFlashPartMessage(selection.Config);
    }
    return selection;
}

}  // namespace kv
