/*
 * Turns the Title and Work Order forms' inputs into station state. TitleSerialNumber builds the
 * serial text, while FilterTitleKey and TitleFieldLimit shape the typed keys and field lengths.
 * ApplyTitleResult stores the result in the settings block. WorkorderStartClick rejects any empty
 * text and otherwise hands on to FillLogColumns, which checks every text for control characters
 * before anything is copied.
 */
#include "station/title_form.h"

#include <algorithm>
#include <cstring>

#include "station/field_filters.h"
#include "station/operator_text.h"

namespace kv {
namespace {

// Zeroes the whole array, then copies at most N - 1 bytes, so the last byte always stays a
// terminator; with N = 4, "ABCDE" is stored as "ABC".
template <std::size_t N>
void CopyField(char (&field)[N], const std::string& text) {
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

}  // namespace

std::string TitleSerialNumber(int variant, const TitleFields& f) {
    if (variant == 1)
        return f.workOrder + f.serial;
    if (variant != 2)
        return "";
    std::string text = f.edit1;
    // A dash goes only between two non-empty parts, so "12", "" and "X" give "12X".
    if (!f.edit1.empty() && !f.edit2.empty())
        text += "-";
    text += f.edit2;
    if (!f.edit2.empty() && !f.edit3.empty())
        text += "-";
    text += f.edit3;
    return text;
}

std::optional<char> FilterTitleKey(char key) {
    if (key >= 'a' && key <= 'z')
        return static_cast<char>(key - 'a' + 'A');
    if (key == kKeyEnter || key == kKeyBackspace || (key >= '0' && key <= '9') ||
        (key >= 'A' && key <= 'Z'))
        return key;
    return std::nullopt;
}

std::size_t TitleFieldLimit(int index) {
    // Field 2 is cut to 4 and every other index to 7.
    return index == 2 ? 4 : 7;
}

void ApplyTitleResult(const std::string& serial, bool autoIncrease, SettingsBlock& settings) {
    if (!serial.empty())
        CopyField(settings.SerialNum, serial);
    settings.SNAutoInc = autoIncrease ? 1 : 0;
}

std::optional<OperatorMessage> WorkorderStartClick(const std::string& workOrder,
                                                   const std::string& partNumber,
                                                   const std::string& weekCode, AP_GOLBAL& ap) {
    if (workOrder.empty() || partNumber.empty() || weekCode.empty())
        return OperatorMessage{kWorkOrderInputError, kMessageCaption, OperatorIcon::None};
    return FillLogColumns(workOrder, partNumber, weekCode, ap);
}

std::optional<OperatorMessage> FillLogColumns(const std::string& workOrder,
                                              const std::string& partNumber,
                                              const std::string& weekCode, AP_GOLBAL& ap) {
    // The three texts go into every log row as columns of their own.
    const std::string_view names[3] = {"Work Order", "Part Number", "Week Code"};
    const std::string* texts[3] = {&workOrder, &partNumber, &weekCode};
    // All three texts are checked before any copy, so a refusal leaves ap unchanged.
    for (int i = 0; i < 3; ++i) {
        if (auto refused = RefuseControlCharacters(names[i], *texts[i]))
            return refused;
    }
    CopyField(ap.WorkOrder, workOrder);
    CopyField(ap.PartNumber, partNumber);
    CopyField(ap.WeekCode, weekCode);
    return std::nullopt;
}

}  // namespace kv
