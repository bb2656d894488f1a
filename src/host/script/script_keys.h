// The keys a script presses, by the names the README's key table gives them.
#pragma once

#include <string_view>

#include "pc/host_interfaces.h"

namespace host {

// "F1" ... "F10", "Shift-F9", "Shift-F10", "Alt-F9", "Alt-F10", "Enter", "Esc",
// "Backspace", or one printable ASCII character ("A", "5"). False for any other name.
bool scriptKey(std::string_view name, pc::Key& key);

}  // namespace host
