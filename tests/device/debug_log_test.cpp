/*
 * Tests for OutputDbgMsg and DbgTrace. Every message goes to the platform's debugger channel, and
 * OutputDbgMsg also writes it to DbgMsg.txt in the device folder while SetDebugLogToFile is on.
 * The fixture wires a DeviceContext to a recording platform and a temporary folder, so each test
 * can read back both copies: the recorder's lines and the file's raw bytes. The last tests cover
 * concurrent writers, one through the named mutex shared by name and one through two child
 * processes.
 */
#include "device/debug_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "device/device_context.h"
#include "platform/named_mutex.h"
#include "platform/platform.h"
#include "support/child_process.h"
#include "support/temp_folder.h"

namespace kv {
namespace {

// Keeps what reaches the debugger channel.
class DebuggerRecorder : public platform::Platform {
  public:
    platform::Clock& clock() override { return platform::HostPlatform().clock(); }
    platform::LocalTime Now() override { return {}; }
    // Locked because in FileWriteWaitsForTheDbgAcessMutex a writer thread records here while the
    // main thread polls lines().
    void DebuggerOutput(const char* text) override {
        std::lock_guard<std::mutex> hold(mutex_);
        lines_.emplace_back(text);
    }
    std::string ExecutableFolder() override { return "/"; }
    bool IsOnNetworkDrive(const std::string&) override { return false; }
    bool IsCapsLockOn() override { return false; }
    void ToggleCapsLock() override {}

    // Returns a copy taken under the lock, so callers can iterate it while another thread keeps
    // appending.
    std::vector<std::string> lines() {
        std::lock_guard<std::mutex> hold(mutex_);
        return lines_;
    }

  private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

// Binary mode keeps "\r\n" and a lone "\r" byte for byte. A missing file fails to open and yields
// an empty string.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs in a folder of its own, with its own lock folder and a recording
// debugger channel; the file setting starts off.
class DebugLogTest : public ::testing::Test {
  protected:
    bool LogExists() const { return std::filesystem::exists(folder_.File("DbgMsg.txt")); }
    std::string Log() const { return ReadAll(folder_.File("DbgMsg.txt")); }

