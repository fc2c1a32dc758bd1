// Version adaptation, the load work-arounds and the preference hand-over, seen
// from what the substitute host received.
#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "framework/framework.h"
#include "host/host_calls.h"
#include "host/host_records.h"
#include "records_fixture.h"

namespace {

using records_test::HostTest;
using tc::FRAMEWORK_VERSION;
using tc::Tag;
using tessaro::Host;
using tessaro::MakeRecordId;

// In the table below, this tag is adapted with the same sizes and versions as the system tag.
constexpr uint32_t kSystemAlt = 0x4F025353;
// These texts are compared exactly against what the host's alert received.
constexpr const char* kTextWarning = "Warning to plug-in developer: QDTTextBlock2004 used with wrong version parameter";
constexpr const char* kGfholdWarning = "Warning to plug-in developer: QDTGfhold2004 used with wrong version parameter";
constexpr const char* kShapeWarning =
    "Warning to plug-in developer: QDTShapeExpression2004 used with wrong version parameter";

// Describes one load call: the tag, the caller's size and version, and the version the host must
// receive.
struct VersionRow {
    uint32_t tag;
    int32_t size;
    uint32_t callerVersion;
    uint32_t hostVersion;
    const char* warning;  // null: none
};

// The host's version depends on both the caller's size and version. For example, a 24-byte measure
// from the framework goes out as 0x09000000. A 26-byte one from 0x09000000 to 0x0A000000 goes out
// as 0x0A000000, and a 25-byte one passes unchanged. A 26-byte text block from 0x08000000 to
// 0x08FFFFFF becomes 0x09000000 and warns. The shape tag at 12 bytes is lowered from 0x08000001 to
// 0x08000000.
const VersionRow kVersionRows[] = {
    {Tag("SMOS"), 24, FRAMEWORK_VERSION, 0x09000000, nullptr},
    {Tag("SMOS"), 26, FRAMEWORK_VERSION, FRAMEWORK_VERSION, nullptr},
    {Tag("SMOS"), 26, 0x09000000, 0x0A000000, nullptr},
    {Tag("SMOS"), 26, 0x09FFFFFF, 0x0A000000, nullptr},
    {Tag("SMOS"), 26, 0x0A000000, 0x0A000000, nullptr},
    {Tag("SMOS"), 25, 0x01000000, 0x01000000, nullptr},
    {Tag("SSOS"), 22, FRAMEWORK_VERSION, 0x05000000, nullptr},
    {kSystemAlt, 22, 0x01000000, 0x05000000, nullptr},
    {Tag("SSOS"), 24, 0x05FFFFFF, 0x06000000, nullptr},
    {kSystemAlt, 24, 0x06000000, 0x06000000, nullptr},
    {Tag("SSOS"), 28, 0x09000000, 0x0A000000, nullptr},
    {kSystemAlt, 28, 0x09FFFFFF, 0x0A000000, nullptr},
    {Tag("SSOS"), 28, FRAMEWORK_VERSION, FRAMEWORK_VERSION, nullptr},
    {Tag("SIOS"), 66, FRAMEWORK_VERSION, 0x05000000, nullptr},
    {Tag("SIOS"), 102, 0x01000000, 0x08000000, nullptr},
    {Tag("SIOS"), 114, 0x07000000, 0x07000000, nullptr},
    {Tag("XTOS"), 48, FRAMEWORK_VERSION, 0x08000000, nullptr},
    {Tag("XTOS"), 48, 0x07000000, 0x07000000, nullptr},
    {Tag("XTOS"), 26, 0x08000000, 0x09000000, kTextWarning},
    {Tag("XTOS"), 26, 0x08FFFFFF, 0x09000000, kTextWarning},
    {Tag("XTOS"), 26, 0x09000000, 0x09000000, nullptr},
    {Tag("XTOS"), 26, FRAMEWORK_VERSION, FRAMEWORK_VERSION, nullptr},
    {Tag("FGDS"), 12, FRAMEWORK_VERSION, 0x08000000, nullptr},
    {Tag("FGDS"), 10, 0x05000000, 0x09000000, kGfholdWarning},
    {Tag("FGDS"), 10, 0x09000000, 0x09000000, nullptr},
    {Tag("ODto"), 12, 0x08000001, 0x08000000, nullptr},
    {Tag("ODto"), 34, 0x08000000, 0x09000000, kShapeWarning},
    {Tag("YDOS"), 24, 0x01000000, 0x01000000, nullptr},
};

class RecordCalls : public HostTest {};

TEST_F(RecordCalls, LoadHandsTheHostTheVersionThatMatchesTheCallersLayout) {
    for (const VersionRow& row : kVersionRows) {
        // The tag and version print in hex and the size in decimal, which identifies the failing
        // row.
        SCOPED_TRACE(testing::Message() << std::hex << "tag " << row.tag << " size " << std::dec << row.size
                                        << " version " << std::hex << row.callerVersion);
        // Clearing the alerts on each row keeps each row's warning count separate.
        Host().alerts.clear();
        std::vector<unsigned char> buffer(static_cast<std::size_t>(row.size));
        auto id = MakeRecordId(1);
        int32_t size = row.size;
        // Only the version the host received is checked here, not the call's result.
        tc::TX_LoadQData(row.tag, id.data(), buffer.data(), &size, row.callerVersion);
        EXPECT_EQ(LastCall("TX_LoadQData").version, row.hostVersion);
        if (row.warning == nullptr) {
            EXPECT_TRUE(Host().alerts.empty());
        } else {
            ASSERT_EQ(Host().alerts.size(), 1u);
            EXPECT_EQ(Host().alerts[0].text, row.warning);
        }
    }
}

// The warning is shown on every call, not once. Each alert call goes to the host with
// FRAMEWORK_VERSION, whatever the caller's version was.
TEST_F(RecordCalls, WarningIsShownOnEveryCallThroughTheHostAlertWithTheFrameworkVersion) {
    unsigned char buffer[26] = {};
    auto id = MakeRecordId(1);
    for (int i = 0; i < 2; ++i) {
        int32_t size = 26;
        tc::TX_LoadQData(Tag("XTOS"), id.data(), buffer, &size, 0x08000000);
    }
    tc::TX_SaveQData(Tag("XTOS"), id.data(), buffer, 26, 0x08000000);
    // The two loads and the one save each raise one alert, for three in all.
    ASSERT_EQ(Host().alerts.size(), 3u);
    for (const auto& call : Host().calls)
        if (call.name == "TX_AlertMessage") {
            EXPECT_EQ(call.version, FRAMEWORK_VERSION);
        }
    // Saves are adapted like loads: 26 bytes at 0x08000000 go out as 0x09000000.
    EXPECT_EQ(LastCall("TX_SaveQData").version, 0x09000000u);
}

TEST_F(RecordCalls, EveryCallButDeleteAdaptsTheVersionAndASizeOfZeroChangesNothing) {
    unsigned char buffer[66] = {};
    auto id = MakeRecordId(1);
    // A 66-byte record from the framework goes out as 0x05000000 on save, the same as on load.
    tc::TX_SaveQData(Tag("SIOS"), id.data(), buffer, 66, FRAMEWORK_VERSION);
    EXPECT_EQ(LastCall("TX_SaveQData").version, 0x05000000u);
    id = MakeRecordId(-1);
    // The -1 item asks the host to assign a number. The same id block is then used for next and
    // previous.
    tc::TX_CreateQData(Tag("SIOS"), id.data(), buffer, 66, FRAMEWORK_VERSION);
    EXPECT_EQ(LastCall("TX_CreateQData").version, 0x05000000u);
    tc::TX_NextQData(Tag("SIOS"), id.data(), buffer, 66, FRAMEWORK_VERSION);
    EXPECT_EQ(LastCall("TX_NextQData").version, 0x05000000u);
    // Here the 102-byte size picks 0x08000000, as in the table's 102-byte row.
    tc::TX_PreviousQData(Tag("SIOS"), id.data(), buffer, 102, FRAMEWORK_VERSION);
    EXPECT_EQ(LastCall("TX_PreviousQData").version, 0x08000000u);

    // Delete carries no buffer, so its version passes through unchanged.
    tc::TX_DeleteQData(Tag("SIOS"), id.data(), 0x01000000);
    EXPECT_EQ(LastCall("TX_DeleteQData").version, 0x01000000u);

    Host().alerts.clear();
    // A size of 0 with no buffer skips adaptation and the warning, even for a text block at a
    // version that warns at 26 bytes.
    int32_t size = 0;
    tc::TX_LoadQData(Tag("XTOS"), id.data(), nullptr, &size, 0x01000000);
    EXPECT_EQ(LastCall("TX_LoadQData").version, 0x01000000u);
    tc::TX_NextQData(Tag("SMOS"), id.data(), nullptr, 0, 0x01000000);
    EXPECT_EQ(LastCall("TX_NextQData").version, 0x01000000u);
    EXPECT_TRUE(Host().alerts.empty());
}

TEST_F(RecordCalls, SizeQueryAndShortRecords) {
    Place(Tag("TDOS"), 3, 0, 40, 0x5A);
    auto id = MakeRecordId(3);
    int32_t size = 0;
    // A null buffer with size 0 asks for the size: the call returns 1 and sets size to the
    // record's 40 bytes.
    EXPECT_EQ(tc::TX_LoadQData(Tag("TDOS"), id.data(), nullptr, &size, FRAMEWORK_VERSION), 1);
    EXPECT_EQ(size, 40);

    // A record shorter than the caller's layout: only its bytes arrive.
    Place(Tag("SIOS"), 2, 0, 10, 0x5A);
    id = MakeRecordId(2);
    // The buffer is larger than the record, and its 0xEE fill shows which bytes were written.
    std::array<unsigned char, 114> buffer;
    buffer.fill(0xEE);
    size = 114;
    EXPECT_EQ(tc::TX_LoadQData(Tag("SIOS"), id.data(), buffer.data(), &size, FRAMEWORK_VERSION), 1);
    // Size becomes the record's 10 bytes, and byte 10 keeps its fill.
    EXPECT_EQ(size, 10);
    EXPECT_EQ(buffer[9], 0x5A);
    EXPECT_EQ(buffer[10], 0xEE);

    id = MakeRecordId(9);
    size = 0;
    // A missing record returns 0 to the size query.
    EXPECT_EQ(tc::TX_LoadQData(Tag("TDOS"), id.data(), nullptr, &size, FRAMEWORK_VERSION), 0);
}

// A tag whose buffer is cleared before the load, and the number of bytes cleared.
struct ZeroedRow {
    uint32_t tag;
    std::size_t span;
};

TEST_F(RecordCalls, ZeroedBufferTagsCountDataDeliveredWithAZeroAnswerAsSuccess) {
    for (ZeroedRow row : {ZeroedRow{0x4F044958, 48}, ZeroedRow{0x4F096649, 108}}) {
        SCOPED_TRACE(testing::Message() << std::hex << row.tag);
        const auto size0 = static_cast<int32_t>(row.span);
        // Four spare bytes past the span show that clearing stops at the span.
        std::vector<unsigned char> buffer(row.span + 4);

        // Data delivered, zero answered: success.
        store().Put(row.tag, MakeRecordId(1), [&] {
            tessaro::RecordBytes b(row.span, 0);
            b[row.span - 1] = 7;
            return b;
        }());
        store().AnswerZeroAfterDelivery(row.tag, MakeRecordId(1));
        auto id = MakeRecordId(1);
        int32_t size = size0;
        std::fill(buffer.begin(), buffer.end(), 0xAA);
        // Delivered data counts as success even though the host answered 0.
        EXPECT_EQ(tc::TX_LoadQData(row.tag, id.data(), buffer.data(), &size, FRAMEWORK_VERSION), 1);

        // Nothing delivered, zero answered: the stale buffer does not count; it was cleared first.
        id = MakeRecordId(2);
        size = size0;
        std::fill(buffer.begin(), buffer.end(), 0xAA);
        // Item 2 is absent. The span is cleared first, so the 0xAA fill cannot pass for data, and
        // the call fails.
        EXPECT_EQ(tc::TX_LoadQData(row.tag, id.data(), buffer.data(), &size, FRAMEWORK_VERSION), 0);
        EXPECT_TRUE(std::all_of(buffer.begin(), buffer.begin() + size0, [](unsigned char b) { return b == 0; }));
        // The byte just past the span keeps its fill.
        EXPECT_EQ(buffer[row.span], 0xAA);

        // A caller whose layout is smaller than the cleared span: only its own bytes are cleared.
        std::vector<unsigned char> small(20, 0xAA);
        size = 20;
        // The 20-byte buffer is exactly the caller's size. Only those 20 bytes are cleared, not
        // the whole span.
        EXPECT_EQ(tc::TX_LoadQData(row.tag, id.data(), small.data(), &size, FRAMEWORK_VERSION), 0);
        EXPECT_TRUE(std::all_of(small.begin(), small.end(), [](unsigned char b) { return b == 0; }));

        // Zero bytes delivered with a zero answer: failure.
        store().Put(row.tag, MakeRecordId(3), tessaro::RecordBytes(row.span, 0));
        store().AnswerZeroAfterDelivery(row.tag, MakeRecordId(3));
        id = MakeRecordId(3);
        size = size0;
        EXPECT_EQ(tc::TX_LoadQData(row.tag, id.data(), buffer.data(), &size, FRAMEWORK_VERSION), 0);

        // A plain success asks the host a second time and returns that answer.
        Place(row.tag, 4, 0, row.span, 0x33);
        id = MakeRecordId(4);
        size = size0;
        const auto before = store().CallsOf("TX_LoadQData").size();
        EXPECT_EQ(tc::TX_LoadQData(row.tag, id.data(), buffer.data(), &size, FRAMEWORK_VERSION), 1);
        // A plain success makes two host load calls, and the result is the second answer.
        EXPECT_EQ(store().CallsOf("TX_LoadQData").size(), before + 2);
        EXPECT_EQ(buffer[0], 0x33);
    }
}

TEST_F(RecordCalls, MissingDSOSRecordStandsAsAnEmpty66ByteRecordWhenItsDStoExists) {
    // Places a 12-byte probe record at item 5, incident 0. The sixth argument matches the last
    // part of the id below.
    Place(Tag("DSto"), 5, 0, 12, 0x11, 0x01020304);
    // The caller asks for the DSOS record at item 5, incident 3, and no DSOS record exists there.
    auto id = MakeRecordId(5, 3, 0x01020304);
    std::array<unsigned char, 100> buffer;
    buffer.fill(0xAA);
    int32_t size = 100;
    EXPECT_EQ(tc::TX_LoadQData(Tag("DSOS"), id.data(), buffer.data(), &size, FRAMEWORK_VERSION), 1);
    // The load succeeds, the first 66 bytes are cleared, and the caller's size of 100 is left as
    // it was.
    EXPECT_EQ(size, 100);
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.begin() + 66, [](unsigned char b) { return b == 0; }));
    EXPECT_EQ(buffer[66], 0xAA);
    // The last host load was the probe. It used the probe tag, the same id with the incident set
    // to 0, 12 bytes, and an unadapted version.
    const auto& probe = LastCall("TX_LoadQData");
    EXPECT_EQ(probe.tag, Tag("DSto"));
    EXPECT_EQ(probe.id, MakeRecordId(5, 0, 0x01020304));
    EXPECT_EQ(probe.size, 12);
    EXPECT_EQ(probe.version, FRAMEWORK_VERSION);
    EXPECT_EQ(id, MakeRecordId(5, 3, 0x01020304));  // the caller's block is untouched

    size = 0;
    EXPECT_EQ(tc::TX_LoadQData(Tag("DSOS"), id.data(), nullptr, &size, FRAMEWORK_VERSION), 1);
    EXPECT_EQ(size, 66);

    // A buffer smaller than 66 bytes is cleared only as far as the caller's size.
    std::array<unsigned char, 20> small;
    small.fill(0xAA);
    size = 16;
    EXPECT_EQ(tc::TX_LoadQData(Tag("DSOS"), id.data(), small.data(), &size, FRAMEWORK_VERSION), 1);
    // Only bytes 0 to 15 are cleared, matching the caller's size of 16.
    EXPECT_EQ(small[15], 0);
    EXPECT_EQ(small[16], 0xAA);

    id = MakeRecordId(6, 3);
    size = 0;
    // Item 6 has no probe record, so the query fails.
    EXPECT_EQ(tc::TX_LoadQData(Tag("DSOS"), id.data(), nullptr, &size, FRAMEWORK_VERSION), 0);

    // A DSOS record the host has is delivered as it is, the host asked a
    // second time with the same arguments, as for the other work-around tags.
    Place(Tag("DSOS"), 6, 3, 30, 0x44);
    size = 100;
    const auto before = store().CallsOf("TX_LoadQData").size();
    EXPECT_EQ(tc::TX_LoadQData(Tag("DSOS"), id.data(), buffer.data(), &size, FRAMEWORK_VERSION), 1);
    EXPECT_EQ(size, 30);
    EXPECT_EQ(buffer[0], 0x44);
    const auto calls = store().CallsOf("TX_LoadQData");
    ASSERT_EQ(calls.size(), before + 2);
    // Both host calls used the DSOS tag and the caller's id.
    for (std::size_t i = before; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].tag, Tag("DSOS"));
        EXPECT_EQ(calls[i].id, MakeRecordId(6, 3));
    }
}

