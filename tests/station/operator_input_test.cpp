/*
 * Tests the operator prompts that fill each present port's SN, PPID and WWN, plus the advance-scan
 * prompt that collects the next drive's number before it is found. The fixture sends the input
 * code's log to the debugger lines through a DeviceContext. It scripts the input box through
 * PromptUi and calls AskRefreshInputs or the box helpers directly. Each test then checks the boxes
 * opened (caption, labels, length limits), the text stored in both the port records and the ap
 * barcode tables, the logged lines, and the pending and advance-scan state left behind.
 */
#include "station/operator_input.h"

#include <gtest/gtest.h>

#include "device/device_context.h"

#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace kv {
namespace {

// Answers the input box from a queue (an empty answer is "Cancel") and records
// what was asked and which pending flags were set while it was open.
class PromptUi : public SilentUi {
  public:
    // The state is held by reference, so each box reads the pending flags as they stand at the
    // moment it opens.
    explicit PromptUi(const OperatorInputState& state) : state_(state) {}

    std::optional<InputBoxAnswer> ShowInputBox(const InputBoxRequest& request) override {
        requests.push_back(request);
        pendingWhileOpen.push_back(state_.SnPending || state_.PpidPending || state_.WwnPending);
        // Once the queue runs dry every later box is cancelled, so tests that queue nothing see
        // each prompt cancelled.
        if (answers.empty())
            return std::nullopt;
        std::optional<InputBoxAnswer> answer = answers.front();
        answers.pop_front();
        return answer;
    }

    // Consumed front first, one per box in the order the boxes open; a nullopt placed mid-queue
    // cancels only that box.
    std::deque<std::optional<InputBoxAnswer>> answers;
    std::vector<InputBoxRequest> requests;
    std::vector<bool> pendingWhileOpen;

  private:
    const OperatorInputState& state_;
};

// Keeps the debugger channel's lines.
class DebuggerLines : public platform::Platform {
  public:
    platform::Clock& clock() override { return platform::HostPlatform().clock(); }
    platform::LocalTime Now() override { return {}; }
    void DebuggerOutput(const char* text) override {
        // The lock keeps each appended line whole, and lines stay in the order DebuggerOutput was
        // called.
        std::lock_guard<std::mutex> hold(mutex);
        lines.emplace_back(text);
    }
    std::string ExecutableFolder() override { return "/"; }
    bool IsOnNetworkDrive(const std::string&) override { return false; }
    bool IsCapsLockOn() override { return false; }
    void ToggleCapsLock() override {}

    std::mutex mutex;
    std::vector<std::string> lines;
};

class OperatorInput : public ::testing::Test {
  protected:
    // Points the input code's log at the device context, which writes to the debugger;
    // AnswersAreCutToTheirFieldsAndLogged reads those lines back.
    OperatorInput() { state.log = &device; }

    // Ports [0, count) are present and the rest absent; a count of kMaxPorts or more marks every
    // port present.
    void Present(int count) {
        for (int i = 0; i < kMaxPorts; ++i)
            ports[i].Present = i < count ? 1 : 0;
    }
    // Returns AskRefreshInputs' result, which AutoExecuteAfterInput shows is true whenever a box
    // was opened, even one that was cancelled.
    bool Refresh(int portCount = kMaxPorts) {
        return AskRefreshInputs(ports, portCount, *settings, *ap, state, ui);
    }

