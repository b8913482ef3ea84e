// Hand-made resource bytes for the parser tests: little-endian fields,
// name-or-ordinal arrays, and whole .res records.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>
#include <vector>

namespace restest {

class Bytes {
public:
    Bytes &Byte(BYTE value) {
        data.push_back(value);
        return *this;
    }
    Bytes &Word(WORD value) { return Byte(BYTE(value & 0xFF)).Byte(BYTE(value >> 8)); }
    Bytes &Dword(DWORD value) { return Word(WORD(value & 0xFFFF)).Word(WORD(value >> 16)); }
    Bytes &String(std::u16string_view text) {
        for (char16_t unit : text)
            Word(unit);
        return Word(0);
    }
    Bytes &Ordinal(WORD ordinal) { return Word(0xFFFF).Word(ordinal); }
    Bytes &Align(size_t alignment) {
        while (data.size() % alignment != 0)
            Byte(0);
        return *this;
    }
    Bytes &Append(const std::vector<BYTE> &bytes) {
        data.insert(data.end(), bytes.begin(), bytes.end());
        return *this;
    }
    size_t size() const { return data.size(); }

    std::vector<BYTE> data;
};

// A resource type or name: an ordinal, or a string when ordinal is 0.
struct Id {
    Id(WORD ordinal) : ordinal(ordinal) {}
    Id(const char16_t *name) : name(name) {}
    WORD ordinal = 0;
    std::u16string name;
};

inline Bytes &NameOrOrdinal(Bytes &bytes, const Id &id) {
    return id.ordinal != 0 ? bytes.Ordinal(id.ordinal) : bytes.String(id.name);
}

// One RESOURCEHEADER and its data, padded to a DWORD.
inline std::vector<BYTE> ResRecord(const Id &type, const Id &name, WORD language,
                                   const std::vector<BYTE> &data, bool pad = true) {
    Bytes names;
    NameOrOrdinal(names, type);
    NameOrOrdinal(names, name);
    names.Align(4);
    Bytes record;
    record.Dword(static_cast<DWORD>(data.size())).Dword(static_cast<DWORD>(8 + names.size() + 16));
    record.Append(names.data);
    record.Dword(0).Word(0x1030).Word(language).Dword(0).Dword(0);
    record.Append(data);
    if (pad)
        record.Align(4);
    return record.data;
}

// The empty record that opens every .res image.
inline std::vector<BYTE> LeadingRecord() {
    Bytes record;
    record.Dword(0).Dword(32).Ordinal(0).Ordinal(0).Dword(0).Word(0).Word(0).Dword(0).Dword(0);
    return record.data;
}

} // namespace restest
