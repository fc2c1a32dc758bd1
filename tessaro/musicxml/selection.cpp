/*
 * Parses and prints the SLOTS:MEASURES selection text as a Region, checked against a document's
 * slot and measure counts. ParseSelection splits at the first colon and reads each side with
 * ReadNumber, which consumes digits from the front of a string_view. Any malformed or out-of-range
 * part goes to Fail, which throws SelectionError quoting the whole text plus a usage hint.
 * FormatSelection writes a Region back, leaving out what the parser would default: a zero start
 * position, an end at kToMeasureEnd, or a repeated slot or measure.
 */
#include "tessaro/musicxml/selection.h"

#include <cctype>
#include <string_view>

#include "host/host_records.h"

namespace tessaro::musicxml {

namespace {

[[noreturn]] void Fail(const std::string& text, const std::string& why) {
    throw SelectionError("selection \"" + text + "\": " + why +
                         " (expected SLOTS:MEASURES, e.g. 2:1-4, 1-3:5-8, 1:2@1024-2@3072 or *:*)");
}

// Reads leading decimal digits into `value` and removes them from `s`, so "12-4" yields 12 and
// leaves "-4". It returns false, with `s` untouched, when no digit leads or when the value passes
// 0x7FFFFFFF. That bound keeps the number within a 32-bit position.
bool ReadNumber(std::string_view& s, long& value) {
    std::size_t i = 0;
    value = 0;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
        value = value * 10 + (s[i] - '0');
        if (value > 0x7FFFFFFF) return false;
        ++i;
    }
    if (i == 0) return false;
    s.remove_prefix(i);
    return true;
}

}  // namespace

Region ParseSelection(const std::string& text, const Document& doc) {
    std::string_view s = text;
    std::size_t colon = s.find(':');
    if (colon == std::string_view::npos) Fail(text, "no ':' between slots and measures");
    std::string_view slots = s.substr(0, colon), measures = s.substr(colon + 1);
    // Kept as long so the comparisons with parsed numbers stay in one signed type.
    const long slotCount = static_cast<long>(doc.slots.size());
    const long measureCount = static_cast<long>(doc.measures.size());

    Region region;
    long firstSlot = 0, lastSlot = 0;
    // With no slots in the document, "*" gives 1 to 0, and the range check below rejects it.
    if (slots == "*") {
        firstSlot = 1;
        lastSlot = slotCount;
    } else {
        if (!ReadNumber(slots, firstSlot)) Fail(text, "the slots are not a number or range");
        lastSlot = firstSlot;
        if (!slots.empty() && slots.front() == '-') {
            slots.remove_prefix(1);
            if (!ReadNumber(slots, lastSlot)) Fail(text, "the slot range has no end");
        }
        // Trailing text such as the "x" of "2x:1" is refused rather than ignored.
        if (!slots.empty()) Fail(text, "unexpected \"" + std::string(slots) + "\" in the slots");
    }
    if (firstSlot < 1 || lastSlot > slotCount || firstSlot > lastSlot)
        Fail(text, "slots must lie in 1 to " + std::to_string(slotCount) + ", first not after last");

    // An absent end position is kToMeasureEnd, so the selection runs to the end of its last
    // measure; an absent start is position 0.
    long firstMeasure = 0, lastMeasure = 0, startPos = 0, endPos = tc::qregion::kToMeasureEnd;
    bool endGiven = false;
    if (measures == "*") {
        firstMeasure = 1;
        lastMeasure = measureCount;
    } else {
        if (!ReadNumber(measures, firstMeasure)) Fail(text, "the measures are not a number or range");
        // A start position binds to the first measure before any '-', so "2@1024-3" starts at 1024
        // in measure 2 and ends at the end of measure 3.
        if (!measures.empty() && measures.front() == '@') {
            measures.remove_prefix(1);
            if (!ReadNumber(measures, startPos)) Fail(text, "'@' is not followed by a position");
        }
        lastMeasure = firstMeasure;
        if (!measures.empty() && measures.front() == '-') {
            measures.remove_prefix(1);
            if (!ReadNumber(measures, lastMeasure)) Fail(text, "the measure range has no end");
            if (!measures.empty() && measures.front() == '@') {
                measures.remove_prefix(1);
                if (!ReadNumber(measures, endPos)) Fail(text, "'@' is not followed by a position");
                endGiven = true;
            }
        }
        if (!measures.empty()) Fail(text, "unexpected \"" + std::string(measures) + "\" in the measures");
    }
    if (firstMeasure < 1 || lastMeasure > measureCount || firstMeasure > lastMeasure)
        Fail(text, "measures must lie in 1 to " + std::to_string(measureCount) + ", first not after last");
    // Start and end positions are compared only within one measure; across measures a start later
    // than the end position is allowed.
    if (firstMeasure == lastMeasure && startPos > endPos) Fail(text, "the start position lies after the end position");
    // A position lies within its measure, its end included.
    const auto checkWithin = [&](long measure, long pos) {
        const int32_t duration = doc.measures[static_cast<std::size_t>(measure - 1)].duration;
        if (pos > duration)
            Fail(text, "position " + std::to_string(pos) + " lies beyond the end of measure " + std::to_string(measure) +
                           " (" + std::to_string(duration) + " units long)");
    };
    checkWithin(firstMeasure, startPos);
    // The end is checked only when written, because kToMeasureEnd is a marker rather than a
    // position.
    if (endGiven) checkWithin(lastMeasure, endPos);

    region.start = {0, static_cast<int16_t>(firstSlot), static_cast<int16_t>(firstMeasure), static_cast<int32_t>(startPos)};
    region.end = {0, static_cast<int16_t>(lastSlot), static_cast<int16_t>(lastMeasure), static_cast<int32_t>(endPos)};
    return region;
}

// Examples: slot 1 from 2@1024 to 2@3072 gives "1:2@1024-2@3072"; slot 2, measures 1 to 4 to their
// end gives "2:1-4". A whole score is written with numbers, never as "*".
std::string FormatSelection(const Region& region) {
    std::string out = std::to_string(region.start.slot);
    if (region.end.slot != region.start.slot) out += "-" + std::to_string(region.end.slot);
    out += ":" + std::to_string(region.start.measure);
    if (region.start.pos != 0) out += "@" + std::to_string(region.start.pos);
    bool toEnd = region.end.pos == tc::qregion::kToMeasureEnd;
    // An explicit end position in a single measure is still written as "M-M@pos", since the parser
    // only accepts an end '@' after '-'.
    if (region.end.measure != region.start.measure || !toEnd) {
        out += "-" + std::to_string(region.end.measure);
        if (!toEnd) out += "@" + std::to_string(region.end.pos);
    }
    return out;
}

}  // namespace tessaro::musicxml
