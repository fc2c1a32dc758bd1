// The browsers walking real scores read from MusicXML: the counts they
// report against what the files hold.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "cells_fixture.h"
#include "framework/document/measure_browser.h"
#include "framework/music/region_browser.h"
#include "framework/music/tuplet.h"
#include "tessaro/musicxml/score.h"
#include "tessaro/musicxml/tuplets.h"

namespace cells_test {
namespace {

namespace fs = std::filesystem;

// Resolved from the build-time TONECROSS_SOURCE_DIR, one level up, in shared/musicxml.
fs::path Material(const std::string& name) {
    return fs::path(TONECROSS_SOURCE_DIR) / ".." / "shared" / "musicxml" / name;
}

// Reads the whole file as raw bytes through the stream buffer.
std::string Text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The tuplets a file starts: the <tuplet type="start"> elements, a tuplet
// marked on several notes of one chord counted once.
int TupletStarts(const std::string& xml) {
    // A parse failure gives -1, which the caller's ASSERT_GT(expected, 0) then rejects.
    pugi::xml_document doc;
    if (!doc.load_string(xml.c_str())) return -1;
    int count = 0;
    std::set<std::string> group;  // tuplet numbers started in the current chord
    // The //note query returns the notes in document order, so chord members follow their first
    // note.
    for (pugi::xpath_node n : doc.select_nodes("//note")) {
        pugi::xml_node note = n.node();
        // A note without <chord/> begins a new chord and empties the set. Chord notes after it
        // keep adding to that set.
        if (!note.child("chord")) group.clear();
        for (pugi::xml_node notations : note.children("notations"))
            for (pugi::xml_node tuplet : notations.children("tuplet")) {
                if (std::string(tuplet.attribute("type").value()) != "start") continue;
                std::string number = tuplet.attribute("number").value();
                // An absent number counts as "1". insert().second is true only for a number not
                // yet started in this chord, so three chord notes each starting tuplet 1 add 1 to
                // the count.
                if (group.insert(number.empty() ? "1" : number).second) ++count;
            }
    }
    return count;
}

class ScoreWalkTest : public HostTest {
protected:
    void Open(const std::string& name) {
        const fs::path path = Material(name);
        // GTEST_SKIP inside a helper only returns from the helper, so each caller checks
        // IsSkipped() itself.
        if (!fs::exists(path)) GTEST_SKIP() << "no shared MusicXML material at " << path;
        // The document is created under the file's path first, and Score::Open then fills that
        // document.
        tessaro::Document& doc = Host().NewDocument(path.string());
        score = tessaro::musicxml::Score::Open(path.string(), doc);
        ASSERT_NE(score, nullptr);
        // The raw text is kept so that TupletStarts can count the expected tuplets independently
        // of the browser.
        xml = Text(path);
    }
    void TearDown() override {
        score.reset();
        HostTest::TearDown();
    }
    std::unique_ptr<tessaro::musicxml::Score> score;
    std::string xml;
};

TEST_F(ScoreWalkTest, TupletBrowserFindsEveryTupletOfTheTestSuiteFiles) {
    for (const char* name : {"testsuite/23a-Tuplets.xml", "testsuite/23b-Tuplets-Styles.xml",
                             "testsuite/23d-Tuplets-Nested.xml", "corpus/schubert_Lindenbaum.xml"}) {
        SCOPED_TRACE(name);
        Open(name);
        // return ends the whole test, so the files that remain in the list are not checked either.
        if (IsSkipped()) return;
        RecordingHandler handler;
        // The pair (entry number, incident) identifies one tuplet record. A tuplet handed out
        // twice would leave fewer set members than Iterate calls.
        std::set<std::pair<int32_t, int16_t>> tuplets;
        int ratios = 0;
        handler.answer = [&](tc::__TCBase* element) {
            auto* t = static_cast<tc::TCTuplet*>(element);
            tuplets.emplace(t->GetEntryNumber(), t->GetIncident());
            const int16_t actual = tessaro::musicxml::tupletdef::actualNumber.get(t->dataBlock);
            const int16_t normal = tessaro::musicxml::tupletdef::normalNumber.get(t->dataBlock);
            // Only tuplets whose actual count is above a positive normal count are counted. Every
            // tuplet in these files is expected to pass this check.
            if (actual > normal && normal > 0) ++ratios;
            return true;
        };
        tc::TCBrowserTuplets browser;
        // ForEach returns the number of cells it visited, which is compared to measures × staves.
        const int cells = browser.ForEach(&handler);
        const int expected = TupletStarts(xml);
        ASSERT_GT(expected, 0);
        EXPECT_EQ(handler.Count("Iterate"), expected);
        EXPECT_EQ(static_cast<int>(tuplets.size()), expected) << "each tuplet once";
        EXPECT_EQ(ratios, expected) << "every tuplet plays more notes than its normal count";
        const tessaro::Document& doc = *Host().Current();
        EXPECT_EQ(cells, static_cast<int>(doc.measures.size() * doc.staves.size()));
        // The score is released before the host is reset, and the next file opens a new document.
        score.reset();
        Host().Reset();
    }
}

TEST_F(ScoreWalkTest, TupletRatiosOfTheFirstFileInOrder) {
    Open("testsuite/23a-Tuplets.xml");
    if (IsSkipped()) return;
    // The file's own description: 3:2, 3:2, 3:2, 4:2, 4:1, 7:3, 6:2.
    std::vector<std::pair<int, int>> ratios;
    RecordingHandler handler;
    handler.answer = [&](tc::__TCBase* element) {
        auto* t = static_cast<tc::TCTuplet*>(element);
        ratios.emplace_back(tessaro::musicxml::tupletdef::actualNumber.get(t->dataBlock),
                            tessaro::musicxml::tupletdef::normalNumber.get(t->dataBlock));
        return true;
    };
    tc::TCBrowserTuplets browser;
    browser.ForEach(&handler);
    // The ratios must also come out in the browser's walk order, which matches the order in the
    // file.
    EXPECT_EQ(ratios, (std::vector<std::pair<int, int>>{{3, 2}, {3, 2}, {3, 2}, {4, 2}, {4, 1}, {7, 3}, {6, 2}}));
}

TEST_F(ScoreWalkTest, NoteEntryAndMeasureBrowsersCountAChorale) {
    Open("corpus/bach_bwv66.6.mxl");
    if (IsSkipped()) return;
    const tessaro::Document& doc = *Host().Current();

    RecordingHandler entries;
    tc::TCBrowserNoteEntries browser;
    browser.ForEach(&entries);
    // One Iterate per note entry: the browser's count must equal the entry total that Score
    // reports for the file.
    EXPECT_EQ(static_cast<std::size_t>(entries.Count("Iterate")), score->EntryCount());

    RecordingHandler measures;
    tc::TCBrowserMeasures measureBrowser;
    // ForEach returns one cell per measure here, and GetCount must report the same number.
    EXPECT_EQ(measureBrowser.ForEach(&measures), static_cast<int>(doc.measures.size()));
    EXPECT_EQ(measureBrowser.GetCount(), static_cast<int>(doc.measures.size()));
}

}  // namespace
}  // namespace cells_test
