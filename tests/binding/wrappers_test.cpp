// The wrappers that do more than forward: the edit bracket and its depth,
// showing and hiding a dialog control, and chord analysis's version floor.
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "host/binding.h"
#include "host/host_calls.h"
#include "platform/standin_control.h"
#include "tests/binding/fresh_process.h"

namespace {

using namespace bindingtest;
using tc::FRAMEWORK_VERSION;

// ---- Edit bracket ----

enum class EditOp { Start, End, Cancel };

// One wrapper call and what must hold after it: its result, the total number of calls the fake
// host has logged, and the edit depth. Only edit calls are made in these children, so the log
// total counts start, end and cancel calls.
struct EditStep {
    EditOp op;
    long long result;
    std::size_t hostCallsAfter;  // start, end and cancel calls the host has received
    int32_t depthAfter;
};

struct EditCase {
    const char* what;
    // nullopt means no fake host is loaded into the child at all.
    std::optional<FakeHostKind> host;
    int32_t initialDepth;
    std::vector<EditStep> steps;
};

// Raw answers of the fake host: a start gives a 32-bit value whole, an end
// its low 16 bits (2), a cancel a 32-bit value whole.
constexpr uint64_t kStartAnswer = 0x12345678;
constexpr uint64_t kEndAnswer = 0x00010002;
// Distinct from the start answer, so a wrong routing between cancel and start would show up in the
// results.
constexpr uint64_t kCancelAnswer = 0xCAFE;

TEST(EditBracket, DepthDecidesWhetherEndAndCancelReachTheHost) {
    using enum EditOp;
    // The rows follow one rule. A start always raises the depth and asks the host when it can. An
    // end or cancel reaches the host only while the depth is above zero; otherwise an end returns
    // 1 and a cancel returns 0. In "a negative depth" the start moves -3 to -2 and calls the host,
    // but the end at -2 still counts as no edit open. With the Empty host an end at depth 2
    // returns 0 and lowers the depth to 1 without a host call.
    const EditCase cases[] = {
        {"end or cancel with no edit open", FakeHostKind::Tessaro, 0,
         {{End, 1, 0, 0}, {Cancel, 0, 0, 0}, {End, 1, 0, 0}}},
        {"one start, then two ends", FakeHostKind::Tessaro, 0,
         {{Start, kStartAnswer, 1, 1}, {End, 2, 2, 0}, {End, 1, 2, 0}}},
        {"nested starts closed by cancel and end", FakeHostKind::Tessaro, 0,
         {{Start, kStartAnswer, 1, 1},
          {Start, kStartAnswer, 2, 2},
          {Cancel, kCancelAnswer, 3, 1},
          {End, 2, 4, 0},
          {End, 1, 4, 0},
          {Cancel, 0, 4, 0}}},
        {"a negative depth counts as no edit open", FakeHostKind::Tessaro, -3,
         {{End, 1, 0, -3}, {Cancel, 0, 0, -3}, {Start, kStartAnswer, 1, -2}, {End, 1, 1, -2}}},
        {"host without the start call still counts the start", FakeHostKind::NoStartEdit, 0,
         {{Start, 0, 0, 1}, {End, 2, 1, 0}, {End, 1, 1, 0}}},
        {"host without any edit call", FakeHostKind::Empty, 0,
         {{Start, 0, 0, 1}, {Start, 0, 0, 2}, {End, 0, 0, 1}, {Cancel, 0, 0, 0}, {End, 1, 0, 0}, {Cancel, 0, 0, 0}}},
        {"no host at all", std::nullopt, 0, {{Start, 0, 0, 1}, {End, 0, 0, 0}, {End, 1, 0, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own child so that the binding's kept lookups belong to this case's
        // host, or to no host.
        InFreshProcess([&c] {
            std::optional<FakeHost> host;
            if (c.host) {
                host = FakeHost::Load(*c.host);
                host->SetResult("TX_StartTessaroEdit", kStartAnswer);
                host->SetResult("TX_EndTessaroEdit", kEndAnswer);
                host->SetResult("TX_CancelTessaroEdit", kCancelAnswer);
            }
            // Static, so its address is fixed and can be compared with the slot the host logged at
            // the end of the case.
            static const char name[] = "Plug-in Edit";
            // The depth is a global; setting it directly lets a case begin at a negative or
            // nonzero depth.
            tc::_TessaroEditDepth = c.initialDepth;
            int stepIndex = 0;
            for (const auto& step : c.steps) {
                SCOPED_TRACE("step " + std::to_string(stepIndex++));
                long long result = 0;
                switch (step.op) {
                    case EditOp::Start:
                        // Start and cancel return 32-bit values and end returns a 16-bit one; all
                        // are widened into one long long so each can be compared with the row's
                        // result.
                        result = static_cast<long long>(tc::TX_StartTessaroEdit(name, FRAMEWORK_VERSION));
                        break;
                    case EditOp::End: result = tc::TX_EndTessaroEdit(FRAMEWORK_VERSION); break;
                    case EditOp::Cancel:
                        result = static_cast<long long>(tc::TX_CancelTessaroEdit(FRAMEWORK_VERSION));
                        break;
                }
                EXPECT_EQ(result, step.result);
                EXPECT_EQ(tc::_TessaroEditDepth, step.depthAfter);
                if (host) {
                    EXPECT_EQ(host->Calls().size(), step.hostCallsAfter);
                }
            }
            if (host) {
                // Each start that reached the host passed one slot, the name's address; the
                // version is not among the slots.
                for (const auto& call : host->Calls("TX_StartTessaroEdit"))
                    EXPECT_EQ(Slots(call), std::vector<uint64_t>{reinterpret_cast<uintptr_t>(name)});
            }
        });
    }
}

// ---- Showing and hiding a dialog control ----

struct ShowHideStep {
    uint32_t version;
    // Doubles as the HWND given to StandinControlVisibility.
    uintptr_t dialog;
    int control;
    int16_t show;
    bool forwarded;      // the host's call was used, else the platform's
    uintptr_t result;
    int visibilityAfter;  // StandinControlVisibility: 1 shown, 0 hidden, -1 untouched
};

struct ShowHideCase {
    const char* what;
    FakeHostKind host;
    std::vector<ShowHideStep> steps;
};

constexpr uintptr_t kShowHideAnswer = 0x55;

// 0x0B01FFFF is the highest 11.1 value and 0x0B020000 the first value that is forwarded. With the
// Empty host even 0xFFFFFFFF falls back to the platform. On the platform path the result is the
// previous state: 0 for a control not yet shown, then 1 when hiding it after a show. Any nonzero
// show, such as 2 or -1, shows the control.
TEST(ShowHideDlgItem, CallersUpTo11_1AndHostsWithoutTheCallUseThePlatform) {
    const ShowHideCase cases[] = {
        {"host with the call",
         FakeHostKind::Tessaro,
         {
             // Version 11.1 never reaches the host; ShowWindow answers with the previous state.
             {0x0B01FFFF, 0x100, 5, 1, false, 0, 1},
             {0x0B01FFFF, 0x100, 5, 0, false, 1, 0},
             {0x09000000, 0x100, 7, -1, false, 0, 1},
             // 11.2 and later forward to the host, leaving the control to it.
             {0x0B020000, 0x100, 6, 1, true, kShowHideAnswer, -1},
             {0x0F000200, 0x100, 6, 0, true, kShowHideAnswer, -1},
         }},
        {"host without the call",
         FakeHostKind::Empty,
         {
             {0x0F000200, 0x200, 1, 2, false, 0, 1},
             {0x0F000200, 0x200, 1, 0, false, 1, 0},
             {0xFFFFFFFF, 0x200, 2, 1, false, 0, 1},
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        InFreshProcess([&c] {
            FakeHost host = FakeHost::Load(c.host);
            host.SetResult("TX_ShowHideDlgItem", kShowHideAnswer);
            int stepIndex = 0;
            for (const auto& step : c.steps) {
                SCOPED_TRACE("step " + std::to_string(stepIndex++));
                // Counted before the call, so the check below sees whether this step added exactly
                // one call.
                std::size_t before = host.Calls("TX_ShowHideDlgItem").size();
                EXPECT_EQ(tc::TX_ShowHideDlgItem(step.dialog, static_cast<uintptr_t>(step.control), step.show,
                                                 step.version),
                          step.result);
                auto calls = host.Calls("TX_ShowHideDlgItem");
                // ASSERT rather than EXPECT, so calls.back() is never read when the expected call
                // is missing.
                ASSERT_EQ(calls.size(), before + (step.forwarded ? 1 : 0));
                if (step.forwarded) {
                    EXPECT_EQ(Slots(calls.back()),
                              (std::vector<uint64_t>{step.dialog, static_cast<uint64_t>(step.control),
                                                     static_cast<uint32_t>(int32_t{step.show})}));
                    EXPECT_EQ(calls.back().version, step.version);
                }
                EXPECT_EQ(StandinControlVisibility(reinterpret_cast<HWND>(step.dialog), step.control),
                          step.visibilityAfter);
            }
            // After all steps the service name has been looked up exactly once, however many calls
            // used the platform path.
            EXPECT_EQ(StandinProcLookups("TX_ShowHideDlgItem"), 1);
        });
    }
}

// ---- Chord analysis ----

TEST(AnalyzeChord, VersionsBefore11AreRaisedTo11) {
    struct Case {
        uint32_t given;
        uint32_t handed;
    };
    // Any version below 0x0B000000 is handed on as 0x0B000000; 0x0AFFFFFF is the edge case. Higher
    // versions, including 0x0B000001, pass unchanged.
    static constexpr Case cases[] = {
        {0x00000000, 0x0B000000}, {0x09000000, 0x0B000000}, {0x0AFFFFFF, 0x0B000000},
        {0x0B000000, 0x0B000000}, {0x0B000001, 0x0B000001}, {0x0F000200, 0x0F000200},
    };
    InFreshProcess([] {
        FakeHost host = FakeHost::Load(FakeHostKind::Tessaro);
        // Only the low 16 bits, 0x8001, count as the result; read as a signed 16-bit value they
        // give -32767.
        host.SetResult("TX_AnalyzeChord", 0x00018001);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.given);
            EXPECT_EQ(tc::TX_AnalyzeChord(1, 2, 3, c.given), -32767);
            auto calls = host.Calls("TX_AnalyzeChord");
            ASSERT_FALSE(calls.empty());
            EXPECT_EQ(calls.back().version, c.handed);
            EXPECT_EQ(Slots(calls.back()), (std::vector<uint64_t>{1, 2, 3}));
        }
    });
    // A second child, because the first already kept its lookup of the Tessaro host.
    InFreshProcess([] {
        FakeHost::Load(FakeHostKind::Empty);
        // With no such service, the wrapper returns 0 for every version.
        for (const auto& c : cases) EXPECT_EQ(tc::TX_AnalyzeChord(1, 2, 3, c.given), 0);
    });
}

}  // namespace
