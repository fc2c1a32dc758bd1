// Everything the substitute host holds while it runs: open documents, the
// current document and part, fonts, the window, and what it observed (the
// services called with their version arguments, the alerts shown).
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "host/host_records.h"
#include "tessaro/model/document.h"

namespace tessaro {

struct ServiceCall {
    std::string name;
    uint32_t version = 0;
};

struct Alert {
    std::string title;
    std::string text;
    unsigned type = 0;  // MessageBoxA type flags
};

struct Font {
    int16_t number = 0;
    std::string name;
};

class HostState {
public:
    std::vector<std::unique_ptr<Document>> documents;
    int16_t currentDocument = 0;  // 0: none
    int16_t currentPart = 0;
    std::vector<Font> fonts{{0, "Maestro"}, {1, "Times New Roman"}, {2, "Arial"}};
    std::vector<bool> shownLayers = std::vector<bool>(4, true);
    // TX_SaveTGF refuses the frames of these staves (a host that cannot store them).
    std::set<int16_t> refusedSaveStaves;
    // TX_GetNextPartID and TX_GetNextQuodraDocument answer the part or
    // document they are asked about this many times before going on (a host
    // whose lists repeat an entry).
    int repeatedNextAnswers = 0;
    // TX_DeleteQXENTRY refuses this many calls, then deletes again.
    int refusedRecordDeletions = 0;

    // The document window as TX_GetCurrentWindowInfo reports it, in a record
    // of this many bytes: past the fields the plug-in reads, the rest is the
    // host's own.
    uint32_t documentWindow = 0x00C0FFEE;
    std::size_t windowInfoSize = tc::windowinfo::kSize;
    bool pageView = false;
    int16_t currentPage = 1;
    int16_t editDepth = 0;
    std::vector<std::string> edits;        // names of the edits opened, oldest first
    std::vector<int32_t> menuCommands;     // TX_ExecuteMenuItem requests
    std::vector<tc::QREGION> redraws;      // TX_RedrawMusic regions

    std::vector<ServiceCall> calls;
    std::vector<Alert> alerts;
    // Whether the host keeps its logs of what it observed (calls, edits,
    // menu commands, redraws), which tests read. A long-running server turns
    // it off so that its memory stays flat; alerts are always kept, since
    // the caller of a command takes them.
    bool observing = true;
    // The button pressed for the next message boxes (IDOK, IDYES, IDNO, ...).
    int alertAnswer = 1;

    // Opens a new, empty document and makes it current.
    Document& NewDocument(const std::string& path);
    // Closes a document; none is current afterwards if it was.
    void CloseDocument(int16_t number);
    Document* Current();
    Document* Find(int16_t number);

    void Record(const char* service, uint32_t version) {
        if (observing) calls.push_back({service, version});
    }
    // How many calls of `service` the host received.
    int CallCount(const std::string& service) const;
    // Closes every document and forgets everything observed.
    void Reset();
};

// The one host of this process.
HostState& Host();

}  // namespace tessaro
