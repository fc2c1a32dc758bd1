// Parts and documents with their scoped walks.
#include <string>
#include <vector>

#include "document_fixture.h"
#include "framework/document/parts.h"
#include "host/host_calls.h"

namespace document_test {
namespace {

// Notes what is current while it runs; stops at `stopAt`.
class ScopeRecorder : public tc::TCIteratorHandler {
public:
    // The default stopAt of -1 never equals a count, so a default recorder visits every element.
    explicit ScopeRecorder(int stopAt = -1) : stopAt(stopAt) {}
    // For each element it records what the host holds as current during the callback, and the
    // element's saved ID. Documents also record their path and the edit depth. Returning false
    // once the count reaches stopAt ends the walk.
    bool Iterate(tc::__TCBase* element) override {
        auto& host = tessaro::Host();
        if (auto* part = dynamic_cast<tc::TCPart*>(element)) {
            seen.push_back(host.currentPart);
            saved.push_back(part->savedPartID);
        } else if (auto* d = dynamic_cast<tc::TCDocument*>(element)) {
            seen.push_back(host.currentDocument);
            saved.push_back(d->savedDocumentID);
            paths.push_back(d->GetPath());
            depths.push_back(host.editDepth);
        }
        return static_cast<int>(seen.size()) != stopAt;
    }
    int stopAt;
    std::vector<int> seen, saved, depths;
    std::vector<std::string> paths;
};

// The part list starts with the score as part 0, then follows the host's parts in order. Each
// savedPartID is -1 until a walk runs.
TEST_F(DocumentTest, PartsAreListedFromTheScoreOn) {
    tc::TCParts parts;
    parts.LoadAll();
    ASSERT_EQ(parts.count, 1);  // only the score
    EXPECT_EQ(static_cast<tc::TCPart*>(parts.GetItemAt(0))->partID, 0);

    doc->parts.push_back({3, "Flute", {1}});
    doc->parts.push_back({7, "Oboe", {2}});
    parts.LoadAll();
    ASSERT_EQ(parts.count, 3);
    EXPECT_EQ(tc::TX_CountParts(tc::FRAMEWORK_VERSION), 3u);
    EXPECT_STREQ(tc::TX_GetPartName(int16_t{3}, tc::FRAMEWORK_VERSION), "Flute");
    // An ID with no part gives an empty name, not null.
    EXPECT_STREQ(tc::TX_GetPartName(int16_t{4}, tc::FRAMEWORK_VERSION), "");
    const int16_t ids[] = {0, 3, 7};
    for (int i = 0; i < 3; ++i) {
        auto* part = static_cast<tc::TCPart*>(parts.GetItemAt(i));
        EXPECT_EQ(part->partID, ids[i]);
        EXPECT_EQ(part->savedPartID, -1);
    }

    // Each part is made current during its callback while the previous current part, 7, is saved
    // in it. The walk restores 7 and returns the count of elements visited.
    tessaro::Host().currentPart = 7;
    ScopeRecorder all;
    EXPECT_EQ(parts.ForEachWithScope(&all), 3);
    EXPECT_EQ(all.seen, (std::vector<int>{0, 3, 7}));
    EXPECT_EQ(all.saved, (std::vector<int>{7, 7, 7}));
    EXPECT_EQ(tessaro::Host().currentPart, 7);

    ScopeRecorder first(1);
    // A callback that stops makes the walk return 0. The current part is still restored, and the
    // saved ID goes back to -1.
    EXPECT_EQ(parts.ForEachWithScope(&first), 0);
    EXPECT_EQ(first.seen, (std::vector<int>{0}));
    EXPECT_EQ(tessaro::Host().currentPart, 7);
    EXPECT_EQ(static_cast<tc::TCPart*>(parts.GetItemAt(0))->savedPartID, -1);
}

// Each document is made current and visited inside an edit named by the caller, at depth 1. Every
// edit is ended afterwards, and the document current before the walk is restored.
TEST_F(DocumentTest, DocumentsAreWalkedInsideEdits) {
    tessaro::Host().NewDocument("/scores/second.tes");
    tessaro::Host().NewDocument("/scores/third.tes");
    tessaro::Host().currentDocument = 2;

    tc::TCDocuments documents;
    documents.LoadAll();
    ASSERT_EQ(documents.count, 3);

    ScopeRecorder all;
    EXPECT_EQ(documents.ForEachWithScope(&all, "Renumber"), 3);
    EXPECT_EQ(all.seen, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(all.saved, (std::vector<int>{2, 2, 2}));
    EXPECT_EQ(all.depths, (std::vector<int>{1, 1, 1}));
    EXPECT_EQ(all.paths, (std::vector<std::string>{"score.tes", "/scores/second.tes", "/scores/third.tes"}));
    EXPECT_EQ(tessaro::Host().edits, (std::vector<std::string>{"Renumber", "Renumber", "Renumber"}));
    EXPECT_EQ(tessaro::Host().editDepth, 0);
    EXPECT_EQ(tessaro::Host().currentDocument, 2);

    // Stopped on the first document: the edit is still ended and the
    // previous document made current again.
    ScopeRecorder first(1);
    // A null name falls back to "Plug-in Edit". Stopping early still ends the edit and restores
    // document 2, and the saved ID reads 0 afterwards.
    EXPECT_EQ(documents.ForEachWithScope(&first, nullptr), 0);
    EXPECT_EQ(tessaro::Host().edits.back(), "Plug-in Edit");
    EXPECT_EQ(tessaro::Host().editDepth, 0);
    EXPECT_EQ(tessaro::Host().currentDocument, 2);
    EXPECT_EQ(static_cast<tc::TCDocument*>(documents.GetItemAt(0))->savedDocumentID, 0);
}

// repeatedNextAnswers makes the host answer a successor query with the entry itself. Both lists
// must end at the first repeat instead of looping or listing duplicates.
TEST_F(DocumentTest, ListsEndWhereTheHostRepeatsAnEntry) {
    doc->parts.push_back({3, "Flute", {1}});
    tessaro::Host().NewDocument("/scores/second.tes");
    tessaro::Host().currentDocument = doc->number;
    tessaro::Host().repeatedNextAnswers = 5;
    tc::TCParts parts;
    parts.LoadAll();
    std::vector<int> partIDs;
    for (int i = 0; i < parts.count; ++i) partIDs.push_back(static_cast<tc::TCPart*>(parts.GetItemAt(i))->partID);
    EXPECT_EQ(partIDs, (std::vector<int>{0})) << "the score answered as its own successor";

    tessaro::Host().repeatedNextAnswers = 5;
    tc::TCDocuments documents;
    documents.LoadAll();
    std::vector<int> numbers;
    for (int i = 0; i < documents.count; ++i)
        numbers.push_back(static_cast<tc::TCDocument*>(documents.GetItemAt(i))->documentID);
    EXPECT_EQ(numbers, (std::vector<int>{doc->number})) << "the first document answered as its own successor";
}

// After Reset no document is open, so the list is empty and an unknown document number gives an
// empty path.
TEST_F(DocumentTest, NoOpenDocumentMeansNoDocuments) {
    tessaro::Host().Reset();
    tc::TCDocuments documents;
    documents.LoadAll();
    EXPECT_EQ(documents.count, 0);
    tc::TCDocument missing(9);
    EXPECT_STREQ(missing.GetPath(), "");
}

// A 400-character path comes back cut to its first 259 characters.
TEST_F(DocumentTest, LongPathsStayInsideTheBuffer) {
    doc->path = std::string(400, 'p');
    tc::TCDocument document(doc->number);
    EXPECT_EQ(std::string(document.GetPath()), std::string(259, 'p'));
}

}  // namespace
}  // namespace document_test