    DebuggerRecorder debugger_;
    test::ScopedLockFolder locks_;
    test::TempFolder folder_{"kv_dbglog"};
    // Declared after debugger_ and folder_ because members are built in declaration order, and the
    // context takes references to both.
    DeviceContext device_{debugger_, folder_.path()};
};

TEST_F(DebugLogTest, SettingOffSendsToDebuggerOnly) {
    // The setting starts off in a fresh folder.
    EXPECT_FALSE(DebugLogToFileOn(device_));
    // Formatted printf-style, so "%s" and "%d" become "FAILED(VC_SYS_ReadReg) port 7\r\n" in the
    // one debugger line.
    OutputDbgMsg(device_, "FAILED(%s) port %d\r\n", "VC_SYS_ReadReg", 7);
    EXPECT_EQ(debugger_.lines(), std::vector<std::string>{"FAILED(VC_SYS_ReadReg) port 7\r\n"});
    EXPECT_FALSE(LogExists());
}

TEST_F(DebugLogTest, SettingOnAppendsExactlyTheFormattedBytes) {
    SetDebugLogToFile(device_, true);
    // Line ends pass untranslated; an empty message adds nothing.
    const char* const messages[] = {"first\r\n", "lone LF\n", "", "CR only\r"};
    // Grows with each message, so each check shows the file gained exactly that message's bytes
    // and nothing for the empty one.
    std::string expected;
    for (const char* message : messages) {
        SCOPED_TRACE(message);
        OutputDbgMsg(device_, "%s", message);
        expected += message;
        EXPECT_EQ(Log(), expected);
    }
    // Worked: 12 gives "12", "%%" gives "%", and 0xBEEF with "%04X" gives "BEEF", which is already
    // four digits and needs no padding.
    OutputDbgMsg(device_, "%d%%|%s|%04X\r\n", 12, "ab", 0xBEEF);
    EXPECT_EQ(Log(), expected + "12%|ab|BEEF\r\n");
    // Five lines, the four messages plus this one, so the empty message still reaches the debugger
    // as an entry of its own.
    EXPECT_EQ(debugger_.lines().size(), std::size(messages) + 1);
}

TEST_F(DebugLogTest, LongMessageKeepsItsFirst1023Characters) {
    SetDebugLogToFile(device_, true);
    std::string message;
    // Cycling a..z over 2000 characters makes a cut at any length visible in the compared text.
    for (int i = 0; i < 2000; ++i) {
        message += static_cast<char>('a' + i % 26);
    }
    OutputDbgMsg(device_, "%s", message.c_str());
    // The file and the debugger copy are cut at the same 1023 characters.
    EXPECT_EQ(Log(), message.substr(0, 1023));
    ASSERT_EQ(debugger_.lines().size(), 1u);
    EXPECT_EQ(debugger_.lines()[0], message.substr(0, 1023));
}

TEST_F(DebugLogTest, DeletedFileIsCreatedAgain) {
    SetDebugLogToFile(device_, true);
    OutputDbgMsg(device_, "one\r\n");
    ASSERT_TRUE(LogExists());
    // The file is removed between two writes, so the second write must create it anew holding only
    // its own message.
    std::filesystem::remove(folder_.File("DbgMsg.txt"));
    OutputDbgMsg(device_, "two\r\n");
    EXPECT_EQ(Log(), "two\r\n");
}

TEST_F(DebugLogTest, UnopenableFileLosesOnlyTheFileCopy) {
    SetDebugLogToFile(device_, true);
    // A directory in the file's place makes the open fail.
    std::filesystem::create_directory(folder_.File("DbgMsg.txt"));  // cannot open as a file
    OutputDbgMsg(device_, "lost\r\n");
    EXPECT_EQ(debugger_.lines(), std::vector<std::string>{"lost\r\n"});
    // Once the path is free again, the next message is written, so the earlier failure does not
    // keep the file copy off.
    std::filesystem::remove(folder_.File("DbgMsg.txt"));
    OutputDbgMsg(device_, "kept\r\n");
    EXPECT_EQ(Log(), "kept\r\n");
}

TEST_F(DebugLogTest, FileWriteWaitsForTheDbgAcessMutex) {
    SetDebugLogToFile(device_, true);
    // Opens the mutex the log writer uses, found by its name, and holds it so the file step must
    // wait.
    platform::NamedMutex dbgAccess("DBGAcess");
    dbgAccess.lock();
    std::thread writer([this] { OutputDbgMsg(device_, "after release\r\n"); });
    // The writer gets its debugger copy out, then waits for the mutex.
    while (debugger_.lines().empty()) {
        std::this_thread::yield();
    }
    // A 50 ms grace period, so a writer that skipped the mutex would most likely have created the
    // file by the check.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(LogExists()) << "written while another holder had DBGAcess";
    dbgAccess.unlock();
    writer.join();
    EXPECT_EQ(Log(), "after release\r\n");
}

TEST_F(DebugLogTest, TwoProcessesWriteWholeMessages) {
    SetDebugLogToFile(device_, true);
    // Each message is 1000 letters plus "\r\n", that is 1002 bytes.
    constexpr int kMessages = 300;
    constexpr std::size_t kBody = 1000;  // with "\r\n", close to the message limit
    auto writer = [&](char letter) {
        // Each child runs in its own process and writes through device_. letter is captured by
        // value, so each child keeps its own letter.
        return [this, letter](test::ChildProcess&) {
            const std::string body(kBody, letter);
            for (int i = 0; i < kMessages; ++i) {
                OutputDbgMsg(device_, "%s\r\n", body.c_str());
            }
            return 0;
        };
    };
    test::ChildProcess first(writer('A'));
    test::ChildProcess second(writer('B'));
    ASSERT_TRUE(first.started());
    ASSERT_TRUE(second.started());
    EXPECT_EQ(first.Wait(), 0);
    EXPECT_EQ(second.Wait(), 0);

    const std::string log = Log();
    // Worked: 2 × 300 × 1002 = 601200 bytes, so a lost or doubled message changes the size.
    ASSERT_EQ(log.size(), 2 * kMessages * (kBody + 2));
    int counts[2] = {0, 0};
    // Walks in 1002-byte strides. Each stride must be one letter repeated and then CRLF, so
    // interleaved writes would show up as a mixed block.
    for (std::size_t at = 0; at < log.size(); at += kBody + 2) {
        const char letter = log[at];
        ASSERT_TRUE(letter == 'A' || letter == 'B') << "at byte " << at;
        ASSERT_EQ(log.compare(at, kBody + 2, std::string(kBody, letter) + "\r\n"), 0)
            << "message at byte " << at << " is not whole";
        // 'A' counts at index 0 and 'B' at index 1.
        ++counts[letter - 'A'];
    }
    EXPECT_EQ(counts[0], kMessages);
    EXPECT_EQ(counts[1], kMessages);
}

TEST_F(DebugLogTest, TraceLineGoesToTheDebuggerOnly) {
    SetDebugLogToFile(device_, true);
    const std::string longText(300, 'x');
    struct Case {
        const char* msg;
        std::string line;
    };
    // A null message and an empty one both give a bare newline. For the long text, 258 x's plus
    // the newline make 259 characters, leaving the terminator within 260 bytes.
    const Case cases[] = {
        {"Format FAT32", "Format FAT32\n"},
        {"", "\n"},
        {nullptr, "\n"},
        {longText.c_str(), std::string(258, 'x') + "\n"},  // cut so the line fits 260 bytes
    };
    for (const Case& c : cases) {
        // DbgTrace adds the newline itself.
        DbgTrace(device_, c.msg);
        EXPECT_EQ(debugger_.lines().back(), c.line);
    }
    // Trace lines never reach the file, even with the file setting on.
    EXPECT_FALSE(LogExists());
}

}  // namespace
}  // namespace kv
