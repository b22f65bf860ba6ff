// The conversion core alone, by kernel, corpus shape and style, on a buffer in
// memory: what each kernel can do without the cost of reading and writing files.
// Each run is labelled "shape style kernel"; --benchmark_filter selects by the
// numbers in the name (shape, style and kernel indices).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "core/convert.h"
#include "core/count.h"
#include "corpus.h"
#include "filter.h"
#include "kernels/kernel.h"

namespace {

using namespace eolconv;

// Large enough to hold many blocks, small enough to stay mostly in cache.
constexpr std::size_t corpus_size = std::size_t{4} << 20U;

// Each corpus is made when first asked for and shared by every kernel and style.
const std::vector<std::uint8_t>& corpus(std::size_t shape) {
    static std::array<std::vector<std::uint8_t>, bench::all_shapes.size()> made;
    if (made[shape].empty()) {
        made[shape] = bench::make_corpus(bench::all_shapes[shape].shape, corpus_size);
    }
    return made[shape];
}

// Converts the corpus block by block, as the filter does with its reads.
void convert_corpus(benchmark::State& state) {
    const auto shape = static_cast<std::size_t>(state.range(0));
    const EolStyle style = all_styles[static_cast<std::size_t>(state.range(1))];
    const Kernel& kernel = *all_kernels()[static_cast<std::size_t>(state.range(2))];
    if (!kernel.is_supported()) {
        state.SkipWithError("this CPU lacks the kernel");
        return;
    }
    const convert_fn convert = routines_for(kernel, style).convert;
    const std::vector<std::uint8_t>& in = corpus(shape);
    std::vector<std::uint8_t> out(output_room(style, input_block_size));

    while (state.KeepRunning()) {
        ConvertState carry;
        for (std::size_t at = 0; at < in.size(); at += input_block_size) {
            const std::size_t size = std::min(input_block_size, in.size() - at);
            const ConvertResult result = convert(carry, {in.data() + at, size}, out.data());
            benchmark::DoNotOptimize(result);
            benchmark::ClobberMemory();
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(in.size()));
    state.SetLabel(std::string(bench::all_shapes[shape].name) + " " + std::string(name_of(style)) +
                   " " + std::string(kernel.name));
}

// Counts the corpus's terminators in the filter's blocks, for eolfix's
// --check and --stats. Labelled "shape count kernel".
void count_corpus(benchmark::State& state) {
    const auto shape = static_cast<std::size_t>(state.range(0));
    const Kernel& kernel = *all_kernels()[static_cast<std::size_t>(state.range(1))];
    if (!kernel.is_supported()) {
        state.SkipWithError("this CPU lacks the kernel");
        return;
    }
    const std::vector<std::uint8_t>& in = corpus(shape);
    while (state.KeepRunning()) {
        CountState counts;
        for (std::size_t at = 0; at < in.size(); at += input_block_size) {
            const std::size_t size = std::min(input_block_size, in.size() - at);
            kernel.count(counts, {in.data() + at, size});
        }
        benchmark::DoNotOptimize(counts);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(in.size()));
    state.SetLabel(std::string(bench::all_shapes[shape].name) + " count " +
                   std::string(kernel.name));
}

void every_count(benchmark::internal::Benchmark* b) {
    b->ArgNames({"shape", "kernel"});
    for (std::size_t shape = 0; shape < bench::all_shapes.size(); ++shape) {
        for (std::size_t k = 0; k < all_kernels().size(); ++k) {
            b->Args({static_cast<std::int64_t>(shape), static_cast<std::int64_t>(k)});
        }
    }
}

// Every shape and style with every kernel built in. Registration runs before
// the kernels' CPU detection, so a kernel this CPU lacks is skipped when run.
void every_case(benchmark::internal::Benchmark* b) {
    b->ArgNames({"shape", "style", "kernel"});
    const auto kernels = all_kernels();
    for (std::size_t shape = 0; shape < bench::all_shapes.size(); ++shape) {
        for (std::size_t style = 0; style < all_styles.size(); ++style) {
            for (std::size_t k = 0; k < kernels.size(); ++k) {
                b->Args({static_cast<std::int64_t>(shape), static_cast<std::int64_t>(style),
                         static_cast<std::int64_t>(k)});
            }
        }
    }
}

}  // namespace

BENCHMARK(convert_corpus)->Apply(every_case)->Unit(benchmark::kMicrosecond);
BENCHMARK(count_corpus)->Apply(every_count)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
