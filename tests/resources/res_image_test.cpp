// The .res image parser: records read back field by field, every kind of
// damage refused with its reason, and no read past the input whatever it
// holds (the sanitizer build checks that each case below stays in bounds).
#include "res_builder.h"

#include "win32/res_image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>

namespace {

using restest::Bytes;
using restest::LeadingRecord;
using restest::ResRecord;

std::vector<BYTE> Data(std::initializer_list<BYTE> bytes) {
    return bytes;
}

// An image of three records whose names and data need padding, and the
// lengths at which the image may end: after a record's data or any part of
// its padding.
struct Sample {
    std::vector<BYTE> image;
    std::set<size_t> ends;
};

Sample MakeSample() {
    Sample sample;
    Bytes image;
    image.Append(LeadingRecord());
    sample.ends.insert(image.size());
    const std::vector<BYTE> records[] = {
        ResRecord({5}, {102}, 0x0407, Data({1, 2, 3})),
        ResRecord({u"NOTETEXT"}, {u"ABC"}, 0x0409, Data({9, 8, 7, 6, 5})),
        ResRecord({14}, {u"X"}, 0, Data({})),
    };
    const size_t dataSizes[] = {3, 5, 0};
    for (size_t i = 0; i < 3; ++i) {
        image.Append(records[i]);
        // The data's end, and every length up to the end of its padding.
        const size_t padded = image.size();
        for (size_t end = padded - (4 - dataSizes[i] % 4) % 4; end <= padded; ++end)
            sample.ends.insert(end);
    }
    sample.image = image.data;
    return sample;
}

bool Parse(const std::vector<BYTE> &image, std::vector<win32::ResourceRecord> *records,
           std::string *error) {
    return win32::ParseResImage(image.data(), image.size(), records, error);
}

TEST(ResImage, ReadsEveryRecordFieldByField) {
    const Sample sample = MakeSample();
    std::vector<win32::ResourceRecord> records;
    std::string error = "stale";
    ASSERT_TRUE(Parse(sample.image, &records, &error)) << error;
    EXPECT_EQ(error, "");
    ASSERT_EQ(records.size(), 3u);

    EXPECT_EQ(records[0].type.ordinal, 5);
    EXPECT_EQ(records[0].name.ordinal, 102);
    EXPECT_EQ(records[0].language, 0x0407);
    EXPECT_EQ(records[0].memoryFlags, 0x1030);
    ASSERT_EQ(records[0].size, 3u);
    EXPECT_EQ(records[0].data, sample.image.data() + 32 + 32);
    EXPECT_EQ(records[0].data[2], 3);

    EXPECT_FALSE(records[1].type.IsOrdinal());
    EXPECT_EQ(records[1].type.name, u"NOTETEXT");
    EXPECT_EQ(records[1].name.name, u"ABC");
    EXPECT_EQ(records[1].language, 0x0409);
    ASSERT_EQ(records[1].size, 5u);
    EXPECT_EQ(records[1].data[0], 9);

    EXPECT_EQ(records[2].type.ordinal, 14);
    EXPECT_EQ(records[2].name.name, u"X");
    EXPECT_EQ(records[2].size, 0u);
}

TEST(ResImage, LastRecordMayLackItsPadding) {
    Bytes image;
    image.Append(LeadingRecord()).Append(ResRecord({10}, {1}, 0, Data({1, 2, 3}), false));
    std::vector<win32::ResourceRecord> records;
    std::string error;
    ASSERT_TRUE(Parse(image.data, &records, &error)) << error;
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].size, 3u);
}

struct Damage {
    const char *what;
    std::vector<BYTE> image;
    const char *reason; // part of the error text
};

