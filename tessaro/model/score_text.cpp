/*
 * Converts between a compact score text and the document's layers and entry records.
 * ApplyScoreText reads a document line by line: it adds measures and staves, tracks the current
 * key, and passes each staff line's text to SetLayerText. SetLayerText parses every measure
 * through ParseMeasure, ParseDuration and ParsePitch into pending entries before it changes
 * anything, then builds entry records with MakeRecord. LayerText goes the other way through
 * DurationName and PitchName. Pitches are kept as steps from the key's tonic in octave 4 plus an
 * alteration against the key signature, so a layer must be written and read with the same fifths.
 */
#include "tessaro/model/score_text.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <utility>
#include <vector>

#include "tessaro/services/document_records.h"

namespace tessaro {

namespace {

namespace qe = tc::qxentry;
namespace qn = tc::qxnote;

// Letter indices used throughout are C = 0 to B = 6, taken from a letter's position in this
// string.
constexpr const char kLetters[] = "CDEFGAB";

// Division and remainder that round toward minus infinity for a positive divisor, so negative step
// counts give a letter from 0 to 6 and a lower octave: FloorDiv(-1, 7) is -1 and FloorMod(-1, 7)
// is 6.
int FloorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
int FloorMod(int a, int b) { return a - FloorDiv(a, b) * b; }

// The key signature's alteration of a letter (0 = C ... 6 = B).
int KeyAlteration(int letter, int fifths) {
    // Each array lists letter indices in the order a key signature adds them, and only the first
    // |fifths| entries (at most seven) count: with fifths 2, F (3) and C (0) give +1 and every
    // other letter gives 0.
    static const int sharps[7] = {3, 0, 4, 1, 5, 2, 6};  // F C G D A E B
    static const int flats[7] = {6, 2, 5, 1, 4, 0, 3};   // B E A D G C F
    for (int i = 0; i < std::min(7, std::abs(fifths)); ++i) {
        if (fifths > 0 && sharps[i] == letter) return 1;
        if (fifths < 0 && flats[i] == letter) return -1;
    }
    return 0;
}

// Each fifth up moves the tonic four letters: fifths 1 gives 4 (G), 2 gives 8 mod 7 = 1 (D), and
// -1 gives -4 mod 7 = 3 (F).
int TonicLetter(int fifths) { return FloorMod(4 * fifths, 7); }

// Keeps the empty pieces between adjacent separators and always returns at least one part, so
// empty text gives one empty string.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string current;
    for (char c : text) {
        if (c == separator) {
            parts.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    parts.push_back(current);
    return parts;
}

std::vector<std::string> Words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    std::string w;
    while (in >> w) words.push_back(w);
    return words;
}

std::string Trim(const std::string& s) {
    std::size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return "";
    std::size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// Accepts only text that strtol consumes entirely as a base-10 number within the signed 16-bit
// range; on false, `value` is left untouched.
bool ParseInt(const std::string& s, int& value) {
    if (s.empty()) return false;
    char* end = nullptr;
    long v = std::strtol(s.c_str(), &end, 10);
    if (*end != '\0' || v < -32768 || v > 32767) return false;
    value = static_cast<int>(v);
    return true;
}

struct PendingEntry {
    int32_t duration = 0;
    bool rest = false;
    std::vector<std::pair<int16_t, int16_t>> pitches;
};

// Rests get note count 0 and a clear note-entry flag; chord notes get IDs 1, 2, ... in the order
// they were written.
EntryRecord MakeRecord(const PendingEntry& pending, uint32_t number, int32_t elapsed) {
    EntryRecord record{};
    unsigned char* r = record.data();
    qe::entryNumber.set(r, number);
    qe::duration.set(r, static_cast<int16_t>(pending.duration));
    qe::elapsed.set(r, elapsed);
    const int n = pending.rest ? 0 : static_cast<int>(pending.pitches.size());
    qe::entryFlags.set(r, n > 0 ? qe::kNoteEntry : 0u);
    qe::noteCount.set(r, static_cast<int16_t>(n));
    for (int i = 0; i < n; ++i) {
        unsigned char* note = qe::Note(r, i);
        const int16_t id = static_cast<int16_t>(i + 1);
        qn::displacement.set(note, pending.pitches[i].first);
        qn::raiseLower.set(note, pending.pitches[i].second);
        qn::noteID.set(note, id);
        // The low five bits of the note ID are also placed at bit 16 of the note flags, so ID 3
        // adds 0x30000.
        qn::noteFlags.set(note, qn::kCreated | (static_cast<uint32_t>(id & 0x1F) << 16));
    }
    return record;
}

// The entries of one measure's text.
bool ParseMeasure(const std::string& text, int fifths, std::vector<PendingEntry>& out, std::string& error) {
    std::vector<std::string> words = Words(text);
    // An all-blank measure also yields no entries, because the loop below finds no words; a "-"
    // among other words is read as an error.
    if (words.size() == 1 && words[0] == "-") return true;
    for (const std::string& w : words) {
        // A duration word opens a new entry and every other word belongs to the last one, so a
        // measure must start with a duration. Durations are lowercase and pitch letters are
        // uppercase, so the two never clash.
        if (int32_t units = ParseDuration(w)) {
            out.push_back(PendingEntry{units, false, {}});
            continue;
        }
        if (out.empty()) {
            error = "\"" + w + "\" before any duration";
            return false;
        }
        PendingEntry& entry = out.back();
        // "r" is refused after a pitch, and below, a pitch is refused after "r"; writing "r" twice
        // is accepted.
        if (w == "r") {
            if (!entry.pitches.empty()) {
                error = "a rest with pitches";
                return false;
            }
            entry.rest = true;
            continue;
        }
        int16_t displacement = 0, raiseLower = 0;
        if (!ParsePitch(w, fifths, displacement, raiseLower)) {
            error = "cannot read \"" + w + "\"";
            return false;
        }
        // The check runs before the push, so an entry can reach exactly qe::kMaxNotes pitches.
        if (entry.rest || entry.pitches.size() >= static_cast<std::size_t>(qe::kMaxNotes)) {
            error = entry.rest ? "a rest with pitches" : "more than twelve notes in one entry";
            return false;
        }
        entry.pitches.emplace_back(displacement, raiseLower);
    }
    // This check runs after all words are read, because an entry's pitches or "r" come after its
    // duration: "q C4 h" fails here on the trailing h.
    for (const PendingEntry& e : out)
        if (!e.rest && e.pitches.empty()) {
            error = "a duration without pitches or \"r\"";
            return false;
        }
    return true;
}

}  // namespace

// "d<units>" accepts any value from 1 to 32767, so d640 gives 640. A lone "d" falls through to the
// switch and yields 0.
int32_t ParseDuration(const std::string& token) {
    if (token.size() > 1 && token[0] == 'd') {
        int v = 0;
        return ParseInt(token.substr(1), v) && v > 0 ? v : 0;
    }
    if (token.empty() || token.size() > 2) return 0;
    int32_t base = 0;
    switch (token[0]) {
        case 'w': base = 4096; break;
        case 'h': base = 2048; break;
        case 'q': base = 1024; break;
        case 'e': base = 512; break;
        case 's': base = 256; break;
        case 't': base = 128; break;
        default: return 0;
    }
    // A dot adds half the base: q. is 1024 + 512 = 1536.
    if (token.size() == 2) return token[1] == '.' ? base + base / 2 : 0;
    return base;
}

// Values not in the table, such as 640, are written as "d640", which ParseDuration reads back when
// the value lies between 1 and 32767.
std::string DurationName(int32_t units) {
    static const std::pair<int32_t, const char*> names[] = {
        {4096, "w"}, {2048, "h"}, {1024, "q"}, {512, "e"}, {256, "s"}, {128, "t"},
        {6144, "w."}, {3072, "h."}, {1536, "q."}, {768, "e."}, {384, "s."}, {192, "t."}};
    for (const auto& [value, name] : names)
        if (value == units) return name;
    std::string name = "d";
    name += std::to_string(units);
    return name;
}

bool ParsePitch(const std::string& name, int fifths, int16_t& displacement, int16_t& raiseLower) {
    if (name.size() < 2) return false;
    const char* letterPos = std::strchr(kLetters, name[0]);
    // strchr also matches the string's terminator, so a NUL first character has to be refused
    // separately.
    if (letterPos == nullptr || name[0] == '\0') return false;
    const int letter = static_cast<int>(letterPos - kLetters);
    std::size_t i = 1;
    int alteration = 0;
    while (i < name.size() && (name[i] == '#' || name[i] == 'b')) alteration += name[i++] == '#' ? 1 : -1;
    int octave = 0;
    // A missing octave leaves an empty string, which ParseInt refuses.
    if (!ParseInt(name.substr(i), octave) || octave < -20 || octave > 20) return false;
    const int tonic = TonicLetter(fifths);
    // Example in G major (fifths 1, tonic letter 4): F#4 gives displacement 4*7 + 3 - (28 + 4) =
    // -1 and raiseLower 1 - 1 = 0, while F4 gives raiseLower -1.
    displacement = static_cast<int16_t>(octave * 7 + letter - (4 * 7 + tonic));
    raiseLower = static_cast<int16_t>(alteration - KeyAlteration(letter, fifths));
    return true;
}

// This inverts ParsePitch. With fifths 1, displacement -1 and raiseLower 0 give steps 31, which is
// letter 3 (F), octave 4 and alteration 1, written "F#4". In C, displacement -29 gives steps -1,
// written "B-1".
std::string PitchName(int16_t displacement, int16_t raiseLower, int fifths) {
    const int steps = 4 * 7 + TonicLetter(fifths) + displacement;
    const int letter = FloorMod(steps, 7);
    const int octave = FloorDiv(steps, 7);
    const int alteration = raiseLower + KeyAlteration(letter, fifths);
    std::string name(1, kLetters[letter]);
    name += std::string(static_cast<std::size_t>(std::abs(alteration)), alteration > 0 ? '#' : 'b');
    return name + std::to_string(octave);
}

bool SetLayerText(Document& doc, int16_t staff, int16_t layer, int16_t firstMeasure, const std::string& text,
                  std::string& error, int fifths) {
    if (doc.FindStaff(staff) == nullptr) {
        error = "no staff " + std::to_string(staff);
        return false;
    }
    if (layer < 0) {
        error = "no layer " + std::to_string(layer);
        return false;
    }
    // Text with no bar gives one measure, and empty text gives one empty measure, which clears the
    // layer at firstMeasure.
    std::vector<std::string> measures = Split(text, '|');
    // A trailing "|" closes the last measure rather than opening an empty one.
    if (measures.size() > 1 && Trim(measures.back()).empty()) measures.pop_back();
    // Every measure is checked and parsed before anything is written, so a false return leaves the
    // layers and nextEntryNumber as they were.
    std::vector<std::vector<PendingEntry>> parsed(measures.size());
    for (std::size_t m = 0; m < measures.size(); ++m) {
        if (doc.FindMeasure(static_cast<int16_t>(firstMeasure + m)) == nullptr) {
            error = "no measure " + std::to_string(firstMeasure + m);
            return false;
        }
        if (!ParseMeasure(measures[m], fifths, parsed[m], error)) {
            error = "measure " + std::to_string(firstMeasure + m) + ": " + error;
            return false;
        }
    }
    for (std::size_t m = 0; m < parsed.size(); ++m) {
        LayerContent content;
        int32_t elapsed = 0;
        for (const PendingEntry& e : parsed[m]) {
            // Entry numbers come from the document's counter in text order across all measures.
            // Positions restart at 0 in each measure and add each duration, so "q C4 h r" places
            // its entries at 0 and 1024.
            content.entries.push_back(MakeRecord(e, doc.nextEntryNumber++, elapsed));
            elapsed += e.duration;
        }
        const FrameKey key{staff, static_cast<int16_t>(firstMeasure + m), layer};
        // An empty measure removes the frame; otherwise the new entries replace the old ones
        // wholesale.
        if (content.entries.empty())
            doc.layers.erase(key);
        else
            doc.layers[key] = std::move(content);
    }
    return true;
}

std::string LayerText(const Document& doc, int16_t staff, int16_t layer, int16_t firstMeasure, int16_t lastMeasure,
                      int fifths) {
    // A negative end means the document's measure count; with no measures, the range is empty and
    // so is the text.
    if (lastMeasure < 0) lastMeasure = static_cast<int16_t>(doc.measures.size());
    std::string out;
    for (int m = firstMeasure; m <= lastMeasure; ++m) {
        if (m > firstMeasure) out += " | ";
        auto found = doc.layers.find(FrameKey{staff, static_cast<int16_t>(m), layer});
        if (found == doc.layers.end() || found->second.entries.empty()) {
            out += "-";
            continue;
        }
        bool firstEntry = true;
        for (const EntryRecord& record : found->second.entries) {
            const unsigned char* r = record.data();
            if (!firstEntry) out += ' ';
            firstEntry = false;
            out += DurationName(qe::duration.get(r));
            // Only the flag decides a rest; any notes such an entry carries are not written.
            if ((qe::entryFlags.get(r) & qe::kNoteEntry) == 0) {
                out += " r";
                continue;
            }
            const int n = std::clamp<int>(qe::noteCount.get(r), 0, qe::kMaxNotes);
            std::vector<std::pair<int16_t, int16_t>> pitches;
            for (int i = 0; i < n; ++i)
                pitches.emplace_back(qn::displacement.get(qe::Note(r, i)), qn::raiseLower.get(qe::Note(r, i)));
            // Sorting the (displacement, raiseLower) pairs writes chord notes from low to high
            // whatever their stored order, with the lower alteration first on the same step.
            std::sort(pitches.begin(), pitches.end());
            // ParseMeasure does not read this marker back as a pitch.
            if (pitches.empty()) out += " (no notes)";
            for (const auto& [d, a] : pitches) {
                out += ' ';
                out += PitchName(d, a, fifths);
            }
        }
    }
    return out;
}

bool ApplyScoreText(Document& doc, const std::string& text, std::string& error) {
    int fifths = 0;
    bool keyGiven = false;
    int lineNumber = 0;
    // Line numbers count every raw line, blank and comment lines included.
    for (const std::string& raw : Split(text, '\n')) {
        ++lineNumber;
        // "#" also writes sharps: only a "#" at the line start or after a space begins a comment.
        std::string line = Trim(raw);
        // The line is already trimmed, so this finds a '#' at position 0 or after a space or tab,
        // and it cuts the line there: "q C#4 # high" keeps C#4.
        for (std::size_t p = 0; p < line.size(); ++p)
            if (line[p] == '#' && (p == 0 || line[p - 1] == ' ' || line[p - 1] == '\t')) {
                line = Trim(line.substr(0, p));
                break;
            }
        if (line.empty()) continue;
        // Every failure returns at once, so lines already applied stay in the document, and the
        // measure-record and key steps after the loop do not run.
        auto fail = [&](const std::string& why) {
            error = "line " + std::to_string(lineNumber) + ": " + why;
            return false;
        };
        const std::size_t colon = line.find(':');
        // Only the words before the first colon choose the command; the text after the colon is
        // passed whole as layer text.
        std::vector<std::string> head = Words(colon == std::string::npos ? line : line.substr(0, colon));
        if (head.empty()) return fail("cannot read \"" + line + "\"");
        int a = 0, b = 0;
        // The host numbers staves and measures with 16-bit numbers.
        constexpr std::size_t kMostNumbered = 32767;
        if (head[0] == "measures" && colon == std::string::npos) {
            if (head.size() < 2 || !ParseInt(head[1], a) || a < 0) return fail("measures COUNT [DURATION]");
            b = 4096;
            if (head.size() > 2 && (!ParseInt(head[2], b) || b <= 0)) return fail("bad measure duration");
            // The limit is checked against the total after adding: 32760 existing measures plus
            // "measures 8" fail.
            if (doc.measures.size() + static_cast<std::size_t>(a) > kMostNumbered) return fail("more than 32767 measures");
            doc.AddMeasures(a, b);
        } else if (head[0] == "staves" && colon == std::string::npos) {
            if (head.size() != 2 || !ParseInt(head[1], a) || a < 0) return fail("staves COUNT");
            if (doc.staves.size() + static_cast<std::size_t>(a) > kMostNumbered) return fail("more than 32767 staves");
            // New staves are named by the count they reach, so after two staves "staves 2" adds
            // "Staff 3" and "Staff 4".
            for (int i = 0; i < a; ++i) doc.AddStaff("Staff " + std::to_string(doc.staves.size() + 1));
        } else if (head[0] == "key" && colon == std::string::npos) {
            // The key applies to the staff lines that follow it, until a later key line replaces
            // it.
            if (head.size() != 2 || !ParseInt(head[1], fifths) || fifths < -7 || fifths > 7) return fail("key FIFTHS");
            keyGiven = true;
        } else if (head[0] == "staff" && colon != std::string::npos) {
            int from = 1;
            // ParseInt on head[5] runs only inside this test, where it sets `from`; without a from
            // clause the layer starts at measure 1. The staff and start measure are checked by
            // SetLayerText.
            const bool shape = (head.size() == 4 || (head.size() == 6 && head[4] == "from" && ParseInt(head[5], from))) &&
                               ParseInt(head[1], a) && head[2] == "layer" && ParseInt(head[3], b) && b >= 0 && b <= 3;
            if (!shape) return fail("staff N layer L [from M]: ENTRIES, L from 0 to 3");
            std::string why;
            if (!SetLayerText(doc, static_cast<int16_t>(a), static_cast<int16_t>(b), static_cast<int16_t>(from),
                              line.substr(colon + 1), why, fifths))
                return fail(why);
        } else {
            return fail("cannot read \"" + line + "\"");
        }
    }
    // Every measure has its record, as in an imported score; a key line
    // gives every measure that key (a major key: the fifths in the low byte).
    records::EnsureMeasureRecords(doc);
    // The last key given applies to all measures, including those added before it. The casts store
    // negative fifths in two's complement, so -2 becomes 0xFE.
    if (keyGiven)
        for (std::size_t i = 0; i < doc.measures.size(); ++i)
            records::SetMeasureKey(doc, static_cast<int16_t>(i + 1), static_cast<uint8_t>(static_cast<int8_t>(fifths)));
    return true;
}

}  // namespace tessaro
