// decoder/decode_pipeline.cpp: CDecodePipeline, DecodeBlock's stages on several threads a few
// blocks apart.
#include "decoder/block_pipeline.h"
#include "decoder/surround_decoder.h"
#include "platform/threads.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <new>

namespace
{

using Matrix = DecoderState::Matrix;
using PlaneRow = DecoderState::PlaneRow;
using BandMatrices = std::array<Matrix, DecoderState::kBands>;

constexpr std::size_t kBlock = CSurroundDecoder::kBlockFrames;
constexpr std::size_t kPlanes = CSurroundDecoder::kPlanes;
constexpr uint32_t kMaxThreads = CDecodePipeline::kMaxThreads;
constexpr uint32_t kSlotMask = DecoderState::kHistoryBlocks - 1;

// Blocks travel in batches, so a hand-off (a counter stored, now and then a wake-up) is paid once
// per batch; the ring holds kSlots batches between the first stage and the last.
constexpr uint32_t kBatchBlocks = 16;
constexpr uint32_t kSlots = 8;
// The analysis, when it has to sleep for a free slot, sleeps until kSlack more are free than it
// needs, so the fastest stage wakes once per few batches instead of once per batch. Every other
// thread can finish every batch the analysis has published without it, so that wait always ends;
// the waits between the other stages take no slack, as a thread may run several stages and the
// batches it would wait for could need its own work first.
constexpr uint32_t kSlack = 2;
// Spins before sleeping: most waits between balanced stages end within a few microseconds.
constexpr uint32_t kSpins = 300;
constexpr uint8_t kNoThread = 0xFF;

// A count that only grows during a run, and the threads waiting for it to reach a value.
struct alignas(64) CProgress {
    std::atomic<uint32_t> value{0};
    std::atomic<uint32_t> wakeAt{std::numeric_limits<uint32_t>::max()};
    std::atomic<uint32_t> waiters{0};
    CWaitPoint point;

    void Publish(uint32_t reached) noexcept
    {
        value.store(reached);
        // Both sides use sequentially consistent operations: either this load sees a waiter's
        // target, or that waiter's own check sees the new value.
        if (reached < wakeAt.load()) { return; }
        point.Lock();
        point.WakeAll();
        point.Unlock();
    }

