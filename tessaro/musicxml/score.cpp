#include "tessaro/musicxml/score.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstring>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <numeric>
#include <optional>
#include <pugixml.hpp>
#include <string_view>
#include <thread>
#include <utility>

#include "host/host_records.h"
#include "tessaro/musicxml/entry_writing.h"
#include "tessaro/musicxml/file_access.h"
#include "tessaro/musicxml/score_reading.h"
#include "tessaro/musicxml/side_by_side.h"
#include "tessaro/musicxml/text_encoding.h"
#include "tessaro/musicxml/well_formed.h"

namespace tessaro::musicxml {

namespace {

namespace qe = tc::qxentry;
namespace qn = tc::qxnote;

constexpr int kSharpOrder[7] = {3, 0, 4, 1, 5, 2, 6};  // F C G D A E B
constexpr int kFlatOrder[7] = {6, 2, 5, 1, 4, 0, 3};   // B E A D G C F

// From this size on, the well-formedness check runs on a thread of its own
// beside the parse; below it, starting a thread costs more than it saves.
constexpr std::size_t kCheckBesideParseBytes = std::size_t{1} << 20;
// From this many changed entries on, they are rewritten on two threads.
constexpr std::size_t kRewritesWorthSharing = 64;

int FloorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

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

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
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

struct Score::Impl {
    ScoreFile file;  // its bytes are in `text`
    pugi::xml_encoding encoding = pugi::encoding_utf8;  // of the file, which `text` is written back in
    // The score in UTF-8: as read, but for the entries rewritten since.
    // The last changes stay apart, each with the span of `text` it
    // replaces (in order), until the text is asked for whole: a score
    // written once is written from the pieces, without joining them.
    std::string text;
    struct Replacement {
        std::size_t begin, end;
        std::string text;
    };
    std::vector<Replacement> replacements;
    // `text` with the replacements, in pieces that follow one another.
    std::vector<std::string_view> Pieces() const;
    // The same whole, the replacements joined into `text`.
    const std::string& WholeText();
    ScoreReading reading;
    uint32_t generation = 0;
    ReadTimes times;
    std::jthread treeRelease;  // frees the tree Load parsed, touching nothing else; joined when the score goes

    void Load(std::string bytes, Document& doc);
    // Score::Apply; `unchangedBefore`, when given, is called with the text
    // before the first changed entry once the changes are known, before
    // they are rewritten.
    std::size_t Apply(const Document& doc, const std::function<void(std::string_view)>& unchangedBefore);
    EntryBinding* Find(uint32_t entryNumber);
    const EntryBinding* Find(uint32_t entryNumber) const { return const_cast<Impl*>(this)->Find(entryNumber); }
    std::vector<BoundNote> NotesOf(const EntryBinding& entry) const {
        const auto first = reading.notes.begin() + entry.firstNote;
        return {first, first + entry.noteCount};
    }
    // Voices given to layers that had none on their staff, by staff (in
    // reading.staves) and layer, so that every entry moved there takes one.
    std::map<std::pair<uint32_t, int16_t>, std::string> addedVoices;
    std::string VoiceForLayer(uint32_t staffIndex, int16_t layer);
};

namespace {

// A voice's number, or nothing for a voice named otherwise.
std::optional<long> VoiceNumber(std::string_view name) {
    long value = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), value);
    if (error != std::errc() || end != name.data() + name.size()) return std::nullopt;
    return value;
}

}  // namespace

