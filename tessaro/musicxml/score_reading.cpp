#include "tessaro/musicxml/score_reading.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <map>
#include <set>
#include <string_view>
#include <utility>

#include "host/host_records.h"
#include "tessaro/musicxml/articulations.h"
#include "tessaro/musicxml/note_types.h"
#include "tessaro/musicxml/numbers.h"
#include "tessaro/musicxml/score_records.h"
#include "tessaro/musicxml/side_by_side.h"
#include "tessaro/musicxml/tuplets.h"
#include "tessaro/musicxml/xml_reading.h"

namespace tessaro::musicxml {

namespace {

namespace qe = tc::qxentry;
namespace qn = tc::qxnote;

// Steps are counted from C: C = 0, D = 1, ... B = 6.
constexpr char kStepLetters[] = "CDEFGAB";
// Staves per part: far above any real score, low enough to refuse nonsense.
constexpr int kMaxStavesPerPart = 99;
// Steps and semitones beyond ten octaves are no instrument's; holding them
// there keeps every pitch within the host's 16-bit displacement.
constexpr int kMaxTransposeOctaves = 10;
// Octaves and alterations beyond these are no music's; holding them there
// keeps every host pitch within 16 bits.
constexpr int kMaxOctave = 100;
constexpr int kMaxAlter = 100;
// Clef lines and octave changes: far beyond any staff.
constexpr int kMaxClefLine = 100;
constexpr int kMaxClefOctaves = 10;

// The step a letter names, -1 for anything else.
int StepOf(std::string_view s) {
    if (s.size() != 1) return -1;
    const char* letter = std::strchr(kStepLetters, s[0]);
    return letter && *letter ? static_cast<int>(letter - kStepLetters) : -1;
}

// A time in quarters as host units (a quarter is 1024) within 32 bits.
int32_t Units(double quarters) { return Bounded(quarters * 1024, INT32_MIN, INT32_MAX); }

// Text of an element as a reader sees it: the tree keeps references unexpanded.
std::string DecodedText(pugi::xml_node n) {
    std::string raw(TextOf(n));
    if (raw.find('&') == std::string::npos) return raw;
    pugi::xml_document fragment;
    std::string wrapped = "<t>" + raw + "</t>";
    if (!fragment.load_buffer(wrapped.data(), wrapped.size())) return raw;
    return fragment.first_child().child_value();
}

// ---- one <note> -------------------------------------------------------------

enum class PitchKind : uint8_t { None, Pitched, Unpitched };

// A <note> as the reader needs it, from one walk of its children: the
// first of each element counts, as in the format each appears once.
struct NoteRead {
    uint32_t offset = 0;  // the '<' of its start tag
    bool grace = false;
    bool chord = false;
    bool rest = false;
    bool tieStart = false;
    bool accidental = false;
    PitchKind pitch = PitchKind::None;
    int step = -1;  // -1: none (an unpitched note then sits on the tonic)
    int octave = 4;
    int alter = 0;
    double duration = 0;
    std::string_view voice, type, stem, staff;
    int dots = 0;
    pugi::xml_node timeModification;
    std::vector<pugi::xml_node>* notations = nullptr;  // where its <notations> go
};

// Reads <pitch> (or <unpitched>, whose display position stands for it).
void ReadPitch(pugi::xml_node pitch, bool unpitched, NoteRead& n) {
    bool step = false, octave = false, alter = false;
    for (pugi::xml_node c = pitch.first_child(); c; c = c.next_sibling()) {
        const Element e = ElementOf(c);
        switch (e) {
        case Element::Step:
        case Element::DisplayStep:
            if ((e == Element::DisplayStep) != unpitched || std::exchange(step, true)) break;
            n.step = StepOf(TextOf(c));
            break;
        case Element::Octave:
        case Element::DisplayOctave:
            if ((e == Element::DisplayOctave) != unpitched || std::exchange(octave, true)) break;
            n.octave = ReadBounded(TextOf(c), 4, -kMaxOctave, kMaxOctave);
            break;
        case Element::Alter:
            if (unpitched || std::exchange(alter, true)) break;
            n.alter = ReadBounded(TextOf(c), 0, -kMaxAlter, kMaxAlter);
            break;
        default: break;
        }
    }
}

// Whether a <notations> holds what the entry's details are made of:
// articulations, technical marks, a fermata or a tuplet.
bool HoldsMarksOrTuplets(pugi::xml_node notations) {
    for (pugi::xml_node c = notations.first_child(); c; c = c.next_sibling())
        switch (ElementOf(c)) {
        case Element::Articulations:
        case Element::Technical:
        case Element::Fermata:
        case Element::Tuplet: return true;
        default: break;
        }
    return false;
}

NoteRead ReadNote(pugi::xml_node note, std::vector<pugi::xml_node>& notations) {
    NoteRead n;
    n.offset = static_cast<uint32_t>(note.offset_debug() - 1);
    pugi::xml_node pitch, unpitched;
    bool duration = false;
    for (pugi::xml_node c = note.first_child(); c; c = c.next_sibling()) {
        const Element e = ElementOf(c);
        auto first = [&](std::string_view& text) {
            if (text.data() == nullptr) text = TextOf(c);
        };
        switch (e) {
        case Element::Grace: n.grace = true; break;
        case Element::Chord: n.chord = true; break;
        case Element::Rest: n.rest = true; break;
        case Element::Pitch: if (!pitch) pitch = c; break;
        case Element::Unpitched: if (!unpitched) unpitched = c; break;
        case Element::Duration:
            if (!std::exchange(duration, true)) n.duration = ReadNumber(TextOf(c), 0);
            break;
        case Element::Tie:
            if (std::strcmp(c.attribute("type").value(), "start") == 0) n.tieStart = true;
            break;
        case Element::Voice: first(n.voice); break;
        case Element::Type: first(n.type); break;
        case Element::Dot: ++n.dots; break;
        case Element::Accidental: n.accidental = true; break;
        case Element::TimeModification: if (!n.timeModification) n.timeModification = c; break;
        case Element::Stem: first(n.stem); break;
        case Element::Staff: first(n.staff); break;
        case Element::Notations:
            // Only those with marks or tuplets are looked at again, once the
            // note is placed: the others are passed while still at hand.
            if (HoldsMarksOrTuplets(c)) notations.push_back(c);
            break;
        default: break;
        }
    }
    // A <pitch> wins over <unpitched>; a pitch without a step is none.
    if (pitch) {
        n.pitch = PitchKind::Pitched;
        ReadPitch(pitch, false, n);
    } else if (unpitched) {
        n.pitch = PitchKind::Unpitched;
        ReadPitch(unpitched, true, n);
    }
    return n;
}

// What placing needs of one note of an entry.
struct PendingNote {
    uint32_t offset = 0;
    PitchKind pitch = PitchKind::None;
    int8_t step = -1;
    int16_t octave = 4;
    int16_t alter = 0;
    bool tieStart = false;
    bool accidental = false;