    // Returns once the value is at least needed; a thread that has to sleep sleeps until hoped.
    void Await(uint32_t needed, uint32_t hoped) noexcept
    {
        for (uint32_t spin = 0; spin < kSpins; ++spin) {
            if (value.load(std::memory_order_acquire) >= needed) { return; }
            PauseWhileSpinning();
        }
        point.Lock();
        waiters.fetch_add(1);
        uint32_t target = wakeAt.load();
        while (hoped < target && !wakeAt.compare_exchange_weak(target, hoped)) {}
        while (value.load() < hoped) {
            point.Wait();
        }
        if (waiters.fetch_sub(1) == 1) { wakeAt.store(std::numeric_limits<uint32_t>::max()); }
        point.Unlock();
    }
};

// One batch between the stages: its analysis subbands, steering pairs and the centre's
// accumulator at conversion, block by block. The pairs travel instead of the band matrices made
// from them: a line that crosses cores costs more than remaking the matrices on each side
// (16 pairs are 256 bytes, their matrices 1.5 KB).
struct Slot {
    std::array<std::array<double, kBlock>, kBatchBlocks> left;
    std::array<std::array<double, kBlock>, kBatchBlocks> right;
    std::array<DecoderState::BandArray, kBatchBlocks> x;
    std::array<DecoderState::BandArray, kBatchBlocks> y;
    std::array<std::array<double, kBlock>, kBatchBlocks> center;
};

// Which thread runs what in one run. Thread 0 is the caller's.
struct Plan {
    uint32_t threads;
    uint32_t analysisThread;
    uint32_t steeringThread;
    std::array<uint8_t, kPlanes> owner; // kNoThread for a plane the channel count leaves out
};

// The cost of each stage per block in nanoseconds, as bench/pipeline_bench measures them on the
// AVX2 path at 48 kHz: the threads are balanced on these. The band matrices' interpolation
// (about 95 ns) moves from the steering to every unit of synthesis, which remakes them from the
// steering pairs. The planes' synthesis runs in lane groups: the four planes of the first group
// side by side cost little more than two, a pair of neighbouring planes little more than one.
constexpr double kAnalysisCost = 660.0;
constexpr double kSteeringCost = 280.0;
constexpr double kSingleCost = 920.0;
constexpr double kPairCost = 1130.0;
constexpr double kQuadCost = 1500.0;
// What a thread takes from other cores a block, at about 200 ns a kilobyte on a Zen 3 VM: the
// subbands (1 KB) where it steers or synthesises but does not analyse, the steering pairs (256
// bytes) where it synthesises but does not steer. A plan that spreads the planes wider pays these
// once more for every thread it adds.
constexpr double kSubbandsCrossing = 200.0;
constexpr double kPairsCrossing = 50.0;

// Planes one thread synthesises together, and what they cost.
struct Unit {
    std::array<bool, kPlanes> planes;
    double cost;
};

// How the planes are cut into units: the first four planes whole and the last two (the front
// and side pairs share the wide group), neighbouring pairs, or each plane alone.
enum class Grouping { QuadAndPair, Pairs, Singles };

// The units of a grouping among the planes the channel count synthesises, largest first; a
// group with a plane left out runs as pairs, so it is cut into pairs.
uint32_t UnitsOf(Grouping grouping, int32_t outputChannels, std::array<Unit, kPlanes>& units)
{
    std::array<bool, kPlanes> used{};
    for (std::size_t p = 0; p < kPlanes; ++p) {
        used[p] = IsPlaneSynthesised(outputChannels, p);
    }
    uint32_t count = 0;
    const auto add = [&](std::size_t first, std::size_t end) {
        Unit unit{};
        std::size_t planes = 0;
        for (std::size_t p = first; p < end; ++p) {
            unit.planes[p] = used[p];
            planes += used[p] ? 1 : 0;
        }
        if (planes == 0) { return; }
        unit.cost = planes == 4 ? kQuadCost : planes == 2 ? kPairCost : kSingleCost;
        units[count++] = unit;
    };
    const bool quad = used[0] && used[1] && used[2] && used[3];
    if (grouping == Grouping::QuadAndPair && quad) {
        add(0, 4);
    } else if (grouping != Grouping::Singles) {
        add(0, 2);
        add(2, 4);
    }
    if (grouping == Grouping::Singles) {
        for (std::size_t p = 0; p < kPlanes; ++p) {
            add(p, p + 1);
        }
    } else {
        add(4, 6);
    }
    std::stable_sort(units.begin(), units.begin() + count,
                     [](const Unit& a, const Unit& b) { return a.cost > b.cost; });
    return count;
}

// What thread t takes from other cores a block for the stages it runs.
double CrossingCost(uint32_t t, bool steers, bool synthesises) noexcept
{
    double cost = 0.0;
    if (t != 0 && (steers || synthesises)) { cost += kSubbandsCrossing; }
    if (synthesises && !steers) { cost += kPairsCrossing; }
    return cost;
}

// The analysis on thread 0, the steering on steeringThread, then each unit to the thread it
// leaves least loaded, largest first, counting what a thread starts taking from other cores
// when it takes its first unit; the slowest thread's load comes back in slowest, all of them in
// total.
Plan PlanWith(uint32_t threads, int32_t outputChannels, uint32_t steeringThread, Grouping grouping,
              double& slowest, double& total) noexcept
{
    Plan plan{};
    plan.analysisThread = 0;
    plan.steeringThread = steeringThread;
    plan.owner.fill(kNoThread);
    std::array<double, kMaxThreads> load{};
    std::array<bool, kMaxThreads> synthesises{};
    load[0] += kAnalysisCost;
    load[steeringThread] += kSteeringCost + CrossingCost(steeringThread, true, false);
    std::array<Unit, kPlanes> units{};
    const uint32_t count = UnitsOf(grouping, outputChannels, units);
    for (uint32_t u = 0; u < count; ++u) {
        uint32_t least = 0;
        double leastLoad = 0.0;
        for (uint32_t t = 0; t < threads; ++t) {
            const bool steers = t == steeringThread;
            const double started =
                synthesises[t] ? 0.0
                               : CrossingCost(t, steers, true) - CrossingCost(t, steers, false);
            const double after = load[t] + units[u].cost + started;
            if (t == 0 || after < leastLoad) {
                least = t;
                leastLoad = after;
            }
        }
        load[least] = leastLoad;
        synthesises[least] = true;
        for (std::size_t p = 0; p < kPlanes; ++p) {
            if (units[u].planes[p]) { plan.owner[p] = static_cast<uint8_t>(least); }
        }
    }
    slowest = 0.0;
    total = 0.0;
    plan.threads = 1;
    for (uint32_t t = 0; t < threads; ++t) {
        slowest = std::max(slowest, load[t]);
        total += load[t];
        if (load[t] > 0.0) { plan.threads = t + 1; }
    }
    return plan;
}

// The best plan over every steering thread and grouping: the slowest thread's load decides, and a
// fifth of all the threads' load keeps a plan from buying a little speed with much more work (six
// planes alone are 6 x 920 ns against 1500 + 1130 in two groups; five planes on five threads ran
// no faster than in pairs on three, for 45 % more CPU). On a tie the earlier one.
Plan MakePlan(uint32_t threads, int32_t outputChannels) noexcept
{
    Plan best{};
    double bestLoad = 0.0;
    bool found = false;
    for (uint32_t steering = 0; steering < threads; ++steering) {
        for (const Grouping grouping :
             {Grouping::QuadAndPair, Grouping::Pairs, Grouping::Singles}) {
            double slowest = 0.0;
            double total = 0.0;
            const Plan plan = PlanWith(threads, outputChannels, steering, grouping, slowest, total);
            const double cost = slowest + 0.2 * total;
            if (!found || cost < bestLoad) {
                best = plan;
                bestLoad = cost;
                found = true;
            }
        }
    }
    return best;
}

} // namespace

