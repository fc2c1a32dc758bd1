/*
 * Gives every validation check its shared setup and its reading of results. Session resets the
 * global Host() and loads the module, keeping any load error for LoadFailure. OpenTrio and
 * OpenSampleScore build documents inside that host. After a plug-in has run, DocumentProblem first
 * checks the stored layer contents and then reloads every slot, measure and layer through
 * LoadFrame and FreeFrame. Hex, AlertList and AnnounceStep format or print the text that failures
 * and progress are reported with.
 */
#include "tessaro/driver/check_support.h"

#include <cstdio>
#include <set>

#include "host/host_records.h"
#include "tessaro/model/frame_store.h"
#include "tessaro/model/host_state.h"
#include "tessaro/model/score_text.h"

namespace tessaro {

Session::Session(const std::string& pluginPath) {
    // Each check builds its own Session, so resetting first keeps documents, alerts and frames
    // from an earlier check out of this one.
    Host().Reset();
    driver = std::make_unique<PluginDriver>();
    // On failure Load fills error, and that text is what LoadFailure hands back to the check.
    loaded = driver->Load(pluginPath, error);
}

std::string Hex(uint32_t value, int digits) {
    char buffer[16];
    // The asterisk takes digits as the zero-padded width: Hex(0xABCD) gives "0x0000ABCD" and
    // Hex(7, 2) gives "0x07"; snprintf truncates anything longer than the 16-byte buffer.
    std::snprintf(buffer, sizeof buffer, "0x%0*X", digits, value);
    return buffer;
}

std::string AlertList() {
    std::string list;
    for (const Alert& alert : Host().alerts) list += " [" + alert.title + "] " + alert.text;
    // Failure messages end in ":" + AlertList(), so an empty list still reads as a sentence.
    return list.empty() ? " none" : list;
}

void ResetHostKeepingWindow() {
    // The window is read before the reset and written back after it, so the value the driver made
    // survives whatever Reset does to documentWindow.
    const uint32_t window = Host().documentWindow;
    ResetFrames();
    Host().Reset();
    Host().documentWindow = window;
}

Document& OpenTrio() {
    Document& doc = Host().NewDocument("validation trio");
    doc.AddStaff("Violin");
    doc.AddStaff("Viola");
    doc.AddStaff("Cello");
    doc.AddMeasures(4, 4096);
    return doc;
}

Document& OpenSampleScore() {
    // Each staff line gives five '|'-separated measures, matching "measures 5".
    static const char* const kSample =
        "measures 5\n"
        "staves 4\n"
        "key 1\n"
        "staff 1 layer 0: q G4 q A4 h B4 | q. D5 e C5 h B4 | w r | q G4 B4 D5 q r h F#4 A4 | w G4\n"
        "staff 1 layer 1: h D4 h D4 | w E4 | - | h r h D4 | w B3\n"
        "staff 2 layer 0: w B3 D4 | h C4 h D4 | w E4 G4 C5 | h D4 h C4 | w B3 D4\n"
        "staff 3 layer 0: h G2 h D3 | w A2 | h C3 q r q C3 | h D3 h D2 | w G2\n"
        "staff 4 layer 0: e G3 e A3 e B3 e C4 e D4 e E4 e F#4 e G4 | - | w r | w D3 | w G3 B3\n";
    Document& doc = Host().NewDocument("validation sample");
    std::string error;
    // A parse failure is only reported on stderr; the document is still returned with whatever
    // ApplyScoreText left in it.
    if (!ApplyScoreText(doc, kSample, error)) std::fprintf(stderr, "sample score: %s\n", error.c_str());
    doc.slots.push_back(4);  // slot 5 shows staff 4 a second time
    return doc;
}

std::string DocumentProblem(Document& doc) {
    namespace qe = tc::qxentry;
    // One set for the whole document, so a number repeated on another staff or measure counts as a
    // duplicate too.
    std::set<uint32_t> numbers;
    for (const auto& [key, content] : doc.layers) {
        const std::string where = "staff " + std::to_string(key.staff) + " measure " + std::to_string(key.measure) +
                                  " layer " + std::to_string(key.layer);
        if (doc.FindStaff(key.staff) == nullptr || doc.FindMeasure(key.measure) == nullptr || key.layer < 0 ||
            key.layer > 3)
            return "entries stored for " + where + ", which does not exist";
        for (std::size_t i = 0; i < content.entries.size(); ++i) {
            const unsigned char* record = content.entries[i].data();
            const std::string entry = where + " entry " + std::to_string(i + 1);
            const uint32_t number = qe::entryNumber.get(record);
            if (number == 0) return entry + " has no entry number";
            if (!numbers.insert(number).second) return entry + " has entry number " + std::to_string(number) +
                                                       ", which another entry has too";
            if (qe::duration.get(record) <= 0)
                return entry + " has duration " + std::to_string(qe::duration.get(record));
            const int16_t notes = qe::noteCount.get(record);
            if (notes < 0 || notes > qe::kMaxNotes) return entry + " claims " + std::to_string(notes) + " notes";
        }
        for (const TupletElement& tuplet : content.tuplets) {
            const int16_t index = tc::tgftuplet::entryIndex.get(tuplet.data());
            // The index is 0-based into this layer's entries: with three entries only 0, 1 and 2
            // pass.
            if (index < 0 || static_cast<std::size_t>(index) >= content.entries.size())
                return where + " has a tuplet on entry index " + std::to_string(index) + ", which does not exist";
        }
    }
    // The second pass reads the document as the host does, with slots and measures 1-based and
    // layers 0 to 3; the sample score's five slots and five measures make 5 × 5 × 4 = 100 loads.
    for (std::size_t slot = 1; slot <= doc.slots.size(); ++slot)
        for (std::size_t measure = 1; measure <= doc.measures.size(); ++measure)
            for (int16_t layer = 0; layer < 4; ++layer) {
                tc::QXTGF2005a* frame = LoadFrame(doc, 0, static_cast<int16_t>(slot), static_cast<int16_t>(measure), layer);
                if (frame == nullptr)
                    return "slot " + std::to_string(slot) + " measure " + std::to_string(measure) + " layer " +
                           std::to_string(layer) + " no longer loads";
                // Each frame is freed at once, so this pass leaves no frame live behind it.
                FreeFrame(frame);
            }
    return "";
}

void AnnounceStep(const std::string& step) {
    std::printf("... %s\n", step.c_str());
    // Flushing puts the line out even when stdout is buffered, so a crash in the very next call
    // cannot swallow it.
    std::fflush(stdout);
}

}  // namespace tessaro
