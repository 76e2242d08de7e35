// SPDX-License-Identifier: MIT
#include "tools/kvdrive/Ports.h"

#include "base/Text.h"

#include <grp.h>
#include <sys/stat.h>

#include <libserialport.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

namespace kvdrive {

namespace {

std::string textOf(const char* text) { return text ? text : ""; }

// Resolves links such as by-id names to the node. On any error, such as a path that does not
// exist, the path comes back as given and is compared as text.
std::string canonicalPath(const std::string& path) {
    std::error_code error;
    const std::filesystem::path resolved = std::filesystem::canonical(path, error);
    return error ? path : resolved.string();
}

std::string hex4(int value) { return kv::hexDigits(static_cast<std::uint32_t>(value), 4); }

}  // namespace

std::string byIdNameOf(const std::string& node, const std::string& byIdFolder) {
    std::error_code error;
    // Both sides are canonicalized, so a by-id link matches its node even when the node was itself
    // named through another link.
    const std::string target = canonicalPath(node);
    // With the error_code form, a missing or unreadable folder gives an empty loop and "" instead
    // of an exception. The first matching entry wins.
    for (const auto& entry : std::filesystem::directory_iterator(byIdFolder, error)) {
        if (canonicalPath(entry.path().string()) == target) return entry.path().string();
    }
    return "";
}

void describeAccess(PortRecord& record) {
    record.byId = byIdNameOf(record.node);
    // access tests read and write permission for the real user id. errno is read at once, before
    // any later call can change it.
    record.mayOpen = ::access(record.node.c_str(), R_OK | W_OK) == 0;
    record.refusal = record.mayOpen ? "" : std::strerror(errno);
    struct stat info {};
    // The group is filled in only when both stat and the group lookup succeed; otherwise
    // formatPorts assumes dialout.
    if (::stat(record.node.c_str(), &info) == 0)
        if (const group* owner = ::getgrgid(info.st_gid)) record.group = owner->gr_name;
}

std::vector<PortRecord> systemPorts() {
    std::vector<PortRecord> records;
    sp_port** list = nullptr;
    // A failed enumeration gives an empty list, which formatPorts prints as "No serial ports
    // found".
    if (sp_list_ports(&list) != SP_OK || !list) return records;
    // The unique_ptr frees the port list on every way out of the function.
    const std::unique_ptr<sp_port*, void (*)(sp_port**)> owner(list, sp_free_port_list);
    for (sp_port** port = list; *port; ++port) {
        PortRecord record;
        record.node = textOf(sp_get_port_name(*port));
        record.description = textOf(sp_get_port_description(*port));
        if (sp_get_port_transport(*port) == SP_TRANSPORT_USB) {
            int vendor = 0;
            int product = 0;
            // Vendor and product stay unset unless libserialport reports them.
            if (sp_get_port_usb_vid_pid(*port, &vendor, &product) == SP_OK) {
                record.vendor = vendor;
                record.product = product;
            }
            record.serial = textOf(sp_get_port_usb_serial(*port));
            // For a USB port, a non-empty product text replaces the driver's description.
            if (const std::string text = textOf(sp_get_port_usb_product(*port)); !text.empty())
                record.description = text;
        }
        describeAccess(record);
        records.push_back(std::move(record));
    }
    return records;
}

std::string usbSerialOf(const std::string& node) {
    sp_port* port = nullptr;
    // The node is canonicalized so a by-id link is looked up by the device it points to. A failed
    // lookup, or a port that is not USB, gives "".
    if (sp_get_port_by_name(canonicalPath(node).c_str(), &port) != SP_OK || !port) return "";
    const std::unique_ptr<sp_port, void (*)(sp_port*)> owner(port, sp_free_port);
    if (sp_get_port_transport(port) != SP_TRANSPORT_USB) return "";
    return textOf(sp_get_port_usb_serial(port));
}

std::string formatPorts(const std::vector<PortRecord>& records) {
    if (records.empty())
        return "No serial ports found. Plug in the adapter, or give a pseudo-terminal's path to --device.\n";
    std::string text;
    std::string groups;
    for (const PortRecord& record : records) {
        // Each block is headed by the by-id name when there is one, else by the node.
        text += record.byId.empty() ? record.node : record.byId;
        text += "\n  device:  " + record.node + "\n";
        // The usb line needs both numbers, each printed as four hex digits: vendor 4660 and
        // product 22136 give 1234:5678.
        if (record.vendor && record.product)
            text += "  usb:     " + hex4(*record.vendor) + ":" + hex4(*record.product) + "\n";
        if (!record.serial.empty()) text += "  serial:  " + record.serial + "\n";
        if (!record.description.empty()) text += "  product: " + record.description + "\n";
        text += "  access:  " + (record.mayOpen ? std::string("yes") : "no (" + record.refusal + ")") + "\n";
        // Each refused port's group joins the hint's comma-separated list; a port whose group is
        // unknown counts as dialout.
        const std::string group = record.group.empty() ? "dialout" : record.group;
        if (!record.mayOpen && groups.find(group) == std::string::npos) groups += (groups.empty() ? "" : ",") + group;
    }
    // The usermod hint is printed once, at the end, and only when some port could not be opened.
    if (!groups.empty())
        text += "hint: to open a port marked \"no\", join its group (sudo usermod -aG " + groups +
                " $USER) and log in again\n";
    return text;
}

}  // namespace kvdrive