struct CDecodePipeline::Runtime {
    // A thread of the pipeline and its own scratch.
    struct Worker {
        Runtime* runtime = nullptr;
        uint32_t index = 0;
        ComponentThread thread;
        alignas(64) std::array<PlaneRow, kBlock> mixed{};
        BandMatrices matrices{}; // the block's band matrices, made from the slot's pairs
    };

    // What a run does; written by the caller before it starts the run.
    struct Job {
        CDecodePipeline::Part part = nullptr; // a run of parts instead of a decode
        void* context = nullptr;
        uint32_t parts = 0;
        DecoderState* state = nullptr;
        const DecoderKernels* kernels = nullptr;
        const int32_t* input = nullptr;
        std::array<int32_t*, kPlanes> destinations{};
        uint32_t blocks = 0;
        uint32_t batches = 0;
        uint32_t firstNewest = 0; // the synthesis slot before the run's first block
        bool share = false;       // the fronts take the centre's share
        Plan plan{};
    };

    CProgress generation; // one step per run; the last one asks the workers to stop
    CProgress analysed;
    CProgress steered;
    CProgress centred;
    std::array<CProgress, kMaxThreads> done;
    std::array<Slot, kSlots> slots;
    std::array<Worker, kMaxThreads> workers;
    // Each thread works on a copy of the decoder's state of its own during a run and gives back
    // the fields its stages own at the end: threads that shared the state's cache lines (and the
    // lines the prefetchers pull in beside them) would keep taking them from each other.
    std::array<DecoderState, kMaxThreads> states;
    uint32_t started = 0; // workers running, besides the caller's
    bool stopping = false;
    Job job;

    static void WorkerMain(void* argument) noexcept;
    void RunThread(Worker& worker) noexcept;
    void AnalyseBatch(DecoderState& state, uint32_t batch, uint32_t first, uint32_t count) noexcept;
    void SteerBatch(DecoderState& state, uint32_t batch, uint32_t first, uint32_t count) noexcept;
    void SynthesiseBatch(Worker& worker, DecoderState& state, uint32_t batch, uint32_t first,
                         uint32_t count) noexcept;
    void TakeOut(uint32_t k, DecoderState& own) const noexcept;
    void GiveBack(uint32_t k, const DecoderState& own) noexcept;
    static void CopySteering(const DecoderState& from, DecoderState& to) noexcept;
    void CopyPlanes(uint32_t k, const DecoderState& from, DecoderState& to) const noexcept;
};

