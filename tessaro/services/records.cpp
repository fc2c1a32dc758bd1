// Records by tag and identifier block, in the current document's record store.
// Every call is logged with what arrived (tag, identifier, size, version).
#include <cstring>

#include "tessaro/services/document_records.h"
#include "tessaro/services/service.h"

using tessaro::Host;
using tessaro::RecordCall;
using tessaro::RecordId;
using tessaro::RecordStore;

namespace {

// Copies the fixed-size identifier block so the log keeps what arrived even if the caller reuses
// its memory. A null pointer leaves the copy value-initialized.
RecordId Copy(const void* id) {
    RecordId out{};
    if (id != nullptr) std::memcpy(out.data(), id, out.size());
    return out;
}

// Runs `op` on the current document's store and logs the call; without a
// document or an identifier block the call fails.
template <class Op>
int32_t WithStore(const char* service, uint32_t tag, const void* id, const void* buffer, int32_t size,
                  uint32_t version, Op op) {
    // Record runs even without a document, so the host's plain call log sees every call. The
    // store's own log only gets calls made while a document is current.
    Host().Record(service, version);
    tessaro::Document* doc = Host().Current();
    if (doc == nullptr) return 0;
    // The log takes the size the caller sent and only whether a buffer came, not its contents;
    // result starts at 0.
    RecordCall call{service, tag, Copy(id), size, buffer != nullptr, version, 0};
    // A null identifier skips the store operation, but the call is still logged, with result 0.
    call.result = id != nullptr ? op(doc->records) : int16_t{0};
    doc->records.calls.push_back(call);
    return call.result;
}

}  // namespace

extern "C" {

TX_EXPORT int32_t TX_STDCALL TX_LoadQData(uint32_t tag, void* id, void* buffer, int32_t* size, uint32_t version) {
    // The size is read before the load runs, so the log shows what the caller offered rather than
    // anything the load may report back.
    return WithStore("TX_LoadQData", tag, id, buffer, size != nullptr ? *size : 0, version, [&](RecordStore& store) {
        // The current staff settings are derived from the staff's records at that position.
        if (tag == tessaro::records::kCurrentStaffSpec)
            return tessaro::records::LoadCurrentStaffSpec(store, static_cast<const unsigned char*>(id), buffer, size);
        // Every other tag, the staff record itself included, is loaded from the store as is.
        return store.Load(tag, static_cast<const unsigned char*>(id), buffer, size);
    });
}

TX_EXPORT int32_t TX_STDCALL TX_SaveQData(uint32_t tag, void* id, void* buffer, int32_t size, uint32_t version) {
    return WithStore("TX_SaveQData", tag, id, buffer, size, version, [&](RecordStore& store) {
        return store.Save(tag, static_cast<const unsigned char*>(id), buffer, size);
    });
}

TX_EXPORT int32_t TX_STDCALL TX_CreateQData(uint32_t tag, void* id, void* buffer, int32_t size, uint32_t version) {
    return WithStore("TX_CreateQData", tag, id, buffer, size, version, [&](RecordStore& store) {
        // Create, Previous and Next hand the store a writable identifier; Load, Save and Delete
        // hand it a read-only one.
        return store.Create(tag, static_cast<unsigned char*>(id), buffer, size);
    });
}

TX_EXPORT int32_t TX_STDCALL TX_DeleteQData(uint32_t tag, void* id, uint32_t version) {
    return WithStore("TX_DeleteQData", tag, id, nullptr, 0, version, [&](RecordStore& store) {
        // A deletion is logged with size 0 and no buffer, since it carries neither.
        return store.Delete(tag, static_cast<const unsigned char*>(id));
    });
}

TX_EXPORT int32_t TX_STDCALL TX_PreviousQData(uint32_t tag, void* id, void* buffer, int32_t size, uint32_t version) {
    return WithStore("TX_PreviousQData", tag, id, buffer, size, version, [&](RecordStore& store) {
        // The buffer size goes by value here, unlike Load, which passes the caller's size pointer.
        return store.Previous(tag, static_cast<unsigned char*>(id), buffer, size);
    });
}

TX_EXPORT int32_t TX_STDCALL TX_NextQData(uint32_t tag, void* id, void* buffer, int32_t size, uint32_t version) {
    return WithStore("TX_NextQData", tag, id, buffer, size, version, [&](RecordStore& store) {
        return store.Next(tag, static_cast<unsigned char*>(id), buffer, size);
    });
}

}  // extern "C"

// Each check stops the build if an export's signature differs from the call table's entry of that
// name.
TESSARO_SERVICE_CHECK(TX_LoadQData);
TESSARO_SERVICE_CHECK(TX_SaveQData);
TESSARO_SERVICE_CHECK(TX_CreateQData);
TESSARO_SERVICE_CHECK(TX_DeleteQData);
TESSARO_SERVICE_CHECK(TX_PreviousQData);
TESSARO_SERVICE_CHECK(TX_NextQData);
