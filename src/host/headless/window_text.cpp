#include "host/headless/window_text.h"

#include <algorithm>

#include "pc/cp437.h"

namespace host {

std::string cp437Utf8(const std::string& cp437) {
    std::string out;
    out.reserve(cp437.size());
    char utf8[4];
    for (const char c : cp437) {
        const int n = pc::cp437ToUtf8(static_cast<uint8_t>(c), utf8);
        out.append(utf8, static_cast<size_t>(n));
    }
    return out;
}

namespace {

void trimEnd(std::string& s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
}

}  // namespace

std::string WindowText::cut(const uint8_t* text, int end, bool trim) const {
    const int start = wrapped_.empty() ? kLeft : continueAt_;
    std::string s;
    for (int column = start; column < end; ++column) s += static_cast<char>(text[column]);
    if (trim) trimEnd(s);
    return s;
}

// Left of the window the console writes only the rest of a line that wrapped there: a row
// cleared away or wrapped with text in those columns is a screen drawn over the window
// (the parameter screen, whose rows begin at column 1, when the program ends on it, or one
// of its fields written to the row's end), no line of it. Only these are looked at so: a
// menu that has something left of the window on its rows does not hide the window's lines.
bool WindowText::windowRow(const uint8_t* text) const {
    if (!wrapped_.empty() && continueAt_ < kLeft) return true;
    for (int column = 0; column < kLeft; ++column)
        if (text[column] != ' ' && text[column] != 0) return false;
    return true;
}

void WindowText::take(const pc::RowLeft& row) {
    if (row.row < kTop || row.row > kBottom) return;
    const bool clearedOrWrapped =
        row.cause == pc::RowLeft::Cause::Blanked || row.cause == pc::RowLeft::Cause::Wrap;
    if (clearedOrWrapped && !windowRow(row.text.data())) return;
    if (row.cause == pc::RowLeft::Cause::Wrap) {
        // The cursor went through the last column; the line goes on at column 1 of the next
        // row, or, on the window's bottom row, at the window's left edge once the window
        // has scrolled.
        wrapped_ += cut(row.text.data(), pc::kScreenColumns, false);
        continueAt_ = row.row < kBottom ? 0 : kLeft;
        return;
    }
    const int end = std::clamp<int>(row.extent, kRight + 1, pc::kScreenColumns);
    std::string line = wrapped_ + cut(row.text.data(), end, true);
    wrapped_.clear();
    trimEnd(line);
    if (line.empty() && !textSeen_) return;
    textSeen_ = true;
    completed_.push_back(cp437Utf8(line));
}

void WindowText::observe(const pc::ScreenImage& screen) {
    if (screen.rows != nullptr) {
        const pc::RowRecord& rows = *screen.rows;
        const uint64_t count = rows.count();
        // Rows the record no longer holds are lost (far more than a refresh ever misses).
        if (count - seen_ > pc::RowRecord::kCapacity) seen_ = count - pc::RowRecord::kCapacity;
        for (; seen_ < count; ++seen_) take(rows.at(seen_));
    }
    const int row = screen.cursorRow;
    cursorPending_ = screen.cells != nullptr && row >= kTop && row <= kBottom &&
                     (screen.rows == nullptr || !screen.rows->recorded(row));
    if (!cursorPending_) return;
    cursorExtent_ = screen.rows != nullptr ? screen.rows->extent(row) : pc::kScreenColumns;
    for (int column = 0; column < pc::kScreenColumns; ++column)
        cursorText_[static_cast<size_t>(column)] =
            screen.cells[(row * pc::kScreenColumns + column) * 2];
}

std::vector<std::string> WindowText::takeCompleted() {
    std::vector<std::string> lines;
    lines.swap(completed_);
    return lines;
}

std::string WindowText::currentLine() const {
    if (!cursorPending_) return cp437Utf8(wrapped_);
    const int end = std::clamp(cursorExtent_, kRight + 1, pc::kScreenColumns);
    std::string line = wrapped_ + cut(cursorText_.data(), end, true);
    trimEnd(line);
    return cp437Utf8(line);
}

}  // namespace host
