#include "host/port/port_list.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace host {

namespace fs = std::filesystem;

namespace {

// The first line of a sysfs attribute, or "" when it is not there.
std::string attribute(const fs::path& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
    return line;
}

// The non-throwing forms throughout: a folder that cannot be read leaves a port out or
// its description short, never ends the listing.
bool present(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

// The entries of a folder; none when it cannot be read.
std::vector<fs::path> entries(const fs::path& folder) {
    std::vector<fs::path> paths;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        paths.push_back(it->path());
    }
    return paths;
}

std::string linkName(const fs::path& link) {
    std::error_code ec;
    const fs::path target = fs::read_symlink(link, ec);
    return ec ? std::string() : target.filename().string();
}

// What the system knows of the hardware behind a tty's device directory: the USB
// product's own words where there are some, and the driver's name. The serial core's own
// device layer (subsystem serial-base, driver "port") is looked through to the device that
// holds the UART.
std::string describe(const fs::path& device, const fs::path& sysRoot) {
    std::string driver;
    std::string product;
    fs::path dir = device;
    for (int level = 0; level < 5 && !dir.empty() && dir != sysRoot; ++level) {
        const std::string subsystem = linkName(dir / "subsystem");
        if (driver.empty() && subsystem != "serial-base") driver = linkName(dir / "driver");
        if (product.empty() && present(dir / "product")) {
            const std::string maker = attribute(dir / "manufacturer");
            product = attribute(dir / "product");
            if (!maker.empty() && product.rfind(maker, 0) != 0) product = maker + " " + product;
        }
        if (subsystem == "usb" && present(dir / "product")) break;  // the USB device
        dir = dir.parent_path();
    }
    if (product.empty()) return driver;
    return driver.empty() ? product : product + " (" + driver + ")";
}

}  // namespace

std::vector<SerialPortInfo> findSerialPorts(const std::string& root) {
    const fs::path rootPath = root.empty() ? fs::path("/") : fs::path(root);
    const fs::path sysRoot = rootPath / "sys";
    const fs::path devRoot = rootPath / "dev";
    std::vector<SerialPortInfo> ports;
    for (const fs::path& tty : entries(sysRoot / "class/tty")) {
        const std::string name = tty.filename().string();
        // A terminal without a device of its own is no serial port (tty0, console, ptmx).
        std::error_code linkError;
        const fs::path device = fs::canonical(tty / "device", linkError);
        if (linkError) continue;
        // The serial core says "0" (no UART) for ports it has a name for but found nothing at.
        if (present(tty / "type") && attribute(tty / "type") == "0") continue;
        if (!present(devRoot / name)) continue;
        ports.push_back(SerialPortInfo{"/dev/" + name, describe(device, sysRoot), {}});
    }

    // The stable names are links to the device nodes.
    const fs::path byId = devRoot / "serial/by-id";
    for (const fs::path& stable : entries(byId)) {
        std::error_code linkError;
        const fs::path target = fs::weakly_canonical(stable, linkError);
        if (linkError) continue;
        for (SerialPortInfo& port : ports) {
            const fs::path node = fs::weakly_canonical(devRoot / port.device.substr(5), linkError);
            if (!linkError && target == node) {
                port.stableNames.push_back("/dev/serial/by-id/" + stable.filename().string());
            }
        }
    }

    std::sort(ports.begin(), ports.end(),
              [](const SerialPortInfo& a, const SerialPortInfo& b) { return a.device < b.device; });
    for (SerialPortInfo& port : ports) std::sort(port.stableNames.begin(), port.stableNames.end());
    return ports;
}

std::string formatSerialPorts(const std::vector<SerialPortInfo>& ports) {
    if (ports.empty()) return "no serial ports found\n";
    std::string text;
    for (const SerialPortInfo& port : ports) {
        text += port.device;
        if (!port.description.empty()) {
            text.append(port.device.size() < 16 ? 16 - port.device.size() : 1, ' ');
            text += port.description;
        }
        text += '\n';
        for (const std::string& stable : port.stableNames) text += "    " + stable + '\n';
    }
    return text;
}

}  // namespace host