    DebuggerLines debugger;
    DeviceContext device{debugger, ""};
    std::unique_ptr<SettingsBlock> settings = std::make_unique<SettingsBlock>();
    std::unique_ptr<AP_GOLBAL> ap = std::make_unique<AP_GOLBAL>();
    OperatorInputState state;
    PortRecord ports[kMaxPorts];
    // Declared after state, so the reference it keeps is to an already built member.
    PromptUi ui{state};
};

TEST_F(OperatorInput, PerPortPromptsInOrderSnPpidWwn) {
    settings->EnBarCode = 1;
    settings->EnPPID = 1;
    settings->EnBarCodeWWN = 1;
    Present(3);
    std::strcpy(ports[0].SerialNumber, "HAS-SN");
    std::strcpy(ports[0].Ppid, "HAS-PPID");
    std::strcpy(ports[0].Wwn, "HAS-WWN");
    std::strcpy(ports[1].SerialNumber, "HAS-SN");
    // The stale advance-table entry of port 2 is overwritten when P2-SN is stored.
    std::strcpy(ap->BarcodeSn[2], "STALE");
    // Port 0 has every field and is skipped. Port 1 lacks PPID and WWN, giving two boxes. Port 2
    // lacks all three, giving SN, PPID (cancelled by the nullopt) and WWN, for five boxes in all.
    ui.answers = {InputBoxAnswer{"P1-PPID", ""}, InputBoxAnswer{"P1-WWN", ""},
                  InputBoxAnswer{"P2-SN", ""}, std::nullopt, InputBoxAnswer{"P2-WWN", ""}};

    EXPECT_FALSE(Refresh());

    ASSERT_EQ(ui.requests.size(), 5u);
    // Captions number ports from 1, so ports[1] shows as Port2.
    const char* captions[] = {"Please Input the PPID(Port2)", "Please Input the WWN or UID(Port2)",
                              "Please Input the SN(Port3)", "Please Input the PPID(Port3)",
                              "Please Input the WWN or UID(Port3)"};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(ui.requests[i].caption, captions[i]);
        EXPECT_FALSE(ui.requests[i].secondVisible);
        EXPECT_TRUE(ui.pendingWhileOpen[i]);
    }
    EXPECT_EQ(ui.requests[2].firstLabel, "Serial Number");
    // Length limits are 39 for SN, 17 for WWN and 23 for PPID; longer answers are cut to these, as
    // the later tests show.
    EXPECT_EQ(ui.requests[2].firstMaxLength, 39u);
    EXPECT_EQ(ui.requests[1].firstLabel, "WWN or UID");
    EXPECT_EQ(ui.requests[1].firstMaxLength, 17u);
    EXPECT_EQ(ui.requests[0].firstLabel, "Customer P/N(PPID)");
    EXPECT_EQ(ui.requests[0].firstMaxLength, 23u);

    EXPECT_STREQ(ports[1].Ppid, "P1-PPID");
    EXPECT_STREQ(ap->BarcodePpid[1], "P1-PPID");
    EXPECT_STREQ(ports[1].Wwn, "P1-WWN");
    EXPECT_STREQ(ap->BarcodeWwn[1], "P1-WWN");
    EXPECT_STREQ(ports[2].SerialNumber, "P2-SN");
    EXPECT_STREQ(ap->BarcodeSn[2], "P2-SN");
    EXPECT_STREQ(ports[2].Ppid, "");  // cancelled: asked again at the next refresh
    EXPECT_FALSE(state.SnPending || state.PpidPending || state.WwnPending);

    // Every other field is now filled, so the second refresh asks only for the PPID that was
    // cancelled.
    ui.requests.clear();
    Refresh();
    ASSERT_EQ(ui.requests.size(), 1u);
    EXPECT_EQ(ui.requests[0].caption, "Please Input the PPID(Port3)");
}

TEST_F(OperatorInput, CancelLeavesTheEntryClearedAndTheFieldEmpty) {
    settings->EnBarCode = 1;
    Present(1);
    // A cancelled SN box empties the advance-table entry rather than leaving OLD, and
    // InputMode/InputPort keep the values of the last box opened.
    std::strcpy(ap->BarcodeSn[0], "OLD");
    Refresh();
    EXPECT_STREQ(ap->BarcodeSn[0], "");
    EXPECT_STREQ(ports[0].SerialNumber, "");
    EXPECT_EQ(state.InputMode, kInputSn);
    EXPECT_EQ(state.InputPort, 0);
}

TEST_F(OperatorInput, AnswersAreCutToTheirFieldsAndLogged) {
    settings->EnBarCode = 1;
    settings->EnBarCodeWWN = 1;
    Present(1);
    // 60 S are cut to 39 and 40 W to 17; the logged lines carry the cut text.
    ui.answers = {InputBoxAnswer{std::string(60, 'S'), ""},
                  InputBoxAnswer{std::string(40, 'W'), ""}};
    Refresh();
    EXPECT_EQ(std::string(ports[0].SerialNumber), std::string(39, 'S'));
    // Reads at most 40 bytes of the table entry, so the check still ends if the entry is not
    // terminated.
    EXPECT_EQ(std::string(ap->BarcodeSn[0], strnlen(ap->BarcodeSn[0], 40)), std::string(39, 'S'));
    EXPECT_EQ(std::string(ports[0].Wwn), std::string(17, 'W'));

    const std::vector<std::string> expected = {
        "######### - SN is " + std::string(39, 'S') + "\r\n",
        "######### - WWN is " + std::string(17, 'W') + "\r\n"};
    EXPECT_EQ(debugger.lines, expected);
}

