/*
 * Tests the decisions taken before a run starts. It covers how BatchState counts repetitions and
 * picks the final panel colour, and how CheckStartSetup and CheckStartDrives refuse a start with
 * the first failing check's message. It also covers how ChooseRunModes and PrepareRunItems pick
 * modes and firmware files, and how ExecuteChecks chains these steps in that order. StartSetup
 * holds a configuration that passes every set-up check, so each case changes one thing. FakeProbe
 * scripts drives per port and records which ports were probed, so tests can show that an earlier
 * refusal reaches no drive.
 */
#include "run/run_checks.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "run/test_item_catalogue.h"

namespace kv {
namespace {

// --- Batch -------------------------------------------------------------------

// Runs a whole START: `failing(round)` tells whether the round's drive fails.
struct BatchRun {
    // Counts loop passes, that is, each time MoreRepetitions returned true.
    int repetitions = 0;
    BatchPanel panel = BatchPanel::Hidden;
    std::vector<std::string> labels;
};

// Drives a BatchState the way the run loop does: MoreRepetitions, then RoundLabel, then PortEnded
// with a single simulated port, then EndRepetition, and FinalPanel once the loop stops.
template <typename Failing>
BatchRun RunBatch(bool batchMode, int repeat, bool ignoreError, Failing failing) {
    BatchState batch(batchMode, repeat);
    BatchRun run;
    while (batch.MoreRepetitions()) {
        ++run.repetitions;
        // Outside batch mode, or with a zero repeat count, no label is given, as the second test
        // shows.
        if (auto label = batch.RoundLabel())
            run.labels.push_back(*label);
        // One simulated port per round; its failure together with ignoreError decides whether
        // another round follows.
        batch.PortEnded(failing(batch.Round()), ignoreError);
        batch.EndRepetition();
    }
    run.panel = batch.FinalPanel();
    return run;
}

// With ignoreError every round runs despite failures; without it the first failure ends the batch.
TEST(BatchState, RepeatTimesWithIgnoreErrorBothWays) {
    const auto alwaysFails = [](int) { return true; };
    const BatchRun ignore = RunBatch(true, 3, true, alwaysFails);
    EXPECT_EQ(ignore.repetitions, 3);
    EXPECT_EQ(ignore.panel, BatchPanel::Red);
    EXPECT_EQ(ignore.labels, (std::vector<std::string>{"Batch Mode Round 1", "Batch Mode Round 2",
                                                       "Batch Mode Round 3"}));

    // The failing first round stops the batch, so only one repetition happens, and the panel is
    // red.
    const BatchRun stop = RunBatch(true, 3, false, alwaysFails);
    EXPECT_EQ(stop.repetitions, 1);
    EXPECT_EQ(stop.panel, BatchPanel::Red);

    const BatchRun pass = RunBatch(true, 3, false, [](int) { return false; });
    EXPECT_EQ(pass.repetitions, 3);
    EXPECT_EQ(pass.panel, BatchPanel::Green);

    // A failure in the first round keeps the batch red after passing rounds.
    const BatchRun late = RunBatch(true, 3, true, [](int round) { return round == 1; });
    EXPECT_EQ(late.repetitions, 3);
    EXPECT_EQ(late.panel, BatchPanel::Red);
}

TEST(BatchState, OneRepetitionWithoutBatchOrRepeatCount) {
    // Without batch mode the repeat count of 5 is ignored: one unlabelled repetition and a hidden
    // panel.
    const BatchRun plain = RunBatch(false, 5, false, [](int) { return true; });
    EXPECT_EQ(plain.repetitions, 1);
    EXPECT_EQ(plain.panel, BatchPanel::Hidden);
    EXPECT_TRUE(plain.labels.empty());

    // Batch mode with a repeat count of 0 still runs once, without a label, and still shows a
    // panel colour.
    const BatchRun zero = RunBatch(true, 0, false, [](int) { return false; });
    EXPECT_EQ(zero.repetitions, 1);
    EXPECT_TRUE(zero.labels.empty());
    EXPECT_EQ(zero.panel, BatchPanel::Green);
}

TEST(BatchState, APassingPortDoesNotUndoAFailureOfTheSameRound) {
    BatchState batch(true, 2);
    // The second port's pass must not clear the failure recorded by the first, while ignoreError
    // keeps the batch going.
    batch.PortEnded(true, true);
    batch.PortEnded(false, true);
    EXPECT_FALSE(batch.passFlag());
    EXPECT_TRUE(batch.continueFlag());
}

TEST(BatchState, StopButtonEndsTheBatchAsFailed) {
    BatchState batch(true, 4);
    // Stop before any round has ended leaves no repetitions and a red panel, although no port
    // failed.
    batch.StopPressed();
    EXPECT_FALSE(batch.MoreRepetitions());
    EXPECT_EQ(batch.FinalPanel(), BatchPanel::Red);
}

// --- Set-up checks -------------------------------------------------------------

struct StartSetup {
    config::Settings settings;
    AP_GOLBAL ap;
    // Drive records indexed by port, which the duplicate-serial checks read for Present and the
    // capacity check clears on Attached ports.
    PortRecord ports[kMaxPorts];
    std::vector<CheckListLine> checkList{{"Preformat", true}, {"Download", true}};
    StartCheckInput input;

