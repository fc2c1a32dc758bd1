// Documents, edits and parts.
#include <cstring>

#include "tessaro/services/service.h"

using tessaro::Host;

extern "C" {

// Answers the stored current-document number as it stands, without looking it up; each service in
// this file first logs its name and the caller's version through Record.
TX_EXPORT int32_t TX_STDCALL TX_GetCurrentQuodraDocument(uint32_t version) {
    Host().Record("TX_GetCurrentQuodraDocument", version);
    return Host().currentDocument;
}

TX_EXPORT int32_t TX_STDCALL TX_SetCurrentQuodraDocument(int32_t number, uint32_t version) {
    Host().Record("TX_SetCurrentQuodraDocument", version);
    // An unknown number answers 0 and leaves the current document as it was. The number is
    // narrowed to 16 bits before the lookup, so with the usual narrowing 65537 looks up document
    // 1.
    if (Host().Find(static_cast<int16_t>(number)) == nullptr) return 0;
    Host().currentDocument = static_cast<int16_t>(number);
    return 1;
}

// 0 gives the first document; after the last, 0.
TX_EXPORT int32_t TX_STDCALL TX_GetNextQuodraDocument(int32_t number, uint32_t version) {
    Host().Record("TX_GetNextQuodraDocument", version);
    auto& docs = Host().documents;
    if (number == 0) return docs.empty() ? 0 : docs.front()->number;
    // While repeatedNextAnswers is positive, each call gives back the number it was given instead
    // of advancing, and spends one of the count. A caller looping until 0 therefore sees the same
    // document again.
    if (Host().repeatedNextAnswers > 0) {
        --Host().repeatedNextAnswers;
        return number;
    }
    // The walk stops one short of the end, so the last document, or a number not in the list,
    // gives 0.
    for (std::size_t i = 0; i + 1 < docs.size(); ++i)
        if (docs[i]->number == number) return docs[i + 1]->number;
    return 0;
}

TX_EXPORT int32_t TX_STDCALL TX_GetDocumentPath(int32_t number, char* buffer, uint32_t version) {
    Host().Record("TX_GetDocumentPath", version);
    tessaro::Document* doc = Host().Find(static_cast<int16_t>(number));
    if (doc == nullptr || buffer == nullptr) return 0;
    // The path is cut to 259 bytes plus the terminator, so the caller's buffer must hold 260
    // bytes; a 300-character path arrives as its first 259.
    constexpr std::size_t kPathBuffer = 260;
    std::size_t n = std::min(doc->path.size(), kPathBuffer - 1);
    std::memcpy(buffer, doc->path.data(), n);
    buffer[n] = '\0';
    return 1;
}

TX_EXPORT uintptr_t TX_STDCALL TX_StartTessaroEdit(const char* name, uint32_t version) {
    Host().Record("TX_StartTessaroEdit", version);
    // Names are kept only while observing, and a null name is kept as an empty string. The depth
    // grows either way, so End and Cancel always have a level to close.
    if (Host().observing) Host().edits.push_back(name ? name : "");
    ++Host().editDepth;
    return 1;
}

TX_EXPORT int32_t TX_STDCALL TX_EndTessaroEdit(uint32_t version) {
    Host().Record("TX_EndTessaroEdit", version);
    // An End without a matching Start answers 0 and leaves the depth at zero, never negative.
    if (Host().editDepth <= 0) return 0;
    --Host().editDepth;
    return 1;
}

TX_EXPORT uintptr_t TX_STDCALL TX_CancelTessaroEdit(uint32_t version) {
    Host().Record("TX_CancelTessaroEdit", version);
    // Cancel only lowers the depth, exactly as End does; nothing done during the edit is rolled
    // back here.
    if (Host().editDepth <= 0) return 0;
    --Host().editDepth;
    return 1;
}

TX_EXPORT int32_t TX_STDCALL TX_GetCurrentPartID(uint32_t version) {
    Host().Record("TX_GetCurrentPartID", version);
    return Host().currentPart;
}

TX_EXPORT uintptr_t TX_STDCALL TX_SetCurrentPartID(int32_t part, uint32_t version) {
    Host().Record("TX_SetCurrentPartID", version);
    tessaro::Document* doc = Host().Current();
    if (doc == nullptr) return 0;
    // A part can be chosen only if the current document lists it; otherwise the current part stays
    // unchanged and the answer is 0.
    for (const auto& p : doc->parts)
        if (p.id == part) {
            Host().currentPart = static_cast<int16_t>(part);
            return 1;
        }
    return 0;
}

// The part after `part`, -1 after the last.
TX_EXPORT int32_t TX_STDCALL TX_GetNextPartID(int32_t part, uint32_t version) {
    Host().Record("TX_GetNextPartID", version);
    tessaro::Document* doc = Host().Current();
    if (doc == nullptr) return -1;
    // This shares its counter with TX_GetNextQuodraDocument, so one count is spent by whichever of
    // the two runs first.
    if (Host().repeatedNextAnswers > 0) {
        --Host().repeatedNextAnswers;
        return part;
    }
    auto& parts = doc->parts;
    // Parts are walked in the document's list order. The last part, an unlisted id or a missing
    // document all give -1, not 0.
    for (std::size_t i = 0; i + 1 < parts.size(); ++i)
        if (parts[i].id == part) return parts[i + 1].id;
    return -1;
}

}  // extern "C"

// Each check stops the build if an export's signature differs from the call table's entry of that
// name.
TESSARO_SERVICE_CHECK(TX_GetCurrentQuodraDocument);
TESSARO_SERVICE_CHECK(TX_SetCurrentQuodraDocument);
TESSARO_SERVICE_CHECK(TX_GetNextQuodraDocument);
TESSARO_SERVICE_CHECK(TX_GetDocumentPath);
TESSARO_SERVICE_CHECK(TX_StartTessaroEdit);
TESSARO_SERVICE_CHECK(TX_EndTessaroEdit);
TESSARO_SERVICE_CHECK(TX_CancelTessaroEdit);
TESSARO_SERVICE_CHECK(TX_GetCurrentPartID);
TESSARO_SERVICE_CHECK(TX_SetCurrentPartID);
TESSARO_SERVICE_CHECK(TX_GetNextPartID);
