#include "run/yield_file.h"

#include "platform/ini_service.h"
#include "run/port_status.h"

namespace kv {

std::string YieldFilePath(const std::string& logDir) {
    return logDir + kYieldFileName;
}

YieldCounters ReadYieldFile(const std::string& logDir) {
    const platform::IniFile ini(YieldFilePath(logDir));
    YieldCounters yield;
    yield.TotalTestCount = ini.ReadInt(kYieldSection, "TotalTestCount", 0);
    yield.NumberOfPass = ini.ReadInt(kYieldSection, "NumberOfPass", 0);
    return yield;
}

bool WriteYieldFile(const std::string& logDir, const YieldCounters& yield) {
    platform::IniFile ini(YieldFilePath(logDir));
    // Both counters go to the file in one replacement: a crash leaves the old
    // pair or the new pair, never one counter ahead of the other.
    const platform::IniFile::KeyValue counters[] = {
        {"TotalTestCount", std::to_string(yield.TotalTestCount)},
        {"NumberOfPass", std::to_string(yield.NumberOfPass)},
    };
    return ini.WriteStrings(kYieldSection, counters);
}

YieldReset ResetYieldBtnClick(YieldCounters& yield, const std::string& logDir) {
    yield = YieldCounters{};
    YieldReset reset;
    reset.yieldText = ShowYield(yield);
    reset.saved = WriteYieldFile(logDir, yield);
    return reset;
}

}  // namespace kv
