#include "win32/res_image.h"

#include "byte_reader.h"

namespace win32 {

namespace {

// DataSize, HeaderSize, TYPE, NAME (at least one ordinal each), then
// DataVersion, MemoryFlags, LanguageId, Version, Characteristics.
constexpr size_t kFixedTail = 16;
constexpr size_t kSmallestHeader = 8 + 4 + 4 + kFixedTail;

bool Fail(std::string *error, size_t offset, const char *why) {
    if (error != nullptr)
        *error = "resource image: " + std::string(why) + " (record at offset " +
                 std::to_string(offset) + ")";
    return false;
}

// One record at the reader's offset; on success the reader stands after its
// data.
bool ReadRecord(ByteReader &image, ResourceRecord *record, bool first, std::string *error) {
    const size_t start = image.Offset();
    DWORD dataSize = 0, headerSize = 0;
    if (!image.Read(&dataSize) || !image.Read(&headerSize))
        return Fail(error, start, "truncated header");
    if (headerSize < kSmallestHeader || headerSize % 4 != 0)
        return Fail(error, start, "header size out of range");
    if (headerSize - 8 > image.Remaining())
        return Fail(error, start, "truncated header");

    // The names and the fixed tail must all lie inside HeaderSize.
    ByteReader header(image.Here() - 8, headerSize);
    header.Skip(8);
    bool typeZero = false, nameZero = false;
    if (!header.ReadNameOrOrdinal(&record->type, &typeZero) ||
        !header.ReadNameOrOrdinal(&record->name, &nameZero))
        return Fail(error, start, "resource type or name runs past the header");
    if (!header.Align(4) || header.Remaining() < kFixedTail)
        return Fail(error, start, "header too short for its fields");
    header.Read(&record->dataVersion);
    header.Read(&record->memoryFlags);
    header.Read(&record->language);
    header.Read(&record->version);
    header.Read(&record->characteristics);

    if (first) {
        // The empty record that opens every .res image: no data, ordinal 0
        // for both type and name.
        if (dataSize != 0 || !typeZero || !nameZero)
            return Fail(error, start, "not a resource image: the leading empty record is missing");
    } else if (typeZero || nameZero || (!record->type.IsOrdinal() && record->type.name.empty()) ||
               (!record->name.IsOrdinal() && record->name.name.empty())) {
        return Fail(error, start, "resource type or name is empty");
    }

    image.Skip(headerSize - 8);
    if (dataSize > image.Remaining())
        return Fail(error, start, "resource data runs past the end of the image");
    record->data = image.Here();
    record->size = dataSize;
    image.Skip(dataSize);
    return true;
}

} // namespace

bool ParseResImage(const void *image, size_t size, std::vector<ResourceRecord> *records,
                   std::string *error) {
    records->clear();
    if (image == nullptr || size == 0) {
        if (error != nullptr)
            *error = "resource image: empty";
        return false;
    }
    ByteReader reader(image, size);
    std::vector<ResourceRecord> read;
    for (bool first = true; reader.Remaining() > 0; first = false) {
        ResourceRecord record;
        if (!ReadRecord(reader, &record, first, error))
            return false;
        if (!first)
            read.push_back(record);
        // Records start on DWORD boundaries; the last one's padding may be
        // left out at the end of the image.
        if (!reader.Align(4))
            reader.Skip(reader.Remaining());
    }
    *records = std::move(read);
    if (error != nullptr)
        error->clear();
    return true;
}

} // namespace win32
