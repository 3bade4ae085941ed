/*
 * Tests the identity record, a text record that holds the serial number and UID, the values the
 * settings file held when it was written, and a list of reuse numbers. The record is written as a
 * [IdentityRecord] heading, one Key=value line each ending in CRLF, and a closing Check line.
 * Format and Parse are checked as a round trip and for how they refuse values or text.
 * ApplyIdentityRecord is checked for when the record wins over a SettingsBlock and ReuseSnList,
 * MakeIdentityRecord for what it takes from them, and Write/ReadIdentityRecord for replacing the
 * file whole.
 */
#include "run/identity_record.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/file_system.h"
#include "support/temp_folder.h"
#include "support/whole_file.h"

namespace kv {
namespace {

// Computes the zlib CRC-32 of the bytes, seeded with crc32(0, Z_NULL, 0), and prints it as eight
// upper-case hex digits, so a test can give a hand-made body a Check line that Parse accepts.
std::string Crc(const std::string& bytes) {
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.data()),
                            static_cast<uInt>(bytes.size()));
    // Eight hex digits and the terminator fit easily in 16 chars.
    char text[16];
    std::snprintf(text, sizeof text, "%08lX", static_cast<unsigned long>(crc));
    return text;
}

// A record with every field set and two reuse numbers. The file values (…0001) differ from the
// current ones (…0004), so the apply test can tell which side won.
IdentityRecord Sample() {
    IdentityRecord r;
    r.fileSerialNum = "KV5100000001";
    r.fileUid = "000000001";
    r.serialNum = "KV5100000004";
    r.uid = "000000004";
    r.reuse = {"KV5100000002", "OLD-7"};
    return r;
}

TEST(IdentityRecord, TextReadsBackAsWritten) {
    std::string text;
    std::string reason;
    ASSERT_TRUE(FormatIdentityRecord(Sample(), text, reason)) << reason;
    // rfind at position 0 is a prefix test: the heading comes first, then SettingsSerialNum, with
    // CRLF line ends.
    EXPECT_EQ(text.rfind("[IdentityRecord]\r\nSettingsSerialNum=KV5100000001\r\n", 0), 0U) << text;
    // Reuse numbers are written in list order, one Reuse line each, directly before the Check
    // line.
    EXPECT_NE(text.find("\r\nReuse=KV5100000002\r\nReuse=OLD-7\r\nCheck="), std::string::npos);
    IdentityRecord back;
    ASSERT_TRUE(ParseIdentityRecord(text, back, reason)) << reason;
    EXPECT_EQ(back, Sample());

    // Empty values and an empty list are a record too.
    IdentityRecord empty;
    // The text from the first round trip is overwritten here, so this pass is checked on its own.
    ASSERT_TRUE(FormatIdentityRecord(empty, text, reason)) << reason;
    ASSERT_TRUE(ParseIdentityRecord(text, back, reason)) << reason;
    EXPECT_EQ(back, empty);
}

// Each case spoils one field of Sample; Format must refuse it with exactly that reason. The limits
// shown are 21 characters for SerialNum (22 is refused) and 11 for SettingsUID (12 is refused),
// and a line break is refused in any value, even a lone \n in a reuse number.
TEST(IdentityRecord, ValuesTheRecordCannotHoldAreRefusedWhenWriting) {
    struct Case {
        const char* what;
        void (*edit)(IdentityRecord&);
        const char* reason;
    };
    const Case cases[] = {
        {"line break", [](IdentityRecord& r) { r.serialNum = "KV51\r\nUID=1"; },
         "the value of SerialNum holds a line break"},
        {"long serial", [](IdentityRecord& r) { r.serialNum = std::string(22, '1'); },
         "the value of SerialNum is longer than 21 characters"},
        {"long uid", [](IdentityRecord& r) { r.fileUid = std::string(12, '1'); },
         "the value of SettingsUID is longer than 11 characters"},
        {"reuse break", [](IdentityRecord& r) { r.reuse.push_back("A\nB"); },
         "the value of Reuse holds a line break"},
    };
    for (const Case& c : cases) {
        IdentityRecord r = Sample();
        c.edit(r);
        // The sentinel shows that a refused write does not touch the output text.
        std::string text = "untouched";
        std::string reason;
        EXPECT_FALSE(FormatIdentityRecord(r, text, reason)) << c.what;
        EXPECT_EQ(reason, c.reason) << c.what;
        EXPECT_EQ(text, "untouched") << c.what;
    }
}