using Runtime = CDecodePipeline::Runtime;

void Runtime::WorkerMain(void* argument) noexcept
{
    Worker& worker = *static_cast<Worker*>(argument);
    Runtime& runtime = *worker.runtime;
    uint32_t seen = 0;
    for (;;) {
        runtime.generation.Await(seen + 1, seen + 1);
        seen = runtime.generation.value.load();
        if (runtime.stopping) { return; }
        runtime.RunThread(worker);
    }
}

void Runtime::RunThread(Worker& worker) noexcept
{
    const uint32_t k = worker.index;
    if (job.part != nullptr) {
        if (k < job.parts) { job.part(job.context, k, job.parts); }
        done[k].Publish(1);
        return;
    }
    const Plan& plan = job.plan;
    if (k >= plan.threads) {
        done[k].Publish(job.batches);
        return;
    }
    DecoderState& own = states[k]; // taken from the decoder's before the run started
    const bool analyses = plan.analysisThread == k;
    const bool steers = plan.steeringThread == k;
    const bool synthesises =
        std::any_of(plan.owner.begin(), plan.owner.end(), [k](uint8_t t) { return t == k; });
    // The analysis thread synthesises each batch after analysing the next one when another
    // thread steers: the steering then runs while it analyses instead of while it waits.
    const uint32_t lag = analyses && synthesises && !steers ? 1 : 0;
    // Once this thread has published its last batch the caller may write the next run's job.
    const uint32_t batches = job.batches;
    for (uint32_t i = 0; i < batches + lag; ++i) {
        if (i < batches) {
            const uint32_t first = i * kBatchBlocks;
            const uint32_t count = std::min(kBatchBlocks, job.blocks - first);
            if (analyses) {
                // The slot is free once every thread is done with the batch it held; this
                // thread's own lagging batch sits in another slot.
                if (i >= kSlots) {
                    const uint32_t needed = i - kSlots + 1;
                    for (uint32_t t = 0; t < plan.threads; ++t) {
                        if (t != k) { done[t].Await(needed, std::min(needed + kSlack, i)); }
                    }
                }
                AnalyseBatch(own, i, first, count);
                analysed.Publish(i + 1);
            }
            if (steers) {
                if (!analyses) { analysed.Await(i + 1, i + 1); }
                SteerBatch(own, i, first, count);
                steered.Publish(i + 1);
            }
        }
        if (synthesises && i >= lag) {
            const uint32_t batch = i - lag;
            const uint32_t first = batch * kBatchBlocks;
            const uint32_t count = std::min(kBatchBlocks, job.blocks - first);
            if (!steers) { steered.Await(batch + 1, batch + 1); }
            SynthesiseBatch(worker, own, batch, first, count);
        }
        if (i + 1 == batches + lag) { GiveBack(k, own); }
        if (i >= lag) { done[k].Publish(i + 1 - lag); }
    }
}

// The steering's own fields besides its peak histories and matrices: one value per band each.
constexpr DecoderState::BandArray DecoderState::*kSteeringBands[] = {
    &DecoderState::steerX,    &DecoderState::steerY,    &DecoderState::envL,
    &DecoderState::envR,      &DecoderState::envSum,    &DecoderState::envDiff,
    &DecoderState::bandL,     &DecoderState::bandR,     &DecoderState::bandSum,
    &DecoderState::bandDiff,  &DecoderState::bandGain,  &DecoderState::bandKeep,
    &DecoderState::xVerySlow, &DecoderState::yVerySlow, &DecoderState::xSlow,
    &DecoderState::ySlow,     &DecoderState::xMedium,   &DecoderState::yMedium,
    &DecoderState::xFast,     &DecoderState::yFast};