    // The baseline passes every set-up check: 4 channels, 2 banks, a minimum serial length of 12,
    // a SATA file chosen and 64 GB of flash.
    StartSetup() {
        settings.block.Channel = 4;
        settings.block.Bank = 2;
        settings.block.SNMinLength = 12;
        input.settings = &settings;
        input.ap = &ap;
        input.checkList = &checkList;
        input.sataBin = true;
        input.flashCapacityGb = 64;
    }
    // Maps "no message" to an empty string, so passing cases compare against "".
    std::string Check() {
        const auto message = CheckStartSetup(input, ports);
        return message ? message->text : "";
    }
};

// Each case starts from the baseline, applies one change and expects either a specific refusal
// text or none.
TEST(StartChecks, FirstFailingCheckGivesItsMessage) {
    struct Case {
        const char* name;
        void (*arrange)(StartSetup&);
        const char* message;
    };
    // With flashCapacityGb 64, Capacity 6 is accepted while 5 and 11 are refused.
    const Case cases[] = {
        {"sound", [](StartSetup&) {}, ""},
        {"capacity matches", [](StartSetup& s) { s.settings.block.Capacity = 6; }, ""},
        {"capacity differs", [](StartSetup& s) { s.settings.block.Capacity = 5; },
         "Please make sure the Flash parameter selection!"},
        {"capacity beyond the list", [](StartSetup& s) { s.settings.block.Capacity = 11; },
         "Please make sure the Flash parameter selection!"},
        {"capacity first of all",
         [](StartSetup& s) {
             // The capacity message wins even though channel 0 is also invalid, so capacity is
             // checked before the channel count.
             s.settings.block.Capacity = 1;
             s.settings.block.Channel = 0;
         },
         "Please make sure the Flash parameter selection!"},
        {"five channels", [](StartSetup& s) { s.settings.block.Channel = 5; },
         "Please check total channel's number, only support 1, 2, 3, and 4 channel"},
        {"three banks", [](StartSetup& s) { s.settings.block.Bank = 3; },
         "Please check total bank's number, only support 1, 2, 4 and 8 bank"},
        {"eight banks", [](StartSetup& s) { s.settings.block.Bank = 8; }, ""},
        {"special mode allows any count",
         [](StartSetup& s) {
             // Special mode skips the channel and bank count checks, so 8 channels and 3 banks
             // pass.
             s.settings.block.Channel = 8;
             s.settings.block.Bank = 3;
             s.input.specialMode = true;
         },
         ""},
        {"two files, short serial",
         [](StartSetup& s) {
             // The minimum length of 12 is enforced only when both the SATA and the USB file are
             // chosen; the next case shows 11 passing with one file.
             s.input.usbBin = true;
             s.settings.block.SNMinLength = 11;
         },
         "When mptool download SATA and USB codes to flash simultaneously, the length of SN "
         "is'nt less than 12"},
        {"one file, short serial", [](StartSetup& s) { s.settings.block.SNMinLength = 11; }, ""},
        {"equal scanned serials",
         [](StartSetup& s) {
             // Equal scanned serials are refused only when bar codes are enabled and both ports
             // are Present.
             s.settings.block.EnBarCode = 1;
             s.ports[2].Present = s.ports[9].Present = 1;
             std::snprintf(s.ap.BarcodeSn[2], 40, "SAME");
             std::snprintf(s.ap.BarcodeSn[9], 40, "SAME");
         },
         "The SN isn't unique"},
        {"equal serial on an empty port",
         [](StartSetup& s) {
             // Port 9 is not Present, so its equal serial is not compared.
             s.settings.block.EnBarCode = 1;
             s.ports[2].Present = 1;
             std::snprintf(s.ap.BarcodeSn[2], 40, "SAME");
             std::snprintf(s.ap.BarcodeSn[9], 40, "SAME");
         },
         ""},
        {"equal serials without bar codes",
         [](StartSetup& s) {
             // With EnBarCode left at 0, serials are not compared at all.
             s.ports[2].Present = s.ports[9].Present = 1;
             std::snprintf(s.ap.BarcodeSn[2], 40, "SAME");
             std::snprintf(s.ap.BarcodeSn[9], 40, "SAME");
         },
         ""},
    };
    for (const Case& c : cases) {
        // A fresh StartSetup per case keeps one case's changes from leaking into the next.
        auto setup = std::make_unique<StartSetup>();
        c.arrange(*setup);
        EXPECT_EQ(setup->Check(), c.message) << c.name;
    }
}

// A capacity refusal resets, on Attached ports only, the status of each item on the check list and
// the port's Result.
TEST(StartChecks, CapacityMismatchClearsTheAttachedPortsStatuses) {
    auto setup = std::make_unique<StartSetup>();
    setup->settings.block.Capacity = 3;
    for (int i : {0, 1}) {
        setup->ports[i].ItemStatus[kPreformat] = kItemFailed;
        setup->ports[i].ItemStatus[kDownload] = kItemPassed;
        // RWTest is not on the check list, so its status must survive the reset.
        setup->ports[i].ItemStatus[kRWTest] = kItemPassed;  // not on the list
        setup->ports[i].Result = -1;
    }
    // Only port 0 is attached; port 1 keeps its failed status and its -1 result.
    setup->ports[0].Attached = 1;

    EXPECT_EQ(setup->Check(), kFlashParameterText);
    EXPECT_EQ(setup->ports[0].ItemStatus[kPreformat], kItemNotSelected);
    EXPECT_EQ(setup->ports[0].ItemStatus[kDownload], kItemNotSelected);
    EXPECT_EQ(setup->ports[0].ItemStatus[kRWTest], kItemPassed);
    EXPECT_EQ(setup->ports[0].Result, 0);
    EXPECT_EQ(setup->ports[1].ItemStatus[kPreformat], kItemFailed);
    EXPECT_EQ(setup->ports[1].Result, -1);
}

// --- Drive checks ---------------------------------------------------------------

struct FakeDrive {
    bool loader = false;
    bool ntfs = false;
    bool identifyOk = true;
    std::uint8_t speed = 0;
};

// Unscripted ports get a default FakeDrive through map operator[]: not in loader mode, no NTFS,
// IDENTIFY succeeding and speed 0.
class FakeProbe : public StartDriveProbe {
  public:
    std::map<int, FakeDrive> drives;
    std::vector<int> probed;

