#include "programs/58zz-sim/sim_options.h"

#include <cstring>

namespace sim {

namespace {

bool parseBaud(const char* text, int& baud) {
    if (*text == '\0') return false;
    long value = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return false;
        value = value * 10 + (*p - '0');
        if (value > kSimMaxBaud) return false;
    }
    if (value < kSimMinBaud) return false;
    baud = static_cast<int>(value);
    return true;
}

// One or two hex digits, with or without a leading 0x.
bool parseByte(const char* text, uint8_t& byte) {
    if (std::strncmp(text, "0x", 2) == 0 || std::strncmp(text, "0X", 2) == 0) text += 2;
    const size_t length = std::strlen(text);
    if (length == 0 || length > 2) return false;
    unsigned value = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        const char c = *p;
        unsigned digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<unsigned>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<unsigned>(c - 'A' + 10);
        } else {
            return false;
        }
        value = value * 16 + digit;
    }
    byte = static_cast<uint8_t>(value);
    return true;
}

}  // namespace

SimCommand parseSimOptions(int argc, const char* const* argv, SimOptions& options,
                           std::string& error) {
    error.clear();
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") return SimCommand::Help;
        if (arg == "--version" || arg == "-V") return SimCommand::Version;
        if (arg == "--echo") {
            options.echo = true;
            continue;
        }
        if (arg == "--unpaced") {
            options.unpaced = true;
            continue;
        }
        if (arg == "--print-path") {
            options.printPath = true;
            continue;
        }

        // Options with a value, as "--name value" or "--name=value".
        std::string name = arg;
        std::string value;
        bool hasValue = false;
        if (const size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
            hasValue = true;
        }
        if (name != "--baud" && name != "--eof" && name != "--link") {
            error = (arg[0] == '-' ? "unknown option '" : "unexpected argument '") + arg + "'";
            return SimCommand::UsageError;
        }
        if (!hasValue) {
            if (i + 1 >= argc) {
                error = name + " needs a value";
                return SimCommand::UsageError;
            }
            value = argv[++i];
        }
        if (name == "--baud") {
            if (!parseBaud(value.c_str(), options.baud)) {
                error = "--baud needs a line speed from " + std::to_string(kSimMinBaud) + " to " +
                        std::to_string(kSimMaxBaud) + ", not '" + value + "'";
                return SimCommand::UsageError;
            }
        } else if (name == "--eof") {
            if (!parseByte(value.c_str(), options.eofChar)) {
                error = "--eof needs one byte in hex (00 to FF), not '" + value + "'";
                return SimCommand::UsageError;
            }
        } else {
            if (value.empty()) {
                error = "--link needs a path, for example --link /tmp/58zz";
                return SimCommand::UsageError;
            }
            options.link = value;
        }
    }
    return SimCommand::Run;
}

DeviceSettings simDeviceSettings(const SimOptions& options) {
    DeviceSettings settings = builtInDeviceSettings();
    settings.line.baud = options.baud;
    settings.unpaced = options.unpaced;
    settings.pacing = options.echo ? Pacing::Echo : Pacing::XonXoff;
    settings.eofChar = options.eofChar;
    return settings;
}

}  // namespace sim