// What thread k's stages read, from the decoder into its copy: the settings and tables every
// stage reads, and the state of the stages it runs. Copying the whole state for every thread
// would move the 96 KB synthesis history once per thread and run, for the planes it leaves.
void Runtime::TakeOut(uint32_t k, DecoderState& own) const noexcept
{
    const DecoderState& state = *job.state;
    own.rateKHz = state.rateKHz;
    own.outputChannels = state.outputChannels;
    own.centerSpread = state.centerSpread;
    own.steeredFronts = state.steeredFronts;
    own.directFronts = state.directFronts;
    for (auto field :
         {&DecoderState::mediumGain, &DecoderState::mediumKeep, &DecoderState::verySlowGain,
          &DecoderState::verySlowKeep, &DecoderState::slowGain, &DecoderState::slowKeep,
          &DecoderState::fastGain, &DecoderState::fastKeep}) {
        own.*field = state.*field;
    }
    own.directCenterLevel = state.directCenterLevel;
    own.centerGain = state.centerGain;
    own.dctTables = state.dctTables;
    own.steerMatrix = state.steerMatrix;
    own.bandWidth = state.bandWidth;
    own.fastThreshold = state.fastThreshold;
    own.mediumThreshold = state.mediumThreshold;
    own.slowThreshold = state.slowThreshold;
    own.analysisOldest = state.analysisOldest;
    own.synthesisNewest = state.synthesisNewest;
    if (job.plan.analysisThread == k) {
        own.inputBlock = state.inputBlock;
        own.analysis = state.analysis;
    }
    if (job.plan.steeringThread == k) { CopySteering(state, own); }
    CopyPlanes(k, state, own);
}

// The fields of the state that thread k's stages own, from its copy back into the decoder.
void Runtime::GiveBack(uint32_t k, const DecoderState& own) noexcept
{
    DecoderState& state = *job.state;
    if (job.plan.analysisThread == k) {
        state.inputBlock = own.inputBlock;
        for (std::size_t c = 0; c < 2; ++c) {
            state.analysis[c].history = own.analysis[c].history;
            state.analysis[c].windowed = own.analysis[c].windowed;
            state.analysis[c].folded = own.analysis[c].folded;
        }
        state.analysisOldest = own.analysisOldest;
    }
    if (job.plan.steeringThread == k) {
        for (std::size_t c = 0; c < 2; ++c) {
            state.analysis[c].subbands = own.analysis[c].subbands;
        }
        CopySteering(own, state);
    }
    CopyPlanes(k, own, state);
}

// The steering's own state, from one copy of the decoder's state to another.
void Runtime::CopySteering(const DecoderState& from, DecoderState& to) noexcept
{
    for (auto field : kSteeringBands) {
        to.*field = from.*field;
    }
    to.peakHistoryL = from.peakHistoryL;
    to.peakHistoryR = from.peakHistoryR;
    to.bandMatrix = from.bandMatrix;
    to.interpMatrix = from.interpMatrix;
}

// The synthesis state of the planes thread k owns, from one copy to another.
void Runtime::CopyPlanes(uint32_t k, const DecoderState& from, DecoderState& to) const noexcept
{
    for (std::size_t p = 0; p < kPlanes; ++p) {
        if (job.plan.owner[p] != k) { continue; }
        for (std::size_t slot = 0; slot < DecoderState::kHistoryBlocks; ++slot) {
            to.synthesisHistory[slot][p] = from.synthesisHistory[slot][p];
        }
        to.accum[p] = from.accum[p];
        to.pcm[p] = from.pcm[p];
    }
}

void Runtime::AnalyseBatch(DecoderState& state, uint32_t batch, uint32_t first,
                           uint32_t count) noexcept
{
    Slot& slot = slots[batch % kSlots];
    for (uint32_t b = 0; b < count; ++b) {
        const int32_t* const input =
            job.input + static_cast<std::size_t>(first + b) * CSurroundDecoder::kBlockValues;
        AnalyseBlock(state, job.kernels, input, slot.left[b].data(), slot.right[b].data());
        AdvanceAnalysis(state);
    }
}

// The matrices themselves are made where they are used, and here only for the run's last
// block, whose matrices the decoder's state keeps.
void Runtime::SteerBatch(DecoderState& state, uint32_t batch, uint32_t first,
                         uint32_t count) noexcept
{
    Slot& slot = slots[batch % kSlots];
    for (uint32_t b = 0; b < count; ++b) {
        state.analysis[0].subbands = slot.left[b];
        state.analysis[1].subbands = slot.right[b];
        SteerBands(state, slot.x[b], slot.y[b], job.kernels);
        if (first + b + 1 == job.blocks) {
            InterpolateBlock(state, job.kernels, slot.x[b], slot.y[b], state.interpMatrix);
            state.bandMatrix = state.interpMatrix[DecoderState::kBands - 1];
        }
    }
}

