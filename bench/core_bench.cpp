// The conversion core alone, by kernel, corpus shape and style, on a buffer in
// memory: what each kernel can do without the cost of reading and writing files.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "core/convert.h"
#include "corpus.h"
#include "filter.h"
#include "kernels/kernel.h"

namespace {

using namespace eolconv;

// Large enough to hold many blocks, small enough to stay mostly in cache.
constexpr std::size_t corpus_size = std::size_t{4} << 20U;

struct StyleInfo {
    const char* name;
    eol_writer writer;
};

constexpr StyleInfo styles[] = {{"dos", eol_dos}, {"mac", eol_mac}, {"unix", eol_unix}};

// Converts the corpus block by block, as the filter does with its reads.
void convert_corpus(benchmark::State& state, convert_fn convert,
                    const std::vector<std::uint8_t>& corpus) {
    std::vector<std::uint8_t> out(max_output_size(input_block_size));
    for (auto _ : state) {
        ConvertState carry;
        for (std::size_t at = 0; at < corpus.size(); at += input_block_size) {
            const std::size_t size = std::min(input_block_size, corpus.size() - at);
            const ConvertResult result = convert(carry, {corpus.data() + at, size}, out.data());
            benchmark::DoNotOptimize(result);
            benchmark::ClobberMemory();
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(corpus.size()));
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    // Built once and shared by every kernel and style of a shape.
    std::vector<std::vector<std::uint8_t>> corpora;
    corpora.reserve(std::size(bench::all_shapes));
    for (const bench::ShapeInfo& shape : bench::all_shapes) {
        corpora.push_back(bench::make_corpus(shape.shape, corpus_size));
        for (const StyleInfo& style : styles) {
            for (const Kernel* kernel : all_kernels()) {
                if (!kernel->is_supported()) {
                    continue;
                }
                const std::string name =
                    std::string(shape.name) + "/" + style.name + "/" + std::string(kernel->name);
                benchmark::RegisterBenchmark(name.c_str(), convert_corpus,
                                             converter_for(*kernel, style.writer),
                                             std::cref(corpora.back()));
            }
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
