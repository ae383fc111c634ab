/*
 * Tests Byte and StringArray. Byte copies out no more than the caller's capacity, gives an empty
 * buffer for null input and renders upper-case hex text, the empty buffer as empty text.
 * StringArray keeps insertion order and throws on out-of-range positions.
 */
#include <gtest/gtest.h>

#include <array>

#include "System/Byte.h"
#include "System/Exception.h"
#include "System/StringArray.h"

namespace {

using namespace Halden::Qm::System;

TEST(Byte, CopiesOutAtMostTheCapacity) {
    const std::array<std::uint8_t, 4> data{1, 2, 3, 4};
    const Byte bytes(data.data(), data.size());
    EXPECT_EQ(bytes.GetSize(), 4U);
    std::array<std::uint8_t, 2> small{};
    // A 4-byte buffer copied into a 2-byte target copies 2 bytes and returns 2, so small[1] holds
    // the second source byte.
    EXPECT_EQ(bytes.GetValue(small.data(), small.size()), 2U);
    EXPECT_EQ(small[1], 2);
    EXPECT_EQ(Byte(nullptr, 10).GetSize(), 0U);
}

TEST(Byte, ReadsAsUpperCaseHexadecimal) {
    const std::uint8_t bytes[] = {0x00, 0x0a, 0xB1, 0xff};
    EXPECT_EQ(Byte(bytes, sizeof(bytes)).GetHexText(), String(u"000AB1FF"));
    EXPECT_EQ(Byte().GetHexText(), String(u""));
}

TEST(StringArray, KeepsOrderAndChecksPositions) {
    StringArray list;
    list.AddString(String(u"one"));
    list.AddString(String(u"two"));
    EXPECT_EQ(list.GetLength(), 2);
    EXPECT_EQ(list.GetString(1), u"two");
    EXPECT_THROW(list.GetString(2), ArgumentException);
    list.Clear();
    EXPECT_EQ(list.GetLength(), 0);
}

} // namespace