// The voice whose notes the reader takes for `layer` of the staff: the
// staff's own, or a new one. A new voice must come after the staff's
// voices (the reader gives layers to voices in increasing order) and be
// free in the part: the usual number for that staff and layer (1-4 on a
// part's first staff, 5-8 on its second, ...) where it is, else one past
// the part's highest.
std::string Score::Impl::VoiceForLayer(uint32_t staffIndex, int16_t layer) {
    const StaffInfo& staff = reading.staves[staffIndex];
    if (layer >= 0 && static_cast<std::size_t>(layer) < staff.voices.size()) return staff.voices[static_cast<std::size_t>(layer)];
    if (auto added = addedVoices.find({staffIndex, layer}); added != addedVoices.end()) return added->second;

    long staffHighest = 0, partHighest = 0;
    std::vector<long> taken;
    auto take = [&](const std::string& name, bool ownStaff) {
        const std::optional<long> number = VoiceNumber(name);
        if (!number)
            throw ScoreError("part " + staff.partId + ", staff " + std::to_string(staff.staffInPart) + ": voice \"" + name +
                             "\" has no number, so no voice can be numbered after it for layer " + std::to_string(layer + 1));
        taken.push_back(*number);
        partHighest = std::max(partHighest, *number);
        if (ownStaff) staffHighest = std::max(staffHighest, *number);
    };
    for (uint32_t i = 0; i < reading.staves.size(); ++i) {
        const StaffInfo& other = reading.staves[i];
        if (other.partId != staff.partId) continue;
        for (const std::string& v : other.voices) take(v, i == staffIndex);
        for (const std::string& v : other.otherVoices) take(v, i == staffIndex);
    }
    for (const auto& [where, name] : addedVoices)
        if (reading.staves[where.first].partId == staff.partId) take(name, where.first == staffIndex);

    long number = (staff.staffInPart - 1) * 4L + layer + 1;
    if (number <= staffHighest || std::find(taken.begin(), taken.end(), number) != taken.end()) number = partHighest + 1;
    return addedVoices[{staffIndex, layer}] = std::to_string(number);
}

void Score::Impl::Load(std::string bytes, Document& doc) {
    const auto start = std::chrono::steady_clock::now();
    pugi::xml_document xml;
    // The check of a large score runs beside pugixml's parse: both only
    // read the bytes. It takes the score for UTF-8, as nearly all are; one
    // in another encoding is checked once the parse has told which.
    const bool besideParse = bytes.size() >= kCheckBesideParseBytes;
    pugi::xml_parse_result result;
    std::exception_ptr utf8Failure;
    auto parse = [&] {
        // pugixml parses a copy in place, made here so that a large one is
        // filled on huge pages (a byte more: never a request for none).
        auto* copy = static_cast<char*>(pugi::get_memory_allocation_function()(bytes.size() + 1));
        if (copy == nullptr) throw std::bad_alloc();
        AdviseHugePages(copy, bytes.size());
        std::memcpy(copy, bytes.data(), bytes.size());
        result = xml.load_buffer_inplace_own(copy, bytes.size(), kReadOptions);
    };
    if (besideParse)
        RunSideBySide(true, parse, [&] {
            try {
                CheckWellFormed(bytes, pugi::encoding_utf8);
            } catch (...) {
                utf8Failure = std::current_exception();
            }
        });
    else
        parse();
    if (!result) {
        auto [line, column] = LineAndColumn(bytes, result.offset);
        throw ScoreError(std::string("not well-formed XML: ") + result.description() + " at line " + line + ", column " +
                         std::to_string(column));
    }
    if (besideParse && result.encoding == pugi::encoding_utf8) {
        if (utf8Failure) std::rethrow_exception(utf8Failure);
    } else {
        CheckWellFormed(bytes, result.encoding);
    }
    encoding = result.encoding;
    if (encoding == pugi::encoding_utf8) {
        text = std::move(bytes);
    } else {
        // Read again from the UTF-8 text, so that the tree's offsets count in it.
        text = ToUtf8(bytes, encoding);
        bytes = std::string();
        xml.reset();
        result = xml.load_buffer(text.data(), text.size(), kReadOptions, pugi::encoding_utf8);
        if (!result) throw ScoreError(std::string("not well-formed XML once in UTF-8: ") + result.description());
    }
    times.xml = SecondsSince(start);
    const auto built = std::chrono::steady_clock::now();
    reading = ReadScore(xml, doc);
    times.document = SecondsSince(built);
    // Nothing reads the tree any more: a large one is freed on another
    // thread while this one goes on.
    if (besideParse) treeRelease = std::jthread([tree = std::move(xml)]() mutable { tree.reset(); });
}

std::vector<std::string_view> Score::Impl::Pieces() const {
    std::vector<std::string_view> pieces;
    pieces.reserve(2 * replacements.size() + 1);
    std::size_t copied = 0;
    for (const Replacement& r : replacements) {
        pieces.push_back(std::string_view(text).substr(copied, r.begin - copied));
        pieces.push_back(r.text);
        copied = r.end;
    }
    pieces.push_back(std::string_view(text).substr(copied));
    return pieces;
}

