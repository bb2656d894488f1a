/*
 * Reads the simulator's command line into a SimOptions and derives the device's settings from it.
 * parseSimOptions loops over the items of a CommandLine, answers help and version itself and gives
 * the other options to takeOption, which checks values with parseBaud and parseByte. The result is
 * written in place, so after a UsageError the options may be partly filled and only the message
 * counts. simDeviceSettings is the separate second step, for use after a Run result.
 */
#include "programs/58zz-sim/sim_options.h"

#include <cstring>

#include "host/os/command_line.h"

namespace sim {

namespace {

bool parseBaud(const char* text, int& baud) {
    if (*text == '\0') return false;
    long value = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return false;
        value = value * 10 + (*p - '0');
        // Checking after each digit keeps value small however long the text is: it is at most
        // 115200 before a step, so it never exceeds 1152009 and cannot overflow. Signs and spaces
        // were already refused as non-digits.
        if (value > kSimMaxBaud) return false;
    }
    if (value < kSimMinBaud) return false;
    baud = static_cast<int>(value);
    return true;
}

// One or two hex digits, with or without a leading 0x.
bool parseByte(const char* text, uint8_t& byte) {
    // A bare 0x leaves an empty text, which the length check then refuses.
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
        // 0x1A gives 1, then 1 * 16 + 10 = 26. Two digits reach at most 255, so the cast to a byte
        // loses nothing.
        value = value * 16 + digit;
    }
    byte = static_cast<uint8_t>(value);
    return true;
}

enum Name { kHelp = 1, kVersion, kBaud, kEcho, kEof, kUnpaced, kLink, kPrintPath };

constexpr host::OptionSpec kOptions[] = {
    {kHelp, "help", 'h', nullptr},
    {kVersion, "version", 'V', nullptr},
    {kBaud, "baud", '\0', "a value"},
    {kEcho, "echo", '\0', nullptr},
    {kEof, "eof", '\0', "a value"},
    {kUnpaced, "unpaced", '\0', nullptr},
    {kLink, "link", '\0', "a path, for example --link /tmp/58zz"},
    {kPrintPath, "print-path", '\0', nullptr},
};

// One option other than a question, with its value. False with the reason in `error`.
bool takeOption(SimOptions& options, int id, const std::string& value, std::string& error) {
    // A repeated option with a value overwrites the earlier one. On failure the target field keeps
    // its old value, as the parsers store only after every check has passed.
    switch (id) {
        case kBaud:
            if (!parseBaud(value.c_str(), options.baud)) {
                error = "--baud needs a line speed from " + std::to_string(kSimMinBaud) + " to " +
                        std::to_string(kSimMaxBaud) + ", not '" + value + "'";
                return false;
            }
            break;
        case kEof:
            if (!parseByte(value.c_str(), options.eofChar)) {
                error = "--eof needs one byte in hex (00 to FF), not '" + value + "'";
                return false;
            }
            break;
        case kLink:
            // An empty link means "no link" further on, so without this check --link with an empty
            // path would be ignored silently.
            if (value.empty()) {
                error = "--link needs a path, for example --link /tmp/58zz";
                return false;
            }
            options.link = value;
            break;
        case kEcho: options.echo = true; break;
        case kUnpaced: options.unpaced = true; break;
        case kPrintPath: options.printPath = true; break;
    }
    return true;
}

}  // namespace

SimCommand parseSimOptions(int argc, const char* const* argv, SimOptions& options,
                           std::string& error) {
    error.clear();
    host::CommandLine line(argc, argv, kOptions);
    for (;;) {
        const host::CommandLineItem item = line.next();
        switch (item.kind) {
            case host::CommandLineItem::Kind::End: return SimCommand::Run;
            case host::CommandLineItem::Kind::Error:
                error = item.error;
                return SimCommand::UsageError;
            case host::CommandLineItem::Kind::Argument:
                error = "unexpected argument '" + std::string(item.value) + "'";
                return SimCommand::UsageError;
            case host::CommandLineItem::Kind::Option:
                // Returns at once, so later mistakes are not looked at, while one that stands
                // before --help is reported instead.
                if (item.id == kHelp) return SimCommand::Help;
                if (item.id == kVersion) return SimCommand::Version;
                if (!takeOption(options, item.id, std::string(item.value), error)) {
                    return SimCommand::UsageError;
                }
                break;
        }
    }
}

DeviceSettings simDeviceSettings(const SimOptions& options) {
    // Starting from the built-in settings leaves the fields not set below at their built-in
    // values. The link and printPath concern the pty and the output, not the device, and are not
    // passed on.
    DeviceSettings settings = builtInDeviceSettings();
    settings.line.baud = options.baud;
    settings.unpaced = options.unpaced;
    settings.pacing = options.echo ? Pacing::Echo : Pacing::XonXoff;
    settings.eofChar = options.eofChar;
    return settings;
}

}  // namespace sim
