#include "pc/keyboard_buffer.h"

namespace pc {

bool KeyboardBuffer::push(Key key) {
    if (full()) return false;
    keys_[(head_ + count_) % keys_.size()] = key;
    ++count_;
    return true;
}

Key KeyboardBuffer::pop() {
    if (count_ == 0) return Key{};
    const Key key = keys_[head_];
    head_ = (head_ + 1) % keys_.size();
    --count_;
    return key;
}

}  // namespace pc
