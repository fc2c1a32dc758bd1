/*
 * Checks the byte-level field helpers: Field<T, offset> stores a value little-endian at a byte
 * offset and reads it back with the signedness of T, so the two bytes written for -2 read as -2
 * through int16_t and as 0xFFFE through uint16_t. BytesField<offset, length> copies text into a
 * fixed span of the record.
 */
#include "host/record_field.h"

#include <gtest/gtest.h>

namespace {

TEST(RecordField, ReadsAndWritesLittleEndianWithSignExtension) {
    unsigned char bytes[8] = {};
    tc::Field<int16_t, 1>::set(bytes, -2);
    EXPECT_EQ(bytes[1], 0xFE);
    EXPECT_EQ(bytes[2], 0xFF);
    EXPECT_EQ((tc::Field<int16_t, 1>::get(bytes)), -2);
    EXPECT_EQ((tc::Field<uint16_t, 1>::get(bytes)), 0xFFFE);
    tc::Field<uint32_t, 4>::set(bytes, 0x534F4D53);
    EXPECT_EQ(bytes[4], 'S');
    EXPECT_EQ(bytes[5], 'M');
    EXPECT_EQ(bytes[6], 'O');
    EXPECT_EQ(bytes[7], 'S');
}

TEST(RecordField, BoundedTextCopyPadsShortTextAndTruncatesLongTextWithoutTerminator) {
    unsigned char bytes[6];
    std::fill(std::begin(bytes), std::end(bytes), 0xAA);
    // Short text is padded with zeros and long text is cut at four bytes with no terminator, and
    // the bytes on either side stay untouched.
    tc::BytesField<1, 4>::setText(bytes, "ab");
    EXPECT_EQ(bytes[0], 0xAA);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes + 1), 4), std::string("ab\0\0", 4));
    EXPECT_EQ(bytes[5], 0xAA);
    tc::BytesField<1, 4>::setText(bytes, "abcdefg");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes + 1), 4), "abcd");
    EXPECT_EQ(bytes[5], 0xAA);
}

}  // namespace
