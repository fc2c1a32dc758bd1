// Text as the host stores it: strings of 16-bit character units that
// understand the host's inline text tags (a caret up to the next closing
// parenthesis, as in ^font(Times,4096) or ^size(12); a doubled caret is one
// literal caret), lists of such strings, and font descriptions.
//
// Calling context: host user-interface thread; nothing is locked.
// Ownership: a string owns its buffer and its 8-bit copy; every operation
// whose name begins with Create returns an object the caller owns.
#pragma once

#include <cstdint>

#include "framework/core/base.h"
#include "framework/core/collection.h"
#include "framework/core/records.h"

namespace tc {

class TCStrings;

// A font: name, point size and effect bits as the host stores them.
class TCFontInfo : public __TCBase {
public:
    static constexpr int kNameSize = 256;
    // Effect bits that tell two fonts apart; 0x08, 0x10 and the high byte don't.
    static constexpr uint16_t kComparedEffects = 0x01 | 0x02 | 0x04 | 0x20 | 0x40 | 0x80;

    // Same compared effect bits, same size, same name (case-sensitive).
    bool IsIdenticalTo(const TCFontInfo* other) const;
    // Copies at most 255 bytes of `text` and terminates the name.
    void SetName(const char* text);

    char name[kNameSize] = {};
    int16_t size = 0;
    int16_t effects = 0;
};

class TCString : public __TCBase {
public:
    TCString() = default;
    explicit TCString(const char* text) { SetCString(text); }
    TCString(const TCString&) = delete;
    TCString& operator=(const TCString&) = delete;
    ~TCString() override;

    const char* ClassName() const override { return "TCString"; }

    // Replaces the contents by the bytes of `text`, each widened as a signed
    // 8-bit value; an empty (or null) text releases the buffer.
    void SetCString(const char* text);
    // The low byte of every unit, zero-terminated; valid until the next call
    // or the string's destruction.
    const char* GetCString();
    // Appends one unit; returns the new length.
    int32_t Append(uint16_t ch);
    // The unit at index, or 0 outside the string.
    uint16_t GetItemAt(int index) const;
    bool IsCharacter(int index, uint16_t ch) const;
    // Whether the unit at index is one of the bytes of `set`; set bytes of
    // 0x80 and above, widened as signed values, never match.
    bool IsCharacter(int index, const char* set) const;
    bool Equals(const char* text);
    bool StartsWith(const char* text);
    // The decimal number (as atoi reads it) starting at index; 0 outside the string.
    int GetInt(int index);

    // Removes every inline tag in place; true when at least one was found.
    bool TrimQuodraTags();
    // A copy of each inline tag, caret to closing parenthesis, in text order.
    TCStrings* CreateQuodraStrings() const;
    // For a string that is itself one tag: its words, split at ',', '(' and
    // ')'; null when the string does not start with a caret or is a caret alone.
    TCStrings* CreateQuodraComponents() const;
    // The font in force after all tags of the text (default: no name, 12 points).
    TCFontInfo* CreateLastFontInfo() const;

    int32_t GetLength() const { return length; }
    int32_t GetCapacity() const { return capacity; }

    // Makes room for `needed` units: capacity becomes the next multiple of
    // ten strictly above it.
    void _ExpandStorageIfNecessary(int needed);

    int32_t length = 0;
    int32_t capacity = 0;
    uint16_t* buffer = nullptr;
    char* cString = nullptr;
};

class TCStrings : public __TCCollection {
public:
    const char* ClassName() const override { return "TCStrings"; }
    TCString* GetItemAt(int index) const { return static_cast<TCString*>(__TCCollection::GetItemAt(index)); }
};

// The bytes of one text, zero-terminated, by text number; customTag names
// another text kind. Its size is asked of the host; it cannot be cloned.
class TCRawText : public __TCBaseData {
    TC_DYNAMIC_RECORD(TCRawText)
    static constexpr uint32_t kTag = ::tc::Tag("lbxt");
    using __TCBaseData::__TCBaseData;
    const char* ClassName() const override { return "TCRawText"; }
    uint32_t Tag() override { return customTag != 0 ? customTag : kTag; }
    bool LoadFirst() override { return false; }
    __TCBaseData* CreateObject(uint32_t) override { return nullptr; }
    // Writes the whole text block back, terminator included, whatever size
    // the stored record had; refused while nothing is loaded.
    bool Save() override;

    bool Load(int16_t number);
    bool SaveAs(int16_t number);
    // Replaces the data block by the text's bytes and a terminating zero;
    // loadedSize stays as it was.
    void SetText(TCString* text);
    // The text of the data block (up to its zero or the block's end); empty
    // when nothing is held or the host has no such record. The caller owns it.
    TCString* CreateString();
};

// A text block: record bytes 0-1 name the raw text that carries its text.
class TCTextBlock : public __TCNoInciOther {
    TC_FIXED_RECORD(TCTextBlock, 26)
    static constexpr uint32_t kTag = ::tc::Tag("XTOS");
    using __TCNoInciOther::__TCNoInciOther;
    const char* ClassName() const override { return "TCTextBlock"; }
    uint32_t Tag() override { return kTag; }
    __TCBaseData* CreateObject(uint32_t v) override { return new TCTextBlock(v); }
    // The block's text as a new string (empty when the text does not load).
    TCString* CreateRawTextString();
};

}  // namespace tc
