// Strings: storage, character conversion, queries, inline tags and the font
// in force at the end of a text.
#include "framework/core/strings.h"

#include <memory>
#include <string>
#include <vector>

#include "texts_fixture.h"

namespace {

using tc::TCFontInfo;
using tc::TCString;
using tc::TCStrings;

// Collects each item's C string in list order, so a whole TCStrings result can be compared against
// one vector in a single expectation.
std::vector<std::string> Texts(const TCStrings* list) {
    std::vector<std::string> out;
    for (int i = 0; i < list->GetCount(); ++i) out.push_back(list->GetItemAt(i)->GetCString());
    return out;
}

// Capacity is the next multiple of ten strictly above the length, and empty text takes no storage:
// length 1 or 9 gives 10, length 10 gives 20, and 25 gives 30.
TEST(Strings, StorageGrowsToTheNextTenStrictlyAboveTheLength) {
    const struct {
        std::string text;
        int capacity;
    } rows[] = {{"", 0}, {"a", 10}, {"123456789", 10}, {"1234567890", 20}, {std::string(25, 'x'), 30}};
    for (const auto& row : rows) {
        TCString s(row.text.c_str());
        EXPECT_EQ(s.GetLength(), static_cast<int>(row.text.size())) << row.text;
        EXPECT_EQ(s.GetCapacity(), row.capacity) << row.text;
        EXPECT_EQ(s.GetCString(), row.text);
    }

    TCString s("abc");
    s.SetCString("");
    EXPECT_EQ(s.GetCapacity(), 0);
    EXPECT_EQ(s.buffer, nullptr);
    EXPECT_STREQ(s.GetCString(), "");
    // Emptying through SetCString drops the buffer, and Append regrows it and returns the new
    // length, so ten appends end at length 10 with capacity 20.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(s.Append('a' + i), i + 1);
    EXPECT_EQ(s.GetCapacity(), 20);
    EXPECT_STREQ(s.GetCString(), "abcdefghij");
}

// Bytes widen through a signed char, so 0x80 becomes the unit 0xFF80 and 0xE9 becomes 0xFFE9;
// GetCString narrows each unit back to its byte, so the text and Equals still match the source.
TEST(Strings, HighBytesWidenAsSignedAndComeBackByteForByte) {
    const char text[] = "A\x80\xE9\xFF";
    TCString s(text);
    EXPECT_EQ(s.GetItemAt(0), 0x0041);
    EXPECT_EQ(s.GetItemAt(1), 0xFF80);
    EXPECT_EQ(s.GetItemAt(2), 0xFFE9);
    EXPECT_EQ(s.GetItemAt(3), 0xFFFF);
    EXPECT_STREQ(s.GetCString(), text);
    EXPECT_TRUE(s.Equals(text));
    // A set's high bytes never match, even the unit made from the same byte.
    EXPECT_FALSE(s.IsCharacter(2, "\xE9"));
    EXPECT_TRUE(s.IsCharacter(2, static_cast<uint16_t>(0xFFE9)));
}

// Indices outside the string read as 0 and fail every character test; a null or empty set matches
// nothing, while a non-empty set matches any one of its characters, as "+-" does at index 2.
TEST(Strings, QueriesAnswerOutsideTheStringWithZeroOrFalse) {
    TCString s("ab-12x");
    EXPECT_EQ(s.GetItemAt(-1), 0);
    EXPECT_EQ(s.GetItemAt(6), 0);
    EXPECT_TRUE(s.IsCharacter(1, static_cast<uint16_t>('b')));
    EXPECT_FALSE(s.IsCharacter(6, static_cast<uint16_t>(0)));
    EXPECT_FALSE(s.IsCharacter(-1, "a"));
    EXPECT_TRUE(s.IsCharacter(2, "+-"));
    EXPECT_FALSE(s.IsCharacter(2, ""));
    EXPECT_FALSE(s.IsCharacter(2, nullptr));

    const struct {
        int index;
        int value;
    } ints[] = {{2, -12}, {3, 12}, {0, 0}, {5, 0}, {6, 0}, {7, 0}, {-1, 0}};
    // GetInt reads a signed number starting at the index: at 2 the minus sign and digits give -12,
    // at 3 the digits alone give 12, and a letter or an index past the text gives 0.
    for (auto [index, value] : ints) EXPECT_EQ(s.GetInt(index), value) << index;

    // An empty prefix matches even an empty string, a prefix longer than the text never matches,
    // and Equals compares case-sensitively.
    EXPECT_TRUE(s.StartsWith(""));
    EXPECT_TRUE(s.StartsWith("ab-"));
    EXPECT_FALSE(s.StartsWith("ab-12xy"));
    EXPECT_FALSE(s.StartsWith("b"));
    EXPECT_FALSE(s.StartsWith(nullptr));
    EXPECT_TRUE(TCString().StartsWith(""));
    EXPECT_FALSE(s.Equals("AB-12X"));
    EXPECT_FALSE(s.Equals(nullptr));
}

TEST(Strings, TrimmingRemovesEveryTagAndUndoublesCarets) {
    const struct {
        const char* text;
        const char* trimmed;
        bool found;
    } rows[] = {
        {"A^^B^font(Times,4096)C", "A^BC", true},
        {"^^", "^", false},
        {"abc^size(12", "abc", true},
        {"abc^", "abc", true},
        {"", "", false},
        {"x)y", "x)y", false},
        {"^size(9)^nfx(1)", "", true},
    };
    // TrimQuodraTags reports whether any tag was removed: a doubled caret becomes one literal
    // caret and does not count, an unclosed tag or a trailing caret is cut to the end of the text,
    // and a lone closing parenthesis is ordinary text.
    for (const auto& row : rows) {
        TCString s(row.text);
        EXPECT_EQ(s.TrimQuodraTags(), row.found) << row.text;
        EXPECT_STREQ(s.GetCString(), row.trimmed) << row.text;
    }
}

TEST(Strings, TagsAndTheirWords) {
    const struct {
        const char* text;
        std::vector<std::string> tags;
    } tagRows[] = {
        {"x^font(Times,4096)y^size(12)", {"^font(Times,4096)", "^size(12)"}},
        {"a^^b", {}},
        {"abc^size(12", {"^size(12"}},
        {"abc^", {"^"}},
    };
    // Tags come back whole, caret and parentheses included, in text order; doubled carets are
    // skipped and an unclosed tag runs to the end of the text.
    for (const auto& row : tagRows) {
        std::unique_ptr<TCStrings> tags(TCString(row.text).CreateQuodraStrings());
        ASSERT_NE(tags, nullptr);
        EXPECT_EQ(Texts(tags.get()), row.tags) << row.text;
    }

    const struct {
        const char* tag;
        std::vector<std::string> words;
    } wordRows[] = {
        {"^font(Times,4096)", {"font", "Times", "4096"}},
        {"^size(12)", {"size", "12"}},
        {"^a((b,,c)", {"a", "b", "c"}},
        {"^font(Times New Roman,0)", {"font", "Times New Roman", "0"}},
        {"^()", {}},
    };
    // A tag splits into its name and comma-separated arguments; empty pieces, such as those from
    // the doubled parenthesis and comma, are dropped, while spaces inside an argument are kept.
    for (const auto& row : wordRows) {
        std::unique_ptr<TCStrings> words(TCString(row.tag).CreateQuodraComponents());
        ASSERT_NE(words, nullptr) << row.tag;
        EXPECT_EQ(Texts(words.get()), row.words) << row.tag;
    }
    // Text that does not start with a named tag, a bare caret included, gives no list at all
    // rather than an empty one.
    for (const char* notATag : {"abc", "^", "", "x^size(1)"})
        EXPECT_EQ(TCString(notATag).CreateQuodraComponents(), nullptr) << notATag;
}

class LastFont : public texts_test::HostTest {};

TEST_F(LastFont, FollowsTheTagsInTextOrder) {
    tessaro::Host().fonts.push_back({7, "Engraver"});
    tessaro::Host().fonts.push_back({8, std::string(300, 'L')});  // longer than any caller's buffer
    const struct {
        std::string text;
        std::string name;
        int size;
        int effects;
    } rows[] = {
        {"plain text", "", 12, 0},
        {"ends in a caret^", "", 12, 0},
        {"^size()", "", 12, 0},
        {"^font(Font7)^size(9)^nfx(3)", "Engraver", 9, 3},
        {"^fontMus(Maestro,8192)x^fontTxt(Arial)", "Arial", 12, 0},
        {"^size(10)^other(5)^size(14)", "", 14, 0},
        {"^font(Times)^font(Font99)", "Times", 12, 0},     // a number the host can't name
        {"^font(Times)^font(Font70000)", "Times", 12, 0},  // not a host font number at all
        // Names are cut to the 255 bytes the name holds.
        {"^font(" + std::string(300, 'n') + ")", std::string(255, 'n'), 12, 0},
        {"^font(Font8)", std::string(255, 'L'), 12, 0},
    };
    // With no font tag the result has an empty name, size 12 and effects 0; each later tag
    // overrides earlier ones, and a FontN number the host cannot name leaves the previous name in
    // place.
    for (const auto& row : rows) {
        std::unique_ptr<TCFontInfo> font(TCString(row.text.c_str()).CreateLastFontInfo());
        ASSERT_NE(font, nullptr);
        EXPECT_EQ(font->name, row.name) << row.text;
        EXPECT_EQ(font->size, row.size) << row.text;
        EXPECT_EQ(font->effects, row.effects) << row.text;
    }
    // Font numbers are asked of the host with the framework version.
    int asked = 0;
    for (const auto& call : tessaro::Host().calls)
        if (call.name == "TX_FontNumToName") {
            ++asked;
            EXPECT_EQ(call.version, tc::FRAMEWORK_VERSION);
        }
    // Font7, Font99 and Font8 each cost one lookup, but Font70000 is never passed to the host,
    // which makes three.
    EXPECT_EQ(asked, 3);
}

TEST(FontInfo, IdenticalWhenOnlyUncomparedEffectBitsDiffer) {
    auto make = [](const char* name, int16_t size, int16_t effects) {
        TCFontInfo f;
        f.SetName(name);
        f.size = size;
        f.effects = effects;
        return f;
    };
    const TCFontInfo base = make("Maestro", 24, 0x0003);
    const struct {
        TCFontInfo other;
        bool identical;
    } rows[] = {
        {make("Maestro", 24, 0x0003), true},
        {make("Maestro", 24, 0x000B), true},   // 0x08
        {make("Maestro", 24, 0x0013), true},   // 0x10
        {make("Maestro", 24, 0x0103), true},   // high byte
        {make("Maestro", 24, 0x0002), false},  // 0x01
        {make("Maestro", 24, 0x0001), false},  // 0x02
        {make("Maestro", 24, 0x0007), false},  // 0x04
        {make("Maestro", 24, 0x0023), false},  // 0x20
        {make("Maestro", 24, 0x0083), false},  // 0x80
        {make("Maestro", 24, 0x0043), false},  // 0x40
        {make("Maestro", 18, 0x0003), false},
        {make("maestro", 24, 0x0003), false},
    };
    // Only the effect bits 0x01, 0x02, 0x04, 0x20, 0x40 and 0x80 are compared; 0x08, 0x10 and the
    // high byte are ignored, the size must match and the name comparison is case-sensitive.
    for (const auto& row : rows) EXPECT_EQ(base.IsIdenticalTo(&row.other), row.identical) << row.other.effects;
    EXPECT_FALSE(base.IsIdenticalTo(nullptr));
    EXPECT_STREQ(base.ClassName(), "__TCBase");
}

}  // namespace
