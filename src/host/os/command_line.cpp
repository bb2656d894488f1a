#include "host/os/command_line.h"

#include <getopt.h>

namespace host {

namespace {

// getopt_long's code for a long option: the option's place in the table, above every
// character a short option can be.
constexpr int kLongCodeBase = 256;

}  // namespace

CommandLine::CommandLine(int argc, const char* const* argv, std::span<const OptionSpec> options)
    : argc_(argc), argv_(argv), options_(options) {
    // '-': every argument that is no option is returned in its place, so that the command
    // line is read in order and argv is never permuted; ':': a missing value is told apart
    // from an unknown option.
    shortOptions_ = "-:";
    for (size_t i = 0; i < options_.size(); ++i) {
        const OptionSpec& spec = options_[i];
        const int hasArg = spec.valueHint != nullptr ? required_argument : no_argument;
        longOptions_.push_back(
            {spec.longName, hasArg, nullptr, kLongCodeBase + static_cast<int>(i)});
        if (spec.shortName != '\0') {
            shortOptions_ += spec.shortName;
            if (hasArg == required_argument) shortOptions_ += ':';
        }
    }
    longOptions_.push_back({nullptr, 0, nullptr, 0});
    opterr = 0;  // the program says what is wrong, in its own words
    optind = 0;  // 0, not 1: getopt_long starts afresh, with its ordering read again
}

CommandLineItem CommandLine::next() {
    CommandLineItem item;
    if (!optionsEnded_) {
        const int code = getopt_long(argc_, const_cast<char* const*>(argv_), shortOptions_.c_str(),
                                     longOptions_.data(), nullptr);
        if (code == -1) {
            // The end, or "--": what follows is arguments only.
            optionsEnded_ = true;
            nextArgument_ = optind;
        } else if (code == 1) {
            item.kind = CommandLineItem::Kind::Argument;
            item.value = optarg;
            return item;
        } else if (code == '?' || code == ':') {
            return optionError(code);
        } else {
            const OptionSpec* spec = byCode(code);
            item.kind = CommandLineItem::Kind::Option;
            item.id = spec->id;
            if (optarg != nullptr) item.value = optarg;
            return item;
        }
    }
    if (nextArgument_ < argc_) {
        item.kind = CommandLineItem::Kind::Argument;
        item.value = argv_[nextArgument_++];
        item.afterOptions = true;
    }
    return item;
}

std::span<const char* const> CommandLine::rest() const {
    const int first = optionsEnded_ ? nextArgument_ : optind;
    if (first >= argc_) return {};
    return {argv_ + first, static_cast<size_t>(argc_ - first)};
}

std::string CommandLine::needsValue(int id) const {
    for (const OptionSpec& spec : options_) {
        if (spec.id == id && spec.valueHint != nullptr) {
            return std::string("--") + spec.longName + " needs " + spec.valueHint;
        }
    }
    return {};
}

// The option of a code of getopt_long's: a long option's place in the table or a short
// option's character; nullptr for any other.
const OptionSpec* CommandLine::byCode(int code) const {
    if (code >= kLongCodeBase) return &options_[static_cast<size_t>(code - kLongCodeBase)];
    for (const OptionSpec& spec : options_) {
        if (code != 0 && spec.shortName == code) return &spec;
    }
    return nullptr;
}

// getopt_long's '?' and ':' in words. optopt names the option where getopt_long knows it:
// a long option's code, a short option's character, 0 for a long name it does not know or
// cannot tell (an abbreviation of more than one), whose argument is the one just read.
CommandLineItem CommandLine::optionError(int code) {
    CommandLineItem item;
    item.kind = CommandLineItem::Kind::Error;
    if (const OptionSpec* spec = byCode(optopt); spec != nullptr) {
        item.error = code == ':' ? needsValue(spec->id)
                                 : std::string("--") + spec->longName + " takes no value";
        return item;
    }
    if (optopt != 0) {
        item.error = std::string("unknown option '-") + static_cast<char>(optopt) + "'";
        return item;
    }
    const std::string_view arg = argv_[optind - 1];
    const std::string_view shown = arg.substr(0, arg.find('='));
    const std::string_view name = shown.substr(2);
    std::string matches;
    int count = 0;
    for (const OptionSpec& candidate : options_) {
        if (std::string_view(candidate.longName).starts_with(name)) {
            matches += std::string(count == 0 ? "" : ", ") + "--" + candidate.longName;
            ++count;
        }
    }
    item.error = count > 1 ? "ambiguous option '" + std::string(shown) + "': " + matches
                           : "unknown option '" + std::string(shown) + "'";
    return item;
}

}  // namespace host