// A scanned text with a control character would shift the log row's columns
// or plant a row of its own: it is refused whole, naming the field.
TEST_F(OperatorInput, AnswersWithControlCharactersAreRefused) {
    settings->EnBarCode = 1;
    settings->EnPPID = 1;
    settings->EnBarCodeWWN = 1;
    Present(1);
    // Each answer holds one control character: a TAB, a CR LF pair, and DEL (0x7f).
    ui.answers = {InputBoxAnswer{"KV\t01", ""}, InputBoxAnswer{"PP\r\nID", ""},
                  InputBoxAnswer{std::string("WW\x7f") + "N", ""}};
    Refresh();
    EXPECT_STREQ(ports[0].SerialNumber, "");
    EXPECT_STREQ(ap->BarcodeSn[0], "");
    EXPECT_STREQ(ports[0].Ppid, "");
    EXPECT_STREQ(ports[0].Wwn, "");
    // One message per refused field; the last names the WWN because the WWN box opens last.
    EXPECT_EQ(ui.messageCount, 3);
    EXPECT_EQ(ui.lastText,
              "The WWN or UID holds a control character (TAB, CR, LF or another) "
              "and is refused.");

    // The SN and PPID box refuses both when either is unclean.
    ui.answers = {InputBoxAnswer{"KV01", "PP\nID"}};
    // OpenInputBox returns false when the answer is refused and true when it is stored.
    EXPECT_FALSE(OpenInputBox(kInputSnPpid, 0, ui, state, *ap, ports));
    EXPECT_STREQ(ports[0].SerialNumber, "");
    EXPECT_NE(ui.lastText.find("Customer P/N(PPID)"), std::string::npos) << ui.lastText;
    ui.answers = {InputBoxAnswer{"KV01", "PPID"}};
    EXPECT_TRUE(OpenInputBox(kInputSnPpid, 0, ui, state, *ap, ports));
    EXPECT_STREQ(ports[0].SerialNumber, "KV01");
    EXPECT_STREQ(ports[0].Ppid, "PPID");
}

TEST_F(OperatorInput, AutoExecuteAfterInput) {
    settings->EnBarCode = 1;
    settings->EnAutoExecuteAfterInputSn = 1;
    Present(1);
    std::strcpy(ports[0].SerialNumber, "DONE");
    // The serial number is already filled, so no box opens and AutoExecute stays unset.
    EXPECT_FALSE(Refresh());  // nothing asked
    EXPECT_FALSE(ap->AutoExecute);

    ports[0].SerialNumber[0] = '\0';
    EXPECT_TRUE(Refresh());  // asked (even cancelled)
    EXPECT_TRUE(ap->AutoExecute);
}

TEST_F(OperatorInput, AdvanceScanHandsTheScannedNumberToNewDrives) {
    settings->EnBarCode = 1;
    settings->BarCodeInputMode = 1;
    settings->BarCodeInputMaxCnt = 4;
    // In advance-scan mode the number scanned earlier is waiting in AdvanceSn. It goes to port 0,
    // which lacks one. Port 1 keeps KEEP, and the prompt with port -1 then stores the next scan in
    // AdvanceSn.
    std::strcpy(state.AdvanceSn, "ADV-0001");
    Present(2);
    std::strcpy(ports[1].SerialNumber, "KEEP");
    ui.answers = {InputBoxAnswer{"ADV-0002", ""}};
    Refresh();

    EXPECT_STREQ(ports[0].SerialNumber, "ADV-0001");
    EXPECT_STREQ(ap->BarcodeSn[0], "ADV-0001");
    EXPECT_STREQ(ports[1].SerialNumber, "KEEP");
    ASSERT_EQ(ui.requests.size(), 1u);  // the scan prompt for the next drive
    EXPECT_EQ(ui.requests[0].caption, "Please Input the SN");
    EXPECT_EQ(ui.requests[0].port, -1);
    EXPECT_STREQ(state.AdvanceSn, "ADV-0002");
    EXPECT_FALSE(state.SnPending);
}