    // The pitch the note writes, or false for a note without one.
    bool Written(const KeyContext& key, SpelledPitch& written) const {
        if (pitch == PitchKind::Pitched && step >= 0) {
            written = SpelledPitch{step, octave, alter};
            return true;
        }
        if (pitch == PitchKind::Unpitched) {
            written = SpelledPitch{step >= 0 ? step : key.tonicStep, octave, 0};
            return true;
        }
        return false;
    }
};

// ---- keys and transpositions ---------------------------------------------------

KeyContext KeyFromElement(pugi::xml_node key) {
    std::string_view fifths, mode;
    bool hasFifths = false, hasMode = false;
    for (pugi::xml_node c = key.first_child(); c; c = c.next_sibling()) {
        const Element e = ElementOf(c);
        if (e == Element::Fifths && !std::exchange(hasFifths, true)) fifths = TextOf(c);
        if (e == Element::Mode && !std::exchange(hasMode, true)) mode = TextOf(c);
    }
    const double f = ReadNumber(fifths, NAN);
    if (!std::isnan(f)) return KeyContext::FromFifths(Bounded(f, -127, 127), mode == "minor" || mode == "aeolian");
    // A key of its own making: the listed letters altered, counted from C.
    KeyContext k = KeyContext::FromFifths(0, false);
    std::string_view pendingStep;
    for (pugi::xml_node c = key.first_child(); c; c = c.next_sibling()) {
        const Element e = ElementOf(c);
        if (e == Element::KeyStep) pendingStep = TextOf(c);
        if (e == Element::KeyAlter && !pendingStep.empty()) {
            const char* letter = std::strchr(kStepLetters, pendingStep[0]);
            const double alter = ReadNumber(TextOf(c), NAN);
            if (letter && *letter && !std::isnan(alter)) k.alteration[letter - kStepLetters] = static_cast<int8_t>(Bounded(alter, -100, 100));
            pendingStep = {};
        }
    }
    return k;
}

bool HasFifths(pugi::xml_node key) {
    for (pugi::xml_node c = key.first_child(); c; c = c.next_sibling())
        if (ElementOf(c) == Element::Fifths) return true;
    return false;
}

Transposition TranspositionOf(pugi::xml_node transpose) {
    std::string_view chromaticText, diatonicText, octaveText;
    bool doubled = false;
    for (pugi::xml_node c = transpose.first_child(); c; c = c.next_sibling()) {
        auto first = [&](std::string_view& text) {
            if (text.data() == nullptr) text = TextOf(c);
        };
        switch (ElementOf(c)) {
        case Element::Chromatic: first(chromaticText); break;
        case Element::Diatonic: first(diatonicText); break;
        case Element::OctaveChange: first(octaveText); break;
        case Element::Double: doubled = true; break;
        default: break;
        }
    }
    Transposition t;
    const int chromatic = ReadBounded(chromaticText, 0, -12 * kMaxTransposeOctaves, 12 * kMaxTransposeOctaves);
    // Without <diatonic>, the steps of the usual spelling of the semitones.
    const int diatonic = ReadBounded(diatonicText, std::round(chromatic * 7.0 / 12.0), -7 * kMaxTransposeOctaves,
                                     7 * kMaxTransposeOctaves);
    const int octaves = ReadBounded(octaveText, 0, -kMaxTransposeOctaves, kMaxTransposeOctaves);
    t.diatonic = diatonic + 7 * octaves;
    t.chromatic = chromatic + 12 * octaves;
    t.doubled = doubled;
    return t;
}

// The quarters a <time> gives a measure (beats over beat-type, composite
// signatures summed), or 0 for none.
double TimeQuarters(pugi::xml_node time) {
    double total = 0;
    double beats = 0;
    for (pugi::xml_node t = time.first_child(); t; t = t.next_sibling()) {
        const Element e = ElementOf(t);
        if (e == Element::SenzaMisura) return 0;
        if (e == Element::Beats) {
            beats = 0;
            const std::string_view text = TextOf(t);
            std::size_t start = 0;
            while (start <= text.size()) {
                const std::size_t plus = text.find('+', start);
                beats += ReadNumber(text.substr(start, plus - start), 0);
                if (plus == std::string_view::npos) break;
                start = plus + 1;
            }
        } else if (e == Element::BeatType) {
            const double type = ReadNumber(TextOf(t), 0);
            if (type > 0) total += beats * 4 / type;
        }
    }
    return total;
}

// A key or transposition that an <attributes> element sets for one staff of
// its part (0: every staff of the part), at a measure and position.
struct StaffEvent {
    int measure = 1;
    int32_t position = 0;
    int staff = 0;
    bool isKey = false;
    KeyContext key;          // a key: as written
    bool keyHasFifths = false;
    Transposition transposition;
};

// A setting that an element gives every staff of a part (staff 0) or one
// of them, in force per staff; staves met later start from the part's.
template <typename T>
struct PerStaff {
    T partWide;
    std::vector<T> staves;