// "LPfp" is a preference structure: from version 8 on it never reaches the host.
TEST_F(RecordCalls, PreferenceTagsGoToTheHostOnlyForCallersOlderThanVersion8) {
    constexpr uint32_t kPlaybackPrefs = 0x7066504C;
    unsigned char prefs[14] = {};
    auto id = MakeRecordId(0);
    auto savesOfPrefsTag = [&] {
        auto calls = store().CallsOf("TX_SaveQData");
        return std::count_if(calls.begin(), calls.end(), [&](const auto& c) { return c.tag == kPlaybackPrefs; });
    };

    // A version below 0x08000000 saves through to the host unchanged.
    tc::TX_SaveQData(kPlaybackPrefs, id.data(), prefs, 14, 0x07FFFFFF);
    EXPECT_EQ(savesOfPrefsTag(), 1);
    EXPECT_EQ(LastCall("TX_SaveQData").version, 0x07FFFFFFu);

    tc::TX_SaveQData(kPlaybackPrefs, id.data(), prefs, 14, 0x08000000);
    tc::TX_SaveQData(kPlaybackPrefs, id.data(), prefs, 14, FRAMEWORK_VERSION);
    // The saves at 0x08000000 and at the framework version were not forwarded, so the count is
    // still 1.
    EXPECT_EQ(savesOfPrefsTag(), 1);

    int32_t size = 14;
    tc::TX_LoadQData(kPlaybackPrefs, id.data(), prefs, &size, 0x01000000);
    // No host load is made for this tag, even for a caller at 0x01000000.
    for (const auto& call : store().CallsOf("TX_LoadQData")) EXPECT_NE(call.tag, kPlaybackPrefs);
}

