// SPDX-License-Identifier: MIT
#pragma once
// The serial ports of this machine, for a user picking one (kvdrive --list-ports).

#include <optional>
#include <string>
#include <vector>

namespace kvdrive {

struct PortRecord {
    std::string node;           // /dev/ttyUSB0
    std::string byId;           // /dev/serial/by-id/usb-..., "" when there is none
    std::optional<int> vendor;  // USB vendor and product number
    std::optional<int> product;
    std::string serial;       // USB serial number
    std::string description;  // the product text, or the driver's description
    bool mayOpen = false;     // the current user may read and write the node
    std::string refusal;      // why not, when !mayOpen
    std::string group;        // the group owning the node
};

// The ports the system enumerates (through libserialport), each with its by-id name and access.
std::vector<PortRecord> systemPorts();

// Fills in `byId`, `mayOpen` and `refusal` of a record whose node is set.
void describeAccess(PortRecord& record);
// The /dev/serial/by-id/ link that leads to `node`; "" when none does.
std::string byIdNameOf(const std::string& node, const std::string& byIdFolder = "/dev/serial/by-id");

// The USB serial number of the adapter behind `node`; "" when it is none or has none.
std::string usbSerialOf(const std::string& node);

// The listing as printed: one block per port, and the group hint when a port may not be opened.
std::string formatPorts(const std::vector<PortRecord>& records);

}  // namespace kvdrive