    explicit PerStaff(T initial) : partWide(initial), staves(1, initial) {}
    T& At(int staff) {
        if (static_cast<int>(staves.size()) < staff) staves.resize(static_cast<std::size_t>(staff), partWide);
        return staves[static_cast<std::size_t>(staff - 1)];
    }
    void Set(int staff, const T& value) {
        if (staff != 0) {
            At(staff) = value;
            return;
        }
        partWide = value;
        std::fill(staves.begin(), staves.end(), value);
    }
};

struct KeyChange {
    int16_t measure;
    int32_t position;
    int16_t value;
};

// ---- a part -------------------------------------------------------------------

struct PendingEntry {
    int16_t measure = 0;
    int16_t staffInPart = 1;  // 0: a staff the part cannot have (kept out, with a warning)
    uint16_t voice = 0;       // in PartReading::voiceNames
    bool grace = false;
    bool rest = false;
    double start = 0;         // quarters from the start of the measure
    long long units = 0;      // the notated value; -1 for an unknown type
    std::string_view type;    // as written, for a warning
    uint32_t stemFlags = 0;   // the entry flags its first note's <stem> sets
    uint32_t firstNote = 0;   // in PartReading::notes
    uint16_t noteCount = 0;
    KeyContext key;               // the staff's written key in force
    Transposition transposition;  // the staff's transposition in force
    int32_t noteIndex = 0;        // of the first note among the measure's <note> elements
    std::vector<pugi::xml_node> notations;  // of all its notes
};

// A part read through once: its entries still to be placed, and the keys
// and transpositions its staves meet.
struct PartReading {
    std::vector<PendingEntry> pending;
    std::vector<PendingNote> notes;
    std::vector<std::string> voiceNames;
    std::vector<StaffEvent> events;
    std::set<int> offStaff;  // measures with notes on a staff the part cannot have
    int staves = 1;
    // Its clefs and text directions; of the first part also the barlines and breaks.
    ScoreEvents scoreEvents;
    // Each of its measures' length in quarters by the time signature in force; NaN where it lacks the measure.
    std::vector<double> measureQuarters;
};

struct PartSource {
    std::string id;
    std::string name;
    std::vector<pugi::xml_node> measures;  // null where the part lacks the measure
};

std::string Where(const PartSource& part, int measure) {
    return "part " + part.id + (part.name.empty() ? "" : " (" + part.name + ")") + ", measure " + std::to_string(measure);
}

std::string Where(const PartSource& part, int staffInPart, int measure) {
    return "part " + part.id + (part.name.empty() ? "" : " (" + part.name + ")") + ", staff " +
           std::to_string(staffInPart) + (measure > 0 ? ", measure " + std::to_string(measure) : "");
}

int VoiceOrder(const std::string& a, const std::string& b) {
    const double x = ReadNumber(a, NAN), y = ReadNumber(b, NAN);
    const bool nx = !std::isnan(x), ny = !std::isnan(y);
    if (nx && ny && x != y) return x < y ? -1 : 1;
    if (nx != ny) return nx ? -1 : 1;
    return a.compare(b);
}

// The notated value of an entry whose first note is `head`, in host units:
// type and dots; without a type, the sounding time undone by the tuplet
// ratio. Not capped: the caller decides what the host can hold. -1 for an
// unknown type.
long long NotatedUnits(const NoteRead& head, double divisions) {
    if (!head.type.empty()) {
        for (const NoteType& t : kNoteTypes)
            if (head.type == t.name) return DottedUnits(t.units, std::min(head.dots, 8));
        return -1;
    }
    double sounding = std::max(0.0, head.duration) / divisions;
    std::string_view actualText, normalText;
    for (pugi::xml_node c = head.timeModification.first_child(); c; c = c.next_sibling()) {
        const Element e = ElementOf(c);
        if (e == Element::ActualNotes && actualText.data() == nullptr) actualText = TextOf(c);
        if (e == Element::NormalNotes && normalText.data() == nullptr) normalText = TextOf(c);
    }
    const double actual = ReadNumber(actualText, 1), normal = ReadNumber(normalText, 1);
    if (actual > 0 && normal > 0) sounding = sounding * actual / normal;
    return std::llround(std::min(sounding * 1024, 1e15));
}

class Reader {
public:
    explicit Reader(Document& doc) : doc(doc) {}
    ScoreReading Read(pugi::xml_node root);

private:
    // Scanning a part reads the tree and writes nothing but the part's
    // reading, so that parts can be scanned side by side.
    static PartReading ScanPart(const PartSource& part, uint16_t partIndex);
    static void ScanAttributes(pugi::xml_node attributes, const PartSource& part, uint16_t partIndex, int measure, double cursor,
                               double& divisions, double& quarters, PartReading& reading, PerStaff<KeyContext>& keys,
                               PerStaff<Transposition>& transpositions);
    static void ScanDirection(pugi::xml_node direction, uint16_t partIndex, int measure, double cursor, double divisions,
                              ScoreEvents& events);
    void PlacePart(const PartSource& part, uint16_t partIndex, PartReading& reading, const std::vector<int16_t>& measureKeys);
    uint32_t SpellingIndex(const NoteSpelling& spelling);

