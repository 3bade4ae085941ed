// Reading a defect-table text back. The drive's defect table decides which
// blocks the firmware never uses, so a text that is mistyped, cut short or
// made for another flash must never reach a drive: the reader checks every
// record against the geometry and builds the page set privately, handing it
// over only when the whole text is sound.
#include <cstring>
#include <iterator>
#include <vector>

#include "firmware/byte_layout.h"
#include "firmware/defect_table.h"
#include "firmware/table_signatures.h"
#include "platform/file_system.h"

namespace kv {
namespace {

// Parses the text in one forward pass with the cursor pos_ and builds the channel slices into a
// private vector. channel_, bank_ and at_ track where the next entry goes, and the first fault
// stops the pass with a line-numbered message.
class TableTextReader {
  public:
    TableTextReader(std::string_view text, const DefectTableGeometry& g, int formatCode)
        : text_(text), g_(g), formatCode_(formatCode) {}

    // Zero-fills one slice per channel, reads the version line, then dispatches each record on its
    // first letter after skipping blanks and line ends. The last channel is closed only after the
    // loop and the channel count is checked last, so channels 0 and 1 on a 4-channel geometry fail
    // at the end.
    bool Read(std::vector<std::uint8_t>& pageSet) {
        pageSet.assign(g_.PageBytes * static_cast<std::size_t>(g_.Channels), 0);
        page_ = &pageSet;
        if (!ReadVersion()) {
            return false;
        }
        while (true) {
            SkipSpace(true);
            if (pos_ >= text_.size()) {
                break;
            }
            const char kind = text_[pos_];
            const bool ok = kind == 'C'   ? ReadChannel()
                            : kind == 'B' ? ReadBank()
                            : kind == 'U' ? ReadDefect()
                                          : Fail("unexpected character");
            if (!ok) {
                return false;
            }
        }
        if (!CloseChannel()) {
            return false;
        }
        if (channel_ + 1 != g_.Channels) {
            return Fail("the table ends before channel " + std::to_string(channel_ + 1));
        }
        return true;
    }

    const std::string& error() const { return error_; }

  private:
    bool Fail(const std::string& what) {
        int line = 1;
        for (std::size_t i = 0; i < pos_ && i < text_.size(); ++i) {
            if (text_[i] == '\n') {
                ++line;
            }
        }
        error_ = "line " + std::to_string(line) + ": " + what;
        return false;
    }

    // Spaces and tabs are always skipped, but line ends only when asked, which keeps a record's
    // fields on one line.
    void SkipSpace(bool lineBreaks) {
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            if (c == ' ' || c == '\t' || (lineBreaks && (c == '\r' || c == '\n'))) {
                ++pos_;
            } else {
                break;
            }
        }
    }

    bool Expect(std::string_view what) {
        if (text_.substr(pos_, what.size()) != what) {
            return Fail(std::string("\"") + std::string(what) + "\" expected");
        }
        pos_ += what.size();
        return true;
    }

    // Reads exactly one digit, 0..9; a two-digit field takes two calls.
    bool Decimal(int& value, const char* what) {
        if (pos_ >= text_.size() || text_[pos_] < '0' || text_[pos_] > '9') {
            return Fail(std::string(what) + " digit expected");
        }
        value = text_[pos_++] - '0';
        return true;
    }

    // Needs exactly four digits in either case. "00a1" gives 161, while "12" at the end of the
    // text fails on the missing third digit.
    bool Hex4(std::uint32_t& value) {
        value = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = pos_ < text_.size() ? text_[pos_] : '\0';
            int digit = -1;
            if (c >= '0' && c <= '9') {
                digit = c - '0';
            } else if (c >= 'A' && c <= 'F') {
                digit = c - 'A' + 10;
            } else if (c >= 'a' && c <= 'f') {
                digit = c - 'a' + 10;
            }
            if (digit < 0) {
                return Fail("four hexadecimal digits expected for the block");
            }
            value = value * 16 + static_cast<std::uint32_t>(digit);
            ++pos_;
        }
        return true;
    }

