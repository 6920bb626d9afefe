/*
 * Checks the table that gives URIs their numbers, through the C callbacks a plug-in is handed and
 * through the host's own methods, which must agree. Each test has its own table, so numbering
 * starts at 1.
 */
#include "plugin_hosting/lv2_urid.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace plix::plugin_hosting;

TEST(Lv2Urid, NumbersStartAtOneInOrderOfFirstMappingAndRepeat) {
    UridTable table;
    EXPECT_EQ(lv2::urid_map(&table, "urn:a"), 1u);
    EXPECT_EQ(lv2::urid_map(&table, "urn:b"), 2u);
    EXPECT_EQ(lv2::urid_map(&table, "urn:a"), 1u);
    // The host maps keys with their NUL byte: the same number as the plug-in's C string.
    EXPECT_EQ(table.map_key(std::string("urn:b", 6)), 2u);
    EXPECT_EQ(table.map("urn:c"), 3u);
}

TEST(Lv2Urid, UnmapGivesTheStoredUriAtOneAddressAndNullOtherwise) {
    UridTable table;
    const uint32_t id = lv2::urid_map(&table, "http://example.org/x");
    const char* first = lv2::urid_unmap(&table, id);
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first, "http://example.org/x");
    for (int i = 0; i < 1000; ++i) (void)table.map("urn:filler:" + std::to_string(i));  // storage grows
    EXPECT_EQ(lv2::urid_unmap(&table, id), first);
    EXPECT_EQ(lv2::urid_unmap(&table, 0), nullptr);
    // One URI and 1000 fillers took the numbers 1 to 1001, so 1002 is the first one not given out.
    EXPECT_EQ(lv2::urid_unmap(&table, 1002), nullptr);
    EXPECT_EQ(lv2::urid_unmap(nullptr, id), nullptr);
    EXPECT_EQ(table.uri_of(id).value_or(""), "http://example.org/x");
}

TEST(Lv2Urid, NullHandleOrUriMapsToZeroAndChangesNothing) {
    UridTable table;
    EXPECT_EQ(lv2::urid_map(nullptr, "urn:a"), 0u);
    EXPECT_EQ(lv2::urid_map(&table, nullptr), 0u);
    // Getting 1 here shows that the two failed calls used up no number.
    EXPECT_EQ(table.map("urn:first"), 1u);
}
