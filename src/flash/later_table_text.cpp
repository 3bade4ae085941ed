// The later-table text is read back in full and checked before anything of
// it reaches a drive: a table that names a wrong block would make the
// firmware retire a good block or use a bad one.
#include "flash/later_table_text.h"

#include <algorithm>
#include <set>
#include <utility>

#include "firmware/byte_layout.h"
#include "firmware/defect_table.h"
#include "firmware/table_signatures.h"

namespace kv {
namespace {

// Output is upper-case, while HexValue accepts either case.
constexpr char kHexDigits[] = "0123456789ABCDEF";

void AppendHex4(std::string& text, std::uint16_t value) {
    // Always four digits, most significant first: 0x01A gives "001A".
    for (int shift = 12; shift >= 0; shift -= 4) {
        text.push_back(kHexDigits[(value >> shift) & 0x0F]);
    }
}

// Returns -1 for any other character, including the '\0' that Peek gives at the end, so a number
// cut short by the end of text fails.
int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// Reads the text in one pass. expect_ steps Bank → Die → Block → Channel, and unit_ gathers the
// open unit until the next B record or the end moves it into the output. expected_ holds the
// current channel's count, and seen_ the bank and die pairs so far. The first fault stores its
// message in error_ and stops the read.
class LaterTextReader {
  public:
    LaterTextReader(std::string_view text, const LaterTableGeometry& g) : text_(text), g_(g) {}

    bool Read(LaterTableText& out) {
        SkipSpace();
        // A version is accepted only as the first record; a later 'V' reaches the default case.
        if (Peek() == 'V' && !ReadVersion()) {
            return false;
        }
        // Whitespace is skipped between records only, so "U#0456,4 U#0789,3" is accepted but "C#0
        // 0" is not.
        while (SkipSpace(), pos_ < text_.size()) {
            const char letter = text_[pos_];
            bool ok = false;
            switch (letter) {
                case 'B':
                    ok = ReadBank(out);
                    break;
                case 'D':
                    ok = ReadDie();
                    break;
                case 'S':
                    ok = ReadBlock();
                    break;
                case 'C':
                    ok = ReadChannel();
                    break;
                case 'T':
                    ok = ReadCount();
                    break;
                case 'U':
                    ok = ReadEntry();
                    break;
                default:
                    ok = Fail("unexpected character");
                    break;
            }
            if (!ok) {
                return false;
            }
        }
        // Closing at the end runs the count check of the last channel and keeps the last unit.
        return CloseUnit(out);
    }

    const std::string& error() const { return error_; }

  private:
    enum class Expect { Bank, Die, Block, Channel };

    // Returning '\0' past the end lets the callers' character tests fail without their own bounds
    // checks.
    char Peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }

    void SkipSpace() {
        while (pos_ < text_.size() && (text_[pos_] == '\r' || text_[pos_] == '\n' ||
                                       text_[pos_] == ' ' || text_[pos_] == '\t')) {
            ++pos_;
        }
    }

    // 1-based number of the line the reader is on.
    int LineNow() const {
        int line = 1;
        for (std::size_t i = 0; i < pos_ && i < text_.size(); ++i) {
            if (text_[i] == '\n') {
                ++line;
            }
        }
        return line;
    }

    bool Fail(const std::string& what) {
        error_ = "line " + std::to_string(LineNow()) + ": " + what;
        return false;
    }

    // The letter and "#".
    bool Tag(char letter) {
        // Both characters must exist; at the end of the text this fails.
        if (pos_ + 1 >= text_.size() || text_[pos_] != letter || text_[pos_ + 1] != '#') {
            return Fail(std::string("bad ") + letter + " record");
        }
        pos_ += 2;
        return true;
    }

    // Needs exactly `digits` digits, so "S#12" followed by a line end fails. Four digits at most
    // always fit in 32 bits.
    bool Hex(int digits, std::uint32_t& value) {
        value = 0;
        for (int i = 0; i < digits; ++i) {
            const int v = HexValue(Peek());
            if (v < 0) {
                return Fail("hexadecimal digit expected");
            }
            value = value * 16 + static_cast<std::uint32_t>(v);
            ++pos_;
        }
        return true;
    }

    bool Comma() {
        if (Peek() != ',') {
            return Fail("',' expected");
        }
        ++pos_;
        return true;
    }

    // "0" and one decimal digit below `limit`.
    bool SmallNumber(int limit, const char* what, int& value) {
        // The form is exactly "0" and one digit, and `limit` is exclusive. With 4 banks "03"
        // passes and "04" is out of range; limits above 10 still allow no more than 9.
        if (Peek() != '0') {
            return Fail(std::string(what) + " must be written as 0 and a digit");
        }
        ++pos_;
        const char c = Peek();
        if (c < '0' || c > '9' || c - '0' >= limit) {
            return Fail(std::string(what) + " out of range");
        }
        value = c - '0';
        ++pos_;
        return true;
    }

