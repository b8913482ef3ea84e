// The dossier's pieces that need no device: its digest and the I/O list.
#include "io_list.h"
#include "sha256.h"
#include "test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using testing::HasSubstr;

TEST(Sha256, TheStandardsTestVectors) {
    EXPECT_EQ(rack_tool::sha256Hex(""),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(rack_tool::sha256Hex("abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // 56 bytes: the length no longer fits the block, a second one is padded.
    EXPECT_EQ(rack_tool::sha256Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    EXPECT_EQ(rack_tool::sha256Hex("abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmn"
                                   "hijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu"),
              "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1");
    EXPECT_EQ(rack_tool::sha256Hex(std::string(1000000, 'a')),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(IoList, ReadsEachCellAndItsDefaults) {
    rack_test::TempDir files;
    const std::string path = files.path() + "/io.csv";
    rack_test::WriteFile(path,
                         "\xEF\xBB\xBFtag,description,link,channel,range,field,tolerance,"
                         "points\r\nAO-101,\"valve, travel\",,2.3,4..20,0..100 %,1,0;50;100\r\n"
                         "\nFT.2,,tcp:127.0.0.1:502,1.0,,,,\n");
    std::string problem;
    std::optional<std::vector<rack_tool::IoTag>> tags = rack_tool::readIoList(path, problem);
    ASSERT_TRUE(tags) << problem;
    ASSERT_EQ(tags->size(), 2u);
    const rack_tool::IoTag &valve = (*tags)[0], &plain = (*tags)[1];
    EXPECT_EQ(valve.description, "valve, travel");
    EXPECT_EQ(valve.slot, 2);
    EXPECT_EQ(valve.channel, 3);
    ASSERT_TRUE(valve.range && valve.field);
    EXPECT_EQ(valve.range->low, 4);
    EXPECT_EQ(valve.field->unit, "%");
    EXPECT_EQ(valve.tolerance, 1);
    EXPECT_EQ(valve.points, (std::vector<double>{0, 50, 100}));
    EXPECT_EQ(plain.link, "tcp:127.0.0.1:502");
    EXPECT_FALSE(plain.range || plain.field);
    EXPECT_EQ(plain.tolerance, 0.5);
    EXPECT_EQ(plain.points, (std::vector<double>{0, 25, 50, 75, 100}));
    EXPECT_EQ(plain.line, 4);
}

TEST(IoList, AMalformedRowIsRefusedWithItsLine) {
    const struct {
        const char *row, *problem;
    } cases[] = {
        {"AO-1,d,,2.3,,,", "not 8 cells"},
        {"AO-1,\"d,,2.3,,,,", "not 8 cells"},
        {"AO-1,d,,2,,,,", "not SLOT.CHANNEL"},
        {"AO-1,d,,2.3,20..4,,,", "the range's low end is above"},
        {"AO-1,d,,2.3,4-20,,,", "not a range"},
        {"AO-1,d,,2.3,,0..100,,", "not a field range"},
        {"AO-1,d,,2.3,,,0,", "not a tolerance"},
        {"AO-1,d,,2.3,,,,0;150", "not test points"},
        {"AO-1,d,,2.3,,,,0;50;50", "not test points"},
        {"AO-1,d,,2.3,,,,0;", "not test points"},
        // Tags name files: no path, and no two that a case-blind disk confuses.
        {"../x,d,,2.3,,,,", "a tag of letters"},
        {"A/B,d,,2.3,,,,", "a tag of letters"},
        {"A+2,d,,2.3,,,,", "a tag of letters"},
        {"Com1.x,d,,2.3,,,,", "a tag of letters"},
        {"ao-0,d,,2.3,,,,", "the tag ao-0 is listed twice"},
    };
    rack_test::TempDir files;
    const std::string path = files.path() + "/io.csv";
    for (const auto &c : cases) {
        rack_test::WriteFile(path, std::string("tag,description,link,channel,range,field,"
                                               "tolerance,points\nAO-0,d,,1.0,,,,\n") +
                                       c.row + "\n");
        std::string problem;
        EXPECT_FALSE(rack_tool::readIoList(path, problem)) << c.row;
        EXPECT_THAT(problem, HasSubstr(":3: " + std::string(c.problem))) << c.row;
    }
    rack_test::WriteFile(path, "tag,link\n");
    std::string problem;
    EXPECT_FALSE(rack_tool::readIoList(path, problem));
    EXPECT_THAT(problem, HasSubstr(":1: the header is not"));
}

TEST(IoList, ReadingsGivenTwiceOrMalformedAreRefused) {
    rack_test::TempDir files;
    const std::string path = files.path() + "/r.csv";
    std::string problem;
    rack_test::WriteFile(path, "tag,point,as found,as left\nAO-1,0,4.01,\nAO-1,100,20,19.99\n");
    std::optional<rack_tool::TagReadings> readings = rack_tool::readTagReadings(path, problem);
    ASSERT_TRUE(readings) << problem;
    EXPECT_FALSE(readings->at({"AO-1", 0}).asLeft);
    EXPECT_EQ(readings->at({"AO-1", 100}).asLeft, 19.99);
    rack_test::WriteFile(path, "tag,point,as found,as left\nAO-1,0,4.01,\nAO-1,0,4.02,\n");
    EXPECT_FALSE(rack_tool::readTagReadings(path, problem));
    EXPECT_THAT(problem, HasSubstr(":3: a second reading of AO-1 at 0 %"));
    rack_test::WriteFile(path, "AO-1,0,4mA,\n");
    EXPECT_FALSE(rack_tool::readTagReadings(path, problem));
    EXPECT_THAT(problem, HasSubstr(":1: not tag,point,as found,as left"));
}

} // namespace
