// The application state object, one for the program's lifetime: program
// image paths, the operator's scanned texts, the reuse list and the
// automation switches.
#pragma once

#include <cstdint>

#include "model/port_limits.h"

namespace kv {

struct ReuseSnList {
    char Numbers[kMaxPorts][40] = {};
    int Count = 0;
    int NextIndex = 0;
};

struct AP_GOLBAL {
    char SataBinPath[260] = {};
    char UsbBinPath[260] = {};
    char SataBinName[260] = {};
    char UsbBinName[260] = {};
    char FormatCodeText[8] = {};  // two-digit format code of the system firmware file
    ReuseSnList ReuseSn;
    char BarcodeSn[kMaxPorts][40] = {};
    char BarcodeWwn[kMaxPorts][18] = {};
    char BarcodePpid[kMaxPorts][25] = {};
    std::uint8_t SpecialMode = 0;
    char WorkOrder[64] = {};
    char PartNumber[64] = {};
    char WeekCode[64] = {};
    bool AutoExecute = false;
    bool AutoExecuteQuit = false;
    bool CaptureAppImage = false;
    bool SingleExecuteResult = false;
    int PortTimerId[kMaxPorts] = {};
};

}  // namespace kv
