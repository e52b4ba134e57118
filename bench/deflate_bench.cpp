// Compression speed and size of our DEFLATE compressor against zlib's, both at level 8
// (zlib: raw stream, window bits -15, memory level 8), on the inputs of make-corpus.sh.
//
// Each benchmark reports MB (input megabytes, 10^6 bytes, per second: shown as MB=.../s), the compressed size
// in bytes, and the size relative to zlib's in percent. The corpus folder is the one the
// build made, or the one named by the environment variable QUILLON_BENCH_CORPUS. With
// --benchmark_repetitions=N the "_min" rows give the fastest of the N runs (its time column;
// the counters of that row are minima too).
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "deflate/compressor.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr int LEVEL = 8;
constexpr int RAW_WINDOW_BITS = -15;
constexpr int MEMORY_LEVEL = 8;
constexpr std::uint32_t OUT_AREA = 16384;  // the writer's output buffer
constexpr double MEGA = 1e6;

const char* const INPUTS[] = {"source", "web", "binary", "random"};

const Bytes& corpus(const std::string& name) {
    static std::map<std::string, Bytes> loaded;
    auto it = loaded.find(name);
    if (it == loaded.end()) {
        const char* dir = std::getenv("QUILLON_BENCH_CORPUS");
        const std::string path = std::string(dir != nullptr ? dir : QUILLON_BENCH_CORPUS) + "/" + name + ".dat";
        std::ifstream in(path, std::ios::binary);
        Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (bytes.empty()) {
            std::fprintf(stderr, "deflate_bench: cannot read %s\n", path.c_str());
            std::exit(1);
        }
        it = loaded.emplace(name, std::move(bytes)).first;
    }
    return it->second;
}

// ---- ours ----

struct OurRun {
    const Bytes* input;
    std::size_t position;
    std::uint8_t* out;
    std::size_t out_size;
};

std::uint32_t read_input(quillon::CompressorState& state, std::uint8_t* destination, std::uint32_t maximum) {
    auto* run = static_cast<OurRun*>(quillon::compressor_owner(state));
    const std::size_t n = std::min<std::size_t>(maximum, run->input->size() - run->position);
    std::memcpy(destination, run->input->data() + run->position, n);
    run->position += n;
    return static_cast<std::uint32_t>(n);
}

void write_output(void* owner, const std::uint8_t* bytes, std::uint32_t& count) {
    auto* run = static_cast<OurRun*>(owner);
    std::memcpy(run->out + run->out_size, bytes, count);
    run->out_size += count;
    count = 0;
}

std::size_t compress_ours(quillon::CompressorState& state, const Bytes& input, Bytes& out, std::uint8_t* area) {
    OurRun run{&input, 0, out.data(), 0};
    quillon::CompressionRun settings;
    settings.owner = &run;
    settings.read = read_input;
    settings.flush = write_output;
    settings.out_area = area;
    settings.out_capacity = OUT_AREA;
    settings.level = LEVEL;
    std::uint16_t attributes = 0;
    std::uint16_t flags = 0;
    settings.internal_attributes = &attributes;
    settings.flags = &flags;
    const std::uint32_t size = quillon::compress_entry(state, settings);
    if (!quillon::error_text(state).empty() || size != run.out_size) {
        std::fprintf(stderr, "deflate_bench: compressor check failed: %s\n",
                     std::string(quillon::error_text(state)).c_str());
        std::exit(1);
    }
    return size;
}

// ---- zlib ----

std::size_t compress_zlib(z_stream& z, const Bytes& input, Bytes& out) {
    deflateReset(&z);
    z.next_in = const_cast<Bytef*>(input.data());
    z.avail_in = static_cast<uInt>(input.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) {
        std::fprintf(stderr, "deflate_bench: zlib deflate did not finish\n");
        std::exit(1);
    }
    return z.total_out;
}

std::size_t zlib_size(const std::string& name) {
    static std::map<std::string, std::size_t> sizes;
    auto it = sizes.find(name);
    if (it == sizes.end()) {
        const Bytes& input = corpus(name);
        z_stream z{};
        deflateInit2(&z, LEVEL, Z_DEFLATED, RAW_WINDOW_BITS, MEMORY_LEVEL, Z_DEFAULT_STRATEGY);
        Bytes out(deflateBound(&z, input.size()));
        it = sizes.emplace(name, compress_zlib(z, input, out)).first;
        deflateEnd(&z);
    }
    return it->second;
}

void report(benchmark::State& st, const std::string& name, std::size_t compressed) {
    const double input_size = static_cast<double>(corpus(name).size());
    st.counters["MB"] =
        benchmark::Counter(input_size * static_cast<double>(st.iterations()) / MEGA, benchmark::Counter::kIsRate);
    st.counters["input"] = input_size;
    st.counters["compressed"] = static_cast<double>(compressed);
    st.counters["vs_zlib_%"] = 100.0 * static_cast<double>(compressed) / static_cast<double>(zlib_size(name));
}

void BM_Quillon(benchmark::State& st, const std::string& name) {
    const Bytes& input = corpus(name);
    quillon::CompressorState* state = quillon::create_compressor();
    // Stored blocks cost 5 bytes per 32767 input bytes at most, far less than this slack.
    Bytes out(input.size() + input.size() / 1000 + 1024);
    std::vector<std::uint8_t> area(OUT_AREA);
    std::size_t compressed = 0;
    for (auto _ : st) {
        compressed = compress_ours(*state, input, out, area.data());
        benchmark::DoNotOptimize(out.data());
    }
    quillon::destroy_compressor(state);
    report(st, name, compressed);
}

void BM_Zlib(benchmark::State& st, const std::string& name) {
    const Bytes& input = corpus(name);
    z_stream z{};
    deflateInit2(&z, LEVEL, Z_DEFLATED, RAW_WINDOW_BITS, MEMORY_LEVEL, Z_DEFAULT_STRATEGY);
    Bytes out(deflateBound(&z, input.size()));
    std::size_t compressed = 0;
    for (auto _ : st) {
        compressed = compress_zlib(z, input, out);
        benchmark::DoNotOptimize(out.data());
    }
    deflateEnd(&z);
    report(st, name, compressed);
}

// Over repetitions, the fastest run: other load on the machine only ever adds time.
double fastest(const std::vector<double>& values) { return *std::min_element(values.begin(), values.end()); }

const bool registered = [] {
    for (const char* name : INPUTS) {
        benchmark::RegisterBenchmark((std::string("quillon_level8/") + name).c_str(), BM_Quillon, std::string(name))
            ->Unit(benchmark::kMillisecond)
            ->ComputeStatistics("min", fastest);
        benchmark::RegisterBenchmark((std::string("zlib_level8/") + name).c_str(), BM_Zlib, std::string(name))
            ->Unit(benchmark::kMillisecond)
            ->ComputeStatistics("min", fastest);
    }
    return true;
}();

}  // namespace

BENCHMARK_MAIN();
