// The serial ports that exist on this machine, as 58zz-pc --list shows them: found in sysfs
// (/sys/class/tty), with their stable names under /dev/serial/by-id and what the system
// knows of the hardware behind them.
#pragma once

#include <string>
#include <vector>

namespace host {

struct SerialPortInfo {
    std::string device;                    // "/dev/ttyUSB0"
    std::string description;               // "FTDI FT232R USB UART (ftdi_sio)"; may be empty
    std::vector<std::string> stableNames;  // "/dev/serial/by-id/usb-FTDI_...-port0", sorted
};

// root is where / is: "/" on the machine itself, a folder of its own in a test (with dev/
// and sys/ under it). The names returned are the machine's ("/dev/..."), sorted by name.
// Ports that the kernel knows of but that have no hardware (the usual ttyS1 to ttyS31)
// are left out, and so are terminals that are no serial ports (consoles, ptys).
std::vector<SerialPortInfo> findSerialPorts(const std::string& root);

// The list as printed: one port a line, its stable names indented below it; or
// "no serial ports found".
std::string formatSerialPorts(const std::vector<SerialPortInfo>& ports);

}  // namespace host