const std::string& Score::Impl::WholeText() {
    if (replacements.empty()) return text;
    text = JoinPieces(Pieces());
    replacements.clear();
    return text;
}

EntryBinding* Score::Impl::Find(uint32_t entryNumber) {
    if (entryNumber < reading.firstEntry || entryNumber - reading.firstEntry >= reading.entries.size()) return nullptr;
    return &reading.entries[entryNumber - reading.firstEntry];
}

Score::Score(std::unique_ptr<Impl> p) : impl(std::move(p)) {}
Score::~Score() = default;

std::unique_ptr<Score> Score::FromText(std::string text, Document& doc) {
    auto impl = std::make_unique<Impl>();
    impl->Load(std::move(text), doc);
    return std::unique_ptr<Score>(new Score(std::move(impl)));
}

std::unique_ptr<Score> Score::Open(const std::string& path, Document& doc) { return Read(ReadScoreFile(path), doc); }

std::unique_ptr<Score> Score::Read(ScoreFile file, Document& doc) {
    const std::string path = file.path;
    auto impl = std::make_unique<Impl>();
    try {
        impl->Load(std::move(file.xml), doc);
    } catch (const ScoreError& e) {
        throw ScoreError(path + (file.compressed ? " (" + file.rootPath + ")" : "") + ": " + e.what());
    }
    file.xml.clear();
    file.xml.shrink_to_fit();
    impl->file = std::move(file);
    if (doc.path.empty()) doc.path = path;
    return std::unique_ptr<Score>(new Score(std::move(impl)));
}