std::vector<Damage> Damages() {
    std::vector<Damage> damages;
    const std::vector<BYTE> lead = LeadingRecord();
    const std::vector<BYTE> good = ResRecord({5}, {1}, 0, Data({1, 2, 3, 4}));
    auto image = [&](std::vector<BYTE> record, size_t patchAt = SIZE_MAX, DWORD value = 0) {
        if (patchAt != SIZE_MAX)
            std::memcpy(record.data() + patchAt, &value, 4);
        Bytes bytes;
        bytes.Append(lead).Append(record);
        return bytes.data;
    };
    damages.push_back({"empty", {}, "empty"});
    damages.push_back({"no leading record", good, "leading empty record"});
    Bytes leadWithData;
    leadWithData.Append(ResRecord({5}, {1}, 0, Data({})));
    damages.push_back({"leading record not empty", leadWithData.data, "leading empty record"});
    damages.push_back({"header size too small", image(good, 4, 16), "header size"});
    damages.push_back({"header size not DWORD-aligned", image(good, 4, 34), "header size"});
    damages.push_back({"header size past the end", image(good, 4, 4096), "truncated header"});
    damages.push_back({"data size past the end", image(good, 0, 5), "past the end of the image"});
    damages.push_back({"huge data size", image(good, 0, 0xFFFFFFFF), "past the end"});
    Bytes zeroType;
    zeroType.Dword(0).Dword(32).Ordinal(0).Ordinal(1).Dword(0).Word(0).Word(0).Dword(0).Dword(0);
    damages.push_back({"type ordinal 0", image(zeroType.data), "empty"});
    // A name that never ends inside its header: a string filling the rest.
    Bytes endless;
    endless.Dword(0).Dword(32);
    for (int i = 0; i < 12; ++i)
        endless.Word(u'A');
    damages.push_back({"unterminated name", image(endless.data), "runs past the header"});
    Bytes tail;
    tail.Append(lead).Append(good).Dword(0).Byte(1);
    damages.push_back({"stray bytes after the last record", tail.data, "truncated header"});
    return damages;
}

TEST(ResImage, RefusesDamagedImagesWithTheirReason) {
    for (const Damage &damage : Damages()) {
        std::vector<win32::ResourceRecord> records(1);
        std::string error;
        EXPECT_FALSE(Parse(damage.image, &records, &error)) << damage.what;
        EXPECT_NE(error.find(damage.reason), std::string::npos) << damage.what << ": " << error;
        EXPECT_TRUE(records.empty()) << damage.what;
    }
}

// Each prefix is copied into a buffer of exactly its length, so a read past
// it is caught by the sanitizers; it parses only where a record ends.
TEST(ResImage, EveryTruncationIsRefusedUnlessARecordEndsThere) {
    const Sample sample = MakeSample();
    for (size_t length = 0; length < sample.image.size(); ++length) {
        const std::vector<BYTE> prefix(sample.image.begin(), sample.image.begin() + length);
        std::vector<win32::ResourceRecord> records;
        std::string error;
        const bool parsed = Parse(prefix, &records, &error);
        EXPECT_EQ(parsed, length > 0 && sample.ends.count(length) > 0) << "length " << length;
        EXPECT_EQ(error.empty(), parsed) << "length " << length;
    }
}

void ExpectInBounds(const std::vector<BYTE> &image) {
    std::vector<win32::ResourceRecord> records;
    std::string error;
    if (!Parse(image, &records, &error)) {
        EXPECT_FALSE(error.empty());
        return;
    }
    for (const win32::ResourceRecord &record : records) {
        EXPECT_GE(record.data, image.data());
        EXPECT_LE(record.data + record.size, image.data() + image.size());
    }
}

TEST(ResImage, GarbageNeverReadsPastTheInput) {
    std::mt19937 random(20240501);
    for (int round = 0; round < 3000; ++round) {
        std::vector<BYTE> image(random() % 200);
        for (BYTE &b : image)
            b = static_cast<BYTE>(random());
        // Half the rounds start like a real image, so that the parser gets
        // past the first record and into the damage.
        if (round % 2 == 0 && image.size() >= 32) {
            const std::vector<BYTE> lead = LeadingRecord();
            std::copy(lead.begin(), lead.end(), image.begin());
        }
        ExpectInBounds(image);
    }
}

TEST(ResImage, MutatedImagesNeverReadPastTheInput) {
    const Sample sample = MakeSample();
    std::mt19937 random(7);
    for (int round = 0; round < 3000; ++round) {
        std::vector<BYTE> image = sample.image;
        for (int flips = 1 + random() % 4; flips > 0; --flips)
            image[random() % image.size()] = static_cast<BYTE>(random());
        ExpectInBounds(image);
    }
}

} // namespace
