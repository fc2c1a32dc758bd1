// CopyPattern on a large score: 16 staves x 4 layers of three-note chords,
// every destination layer matching the source rhythmically. Measured against
// loading and saving the same frames, and at several score lengths, so that
// its cost per entry can be seen to stay constant.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "host/host_calls.h"
#include "plugin/pattern.h"
#include "tessaro/model/frame_memory.h"
#include "tessaro/model/frame_store.h"
#include "tessaro/model/host_state.h"
#include "tessaro/model/score_text.h"

namespace {

using tessaro::Host;

constexpr int kStaves = 16;
constexpr int kLayers = 4;
constexpr int kEntriesPerMeasure = 3;

// Every staff gets the same rhythm with its own pitches. Freed frames are
// protected as in the tests, or not: that safety costs system calls on both
// sides and would hide what the operation itself adds.
void BuildScore(int measures, bool protectFreedFrames) {
    tessaro::ResetFrames();
    if (!tessaro::SetFreedMemoryProtection(protectFreedFrames)) std::fprintf(stderr, "bench: frames still live\n");
    Host().Reset();
    tessaro::Document& doc = Host().NewDocument("bench");
    doc.AddMeasures(measures, 4096);
    for (int s = 0; s < kStaves; ++s) doc.AddStaff("Staff " + std::to_string(s + 1));
    static const char* kPitches[] = {"C4 E4 G4", "D4 F4 A4", "E4 G4 B4", "F4 A4 C5"};
    std::string error;
    for (int s = 1; s <= kStaves; ++s)
        for (int l = 0; l < kLayers; ++l) {
            std::string measure = std::string("q ") + kPitches[(s + l) % 4] + " q " + kPitches[(s + l + 1) % 4] + " h " +
                                  kPitches[(s + l + 2) % 4];
            std::string text;
            for (int m = 0; m < measures; ++m) text += (m ? " | " : "") + measure;
            if (!tessaro::SetLayerText(doc, static_cast<int16_t>(s), static_cast<int16_t>(l), 1, text, error))
                std::fprintf(stderr, "bench score: %s\n", error.c_str());
        }
}

tc::TCMusicRegion Region(int16_t firstSlot, int16_t lastSlot, int16_t measures) {
    tessaro::Region r;
    r.start = {0, firstSlot, 1, 0};
    r.end = {0, lastSlot, measures, tc::qregion::kToMeasureEnd};
    tc::QREGION record = r.ToRecord();
    return tc::TCMusicRegion(&record);
}

int64_t EntriesTouched(int measures) {
    // Each layer pair walks the source layer and one destination layer.
    return static_cast<int64_t>(measures) * kEntriesPerMeasure * kLayers * (kStaves - 1) * 2;
}

void CopyPatternIn(benchmark::State& state, tc::PITCH_OPERATIONMODE mode) {
    const int measures = static_cast<int>(state.range(0));
    BuildScore(measures, state.range(1) != 0);
    const auto original = Host().Current()->layers;
    tc::TCMusicRegion source = Region(1, 1, static_cast<int16_t>(measures));
    tc::TCMusicRegion destination = Region(2, kStaves, static_cast<int16_t>(measures));
    char message[128];
    for (auto _ : state) {
        state.PauseTiming();
        Host().Current()->layers = original;
        Host().calls.clear();
        state.ResumeTiming();
        const bool ok = tc::CopyPattern(&source, &destination, message, mode);
        if (!ok) state.SkipWithError(message);
    }
    state.SetItemsProcessed(state.iterations() * EntriesTouched(measures));
    if (tessaro::LiveFrameCount() != 0) state.SkipWithError("frames left unfreed");
}

// MERGE; the other modes under names of their own. A destination staff's
// chords are the source's own, share two pitches with them or share none,
// so DIFFERENCES both deletes and adds notes and UNISONS leaves chords
// whole, thins them or makes rests.
void BM_CopyPattern(benchmark::State& state) { CopyPatternIn(state, tc::PITCHMODE_MERGE); }
void BM_CopyPatternDifferences(benchmark::State& state) { CopyPatternIn(state, tc::PITCHMODE_DIFFERENCES); }
void BM_CopyPatternUnisons(benchmark::State& state) { CopyPatternIn(state, tc::PITCHMODE_UNISONS); }

// The same frames as CopyPattern loads and saves, held as long as it holds
// them: per layer index the source staff's frames for the whole pass, and
// each destination staff's frames loaded, saved and freed together, through
// the framework's wrappers, with nothing done in between.
void LoadAndSaveFrames(std::vector<tc::QXTGF2005a*>& sourceFrames, std::vector<tc::QXTGF2005a*>& destinationFrames) {
    constexpr uint32_t V = tc::FRAMEWORK_VERSION;
    const auto measures = static_cast<int16_t>(sourceFrames.size());
    for (int16_t layer = 0; layer < kLayers; ++layer) {
        for (int16_t m = 1; m <= measures; ++m) sourceFrames[m - 1] = tc::TX_LoadTGF(0, 1, m, layer, 1, V);
        for (int16_t slot = 2; slot <= kStaves; ++slot) {
            for (int16_t m = 1; m <= measures; ++m) destinationFrames[m - 1] = tc::TX_LoadTGF(0, slot, m, layer, 1, V);
            for (tc::QXTGF2005a* frame : destinationFrames) tc::TX_SaveTGF(frame, V);
            for (tc::QXTGF2005a* frame : destinationFrames) tc::TX_FreeTGF(frame, V);
        }
        for (tc::QXTGF2005a* frame : sourceFrames) tc::TX_FreeTGF(frame, V);
    }
}

void BM_LoadAndSaveFrames(benchmark::State& state) {
    const int measures = static_cast<int>(state.range(0));
    BuildScore(measures, state.range(1) != 0);
    const auto original = Host().Current()->layers;
    std::vector<tc::QXTGF2005a*> sourceFrames(static_cast<std::size_t>(measures));
    std::vector<tc::QXTGF2005a*> destinationFrames(static_cast<std::size_t>(measures));
    for (auto _ : state) {
        state.PauseTiming();
        Host().Current()->layers = original;
        Host().calls.clear();
        state.ResumeTiming();
        LoadAndSaveFrames(sourceFrames, destinationFrames);
    }
    state.SetItemsProcessed(state.iterations() * EntriesTouched(measures));
    if (tessaro::LiveFrameCount() != 0) state.SkipWithError("frames left unfreed");
}

// Score lengths doubling from 250 to 4000 measures (the items per second
// should stay flat across them), freed frames unprotected and protected.
void Lengths(benchmark::internal::Benchmark* b) {
    b->ArgNames({"measures", "protected"});
    for (int protectFreedFrames : {0, 1})
        for (int measures : {250, 500, 1000, 2000, 4000}) b->Args({measures, protectFreedFrames});
    b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_CopyPattern)->Apply(Lengths);
BENCHMARK(BM_CopyPatternDifferences)->Apply(Lengths);
BENCHMARK(BM_CopyPatternUnisons)->Apply(Lengths);
BENCHMARK(BM_LoadAndSaveFrames)->Apply(Lengths);

}  // namespace

BENCHMARK_MAIN();
