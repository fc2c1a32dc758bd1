// A MusicXML score opened in the substitute host.
//
// Reading builds the host's document (staves, slots, measures and the
// entries of every layer) from the score's XML tree and keeps the score's
// text; the tree goes once the document is built. Pitches are held as the
// host holds them, at concert pitch against the measure's concert key; a
// transposing staff's notes are written back as its player reads them.
// Each host entry stays bound to the <note> elements it came from, by where
// they lie in the text, so writing back replaces only the notes whose
// pitches the host changed and leaves every other byte as it was read.
// What the host cannot hold (voices beyond four, a staff's measure with a
// chord or value too large) stays as written, outside the document, and is
// named in the score's warnings.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "tessaro/model/document.h"
#include "tessaro/musicxml/score_file.h"
#include "tessaro/musicxml/transposition.h"

namespace tessaro::musicxml {

// A score the reader refuses, or a document the writer cannot express;
// the message says what and where.
class ScoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A key as the host holds it: the key value (low byte signed sharps (+) or
// flats (-), high byte 0 major, 1 minor) and what it means for spelling.
struct KeyContext {
    int16_t keyValue = 0;
    int8_t tonicStep = 0;         // letter of the tonic, C = 0 ... B = 6
    int8_t alteration[7] = {};    // semitones the signature gives each letter, C = 0 ... B = 6

    static KeyContext FromFifths(int fifths, bool minor);
    // The key a host key value holds; a value that is not a plain
    // sharps-or-flats key counts as C major.
    static KeyContext FromKeyValue(int16_t keyValue);
    // Host pitch of a spelled pitch: step C = 0 ... B = 6, octave 4 holds middle C.
    void ToHost(int step, int octave, int alter, int16_t& displacement, int16_t& raiseLower) const;
    void FromHost(int16_t displacement, int16_t raiseLower, int& step, int& octave, int& alter) const;
    SpelledPitch Spell(int16_t displacement, int16_t raiseLower) const;
    bool operator==(const KeyContext&) const = default;
    // A host pitch spelled in this key, named with its octave as the score
    // numbers them: "F#4", "Bb3", "C5", "Ebb2".
    std::string Name(int16_t displacement, int16_t raiseLower) const;
};

// The letter index of a key's tonic, A = 0 ... G = 6, as the host's key
// value gives it; -1 for a value that is not a plain sharps-or-flats key.
int16_t ScaleRootIndex(int16_t keyValue);

// A transposition that holds on a staff from a measure and position on.
struct TranspositionChange {
    int16_t measure = 1;
    int32_t position = 0;  // host units from the start of the measure
    Transposition transposition;
};

struct StaffInfo {
    int16_t staff = 0;            // host staff number (slot number too)
    std::string partId;
    std::string partName;
    int staffInPart = 1;          // from 1
    int stavesInPart = 1;
    std::vector<std::string> voices;       // voice i is layer i (at most four)
    std::vector<std::string> otherVoices;  // voices beyond the four layers: kept as written, no entries
    // The staff's transpositions in score order; none: concert pitch throughout.
    std::vector<TranspositionChange> transpositions;
    // The transposition in force at the staff's start.
    Transposition InitialTransposition() const;
};

// Something of the score the host cannot hold, left as written while the
// rest of the score works: voices beyond four on a staff, or a staff's
// measure with a note value or chord the host has no room for.
struct ScoreWarning {
    std::string partId;
    int staffInPart = 1;
    int16_t staff = 0;    // host staff number
    int16_t measure = 0;  // host measure number; 0: the whole staff
    std::string text;     // one line for people, naming part, staff and measure
};

// Where an entry of the host comes from in the score, so that people and
// programs can find its notes there.
struct EntrySource {
    std::string partId;
    int staffInPart = 1;
    std::string measureNumber;  // the <measure> element's number attribute
    std::string voice;
    int32_t noteIndex = 0;      // of the entry's first note among the <note> elements of its part's measure, from 0
};

class Score {
public:
    ~Score();
    Score(const Score&) = delete;
    Score& operator=(const Score&) = delete;

    // Reads the score file at `path` into `doc`, which must be empty.
    static std::unique_ptr<Score> Open(const std::string& path, Document& doc);
    // Reads a score file already in memory (ReadScoreFile, ReadScoreBytes) into `doc`.
    static std::unique_ptr<Score> Read(ScoreFile file, Document& doc);
    // Reads a score from its XML text (the bytes of a plain score file) into `doc`.
    static std::unique_ptr<Score> FromText(std::string xml, Document& doc);

    // Writes what differs between `doc` and the score as read (or as last
    // written) into the score's text: each entry whose pitches changed has
    // its <note> elements rewritten, and nothing else changes. Throws
    // ScoreError, leaving the score unchanged, when the document changed
    // something other than pitches and the note-or-rest state of entries.
    // Returns how many entries it rewrote.
    std::size_t Apply(const Document& doc);
    // The score's text, in the input's encoding.
    std::string Text() const;
    // Apply, then write to `path` atomically (compressed when its name ends
    // in .mxl). Returns how many entries it rewrote.
    std::size_t Save(const Document& doc, const std::string& path);

    const std::vector<StaffInfo>& Staves() const;
    const ScoreFile& File() const;
    std::size_t EntryCount() const;
    const std::vector<ScoreWarning>& Warnings() const;
    // How long reading took, in seconds: the XML (parsed and checked) and
    // the host's document built from it.
    struct ReadTimes {
        double xml = 0;
        double document = 0;
    };
    const ReadTimes& Times() const;
    // A host pitch of the entry numbered `entryNumber` as its staff writes
    // it (transposed, spelled in the written key): "F#4". An entry the
    // score does not hold spells it at concert pitch in C major.
    std::string WrittenPitchName(uint32_t entryNumber, int16_t displacement, int16_t raiseLower) const;
    // Where the entry numbered `entryNumber` was read; false for an entry
    // the score does not hold.
    bool Locate(uint32_t entryNumber, EntrySource& source) const;
    // The host pitches (displacement, raise/lower) the score's text holds
    // for the entry numbered `entryNumber`, as read or as last written, in
    // the entry's note order; none for a rest or an entry it does not hold.
    std::vector<std::pair<int16_t, int16_t>> Pitches(uint32_t entryNumber) const;

    struct Impl;

private:
    explicit Score(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl;
};

}  // namespace tessaro::musicxml
