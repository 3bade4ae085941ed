/*
 * Prompts for a dump file, dumps the first present drive into it and reports the used megabytes or
 * the failure.
 */
#include "station/gen_image_button.h"

#include <optional>
#include <string>

#include "disk/format_output.h"

namespace kv {

disk::GenImageResult GenImageBnClick(StationUi& ui, std::span<const std::int32_t> present) {
    const std::optional<std::string> file =
        ui.AskText("Image Path", "Please Input Path of Dump Image", "c:\\ZOVID.img", false);
    disk::GenImageResult result;
    if (file) {
        result = disk::DumpFirstPresentDrive(*file, present);
    }
    // A cancelled prompt never dumps, so the untouched result reaches the failure message.
    if (!result.ok) {
        ui.ShowMessage("Dump Image Fail", "", MessageIcon::None);
        return result;
    }
    ui.ShowMessage(disk::FormatText("Dump %dMB image to %s successfully",
                                    static_cast<int>(result.usedMb), file->c_str()),
                   "", MessageIcon::None);
    return result;
}

}  // namespace kv