    Document& doc;
    ScoreReading out;
    ScoreEvents events;
    std::vector<PartStaves> partStaves;
    // The entries' details, placed once all are read (see RecordStore::PutAll).
    DetailRecords articulations, tuplets;
};

// The parts' measures from which scanning them on two threads pays.
constexpr std::size_t kMeasuresWorthSharing = 200;


PartReading Reader::ScanPart(const PartSource& part, uint16_t partIndex) {
    PartReading reading;
    ScoreEvents& events = reading.scoreEvents;
    std::vector<double>& measureQuarters = reading.measureQuarters;
    measureQuarters.assign(part.measures.size(), std::numeric_limits<double>::quiet_NaN());
    double divisions = 1;
    double quarters = 4;  // the time signature in force, in quarters per measure
    PerStaff<KeyContext> keys{KeyContext::FromFifths(0, false)};
    PerStaff<Transposition> transpositions{Transposition{}};
    int& staves = reading.staves;
    const bool firstPart = partIndex == 0;

    for (std::size_t m = 0; m < part.measures.size(); ++m) {
        pugi::xml_node measure = part.measures[m];
        if (!measure) continue;
        const int measureNumber = static_cast<int>(m + 1);
        double cursor = 0;
        int32_t noteCount = 0;
        PendingEntry* current = nullptr;
        for (pugi::xml_node c = measure.first_child(); c; c = c.next_sibling()) {
            switch (ElementOf(c)) {
            case Element::Note: {
                const int32_t noteIndex = noteCount++;
                std::vector<pugi::xml_node> notations;
                const NoteRead n = ReadNote(c, notations);
                const PendingNote note{n.offset,
                                       n.pitch,
                                       static_cast<int8_t>(n.step),
                                       static_cast<int16_t>(n.octave),
                                       static_cast<int16_t>(n.alter),
                                       n.tieStart,
                                       n.accidental};
                if (n.chord && current && current->grace == n.grace) {
                    reading.notes.push_back(note);
                    ++current->noteCount;
                    current->notations.insert(current->notations.end(), notations.begin(), notations.end());
                    continue;
                }
                reading.pending.emplace_back();
                current = &reading.pending.back();
                current->measure = static_cast<int16_t>(measureNumber);
                current->grace = n.grace;
                current->rest = n.rest;
                current->noteIndex = noteIndex;
                current->type = n.type;
                current->stemFlags = n.stem == "up" ? qe::kStemDirectionSet | qe::kStemUp
                                     : n.stem == "down" ? qe::kStemDirectionSet
                                                        : 0;
                current->units = NotatedUnits(n, divisions);
                current->firstNote = static_cast<uint32_t>(reading.notes.size());
                current->noteCount = 1;
                current->notations = std::move(notations);
                reading.notes.push_back(note);
                const double staffNumber = ReadNumber(n.staff, 1);
                if (staffNumber > kMaxStavesPerPart)
                    throw ScoreError(Where(part, measureNumber) + ": staff number " + std::string(n.staff) +
                                     " is beyond the " + std::to_string(kMaxStavesPerPart) + " staves a part may have");
                if (staffNumber < 0.5) {
                    // No staff of the part: the note stays as written, outside the layers.
                    current->staffInPart = 0;
                    if (!n.grace) reading.offStaff.insert(measureNumber);
                } else {
                    current->staffInPart = static_cast<int16_t>(Bounded(staffNumber, 1, kMaxStavesPerPart));
                    staves = std::max<int>(staves, current->staffInPart);
                    current->key = keys.At(current->staffInPart);
                    current->transposition = transpositions.At(current->staffInPart);
                }
                const std::string_view voice = n.voice.empty() ? std::string_view("1") : n.voice;
                auto named = std::find(reading.voiceNames.begin(), reading.voiceNames.end(), voice);
                current->voice = static_cast<uint16_t>(named - reading.voiceNames.begin());
                if (named == reading.voiceNames.end()) reading.voiceNames.emplace_back(voice);
                current->start = cursor;
                if (!n.grace) cursor += std::max(0.0, n.duration) / divisions;
                break;
            }
            case Element::Backup:
                cursor = std::max(0.0, cursor - ReadNumber(c.child_value("duration"), 0) / divisions);
                current = nullptr;
                break;
            case Element::Forward:
                cursor += std::max(0.0, ReadNumber(c.child_value("duration"), 0)) / divisions;
                current = nullptr;
                break;
            case Element::Attributes:
                ScanAttributes(c, part, partIndex, measureNumber, cursor, divisions, quarters, reading, keys, transpositions);
                break;
            case Element::Direction: ScanDirection(c, partIndex, measureNumber, cursor, divisions, events); break;
            case Element::Barline:
                if (firstPart) {
                    const pugi::xml_attribute location = c.attribute("location");
                    const std::string_view where = location ? location.value() : "right";
                    const int style = BarlineStyle(TextOf(c.child("bar-style")));
                    auto& entry = events.barlines[static_cast<int16_t>(measureNumber)];
                    if (where == "left") entry.first = style;
                    else if (where == "right") entry.second = style;
                }
                break;
            case Element::Print:
                if (firstPart) {
                    const std::string_view system = c.attribute("new-system").value();
                    const std::string_view page = c.attribute("new-page").value();
                    if (system == "yes" || page == "yes") events.systemStarts.insert(static_cast<int16_t>(measureNumber));
                    if (page == "yes") events.pageStarts.insert(static_cast<int16_t>(measureNumber));
                }
                break;
            default: break;
            }
        }
        measureQuarters[m] = quarters;
    }
    return reading;
}

void Reader::ScanAttributes(pugi::xml_node attributes, const PartSource& part, uint16_t partIndex, int measure, double cursor,
                            double& divisions, double& quarters, PartReading& reading, PerStaff<KeyContext>& keys,
                            PerStaff<Transposition>& transpositions) {
    // The staff a key, transpose or clef element names, or 0 for all of them.
    auto staffNamed = [](pugi::xml_node element) {
        const double number = ReadNumber(element.attribute("number").value(), 0);
        return number < 1 ? 0 : Bounded(number, 1, kMaxStavesPerPart);
    };
    const int32_t position = Units(cursor);
    std::vector<pugi::xml_node> keyElements, transposeElements;
    bool seenDivisions = false, seenStaves = false, seenTime = false;
    for (pugi::xml_node c = attributes.first_child(); c; c = c.next_sibling()) {
        switch (ElementOf(c)) {
        case Element::Divisions:
            if (!std::exchange(seenDivisions, true)) {
                const double d = ReadNumber(TextOf(c), 0);
                if (d > 0) divisions = d;
            }
            break;
        case Element::Staves:
            if (!std::exchange(seenStaves, true)) {
                const double count = ReadNumber(TextOf(c), 1);
                if (count > kMaxStavesPerPart)
                    throw ScoreError(Where(part, measure) + ": " + std::string(TextOf(c)) + " staves are beyond the " +
                                     std::to_string(kMaxStavesPerPart) + " a part may have");
                reading.staves = std::max(reading.staves, Bounded(count, 1, kMaxStavesPerPart));
            }
            break;
        case Element::Key: keyElements.push_back(c); break;
        case Element::Transpose: transposeElements.push_back(c); break;
        case Element::Time:
            if (!std::exchange(seenTime, true)) {
                const double total = TimeQuarters(c);
                if (total > 0 && total < 1e6) quarters = total;
            }
            break;
        case Element::Clef: {
            std::string_view sign, line, octave;
            for (pugi::xml_node p = c.first_child(); p; p = p.next_sibling()) {
                const Element e = ElementOf(p);
                if (e == Element::Sign && sign.data() == nullptr) sign = TextOf(p);
                if (e == Element::Line && line.data() == nullptr) line = TextOf(p);
                if (e == Element::ClefOctaveChange && octave.data() == nullptr) octave = TextOf(p);
            }
            const int defaultLine = sign == "F" ? 4 : sign == "C" ? 3 : 2;
            const int offset = ClefOffset(sign, ReadBounded(line, defaultLine, -kMaxClefLine, kMaxClefLine),
                                          ReadBounded(octave, 0, -kMaxClefOctaves, kMaxClefOctaves));
            reading.scoreEvents.clefs.push_back({partIndex, std::max(1, staffNamed(c)), static_cast<int16_t>(measure), position, offset});
            break;
        }
        default: break;
        }
    }
    const int32_t at = std::max(0, position);
    for (pugi::xml_node key : keyElements) {
        reading.events.push_back({measure, at, staffNamed(key), true, KeyFromElement(key), HasFifths(key), {}});
        keys.Set(reading.events.back().staff, reading.events.back().key);
    }
    for (pugi::xml_node transpose : transposeElements) {
        reading.events.push_back({measure, at, staffNamed(transpose), false, {}, false, TranspositionOf(transpose)});
        transpositions.Set(reading.events.back().staff, reading.events.back().transposition);
    }
}

void Reader::ScanDirection(pugi::xml_node direction, uint16_t partIndex, int measure, double cursor, double divisions,
                           ScoreEvents& events) {
    std::string_view staff, offset;
    std::vector<std::string> texts;
    for (pugi::xml_node c = direction.first_child(); c; c = c.next_sibling()) {
        switch (ElementOf(c)) {
        case Element::Staff: if (staff.data() == nullptr) staff = TextOf(c); break;
        case Element::Offset: if (offset.data() == nullptr) offset = TextOf(c); break;
        case Element::DirectionType: {
            // Words as written, then dynamics by name.
            std::string words, dynamics;
            for (pugi::xml_node t = c.first_child(); t; t = t.next_sibling()) {
                const Element e = ElementOf(t);
                if (e == Element::Words) words += t.child_value();
                if (e != Element::Dynamics) continue;
                for (pugi::xml_node d = t.first_child(); d; d = d.next_sibling())
                    if (d.type() == pugi::node_element)
                        dynamics += ElementOf(d) == Element::OtherDynamics ? d.child_value() : d.name();
            }
            if (!words.empty() || !dynamics.empty()) texts.push_back(words + dynamics);
            break;
        }
        default: break;
        }
    }
    if (texts.empty()) return;
    const int staffInPart = ReadBounded(staff, 1, 0, kMaxStavesPerPart + 1);
    const int32_t at = std::max(0, Units(cursor + ReadNumber(offset, 0) / divisions));
    for (std::string& text : texts)
        events.directions.push_back({partIndex, staffInPart, static_cast<int16_t>(measure), at, std::move(text)});
}

// The concert key values a staff of a part meets, in order: its written key
// less its transposition's key change, wherever either changes once the
// staff has a key. Empty for a staff without a key.
std::vector<KeyChange> ConcertKeys(const PartReading& part, int staffInPart) {
    std::vector<KeyChange> changes;
    KeyContext written = KeyContext::FromFifths(0, false);
    bool hasKey = false, hasFifths = false;
    Transposition transposition;
    for (const StaffEvent& e : part.events) {
        if (e.staff != 0 && e.staff != staffInPart) continue;
        if (e.isKey) {
            written = e.key;
            hasFifths = e.keyHasFifths;
            hasKey = true;
        } else {
            transposition = e.transposition;
        }
        if (!hasKey) continue;
        int16_t value = 0;  // a key of its own making has no sharps-or-flats value
        if (hasFifths) {
            const auto low = static_cast<int8_t>(static_cast<uint16_t>(written.keyValue) & 0xFF);
            value = KeyContext::FromFifths(low - transposition.KeyFifths(), (written.keyValue >> 8) == 1).keyValue;
        }
        changes.push_back({static_cast<int16_t>(e.measure), e.position, value});
    }
    return changes;
}

// The key value in force at the start of each of `count` measures.
std::vector<int16_t> KeysAtMeasureStarts(const std::vector<KeyChange>& changes, std::size_t count) {
    std::vector<int16_t> keys(count, 0);
    int16_t value = 0;
    std::size_t next = 0;
    for (std::size_t m = 1; m <= count; ++m) {
        while (next < changes.size() && (changes[next].measure < static_cast<int>(m) ||
                                         (changes[next].measure == static_cast<int>(m) && changes[next].position <= 0)))
            value = changes[next++].value;
        keys[m - 1] = value;
    }
    return keys;
}

std::vector<TranspositionChange> TranspositionsOf(const PartReading& part, int staffInPart) {
    std::vector<TranspositionChange> changes;
    for (const StaffEvent& e : part.events)
        if (!e.isKey && (e.staff == 0 || e.staff == staffInPart))
            changes.push_back({static_cast<int16_t>(e.measure), e.position, e.transposition});
    return changes;
}

// What keeps the host from holding an entry, or empty.
std::string EntryProblem(const PendingEntry& e, const PartReading& part) {
    if (e.units < 0) return "unknown note type \"" + std::string(e.type) + "\"";
    if (e.units > 32767)
        return "a note value of " + std::to_string(e.units) + " units exceeds the host's longest duration (32767; a quarter is 1024)";
    if (e.start * 1024 > 0x7FFFFFFF) return "a note starts further into its measure than the host can count";
    if (!e.rest) {
        std::size_t pitched = 0;
        SpelledPitch ignored;
        for (uint32_t i = 0; i < e.noteCount; ++i)
            if (part.notes[e.firstNote + i].Written(e.key, ignored)) ++pitched;
        if (pitched > static_cast<std::size_t>(qe::kMaxNotes))
            return "a chord of " + std::to_string(pitched) + " notes; the host holds at most 12 notes in an entry";
    }
    return {};
}

uint32_t Reader::SpellingIndex(const NoteSpelling& spelling) {
    // Spellings change seldom: the last one is usually the one.
    if (!out.spellings.empty() && out.spellings.back() == spelling) return static_cast<uint32_t>(out.spellings.size() - 1);
    auto it = std::find(out.spellings.begin(), out.spellings.end(), spelling);
    if (it != out.spellings.end()) return static_cast<uint32_t>(it - out.spellings.begin());
    out.spellings.push_back(spelling);
    return static_cast<uint32_t>(out.spellings.size() - 1);
}

void Reader::PlacePart(const PartSource& part, uint16_t partIndex, PartReading& reading, const std::vector<int16_t>& measureKeys) {
    const int staves = reading.staves;
    std::vector<PendingEntry>& pending = reading.pending;

    // Voices of each staff, in increasing order: the first four are its
    // layers; the notes of any further voice stay as written, outside them.
    std::vector<std::vector<uint16_t>> voices(static_cast<std::size_t>(staves));
    for (const PendingEntry& e : pending) {
        if (e.grace || e.staffInPart == 0) continue;
        auto& list = voices[static_cast<std::size_t>(e.staffInPart - 1)];
        if (std::find(list.begin(), list.end(), e.voice) == list.end()) list.push_back(e.voice);
    }
    int16_t firstStaff = 0;
    const std::size_t firstInfo = out.staves.size();
    // Each staff's layer of each of the part's voices; 4 and up: outside the layers.
    std::vector<std::vector<int16_t>> layerOfVoice(static_cast<std::size_t>(staves),
                                                   std::vector<int16_t>(reading.voiceNames.size(), 4));
    const std::string label = part.name.empty() ? part.id : part.name;
    for (int s = 1; s <= staves; ++s) {
        auto& list = voices[static_cast<std::size_t>(s - 1)];
        std::sort(list.begin(), list.end(), [&](uint16_t a, uint16_t b) {
            return VoiceOrder(reading.voiceNames[a], reading.voiceNames[b]) < 0;
        });
        std::vector<std::string> names;
        for (std::size_t v = 0; v < list.size(); ++v) {
            names.push_back(reading.voiceNames[list[v]]);
            layerOfVoice[static_cast<std::size_t>(s - 1)][list[v]] = static_cast<int16_t>(std::min<std::size_t>(v, 4));
        }
        if (doc.staves.size() >= 32767) throw ScoreError("the score has more staves than the host can number");
        Staff& staff = doc.AddStaff(staves > 1 ? label + " (staff " + std::to_string(s) + ")" : label);
        if (s == 1) firstStaff = staff.number;
        doc.parts.front().staves.push_back(staff.number);
        StaffInfo info{staff.number, part.id, part.name, s, staves, names, {}, TranspositionsOf(reading, s)};
        if (info.voices.size() > 4) {
            info.otherVoices.assign(info.voices.begin() + 4, info.voices.end());
            info.voices.resize(4);
            std::string all, outside;
            for (const auto& v : names) all += (all.empty() ? "" : ", ") + v;
            for (const auto& v : info.otherVoices) outside += (outside.empty() ? "" : ", ") + v;
            out.warnings.push_back({part.id, s, staff.number, 0,
                                    Where(part, s, 0) + ": " + std::to_string(names.size()) + " voices (" + all + "); voice" +
                                        (info.otherVoices.size() > 1 ? "s " : " ") + outside +
                                        (info.otherVoices.size() > 1 ? " lie" : " lies") +
                                        " beyond the host's four layers: kept as written, not seen by the operations"});
        }
        out.staves.push_back(std::move(info));
    }
    partStaves.push_back({firstStaff, staves});
    auto layerOf = [&](const PendingEntry& e) {
        if (e.staffInPart == 0) return int16_t{4};
        return layerOfVoice[static_cast<std::size_t>(e.staffInPart - 1)][e.voice];
    };
    for (int m : reading.offStaff)
        out.warnings.push_back({part.id, 0, 0, static_cast<int16_t>(m),
                                Where(part, m) + ": a note on no staff of the part (staff 0 or below): kept as written, "
                                                 "not seen by the operations"});

    // A staff's measure with an entry the host cannot hold is left out
    // whole, so that no layer of it shows the operations a broken rhythm.
    std::map<std::pair<int, int>, std::string> leftOut;  // (staff in part, measure) -> why
    for (const PendingEntry& e : pending) {
        if (e.grace || layerOf(e) >= 4) continue;
        std::string problem = EntryProblem(e, reading);
        if (!problem.empty()) leftOut.emplace(std::make_pair(int{e.staffInPart}, int{e.measure}), std::move(problem));
    }
    for (const auto& [where, problem] : leftOut) {
        // The number the score prints too, where it is not the measure's place.
        const std::string& number = out.measureNumbers[partIndex][static_cast<std::size_t>(where.second - 1)];
        const std::string printed = number.empty() || number == std::to_string(where.second) ? "" : " (numbered " + number + ")";
        out.warnings.push_back({part.id, where.first, static_cast<int16_t>(firstStaff + where.first - 1),
                                static_cast<int16_t>(where.second),
                                Where(part, where.first, where.second) + printed + ": " + problem +
                                    "; the measure is left out on this staff, kept as written"});
    }

    // Entries, each placed in its staff, measure and layer in time order.
    struct Placed {
        FrameKey frame;
        double start;
        std::size_t index;
    };
    std::vector<Placed> placed;
    placed.reserve(pending.size());
    for (std::size_t i = 0; i < pending.size(); ++i) {
        const PendingEntry& e = pending[i];
        if (e.grace || leftOut.count({e.staffInPart, e.measure}) != 0) continue;
        const int16_t layer = layerOf(e);
        if (layer >= 4) continue;
        placed.push_back({{static_cast<int16_t>(firstStaff + e.staffInPart - 1), e.measure, layer}, e.start, i});
    }
    std::stable_sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) {
        return a.frame != b.frame ? a.frame < b.frame : a.start < b.start;
    });
    LayerContent* content = nullptr;
    KeyContext concertKey;
    for (std::size_t p = 0; p < placed.size(); ++p) {
        const FrameKey& key = placed[p].frame;
        if (p == 0 || !(placed[p - 1].frame == key)) {
            content = &doc.layers[key];
            concertKey = KeyContext::FromKeyValue(measureKeys[static_cast<std::size_t>(key.measure - 1)]);
            // Room for the frame's entries at once, not grown record by record.
            std::size_t inFrame = 1;
            while (p + inFrame < placed.size() && placed[p + inFrame].frame == key) ++inFrame;
            content->entries.reserve(content->entries.size() + inFrame);
        }
        const PendingEntry& e = pending[placed[p].index];
        const PendingNote* notes = &reading.notes[e.firstNote];
        EntryBinding binding;
        binding.head = notes[0].offset;
        binding.last = notes[e.noteCount - 1].offset;
        binding.spelling = SpellingIndex(NoteSpelling{concertKey, e.key, e.transposition});
        binding.frame = key;
        binding.rest = e.rest;
        binding.duration = static_cast<int16_t>(e.units);
        binding.elapsed = static_cast<int32_t>(std::lround(placed[p].start * 1024));
        binding.staffIndex = static_cast<uint32_t>(firstInfo + static_cast<std::size_t>(e.staffInPart - 1));
        binding.noteIndex = e.noteIndex;
        binding.part = partIndex;
        binding.firstNote = static_cast<uint32_t>(out.notes.size());

        EntryRecord record{};
        const uint32_t number = doc.nextEntryNumber++;
        qe::entryNumber.set(record.data(), number);
        qe::duration.set(record.data(), binding.duration);
        qe::elapsed.set(record.data(), binding.elapsed);
        uint32_t flags = 0;
        flags |= e.stemFlags;
        if (!binding.rest) {
            for (uint16_t n = 0; n < e.noteCount; ++n) {
                SpelledPitch written;
                if (!notes[n].Written(e.key, written)) continue;
                const SpelledPitch sounding = e.transposition.Sounding(written);
                BoundNote bound{0, 0, n};
                concertKey.ToHost(sounding.step, sounding.octave, sounding.alter, bound.displacement, bound.raiseLower);
                unsigned char* note = qe::Note(record.data(), binding.noteCount);
                const auto id = static_cast<int16_t>(binding.noteCount + 1);
                uint32_t noteFlags = (static_cast<uint32_t>(id) << 16) & qn::kNoteIDBits;
                if (notes[n].tieStart) noteFlags |= qn::kTied;
                if (notes[n].accidental) noteFlags |= qn::kAccidentalShown;
                qn::displacement.set(note, bound.displacement);
                qn::raiseLower.set(note, bound.raiseLower);
                qn::noteID.set(note, id);
                qn::noteFlags.set(note, noteFlags);
                out.notes.push_back(bound);
                ++binding.noteCount;
            }
        }
        if (binding.noteCount == 0) {
            binding.rest = true;
            out.notes.push_back(BoundNote{0, 0, 0});
            binding.noteCount = 1;
        } else {
            flags |= qe::kNoteEntry;
            qe::noteCount.set(record.data(), static_cast<int16_t>(binding.noteCount));
        }
        flags |= ImportArticulations(doc, number, e.notations, articulations);
        flags |= ImportTuplets(*content, number, e.notations, tuplets);
        qe::entryFlags.set(record.data(), flags);
        content->entries.push_back(record);
        out.entries.push_back(binding);
    }
}

