// Raw texts and text blocks against the substitute host's record store.
#include <cstring>
#include <memory>
#include <string>

#include "framework/framework.h"
#include "tessaro/model/detail_records.h"
#include "texts_fixture.h"

namespace {

using tc::FRAMEWORK_VERSION;
using tc::TCRawText;
using tc::TCString;
using tc::TCTextBlock;
using texts_test::HostTest;

class RawText : public HostTest {};

// CreateString hands back a new string the caller owns; it is held here only long enough to copy
// its text.
std::string StringOf(TCRawText& text) {
    std::unique_ptr<TCString> s(text.CreateString());
    return s->GetCString();
}

TEST_F(RawText, LoadsByNumberUnderItsDefaultOrCustomTag) {
    // The same number is stored under two tags; Load reads the default tag unless customTag is set
    // before loading.
    tessaro::PutRawText(store(), 3, "Violin ^size(9)I");
    tessaro::PutRawText(store(), 3, "Vln. I", tc::Tag("pxxt"));

    TCRawText plain(FRAMEWORK_VERSION);
    ASSERT_TRUE(plain.Load(3));
    EXPECT_EQ(StringOf(plain), "Violin ^size(9)I");

    TCRawText abbreviated(FRAMEWORK_VERSION);
    abbreviated.customTag = tc::Tag("pxxt");
    ASSERT_TRUE(abbreviated.Load(3));
    EXPECT_EQ(StringOf(abbreviated), "Vln. I");

    // After a failed load the object reads as empty text, cannot be cloned, and LoadFirst on it
    // also reports false.
    TCRawText missing(FRAMEWORK_VERSION);
    EXPECT_FALSE(missing.Load(4));
    EXPECT_EQ(StringOf(missing), "");
    EXPECT_EQ(missing.CreateClone(), nullptr);
    EXPECT_FALSE(missing.LoadFirst());
}

TEST_F(RawText, ATextWithoutTerminatorIsReadToTheRecordsEndOnly) {
    // The record holds three bytes and no terminator; loadedSize is the record's size and the
    // string stops there.
    store().Put(tc::Tag("lbxt"), tessaro::MakeRecordId(8), tessaro::RecordBytes{'a', 'b', 'c'});
    TCRawText text(FRAMEWORK_VERSION);
    ASSERT_TRUE(text.Load(8));
    EXPECT_EQ(text.loadedSize, 3);
    EXPECT_EQ(StringOf(text), "abc");
}

TEST_F(RawText, SetTextIsSavedWholeWhateverTheStoredLength) {
    tessaro::PutRawText(store(), 2, "Flute");
    TCRawText text(FRAMEWORK_VERSION);
    ASSERT_TRUE(text.Load(2));
    const int32_t loaded = text.loadedSize;

    for (const char* replacement : {"Flute and Piccolo in C", "Fl."}) {
        TCString s(replacement);
        text.SetText(&s);
        // SetText leaves loadedSize at the loaded record's size, yet Save writes the new text plus
        // its terminator, so the record grows for the long name and shrinks for the short one.
        EXPECT_EQ(text.loadedSize, loaded);
        ASSERT_TRUE(text.Save());
        EXPECT_EQ(tessaro::RawText(store(), 2), replacement);
        EXPECT_EQ(store().Find(tc::Tag("lbxt"), tessaro::MakeRecordId(2))->size(), std::strlen(replacement) + 1);
    }

    TCString other("Oboe");
    text.SetText(&other);
    // SaveAs writes under a new number and leaves the record loaded from number 2 as it was.
    ASSERT_TRUE(text.SaveAs(5));
    EXPECT_EQ(tessaro::RawText(store(), 5), "Oboe");
    EXPECT_EQ(tessaro::RawText(store(), 2), "Fl.");

    // Nothing loaded: nothing is written.
    TCRawText fresh(FRAMEWORK_VERSION);
    fresh.SetText(&other);
    EXPECT_FALSE(fresh.SaveAs(6));
    EXPECT_EQ(store().Find(tc::Tag("lbxt"), tessaro::MakeRecordId(6)), nullptr);
}

TEST_F(RawText, TextBlockShowsTheRawTextItNames) {
    tessaro::PutRawText(store(), 12, "Allegro ^^ vivace");
    tessaro::PutTextBlock(store(), 1, 12);
    tessaro::PutTextBlock(store(), 2, 13);  // its text is missing

    // Block 1 names text 12 and block 2 names the absent text 13, which gives an empty string
    // rather than null; the doubled caret comes back as stored, untrimmed.
    TCTextBlock block(0x08000000);
    ASSERT_TRUE(block.LoadFirst());
    std::unique_ptr<TCString> text(block.CreateRawTextString());
    EXPECT_STREQ(text->GetCString(), "Allegro ^^ vivace");
    // The text is loaded with the framework's own version, not the block's.
    EXPECT_EQ(store().CallsOf("TX_LoadQData").back().tag, tc::Tag("lbxt"));
    EXPECT_EQ(store().CallsOf("TX_LoadQData").back().version, FRAMEWORK_VERSION);

    ASSERT_TRUE(block.Load(2));
    std::unique_ptr<TCString> empty(block.CreateRawTextString());
    EXPECT_EQ(empty->GetLength(), 0);
}

}  // namespace
