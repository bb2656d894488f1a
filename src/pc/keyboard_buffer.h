// The BIOS keyboard buffer: keys as (character, scan code), first in, first out.
#pragma once

#include <array>
#include <cstddef>

#include "pc/host_interfaces.h"

namespace pc {

class KeyboardBuffer {
public:
    // A full buffer takes no new key (the machine drops it with a beep, as a PC does).
    bool push(Key key);
    bool empty() const { return count_ == 0; }
    bool full() const { return count_ == keys_.size(); }
    Key pop();
    // Takes the first key equal to key out of the buffer, wherever it stands.
    bool remove(Key key);
    const Key& front() const { return keys_[head_]; }
    size_t size() const { return count_; }

private:
    std::array<Key, 64> keys_{};
    size_t head_ = 0;
    size_t count_ = 0;
};

}  // namespace pc