// Whatever is wrong with a record, it is refused as a whole with the line
// named: a damaged record must never be half taken.
TEST(IdentityRecord, ADamagedOrCutRecordIsRefused) {
    std::string good;
    std::string reason;
    ASSERT_TRUE(FormatIdentityRecord(Sample(), good, reason));
    // Offset of the Check line, used below to cut the record just before it.
    const std::size_t check = good.find("Check=");
    struct Case {
        std::string text;
        const char* reason;
    };
    std::string flipped = good;
    // Offset 11 is the last of the twelve characters of the first "KV5100000004", the SerialNum
    // value. Changing it to '5' alters the body, so the stored check no longer matches.
    flipped[good.find("KV5100000004") + 11] = '5';
    const Case cases[] = {
        {"", "line 1: the check line is missing (the record is cut)"},
        {good.substr(0, good.size() - 1), "line 8: the line does not end (the record is cut)"},
        {good.substr(0, check), "line 8: the check line is missing (the record is cut)"},
        {flipped, "line 8: the check does not match the record (the record is damaged)"},
        {"[Other]\r\n" + good.substr(good.find("\r\n") + 2),
         "line 1: the record does not start with [IdentityRecord]"},
        {good + "Reuse=X\r\n", "line 8: lines follow the check"},
        {"[IdentityRecord]\r\nSerial\r\n", "line 2: no \"=\" in the line"},
        {"[IdentityRecord]\r\nNext=1\r\n", "line 2: unknown key Next"},
        {"[IdentityRecord]\r\nUID=1\r\nUID=2\r\n", "line 3: UID appears twice"},
        {"[IdentityRecord]\r\nUID=123456789012\r\n", "line 2: UID is too long"},
        {"[IdentityRecord]\r\nReuse=\r\n", "line 2: a reuse number is empty or too long"},
    };
    for (const Case& c : cases) {
        // r starts as Sample so that the last check can show a refused parse leaves its output as
        // it was.
        IdentityRecord r = Sample();
        EXPECT_FALSE(ParseIdentityRecord(c.text, r, reason)) << c.text;
        EXPECT_EQ(reason, c.reason) << c.text;
        EXPECT_EQ(r, Sample()) << "a refused record changes nothing";
    }

    // A record without one of its numbers is no record, even with a sound check.
    const std::string body = "[IdentityRecord]\r\nSerialNum=A\r\nUID=B\r\n";
    IdentityRecord r;
    EXPECT_FALSE(ParseIdentityRecord(body + "Check=" + Crc(body) + "\r\n", r, reason));
    EXPECT_EQ(reason, "line 4: a number of the record is missing");
}

// Each case sets what the settings file now holds. The serial number and the UID are decided
// separately: each takes the record's value only while the block still holds the value the record
// says the file had. In every case the reuse list is replaced by the record's list, dropping
// "STALE", with NextIndex reset to 0.
TEST(IdentityRecord, TheRecordWinsOnlyOverValuesTheFileHeldWhenItWasWritten) {
    struct Case {
        const char* fileSerial;
        const char* fileUid;
        const char* serial;  // after the record is applied
        const char* uid;
    };
    const Case cases[] = {
        // The run's save never came (killed, full disk): the record's numbers.
        {"KV5100000001", "000000001", "KV5100000004", "000000004"},
        // Saved at the end of the run: the file and the record agree.
        {"KV5100000004", "000000004", "KV5100000004", "000000004"},
        // An operator set a new serial number since; the UID was not touched.
        {"NEW000000001", "000000001", "NEW000000001", "000000004"},
        // ... or only a new UID.
        {"KV5100000001", "000000777", "KV5100000004", "000000777"},
    };
    for (const Case& c : cases) {
        SettingsBlock block;
        std::snprintf(block.SerialNum, sizeof block.SerialNum, "%s", c.fileSerial);
        std::snprintf(block.UID, sizeof block.UID, "%s", c.fileUid);
        ReuseSnList list;
        list.Count = 1;
        list.NextIndex = 1;
        std::snprintf(list.Numbers[0], sizeof list.Numbers[0], "STALE");
        ApplyIdentityRecord(Sample(), block, list);
        EXPECT_STREQ(block.SerialNum, c.serial) << c.fileSerial << " " << c.fileUid;
        EXPECT_STREQ(block.UID, c.uid) << c.fileSerial << " " << c.fileUid;
        ASSERT_EQ(list.Count, 2);
        EXPECT_EQ(list.NextIndex, 0);
        EXPECT_STREQ(list.Numbers[0], "KV5100000002");
        EXPECT_STREQ(list.Numbers[1], "OLD-7");
    }
}