void Runtime::SynthesiseBatch(Worker& worker, DecoderState& state, uint32_t batch, uint32_t first,
                              uint32_t count) noexcept
{
    const uint32_t k = worker.index;
    const Plan& plan = job.plan;
    Slot& slot = slots[batch % kSlots];
    const sorvex::ModeChannels* const mode =
        sorvex::ChannelsOfCount(static_cast<uint32_t>(state.outputChannels));
    uint8_t planes[kPlanes];
    for (std::size_t p = 0; p < kPlanes; ++p) {
        planes[p] = plan.owner[p] == k ? 1 : 0;
    }
    for (uint32_t b = 0; b < count; ++b) {
        const uint32_t block = first + b;
        InterpolateBlock(state, job.kernels, slot.x[b], slot.y[b], worker.matrices);
        const PlaneSynthesis synthesis{slot.left[b].data(),
                                       slot.right[b].data(),
                                       &worker.matrices,
                                       planes,
                                       (job.firstNewest + block + 1) & kSlotMask,
                                       worker.mixed.data(),
                                       slot.center[b].data()};
        SynthesiseBlockPlanes(state, job.kernels, synthesis);
        for (std::size_t p = 0; p < kPlanes; ++p) {
            if (planes[p] == 0 || !mode->UsesPlane(static_cast<uint32_t>(p))) { continue; }
            std::copy(state.pcm[p].begin(), state.pcm[p].end(),
                      job.destinations[p] + static_cast<std::size_t>(block) * kBlock);
        }
    }
    const uint32_t centerThread = plan.owner[CSurroundDecoder::kPlaneCenter];
    if (centerThread == k) { centred.Publish(batch + 1); }
    if (!job.share) { return; }
    // Each front takes its share of the centre once the centre's thread has converted the batch.
    bool waited = centerThread == k;
    for (const std::size_t p :
         {CSurroundDecoder::kPlaneFrontLeft, CSurroundDecoder::kPlaneFrontRight}) {
        if (planes[p] == 0) { continue; }
        if (!waited) { centred.Await(batch + 1, batch + 1); }
        waited = true;
        for (uint32_t b = 0; b < count; ++b) {
            AddCenterShare(state, slot.center[b].data(),
                           job.destinations[p] + static_cast<std::size_t>(first + b) * kBlock);
        }
    }
}

CDecodePipeline::~CDecodePipeline()
{
    Stop();
}

void CDecodePipeline::Stop() noexcept
{
    threadCount = 1;
    if (runtime == nullptr) { return; }
    runtime->stopping = true;
    runtime->generation.Publish(runtime->generation.value.load() + 1);
    for (uint32_t w = 1; w <= runtime->started; ++w) {
        JoinComponentThread(&runtime->workers[w].thread);
    }
    delete runtime;
    runtime = nullptr;
}

HRESULT CDecodePipeline::SetThreads(uint32_t threads) noexcept
{
    Stop();
    const uint32_t wanted = std::min(threads, kMaxThreads);
    if (wanted <= 1) { return S_OK; }
    runtime = new (std::nothrow) Runtime;
    if (runtime == nullptr) { return E_OUTOFMEMORY; }
    for (uint32_t w = 0; w < kMaxThreads; ++w) {
        runtime->workers[w].runtime = runtime;
        runtime->workers[w].index = w;
    }
    for (uint32_t w = 1; w < wanted; ++w) {
        Runtime::Worker& worker = runtime->workers[w];
        if (FAILED(StartComponentThread(&Runtime::WorkerMain, &worker, &worker.thread))) { break; }
        ++runtime->started;
    }
    if (runtime->started == 0) {
        delete runtime;
        runtime = nullptr;
        return S_OK;
    }
    threadCount = runtime->started + 1;
    return S_OK;
}

