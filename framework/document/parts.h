// The host's open documents and the parts of the current document, and walks
// that make each one current in turn while a handler works on it.
//
// Ownership: TCParts and TCDocuments own their elements.
#pragma once

#include <cstddef>
#include <cstdint>

#include "framework/core/collection.h"

namespace tc {

class TCPart : public __TCBase {
public:
    explicit TCPart(int16_t id = 0) : partID(id) {}
    const char* ClassName() const override { return "TCPart"; }

    int16_t partID = 0;
    // The part that was current before this one was made current; -1 outside a walk.
    int16_t savedPartID = -1;
};

class TCDocument : public __TCBase {
public:
    static constexpr std::size_t kPathSize = 260;
    explicit TCDocument(int16_t id = 0) : documentID(id) {}
    const char* ClassName() const override { return "TCDocument"; }
    // The document's file path, in this object's own buffer; empty when the host gives none.
    const char* GetPath();

    int16_t documentID = 0;
    // The document that was current before this one was made current; 0 outside a walk.
    int16_t savedDocumentID = 0;
    char path[kPathSize] = {};
};

class TCParts : public __TCCollection {
public:
    const char* ClassName() const override { return "TCParts"; }
    // Every part of the current document; part 0, the score, always.
    void LoadAll();
    // Makes each part current while the handler's Iterate works on it and
    // restores the previous part after each; counts the parts accepted.
    int ForEachWithScope(TCIteratorHandler* handler);
};

class TCDocuments : public __TCCollection {
public:
    const char* ClassName() const override { return "TCDocuments"; }
    // Every open document.
    void LoadAll();
    // Makes each document current inside an edit named `editName` ("Plug-in
    // Edit" when null) while the handler's Iterate works on it; the edit is
    // ended and the previous document restored after each.
    int ForEachWithScope(TCIteratorHandler* handler, const char* editName);
};

}  // namespace tc