ScoreReading Reader::Read(pugi::xml_node root) {
    if (!root) throw ScoreError("not a MusicXML score: the file holds no element");
    const std::string rootName = root.name();
    const bool timewise = rootName == "score-timewise";
    if (rootName == "opus") throw ScoreError("an opus (a list of scores) is not a score; open one of the scores it names");
    if (rootName != "score-partwise" && !timewise)
        throw ScoreError("not a MusicXML score: the root element is <" + rootName + ">, not <score-partwise> or <score-timewise>");

    std::vector<PartSource> parts;
    std::map<std::string, std::size_t> byId;
    auto partFor = [&](const std::string& id) -> PartSource& {
        auto it = byId.find(id);
        if (it != byId.end()) return parts[it->second];
        byId.emplace(id, parts.size());
        parts.push_back(PartSource{id, {}, {}});
        return parts.back();
    };
    std::map<std::string, std::string> names;
    std::vector<pugi::xml_node> scoreParts;
    for (pugi::xml_node c = root.first_child(); c; c = c.next_sibling())
        if (ElementOf(c) == Element::PartList) {
            for (pugi::xml_node sp = c.first_child(); sp; sp = sp.next_sibling())
                if (ElementOf(sp) == Element::ScorePart) scoreParts.push_back(sp);
            break;
        }
    for (pugi::xml_node sp : scoreParts) names[sp.attribute("id").value()] = DecodedText(sp.child("part-name"));

    if (!timewise) {
        for (pugi::xml_node p = root.first_child(); p; p = p.next_sibling()) {
            if (ElementOf(p) != Element::Part) continue;
            PartSource& part = partFor(p.attribute("id").value());
            for (pugi::xml_node m = p.first_child(); m; m = m.next_sibling())
                if (ElementOf(m) == Element::Measure) part.measures.push_back(m);
        }
    } else {
        // Parts in the order of the part list, then any the list lacks.
        for (pugi::xml_node sp : scoreParts) partFor(sp.attribute("id").value());
        std::size_t index = 0;
        for (pugi::xml_node m = root.first_child(); m; m = m.next_sibling()) {
            if (ElementOf(m) != Element::Measure) continue;
            for (pugi::xml_node p = m.first_child(); p; p = p.next_sibling()) {
                if (ElementOf(p) != Element::Part) continue;
                PartSource& part = partFor(p.attribute("id").value());
                if (part.measures.size() <= index) part.measures.resize(index + 1);
                part.measures[index] = p;
            }
            ++index;
        }
        parts.erase(std::remove_if(parts.begin(), parts.end(), [](const PartSource& p) { return p.measures.empty(); }),
                    parts.end());
    }
    if (parts.empty()) throw ScoreError("the score has no parts");
    std::size_t measureCount = 0;
    for (PartSource& part : parts) {
        auto named = names.find(part.id);
        if (named != names.end()) part.name = named->second;
        measureCount = std::max(measureCount, part.measures.size());
    }
    if (measureCount == 0) throw ScoreError("the score has no measures");
    if (measureCount > 32767) throw ScoreError("the score has more measures than the host can number");

    // Each part's measures as the score numbers them (a timewise part's
    // measure is the <measure> around it).
    for (const PartSource& part : parts) {
        std::vector<std::string>& numbers = out.measureNumbers.emplace_back();
        numbers.reserve(part.measures.size());
        for (pugi::xml_node m : part.measures)
            numbers.emplace_back((timewise ? m.parent() : m).attribute("number").value());
    }

    if (doc.parts.empty()) doc.parts.push_back(Part{0, "Score", {}});
    out.firstEntry = doc.nextEntryNumber;
    // Parts are scanned on two threads where that pays, and each is taken
    // in, in order, as soon as it is scanned: its measures' lengths and
    // events merged, and the parts placed once the key is known.
    std::vector<PartReading> readings(parts.size());
    std::size_t measuresInAll = 0;
    for (const PartSource& part : parts) measuresInAll += part.measures.size();
    // A measure is as long as the first part has it, else as the first
    // part after it that gives it a length.
    std::vector<double> quarters(measureCount, 0.0);
    // The host holds one key per measure, and every pitch against it: the
    // concert key in force at the measure's start on the first staff of the
    // score that has a key.
    std::vector<int16_t> measureKeys(measureCount, 0);
    bool keyFound = false;
    std::size_t placed = 0;
    auto placeUpTo = [&](std::size_t end) {
        for (; placed < end; ++placed) {
            PlacePart(parts[placed], static_cast<uint16_t>(placed), readings[placed], measureKeys);
            readings[placed] = PartReading{};
        }
    };
    PipelineSideBySide(
        parts.size(), measuresInAll >= kMeasuresWorthSharing,
        [&](std::size_t i) { readings[i] = ScanPart(parts[i], static_cast<uint16_t>(i)); },
        [&](std::size_t i) {
            PartReading& reading = readings[i];
            const std::vector<double>& own = reading.measureQuarters;
            for (std::size_t m = 0; m < own.size(); ++m)
                if (!std::isnan(own[m]) && (i == 0 || quarters[m] <= 0)) quarters[m] = own[m];
            if (i == 0) {
                events = std::move(reading.scoreEvents);
            } else {
                ScoreEvents& more = reading.scoreEvents;
                events.clefs.insert(events.clefs.end(), more.clefs.begin(), more.clefs.end());
                std::move(more.directions.begin(), more.directions.end(), std::back_inserter(events.directions));
            }
            for (int s = 1; s <= reading.staves && !keyFound; ++s) {
                std::vector<KeyChange> changes = ConcertKeys(reading, s);
                keyFound = !changes.empty();
                if (keyFound) measureKeys = KeysAtMeasureStarts(changes, measureCount);
            }
            if (keyFound) placeUpTo(i + 1);
        });
    placeUpTo(parts.size());
    doc.records.PutAll(kArticulationTag, std::move(articulations));
    doc.records.PutAll(kTupletTag, std::move(tuplets));
    for (double q : quarters) doc.AddMeasures(1, static_cast<int32_t>(std::lround((q > 0 ? q : 4) * 1024)));
    ImportScoreRecords(events, out.staves, partStaves, measureKeys, doc, out.warnings);
    return std::move(out);
}

}  // namespace

ScoreReading ReadScore(const pugi::xml_document& xml, Document& doc) { return Reader(doc).Read(xml.document_element()); }

}  // namespace tessaro::musicxml
