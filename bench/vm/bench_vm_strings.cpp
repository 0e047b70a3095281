// String benchmark of the bytecode engine, each workload beside its standard-library reference
// in the same run:
// - BM_VmAppendThenRead: 1,000,000 one-unit appends to the empty string through
//   StringPool::concatenate (one-unit ASCII strings come from the kept table), then one pass
//   reading every unit (the first read flattens the chain once).
//   BM_StdAppendThenRead: the same appends to a std::u16string, then the same pass.
// - BM_VmInternNew: interning 1,000,000 distinct names ("name-0" ... "name-999999") from UTF-16
//   into a fresh pool, keeping every one alive (as an engine keeps its pool strings).
//   BM_StdSetInsertNew: inserting the same texts into a fresh std::unordered_set<std::u16string>.
// - BM_VmInternExisting / BM_StdSetFindExisting: looking all of them up again once present.
// The collector runs with its default, allocation-driven incremental policy.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "gc/gc.h"
#include "vm/string_pool.h"

namespace vexel::vm {
namespace {

constexpr size_t kAppends = 1000000;
constexpr size_t kNames = 1000000;

char16_t appendedUnit(size_t i) {
    return char16_t(u'a' + i % 26);
}

const std::vector<std::u16string>& names() {
    static const std::vector<std::u16string> texts = [] {
        std::vector<std::u16string> result;
        result.reserve(kNames);
        for (size_t i = 0; i < kNames; ++i) {
            std::u16string text = u"name-";
            for (char c : std::to_string(i))
                text += char16_t(c);
            result.push_back(std::move(text));
        }
        return result;
    }();
    return texts;
}

// One collector and pool per measured pass, made and destroyed outside the timing.
struct Engine {
    Collector gc;
    StringPool pool{gc};
};

void BM_VmAppendThenRead(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto engine = std::make_unique<Engine>();
        state.ResumeTiming();
        StringPool& pool = engine->pool;
        String* string = pool.empty();
        for (size_t i = 0; i < kAppends; ++i)
            string = pool.concatenate(string, pool.fromCodeUnit(appendedUnit(i)));
        const std::u16string_view units = *string->codeUnits();
        uint64_t sum = 0;
        for (char16_t unit : units)
            sum += unit;
        benchmark::DoNotOptimize(sum);
        state.PauseTiming();
        engine.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_VmAppendThenRead)->Unit(benchmark::kMillisecond);

void BM_StdAppendThenRead(benchmark::State& state) {
    for (auto _ : state) {
        std::u16string string;
        for (size_t i = 0; i < kAppends; ++i)
            string += appendedUnit(i);
        uint64_t sum = 0;
        for (char16_t unit : string)
            sum += unit;
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_StdAppendThenRead)->Unit(benchmark::kMillisecond);

// Interns every name, keeping each in `held` (registered as a root).
void internAll(StringPool& pool, std::vector<String*>& held) {
    const std::vector<std::u16string>& texts = names();
    for (size_t i = 0; i < texts.size(); ++i)
        held[i] = pool.intern(texts[i]);
}

void BM_VmInternNew(benchmark::State& state) {
    names();
    for (auto _ : state) {
        state.PauseTiming();
        auto engine = std::make_unique<Engine>();
        std::vector<String*> held(kNames, nullptr);
        auto root = std::make_unique<GcRootArea>(engine->gc, held.data(), held.size() * sizeof(String*));
        state.ResumeTiming();
        internAll(engine->pool, held);
        benchmark::DoNotOptimize(held.data());
        state.PauseTiming();
        root.reset();
        engine.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_VmInternNew)->Unit(benchmark::kMillisecond);

void BM_StdSetInsertNew(benchmark::State& state) {
    const std::vector<std::u16string>& texts = names();
    for (auto _ : state) {
        state.PauseTiming();
        auto set = std::make_unique<std::unordered_set<std::u16string>>();
        state.ResumeTiming();
        for (const std::u16string& text : texts)
            set->insert(text);
        benchmark::DoNotOptimize(set->size());
        state.PauseTiming();
        set.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StdSetInsertNew)->Unit(benchmark::kMillisecond);

void BM_VmInternExisting(benchmark::State& state) {
    Engine engine;
    std::vector<String*> held(kNames, nullptr);
    GcRootArea root(engine.gc, held.data(), held.size() * sizeof(String*));
    internAll(engine.pool, held);
    const std::vector<std::u16string>& texts = names();
    for (auto _ : state) {
        size_t same = 0;
        for (size_t i = 0; i < texts.size(); ++i)
            same += engine.pool.intern(texts[i]) == held[i];
        benchmark::DoNotOptimize(same);
    }
}
BENCHMARK(BM_VmInternExisting)->Unit(benchmark::kMillisecond);

void BM_StdSetFindExisting(benchmark::State& state) {
    const std::vector<std::u16string>& texts = names();
    std::unordered_set<std::u16string> set(texts.begin(), texts.end());
    for (auto _ : state) {
        size_t found = 0;
        for (const std::u16string& text : texts)
            found += set.find(text) != set.end();
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_StdSetFindExisting)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vexel::vm

BENCHMARK_MAIN();
