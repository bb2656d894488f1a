/*
 * Builds small /dev and /sys trees in a test folder and checks which ports findSerialPorts reports
 * and how formatSerialPorts prints them. FakeRoot creates the files, folders and links, and
 * buildMachine uses it to lay out two usable ports beside three entries that must be left out. The
 * folder is passed as the root of the search, yet the device names come back as plain /dev paths,
 * so the expected texts do not depend on where the folder lies.
 */
#include "host/port/port_list.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/test_file_system.h"

namespace {

namespace fs = std::filesystem;

// A machine's /dev and /sys in a folder of the test's own, laid out as Linux lays them.
class FakeRoot {
public:
    std::string root() const { return files_.folder(); }

    void file(const std::string& path, const std::string& text = "") const {
        const fs::path p = fs::path(root()) / path;
        fs::create_directories(p.parent_path());
        std::ofstream(p) << text;
    }
    // The target is stored as text and is not checked. Nothing creates sys/bus here, so the
    // subsystem and driver links dangle and can tell something only by their path.
    void link(const std::string& path, const std::string& target) const {
        const fs::path p = fs::path(root()) / path;
        fs::create_directories(p.parent_path());
        fs::create_directory_symlink(target, p);
    }
    void dir(const std::string& path) const { fs::create_directories(fs::path(root()) / path); }

private:
    testsupport::TestFileSystem files_;
};

// A USB adapter (FTDI, with a stable name), a PC's own UART behind the serial core's device
// layer, a UART the kernel has a name for but no hardware, a console and a tty in sysfs
// whose device node is missing.
void buildMachine(const FakeRoot& m) {
    const std::string usb = "sys/devices/pci0000:00/usb1/1-1";
    // The newline ends the text as in sysfs and must not show up in the description.
    m.file(usb + "/product", "FT232R USB UART\n");
    m.file(usb + "/manufacturer", "FTDI\n");
    m.link(usb + "/subsystem", "../../../../bus/usb");
    m.link(usb + "/1-1:1.0/subsystem", "../../../../../bus/usb");
    m.link(usb + "/1-1:1.0/driver", "../../../../../bus/usb/drivers/ftdi_sio");
    m.link(usb + "/1-1:1.0/ttyUSB0/subsystem", "../../../../../../bus/usb-serial");
    m.link(usb + "/1-1:1.0/ttyUSB0/driver", "../../../../../../bus/usb-serial/drivers/ftdi_sio");
    m.link("sys/class/tty/ttyUSB0/device", "../../../devices/pci0000:00/usb1/1-1/1-1:1.0/ttyUSB0");
    m.file("dev/ttyUSB0");
    m.link("dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K5-if00-port0", "../../ttyUSB0");

    const std::string pnp = "sys/devices/pnp0/00:00";
    m.link(pnp + "/driver", "../../../bus/pnp/drivers/serial");
    m.link(pnp + "/subsystem", "../../../bus/pnp");
    // The two serial-base layers have drivers of their own, ctrl and port. The expected
    // description is serial, the driver of the pnp device above them.
    m.link(pnp + "/00:00:0/subsystem", "../../../../bus/serial-base");
    m.link(pnp + "/00:00:0/driver", "../../../../bus/serial-base/drivers/ctrl");
    m.link(pnp + "/00:00:0/00:00:0.0/subsystem", "../../../../../bus/serial-base");
    m.link(pnp + "/00:00:0/00:00:0.0/driver", "../../../../../bus/serial-base/drivers/port");
    m.link("sys/class/tty/ttyS0/device", "../../../devices/pnp0/00:00/00:00:0/00:00:0.0");
    m.file("sys/class/tty/ttyS0/type", "4\n");
    m.file("dev/ttyS0");

    m.dir("sys/devices/platform/serial8250/serial8250:0/serial8250:0.1");
    m.link("sys/class/tty/ttyS1/device",
           "../../../devices/platform/serial8250/serial8250:0/serial8250:0.1");
    // Type 0 is what the kernel reports for a port without a detected UART; ttyS0 has 4 and is
    // listed.
    m.file("sys/class/tty/ttyS1/type", "0\n");
    m.file("dev/ttyS1");

    // No device link, which is what sets a console apart from a port with hardware.
    m.file("sys/class/tty/tty0/dev", "4:0\n");
    m.file("dev/tty0");

    // The sysfs side is complete, but dev/ttyUSB1 is left out on purpose.
    m.dir(usb + "/1-1:1.1/ttyUSB1");
    m.link("sys/class/tty/ttyUSB1/device", "../../../devices/pci0000:00/usb1/1-1/1-1:1.1/ttyUSB1");
}

TEST(PortListTest, ListsThePortsWithHardwareAndTheirStableNames) {
    FakeRoot machine;
    buildMachine(machine);
    const std::vector<host::SerialPortInfo> ports = host::findSerialPorts(machine.root());
    ASSERT_EQ(ports.size(), 2u);
    // ttyS0 comes first although buildMachine creates the USB port before it.
    EXPECT_EQ(ports[0].device, "/dev/ttyS0");
    EXPECT_EQ(ports[0].description, "serial");
    EXPECT_TRUE(ports[0].stableNames.empty());
    EXPECT_EQ(ports[1].device, "/dev/ttyUSB0");
    EXPECT_EQ(ports[1].description, "FTDI FT232R USB UART (ftdi_sio)");
    // Device names are padded to 16 columns; stable names follow on lines of their own, indented
    // by four.
    EXPECT_EQ(host::formatSerialPorts(ports),
              "/dev/ttyS0      serial\n"
              "/dev/ttyUSB0    FTDI FT232R USB UART (ftdi_sio)\n"
              "    /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K5-if00-port0\n");
}

TEST(PortListTest, AMachineWithoutPortsSaysSo) {
    FakeRoot bare;  // neither dev/ nor sys/
    EXPECT_TRUE(host::findSerialPorts(bare.root()).empty());
    // Having a tty folder and a device node is not enough to be listed.
    FakeRoot consoles;
    consoles.file("sys/class/tty/tty0/dev", "4:0\n");
    consoles.file("dev/tty0");
    const std::vector<host::SerialPortInfo> none = host::findSerialPorts(consoles.root());
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(host::formatSerialPorts(none), "no serial ports found\n");
}

}  // namespace
