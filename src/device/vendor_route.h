// How a vendor block reaches the controller of one drive. The USB route sends
// the block itself as the SCSI CDB; the SATA carrier is a layer over it that
// wraps the block in a command sector and ATA carrier commands, then sends
// those through the route below. A drive picks the route of its bus path, so
// a caller sends a block without asking which path the drive is on.
#pragma once

#include <cstdint>

#include "device/vendor_block.h"

namespace kv {

class PortDrive;

class VendorRoute {
  public:
    virtual ~VendorRoute() = default;

    virtual BusPath path() const = 0;

    // One pass-through request to the drive: 1 carried out, -1 no device
    // path (nothing sent), -2 the request failed.
    virtual int SendCdb(bool isRead, const std::uint8_t* cdb, int cdbLength, void* buffer,
                        std::uint32_t byteCount, std::uint8_t* scsiStatus = nullptr) = 0;

    // The block, then `sectors` x 512 bytes in the block's direction. True
    // when every phase sent answered 1.
    virtual bool SendVendor(bool isRead, const VendorBlock& block, void* buffer,
                            std::uint32_t sectors) = 0;

    // A block of this route: byte 1 carries the route's path byte.
    VendorBlock Block(std::uint8_t subCode) const { return MakeVendorBlock(path(), subCode); }
};

// The drive takes vendor blocks as 12-byte SCSI CDBs.
class UsbVendorRoute final : public VendorRoute {
  public:
    explicit UsbVendorRoute(PortDrive& drive) : drive_(drive) {}
    BusPath path() const override { return BusPath::UsbPath; }
    int SendCdb(bool isRead, const std::uint8_t* cdb, int cdbLength, void* buffer,
                std::uint32_t byteCount, std::uint8_t* scsiStatus = nullptr) override;
    bool SendVendor(bool isRead, const VendorBlock& block, void* buffer,
                    std::uint32_t sectors) override;

  private:
    PortDrive& drive_;
};

// A SATA drive behind a SAT bridge: the block travels in a command sector
// written to LBA 0x1234FF by an ATA carrier command, its data in a second
// carrier command addressed to LBA 0x1234 + sub-code, both sent through the
// route below with the opcodes of the station's `VendorBusMode`.
class SataVendorCarrier final : public VendorRoute {
  public:
    SataVendorCarrier(PortDrive& drive, VendorRoute& below) : drive_(drive), below_(below) {}
    BusPath path() const override { return BusPath::SataPath; }
    int SendCdb(bool isRead, const std::uint8_t* cdb, int cdbLength, void* buffer,
                std::uint32_t byteCount, std::uint8_t* scsiStatus = nullptr) override {
        return below_.SendCdb(isRead, cdb, cdbLength, buffer, byteCount, scsiStatus);
    }
    bool SendVendor(bool isRead, const VendorBlock& block, void* buffer,
                    std::uint32_t sectors) override;

    // One carrier command: 1 success, 2 failure (logged). More than 255
    // sectors, which the carrier cannot count, fail unsent.
    int Carrier(bool isRead, void* buffer, std::uint32_t sectors, std::uint8_t lbaLow);

  private:
    PortDrive& drive_;
    VendorRoute& below_;
};

}  // namespace kv
