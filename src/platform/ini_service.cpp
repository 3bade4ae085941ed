/*
 * Loads the whole file into lines_, then Index builds sections_, whose entries hold indices into
 * lines_, so lines_ and sections_ must be re-indexed together after any change to lines_. Readers
 * search sections_ with ASCII case folding and take the first match. Writers check their names and
 * values, call Load so they edit what is on disk now, change lines_, and pass the result to Store.
 * Store joins the lines with CR LF, replaces the file atomically and adopts the lines only when
 * that succeeds.
 */
#include "platform/ini_service.h"

#include <limits>
#include <utility>

#include "platform/file_system.h"

namespace kv::platform {
namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Only ASCII letters are folded; other bytes, including UTF-8, must match exactly, so "LogPath"
// equals "logpath" but accented letters differ by case.
bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i])) {
            return false;
        }
    }
    return true;
}

// The length check keeps a lone '"' from counting as both the opening and the closing quote.
bool IsQuoted(std::string_view text) {
    return text.size() >= 2 && text.front() == '"' && text.back() == '"';
}

bool HasLineBreak(std::string_view text) {
    return text.find('\r') != std::string_view::npos || text.find('\n') != std::string_view::npos;
}

// The section name of a header line, or false when the line is no header.
bool ParseHeader(std::string_view line, std::string& name) {
    // The name runs to the last ']', so "[a]b]" gives "a]b" and "[abc" gives "abc"; "[]" is still
    // a header, with an empty name.
    const std::string_view text = Trim(line);
    if (text.empty() || text.front() != '[') {
        return false;
    }
    std::string_view inner = text.substr(1);
    const std::size_t close = inner.rfind(']');
    if (close != std::string_view::npos) {
        inner = inner.substr(0, close);
    }
    name = std::string(Trim(inner));
    return true;
}

bool IsComment(std::string_view line) {
    const std::string_view text = Trim(line);
    return !text.empty() && text.front() == ';';
}

bool ValidSectionName(std::string_view name) {
    return !HasLineBreak(name) && name.find(']') == std::string_view::npos;
}

// A key starting with ';' would read back as a comment, one starting with '[' as a header, and one
// holding '=' would be split at it.
bool ValidKeyName(std::string_view key) {
    return !key.empty() && !HasLineBreak(key) && key.find('=') == std::string_view::npos &&
           key.front() != ';' && key.front() != '[';
}

// Quoting keeps values stable through Trim and unquoting: "  x" is written as "\"  x\"" and reads
// back as "  x", and "\"a\"" is written as "\"\"a\"\"" and reads back as "\"a\"".
std::string EncodeValue(std::string_view value) {
    if (!value.empty() && (IsBlank(value.front()) || IsBlank(value.back()) || IsQuoted(value))) {
        std::string quoted = "\"";
        quoted += value;
        quoted += '"';
        return quoted;
    }
    return std::string(value);
}

}  // namespace

// The result of Load is dropped; an unreadable file simply leaves the object empty with Exists()
// false.
IniFile::IniFile(std::string path) : path_(std::move(path)) {
    Load();
}

// State is cleared first so that a failed read never leaves lines from an earlier load. A missing
// file returns true (it reads as empty); an existing but unreadable file returns false.
bool IniFile::Load() {
    lines_.clear();
    sections_.clear();
    exists_ = false;

    std::string data;
    const FileRead read = ReadWholeFile(path_, data);
    if (!read.ok) {
        return read.missing;
    }
    exists_ = true;

    std::string_view rest(data);
    if (rest.substr(0, 3) == "\xEF\xBB\xBF") {
        rest.remove_prefix(3);
    }
    while (!rest.empty()) {
        // A final line without LF still becomes a line, and a trailing LF adds no empty line:
        // "a\nb" and "a\nb\n" both give two lines.
        const std::size_t lf = rest.find('\n');
        std::string_view line = rest.substr(0, lf);
        rest = (lf == std::string_view::npos) ? std::string_view() : rest.substr(lf + 1);
        // Only one CR is removed, so "x\r\r\n" keeps a CR in its text.
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines_.emplace_back(line);
    }
    Index();
    return true;
}

// Each section's end starts at the line count and is cut back when the next header appears; lines
// before the first header belong to no section.
void IniFile::Index() {
    sections_.clear();
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        std::string name;
        if (ParseHeader(lines_[i], name)) {
            if (!sections_.empty()) {
                sections_.back().end = i;
            }
            sections_.push_back(Section{std::move(name), i, lines_.size(), {}});
            continue;
        }
        if (sections_.empty() || IsComment(lines_[i])) {
            continue;
        }
        const std::string_view line = lines_[i];
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) {
            continue;
        }
        const std::string_view key = Trim(line.substr(0, eq));
        if (key.empty()) {
            continue;
        }
        std::string_view value = Trim(line.substr(eq + 1));
        // "\"\"" becomes an empty value.
        if (IsQuoted(value)) {
            value = value.substr(1, value.size() - 2);
        }
        sections_.back().entries.push_back(Entry{std::string(key), std::string(value), i});
    }
}

const IniFile::Section* IniFile::FindSection(std::string_view name) const {
    name = Trim(name);
    for (const Section& section : sections_) {
        if (SameName(section.name, name)) {
            return &section;
        }
    }
    return nullptr;
}

const IniFile::Entry* IniFile::FindEntry(std::string_view section, std::string_view key) const {
    const Section* found = FindSection(section);
    if (found == nullptr) {
        return nullptr;
    }
    key = Trim(key);
    for (const Entry& entry : found->entries) {
        if (SameName(entry.key, key)) {
            return &entry;
        }
    }
    return nullptr;
}

