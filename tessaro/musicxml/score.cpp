#include "tessaro/musicxml/score.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <pugixml.hpp>
#include <set>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "host/host_records.h"
#include "tessaro/musicxml/articulations.h"
#include "tessaro/musicxml/score_records.h"
#include "tessaro/musicxml/tuplets.h"
#include "tessaro/musicxml/well_formed.h"

namespace tessaro::musicxml {

namespace {

namespace qe = tc::qxentry;
namespace qn = tc::qxnote;

// Steps are counted from C: C = 0, D = 1, ... B = 6.
constexpr char kStepLetters[] = "CDEFGAB";
constexpr int kSharpOrder[7] = {3, 0, 4, 1, 5, 2, 6};  // F C G D A E B
constexpr int kFlatOrder[7] = {6, 2, 5, 1, 4, 0, 3};   // B E A D G C F

int FloorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// ---- small DOM helpers -----------------------------------------------------

bool Named(pugi::xml_node n, const char* name) { return n.type() == pugi::node_element && std::strcmp(n.name(), name) == 0; }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

std::string_view ChildText(pugi::xml_node n, const char* name) { return Trim(n.child(name).child_value()); }

bool ParseNumber(std::string_view text, double& value) {
    if (text.empty()) return false;
    std::string copy(text);
    char* end = nullptr;
    value = std::strtod(copy.c_str(), &end);
    return end != copy.c_str() && *end == '\0' && std::isfinite(value);
}

// A number read from the score as an int within [lo, hi]; out-of-range
// values are held at the nearest end rather than overflowing.
int Bounded(double v, int lo, int hi) {
    if (!(v >= lo)) return lo;
    if (v > hi) return hi;
    return static_cast<int>(std::lround(v));
}

// Staves per part: far above any real score, low enough to refuse nonsense.
constexpr int kMaxStavesPerPart = 99;

double ChildNumber(pugi::xml_node n, const char* name, double fallback) {
    double v = 0;
    return ParseNumber(ChildText(n, name), v) ? v : fallback;
}

bool IsWhitespace(pugi::xml_node n) {
    if (n.type() != pugi::node_pcdata) return false;
    for (const char* p = n.value(); *p; ++p)
        if (!std::isspace(static_cast<unsigned char>(*p))) return false;
    return true;
}

// Text of an element as a reader sees it: the tree keeps references unexpanded.
std::string DecodedText(pugi::xml_node n) {
    std::string raw(Trim(n.child_value()));
    if (raw.find('&') == std::string::npos) return raw;
    pugi::xml_document fragment;
    std::string wrapped = "<t>" + raw + "</t>";
    if (!fragment.load_buffer(wrapped.data(), wrapped.size())) return raw;
    return fragment.first_child().child_value();
}

// Children of <note> in the order the format requires them.
int NoteChildRank(const char* name) {
    static const std::pair<const char*, int> kOrder[] = {
        {"grace", 0},      {"cue", 1},          {"chord", 2},       {"pitch", 3},
        {"unpitched", 3},  {"rest", 3},         {"duration", 4},    {"tie", 5},
        {"instrument", 6}, {"footnote", 7},     {"level", 8},       {"voice", 9},
        {"type", 10},      {"dot", 11},         {"accidental", 12}, {"time-modification", 13},
        {"stem", 14},      {"notehead", 15},    {"notehead-text", 16}, {"staff", 17},
        {"beam", 18},      {"notations", 19},   {"lyric", 20},      {"play", 21},
        {"listen", 22}};
    for (const auto& [n, rank] : kOrder)
        if (std::strcmp(n, name) == 0) return rank;
    return 100;
}

// Removes a node together with the indentation in front of it.
void RemoveWithIndent(pugi::xml_node n) {
    pugi::xml_node parent = n.parent();
    pugi::xml_node before = n.previous_sibling();
    if (IsWhitespace(before)) parent.remove_child(before);
    parent.remove_child(n);
}

void RemoveChildren(pugi::xml_node parent, const char* name) {
    for (pugi::xml_node c = parent.child(name); c;) {
        pugi::xml_node next = c.next_sibling(name);
        RemoveWithIndent(c);
        c = next;
    }
}

// Inserts `proto` (a copy) or a new element `name` after `prev`, indented like `prev`.
pugi::xml_node InsertAfter(pugi::xml_node parent, pugi::xml_node prev, const char* name, pugi::xml_node proto = {}) {
    pugi::xml_node el = proto ? parent.insert_copy_after(proto, prev) : parent.insert_child_after(name, prev);
    pugi::xml_node indent = prev.previous_sibling();
    if (IsWhitespace(indent)) parent.insert_copy_before(indent, el);
    return el;
}

pugi::xml_node InsertBefore(pugi::xml_node parent, pugi::xml_node next, const char* name, pugi::xml_node proto = {}) {
    pugi::xml_node el = proto ? parent.insert_copy_before(proto, next) : parent.insert_child_before(name, next);
    pugi::xml_node indent = el.previous_sibling();
    if (IsWhitespace(indent)) parent.insert_copy_before(indent, next);
    return el;
}

// Inserts a child of <note> at its place in the element order.
pugi::xml_node InsertNoteChild(pugi::xml_node note, const char* name, pugi::xml_node proto = {}) {
    int rank = NoteChildRank(name);
    pugi::xml_node last;
    for (pugi::xml_node c = note.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element) continue;
        if (NoteChildRank(c.name()) > rank) return InsertBefore(note, c, name, proto);
        last = c;
    }
    if (last) return InsertAfter(note, last, name, proto);
    return proto ? note.append_copy(proto) : note.append_child(name);
}

// Indents the children of a new element one step deeper than the element,
// the step being the one between the element and its parent.
void IndentChildren(pugi::xml_node element) {
    pugi::xml_node own = element.previous_sibling();
    pugi::xml_node parentIndent = element.parent().previous_sibling();
    if (!IsWhitespace(own) || !IsWhitespace(parentIndent)) return;
    std::string inner = own.value(), outer = parentIndent.value();
    if (inner.size() <= outer.size() || inner.compare(0, outer.size(), outer) != 0) return;
    std::string deeper = inner + inner.substr(outer.size());
    for (pugi::xml_node c = element.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element) element.insert_child_before(pugi::node_pcdata, c).set_value(deeper.c_str());
    element.append_child(pugi::node_pcdata).set_value(inner.c_str());
}

void SetChildText(pugi::xml_node parent, const char* name, const std::string& text) {
    pugi::xml_node c = parent.child(name);
    if (!c) c = parent.append_child(name);
    c.text().set(text.c_str());
}

// ---- durations -------------------------------------------------------------

struct NoteType {
    const char* name;
    int units;
};
constexpr NoteType kNoteTypes[] = {{"1024th", 4},   {"512th", 8},     {"256th", 16},   {"128th", 32},
                                   {"64th", 64},    {"32nd", 128},    {"16th", 256},   {"eighth", 512},
                                   {"quarter", 1024}, {"half", 2048}, {"whole", 4096}, {"breve", 8192},
                                   {"long", 16384}, {"maxima", 32768}};

long DottedUnits(int units, int dots) {
    long total = units;
    long add = units;
    for (int i = 0; i < dots; ++i) {
        add /= 2;
        total += add;
    }
    return total;
}

// The type and dots that notate `duration`, if one does.
bool TypeForDuration(int duration, const char*& type, int& dots) {
    for (const NoteType& t : kNoteTypes)
        for (int d = 0; d <= 3; ++d)
            if (DottedUnits(t.units, d) == duration && (t.units >> d) << d == t.units) {
                type = t.name;
                dots = d;
                return true;
            }
    return false;
}

// ---- keys ------------------------------------------------------------------

const char* AccidentalFor(int alter) {
    switch (alter) {
        case -2: return "flat-flat";
        case -1: return "flat";
        case 0: return "natural";
        case 1: return "sharp";
        case 2: return "double-sharp";
        default: return nullptr;
    }
}

KeyContext KeyFromElement(pugi::xml_node key) {
    double fifths = 0;
    if (ParseNumber(ChildText(key, "fifths"), fifths)) {
        std::string_view mode = ChildText(key, "mode");
        return KeyContext::FromFifths(Bounded(fifths, -127, 127), mode == "minor" || mode == "aeolian");
    }
    // A key of its own making: the listed letters altered, counted from C.
    KeyContext k = KeyContext::FromFifths(0, false);
    std::string_view pendingStep;
    for (pugi::xml_node c = key.first_child(); c; c = c.next_sibling()) {
        if (Named(c, "key-step")) pendingStep = Trim(c.child_value());
        if (Named(c, "key-alter") && !pendingStep.empty()) {
            const char* letter = std::strchr(kStepLetters, pendingStep[0]);
            double alter = 0;
            if (letter && *letter && ParseNumber(Trim(c.child_value()), alter))
                k.alteration[letter - kStepLetters] = static_cast<int8_t>(Bounded(alter, -100, 100));
            pendingStep = {};
        }
    }
    return k;
}

// ---- reading ---------------------------------------------------------------

struct NoteRef {
    pugi::xml_node node;
    int16_t displacement = 0;
    int16_t raiseLower = 0;
};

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

struct PendingEntry {
    int measure = 0;
    int staffInPart = 1;
    std::string voice;
    double start = 0;      // quarters from the start of the measure
    double divisions = 1;  // in force at the entry
    std::vector<pugi::xml_node> nodes;
    KeyContext key;               // the staff's written key in force
    Transposition transposition;  // the staff's transposition in force
    int32_t noteIndex = 0;        // of the first note among the measure's <note> elements
    bool grace = false;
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

// A part read through once: its entries still to be placed, and the keys
// and transpositions its staves meet.
struct PartReading {
    std::vector<PendingEntry> pending;
    std::vector<StaffEvent> events;
    int staves = 1;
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
    double x = 0, y = 0;
    bool nx = ParseNumber(a, x), ny = ParseNumber(b, y);
    if (nx && ny && x != y) return x < y ? -1 : 1;
    if (nx != ny) return nx ? -1 : 1;
    return a.compare(b);
}

// Steps and semitones beyond ten octaves are no instrument's; holding them
// there keeps every pitch within the host's 16-bit displacement.
constexpr int kMaxTransposeOctaves = 10;

Transposition TranspositionOf(pugi::xml_node transpose) {
    Transposition t;
    const int chromatic = Bounded(ChildNumber(transpose, "chromatic", 0), -12 * kMaxTransposeOctaves, 12 * kMaxTransposeOctaves);
    // Without <diatonic>, the steps of the usual spelling of the semitones.
    const int diatonic = Bounded(ChildNumber(transpose, "diatonic", std::round(chromatic * 7.0 / 12.0)),
                                 -7 * kMaxTransposeOctaves, 7 * kMaxTransposeOctaves);
    const int octaves = Bounded(ChildNumber(transpose, "octave-change", 0), -kMaxTransposeOctaves, kMaxTransposeOctaves);
    t.diatonic = diatonic + 7 * octaves;
    t.chromatic = chromatic + 12 * octaves;
    t.doubled = static_cast<bool>(transpose.child("double"));
    return t;
}

// The pitch a note writes, or false for a note without one.
bool WrittenPitchOf(pugi::xml_node note, const KeyContext& key, SpelledPitch& pitch) {
    int step = -1;
    int octave = 4;
    double alter = 0;
    if (pugi::xml_node p = note.child("pitch")) {
        std::string_view s = ChildText(p, "step");
        const char* letter = s.size() == 1 ? std::strchr(kStepLetters, s[0]) : nullptr;
        if (letter && *letter) step = static_cast<int>(letter - kStepLetters);
        octave = Bounded(ChildNumber(p, "octave", 4), -100, 100);
        alter = ChildNumber(p, "alter", 0);
    } else if (pugi::xml_node unpitched = note.child("unpitched")) {
        std::string_view s = ChildText(unpitched, "display-step");
        const char* letter = s.size() == 1 ? std::strchr(kStepLetters, s[0]) : nullptr;
        if (letter && *letter) step = static_cast<int>(letter - kStepLetters);
        octave = Bounded(ChildNumber(unpitched, "display-octave", 4), -100, 100);
        if (step < 0) step = key.tonicStep;
    }
    if (step < 0) return false;
    pitch = SpelledPitch{step, octave, Bounded(alter, -100, 100)};
    return true;
}

// The notated value of an entry in host units: type and dots; without a
// type, the sounding time undone by the tuplet ratio. Not capped: the
// caller decides what the host can hold. -1 for an unknown type.
long long NotatedUnits(const PendingEntry& e) {
    pugi::xml_node head = e.nodes.front();
    std::string_view type = ChildText(head, "type");
    if (!type.empty()) {
        int dots = 0;
        for (pugi::xml_node d = head.child("dot"); d; d = d.next_sibling("dot")) ++dots;
        for (const NoteType& t : kNoteTypes)
            if (type == t.name) return DottedUnits(t.units, std::min(dots, 8));
        return -1;
    }
    double sounding = std::max(0.0, ChildNumber(head, "duration", 0)) / e.divisions;
    pugi::xml_node tm = head.child("time-modification");
    double actual = ChildNumber(tm, "actual-notes", 1), normal = ChildNumber(tm, "normal-notes", 1);
    if (actual > 0 && normal > 0) sounding = sounding * actual / normal;
    return std::llround(std::min(sounding * 1024, 1e15));
}

// What keeps the host from holding an entry, or empty.
std::string EntryProblem(const PendingEntry& e, long long units) {
    if (units < 0) return "unknown note type \"" + std::string(ChildText(e.nodes.front(), "type")) + "\"";
    if (units > 32767)
        return "a note value of " + std::to_string(units) + " units exceeds the host's longest duration (32767; a quarter is 1024)";
    if (e.start * 1024 > 0x7FFFFFFF) return "a note starts further into its measure than the host can count";
    if (!e.nodes.front().child("rest")) {
        std::size_t pitched = 0;
        SpelledPitch ignored;
        for (pugi::xml_node n : e.nodes)
            if (WrittenPitchOf(n, e.key, ignored)) ++pitched;
        if (pitched > static_cast<std::size_t>(qe::kMaxNotes))
            return "a chord of " + std::to_string(pitched) + " notes; the host holds at most 12 notes in an entry";
    }
    return {};
}

struct KeyChange {
    int16_t measure;
    int32_t position;
    int16_t value;
};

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

}  // namespace

// ---- KeyContext ------------------------------------------------------------

int16_t ScaleRootIndex(int16_t keyValue) {
    auto k = static_cast<uint16_t>(keyValue);
    if (k > 511) return -1;
    auto low = static_cast<int8_t>(k & 0xFF);
    int sharps = low > 0 ? low : 0;
    int flats = low < 0 ? -low : 0;
    static const int16_t kMajor[8] = {2, 6, 3, 0, 4, 1, 5, 2};
    static const int16_t kMinor[8] = {0, 4, 1, 5, 2, 6, 3, 0};
    int position = flats != 0 ? 7 - (flats % 7) : sharps % 7;
    return (k >> 8) == 0 ? kMajor[position] : kMinor[position];
}

KeyContext KeyContext::FromFifths(int fifths, bool minor) {
    fifths = std::clamp(fifths, -127, 127);
    KeyContext k;
    k.keyValue = static_cast<int16_t>((minor ? 0x100 : 0) | (static_cast<uint8_t>(static_cast<int8_t>(fifths))));
    for (int i = 0; i < std::abs(fifths); ++i) {
        if (fifths > 0) ++k.alteration[kSharpOrder[i % 7]];
        else --k.alteration[kFlatOrder[i % 7]];
    }
    // Letter index from A to a step counted from C.
    k.tonicStep = static_cast<int8_t>((ScaleRootIndex(k.keyValue) + 5) % 7);
    return k;
}

void KeyContext::ToHost(int step, int octave, int alter, int16_t& displacement, int16_t& raiseLower) const {
    displacement = static_cast<int16_t>(octave * 7 + step - (4 * 7 + tonicStep));
    raiseLower = static_cast<int16_t>(alter - alteration[step]);
}

void KeyContext::FromHost(int16_t displacement, int16_t raiseLower, int& step, int& octave, int& alter) const {
    int position = 4 * 7 + tonicStep + displacement;
    octave = FloorDiv(position, 7);
    step = position - octave * 7;
    alter = raiseLower + alteration[step];
}

SpelledPitch KeyContext::Spell(int16_t displacement, int16_t raiseLower) const {
    SpelledPitch p;
    FromHost(displacement, raiseLower, p.step, p.octave, p.alter);
    return p;
}

std::string KeyContext::Name(int16_t displacement, int16_t raiseLower) const {
    return PitchName(Spell(displacement, raiseLower));
}

KeyContext KeyContext::FromKeyValue(int16_t keyValue) {
    if (ScaleRootIndex(keyValue) < 0) return FromFifths(0, false);
    const auto k = static_cast<uint16_t>(keyValue);
    return FromFifths(static_cast<int8_t>(k & 0xFF), (k >> 8) == 1);
}

Transposition StaffInfo::InitialTransposition() const {
    if (!transpositions.empty() && transpositions.front().measure <= 1 && transpositions.front().position <= 0)
        return transpositions.front().transposition;
    return {};
}

// ---- the score ---------------------------------------------------------------

// How an entry's host pitches and the pitches its notes write belong
// together: the measure's concert key holds the sounding pitch, the staff's
// transposition gives the written one, and the staff's written key decides
// the accidentals.
struct NoteSpelling {
    KeyContext concertKey;
    KeyContext writtenKey;
    Transposition transposition;