    // "V#" and two digits, optionally followed by "V#" and two digits.
    bool ReadVersion() {
        int high = 0;
        int low = 0;
        if (!Expect("V#") || !Decimal(high, "version") || !Decimal(low, "version")) {
            return false;
        }
        // Only the first pair sets version_: "V#21V#10" gives 21 and "V#10" alone gives 10. The
        // second pair is checked only for its digits.
        version_ = high * 10 + low;
        if (text_.substr(pos_, 2) == "V#") {
            pos_ += 2;
            if (!Decimal(high, "version") || !Decimal(low, "version")) {
                return false;
            }
        }
        const std::size_t before = pos_;
        SkipSpace(true);
        // Anything other than a blank or line end right after the version, as in "V#101", is a
        // fault; the end of the text is allowed.
        if (pos_ == before && pos_ < text_.size()) {
            return Fail("line end expected after the version");
        }
        return true;
    }

    // Keeps four bytes free behind every entry for the end entry CloseChannel writes. With
    // 512-byte pages an entry at offset 504 is accepted and moves at_ to 508, where the end entry
    // fills 508..511; a further entry fails.
    bool Put(const std::uint8_t entry[4]) {
        const std::size_t used = at_ + kDefectEntrySize;
        if (used + kDefectEntrySize > g_.PageBytes) {
            return Fail("channel " + std::to_string(channel_) + " holds more entries than a page");
        }
        std::memcpy(page_->data() + static_cast<std::size_t>(channel_) * g_.PageBytes + at_, entry,
                    kDefectEntrySize);
        at_ = used;
        return true;
    }

    // Requires every bank of the channel to have appeared, then writes the end entry at at_
    // without advancing it, since Put kept the room. With no channel at all it fails, so a text
    // holding only a version line is rejected.
    bool CloseChannel() {
        if (channel_ < 0) {
            return Fail("no channel in the table");
        }
        if (bank_ + 1 != g_.Banks) {
            return Fail("channel " + std::to_string(channel_) + " ends before bank " +
                        std::to_string(bank_ + 1));
        }
        const std::uint8_t end[4] = {kDefectEndMarker[0], kDefectEndMarker[1], 0, 0};
        std::memcpy(page_->data() + static_cast<std::size_t>(channel_) * g_.PageBytes + at_, end,
                    kDefectEntrySize);
        return true;
    }

    // Closes the previous channel before checking the new number, so its missing banks are
    // reported first. Numbers must run 0, 1, 2 without gaps and stay below Channels; the slice
    // then gets the defect-table signature, and entries start right after it.
    bool ReadChannel() {
        int digit = 0;
        if (!Expect("C#0") || !Decimal(digit, "channel")) {
            return false;
        }
        if (channel_ >= 0 && !CloseChannel()) {
            return false;
        }
        if (digit != channel_ + 1 || digit >= g_.Channels) {
            return Fail("channel " + std::to_string(digit) + " out of order or beyond " +
                        std::to_string(g_.Channels) + " channels");
        }
        channel_ = digit;
        bank_ = -1;
        std::uint8_t* slice = page_->data() + static_cast<std::size_t>(channel_) * g_.PageBytes;
        PutTableSignature(std::span<std::uint8_t>(slice, g_.PageBytes), kDefectTablePage);
        at_ = kTableSignatureSize;
        return true;
    }

    // Banks must run from 0 within each channel and stay below Banks; each becomes the entry FB A0
    // bank 0.
    bool ReadBank() {
        int digit = 0;
        if (channel_ < 0) {
            return Fail("bank before any channel");
        }
        if (!Expect("B#0") || !Decimal(digit, "bank")) {
            return false;
        }
        if (digit != bank_ + 1 || digit >= g_.Banks) {
            return Fail("bank " + std::to_string(digit) + " out of order or beyond " +
                        std::to_string(g_.Banks) + " banks");
        }
        bank_ = digit;
        const std::uint8_t marker[4] = {kDefectBankMarker[0], kDefectBankMarker[1],
                                        static_cast<std::uint8_t>(digit), 0};
        return Put(marker);
    }

    bool Separator() {
        SkipSpace(false);
        if (!Expect(",")) {
            return false;
        }
        SkipSpace(false);
        return true;
    }