void CDecodePipeline::RunParts(Part part, void* context, uint32_t parts) noexcept
{
    const uint32_t count = std::max(1u, std::min(parts, threadCount));
    if (runtime == nullptr || count == 1) {
        part(context, 0, 1);
        return;
    }
    Runtime& r = *runtime;
    r.job = Runtime::Job{};
    r.job.part = part;
    r.job.context = context;
    r.job.parts = count;
    for (CProgress& progress : r.done) {
        progress.value.store(0);
    }
    r.generation.Publish(r.generation.value.load() + 1);
    r.RunThread(r.workers[0]);
    for (uint32_t t = 1; t < threadCount; ++t) {
        r.done[t].Await(1, 1);
    }
}

HRESULT CDecodePipeline::Decode(
    CSurroundDecoder& decoder, const int32_t* input, uint32_t blocks,
    const std::array<int32_t*, CSurroundDecoder::kPlanes>& destinations) noexcept
{
    if (input == nullptr) { return E_POINTER; }
    for (int32_t* const destination : destinations) {
        if (destination == nullptr) { return E_POINTER; }
    }
    if (!decoder.HasState()) { return E_OUTOFMEMORY; }
    DecoderState& state = *decoder.state;
    // A short run would spend more on starting the threads than it gains from them.
    if (runtime == nullptr || blocks < 2 * kBatchBlocks * threadCount) {
        for (uint32_t b = 0; b < blocks; ++b) {
            const std::size_t at = static_cast<std::size_t>(b) * kBlock;
            static_cast<void>(decoder.DecodeBlock(
                input + 2 * at, destinations[0] + at, destinations[1] + at, destinations[2] + at,
                destinations[3] + at, destinations[4] + at, destinations[5] + at));
        }
        return S_OK;
    }

    Runtime& r = *runtime;
    Runtime::Job& job = r.job;
    job = Runtime::Job{};
    job.state = &state;
    job.kernels = decoder.kernels;
    job.input = input;
    job.destinations = destinations;
    job.blocks = blocks;
    job.batches = (blocks + kBatchBlocks - 1) / kBatchBlocks;
    job.firstNewest = state.synthesisNewest;
    double first = 0.0;
    double second = 0.0;
    job.share = CenterShareFactors(state, first, second);
    job.plan = MakePlan(threadCount, state.outputChannels);
    r.analysed.value.store(0);
    r.steered.value.store(0);
    r.centred.value.store(0);
    for (CProgress& progress : r.done) {
        progress.value.store(0);
    }
    // The planes the channel count leaves out receive zeros, as DecodeBlock gives them.
    const sorvex::ModeChannels* const mode =
        sorvex::ChannelsOfCount(static_cast<uint32_t>(state.outputChannels));
    for (std::size_t p = 0; p < kPlanes; ++p) {
        if (mode == nullptr || !mode->UsesPlane(static_cast<uint32_t>(p))) {
            std::fill(destinations[p], destinations[p] + static_cast<std::size_t>(blocks) * kBlock,
                      0);
        }
    }

    // Every thread's copy of the state is taken here, before the run starts: a worker that
    // copied it itself could still be reading while a faster thread gives its fields back.
    for (uint32_t t = 0; t < job.plan.threads; ++t) {
        r.TakeOut(t, r.states[t]);
    }
    r.generation.Publish(r.generation.value.load() + 1);
    r.RunThread(r.workers[0]);
    for (uint32_t t = 1; t < threadCount; ++t) {
        r.done[t].Await(job.batches, job.batches);
    }

    // What a run through DecodeBlock leaves in the state besides what the stages kept there:
    // the last block's synthesis slot, mixed subbands and fronts with their share.
    state.synthesisNewest = (job.firstNewest + blocks) & kSlotMask;
    MixInto(state, state.analysis[0].subbands.data(), state.analysis[1].subbands.data(),
            state.interpMatrix, state.mixed.data());
    if (job.share) {
        const std::size_t last = static_cast<std::size_t>(blocks - 1) * kBlock;
        for (const std::size_t p :
             {CSurroundDecoder::kPlaneFrontLeft, CSurroundDecoder::kPlaneFrontRight}) {
            std::copy(destinations[p] + last, destinations[p] + last + kBlock,
                      state.pcm[p].begin());
        }
    }
    return S_OK;
}