    bool ReadVersion() {
        std::uint32_t v = 0;
        if (!Tag('V') || !Hex(2, v)) {
            return false;
        }
        // The two hex digits are read as two decimal digits: "12" gives v = 0x12 and code 1 × 10 +
        // 2 = 12, while "1A" is refused because 10 > 9.
        const int code = static_cast<int>((v >> 4) * 10 + (v & 0x0F));
        if ((v >> 4) > 9 || (v & 0x0F) > 9 || !IsVersionedTableFormat(code)) {
            return Fail("unknown table version");
        }
        return true;
    }

    bool ReadBank(LaterTableText& out) {
        // A new B record first closes the previous unit, so that unit's last count is checked
        // before this bank starts.
        if (!CloseUnit(out)) {
            return false;
        }
        // Passes at the start of the text and after a closed unit, which leaves expect_ at
        // Channel.
        if (expect_ != Expect::Bank && expect_ != Expect::Channel) {
            return Fail("bank record before the previous block record");
        }
        int bank = 0;
        if (!Tag('B') || !SmallNumber(g_.Banks, "bank", bank)) {
            return false;
        }
        // A fresh unit drops the previous unit's channels.
        unit_ = LaterTableUnit{};
        unit_.Bank = bank;
        open_ = true;
        expect_ = Expect::Die;
        return true;
    }

    bool ReadDie() {
        if (expect_ != Expect::Die) {
            return Fail("die record out of place");
        }
        int die = 0;
        // A geometry with 0 dies still allows die 0.
        if (!Tag('D') || !SmallNumber(std::max(g_.Dies, 1), "die", die)) {
            return false;
        }
        // A repeated bank and die pair is refused however far apart the two records are.
        if (!seen_.insert({unit_.Bank, die}).second) {
            return Fail("bank and die listed twice");
        }
        unit_.Die = die;
        expect_ = Expect::Block;
        return true;
    }

    bool ReadBlock() {
        if (expect_ != Expect::Block) {
            return Fail("block record out of place");
        }
        std::uint32_t block = 0;
        // The line is taken before the tag is read, so it is the S record's own line, which
        // PutLaterTable quotes.
        unit_.Line = LineNow();
        if (!Tag('S') || !Hex(4, block)) {
            return false;
        }
        // The block must be below the geometry's count; a count of 0 refuses every block.
        if (block >= g_.Blocks) {
            return Fail("block beyond the flash");
        }
        unit_.Block = static_cast<std::uint16_t>(block);
        expect_ = Expect::Channel;
        return true;
    }

    bool ReadChannel() {
        if (expect_ != Expect::Channel) {
            return Fail("channel record out of place");
        }
        // The previous channel's count is checked before a new C record starts.
        if (!CloseChannel()) {
            return false;
        }
        int channel = 0;
        if (!Tag('C') || !SmallNumber(g_.Channels, "channel", channel)) {
            return false;
        }
        // Channels must rise strictly, so a repeat is refused while a gap such as C#00 then C#02
        // is not.
        if (!unit_.Channels.empty() && channel <= unit_.Channels.back().Channel) {
            return Fail("channels out of order");
        }
        unit_.Channels.push_back(LaterTableChannel{channel, false, {}});
        return true;
    }

    bool ReadCount() {
        // A count may only follow its C record directly, and only once per channel.
        if (expect_ != Expect::Channel || unit_.Channels.empty() ||
            unit_.Channels.back().HasTable) {
            return Fail("count record out of place");
        }
        std::uint32_t count = 0;
        if (!Tag('T') || !Hex(4, count) || !Comma()) {
            return false;
        }
        // The count may not exceed what a slice of the geometry's page size holds.
        if (count > MaxLaterTableEntries(g_.PageBytes)) {
            return Fail("more entries than a page holds");
        }
        unit_.Channels.back().HasTable = true;
        expected_ = count;
        return true;
    }

    bool ReadEntry() {
        if (unit_.Channels.empty() || !unit_.Channels.back().HasTable) {
            return Fail("entry without a count");
        }
        LaterTableChannel& channel = unit_.Channels.back();
        // An entry past the count is refused at once; a shortfall is caught in CloseChannel.
        if (channel.Entries.size() >= expected_) {
            return Fail("more entries than the count says");
        }
        std::uint32_t block = 0;
        std::uint32_t kind = 0;
        // "U#0456,4" gives block 0x0456 and kind 4; the kind is a single hex digit.
        if (!Tag('U') || !Hex(4, block) || !Comma() || !Hex(1, kind)) {
            return false;
        }
        if (block >= g_.Blocks) {
            return Fail("block beyond the flash");
        }
        channel.Entries.push_back(
            {static_cast<std::uint16_t>(block), static_cast<std::uint8_t>(kind)});
        return true;
    }

    bool CloseChannel() {
        // A channel without a T record has no count to meet.
        if (!unit_.Channels.empty() && unit_.Channels.back().HasTable &&
            unit_.Channels.back().Entries.size() != expected_) {
            return Fail("fewer entries than the count says");
        }
        // Reset so the next channel starts with no count.
        expected_ = 0;
        return true;
    }