    bool IsLoaderMode(int port) override {
        probed.push_back(port);
        return drives[port].loader;
    }
    // For NTFS drives, writes the boot signature at bytes 510 and 511 and type 0x07 into partition
    // entry 2, at offset 446 + 2 * 16 + 4 = 478.
    bool ReadFirstSector(int port, std::uint8_t (&sector)[512]) override {
        if (drives[port].ntfs) {
            sector[510] = 0x55;
            sector[511] = 0xAA;
            sector[446 + 2 * 16 + 4] = 0x07;
        }
        return true;
    }
    // Byte 152 carries the speed that the check reports; with identifyOk false the bytes are still
    // written, but the port gets no speed.
    bool ReadIdentify(int port, std::uint8_t (&identify)[512]) override {
        identify[152] = drives[port].speed;
        identify[153] = 0xFF;
        return drives[port].identifyOk;
    }
    void DebugNote(const char* text) override { notes.emplace_back(text); }
    std::vector<std::string> notes;
};

// A partition counts only with 0x55 0xAA at bytes 510 and 511 and type 0x07 in an entry at 446 +
// entry * 16 + 4, e.g. entry 3 at offset 498; types 0x0B and 0x0C do not count.
TEST(StartChecks, NtfsPartitionNeedsSignatureAndType) {
    struct Case {
        bool signature;
        std::uint8_t type;
        int entry;
        bool ntfs;
    };
    const Case cases[] = {{true, 0x07, 0, true},
                          {true, 0x07, 3, true},
                          {false, 0x07, 0, false},
                          {true, 0x0B, 0, false},
                          {true, 0x0C, 1, false}};
    for (const Case& c : cases) {
        std::uint8_t sector[512] = {};
        if (c.signature) {
            sector[510] = 0x55;
            sector[511] = 0xAA;
        }
        sector[446 + c.entry * 16 + 4] = c.type;
        EXPECT_EQ(HasNtfsPartition(sector), c.ntfs) << int(c.type) << " " << c.entry;
    }
}

// Ports 0 to 4 are present, but port 3 holds NTFS, so checking stops there and port 4 is never
// probed.
TEST(StartChecks, DrivesGiveSpeedsUntilAnNtfsDisk) {
    PortRecord ports[kMaxPorts];
    for (int i : {0, 1, 2, 3, 4})
        ports[i].Present = 1;
    FakeProbe probe;
    probe.drives[0] = {true, false, true, 0};
    probe.drives[1] = {false, false, true, 0x0E};
    probe.drives[2] = {false, false, false, 0x06};
    probe.drives[3] = {false, true, true, 0x06};

    const DriveCheck check = CheckStartDrives(ports, probe);
    ASSERT_TRUE(check.message.has_value());
    // Ports are numbered from one in the message, so port 3 reads as #4.
    EXPECT_EQ(check.message->text,
              "Please remove the #4 SSD's disk partition (NTFS) before initialize the SSD.");
    EXPECT_EQ(probe.probed, (std::vector<int>{0, 1, 2, 3}));
    // A port in loader mode reports kLoaderSataSpeed rather than an IDENTIFY byte.
    EXPECT_EQ(check.sataSpeed[0], std::optional<std::uint8_t>(kLoaderSataSpeed));
    EXPECT_EQ(check.sataSpeed[1], std::optional<std::uint8_t>(0x0E));
    EXPECT_FALSE(check.sataSpeed[2].has_value());  // IDENTIFY failed
    // The NTFS port has no speed, although its IDENTIFY would have succeeded.
    EXPECT_FALSE(check.sataSpeed[3].has_value());
}

// --- Modes, items and the whole decision ------------------------------------------

TEST(RunModes, ChosenOnlyOnTheRdPage) {
    // Reading the table: with the first field false nothing is chosen; the second and third
    // together give ClaimNewMode; the third, fourth, fifth or sixth alone gives TableMode; the
    // second alone gives neither.
    struct Case {
        RdPageChoice choice;
        bool table;
        bool claimNew;
    };
    const Case cases[] = {
        {{false, true, true, false, false, false}, false, false},
        {{true, false, false, false, false, false}, false, false},
        {{true, true, true, false, false, false}, false, true},
        {{true, false, true, false, false, false}, true, false},
        {{true, false, false, true, false, false}, true, false},
        {{true, false, false, false, true, false}, true, false},
        {{true, false, false, false, false, true}, true, false},
    };
    for (const Case& c : cases) {
        const RunModes modes = ChooseRunModes(c.choice);
        EXPECT_EQ(modes.TableMode, c.table);
        EXPECT_EQ(modes.ClaimNewMode, c.claimNew);
    }
}

class RunItemsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Names the folder after the random seed and the test so that tests never share files.
        folder_ =
            std::filesystem::path(::testing::TempDir()) /
            ("run_items_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder_);
        // Only the SATA file exists; its 1025 bytes round up to a SizeKiB of 2, and SYS_U.bin is
        // never created.
        std::ofstream(folder_ / "SYS_S.bin", std::ios::binary) << std::string(1025, 'x');
        firmware_.programFolder = folder_.string() + "/";
        firmware_.sataName = "SYS_S.bin";
        firmware_.usbName = "SYS_U.bin";
        firmware_.pagesPerBlock = 128;
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    std::filesystem::path folder_;
    FirmwareChoice firmware_;
    std::uint8_t enabled_[kItemCount] = {};
};

// With nothing enabled the outcome is NothingToRun, even though a SATA file is chosen.
TEST_F(RunItemsTest, OutcomeByItemsAndFiles) {
    EXPECT_EQ(PrepareRunItems(enabled_, true, false, firmware_).outcome,
              StartOutcome::NothingToRun);

    enabled_[kRWTest] = 1;  // no firmware needed: no file is even looked at
    RunItems rw = PrepareRunItems(enabled_, false, false, firmware_);
    EXPECT_EQ(rw.outcome, StartOutcome::Run);
    EXPECT_TRUE(rw.files.Files.empty());

    // Download, Upload and CheckTables each need a firmware file, so with none chosen the start
    // ends.
    for (const int item : {kDownload, kUpload, kCheckTables}) {
        std::uint8_t one[kItemCount] = {};
        one[item] = 1;
        const RunItems none = PrepareRunItems(one, false, false, firmware_);
        EXPECT_EQ(none.outcome, StartOutcome::StartEnds) << item;
        ASSERT_TRUE(none.message.has_value());
        EXPECT_EQ(none.message->text, "At lease one bin file needed!");
    }

    enabled_[kDownload] = 1;
    const RunItems ready = PrepareRunItems(enabled_, true, false, firmware_);
    EXPECT_EQ(ready.outcome, StartOutcome::Run);
    ASSERT_EQ(ready.files.Files.size(), 1u);
    EXPECT_EQ(ready.files.Files[0].SizeKiB, 2u);

    // Choosing the USB file when SYS_U.bin is missing ends the run, with the full path in the
    // message.
    const RunItems missing = PrepareRunItems(enabled_, true, true, firmware_);
    EXPECT_EQ(missing.outcome, StartOutcome::RunEnds);
    ASSERT_TRUE(missing.message.has_value());
    EXPECT_EQ(missing.message->text, "Can't open: " + firmware_.programFolder + "SYS_U.bin");

    // With 64 pages per block and both files chosen, the outcome becomes StartEnds instead of
    // RunEnds.
    firmware_.pagesPerBlock = 64;
    EXPECT_EQ(PrepareRunItems(enabled_, true, true, firmware_).outcome, StartOutcome::StartEnds);
}

// ExecuteChecks runs the set-up checks, then the drive probe, then modes and items, and the probe
// record accumulates across calls.
TEST_F(RunItemsTest, DecisionFollowsTheOrderOfStart) {
    auto setup = std::make_unique<StartSetup>();
    setup->ports[0].Present = 1;
    setup->settings.block.ItemEnabled[kDownload] = 1;
    FakeProbe probe;

    // A failed set-up check touches no drive.
    setup->settings.block.Bank = 3;
    // Bank 3 fails the set-up check, so no drive is probed.
    StartDecision refused = ExecuteChecks(setup->input, setup->ports, probe, {}, firmware_);
    EXPECT_EQ(refused.outcome, StartOutcome::StartEnds);
    EXPECT_TRUE(probe.probed.empty());

    // Table mode needs no firmware file, even when none is chosen.
    setup->settings.block.Bank = 2;
    setup->input.sataBin = false;
    RdPageChoice table{true, false, true, false, false, false};
    // Table mode runs with no firmware file chosen; only port 0, the one present port, is probed.
    StartDecision tableRun = ExecuteChecks(setup->input, setup->ports, probe, table, firmware_);
    EXPECT_EQ(tableRun.outcome, StartOutcome::Run);
    EXPECT_TRUE(tableRun.modes.TableMode);
    EXPECT_EQ(probe.probed, (std::vector<int>{0}));

    // Without an RD page choice, Download needs a file and sataBin is false, so the start ends.
    StartDecision normal = ExecuteChecks(setup->input, setup->ports, probe, {}, firmware_);
    EXPECT_EQ(normal.outcome, StartOutcome::StartEnds);
    EXPECT_EQ(normal.message->text, "At lease one bin file needed!");
}

// An expected count of 0 accepts any nonzero connection count, while 0 connected is always refused
// here; otherwise the counts must be equal.
TEST(RunController, ConnectionCountCheck) {
    struct Case {
        int connected;
        int expected;
        bool refused;
    };
    const Case cases[] = {{0, 0, true}, {3, 0, false}, {3, 3, false}, {3, 4, true}, {5, 4, true}};
    for (const Case& c : cases) {
        const auto message = CheckConnectionCount(c.connected, c.expected);
        EXPECT_EQ(message.has_value(), c.refused) << c.connected << " " << c.expected;
        if (message) {
            EXPECT_EQ(message->text, "Please Make sure the Connection devices Number!!");
        }
    }
}

// The message needs both flags and a pass on the lowest Present port, here port 1; port 0 is not
// present and is skipped.
TEST(RunController, RebuildCloseOnlyAfterTheFirstPresentPortPassed) {
    PortRecord ports[kMaxPorts];
    ports[1].Present = 1;
    ports[1].Result = 1;
    ports[4].Present = 1;
    ports[4].Result = -1;
    ports[0].Result = -1;  // no drive: not looked at
    const auto close = RebuildCloseMessage(true, true, ports);
    ASSERT_TRUE(close.has_value());
    EXPECT_EQ(close->text, "Rebuild O.K., Close the AP");
    EXPECT_FALSE(RebuildCloseMessage(true, false, ports).has_value());
    EXPECT_FALSE(RebuildCloseMessage(false, true, ports).has_value());
    // Swapping results so that the first present port fails removes the message, even though port
    // 4 now passes.
    ports[1].Result = -1;
    ports[4].Result = 1;
    EXPECT_FALSE(RebuildCloseMessage(true, true, ports).has_value());
}

// Download-only holds only in special mode with Download enabled and Preformat not enabled.
TEST(RunController, DownloadOnlyNeedsSpecialModeWithoutPreformat) {
    std::uint8_t enabled[kItemCount] = {};
    enabled[kDownload] = 1;
    EXPECT_TRUE(DownloadOnlyRun(true, enabled));
    EXPECT_FALSE(DownloadOnlyRun(false, enabled));
    enabled[kPreformat] = 1;
    EXPECT_FALSE(DownloadOnlyRun(true, enabled));
}

}  // namespace
}  // namespace kv