// The current numbers come from the block and the file numbers from the arguments. The reuse list
// takes the list's entries from NextIndex on, leaving out any that holds a line break.
TEST(IdentityRecord, MadeFromTheNumbersNotYetHandedOut) {
    SettingsBlock block;
    std::snprintf(block.SerialNum, sizeof block.SerialNum, "KV5100000009");
    std::snprintf(block.UID, sizeof block.UID, "000000009");
    ReuseSnList list;
    const char* numbers[] = {"GONE", "KEEP-1", "BAD\r\nLINE", "KEEP-2"};
    for (const char* n : numbers)
        std::snprintf(list.Numbers[list.Count++], sizeof list.Numbers[0], "%s", n);
    list.NextIndex = 1;  // "GONE" was handed out by this run
    const IdentityRecord r = MakeIdentityRecord(block, list, "KV5100000001", "000000001");
    EXPECT_EQ(r.serialNum, "KV5100000009");
    EXPECT_EQ(r.uid, "000000009");
    EXPECT_EQ(r.fileSerialNum, "KV5100000001");
    EXPECT_EQ(r.fileUid, "000000001");
    // A number the record cannot hold is left out: lost for reuse, never given twice.
    EXPECT_EQ(r.reuse, (std::vector<std::string>{"KEEP-1", "KEEP-2"}));
}

// Replacing the file is checked across one cycle: a missing file is reported as missing, a written
// record reads back equal, and a failed replacement keeps the old record. A file of 9000 bytes and
// a folder at the path are each refused as neither ok nor missing.
TEST(IdentityRecord, FileIsReplacedWholeAndReadBack) {
    test::TempFolder folder{"kv_identity"};
    const std::string path = folder.File(kIdentityRecordFile);
    IdentityRecord r;
    EXPECT_TRUE(ReadIdentityRecord(path, r).missing);

    std::string error;
    ASSERT_TRUE(WriteIdentityRecord(path, Sample(), error)) << error;
    IdentityRecordRead read = ReadIdentityRecord(path, r);
    ASSERT_TRUE(read.ok) << read.reason;
    EXPECT_EQ(r, Sample());

    // A failed replacement leaves the old record as it was.
    IdentityRecord next = Sample();
    next.serialNum = "KV5100000007";
    // Failing the first rename with ENOSPC makes the write fail while the old content survives, so
    // the new record only takes the file's place through that rename.
    platform::ArmFileFault(platform::FileCall::kRename, 1, platform::FileFaultAction::kFail,
                           ENOSPC);
    EXPECT_FALSE(WriteIdentityRecord(path, next, error));
    // Disarmed before the reads below so that they see no injected fault.
    platform::DisarmFileFaults();
    EXPECT_NE(error.find(path), std::string::npos) << error;
    ASSERT_TRUE(ReadIdentityRecord(path, r).ok);
    EXPECT_EQ(r, Sample());

    // A folder or a file far too long for a record is refused, not taken.
    test::WriteWholeFile(path, std::string(9000, 'x'));
    // 9000 bytes is past what a record may be, so the read stops with a reason rather than taking
    // the text.
    read = ReadIdentityRecord(path, r);
    EXPECT_FALSE(read.ok || read.missing);
    EXPECT_EQ(read.reason, "the file is longer than a record");
    std::filesystem::remove(path);
    std::filesystem::create_directory(path);
    read = ReadIdentityRecord(path, r);
    EXPECT_FALSE(read.ok || read.missing);
    EXPECT_EQ(read.reason, "the file cannot be read: is a folder");
}

}  // namespace
}  // namespace kv
