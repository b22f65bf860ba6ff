// eolconv-api-bench [SIZE_MIB [ROUNDS [FILE...]]]: the C library's
// whole-buffer call against memcpy. For each corpus shape, each FILE (real
// text, such as the header corpora bench/run writes, repeated to size) and
// each style, SIZE_MIB (256 unless given) of the corpus is converted by
// eolconv_convert_buffer into one reused buffer, and copied by memcpy into
// the same buffer, ROUNDS times (7 unless given) each, interleaved; the
// minimum and median times of both and their ratios are printed. The copy
// is the floor: a conversion reads and writes every byte at least once too.
// "data min" is the minimum with EOLCONV_SUB_IS_DATA over the copy's.
//
// eolconv-api-bench --count [SIZE_MIB [ROUNDS [FILE...]]]: eolconv_count
// against reading the same bytes, which is its floor: a plain sum of 8-byte
// words and memchr for a byte the corpus lacks ("-" where it has all 256).
// Each is timed over the whole corpus in memory ("mem", touched first) and
// over a 128 KiB window counted again and again to the same total ("cache",
// the window in the core's cache). Each FILE is then also read from the page
// cache in 128 KiB pieces as a file checker reads it, counted piece by
// piece, against the same reads alone (compare `cat FILE > /dev/null`).
#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "corpus.h"
#include "eolconv.h"

namespace {

struct Style {
    int code;
    const char* name;
};

constexpr std::array<Style, 3> styles = {
    {{EOLCONV_DOS, "dos"}, {EOLCONV_MAC, "mac"}, {EOLCONV_UNIX, "unix"}}};

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    const std::size_t mid = times.size() / 2;
    return times.size() % 2 != 0 ? times[mid] : (times[mid - 1] + times[mid]) / 2;
}

// The bytes of `path`, repeated or cut to `size`; empty where it cannot be read.
std::vector<std::uint8_t> file_corpus(const char* path, std::size_t size) {
    std::ifstream file(path, std::ios::binary);
    const std::vector<std::uint8_t> text{std::istreambuf_iterator<char>(file),
                                         std::istreambuf_iterator<char>()};
    std::vector<std::uint8_t> corpus;
    if (text.empty()) {
        return corpus;
    }
    corpus.reserve(size);
    while (corpus.size() < size) {
        const std::size_t piece = std::min(text.size(), size - corpus.size());
        corpus.insert(corpus.end(), text.begin(),
                      text.begin() + static_cast<std::ptrdiff_t>(piece));
    }
    return corpus;
}

// Keeps the copy from being dropped as a dead store.
volatile std::uint8_t sink;
volatile std::uint64_t sum_sink;

double minimum(const std::vector<double>& times) {
    return *std::min_element(times.begin(), times.end());
}

std::uint64_t count_all(const std::uint8_t* p, std::size_t size) {
    eolconv_counts counts;
    eolconv_count_init(&counts);
    eolconv_count(&counts, p, size);
    eolconv_count_end(&counts);
    return counts.crlf + counts.cr + counts.lf;
}

std::uint64_t word_sum(const std::uint8_t* p, std::size_t size) {
    std::uint64_t sum = 0;
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, p + i, sizeof word);
        sum += word;
    }
    for (; i < size; ++i) {
        sum += p[i];
    }
    return sum;
}

// A byte value that `in` does not hold, or -1.
int absent_byte(const std::vector<std::uint8_t>& in) {
    std::array<bool, 256> seen{};
    for (const std::uint8_t b : in) {
        seen[b] = true;
    }
    const auto* const none = std::find(seen.begin(), seen.end(), false);
    return none == seen.end() ? -1 : static_cast<int>(none - seen.begin());
}

constexpr std::size_t window_bytes = std::size_t{128} << 10U;

// Runs `reader` over all of `in` at once, or over its first window again and
// again to the same total when `in_cache`.
template <class Reader>
double time_reader(const std::vector<std::uint8_t>& in, bool in_cache, Reader reader) {
    const auto start = std::chrono::steady_clock::now();
    if (in_cache) {
        for (std::size_t done = 0; done < in.size(); done += window_bytes) {
            sum_sink = reader(in.data(), window_bytes);
        }
    } else {
        sum_sink = reader(in.data(), in.size());
    }
    return seconds_since(start);
}