TEST_F(OperatorInput, AdvanceScanPromptFollowsTheDriveCount) {
    settings->EnBarCode = 1;
    settings->BarCodeInputMode = 1;
    settings->BarCodeInputMaxCnt = 4;
    for (int present = 0; present <= 5; ++present) {
        ui.requests.clear();
        Present(present);
        for (auto& port : ports)
            std::strcpy(port.SerialNumber, "X");
        Refresh();
        // With BarCodeInputMaxCnt 4, the prompt appears for 0 to 3 drives present and not for 4 or
        // 5.
        const bool asked = present < 4;
        EXPECT_EQ(ui.requests.size(), asked ? 1u : 0u) << present << " drives";
    }

    // A run in advance-scan mode holds the prompt back until no drive is found.
    NoteRunStarted(*settings, state);
    ui.requests.clear();
    Present(2);
    Refresh();
    EXPECT_TRUE(ui.requests.empty());
    Present(0);
    Refresh();
    EXPECT_EQ(ui.requests.size(), 1u);
    EXPECT_FALSE(state.AdvanceScanSuppressed);
    Present(2);
    Refresh();
    EXPECT_EQ(ui.requests.size(), 2u);
}

TEST(OperatorInputModes, AdvanceScanModeFromTheSwitches) {
    struct Case {
        std::uint8_t barCode, ppid;
        int mode;
    };
    // Only EnBarCode equal to 1 counts as on; 2 acts as off, so {2, 1} yields the PPID-only mode.
    const Case cases[] = {{1, 0, kInputSn}, {0, 1, kInputPpid}, {1, 1, kInputSnPpid},
                          {0, 0, 0},        {2, 0, 0},          {2, 1, kInputPpid}};
    for (const Case& c : cases) {
        auto settings = std::make_unique<SettingsBlock>();
        settings->EnBarCode = c.barCode;
        settings->EnPPID = c.ppid;
        EXPECT_EQ(AdvanceScanMode(*settings), c.mode) << int{c.barCode} << int{c.ppid};
    }
}

TEST_F(OperatorInput, SerialAndPpidBoxStoresBothFields) {
    // Port -1 builds the advance box; its answer goes to AdvanceSn and AdvancePpid, and the
    // 30-character PPID is cut to 23.
    const InputBoxRequest advance = MakeInputBoxRequest(kInputSnPpid, -1);
    EXPECT_EQ(advance.caption, "Please Input the SN and PPID");
    EXPECT_TRUE(advance.secondVisible);
    EXPECT_EQ(advance.secondLabel, "Customer P/N(PPID)");
    EXPECT_EQ(advance.secondMaxLength, 23u);
    ApplyInputBoxAnswer(advance, {"ADV-SN", std::string(30, 'P')}, state, *ap, ports);
    EXPECT_STREQ(state.AdvanceSn, "ADV-SN");
    EXPECT_EQ(std::string(state.AdvancePpid), std::string(23, 'P'));

    const InputBoxRequest perPort = MakeInputBoxRequest(kInputSnPpid, 4);
    EXPECT_EQ(perPort.caption, "Please Input the SN and PPID(Port5)");
    ApplyInputBoxAnswer(perPort, {"SN5", "PPID5"}, state, *ap, ports);
    EXPECT_STREQ(ports[4].SerialNumber, "SN5");
    EXPECT_STREQ(ap->BarcodeSn[4], "SN5");
    EXPECT_STREQ(ports[4].Ppid, "PPID5");
    EXPECT_STREQ(ap->BarcodePpid[4], "PPID5");
    // Both boxes together leave four log lines, the last being port 5's PPID.
    EXPECT_EQ(debugger.lines.size(), 4u);
    EXPECT_EQ(debugger.lines[3], "######### - PPID is PPID5\r\n");

    // A port outside the tables stores nothing.
    ApplyInputBoxAnswer(MakeInputBoxRequest(kInputSn, kMaxPorts), {"X", ""}, state, *ap, ports);
    EXPECT_STREQ(state.AdvanceSn, "ADV-SN");
}

}  // namespace
}  // namespace kv
