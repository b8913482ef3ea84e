// Bounded little-endian reads over resource bytes. Every read checks the
// bytes it needs against the end first, so a parser built on it cannot read
// past its input, whatever the input says; values are copied out with
// memcpy, so no alignment is assumed either.
#pragma once

#include "win32/dialog_template.h"

#include <windows.h>

#include <cstddef>
#include <cstring>
#include <string>

namespace win32 {

class ByteReader {
public:
    ByteReader(const void *data, size_t size)
        : data_(static_cast<const BYTE *>(data)), size_(size) {}

    size_t Offset() const { return offset_; }
    size_t Remaining() const { return size_ - offset_; }
    const BYTE *Here() const { return data_ + offset_; }

    bool Skip(size_t count) {
        if (count > Remaining())
            return false;
        offset_ += count;
        return true;
    }
    // Aligns the offset, counted from the start of the input, to a multiple
    // of `alignment`; false when the padding itself is missing.
    bool Align(size_t alignment) {
        const size_t padding = (alignment - offset_ % alignment) % alignment;
        return Skip(padding);
    }

    bool Read(BYTE *value) { return Copy(value, sizeof *value); }
    bool Read(WORD *value) { return Copy(value, sizeof *value); }
    bool Read(short *value) { return Copy(value, sizeof *value); }
    bool Read(DWORD *value) { return Copy(value, sizeof *value); }

    // A zero-terminated UTF-16 string; false when no terminator comes before
    // the end.
    // The units are counted up to the terminator first and then copied at
    // once, so that the string is allocated once. Without a terminator the
    // string holds every whole unit to the end, and the offset is past them.
    bool ReadString(std::u16string *text) {
        const BYTE *at = Here();
        const size_t units = Remaining() / sizeof(WORD);
        size_t n = 0;
        while (n < units && (at[2 * n] | at[2 * n + 1]) != 0)
            ++n;
        text->resize(n);
        std::memcpy(text->data(), at, n * sizeof(WORD));
        const bool ended = n < units;
        offset_ += (n + (ended ? 1 : 0)) * sizeof(WORD);
        return ended;
    }

    // A name-or-ordinal field: 0xFFFF and an ordinal, else a zero-terminated
    // string (a lone 0x0000 is the empty string, "none"). An ordinal of zero
    // cannot be told from "none" in the result, so it is reported apart.
    bool ReadNameOrOrdinal(NameOrOrdinal *field, bool *zeroOrdinal) {
        *field = NameOrOrdinal{};
        *zeroOrdinal = false;
        WORD first;
        if (!Copy(&first, sizeof first, false))
            return false;
        if (first == 0xFFFF) {
            if (!Skip(sizeof first) || !Read(&field->ordinal))
                return false;
            *zeroOrdinal = field->ordinal == 0;
            return true;
        }
        return ReadString(&field->name);
    }

private:
    bool Copy(void *value, size_t count, bool advance = true) {
        if (count > Remaining())
            return false;
        std::memcpy(value, data_ + offset_, count);
        if (advance)
            offset_ += count;
        return true;
    }

    const BYTE *data_;
    size_t size_;
    size_t offset_ = 0;
};

} // namespace win32
