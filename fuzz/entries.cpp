/*
 * Implements the four fuzz entry points as round-trip checks. Each feeds its input to one reader
 * and returns quietly when that reader throws its own refusal error; otherwise it writes the
 * result out, reads it back and compares. Fault prints a message and aborts, which turns a
 * contradiction into a fuzzer finding. The selection entry shares one document built on first use;
 * the others build a fresh document for each input.
 */
#include "fuzz/entries.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>

#include "tessaro/model/document.h"
#include "tessaro/model/score_text.h"
#include "tessaro/musicxml/score.h"
#include "tessaro/musicxml/score_file.h"
#include "tessaro/musicxml/selection.h"

namespace tonecross_fuzz {

namespace mx = tessaro::musicxml;

namespace {

[[noreturn]] void Fault(const std::string& what) {
    std::fprintf(stderr, "fuzz fault: %s\n", what.c_str());
    // Flushed before the abort so the message is not lost with the process.
    std::fflush(stderr);
    std::abort();
}

std::string Bytes(const uint8_t* data, std::size_t size) { return std::string(reinterpret_cast<const char*>(data), size); }

// Reads a score's text; null when the reader refuses it.
std::unique_ptr<mx::Score> ReadText(const std::string& text, tessaro::Document& doc) {
    try {
        // Only ScoreError counts as a refusal; any other exception leaves the entry and ends the
        // run.
        return mx::Score::FromText(text, doc);
    } catch (const mx::ScoreError&) {
        return nullptr;
    }
}

// What a score accepted writes must read again and write the same text.
void CheckWrittenBack(mx::Score& score, tessaro::Document& doc) {
    // The score was just read into this same document, so applying it back must report 0 changed
    // entries.
    if (score.Apply(doc) != 0) Fault("an unchanged document rewrote entries");
    const std::string written = score.Text();
    // A fresh document, so the reread cannot lean on state the first read left behind.
    tessaro::Document again;
    std::unique_ptr<mx::Score> reread;
    try {
        reread = mx::Score::FromText(written, again);
    } catch (const mx::ScoreError& e) {
        Fault(std::string("the score written back is refused: ") + e.what());
    }
    if (reread->Text() != written) Fault("the score written back writes back differently");
}

}  // namespace

void ScoreXml(const uint8_t* data, std::size_t size) {
    tessaro::Document doc;
    std::unique_ptr<mx::Score> score = ReadText(Bytes(data, size), doc);
    if (score) CheckWrittenBack(*score, doc);
}

void ScoreArchive(const uint8_t* data, std::size_t size) {
    tessaro::Document doc;
    std::unique_ptr<mx::Score> score;
    try {
        // A file-level error and a score-level error are both refusals of the input.
        score = mx::Score::Read(mx::ReadScoreBytes("fuzz.mxl", Bytes(data, size)), doc);
    } catch (const mx::FileError&) {
        return;
    } catch (const mx::ScoreError&) {
        return;
    }
    const std::string archive = mx::EncodeScoreFile(score->Text(), score->File(), true, "fuzz.out.mxl");
    try {
        const mx::ScoreFile reread = mx::ReadScoreBytes("fuzz.out.mxl", archive);
        // The archive must give back exactly the XML text it was encoded from.
        if (reread.xml != score->Text()) Fault("the archive written holds another score");
    } catch (const mx::FileError& e) {
        Fault(std::string("the archive written is refused: ") + e.what());
    }
}

void Selection(const uint8_t* data, std::size_t size) {
    // Built once, on the first call, and shared by every later input; being const, no input can
    // change it.
    static const tessaro::Document doc = [] {
        tessaro::Document d;
        for (const char* name : {"A", "B", "C"}) d.AddStaff(name);
        for (int32_t duration : {4096, 3072, 6144, 1536}) {
            d.AddMeasures(1, duration);
        }
        return d;
    }();
    const std::string text = Bytes(data, size);
    tessaro::Region region;
    try {
        region = mx::ParseSelection(text, doc);
    } catch (const mx::SelectionError&) {
        return;
    }
    const auto& s = region.start;
    const auto& e = region.end;
    const auto within = [&](const tessaro::Position& p, bool end) {
        const tessaro::Measure* m = doc.FindMeasure(p.measure);
        // A position must name a slot that has a staff and a measure that exists. Its offset runs
        // from 0 to the measure's duration: in the 6144-long measure, 6144 passes and 6145 fails,
        // unless it is an end position equal to kToMeasureEnd.
        return doc.SlotToStaff(p.slot) != 0 && m != nullptr && p.pos >= 0 &&
               (p.pos <= m->duration || (end && p.pos == tc::qregion::kToMeasureEnd));
    };
    if (!within(s, false) || !within(e, true) || s.slot > e.slot || s.measure > e.measure ||
        (s.measure == e.measure && s.pos > e.pos))
        Fault("selection \"" + text + "\" reads as " + mx::FormatSelection(region) + ", outside the document");
    const std::string formatted = mx::FormatSelection(region);
    // Not inside a try, so a refusal of the text just formatted escapes and ends the run.
    const tessaro::Region again = mx::ParseSelection(formatted, doc);
    if (mx::FormatSelection(again) != formatted || again.start.pos != s.pos || again.end.pos != e.pos)
        Fault("selection \"" + text + "\" does not read back from \"" + formatted + "\"");
}

void ScoreText(const uint8_t* data, std::size_t size) {
    tessaro::Document doc;
    std::string error;
    if (!tessaro::ApplyScoreText(doc, Bytes(data, size), error)) return;
    std::set<std::pair<int16_t, int16_t>> layers;  // staff, layer: those holding entries
    for (const auto& [key, content] : doc.layers) layers.emplace(key.staff, key.layer);
    for (const auto& [staff, layer] : layers) {
        const std::string text = tessaro::LayerText(doc, staff, layer);
        // Each layer is written into its own copy, so one layer's check never sees another layer's
        // edit.
        tessaro::Document copy = doc;
        if (!tessaro::SetLayerText(copy, staff, layer, 1, text, error))
            Fault("layer text \"" + text + "\" does not read back: " + error);
        if (tessaro::LayerText(copy, staff, layer) != text)
            Fault("layer text \"" + text + "\" reads back as \"" + tessaro::LayerText(copy, staff, layer) + "\"");
    }
}

EntryFunction FindEntry(std::string_view name) {
    if (name == "score_xml") return ScoreXml;
    if (name == "score_archive") return ScoreArchive;
    if (name == "selection") return Selection;
    if (name == "score_text") return ScoreText;
    return nullptr;
}

}  // namespace tonecross_fuzz
