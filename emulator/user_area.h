// The user area of a drive: "user.img" in its state folder, a plain sparse
// image with sector n at byte n x 512, so that standard disk tools can read
// what the station wrote.
//
// Zeros cost nothing: a whole 4 KiB block written with zeros becomes a hole
// of the image (punched, or never allocated), and the area keeps a map of
// the blocks that hold data, so that a read of never-written sectors is
// answered from memory without reading the file. Disk tools may write the
// image while the drive is plugged: a change of the file the area did not
// make itself (its size, blocks or times) has the map read again.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "emulator/extent_map.h"

namespace kv::emu {

class UserArea {
  public:
    static constexpr std::uint64_t kBlockBytes = 4096;

    UserArea() = default;
    ~UserArea();
    UserArea(const UserArea&) = delete;
    UserArea& operator=(const UserArea&) = delete;

    // Opens (or makes) the image and gives it the size of `sectors` when it is
    // smaller (a sparse extension).
    bool Open(const std::string& path, std::uint64_t sectors, std::string& error);
    bool Read(std::uint64_t lba, std::span<std::uint8_t> out);
    bool Write(std::uint64_t lba, std::span<const std::uint8_t> data);
    void Close();
    const std::string& path() const { return path_; }
    // Bytes of the image that may hold data (whole blocks).
    std::uint64_t DataBytes() const { return data_.Bytes(); }

  private:
    bool ReadFile(std::uint64_t offset, std::uint8_t* out, std::uint64_t size);
    bool WriteFile(std::uint64_t offset, const std::uint8_t* data, std::uint64_t size);
    // Turns whole blocks [begin, end) into a hole; false when the file system cannot.
    bool Punch(std::uint64_t begin, std::uint64_t end);
    void MapData();
    // Reads the map again when someone else changed the file since the area's
    // own last call; Stamp() notes the file as the area left it.
    void Refresh();
    void Stamp();

    std::string path_;
    int fd_ = -1;
    ExtentMap data_;  // blocks that may hold data; the rest reads as zero
    struct FileStamp {
        std::int64_t modified = -1, changed = -1, size = -1, blocks = -1;
        bool operator==(const FileStamp&) const = default;
    };
    FileStamp stamp_;
};

}  // namespace kv::emu