// Reads `path` in 128 KiB pieces, counting each when `count`; the seconds, or -1.
double time_file(const char* path, bool count, std::vector<std::uint8_t>& buffer) {
    const auto start = std::chrono::steady_clock::now();
    std::FILE* const file = std::fopen(path, "rb");
    if (file == nullptr) {
        return -1;
    }
    eolconv_counts counts;
    eolconv_count_init(&counts);
    std::size_t got = 0;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), file)) != 0) {
        if (count) {
            eolconv_count(&counts, buffer.data(), got);
        }
    }
    eolconv_count_end(&counts);
    (void)std::fclose(file);
    sum_sink = counts.crlf + counts.cr + counts.lf;
    return seconds_since(start);
}

int count_main(long size_mib, long rounds, const std::vector<std::string>& names,
               std::size_t generated) {
    const auto size = static_cast<std::size_t>(size_mib) << 20U;
    std::printf("kernel %s, %ld MiB, %ld rounds; minimum times in ms\n", eolconv_kernel(), size_mib,
                rounds);
    std::printf("%-16s %-5s %9s %9s %9s %9s %9s\n", "corpus", "where", "count", "sum", "memchr",
                "x sum", "x memchr");
    for (std::size_t index = 0; index < names.size(); ++index) {
        const std::vector<std::uint8_t> in =
            index < generated
                ? eolconv::bench::make_corpus(eolconv::bench::all_shapes[index].shape, size)
                : file_corpus(names[index].c_str(), size);
        if (in.empty()) {
            (void)std::fprintf(stderr, "eolconv-api-bench: cannot read %s\n", names[index].c_str());
            return 1;
        }
        const int absent = absent_byte(in);
        const std::string name = names[index].substr(names[index].find_last_of('/') + 1);
        for (const bool in_cache : {false, true}) {
            std::vector<double> count_times;
            std::vector<double> sum_times;
            std::vector<double> memchr_times;
            for (long round = 0; round < rounds; ++round) {
                count_times.push_back(time_reader(in, in_cache, count_all));
                sum_times.push_back(time_reader(in, in_cache, word_sum));
                if (absent >= 0) {
                    memchr_times.push_back(
                        time_reader(in, in_cache, [absent](const std::uint8_t* p, std::size_t n) {
                            return static_cast<std::uint64_t>(std::memchr(p, absent, n) != nullptr);
                        }));
                }
            }
            const double count_min = minimum(count_times);
            const double sum_min = minimum(sum_times);
            if (memchr_times.empty()) {
                std::printf("%-16s %-5s %9.2f %9.2f %9s %9.2f %9s\n", name.c_str(),
                            in_cache ? "cache" : "mem", count_min * 1e3, sum_min * 1e3, "-",
                            count_min / sum_min, "-");
            } else {
                const double memchr_min = minimum(memchr_times);
                std::printf("%-16s %-5s %9.2f %9.2f %9.2f %9.2f %9.2f\n", name.c_str(),
                            in_cache ? "cache" : "mem", count_min * 1e3, sum_min * 1e3,
                            memchr_min * 1e3, count_min / sum_min, count_min / memchr_min);
            }
        }
    }
    std::vector<std::uint8_t> buffer(window_bytes);
    for (std::size_t index = generated; index < names.size(); ++index) {
        std::vector<double> count_times;
        std::vector<double> read_times;
        for (long round = 0; round < rounds; ++round) {
            count_times.push_back(time_file(names[index].c_str(), true, buffer));
            read_times.push_back(time_file(names[index].c_str(), false, buffer));
        }
        std::printf("file %s: read and count %.2f ms, read %.2f ms, ratio %.2f\n",
                    names[index].c_str(), minimum(count_times) * 1e3, minimum(read_times) * 1e3,
                    minimum(count_times) / minimum(read_times));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const bool count = argc > 1 && std::strcmp(argv[1], "--count") == 0;
    if (count) {
        --argc;
        ++argv;
    }
    const long size_mib = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 256;
    const long rounds = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 7;
    if (size_mib <= 0 || rounds <= 0) {
        (void)std::fputs("usage: eolconv-api-bench [--count] [SIZE_MIB [ROUNDS [FILE...]]]\n",
                         stderr);
        return 2;
    }
    if (count) {
        std::vector<std::string> names;
        names.reserve(eolconv::bench::all_shapes.size() + static_cast<std::size_t>(argc));
        for (const eolconv::bench::ShapeInfo& shape : eolconv::bench::all_shapes) {
            names.emplace_back(shape.name);
        }
        names.insert(names.end(), argv + std::min(argc, 3), argv + argc);
        return count_main(size_mib, rounds, names, eolconv::bench::all_shapes.size());
    }
    const auto size = static_cast<std::size_t>(size_mib) << 20U;
    // One output buffer for every run, touched first so that no run pays
    // for its pages.
    std::vector<std::uint8_t> out(eolconv_bound(EOLCONV_DOS, size), 0);

    std::printf("kernel %s, %ld MiB, %ld rounds; times in ms\n", eolconv_kernel(), size_mib,
                rounds);
    std::printf("%-16s %-5s %9s %9s %9s %9s %9s %9s %9s\n", "corpus", "style", "api min", "api med",
                "copy min", "copy med", "ratio min", "ratio med", "data min");
    std::vector<std::string> names;
    names.reserve(eolconv::bench::all_shapes.size() + static_cast<std::size_t>(argc));
    for (const eolconv::bench::ShapeInfo& shape : eolconv::bench::all_shapes) {
        names.emplace_back(shape.name);
    }
    for (int arg = 3; arg < argc; ++arg) {
        names.emplace_back(argv[arg]);
    }
    for (std::size_t index = 0; index < names.size(); ++index) {
        const bool generated = index < eolconv::bench::all_shapes.size();
        const std::vector<std::uint8_t> in =
            generated ? eolconv::bench::make_corpus(eolconv::bench::all_shapes[index].shape, size)
                      : file_corpus(names[index].c_str(), size);
        if (in.empty()) {
            (void)std::fprintf(stderr, "eolconv-api-bench: cannot read %s\n", names[index].c_str());
            return 1;
        }
        const std::string name = names[index].substr(names[index].find_last_of('/') + 1);
        for (const Style& style : styles) {
            std::vector<double> api_times;
            std::vector<double> data_times;
            std::vector<double> copy_times;
            for (long round = 0; round < rounds; ++round) {
                auto start = std::chrono::steady_clock::now();
                std::size_t produced = 0;
                int status = eolconv_convert_buffer(style.code, 0, in.data(), in.size(), out.data(),
                                                    out.size(), &produced);
                api_times.push_back(seconds_since(start));
                if (status >= 0) {
                    start = std::chrono::steady_clock::now();
                    status = eolconv_convert_buffer(style.code, EOLCONV_SUB_IS_DATA, in.data(),
                                                    in.size(), out.data(), out.size(), &produced);
                    data_times.push_back(seconds_since(start));
                }
                if (status < 0) {
                    (void)std::fprintf(stderr, "eolconv-api-bench: %s\n", eolconv_strerror(status));
                    return 1;
                }
                start = std::chrono::steady_clock::now();
                std::memcpy(out.data(), in.data(), in.size());
                sink = out[in.size() - 1];
                copy_times.push_back(seconds_since(start));
            }
            const double api_min = *std::min_element(api_times.begin(), api_times.end());
            const double data_min = *std::min_element(data_times.begin(), data_times.end());
            const double copy_min = *std::min_element(copy_times.begin(), copy_times.end());
            const double api_median = median(api_times);
            const double copy_median = median(copy_times);
            std::printf("%-16s %-5s %9.2f %9.2f %9.2f %9.2f %9.2f %9.2f %9.2f\n", name.c_str(),
                        style.name, api_min * 1e3, api_median * 1e3, copy_min * 1e3,
                        copy_median * 1e3, api_min / copy_min, api_median / copy_median,
                        data_min / copy_min);
        }
    }
    return 0;
}
