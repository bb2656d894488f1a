/*
 * Keeps the keys in a ring: the count_ slots from head_ on, wrapping at the array's end, are the
 * live ones.
 */
#include "pc/keyboard_buffer.h"

namespace pc {

bool KeyboardBuffer::push(Key key) {
    if (full()) return false;
    // With head_ 60 and count_ 10, slot 70 % 64 = 6.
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

bool KeyboardBuffer::remove(Key key) {
    for (size_t i = 0; i < count_; ++i) {
        const Key k = keys_[(head_ + i) % keys_.size()];
        if (k.ascii != key.ascii || k.scan != key.scan) continue;
        // Later keys each move one slot towards head_, so their order holds.
        for (size_t j = i; j + 1 < count_; ++j)
            keys_[(head_ + j) % keys_.size()] = keys_[(head_ + j + 1) % keys_.size()];
        --count_;
        return true;
    }
    return false;
}

}  // namespace pc
