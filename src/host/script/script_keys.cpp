/*
 * Turns a key's name into a pc::Key, first by exact, case-sensitive match in a fixed table, then
 * by taking a single printable character as itself.
 */
#include "host/script/script_keys.h"

#include "console/key_codes.h"

namespace host {

namespace {

struct NamedKey {
    std::string_view name;
    pc::Key key;
};

// The function keys have 0 as their character, so only the second value tells them apart.
constexpr NamedKey kNamedKeys[] = {
    {"F1", {0, kF1}},
    {"F2", {0, kF2}},
    {"F3", {0, kF3}},
    {"F4", {0, kF4}},
    {"F5", {0, kF5}},
    {"F6", {0, kF6}},
    {"F7", {0, kF7}},
    {"F8", {0, kF8}},
    {"F9", {0, kF9}},
    {"F10", {0, kF10}},
    {"Shift-F9", {0, kShiftF9}},
    {"Shift-F10", {0, kShiftF10}},
    {"Alt-F9", {0, kAltF9}},
    {"Alt-F10", {0, kAltF10}},
    {"Enter", {kEnter, 0x1C}},
    {"Esc", {kEsc, 0x01}},
    {"Backspace", {0x08, 0x0E}},
};

}  // namespace

bool scriptKey(std::string_view name, pc::Key& key) {
    for (const NamedKey& named : kNamedKeys) {
        if (named.name == name) {
            key = named.key;
            return true;
        }
    }
    // The size test guards name[0] against an empty name. "A" gives {0x41, 0}; on false, key is
    // left untouched.
    if (name.size() == 1 && name[0] >= 0x20 && name[0] < 0x7F) {
        key = pc::Key{static_cast<uint8_t>(name[0]), 0};
        return true;
    }
    return false;
}

}  // namespace host