std::size_t Score::Impl::Apply(const Document& doc, const std::function<void(std::string_view)>& unchangedBefore) {
    // Check everything first, so a refusal leaves the score as it was.
    const uint32_t pass = ++generation;
    using Pitch = std::pair<int16_t, int16_t>;
    struct Change {
        EntryBinding* entry;
        std::optional<std::vector<Pitch>> pitches;  // none: they stay
        int16_t layer;  // where it is now: another than its binding's when it moved
    };
    std::vector<Change> changes;
    for (const auto& [key, content] : doc.layers) {
        auto where = [&key = key] {
            return "staff " + std::to_string(key.staff) + ", measure " + std::to_string(key.measure) + ", layer " +
                   std::to_string(key.layer);
        };
        for (const EntryRecord& record : content.entries) {
            const unsigned char* bytes = record.data();
            const uint32_t number = qe::entryNumber.get(bytes);
            EntryBinding* entry = Find(number);
            if (entry == nullptr || entry->seen == pass)
                throw ScoreError(where() + ": entry " + std::to_string(number) +
                                 " is not one the score holds; only pitches and layers can be written back");
            entry->seen = pass;
            // An entry may go to another layer of its staff and measure at
            // the same place: its notes take that layer's voice.
            if (entry->frame.staff != key.staff || entry->frame.measure != key.measure ||
                entry->duration != qe::duration.get(bytes) || entry->elapsed != qe::elapsed.get(bytes))
                throw ScoreError(where() + ": entry " + std::to_string(number) +
                                 " moved or changed its duration; only pitches and layers can be written back");
            // The pitches now and as the score holds them, compared whatever their order.
            std::array<Pitch, qe::kMaxNotes> now{}, before{};
            std::size_t nowCount = 0, beforeCount = 0;
            const int count = qe::noteCount.get(bytes);
            if ((qe::entryFlags.get(bytes) & qe::kNoteEntry) != 0 && count > 0) {
                if (count > qe::kMaxNotes) throw ScoreError(where() + ": entry " + std::to_string(number) + " has more than 12 notes");
                for (int n = 0; n < count; ++n) {
                    const unsigned char* note = qe::Note(bytes, n);
                    now[nowCount++] = {qn::displacement.get(note), qn::raiseLower.get(note)};
                }
            }
            if (!entry->rest)
                for (uint32_t n = 0; n < entry->noteCount && beforeCount < before.size(); ++n) {
                    const BoundNote& bound = reading.notes[entry->firstNote + n];
                    before[beforeCount++] = {bound.displacement, bound.raiseLower};
                }
            const auto nowEnd = now.begin() + static_cast<std::ptrdiff_t>(nowCount);
            std::array<Pitch, qe::kMaxNotes> sorted = now;
            std::sort(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(nowCount));
            std::sort(before.begin(), before.begin() + static_cast<std::ptrdiff_t>(beforeCount));
            const bool newPitches =
                nowCount != beforeCount || !std::equal(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(nowCount), before.begin());
            if (newPitches || entry->frame.layer != key.layer)
                changes.push_back(Change{entry, newPitches ? std::optional(std::vector<Pitch>(now.begin(), nowEnd)) : std::nullopt,
                                         key.layer});
        }
    }
    for (std::size_t i = 0; i < reading.entries.size(); ++i) {
        const EntryBinding& entry = reading.entries[i];
        if (entry.seen != pass)
            throw ScoreError("staff " + std::to_string(entry.frame.staff) + ", measure " + std::to_string(entry.frame.measure) +
                             ", layer " + std::to_string(entry.frame.layer) + ": entry " +
                             std::to_string(reading.firstEntry + i) + " was removed; only pitches and layers can be written back");
    }
    if (changes.empty()) return 0;
    // The voice each moved entry's notes take, decided before anything changes.
    std::vector<std::string> voices(changes.size());
    for (std::size_t i = 0; i < changes.size(); ++i)
        if (changes[i].layer != changes[i].entry->frame.layer)
            voices[i] = VoiceForLayer(changes[i].entry->staffIndex, changes[i].layer);

    // The new text: the old one with each changed entry's span replaced, in
    // the order of the text.
    std::vector<std::size_t> order(changes.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return changes[a].entry->head < changes[b].entry->head; });
    const std::string& text = WholeText();
    std::vector<Replacement> replacements;
    replacements.reserve(order.size());
    std::vector<std::pair<std::size_t, std::size_t>> spans(order.size());
    spans[0] = EntrySpan(text, changes[order[0]].entry->head, changes[order[0]].entry->last);
    if (unchangedBefore) unchangedBefore(std::string_view(text).substr(0, spans[0].first));
    // Each changed entry rewritten on its own, many of them on two threads.
    std::vector<RewrittenEntry> rewritten(order.size());
    ForEachSideBySide(order.size(), order.size() >= kRewritesWorthSharing, [&](std::size_t k) {
        const std::size_t i = order[k];
        const EntryBinding* entry = changes[i].entry;
        if (k > 0) spans[k] = EntrySpan(text, entry->head, entry->last);
        const auto [begin, end] = spans[k];
        rewritten[k] = RewriteEntry(std::string_view(text).substr(begin, end - begin), NotesOf(*entry), entry->rest,
                                    reading.spellings[entry->spelling], entry->duration,
                                    changes[i].pitches ? &*changes[i].pitches : nullptr, voices[i]);
    });
    std::vector<uint32_t> newStarts;
    // Each changed entry's first note as it was, and how far what follows it moves.
    std::vector<std::pair<uint32_t, int64_t>> shifts;
    int64_t shift = 0;
    for (std::size_t k = 0; k < order.size(); ++k) {
        const auto [begin, end] = spans[k];
        newStarts.push_back(static_cast<uint32_t>(static_cast<int64_t>(begin) + shift));
        shift += static_cast<int64_t>(rewritten[k].text.size()) - static_cast<int64_t>(end - begin);
        shifts.emplace_back(changes[order[k]].entry->head, shift);
        replacements.push_back({begin, end, std::move(rewritten[k].text)});
    }

    // Every other entry moves by what the changes before it added.
    for (EntryBinding& entry : reading.entries) {
        auto after = std::upper_bound(shifts.begin(), shifts.end(), entry.head,
                                      [](uint32_t head, const auto& s) { return head < s.first; });
        if (after == shifts.begin()) continue;
        const int64_t by = std::prev(after)->second;
        entry.head = static_cast<uint32_t>(entry.head + by);
        entry.last = static_cast<uint32_t>(entry.last + by);
    }
    for (std::size_t k = 0; k < order.size(); ++k) {
        EntryBinding& entry = *changes[order[k]].entry;
        RewrittenEntry& r = rewritten[k];
        entry.frame.layer = changes[order[k]].layer;
        entry.head = newStarts[k] + r.head;
        entry.last = newStarts[k] + r.last;
        entry.rest = r.rest;
        entry.firstNote = static_cast<uint32_t>(reading.notes.size());
        entry.noteCount = static_cast<uint16_t>(r.notes.size());
        reading.notes.insert(reading.notes.end(), r.notes.begin(), r.notes.end());
    }
    this->replacements = std::move(replacements);
    return changes.size();
}

