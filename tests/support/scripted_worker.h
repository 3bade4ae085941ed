// Worker procedures answering from a table of results, and panel hooks that
// record what a worker showed: for tests of the worker and the run controller.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "run/table_mode.h"
#include "run/test_item_catalogue.h"
#include "run/worker_hooks.h"
#include "run/worker_procedures.h"

namespace kv::test {

// Procedures answering from a table of results; every call is logged by name.
class ScriptedProcedures : public WorkerProcedures {
  public:
    // Ok looks names up here: a name that is absent, or mapped to false, passes, so {"PreFormat",
    // false} still lets PreFormat succeed.
    std::map<std::string, bool> fails;  // name -> true makes that call fail
    // Every Ok call appends its name, so a step called twice shows up twice in call order.
    std::vector<std::string> calls;
    // CountBadBlocks copies all five values into its sums argument before Ok decides the result.
    std::uint32_t badBlockSums[5] = {};
    // Each path DownloadFirmware received, in call order.
    std::vector<std::string> earlyBadPaths;
    std::vector<std::uint8_t> ppidSector;
    // Runs after the name is logged and before the result is chosen, so it sees the call already
    // counted.
    std::function<void()> onCall;    // runs inside every call (e.g. a cut-off)
    std::vector<std::string> notes;  // the worker's debug-log lines

    void SetCancelFlag(int, const std::atomic<bool>*) override {}
    void SetWatchdog(int, PortWatchdog*) override {}
    void DebugNote(const char* text) override { notes.emplace_back(text); }

    // The shared body of every scripted procedure: log the name, run onCall, then pass unless
    // fails maps the name to true. fails[name] is reached only when count found the key, so a
    // lookup never inserts into the map.
    bool Ok(const std::string& name) {
        calls.push_back(name);
        if (onCall)
            onCall();
        return !fails.count(name) || !fails[name];
    }

    bool EraseCountSaved(int) override { return Ok("EraseCountSaved"); }
    bool SmartInfoSaved(int) override { return Ok("SmartInfoSaved"); }
    void SetBridgeState(int, int) override { Ok("SetBridgeState"); }
    void ShowRdtResult(int) override { Ok("ShowRdtResult"); }
    // serial gets "RDT123" before Ok runs, so a failing call still leaves it set; a pass returns 1
    // and a failure returns kFailBbPerPlaneOverSpec.
    int CheckRdtResult(int, std::uint8_t*, const char*, int, char (&serial)[22]) override {
        std::strcpy(serial, "RDT123");
        return Ok("CheckRdtResult") ? 1 : kFailBbPerPlaneOverSpec;
    }
    bool FlashModuleTest(int, std::uint8_t*) override { return Ok("FlashModuleTest"); }
    bool RebuildBadBlock(int, std::uint8_t*, int) override { return Ok("RebuildBadBlock"); }
    // The 0x5A record is written whether or not the call fails.
    bool BusInterfaceTest(int, std::uint8_t* b) override {
        b[0] = 0x5A;  // the procedure's record
        return Ok("BusInterfaceTest");
    }
    bool FlashInterfaceTest(int, std::uint8_t*, std::int32_t& info, std::uint8_t& flag) override {
        info = 7;
        flag = 1;
        return Ok("FlashInterfaceTest");
    }
    bool EraseBlocks(int, std::uint8_t*) override { return Ok("EraseBlocks"); }
    bool GetCodeBlocks(int, std::uint8_t*) override { return Ok("GetCodeBlocks"); }
    bool PreFormat(int, std::uint8_t*, bool, bool, bool) override { return Ok("PreFormat"); }
    // The file at path is created with "EB" before the result is chosen, so it exists even when
    // DownloadFirmware fails.
    bool DownloadFirmware(int, std::uint8_t*, const char*, const char*, const std::string& path,
                          int) override {
        earlyBadPaths.push_back(path);
        std::ofstream(path) << "EB";
        return Ok("DownloadFirmware");
    }
    bool UploadFirmware(int, std::uint8_t*) override { return Ok("UploadFirmware"); }
    bool IsLoaderDevice(int) override { return Ok("IsLoaderDevice"); }
    bool EnterVendorMode(int, std::uint8_t*) override { return Ok("EnterVendorMode"); }
    // Copies exactly 512 bytes, so sector must hold at least that many; it returns 1 on a pass and
    // 2 on a failure.
    int WritePpidLog(int, const std::uint8_t* sector) override {
        ppidSector.assign(sector, sector + 512);
        return Ok("WritePpidLog") ? 1 : 2;
    }
    int Standby(int) override { return Ok("Standby") ? 1 : 2; }
    bool RWTest(int, std::uint8_t*) override { return Ok("RWTest"); }
    bool CheckTables(int, std::uint8_t*) override { return Ok("CheckTables"); }
    bool CountBadBlocks(int, std::uint8_t*, std::uint8_t*, std::uint32_t (&sums)[5]) override {
        std::memcpy(sums, badBlockSums, sizeof badBlockSums);
        return Ok("CountBadBlocks");
    }
    bool SetMaxLba(int, std::uint8_t*, std::uint64_t) override { return Ok("SetMaxLba"); }
    // letter is 'E' even when DiskFormat fails.
    bool DiskFormat(int, const char*, char& letter) override {
        letter = 'E';
        return Ok("DiskFormat");
    }
    bool CopyImage(int, std::uint8_t*, const char*) override { return Ok("CopyImage"); }
    bool FlushPass(int, std::uint8_t*) override { return Ok("FlushPass"); }
    bool CheckImgPattern(int, std::uint8_t*) override { return Ok("CheckImgPattern"); }
    // t is 41 whatever the result.
    bool CheckTemperature(int, std::uint8_t*, std::uint8_t, std::uint8_t& t) override {
        t = 41;
        return Ok("CheckTemperature");
    }

