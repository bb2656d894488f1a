#include "programs/58zz-pc/options.h"

#include <string_view>

#include "host/port/port_factory.h"

namespace host {

namespace {

enum class Name { Help, Version, List, Port, Simulate, IgnoreModemLines, Log, Headless };

struct OptionSpec {
    Name name;
    const char* longForm;
    char shortForm;  // '\0': none
    const char* valueHint;  // nullptr: takes no value
};

constexpr OptionSpec kOptions[] = {
    {Name::Help, "--help", 'h', nullptr},
    {Name::Version, "--version", 'V', nullptr},
    {Name::List, "--list", 'l', nullptr},
    {Name::Port, "--port", 'p', "a device or a network port, for example --port /dev/ttyUSB0 or --port rfc2217://lab:2217"},
    {Name::Simulate, "--simulate", '\0', nullptr},
    {Name::IgnoreModemLines, "--ignore-modem-lines", '\0', nullptr},
    {Name::Log, "--log", '\0', "a file, for example --log device.log"},
    {Name::Headless, "--headless", '\0', nullptr},
};

const OptionSpec* findLong(std::string_view name) {
    for (const OptionSpec& spec : kOptions) {
        if (name == spec.longForm) return &spec;
    }
    return nullptr;
}

const OptionSpec* findShort(char c) {
    for (const OptionSpec& spec : kOptions) {
        if (spec.shortForm != '\0' && spec.shortForm == c) return &spec;
    }
    return nullptr;
}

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

}  // namespace

Options parseOptions(int argc, const char* const* argv) {
    Options options;
    std::string error;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            if (arg.empty()) return usageError("an empty argument is no port");
            if (!takePort(options, arg, error)) return usageError(error);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }

        // "--name", "--name=value", "-x", "-xvalue" or "-x value".
        const OptionSpec* spec = nullptr;
        std::string_view value;
        bool hasValue = false;
        std::string_view shown = arg;
        if (arg[1] == '-') {
            const size_t eq = arg.find('=');
            shown = arg.substr(0, eq);
            spec = findLong(shown);
            if (eq != std::string_view::npos) {
                value = arg.substr(eq + 1);
                hasValue = true;
            }
        } else {
            shown = arg.substr(0, 2);
            spec = findShort(arg[1]);
            if (spec != nullptr && spec->valueHint != nullptr && arg.size() > 2) {
                value = arg.substr(2);
                hasValue = true;
            } else if (arg.size() > 2) {
                spec = nullptr;
                shown = arg;
            }
        }
        if (spec == nullptr) return usageError("unknown option '" + std::string(shown) + "'");
        if (spec->valueHint == nullptr && hasValue) {
            return usageError(std::string(spec->longForm) + " takes no value");
        }
        if (spec->valueHint != nullptr && !hasValue) {
            if (i + 1 >= argc) {
                return usageError(std::string(spec->longForm) + " needs " + spec->valueHint);
            }
            value = argv[++i];
        }
        if (spec->valueHint != nullptr && value.empty()) {
            return usageError(std::string(spec->longForm) + " needs " + spec->valueHint);
        }

        switch (spec->name) {
            case Name::Help:
                options.command = Command::Help;
                return options;
            case Name::Version:
                options.command = Command::Version;
                return options;
            case Name::List:
                options.command = Command::List;
                break;
            case Name::Port:
                if (!takePort(options, value, error)) return usageError(error);
                break;
            case Name::Simulate:
                options.simulate = true;
                break;
            case Name::IgnoreModemLines:
                options.ignoreModemLines = true;
                break;
            case Name::Log:
                if (!options.logFile.empty()) return usageError("one --log only");
                options.logFile = value;
                break;
            case Name::Headless:
                options.headless = true;
                break;
        }
    }
    if (options.simulate && options.portGiven) {
        return usageError("a port and --simulate exclude each other");
    }
    return options;
}

}  // namespace host