std::size_t Score::Apply(const Document& doc) { return impl->Apply(doc, nullptr); }

std::string Score::Text() const {
    std::string whole = JoinPieces(impl->Pieces());
    if (impl->encoding == pugi::encoding_utf8) return whole;
    return FromUtf8(whole, impl->encoding);
}

std::size_t Score::Save(const Document& doc, const std::string& path) {
    if (impl->encoding != pugi::encoding_utf8 || IsCompressedName(path)) {
        const std::size_t changed = Apply(doc);
        if (impl->encoding == pugi::encoding_utf8) {
            WriteScoreFile(path, impl->Pieces(), impl->file);  // joined once, into the archive
        } else {
            const std::string encoded = Text();
            WriteScoreFile(path, {encoded}, impl->file);
        }
        return changed;
    }
    // A UTF-8 score saved as XML is written from its text and replacements
    // as they are, without a copy; the text before the first change goes
    // to the file, and on its way to the disk, while the changes are
    // rewritten.
    std::unique_ptr<FileReplacement> out;
    std::size_t written = 0;  // pieces
    const std::size_t changed = impl->Apply(doc, [&](std::string_view unchanged) {
        out = std::make_unique<FileReplacement>(path);
        out->Write({unchanged});
        written = 1;
    });
    if (!out) out = std::make_unique<FileReplacement>(path);
    const std::vector<std::string_view> pieces = impl->Pieces();
    out->Write({pieces.begin() + static_cast<std::ptrdiff_t>(written), pieces.end()});
    out->Commit();
    return changed;
}

const std::vector<StaffInfo>& Score::Staves() const { return impl->reading.staves; }
const ScoreFile& Score::File() const { return impl->file; }
std::size_t Score::EntryCount() const { return impl->reading.entries.size(); }
const std::vector<ScoreWarning>& Score::Warnings() const { return impl->reading.warnings; }
const Score::ReadTimes& Score::Times() const { return impl->times; }

std::string Score::WrittenPitchName(uint32_t entryNumber, int16_t displacement, int16_t raiseLower) const {
    const EntryBinding* entry = impl->Find(entryNumber);
    if (entry == nullptr) return KeyContext::FromFifths(0, false).Name(displacement, raiseLower);
    return PitchName(impl->reading.spellings[entry->spelling].Written(displacement, raiseLower));
}

std::vector<std::pair<int16_t, int16_t>> Score::Pitches(uint32_t entryNumber) const {
    std::vector<std::pair<int16_t, int16_t>> pitches;
    const EntryBinding* entry = impl->Find(entryNumber);
    if (entry == nullptr || entry->rest) return pitches;
    pitches.reserve(entry->noteCount);
    for (const BoundNote& note : impl->NotesOf(*entry)) pitches.emplace_back(note.displacement, note.raiseLower);
    return pitches;
}

bool Score::Locate(uint32_t entryNumber, EntrySource& source) const {
    const EntryBinding* entry = impl->Find(entryNumber);
    if (entry == nullptr) return false;
    const StaffInfo& staff = impl->reading.staves[entry->staffIndex];
    source.partId = staff.partId;
    source.staffInPart = staff.staffInPart;
    const auto layer = static_cast<std::size_t>(entry->frame.layer);
    source.voice = layer < staff.voices.size() ? staff.voices[layer] : std::string();
    source.noteIndex = entry->noteIndex;
    source.measureNumber = impl->reading.measureNumbers[entry->part][static_cast<std::size_t>(entry->frame.measure - 1)];
    return true;
}

}  // namespace tessaro::musicxml