    // True if name was logged by any call so far.
    bool Called(const std::string& name) const {
        return std::find(calls.begin(), calls.end(), name) != calls.end();
    }
};

// Records the panel calls of one port (the single-worker tests) and, for
// several workers at once, every port's captions in their order.
class RecordingHooks : public WorkerHooks {
  public:
    // All ports' captions in the order they arrived, interleaved when several workers run.
    std::vector<std::string> captions;
    std::map<int, std::vector<std::string>> portCaptions;
    // -1 until the first SetGauge; gauge, colour and watchdogMs keep only the latest value of any
    // port.
    int gauge = -1;
    PanelColour colour = PanelColour::ButtonFace;
    std::int64_t watchdogMs = 0;
    bool watchdogStopped = false;
    // Locks because several workers may set captions at once.
    void SetCaption(int port, const std::string& c) override {
        std::lock_guard<std::mutex> lock(mutex_);
        captions.push_back(c);
        portCaptions[port].push_back(c);
    }
    void SetColour(int, PanelColour c) override {
        std::lock_guard<std::mutex> lock(mutex_);
        colour = c;
    }
    void SetGauge(int, int v) override {
        std::lock_guard<std::mutex> lock(mutex_);
        gauge = v;
    }
    // Second gauge and serial calls are dropped without recording.
    void SetSecondGauge(int, int) override {}
    void ShowSerial(int, const std::string&, const std::string&) override {}
    void ArmWatchdog(int, std::int64_t ms) override {
        std::lock_guard<std::mutex> lock(mutex_);
        watchdogMs = ms;
    }
    void StopWatchdog(int) override {
        std::lock_guard<std::mutex> lock(mutex_);
        watchdogStopped = true;
    }

  private:
    // Guards every field the setters write.
    std::mutex mutex_;
};

// A latch a procedure waits on until the test opens it.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    // Set before Wait takes the lock, so a test can poll reached to know a procedure has arrived
    // at the gate.
    std::atomic<bool> reached{false};
    void Wait() {
        reached = true;
        std::unique_lock<std::mutex> lock(m);
        // The predicate is checked first, so once Open has run, every later Wait returns at once;
        // nothing closes the gate again.
        cv.wait(lock, [&] { return open; });
    }
    // open changes under the lock before the notify, so a waiter cannot miss it between its check
    // and its sleep.
    void Open() {
        {
            std::lock_guard<std::mutex> lock(m);
            open = true;
        }
        cv.notify_all();
    }
};

// Table transfers that all succeed.
class PassingTables : public TableDrive {
  public:
    // Every bool call returns true, CheckDefectTable returns 1, TableFault returns an empty string
    // and Wait returns at once.
    bool FlashModuleTest(int) override { return true; }
    bool GetCodeBlocks(int) override { return true; }
    bool GetDefectTable(int, const std::string&, int) override { return true; }
    bool PutDefectTable(int, const std::string&, int) override { return true; }
    int CheckDefectTable(int) override { return 1; }
    bool GetLaterTable(int, const std::string&, int) override { return true; }
    bool PutLaterTable(int, const std::string&, int) override { return true; }
    void Wait(int) override {}
    std::string TableFault(int) override { return ""; }
};

}  // namespace kv::test