    bool CloseUnit(LaterTableText& out) {
        if (!open_) {
            return true;
        }
        // A unit closed before its D and S records is refused.
        if (expect_ != Expect::Channel) {
            return Fail("bank without its die and block");
        }
        if (!CloseChannel()) {
            return false;
        }
        out.Units.push_back(std::move(unit_));
        // The moved-from unit_ is reset so the next bank starts empty.
        unit_ = LaterTableUnit{};
        open_ = false;
        return true;
    }

    // A view only; the text must outlive the reader, which ParseLaterTableText's scope ensures.
    std::string_view text_;
    LaterTableGeometry g_;
    std::size_t pos_ = 0;
    std::string error_;
    Expect expect_ = Expect::Bank;
    bool open_ = false;
    LaterTableUnit unit_;
    std::size_t expected_ = 0;
    // Keyed by bank and die, filled by ReadDie.
    std::set<std::pair<int, int>> seen_;
};

}  // namespace

LaterTableGeometry LaterTableGeometryOf(const FlashConfig& flash) {
    const DefectTableGeometry d = DefectTableGeometryOf(flash);
    // Copies the defect-table geometry field by field.
    return {d.Channels, d.Banks, d.Dies, d.Blocks, d.PageBytes};
}

std::size_t MaxLaterTableEntries(std::size_t pageBytes) {
    // A slice no larger than the entries offset holds no entries.
    if (pageBytes <= kLaterEntriesOffset) {
        return 0;
    }
    // Entries follow byte 32 at 4 bytes each, capped to fit the u16 count: a 4096-byte slice gives
    // (4096 − 32) / 4 = 1016.
    return std::min<std::size_t>((pageBytes - kLaterEntriesOffset) / kLaterEntrySize, 0xFFFF);
}

void AppendLaterTableChannel(std::string& text, int channel, std::span<const std::uint8_t> slice) {
    text += "C#0";
    // The channel is written as one decimal digit after "C#0", matching the parser's two-character
    // form.
    text.push_back(static_cast<char>('0' + (channel % 10)));
    if (HasLaterTableSignature(slice) && slice.size() >= kLaterEntriesOffset) {
        // A stored count above what the slice holds is cut to that many, so reading stays inside
        // the slice: 0x2000 in a 4096-byte slice gives 1016.
        const std::size_t count = std::min<std::size_t>(Le16(slice.data() + kLaterCountOffset),
                                                        MaxLaterTableEntries(slice.size()));
        text += "T#";
        AppendHex4(text, static_cast<std::uint16_t>(count));
        text += ",";
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint8_t* e = slice.data() + kLaterEntriesOffset + i * kLaterEntrySize;
            text += "U#";
            AppendHex4(text, Le16(e));
            text += ",";
            // Only the low nibble of the kind byte is written, matching the parser's one-digit
            // kind; the spare byte is not shown.
            text.push_back(kHexDigits[e[2] & 0x0F]);
        }
    }
    text += "\r\n";
}

bool ParseLaterTableText(std::string_view text, const LaterTableGeometry& geometry,
                         LaterTableText& out, std::string* error) {
    LaterTextReader reader(text, geometry);
    LaterTableText parsed;
    // The geometry is checked before the reader runs. In that case error() is still empty, which
    // selects "no flash geometry".
    if (geometry.Channels < 1 || geometry.Banks < 1 || geometry.PageBytes <= kLaterEntriesOffset ||
        !reader.Read(parsed)) {
        if (error != nullptr) {
            *error = reader.error().empty() ? "no flash geometry" : reader.error();
        }
        return false;
    }
    // An empty text, or one with only its version line, names no table: put
    // on a drive it would set every later-table block to FFFF.
    if (parsed.Units.empty()) {
        if (error != nullptr) {
            *error = "line 1: no bank, die and block in the table";
        }
        return false;
    }
    // `out` is assigned only on success, so a failed parse leaves it unchanged.
    out = std::move(parsed);
    return true;
}

void BuildLaterTableSlice(const LaterTableChannel& channel, std::span<std::uint8_t> slice) {
    std::fill(slice.begin(), slice.end(), std::uint8_t{0xFF});
    // A channel without a table, or a slice too small for entries, stays all 0xFF.
    // AppendLaterTableChannel later renders such a slice as a bare "C#0c".
    if (!channel.HasTable || slice.size() <= kLaterEntriesOffset) {
        return;
    }
    std::copy_n(LaterTableSignature(), kTableSignatureSize, slice.begin());
    // Entries beyond what the slice holds are dropped, and the stored count matches what is
    // written.
    const std::size_t count = std::min(channel.Entries.size(), MaxLaterTableEntries(slice.size()));
    PutLe16(slice.data() + kLaterCountOffset, static_cast<std::uint32_t>(count));
    for (std::size_t i = 0; i < count; ++i) {
        std::uint8_t* e = slice.data() + kLaterEntriesOffset + i * kLaterEntrySize;
        PutLe16(e, channel.Entries[i].Block);
        // The kind goes at byte 2 of the entry, and byte 3 stays 0xFF.
        e[2] = channel.Entries[i].Kind;
    }
}

}  // namespace kv
