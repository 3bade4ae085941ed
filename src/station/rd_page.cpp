/*
 * Records which table transfer the RD page ticks, copying the chosen file into that transfer's own
 * fixed-size settings field, and tells whether a table-mode run passed.
 */
#include "station/rd_page.h"

#include <cstdio>

namespace kv {
namespace {

template <std::size_t N>
void CopyText(char (&field)[N], const std::string& text) {
    // snprintf writes at most N-1 characters and always ends with a zero; for N = 8, "defects.bin"
    // is stored as "defects".
    std::snprintf(field, N, "%s", text.c_str());
}

}  // namespace

void ChooseTableTransfer(Station& station, RdPageChoice& page, TableTransfer transfer,
                         const std::string& file) {
    SettingsBlock& block = station.settings.block;
    // Each case sets only its own flag and field, so ticks from earlier calls stay set.
    page.rdPageActive = true;
    switch (transfer) {
        case TableTransfer::GetDefect:
            page.getDefTable = true;
            CopyText(block.TableIn, file);
            break;
        case TableTransfer::PutDefect:
            page.putDefTable = true;
            CopyText(block.TableOut, file);
            break;
        case TableTransfer::GetLater:
            page.getLaterTable = true;
            CopyText(block.LaterTableIn, file);
            break;
        case TableTransfer::PutLater:
            page.putLaterTable = true;
            CopyText(block.LaterTableOut, file);
            break;
    }
}

bool TableTransfersPassed(const std::optional<TableModeOutcome>& outcome) {
    // An empty outcome, meaning table mode did not run, counts as not passed.
    return outcome && outcome->result == TableModeResult::Ok;
}

}  // namespace kv
