// Helpers shared by the MusicXML tests: a flat view of a document's
// entries and a canonical form of XML for comparing trees.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tessaro/model/document.h"

namespace musicxml_test {

using Pitch = std::pair<int16_t, int16_t>;  // displacement, raise/lower

struct EntryView {
    tessaro::FrameKey frame;
    uint32_t number = 0;
    int16_t duration = 0;
    int32_t elapsed = 0;
    bool note = false;
    std::vector<Pitch> pitches;  // sorted
    bool operator==(const EntryView& o) const {
        return frame == o.frame && duration == o.duration && elapsed == o.elapsed && note == o.note && pitches == o.pitches;
    }
};

std::vector<EntryView> Entries(const tessaro::Document& doc);
// Sets an entry's notes (none: a rest) the way the plug-in leaves them.
void SetPitches(tessaro::EntryRecord& record, const std::vector<Pitch>& pitches);
std::vector<Pitch> PitchesOf(const tessaro::EntryRecord& record);

// A canonical text of an XML document: elements, sorted attributes,
// trimmed text, comments and processing instructions; indentation and
// quoting play no part. With `skipNotes`, <note> elements are left out.
std::string Canonical(const std::string& xml, bool skipNotes = false);

// The shared test material beside the source tree, or empty when absent.
std::string SharedMusicXmlDir();

bool HaveXmllint();
// Validates against the MusicXML schema of the shared material; on failure
// `errors` holds xmllint's first complaints.
bool Validates(const std::string& xml, const std::string& name, std::string* errors = nullptr);

}  // namespace musicxml_test
