#include <gtest/gtest.h>

#include <string>

#include "cli/cli_station_folder.h"
#include "support/run_tool.h"

namespace kv {
namespace {

using CliRunOperator = test::CliStationFolder;

// A locked station that asks for a title, a work order and bar codes: the
// options fill each dialog, and what is missing ends the start or the run.
TEST_F(CliRunOperator, OptionsFillTheDialogsOfStartAndTheInputBoxes) {
    Init(2);
    SetKey("Setting", "MPVersion", "1");
    SetKey("Setting", "ShowTitle", "1");
    SetKey("Setting", "EnableWorkOrder", "1");
    SetKey("Setting", "EnBarCode", "1");
    SetKey("Setting", "EnOutputDbgMsg", "1");

    const test::CliResult noWorkOrder = RunIn("run --work-order WO17 --part-number PN-4");
    EXPECT_EQ(noWorkOrder.status, 3);
    EXPECT_NE(noWorkOrder.err.find("[Message] Input error"), std::string::npos) << noWorkOrder.err;
    EXPECT_EQ(noWorkOrder.out, "");

    const std::string workOrder = "--work-order WO17 --part-number PN-4 --week-code 2650 ";
    const test::CliResult locked = RunIn("run " + workOrder + "--special-mode");
    EXPECT_EQ(locked.status, 2);
    EXPECT_NE(locked.err.find("--special-mode refused: the settings lock is closed"),
              std::string::npos)
        << locked.err;
    const test::CliResult wrongPassword =
        RunIn("run " + workOrder + "--special-mode --password Tupelka");
    EXPECT_EQ(wrongPassword.status, 2);

    // Port 1's box has no answer and counts as cancelled: it gets the Title
    // form's number; port 2's box is answered.
    const test::CliResult produced =
        RunIn("run " + workOrder +
              "--title KVT000000100 --sn 2=KVB000000200 SingleExecuteResult CaptureAppImage");
    EXPECT_EQ(produced.status, 0) << produced.err;
    EXPECT_NE(produced.err.find("[Please Input the SN(Port1)] no answer: cancelled"),
              std::string::npos)
        << produced.err;
    EXPECT_NE(produced.err.find("[Please Input the SN(Port2)] Serial Number: KVB000000200"),
              std::string::npos);
    EXPECT_NE(produced.out.find("1\tKVT000000100\t000000001\tPass\t-\n"), std::string::npos)
        << produced.out;
    EXPECT_NE(produced.out.find("2\tKVB000000200\t000000002\tPass\t-\n"), std::string::npos);
    // The work order reaches the log rows of both logs; the window's image is
    // only named in the debug log.
    const std::string row = "\tWO17\tPN-4\t2650\tKVT000000100\t";
    EXPECT_NE(DailyLog().find(row), std::string::npos);
    EXPECT_NE(test::ReadWholeFile(StationFile("log/SingleExecuteResult.log")).find(row),
              std::string::npos);
    const std::string debugLog = test::ReadWholeFile(StationFile("DbgMsg.txt"));
    EXPECT_NE(debugLog.find("no window to capture, image "), std::string::npos) << debugLog;
    EXPECT_NE(debugLog.find("/log/Image_"), std::string::npos);

    // The right password opens the lock for special mode and its "RD" page
    // (START still wants distinct bar codes).
    const test::CliResult special =
        RunIn("run " + workOrder +
              "--sn 1=KVB1 --sn 2=KVB2 --special-mode --password tupelka --table get-def def.txt");
    EXPECT_EQ(special.status, 0) << special.err;
    EXPECT_NE(special.err.find("[Information] Enter Special mode"), std::string::npos);
    EXPECT_NE(special.err.find("] Get Def. Table O.K."), std::string::npos) << special.err;
}

TEST_F(CliRunOperator, BatchModeRepeatsTheRunAndItsControlsNeedIt) {
    Init(2);
    const test::CliResult noBatch = RunIn("run --repeat 2");
    EXPECT_EQ(noBatch.status, 2);
    EXPECT_NE(noBatch.err.find("--repeat refused: batch mode is off"), std::string::npos)
        << noBatch.err;

    SetKey("RDSetting", "EnBatchMode", "1");
    // The page's controls follow the settings lock like every other page.
    SetKey("Setting", "MPVersion", "1");
    for (const std::string option : {"--repeat", "--ignore-error"}) {
        const test::CliResult locked =
            RunIn("run " + option + (option == "--repeat" ? " 2" : " enable"));
        EXPECT_EQ(locked.status, 2);
        EXPECT_NE(locked.err.find(option + " refused: the settings lock is closed"),
                  std::string::npos)
            << locked.err;
        EXPECT_EQ(locked.out, "");
    }
    const test::CliResult batch =
        RunIn("run --password tupelka --repeat 2 --ignore-error disable AutoExecuteQuit");
    EXPECT_EQ(batch.status, 0) << batch.err;
    EXPECT_NE(batch.err.find("Batch Mode Round 2"), std::string::npos) << batch.err;
    EXPECT_EQ(batch.err.find("Batch Mode Round 3"), std::string::npos);
    // The second round produced the drives again with the next numbers.
    EXPECT_NE(batch.out.find("1\tKV5100000003\t000000003\tPass\t-\n"), std::string::npos)
        << batch.out;
    EXPECT_NE(batch.out.find("Yield\t4 / 4\n"), std::string::npos);
}

}  // namespace
}  // namespace kv

namespace kv {
namespace {

TEST_F(CliRunOperator, AnInputBoxWithoutAnOptionIsTypedOnTheTerminal) {
    Init(1);
    SetKey("Setting", "EnBarCode", "1");
    // `script` gives the station a terminal; what is piped into it is typed.
    const std::string command = "KV_LOCK_DIR=" + test::ShellQuote(locks.path()) + " " +
                                test::ShellQuote(KV_CLI_PATH) + " --dir " +
                                test::ShellQuote(Station()) + " run";
    const test::ToolResult typed = test::RunTool("printf 'KVTYPED0001\\n' | script -qec " +
                                                 test::ShellQuote(command) + " /dev/null");
    EXPECT_EQ(typed.exitCode, 0) << typed.output;
    EXPECT_NE(typed.output.find("[Please Input the SN(Port1)] Serial Number: "), std::string::npos)
        << typed.output;
    EXPECT_NE(typed.output.find("1\tKVTYPED0001\t000000001\tPass\t-"), std::string::npos);
}

}  // namespace
}  // namespace kv