// From a framework object to what the host saw.
TEST_F(RecordCalls, FrameworkRecordsOfAdaptedTagsHandTheirOwnVersionThrough) {
    struct Row {
        tc::__TCNoInciOther* object;
        uint32_t hostVersion;
        bool warns;
    };
    tc::TCMeasure measure(FRAMEWORK_VERSION);
    tc::TCStaffSystem system(FRAMEWORK_VERSION);
    tc::TCTextBlock text(FRAMEWORK_VERSION);
    tc::TCStaff staff(FRAMEWORK_VERSION);
    // Objects carry their own version. The old text block goes out as 0x09000000 and warns, while
    // the old measure goes out as 0x0A000000 without a warning.
    tc::TCTextBlock oldText(0x08000000);
    tc::TCMeasure oldMeasure(0x09000000);
    for (Row row : {Row{&measure, FRAMEWORK_VERSION, false}, Row{&system, FRAMEWORK_VERSION, false},
                    Row{&text, FRAMEWORK_VERSION, false}, Row{&staff, FRAMEWORK_VERSION, false},
                    Row{&oldText, 0x09000000, true}, Row{&oldMeasure, 0x0A000000, false}}) {
        SCOPED_TRACE(row.object->ClassName());
        Host().alerts.clear();
        // Places a record of the object's tag and data size at item 1, so Load(1) finds it.
        Place(row.object->Tag(), 1, 0, static_cast<std::size_t>(row.object->DataSize()));
        EXPECT_TRUE(row.object->Load(1));
        EXPECT_EQ(LastCall("TX_LoadQData").version, row.hostVersion);
        EXPECT_TRUE(row.object->Save());
        EXPECT_EQ(LastCall("TX_SaveQData").version, row.hostVersion);
        // Two alerts means one from Load and one from Save.
        EXPECT_EQ(Host().alerts.size(), row.warns ? 2u : 0u);
    }
}

}  // namespace