bool IniFile::HasKey(std::string_view section, std::string_view key) const {
    return FindEntry(section, key) != nullptr;
}

std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                std::string_view def) const {
    const Entry* entry = FindEntry(section, key);
    return entry != nullptr ? entry->value : std::string(def);
}

std::int32_t IniFile::ReadInt(std::string_view section, std::string_view key,
                              std::int32_t def) const {
    const Entry* entry = FindEntry(section, key);
    if (entry == nullptr) {
        return def;
    }
    std::string_view text = entry->value;
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // A sign alone, or a value such as "abc", yields `def`.
    if (text.empty() || text.front() < '0' || text.front() > '9') {
        return def;
    }
    // Accumulate in 64 bits and stop growing once past the 32-bit range.
    constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    std::int64_t magnitude = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            break;
        }
        // Growth stops once magnitude passes kLimit (2147483648), so the 64-bit value cannot
        // overflow. "-2147483648" reaches exactly kLimit and gives the 32-bit minimum;
        // "2147483648" is clamped to the maximum.
        if (magnitude <= kLimit) {
            magnitude = magnitude * 10 + (c - '0');
        }
    }
    if (negative) {
        return magnitude >= kLimit ? std::numeric_limits<std::int32_t>::min()
                                   : static_cast<std::int32_t>(-magnitude);
    }
    return magnitude >= kLimit ? std::numeric_limits<std::int32_t>::max()
                               : static_cast<std::int32_t>(magnitude);
}

std::vector<std::string> IniFile::Keys(std::string_view section) const {
    std::vector<std::string> keys;
    const Section* found = FindSection(section);
    if (found == nullptr) {
        return keys;
    }
    // The duplicate check is linear for each entry, which suits the small sections these files
    // hold.
    for (const Entry& entry : found->entries) {
        bool seen = false;
        for (const std::string& key : keys) {
            if (SameName(key, entry.key)) {
                seen = true;
                break;
            }
        }
        if (!seen) {
            keys.push_back(entry.key);
        }
    }
    return keys;
}

int IniFile::KeyLine(std::string_view section, std::string_view key) const {
    const Entry* entry = FindEntry(section, key);
    return entry != nullptr ? static_cast<int>(entry->line) + 1 : 0;
}

bool IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    const KeyValue one[] = {{key, std::string(value)}};
    return WriteStrings(section, one);
}

bool IniFile::WriteStrings(std::string_view section, std::span<const KeyValue> values) {
    // Every name and value is checked before anything is loaded, so bad input leaves both the file
    // and the memory untouched.
    section = Trim(section);
    if (!ValidSectionName(section)) {
        return false;
    }
    for (const KeyValue& item : values) {
        if (!ValidKeyName(Trim(item.key)) || HasLineBreak(item.value)) {
            return false;
        }
    }
    // Edits apply to the file as it is now; a file that cannot be read is never overwritten.
    if (!Load()) {
        return false;
    }
    for (const KeyValue& item : values) {
        const std::string_view key = Trim(item.key);
        const std::string encoded = EncodeValue(item.value);
        if (const Entry* entry = FindEntry(section, key)) {
            // Keep the key as the file spells it; only the value changes.
            lines_[entry->line] = entry->key + "=" + encoded;
        } else if (const Section* found = FindSection(section)) {
            // Blank lines at the section's end are stepped over, but never above the header. With
            // the header at 0, an entry at 1, a blank at 2 and the next header at 3, end is 3, at
            // becomes 2, and the new key lands before the blank.
            std::size_t at = found->end;
            while (at > found->header + 1 && Trim(lines_[at - 1]).empty()) {
                --at;
            }
            lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at),
                          std::string(key) + "=" + encoded);
        } else {
            // Later keys in the same call then find this new section after Index.
            lines_.push_back("[" + std::string(section) + "]");
            lines_.push_back(std::string(key) + "=" + encoded);
        }
        // Inserts shift line indices and rebuild sections_, which leaves the earlier Entry and
        // Section pointers stale, so indexing after each item is required.
        Index();
    }
    // Every key reaches the file in one replacement, or none does.
    std::vector<std::string> lines = lines_;
    if (!Store(std::move(lines))) {
        // Reloading drops the unsaved edits, so memory matches the unchanged file again.
        Load();
        return false;
    }
    return true;
}

bool IniFile::WriteInt(std::string_view section, std::string_view key, std::int32_t value) {
    return WriteString(section, key, std::to_string(value));
}

bool IniFile::EraseSection(std::string_view section) {
    if (!Load()) {
        return false;
    }
    section = Trim(section);
    // Every same-named occurrence is marked from its header up to the next header, so repeated
    // sections all go.
    std::vector<bool> drop(lines_.size(), false);
    bool any = false;
    for (const Section& found : sections_) {
        if (SameName(found.name, section)) {
            for (std::size_t i = found.header; i < found.end; ++i) {
                drop[i] = true;
            }
            any = true;
        }
    }
    if (!any) {
        return true;
    }
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (!drop[i]) {
            lines.push_back(lines_[i]);
        }
    }
    return Store(std::move(lines));
}

bool IniFile::Store(std::vector<std::string> lines) {
    std::string data;
    // Each line, the last included, ends in CR LF; no lines give an empty file.
    for (const std::string& line : lines) {
        data += line;
        data += "\r\n";
    }
    std::string error;
    // The error text from the replacement is discarded; callers see only false.
    if (!ReplaceFileAtomically(path_, data, error)) {
        return false;
    }
    lines_ = std::move(lines);
    exists_ = true;
    Index();
    return true;
}

}  // namespace kv::platform
