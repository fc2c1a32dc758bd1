/*
 * Builds the host's lists of parts and documents by following its next-ID calls, and runs a
 * handler over each with that part or document made current, restoring the previous one
 * afterwards. GetPath fills a buffer held by the document object, so its text lasts until the next
 * call.
 */
#include "framework/document/parts.h"

#include <cstring>

#include "host/host_calls.h"

namespace tc {

const char* TCDocument::GetPath() {
    std::memset(path, 0, sizeof path);
    TX_GetDocumentPath(documentID, path, FRAMEWORK_VERSION);
    // A host that fills the whole buffer leaves no terminator of its own.
    path[kPathSize - 1] = '\0';
    return path;
}

void TCParts::LoadAll() {
    _FreeElements();
    count = 0;
    // Part 0 always starts the list; the host then names each next part until it answers -1.
    int16_t id = 0;
    do {
        Add(new TCPart(id));
        const int16_t next = TX_GetNextPartID(id, FRAMEWORK_VERSION);
        // A host that answered with the same part again would never end the list.
        if (next == id) break;
        id = next;
    } while (id != -1);
}

int TCParts::ForEachWithScope(TCIteratorHandler* handler) {
    int accepted = 0;
    for (int i = 0; i < count; ++i) {
        auto* part = static_cast<TCPart*>(GetItemAt(i));
        if (part == nullptr) continue;
        part->savedPartID = TX_GetCurrentPartID(FRAMEWORK_VERSION);
        TX_SetCurrentPartID(part->partID, FRAMEWORK_VERSION);
        const bool result = handler->Iterate(part);
        TX_SetCurrentPartID(part->savedPartID, FRAMEWORK_VERSION);
        part->savedPartID = -1;
        // A refusal ends the walk uncounted: with three parts and a refusal at the second, 1 is
        // returned.
        if (!result) break;
        ++accepted;
    }
    return accepted;
}

void TCDocuments::LoadAll() {
    _FreeElements();
    count = 0;
    int16_t id = 0;
    for (;;) {
        // Unlike parts, ID 0 only starts the walk and is never added.
        const int16_t next = TX_GetNextQuodraDocument(id, FRAMEWORK_VERSION);
        // The list ends at 0; a host that repeats a document would never end it.
        if (next == 0 || next == id) break;
        id = next;
        Add(new TCDocument(id));
    }
}

int TCDocuments::ForEachWithScope(TCIteratorHandler* handler, const char* editName) {
    int accepted = 0;
    for (int i = 0; i < count; ++i) {
        auto* document = static_cast<TCDocument*>(GetItemAt(i));
        if (document == nullptr) continue;
        document->savedDocumentID = TX_GetCurrentQuodraDocument(FRAMEWORK_VERSION);
        TX_SetCurrentQuodraDocument(document->documentID, FRAMEWORK_VERSION);
        // Each handler call runs in its own edit, ended before the previous document is made
        // current again.
        TX_StartTessaroEdit(editName != nullptr ? editName : "Plug-in Edit", FRAMEWORK_VERSION);
        const bool result = handler->Iterate(document);
        TX_EndTessaroEdit(FRAMEWORK_VERSION);
        TX_SetCurrentQuodraDocument(document->savedDocumentID, FRAMEWORK_VERSION);
        document->savedDocumentID = 0;
        if (!result) break;
        ++accepted;
    }
    return accepted;
}

}  // namespace tc
