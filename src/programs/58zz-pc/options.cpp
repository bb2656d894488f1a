/*
 * Turns argv into one Options value, or into one whose command is UsageError and whose error says
 * why. parseOptions pulls items from a CommandLine in a loop: an argument that is no option goes
 * to takePort, an option to takeOption, which stores it or passes its value to a helper. A helper
 * returns false on bad input, and the reason travels back in the error string that parseOptions
 * owns. Rules between options are checked once reading ends, since either partner may come first.
 * Help, version and --script end the loop early.
 */
#include "programs/58zz-pc/options.h"

#include <cstdlib>
#include <string_view>

#include "host/os/command_line.h"
#include "host/port/port_factory.h"

namespace host {

namespace {

// An id is one more than the index of its row in kOptions, and takeOption relies on this when it
// looks up the hint for --offset. A new option therefore goes at the same place in both lists.
enum Name {
    kHelp = 1,
    kVersion,
    kList,
    kPort,
    kSimulate,
    kIgnoreModemLines,
    kLog,
    kHeadless,
    kUpload,
    kOffset,
    kDownload,
    kForce,
    kScript,
    kWait,
};

constexpr OptionSpec kOptions[] = {
    {kHelp, "help", 'h', nullptr},
    {kVersion, "version", 'V', nullptr},
    {kList, "list", 'l', nullptr},
    {kPort, "port", 'p',
     "a device or a network port, for example --port /dev/ttyUSB0 or --port rfc2217://lab:2217"},
    {kSimulate, "simulate", '\0', nullptr},
    {kIgnoreModemLines, "ignore-modem-lines", '\0', nullptr},
    {kLog, "log", '\0', "a file, for example --log device.log"},
    {kHeadless, "headless", '\0', nullptr},
    {kUpload, "upload", '\0', "a file to send, for example --upload part.hex"},
    {kOffset, "offset", '\0', "up to four hexadecimal digits, for example --offset 1F00"},
    {kDownload, "download", '\0', "a file to write, for example --download part.hex"},
    {kForce, "force", '\0', nullptr},
    {kScript, "script", '\0', "a Lua script, for example --script program.lua"},
    {kWait, "wait", '\0', "a number of seconds, for example --wait 10"},
};

// The script a session runs, one of them.
bool takeScript(Options& options, ScriptKind kind, std::string_view file, std::string& error) {
    // Script file, upload and download share one field, so a second of them is refused, even the
    // same option twice, as in --upload a.hex --upload b.hex.
    if (options.script != ScriptKind::None) {
        error = "one of --script, --upload and --download only";
        return false;
    }
    options.script = kind;
    options.scriptFile = file;
    return true;
}

// Up to four hexadecimal digits, as the system's offset field takes them.
bool readOffset(std::string_view text, uint16_t& offset) {
    // The length limit also keeps the result in range: four digits give at most FFFF, or 65535,
    // which fits uint16_t. A prefix is refused, since the x of 0x10 is no digit.
    if (text.empty() || text.size() > 4) return false;
    unsigned value = 0;
    for (const char c : text) {
        const int digit = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
        if (digit < 0) return false;
        // 1F00 builds up as 1, 31, 496, 7936.
        value = value * 16 + static_cast<unsigned>(digit);
    }
    offset = static_cast<uint16_t>(value);
    return true;
}

// Seconds greater than 0, a whole number or with a fraction, at most a day.
bool readSeconds(std::string_view text, double& seconds) {
    const std::string s(text);
    char* end = nullptr;
    const double value = std::strtod(s.c_str(), &end);
    // strtod leaves end at the first character it could not use, so 10s is refused while 1.5
    // passes. Written as !(value > 0), the test also turns away NaN, which value <= 0 would let
    // through; infinity fails the upper limit.
    if (s.empty() || end != s.c_str() + s.size() || !(value > 0) || value > 86400) return false;
    seconds = value;
    return true;
}

// What goes together: --offset with --upload, --force with --download, --wait with one of
// the three.
bool scriptOptionsFit(const Options& options, std::string& error) {
    // The flags are tested and not the values, because the defaults 0 and 30 are also values a
    // user may type. Only the first misfit is reported.
    if (options.offsetGiven && options.script != ScriptKind::Upload)
        error = "--offset goes with --upload";
    else if (options.force && options.script != ScriptKind::Download)
        error = "--force goes with --download";
    else if (options.waitGiven && options.script == ScriptKind::None)
        error = "--wait goes with --script, --upload or --download";
    // The result is read off the message, so error must be empty on entry.
    return error.empty();
}

// Starts from a fresh Options, so nothing read before the mistake reaches the caller except
// through the message.
Options usageError(std::string message) {
    Options options;
    options.command = Command::UsageError;
    options.error = std::move(message);
    return options;
}

// The port, from -p/--port or from the first argument that is no option; a second one is
// refused rather than one of them being silently dropped.
bool takePort(Options& options, std::string_view value, std::string& error) {
    // options.port holds kDefaultPort from the start, so only portGiven tells whether the user has
    // named a port.
    if (options.portGiven) {
        error =
            "one port only: both '" + options.port + "' and '" + std::string(value) + "' are given";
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
    // Refusing empty values here, ahead of the switch, is what lets the --log case take an empty
    // logFile to mean that none was given yet.
    if ((item.id == kPort || item.id == kLog || item.id == kUpload || item.id == kOffset ||
         item.id == kDownload || item.id == kScript || item.id == kWait) &&
        item.value.empty()) {
        error = line.needsValue(item.id);
        return false;
    }
    switch (item.id) {
        case kHelp: options.command = Command::Help; break;
        case kVersion: options.command = Command::Version; break;
        // Unlike help and version, this does not end the parsing, so a mistake further on still
        // becomes a usage error.
        case kList: options.command = Command::List; break;
        case kPort: return takePort(options, item.value, error);
        case kSimulate: options.simulate = true; break;
        case kIgnoreModemLines: options.ignoreModemLines = true; break;
        case kLog:
            if (!options.logFile.empty()) {
                error = "one --log only";
                return false;
            }
            options.logFile = item.value;
            break;
        case kHeadless: options.headless = true; break;
        case kUpload: return takeScript(options, ScriptKind::Upload, item.value, error);
        case kDownload: return takeScript(options, ScriptKind::Download, item.value, error);
        case kScript: return takeScript(options, ScriptKind::File, item.value, error);
        case kOffset:
            // A repeated --offset is accepted and the last value wins; --wait behaves the same
            // way.
            if (!readOffset(item.value, options.offset)) {
                // kOffset is 10 and its row has index 9, so the message reuses the hint from the
                // table: "--offset needs up to four hexadecimal digits, ...".
                error = "--offset needs " + std::string(kOptions[kOffset - 1].valueHint) +
                        ", not '" + std::string(item.value) + "'";
                return false;
            }
            options.offsetGiven = true;
            break;
        case kForce: options.force = true; break;
        case kWait:
            if (!readSeconds(item.value, options.waitSeconds)) {
                error = "--wait needs a number of seconds greater than 0, not '" +
                        std::string(item.value) + "'";
                return false;
            }
            options.waitGiven = true;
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
                // This can only be judged at the end, as --simulate may stand before or after the
                // port.
                if (options.simulate && options.portGiven) {
                    return usageError("a port and --simulate exclude each other");
                }
                if (!scriptOptionsFit(options, error)) return usageError(error);
                return options;
            case CommandLineItem::Kind::Error: return usageError(item.error);
            case CommandLineItem::Kind::Argument:
                if (item.value.empty()) return usageError("an empty argument is no port");
                if (!takePort(options, item.value, error)) return usageError(error);
                break;
            case CommandLineItem::Kind::Option:
                if (!takeOption(options, line, item, error)) return usageError(error);
                // Everything after the script is its own.
                if (item.id == kScript) {
                    for (const char* a : line.rest()) options.scriptArgs.emplace_back(a);
                    // The return below bypasses the End case, so its two checks are repeated here;
                    // --offset 10 --script a.lua is refused by the second. A rule added in one
                    // place belongs in the other too.
                    if (options.simulate && options.portGiven)
                        return usageError("a port and --simulate exclude each other");
                    if (!scriptOptionsFit(options, error)) return usageError(error);
                    return options;
                }
                // A question is answered at once, whatever follows it.
                if (options.command == Command::Help || options.command == Command::Version) {
                    // The checks between options are skipped on this path, so --force --help still
                    // gives the help.
                    return options;
                }
                break;
        }
    }
}

}  // namespace host
