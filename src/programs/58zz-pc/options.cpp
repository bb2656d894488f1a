#include "programs/58zz-pc/options.h"

#include <string_view>

#include "host/os/command_line.h"
#include "host/port/port_factory.h"

namespace host {

namespace {

enum Name { kHelp = 1, kVersion, kList, kPort, kSimulate, kIgnoreModemLines, kLog, kHeadless };

constexpr OptionSpec kOptions[] = {
    {kHelp, "help", 'h', nullptr},
    {kVersion, "version", 'V', nullptr},
    {kList, "list", 'l', nullptr},
    {kPort, "port", 'p', "a device or a network port, for example --port /dev/ttyUSB0 or --port rfc2217://lab:2217"},
    {kSimulate, "simulate", '\0', nullptr},
    {kIgnoreModemLines, "ignore-modem-lines", '\0', nullptr},
    {kLog, "log", '\0', "a file, for example --log device.log"},
    {kHeadless, "headless", '\0', nullptr},
};

Options usageError(std::string message) {
    Options options;
    options.command = Command::UsageError;
    options.error = std::move(message);
    return options;
}

// The port, from -p/--port or from the first argument that is no option; a second one is
// refused rather than one of them being silently dropped.
bool takePort(Options& options, std::string_view value, std::string& error) {
    if (options.portGiven) {
        error = "one port only: both '" + options.port + "' and '" + std::string(value) +
                "' are given";
        return false;
    }
    // A network port written wrongly, or one this build has no means for, is a usage error
    // at once, not a port waited for.
    if (!checkPortName(std::string(value), error)) return false;
    options.port = value;
    options.portGiven = true;
    return true;
}

// One option, given with its value. False with the reason in `error` for a wrong one.
bool takeOption(Options& options, const CommandLine& line, const CommandLineItem& item,
                std::string& error) {
    if ((item.id == kPort || item.id == kLog) && item.value.empty()) {
        error = line.needsValue(item.id);
        return false;
    }
    switch (item.id) {
        case kHelp:
            options.command = Command::Help;
            break;
        case kVersion:
            options.command = Command::Version;
            break;
        case kList:
            options.command = Command::List;
            break;
        case kPort:
            return takePort(options, item.value, error);
        case kSimulate:
            options.simulate = true;
            break;
        case kIgnoreModemLines:
            options.ignoreModemLines = true;
            break;
        case kHeadless:
            options.headless = true;
            break;
        case kLog:
            if (!options.logFile.empty()) {
                error = "one --log only";
                return false;
            }
            options.logFile = item.value;
            break;
    }
    return true;
}

}  // namespace

Options parseOptions(int argc, const char* const* argv) {
    Options options;
    std::string error;
    CommandLine line(argc, argv, kOptions);
    for (;;) {
        const CommandLineItem item = line.next();
        switch (item.kind) {
            case CommandLineItem::Kind::End:
                if (options.simulate && options.portGiven) {
                    return usageError("a port and --simulate exclude each other");
                }
                return options;
            case CommandLineItem::Kind::Error:
                return usageError(item.error);
            case CommandLineItem::Kind::Argument:
                if (item.value.empty()) return usageError("an empty argument is no port");
                if (!takePort(options, item.value, error)) return usageError(error);
                break;
            case CommandLineItem::Kind::Option:
                if (!takeOption(options, line, item, error)) return usageError(error);
                // A question is answered at once, whatever follows it.
                if (options.command == Command::Help || options.command == Command::Version) {
                    return options;
                }
                break;
        }
    }
}

}  // namespace host
