/*
 * Implements the text layer: font comparison and naming, 16-bit strings that read the host's
 * inline tags, and raw text records. Tag reading goes in stages: CreateLastFontInfo asks
 * CreateQuodraStrings for every tag, splits each tag with CreateQuodraComponents and lets later
 * tags overwrite earlier font fields. Equals, StartsWith and GetInt all go through GetCString,
 * which rebuilds the 8-bit copy on each call. A raw text is loaded by number and turned into a
 * string by CreateString, or replaced by SetText and written back whole by Save.
 */
#include "framework/core/strings.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "framework/core/records.h"
#include "host/document_record_fields.h"
#include "host/host_calls.h"

namespace tc {

namespace {

// Tag delimiters as 16-bit units, compared directly against buffer units.
constexpr uint16_t kCaret = '^';
constexpr uint16_t kClose = ')';

// Host font numbers inside a font tag's word: "Font" and the number.
constexpr char kFontNumberPrefix[] = "Font";
// Must equal the length of kFontNumberPrefix: GetInt starts reading right after it, so "Font3"
// reads 3.
constexpr int kFontNumberPrefixLength = 4;

}  // namespace

// ---------------------------------------------------------------- TCFontInfo

bool TCFontInfo::IsIdenticalTo(const TCFontInfo* other) const {
    // Only the compared effect bits count: the XOR keeps the bits that differ and the mask drops
    // the rest, so fonts that differ in 0x08 alone still count as identical.
    if (other == nullptr) return false;
    if (((effects ^ other->effects) & kComparedEffects) != 0) return false;
    if (size != other->size) return false;
    return std::strncmp(name, other->name, kNameSize) == 0;
}

// Copying stops at 255 bytes or at the text's end; a null or empty text leaves an empty name.
void TCFontInfo::SetName(const char* text) {
    std::size_t n = 0;
    if (text != nullptr)
        while (n < kNameSize - 1 && text[n] != '\0') ++n;
    if (n > 0) std::memcpy(name, text, n);
    name[n] = '\0';
}

// ------------------------------------------------------------------ TCString

TCString::~TCString() {
    delete[] buffer;
    delete[] cString;
}

// Growth happens only once needed reaches capacity, so one spare unit always remains. Examples:
// needed 9 gives 10, needed 10 gives 20, and needed 0 on an empty string gives 10.
void TCString::_ExpandStorageIfNecessary(int needed) {
    if (needed < capacity) return;
    const int32_t grown = ((needed + 10) / 10) * 10;
    // New units start at zero. Only the first length old units carry over, and the old buffer is
    // freed after the copy.
    auto* units = new uint16_t[static_cast<std::size_t>(grown)]();
    if (buffer != nullptr && length > 0) std::memcpy(units, buffer, static_cast<std::size_t>(length) * sizeof(uint16_t));
    delete[] buffer;
    buffer = units;
    capacity = grown;
}

void TCString::SetCString(const char* text) {
    const std::size_t n = text != nullptr ? std::strlen(text) : 0;
    // Empty input leaves the buffer null with capacity 0; a later Append grows it again from
    // nothing.
    if (n == 0) {
        delete[] buffer;
        buffer = nullptr;
        capacity = 0;
        length = 0;
        return;
    }
    _ExpandStorageIfNecessary(static_cast<int>(n));
    // Signed widening turns byte 0xE9 into unit 0xFFE9. GetCString keeps only the low byte, so a
    // round trip gives the same bytes back.
    for (std::size_t i = 0; i < n; ++i)
        buffer[i] = static_cast<uint16_t>(static_cast<int16_t>(static_cast<signed char>(text[i])));
    length = static_cast<int32_t>(n);
}

const char* TCString::GetCString() {
    // Each call frees the pointer the previous call returned, so two results from the same string
    // can't be held at once.
    delete[] cString;
    cString = new char[static_cast<std::size_t>(length) + 1];
    for (int32_t i = 0; i < length; ++i) cString[i] = static_cast<char>(buffer[i] & 0xFF);
    cString[length] = '\0';
    return cString;
}

int32_t TCString::Append(uint16_t ch) {
    _ExpandStorageIfNecessary(length + 1);
    buffer[length] = ch;
    return ++length;
}

uint16_t TCString::GetItemAt(int index) const {
    if (index < 0 || index >= length) return 0;
    return buffer[index];
}

bool TCString::IsCharacter(int index, uint16_t ch) const {
    return index >= 0 && index < length && buffer[index] == ch;
}

bool TCString::IsCharacter(int index, const char* set) const {
    // An empty or null set matches nothing.
    if (index < 0 || index >= length || set == nullptr || set[0] == '\0') return false;
    const int unit = buffer[index];
    for (const char* p = set; *p != '\0'; ++p)
        if (unit == static_cast<int>(static_cast<signed char>(*p))) return true;
    return false;
}

bool TCString::Equals(const char* text) {
    return text != nullptr && std::strcmp(GetCString(), text) == 0;
}

bool TCString::StartsWith(const char* text) {
    if (text == nullptr) return false;
    const std::size_t n = std::strlen(text);
    if (static_cast<std::size_t>(length) < n) return false;
    return std::strncmp(GetCString(), text, n) == 0;
}

int TCString::GetInt(int index) {
    // An index equal to length points at the copy's terminator, so atoi reads 0 there.
    if (index < 0 || index > length) return 0;
    return std::atoi(GetCString() + index);
}

bool TCString::TrimQuodraTags() {
    const int32_t n = length;
    if (n <= 0) {
        length = 0;
        return false;
    }
    bool found = false;
    bool inTag = false;
    int32_t j = 0;
    // Compacts in place: j never passes i, so each unit is read before it can be overwritten.
    // Example: "a^^b^size(12)c" becomes "a^bc" and the call returns true.
    for (int32_t i = 0; i < n; ++i) {
        const uint16_t unit = buffer[i];
        if (inTag) {
            // A tag without a closing parenthesis swallows the rest of the text.
            if (unit == kClose) inTag = false;
            continue;
        }
        if (unit != kCaret) {
            buffer[j++] = unit;
        } else if (i + 1 < n && buffer[i + 1] == kCaret) {
            buffer[j++] = kCaret;
            ++i;
        } else {
            inTag = true;
            found = true;
        }
    }
    // Only length shrinks; capacity and the unused tail units stay as they were.
    length = j;
    return found;
}

TCStrings* TCString::CreateQuodraStrings() const {
    auto* tags = new TCStrings;
    TCString* current = nullptr;
    for (int32_t i = 0; i < length; ++i) {
        const uint16_t unit = buffer[i];
        if (current != nullptr) {
            current->Append(unit);
            if (unit == kClose) current = nullptr;
            continue;
        }
        if (unit != kCaret) continue;
        // A doubled caret is a literal caret, not a tag, so both units are skipped.
        if (i + 1 < length && buffer[i + 1] == kCaret) {
            ++i;
            continue;
        }
        // Each copy starts with its caret and takes every unit up to and including the closing
        // parenthesis, carets inside included. Example: "x^size(12)y" yields one string,
        // "^size(12)".
        current = new TCString("^");
        tags->Add(current);
    }
    return tags;
}

TCStrings* TCString::CreateQuodraComponents() const {
    if (length <= 1 || buffer[0] != kCaret) return nullptr;
    auto* words = new TCStrings;
    TCString* current = nullptr;
    // Starting at 1 skips the caret. Consecutive separators make no empty word:
    // "^font(Times,4096)" gives font, Times and 4096.
    for (int32_t i = 1; i < length; ++i) {
        const uint16_t unit = buffer[i];
        if (unit == ',' || unit == '(' || unit == kClose) {
            current = nullptr;
            continue;
        }
        if (current == nullptr) {
            current = new TCString;
            words->Add(current);
        }
        current->Append(unit);
    }
    return words;
}

TCFontInfo* TCString::CreateLastFontInfo() const {
    auto* font = new TCFontInfo;
    font->size = 12;
    font->effects = 0;
    // Owns the tag list and, through it, every tag string; both are deleted when the function
    // returns.
    std::unique_ptr<TCStrings> tags(CreateQuodraStrings());
    for (int32_t t = 0; t < tags->GetCount(); ++t) {
        std::unique_ptr<TCStrings> words(tags->GetItemAt(t)->CreateQuodraComponents());
        // Tags with fewer than two words change nothing, such as a lone caret at the text's end or
        // a word with nothing after it.
        if (!words || words->GetCount() < 2) continue;
        TCString* selector = words->GetItemAt(0);
        TCString* value = words->GetItemAt(1);
        if (selector->Equals("fontMus") || selector->Equals("fontTxt") || selector->Equals("font")) {
            if (value->StartsWith(kFontNumberPrefix)) {
                // Example: the value "Font3" reads 3, and a value with nothing numeric after the
                // prefix reads 0.
                const int number = value->GetInt(kFontNumberPrefixLength);
                // A number that does not fit the host's 16-bit font numbers names no font.
                if (number < INT16_MIN || number > INT16_MAX) continue;
                char hostName[TCFontInfo::kNameSize] = {};
                // The name changes only when the host call returns nonzero; otherwise the name set
                // by an earlier tag stays.
                if (TX_FontNumToName(static_cast<int16_t>(number), hostName, FRAMEWORK_VERSION) != 0) {
                    // Forces a terminator in case the host filled the whole buffer.
                    hostName[TCFontInfo::kNameSize - 1] = '\0';
                    font->SetName(hostName);
                }
            } else {
                font->SetName(value->GetCString());
            }
        } else if (selector->Equals("nfx")) {
            // Effects and size keep only the number's low 16 bits, and a later tag of the same
            // kind replaces them.
            font->effects = static_cast<int16_t>(value->GetInt(0));
        } else if (selector->Equals("size")) {
            font->size = static_cast<int16_t>(value->GetInt(0));
        }
    }
    return font;
}

// ----------------------------------------------------------- raw text records

void TCRawText::SetText(TCString* text) {
    // The old block is released first; _ReplaceHeapBlock then holds a copy of the bytes given.
    Deallocate();
    dataBlock = nullptr;
    if (text == nullptr) {
        // Even without text the block holds one terminator byte, so Save still has something to
        // write.
        const unsigned char terminator = 0;
        _ReplaceHeapBlock(&terminator, 1);
        return;
    }
    const char* bytes = text->GetCString();
    _ReplaceHeapBlock(reinterpret_cast<const unsigned char*>(bytes),
                      static_cast<int32_t>(std::strlen(bytes)) + 1);
}

bool TCRawText::Save() {
    // Needs an earlier successful load (loadedSize above zero) as well as a block, so SetText
    // alone doesn't make a record saveable.
    if (loadedSize <= 0 || dataBlock == nullptr) return false;
    // The whole block goes back: a text set longer or shorter than the stored
    // record keeps all its bytes and its terminator.
    return TX_SaveQData(Tag(), recordID, dataBlock, _HeapBlockSize(), version) != 0;
}

TCString* TCRawText::CreateString() {
    auto* text = new TCString;
    if (dataBlock == nullptr || DataSize() <= 0) return text;
    // A stored text may lack its terminator: never read past the block.
    const int32_t blockSize = _HeapBlockSize();
    int32_t n = 0;
    while (n < blockSize && dataBlock[n] != 0) ++n;
    // Copying the counted bytes gives SetCString a terminated string even when the block has no
    // terminator.
    std::string copy(reinterpret_cast<const char*>(dataBlock), static_cast<std::size_t>(n));
    text->SetCString(copy.c_str());
    return text;
}

TCString* TCTextBlock::CreateRawTextString() {
    // Raw text under the default tag, its number taken from the block's first record word.
    TCRawText raw(FRAMEWORK_VERSION);
    if (!raw.Load(static_cast<int16_t>(textblockrec::rawText.get(record)))) return new TCString;
    return raw.CreateString();
}

}  // namespace tc