    // Reads "U # block , die plane , kind" with optional blanks around the marks, so "U#0012,31,9"
    // is block 18, die 3, plane 1, kind 9. Block, die and plane are checked against the geometry;
    // any digit is accepted as the kind.
    bool ReadDefect() {
        if (bank_ < 0) {
            return Fail("bad block before any bank");
        }
        std::uint32_t block = 0;
        int die = 0;
        int plane = 0;
        int kind = 0;
        if (!Expect("U")) {
            return false;
        }
        SkipSpace(false);
        if (!Expect("#")) {
            return false;
        }
        SkipSpace(false);
        if (!Hex4(block) || !Separator() || !Decimal(die, "die") || !Decimal(plane, "plane") ||
            !Separator() || !Decimal(kind, "kind")) {
            return false;
        }
        if (block >= g_.Blocks) {
            return Fail("block " + std::to_string(block) + " beyond the " +
                        std::to_string(g_.Blocks) + " blocks of a chip enable");
        }
        if (die >= g_.Dies) {
            return Fail("die " + std::to_string(die) + " beyond " + std::to_string(g_.Dies) +
                        " dies");
        }
        if (plane > 1) {
            return Fail("plane " + std::to_string(plane) + " beyond 2 planes");
        }
        // A dropped entry takes no room in the slice, so it cannot make the channel overflow.
        if (version_ == 21 && formatCode_ == 12 && kind != channel_) {
            return true;  // this format keeps only the entries of the channel's own kind
        }
        std::uint8_t entry[4] = {};
        PutLe16(entry, block);
        // Stores the die in the high nibble and the plane in the low one: die 3, plane 1 gives
        // 0x31.
        entry[2] = static_cast<std::uint8_t>(die * 16 + plane);
        entry[3] = static_cast<std::uint8_t>(kind);
        return Put(entry);
    }

    std::string_view text_;
    // The text and geometry are held by reference and must outlive the reader.
    const DefectTableGeometry& g_;
    int formatCode_ = 0;
    int version_ = 0;
    std::vector<std::uint8_t>* page_ = nullptr;
    std::size_t pos_ = 0;
    // Both stay -1 until the first channel or bank, and the order checks expect each new number to
    // be one more than these.
    int channel_ = -1;
    int bank_ = -1;
    // Byte offset of the next entry within the current channel's slice.
    std::size_t at_ = 0;
    std::string error_;
};

}  // namespace

// Rejects a geometry the text form cannot describe: channels and banks are capped at 8, and a page
// must hold the signature, a bank marker and the end entry. The table is built apart and copied
// only on success, so a failing text leaves pageSet as it was. Bytes past Channels x PageBytes are
// never written.
bool TextToDefectTable(std::string_view text, const DefectTableGeometry& geometry, int formatCode,
                       std::span<std::uint8_t> pageSet, std::string* error) {
    auto fail = [error](const std::string& what) {
        if (error != nullptr) {
            *error = what;
        }
        return false;
    };
    if (geometry.Channels < 1 || geometry.Channels > 8 || geometry.Banks < 1 ||
        geometry.Banks > 8 || geometry.Dies < 1 || geometry.Blocks == 0 ||
        geometry.PageBytes < kTableSignatureSize + 2 * kDefectEntrySize) {
        return fail("the flash configuration is not valid");
    }
    const std::size_t needed = geometry.PageBytes * static_cast<std::size_t>(geometry.Channels);
    if (pageSet.size() < needed) {
        return fail("the page set is smaller than one page on every channel");
    }
    TableTextReader reader(text, geometry, formatCode);
    std::vector<std::uint8_t> built;
    if (!reader.Read(built)) {
        return fail(reader.error());
    }
    std::memcpy(pageSet.data(), built.data(), needed);
    return true;
}

// An empty path fails before any read, and a failed read puts the platform's reason into the error
// text.
bool TextFileToDefectTable(const std::string& path, const DefectTableGeometry& geometry,
                           int formatCode, std::span<std::uint8_t> pageSet, std::string* error) {
    if (path.empty()) {
        if (error != nullptr) {
            *error = "no table file named";
        }
        return false;
    }
    std::string text;
    const platform::FileRead read = platform::ReadWholeFile(path, text);
    if (!read.ok) {
        if (error != nullptr) {
            *error = "cannot be read: " + read.reason;
        }
        return false;
    }
    return TextToDefectTable(text, geometry, formatCode, pageSet, error);
}

}  // namespace kv