    SpelledPitch Written(int16_t displacement, int16_t raiseLower) const {
        return transposition.Written(concertKey.Spell(displacement, raiseLower));
    }
};

struct EntryBinding {
    std::vector<NoteRef> notes;  // the head first; a rest has only its head
    bool rest = false;
    NoteSpelling spelling;
    FrameKey frame;
    int16_t duration = 0;
    uint32_t seen = 0;
    uint32_t staffIndex = 0;  // in Impl::staves
    int32_t noteIndex = 0;
};

struct Score::Impl {
    ScoreFile file;
    pugi::xml_document xml;
    pugi::xml_encoding encoding = pugi::encoding_utf8;
    bool bom = false;
    std::vector<StaffInfo> staves;
    std::vector<ScoreWarning> warnings;
    std::unordered_map<uint32_t, EntryBinding> entries;
    uint32_t generation = 0;
    std::string finalNewline;    // the line break the input ends with, or empty
    std::string newline = "\n";  // the input's first line break, for those the writer adds between top-level nodes
    std::string declaration;     // the XML declaration as written, kept to the byte
    bool topLevelBreaks = false;

    void Parse(Document& doc);
    PartReading ScanPart(const PartSource& part, std::vector<double>& measureQuarters, bool firstWithTime);
    void PlacePart(const PartSource& part, PartReading& reading, const std::vector<int16_t>& measureKeys, Document& doc);
    void WriteEntry(EntryBinding& entry, const std::vector<std::pair<int16_t, int16_t>>& pitches);
};

PartReading Score::Impl::ScanPart(const PartSource& part, std::vector<double>& measureQuarters, bool firstWithTime) {
    PartReading reading;
    double divisions = 1;
    double quarters = 4;  // the time signature in force, in quarters per measure
    PerStaff<KeyContext> keys{KeyContext::FromFifths(0, false)};
    PerStaff<Transposition> transpositions{Transposition{}};
    int& staves = reading.staves;
    // The staff a key or transpose element names, or 0 for all of them.
    auto staffNamed = [](pugi::xml_node element) {
        double number = 0;
        if (!ParseNumber(Trim(element.attribute("number").value()), number) || number < 1) return 0;
        return Bounded(number, 1, kMaxStavesPerPart);
    };

    for (std::size_t m = 0; m < part.measures.size(); ++m) {
        pugi::xml_node measure = part.measures[m];
        if (!measure) continue;
        int measureNumber = static_cast<int>(m + 1);
        double cursor = 0;
        int32_t noteCount = 0;
        PendingEntry* current = nullptr;
        for (pugi::xml_node c = measure.first_child(); c; c = c.next_sibling()) {
            if (c.type() != pugi::node_element) continue;
            const char* name = c.name();
            if (std::strcmp(name, "note") == 0) {
                const int32_t noteIndex = noteCount++;
                bool grace = c.child("grace");
                if (c.child("chord") && current && current->grace == grace) {
                    current->nodes.push_back(c);
                    continue;
                }
                reading.pending.emplace_back();
                current = &reading.pending.back();
                current->measure = measureNumber;
                current->grace = grace;
                current->noteIndex = noteIndex;
                current->divisions = divisions;
                current->nodes.push_back(c);
                double staffNumber = ChildNumber(c, "staff", 1);
                if (staffNumber > kMaxStavesPerPart)
                    throw ScoreError(Where(part, measureNumber) + ": staff number " + std::string(ChildText(c, "staff")) +
                                     " is beyond the " + std::to_string(kMaxStavesPerPart) + " staves a part may have");
                current->staffInPart = Bounded(staffNumber, 1, kMaxStavesPerPart);
                staves = std::max(staves, current->staffInPart);
                std::string_view voice = ChildText(c, "voice");
                current->voice = voice.empty() ? "1" : std::string(voice);
                current->key = keys.At(current->staffInPart);
                current->transposition = transpositions.At(current->staffInPart);
                current->start = cursor;
                if (!grace) cursor += std::max(0.0, ChildNumber(c, "duration", 0)) / divisions;
            } else if (std::strcmp(name, "backup") == 0) {
                cursor = std::max(0.0, cursor - ChildNumber(c, "duration", 0) / divisions);
                current = nullptr;
            } else if (std::strcmp(name, "forward") == 0) {
                cursor += std::max(0.0, ChildNumber(c, "duration", 0)) / divisions;
                current = nullptr;
            } else if (std::strcmp(name, "attributes") == 0) {
                double d = ChildNumber(c, "divisions", 0);
                if (d > 0) divisions = d;
                double staffCount = ChildNumber(c, "staves", 1);
                if (staffCount > kMaxStavesPerPart)
                    throw ScoreError(Where(part, measureNumber) + ": " + std::string(ChildText(c, "staves")) +
                                     " staves are beyond the " + std::to_string(kMaxStavesPerPart) + " a part may have");
                staves = std::max(staves, Bounded(staffCount, 1, kMaxStavesPerPart));
                const auto position = static_cast<int32_t>(std::lround(std::min(cursor * 1024, 2147483647.0)));
                for (pugi::xml_node key : c.children("key")) {
                    reading.events.push_back({measureNumber, position, staffNamed(key), true, KeyFromElement(key),
                                              static_cast<bool>(key.child("fifths")), {}});
                    keys.Set(reading.events.back().staff, reading.events.back().key);
                }
                for (pugi::xml_node transpose : c.children("transpose")) {
                    reading.events.push_back({measureNumber, position, staffNamed(transpose), false, {}, false,
                                              TranspositionOf(transpose)});
                    transpositions.Set(reading.events.back().staff, reading.events.back().transposition);
                }
                if (pugi::xml_node time = c.child("time"); time && !time.child("senza-misura")) {
                    double total = 0;
                    double beats = 0;
                    for (pugi::xml_node t = time.first_child(); t; t = t.next_sibling()) {
                        if (Named(t, "beats")) {
                            beats = 0;
                            std::string text(Trim(t.child_value()));
                            std::size_t startPos = 0;
                            while (startPos <= text.size()) {
                                std::size_t plus = text.find('+', startPos);
                                double v = 0;
                                if (ParseNumber(Trim(std::string_view(text).substr(startPos, plus - startPos)), v)) beats += v;
                                if (plus == std::string::npos) break;
                                startPos = plus + 1;
                            }
                        } else if (Named(t, "beat-type")) {
                            double type = 0;
                            if (ParseNumber(Trim(t.child_value()), type) && type > 0) total += beats * 4 / type;
                        }
                    }
                    if (total > 0 && total < 1e6) quarters = total;
                }
            }
        }
        if (firstWithTime || measureQuarters[m] <= 0) measureQuarters[m] = quarters;
    }
    return reading;
}

void Score::Impl::PlacePart(const PartSource& part, PartReading& reading, const std::vector<int16_t>& measureKeys,
                            Document& doc) {
    const int staves = reading.staves;
    std::vector<PendingEntry>& pending = reading.pending;

    // Voices of each staff, in increasing order: the first four are its
    // layers; the notes of any further voice stay as written, outside them.
    std::vector<std::vector<std::string>> voices(static_cast<std::size_t>(staves));
    for (const PendingEntry& e : pending) {
        if (e.grace) continue;
        auto& list = voices[static_cast<std::size_t>(e.staffInPart - 1)];
        if (std::find(list.begin(), list.end(), e.voice) == list.end()) list.push_back(e.voice);
    }
    int16_t firstStaff = 0;
    const std::size_t firstInfo = this->staves.size();
    for (int s = 1; s <= staves; ++s) {
        auto& list = voices[static_cast<std::size_t>(s - 1)];
        std::sort(list.begin(), list.end(), [](const std::string& a, const std::string& b) { return VoiceOrder(a, b) < 0; });
        std::string label = part.name.empty() ? part.id : part.name;
        if (doc.staves.size() >= 32767) throw ScoreError("the score has more staves than the host can number");
        Staff& staff = doc.AddStaff(staves > 1 ? label + " (staff " + std::to_string(s) + ")" : label);
        if (s == 1) firstStaff = staff.number;
        doc.parts.front().staves.push_back(staff.number);
        StaffInfo info{staff.number, part.id, part.name, s, staves, list, {}, TranspositionsOf(reading, s)};
        if (info.voices.size() > 4) {
            info.otherVoices.assign(info.voices.begin() + 4, info.voices.end());
            info.voices.resize(4);
            std::string all, outside;
            for (const auto& v : list) all += (all.empty() ? "" : ", ") + v;
            for (const auto& v : info.otherVoices) outside += (outside.empty() ? "" : ", ") + v;
            warnings.push_back({part.id, s, staff.number, 0,
                                Where(part, s, 0) + ": " + std::to_string(list.size()) + " voices (" + all + "); voice" +
                                    (info.otherVoices.size() > 1 ? "s " : " ") + outside +
                                    (info.otherVoices.size() > 1 ? " lie" : " lies") +
                                    " beyond the host's four layers: kept as written, not seen by the operations"});
        }
        this->staves.push_back(std::move(info));
    }
    auto layerOf = [&](const PendingEntry& e) {
        const auto& list = this->staves[firstInfo + static_cast<std::size_t>(e.staffInPart - 1)].voices;
        return static_cast<int16_t>(std::find(list.begin(), list.end(), e.voice) - list.begin());
    };

    // A staff's measure with an entry the host cannot hold is left out
    // whole, so that no layer of it shows the operations a broken rhythm.
    std::vector<long long> units(pending.size(), 0);
    std::map<std::pair<int, int>, std::string> leftOut;  // (staff in part, measure) -> why
    for (std::size_t i = 0; i < pending.size(); ++i) {
        const PendingEntry& e = pending[i];
        if (e.grace || layerOf(e) >= 4) continue;
        units[i] = NotatedUnits(e);
        std::string problem = EntryProblem(e, units[i]);
        if (!problem.empty()) leftOut.emplace(std::make_pair(e.staffInPart, e.measure), problem);
    }
    for (const auto& [where, problem] : leftOut) {
        // The number the score prints too, where it is not the measure's place.
        const std::string number = part.measures[static_cast<std::size_t>(where.second - 1)].attribute("number").value();
        const std::string printed = number.empty() || number == std::to_string(where.second) ? "" : " (numbered " + number + ")";
        warnings.push_back({part.id, where.first, static_cast<int16_t>(firstStaff + where.first - 1),
                            static_cast<int16_t>(where.second),
                            Where(part, where.first, where.second) + printed + ": " + problem +
                                "; the measure is left out on this staff, kept as written"});
    }

    // Entries, each placed in its staff, measure and layer in time order.
    std::map<FrameKey, std::vector<std::pair<double, std::size_t>>> frames;
    for (std::size_t i = 0; i < pending.size(); ++i) {
        const PendingEntry& e = pending[i];
        if (e.grace || leftOut.count({e.staffInPart, e.measure}) != 0) continue;
        const int16_t layer = layerOf(e);
        if (layer >= 4) continue;
        FrameKey key{static_cast<int16_t>(firstStaff + e.staffInPart - 1), static_cast<int16_t>(e.measure), layer};
        frames[key].emplace_back(e.start, i);
    }
    for (auto& [key, list] : frames) {
        std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        LayerContent& content = doc.layers[key];
        content.entries.reserve(list.size());
        const KeyContext concertKey = KeyContext::FromKeyValue(measureKeys[static_cast<std::size_t>(key.measure - 1)]);
        for (const auto& [start, index] : list) {
            const PendingEntry& e = pending[index];
            pugi::xml_node head = e.nodes.front();
            EntryBinding binding;
            binding.spelling = NoteSpelling{concertKey, e.key, e.transposition};
            binding.frame = key;
            binding.rest = static_cast<bool>(head.child("rest"));
            binding.duration = static_cast<int16_t>(units[index]);
            binding.staffIndex = static_cast<uint32_t>(firstInfo + static_cast<std::size_t>(e.staffInPart - 1));
            binding.noteIndex = e.noteIndex;

            EntryRecord record{};
            uint32_t number = doc.nextEntryNumber++;
            qe::entryNumber.set(record.data(), number);
            qe::duration.set(record.data(), binding.duration);
            qe::elapsed.set(record.data(), static_cast<int32_t>(std::lround(start * 1024)));
            uint32_t flags = 0;
            std::string_view stem = ChildText(head, "stem");
            if (stem == "up") flags |= qe::kStemDirectionSet | qe::kStemUp;
            if (stem == "down") flags |= qe::kStemDirectionSet;
            if (!binding.rest) {
                for (pugi::xml_node n : e.nodes) {
                    SpelledPitch written;
                    if (!WrittenPitchOf(n, e.key, written)) continue;
                    const SpelledPitch sounding = e.transposition.Sounding(written);
                    NoteRef ref{n, 0, 0};
                    concertKey.ToHost(sounding.step, sounding.octave, sounding.alter, ref.displacement, ref.raiseLower);
                    binding.notes.push_back(ref);
                }
            }
            if (binding.notes.empty()) {
                binding.rest = true;
                binding.notes.push_back(NoteRef{head, 0, 0});
            } else {
                flags |= qe::kNoteEntry;
                for (std::size_t n = 0; n < binding.notes.size(); ++n) {
                    unsigned char* note = qe::Note(record.data(), static_cast<int>(n));
                    const NoteRef& ref = binding.notes[n];
                    auto id = static_cast<int16_t>(n + 1);
                    uint32_t noteFlags = (static_cast<uint32_t>(id) << 16) & qn::kNoteIDBits;
                    for (pugi::xml_node tie : ref.node.children("tie"))
                        if (std::strcmp(tie.attribute("type").value(), "start") == 0) noteFlags |= qn::kTied;
                    if (ref.node.child("accidental")) noteFlags |= qn::kAccidentalShown;
                    qn::displacement.set(note, ref.displacement);
                    qn::raiseLower.set(note, ref.raiseLower);
                    qn::noteID.set(note, id);
                    qn::noteFlags.set(note, noteFlags);
                }
                qe::noteCount.set(record.data(), static_cast<int16_t>(binding.notes.size()));
            }
            flags |= ImportArticulations(doc, number, e.nodes);
            flags |= ImportTuplets(doc, content, number, e.nodes);
            qe::entryFlags.set(record.data(), flags);
            content.entries.push_back(record);
            entries.emplace(number, std::move(binding));
        }
    }
}

void Score::Impl::Parse(Document& doc) {
    pugi::xml_node root = xml.document_element();
    if (!root) throw ScoreError("not a MusicXML score: the file holds no element");
    std::string rootName = root.name();
    bool timewise = rootName == "score-timewise";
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
    for (pugi::xml_node sp : root.child("part-list").children("score-part"))
        names[sp.attribute("id").value()] = DecodedText(sp.child("part-name"));

    if (!timewise) {
        for (pugi::xml_node p : root.children("part")) {
            PartSource& part = partFor(p.attribute("id").value());
            for (pugi::xml_node m : p.children("measure")) part.measures.push_back(m);
        }
    } else {
        // Parts in the order of the part list, then any the list lacks.
        for (pugi::xml_node sp : root.child("part-list").children("score-part")) partFor(sp.attribute("id").value());
        std::size_t index = 0;
        for (pugi::xml_node m : root.children("measure")) {
            for (pugi::xml_node p : m.children("part")) {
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
        part.name = names.count(part.id) ? names[part.id] : std::string();
        measureCount = std::max(measureCount, part.measures.size());
    }
    if (measureCount > 32767) throw ScoreError("the score has more measures than the host can number");

    if (doc.parts.empty()) doc.parts.push_back(Part{0, "Score", {}});
    std::vector<double> quarters(measureCount, 0.0);
    std::vector<PartReading> readings;
    readings.reserve(parts.size());
    for (std::size_t i = 0; i < parts.size(); ++i) readings.push_back(ScanPart(parts[i], quarters, i == 0));

    // The host holds one key per measure, and every pitch against it: the
    // concert key in force at the measure's start on the first staff of the
    // score that has a key.
    std::vector<int16_t> measureKeys(measureCount, 0);
    bool keyFound = false;
    for (std::size_t i = 0; i < readings.size() && !keyFound; ++i)
        for (int s = 1; s <= readings[i].staves && !keyFound; ++s) {
            std::vector<KeyChange> changes = ConcertKeys(readings[i], s);
            keyFound = !changes.empty();
            if (keyFound) measureKeys = KeysAtMeasureStarts(changes, measureCount);
        }

    for (std::size_t i = 0; i < parts.size(); ++i) {
        PlacePart(parts[i], readings[i], measureKeys, doc);
        readings[i] = PartReading{};
    }
    for (double q : quarters) doc.AddMeasures(1, static_cast<int32_t>(std::lround((q > 0 ? q : 4) * 1024)));
    ImportScoreRecords(root, staves, measureKeys, doc);
}

// ---- writing -----------------------------------------------------------------

namespace {

void RemoveTies(pugi::xml_node note) {
    RemoveChildren(note, "tie");
    for (pugi::xml_node notations = note.child("notations"); notations;) {
        pugi::xml_node next = notations.next_sibling("notations");
        RemoveChildren(notations, "tied");
        if (!notations.find_child([](pugi::xml_node c) { return c.type() == pugi::node_element; }))
            RemoveWithIndent(notations);
        notations = next;
    }
}

// Writes a host pitch into a note as its staff writes it (transposed,
// spelled in the written key), replacing a rest or a pitch it had, and keeps
// its accidental in step: shown where the pitch departs from the written key.
void WritePitch(pugi::xml_node note, const NoteSpelling& spelling, const NoteRef& ref) {
    const SpelledPitch written = spelling.Written(ref.displacement, ref.raiseLower);
    const int step = written.step, octave = written.octave, alter = written.alter;
    const KeyContext& key = spelling.writtenKey;
    pugi::xml_node unpitched = note.child("unpitched");
    if (unpitched && alter == 0) {
        SetChildText(unpitched, "display-step", std::string(1, kStepLetters[step]));
        SetChildText(unpitched, "display-octave", std::to_string(octave));
    } else {
        pugi::xml_node pitch = note.child("pitch");
        if (!pitch) {
            pugi::xml_node old = unpitched ? unpitched : note.child("rest");
            pitch = old ? note.insert_child_before("pitch", old) : InsertNoteChild(note, "pitch");
            if (old) note.remove_child(old);
            pitch.append_child("step");
            pitch.append_child("octave");
            IndentChildren(pitch);
        }
        pugi::xml_node stepNode = pitch.child("step");
        pugi::xml_node octaveNode = pitch.child("octave");
        if (!stepNode || !octaveNode) {
            pitch.remove_children();
            stepNode = pitch.append_child("step");
            octaveNode = pitch.append_child("octave");
        }
        stepNode.text().set(std::string(1, kStepLetters[step]).c_str());
        octaveNode.text().set(std::to_string(octave).c_str());
        pugi::xml_node alterNode = pitch.child("alter");
        if (alter == 0) {
            if (alterNode) RemoveWithIndent(alterNode);
        } else {
            if (!alterNode) alterNode = InsertBefore(pitch, octaveNode, "alter");
            alterNode.text().set(std::to_string(alter).c_str());
        }
    }
    pugi::xml_node accidental = note.child("accidental");
    const char* text = AccidentalFor(alter);
    if (alter != key.alteration[step] && text) {
        if (!accidental) accidental = InsertNoteChild(note, "accidental");
        accidental.text().set(text);
    } else if (accidental) {
        RemoveWithIndent(accidental);
    }
}

// The parts of a note that are its own and not its chord's.
void TakeNoteIdentity(pugi::xml_node head, pugi::xml_node from) {
    RemoveTies(head);
    for (const char* name : {"accidental", "notehead", "notehead-text"}) RemoveChildren(head, name);
    for (const char* name : {"pitch", "unpitched"}) {
        if (pugi::xml_node source = from.child(name)) {
            pugi::xml_node target = head.child("pitch") ? head.child("pitch") : head.child("unpitched");
            if (target) {
                head.insert_copy_before(source, target);
                head.remove_child(target);
            }
        }
    }
    for (const char* name : {"tie", "accidental", "notehead", "notehead-text"})
        for (pugi::xml_node c : from.children(name)) InsertNoteChild(head, name, c);
    for (pugi::xml_node notations : from.children("notations"))
        for (pugi::xml_node tied : notations.children("tied")) {
            pugi::xml_node target = head.child("notations");
            if (!target) target = InsertNoteChild(head, "notations");
            target.append_copy(tied);
        }
}

// Placement belongs to the note copied from; so does a unique id (an
// <instrument>'s id names the sounding instrument and stays).
void StripPlacement(pugi::xml_node node) {
    for (const char* name : {"default-x", "default-y", "relative-x", "relative-y"}) node.remove_attribute(name);
    if (!Named(node, "instrument")) node.remove_attribute("id");
}

// A new chord note made from the entry's head: its duration, type, dots,
// voice, staff, stem and tuplet ratio, nothing that belongs to the head alone.
pugi::xml_node AddChordNote(pugi::xml_node head, pugi::xml_node after, const NoteSpelling& spelling, const NoteRef& pitch) {
    static const char* const kKeep[] = {"cue", "pitch", "unpitched", "duration", "instrument", "voice", "type", "dot",
                                        "time-modification", "stem", "staff"};
    static const char* const kKeepAttributes[] = {"print-object", "print-dot", "print-spacing", "print-leger",
                                                  "dynamics", "end-dynamics", "attack", "release", "pizzicato", "time-only"};
    pugi::xml_node note = InsertAfter(after.parent(), after, "note", head);
    for (pugi::xml_attribute a = note.first_attribute(); a;) {
        pugi::xml_attribute next = a.next_attribute();
        bool keep = std::any_of(std::begin(kKeepAttributes), std::end(kKeepAttributes),
                                [&](const char* k) { return std::strcmp(k, a.name()) == 0; });
        if (!keep) note.remove_attribute(a);
        a = next;
    }
    for (pugi::xml_node c = note.first_child(); c;) {
        pugi::xml_node next = c.next_sibling();
        if (c.type() == pugi::node_element) {
            bool keep = std::any_of(std::begin(kKeep), std::end(kKeep), [&](const char* k) { return std::strcmp(k, c.name()) == 0; });
            if (keep) StripPlacement(c);
            else RemoveWithIndent(c);
        } else if (c.type() != pugi::node_pcdata) {
            RemoveWithIndent(c);  // comments and instructions about the head
        }
        c = next;
    }
    InsertNoteChild(note, "chord");
    WritePitch(note, spelling, pitch);
    return note;
}

}  // namespace

void Score::Impl::WriteEntry(EntryBinding& entry, const std::vector<std::pair<int16_t, int16_t>>& pitches) {
    pugi::xml_node head = entry.notes.front().node;
    if (pitches.empty()) {
        // The entry becomes a rest: its head loses pitch, stem, ties and
        // accidentals; its other notes go.
        for (std::size_t i = 1; i < entry.notes.size(); ++i) RemoveWithIndent(entry.notes[i].node);
        RemoveTies(head);
        for (const char* name : {"accidental", "stem", "notehead", "notehead-text"}) RemoveChildren(head, name);
        pugi::xml_node old = head.child("pitch") ? head.child("pitch") : head.child("unpitched");
        if (old) {
            head.insert_child_before("rest", old);
            head.remove_child(old);
        }
        entry.notes.resize(1);
        entry.notes.front() = NoteRef{head, 0, 0};
        entry.rest = true;
        return;
    }

    std::vector<NoteRef> kept;
    std::vector<NoteRef> added;
    if (entry.rest) {
        NoteRef first{head, pitches[0].first, pitches[0].second};
        WritePitch(head, entry.spelling, first);
        if (!head.child("type")) {
            const char* type = nullptr;
            int dots = 0;
            if (TypeForDuration(entry.duration, type, dots)) {
                InsertNoteChild(head, "type").text().set(type);
                for (int d = 0; d < dots; ++d) InsertNoteChild(head, "dot");
            }
        }
        kept.push_back(first);
        for (std::size_t i = 1; i < pitches.size(); ++i) added.push_back(NoteRef{{}, pitches[i].first, pitches[i].second});
    } else {
        // Notes whose pitch stays keep their element; the rest are paired
        // in order (a changed pitch), added or removed.
        std::vector<bool> used(entry.notes.size(), false);
        std::vector<std::pair<int16_t, int16_t>> unmatched;
        std::vector<int> keptIndex(entry.notes.size(), -1);
        for (const auto& p : pitches) {
            bool found = false;
            for (std::size_t i = 0; i < entry.notes.size() && !found; ++i)
                if (!used[i] && entry.notes[i].displacement == p.first && entry.notes[i].raiseLower == p.second)
                    used[i] = found = true;
            if (!found) unmatched.push_back(p);
        }
        std::size_t next = 0;
        for (std::size_t i = 0; i < entry.notes.size(); ++i) {
            if (used[i]) continue;
            if (next < unmatched.size()) {
                NoteRef& ref = entry.notes[i];
                ref.displacement = unmatched[next].first;
                ref.raiseLower = unmatched[next].second;
                ++next;
                RemoveTies(ref.node);
                WritePitch(ref.node, entry.spelling, ref);
                used[i] = true;
            }
        }
        for (; next < unmatched.size(); ++next) added.push_back(NoteRef{{}, unmatched[next].first, unmatched[next].second});
        // Removals. A removed head hands its place to the first kept note.
        if (!used[0]) {
            std::size_t k = 1;
            while (k < entry.notes.size() && !used[k]) ++k;
            TakeNoteIdentity(head, entry.notes[k].node);
            entry.notes[0].displacement = entry.notes[k].displacement;
            entry.notes[0].raiseLower = entry.notes[k].raiseLower;
            used[0] = true;
            used[k] = false;
        }
        for (std::size_t i = 0; i < entry.notes.size(); ++i) {
            if (used[i]) kept.push_back(entry.notes[i]);
            else RemoveWithIndent(entry.notes[i].node);
        }
    }
    pugi::xml_node last = kept.back().node;
    for (NoteRef& ref : added) {
        ref.node = AddChordNote(head, last, entry.spelling, ref);
        last = ref.node;
        kept.push_back(ref);
    }
    entry.notes = std::move(kept);
    entry.rest = false;
}

namespace {

struct StringWriter : pugi::xml_writer {
    std::string out;
    void write(const void* data, std::size_t size) override { out.append(static_cast<const char*>(data), size); }
};

// Attribute values are kept as written; one quoted with ' that holds a "
// must not come out inside double quotes.
struct QuoteFixer : pugi::xml_tree_walker {
    bool for_each(pugi::xml_node& node) override {
        for (pugi::xml_attribute a : node.attributes()) {
            if (std::strchr(a.value(), '"') == nullptr) continue;
            std::string v;
            for (const char* p = a.value(); *p; ++p) v += *p == '"' ? std::string("&quot;") : std::string(1, *p);
            a.set_value(v.c_str());
        }
        return true;
    }
};

std::pair<std::string, int> LineAndColumn(const std::string& text, std::ptrdiff_t offset) {
    int line = 1;
    std::ptrdiff_t lineStart = 0;
    for (std::ptrdiff_t i = 0; i < offset && i < static_cast<std::ptrdiff_t>(text.size()); ++i) {
        const char c = text[static_cast<std::size_t>(i)];
        // A line ends at LF, at CR LF, or at a CR alone.
        if (c == '\n' || (c == '\r' && (i + 1 >= static_cast<std::ptrdiff_t>(text.size()) || text[static_cast<std::size_t>(i + 1)] != '\n'))) {
            ++line;
            lineStart = i + 1;
        }
    }
    return {std::to_string(line), static_cast<int>(offset - lineStart + 1)};
}

// The line break that starts at byte `i` of the file's text ("\r\n", "\r"
// or "\n"); the zero bytes of a 16-bit encoding are passed over.
std::string LineBreakAt(const std::string& text, std::size_t i) {
    if (text[i] == '\n') return "\n";
    std::size_t next = i + 1;
    while (next < text.size() && text[next] == '\0') ++next;
    return next < text.size() && text[next] == '\n' ? "\r\n" : "\r";
}

// The file's first line break, "\n" when it has none.
std::string FirstLineBreak(const std::string& text) {
    const std::size_t i = text.find_first_of("\r\n");
    return i == std::string::npos ? "\n" : LineBreakAt(text, i);
}

// The line break the file ends with, or empty.
std::string FinalLineBreak(const std::string& text) {
    std::size_t end = text.size();
    while (end > 0 && text[end - 1] == '\0') --end;  // the high bytes of a 16-bit encoding
    if (end == 0 || (text[end - 1] != '\n' && text[end - 1] != '\r')) return {};
    if (text[end - 1] == '\r') return "\r";
    std::size_t before = end - 1;
    while (before > 0 && text[before - 1] == '\0') --before;
    return before > 0 && text[before - 1] == '\r' ? "\r\n" : "\n";
}

// The XML declaration exactly as the file writes it (quotes, spacing), or
// empty. Declarations are ASCII: in a 16-bit encoding every other byte.
std::string DeclarationText(const std::string& text, pugi::xml_encoding encoding) {
    std::size_t first = 0, stride = 1;
    if (encoding == pugi::encoding_utf16_le || encoding == pugi::encoding_utf16_be) {
        stride = 2;
        first = encoding == pugi::encoding_utf16_be ? 1 : 0;
        if (text.size() >= 2 && (text.compare(0, 2, "\xFE\xFF") == 0 || text.compare(0, 2, "\xFF\xFE") == 0)) first += 2;
    } else if (encoding == pugi::encoding_utf8 || encoding == pugi::encoding_latin1) {
        if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) first = 3;
    } else {
        return {};
    }
    std::string ascii;
    for (std::size_t i = first; i < text.size() && ascii.size() < 512; i += stride) {
        ascii += text[i];
        if (ascii.size() >= 2 && ascii.compare(ascii.size() - 2, 2, "?>") == 0) break;
    }
    if (ascii.rfind("<?xml", 0) != 0 || ascii.size() < 7 || ascii.compare(ascii.size() - 2, 2, "?>") != 0) return {};
    return ascii;
}

}  // namespace

Score::Score(std::unique_ptr<Impl> p) : impl(std::move(p)) {}
Score::~Score() = default;

std::unique_ptr<Score> Score::FromText(const std::string& text, Document& doc) {
    auto impl = std::make_unique<Impl>();
    // The tree keeps everything as written: comments, processing
    // instructions, the document type, indentation, line breaks (CR LF and
    // CR too), and references unexpanded.
    const unsigned options = pugi::parse_cdata | pugi::parse_pi | pugi::parse_comments | pugi::parse_declaration |
                             pugi::parse_doctype | pugi::parse_ws_pcdata;
    pugi::xml_parse_result result = impl->xml.load_buffer(text.data(), text.size(), options);
    if (!result) {
        auto [line, column] = LineAndColumn(text, result.offset);
        throw ScoreError(std::string("not well-formed XML: ") + result.description() + " at line " + line + ", column " +
                         std::to_string(column));
    }
    CheckWellFormed(text, result.encoding);
    impl->encoding = result.encoding;
    impl->finalNewline = FinalLineBreak(text);
    impl->bom = (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) ||
                (text.size() >= 2 && (text.compare(0, 2, "\xFE\xFF") == 0 || text.compare(0, 2, "\xFF\xFE") == 0));
    impl->newline = FirstLineBreak(text);
    impl->declaration = DeclarationText(text, impl->encoding);
    QuoteFixer fixer;
    impl->xml.traverse(fixer);
    impl->Parse(doc);
    return std::unique_ptr<Score>(new Score(std::move(impl)));
}

std::unique_ptr<Score> Score::Open(const std::string& path, Document& doc) { return Read(ReadScoreFile(path), doc); }

std::unique_ptr<Score> Score::Read(ScoreFile file, Document& doc) {
    const std::string path = file.path;
    std::unique_ptr<Score> score;
    try {
        score = FromText(file.xml, doc);
    } catch (const ScoreError& e) {
        throw ScoreError(path + (file.compressed ? " (" + file.rootPath + ")" : "") + ": " + e.what());
    }
    file.xml.clear();
    file.xml.shrink_to_fit();
    score->impl->file = std::move(file);
    if (doc.path.empty()) doc.path = path;
    return score;
}

std::size_t Score::Apply(const Document& doc) {
    // Check everything first, so a refusal leaves the tree as it was.
    uint32_t generation = ++impl->generation;
    std::vector<std::pair<EntryBinding*, std::vector<std::pair<int16_t, int16_t>>>> changes;
    for (const auto& [key, content] : doc.layers) {
        for (const EntryRecord& record : content.entries) {
            const unsigned char* bytes = record.data();
            uint32_t number = qe::entryNumber.get(bytes);
            auto it = impl->entries.find(number);
            std::string where = "staff " + std::to_string(key.staff) + ", measure " + std::to_string(key.measure) +
                                ", layer " + std::to_string(key.layer);
            if (it == impl->entries.end() || it->second.seen == generation)
                throw ScoreError(where + ": entry " + std::to_string(number) +
                                 " is not one the score holds; only pitches can be written back");
            EntryBinding& entry = it->second;
            entry.seen = generation;
            if (!(entry.frame == key) || entry.duration != qe::duration.get(bytes))
                throw ScoreError(where + ": entry " + std::to_string(number) +
                                 " moved or changed its duration; only pitches can be written back");
            std::vector<std::pair<int16_t, int16_t>> now;
            int count = qe::noteCount.get(bytes);
            if ((qe::entryFlags.get(bytes) & qe::kNoteEntry) != 0 && count > 0) {
                if (count > qe::kMaxNotes) throw ScoreError(where + ": entry " + std::to_string(number) + " has more than 12 notes");
                for (int n = 0; n < count; ++n) {
                    const unsigned char* note = qe::Note(bytes, n);
                    now.emplace_back(qn::displacement.get(note), qn::raiseLower.get(note));
                }
            }
            std::vector<std::pair<int16_t, int16_t>> before;
            if (!entry.rest)
                for (const NoteRef& r : entry.notes) before.emplace_back(r.displacement, r.raiseLower);
            auto sortedNow = now;
            std::sort(sortedNow.begin(), sortedNow.end());
            std::sort(before.begin(), before.end());
            if (sortedNow != before) changes.emplace_back(&entry, std::move(now));
        }
    }
    for (const auto& [number, entry] : impl->entries)
        if (entry.seen != generation)
            throw ScoreError("staff " + std::to_string(entry.frame.staff) + ", measure " + std::to_string(entry.frame.measure) +
                             ", layer " + std::to_string(entry.frame.layer) + ": entry " + std::to_string(number) +
                             " was removed; only pitches can be written back");
    for (auto& [entry, pitches] : changes) impl->WriteEntry(*entry, pitches);
    return changes.size();
}

std::string Score::Text() const {
    // The tree holds no text between the declaration, the document type and
    // the root: each goes on a line of its own, as the files were written.
    if (!impl->topLevelBreaks) {
        impl->topLevelBreaks = true;
        const char* newline = impl->newline.c_str();
        for (pugi::xml_node n = impl->xml.first_child(); n && n.next_sibling(); n = n.next_sibling())
            if (n.type() != pugi::node_pcdata && n.next_sibling().type() != pugi::node_pcdata)
                impl->xml.insert_child_after(pugi::node_pcdata, n).set_value(newline);
        if (!impl->finalNewline.empty()) impl->xml.append_child(pugi::node_pcdata).set_value(impl->finalNewline.c_str());
        // The declaration goes out as written (the tree would requote it):
        // text written without escapes.
        pugi::xml_node declaration = impl->xml.first_child();
        if (declaration.type() == pugi::node_declaration && !impl->declaration.empty()) {
            impl->xml.insert_child_before(pugi::node_pcdata, declaration).set_value(impl->declaration.c_str());
            impl->xml.remove_child(declaration);
        }
    }
    StringWriter writer;
    unsigned flags = pugi::format_raw | pugi::format_no_escapes | pugi::format_no_declaration;
    if (impl->bom) flags |= pugi::format_write_bom;
    impl->xml.save(writer, "", flags, impl->encoding);
    return std::move(writer.out);
}

std::size_t Score::Save(const Document& doc, const std::string& path) {
    std::size_t changed = Apply(doc);
    WriteScoreFile(path, Text(), impl->file);
    return changed;
}

const std::vector<StaffInfo>& Score::Staves() const { return impl->staves; }
const ScoreFile& Score::File() const { return impl->file; }
std::size_t Score::EntryCount() const { return impl->entries.size(); }

const std::vector<ScoreWarning>& Score::Warnings() const { return impl->warnings; }

std::string Score::WrittenPitchName(uint32_t entryNumber, int16_t displacement, int16_t raiseLower) const {
    auto it = impl->entries.find(entryNumber);
    if (it == impl->entries.end()) return KeyContext::FromFifths(0, false).Name(displacement, raiseLower);
    return PitchName(it->second.spelling.Written(displacement, raiseLower));
}

bool Score::Locate(uint32_t entryNumber, EntrySource& source) const {
    auto it = impl->entries.find(entryNumber);
    if (it == impl->entries.end()) return false;
    const EntryBinding& entry = it->second;
    const StaffInfo& staff = impl->staves[entry.staffIndex];
    source.partId = staff.partId;
    source.staffInPart = staff.staffInPart;
    const auto layer = static_cast<std::size_t>(entry.frame.layer);
    source.voice = layer < staff.voices.size() ? staff.voices[layer] : std::string();
    source.noteIndex = entry.noteIndex;
    // A partwise measure holds its notes; a timewise one holds parts that do.
    pugi::xml_node measure = entry.notes.front().node.parent();
    if (Named(measure, "part")) measure = measure.parent();
    source.measureNumber = measure.attribute("number").value();
    return true;
}

}  // namespace tessaro::musicxml
