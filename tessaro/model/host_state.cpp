/*
 * Keeps the open documents, finds them by number with a linear scan, and tracks which one is
 * current: a new document gets a part named Score and becomes current, and closing the current one
 * leaves none current. Host() returns the process's one static HostState, and Reset replaces it
 * with a default-constructed one.
 */
#include "tessaro/model/host_state.h"

#include <algorithm>

namespace tessaro {

Document& HostState::NewDocument(const std::string& path) {
    auto doc = std::make_unique<Document>();
    int16_t number = 1;
    // One above the highest open number: with documents 1 and 3 open the new one is 4, and with
    // none open it is 1.
    for (const auto& d : documents) number = std::max<int16_t>(number, static_cast<int16_t>(d->number + 1));
    doc->number = number;
    doc->path = path;
    doc->parts.push_back(Part{0, "Score", {}});
    documents.push_back(std::move(doc));
    currentDocument = number;
    return *documents.back();
}

void HostState::CloseDocument(int16_t number) {
    std::erase_if(documents, [number](const std::unique_ptr<Document>& d) { return d->number == number; });
    if (currentDocument == number) currentDocument = 0;
}

Document* HostState::Current() { return Find(currentDocument); }

Document* HostState::Find(int16_t number) {
    for (auto& d : documents)
        if (d->number == number) return d.get();
    return nullptr;
}

int HostState::CallCount(const std::string& service) const {
    return static_cast<int>(std::count_if(calls.begin(), calls.end(), [&](const ServiceCall& c) { return c.name == service; }));
}

void HostState::Reset() { *this = HostState(); }

HostState& Host() {
    static HostState host;
    return host;
}

}  // namespace tessaro
