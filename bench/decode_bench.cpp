// Decoding throughput of the qel_decode add-on against the decoder libraries called
// directly on the same streams, in the same run. Input: a generated grid mesh (positions,
// normals, texture coordinates, triangle indices), compressed once with meshoptimizer's and
// libdraco's encoders. Throughput is MB/s of decoded vertex data (the attribute bytes the
// accessors end up holding; indices are decoded but not counted).
//
// The qel figures time qel_decode_model on a freshly parsed model (the parse is outside the
// timing); the direct figures do the same decoding work with the libraries' own calls into
// output that is reused (the strict baseline) or freshly allocated each time. The summary
// prints qel / direct for the median and the fastest of 15 repetitions.
//
// Beside them, the library's base64 decoding loop (data URIs) on the payload of a 40 MiB
// buffer (55.9 MB of text) into reused output: clean, and broken into 76-character lines
// as mail encoders write it (every line break leaves the block path for a few characters).
// GB/s of base64 text.
#include <benchmark/benchmark.h>
#include <draco/compression/decode.h>
#include <meshoptimizer.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../tests/decode/draco_fixture.h"
#include "qel.h"
#include "qel_decode.h"

// The library's decoding loop (resources/base64.cpp; linked from its static library).
size_t qel__b64_decode_raw(const char* input, size_t len, uint8_t* out);

namespace {

constexpr uint32_t kGrid = 300; // 90 601 points, 180 000 triangles

const draco_fixture::grid& source() {
    static const draco_fixture::grid g = draco_fixture::make_grid(kGrid);
    return g;
}

uint64_t vertex_bytes() {
    return uint64_t(source().points()) * (12 + 12 + 8);
}

// ---- meshopt ------------------------------------------------------------------------------

struct meshopt_input {
    std::vector<uint8_t> pos, nrm, uv, idx; // the four compressed streams
    std::vector<uint8_t> glb;               // a GLB holding them with a fallback buffer
};

std::vector<uint8_t> encode_vertices(const std::vector<float>& v, size_t stride) {
    const size_t n = v.size() * sizeof(float) / stride;
    std::vector<uint8_t> out(meshopt_encodeVertexBufferBound(n, stride));
    out.resize(meshopt_encodeVertexBuffer(out.data(), out.size(), v.data(), n, stride));
    return out;
}

void put32(std::vector<uint8_t>& o, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        o.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

const meshopt_input& meshopt_streams() {
    static meshopt_input in = [] {
        meshopt_input m;
        const draco_fixture::grid& g = source();
        m.pos = encode_vertices(g.positions, 12);
        m.nrm = encode_vertices(g.normals, 12);
        m.uv = encode_vertices(g.uvs, 8);
        m.idx.resize(meshopt_encodeIndexBufferBound(g.indices.size(), g.points()));
        m.idx.resize(meshopt_encodeIndexBuffer(m.idx.data(), m.idx.size(), g.indices.data(),
                                               g.indices.size()));
        // BIN chunk: the four streams, each 4-aligned.
        std::vector<uint8_t> bin;
        uint64_t off[4];
        const std::vector<uint8_t>* s[4] = {&m.pos, &m.nrm, &m.uv, &m.idx};
        for (int i = 0; i < 4; ++i) {
            off[i] = bin.size();
            bin.insert(bin.end(), s[i]->begin(), s[i]->end());
            while (bin.size() % 4)
                bin.push_back(0);
        }
        const uint64_t n = g.points(), ni = g.indices.size();
        const uint64_t len[4] = {n * 12, n * 12, n * 8, ni * 4};
        const uint32_t stride[4] = {12, 12, 8, 4};
        const char* mode[4] = {"ATTRIBUTES", "ATTRIBUTES", "ATTRIBUTES", "TRIANGLES"};
        std::string views, fall_off;
        uint64_t at = 0;
        for (int i = 0; i < 4; ++i) {
            views +=
                std::string(i ? "," : "") + "{\"buffer\":1,\"byteOffset\":" + std::to_string(at) +
                ",\"byteLength\":" + std::to_string(len[i]) +
                (i < 3 ? ",\"byteStride\":" + std::to_string(stride[i]) : "") +
                ",\"extensions\":{\"EXT_meshopt_compression\":{\"buffer\":0,\"byteOffset\":" +
                std::to_string(off[i]) + ",\"byteLength\":" + std::to_string(s[i]->size()) +
                ",\"byteStride\":" + std::to_string(stride[i]) +
                ",\"count\":" + std::to_string(i < 3 ? n : ni) + ",\"mode\":\"" + mode[i] + "\"}}}";
            at += len[i];
        }
        std::string json =
            "{\"asset\":{\"version\":\"2.0\"},\"extensionsUsed\":[\"EXT_meshopt_compression\"],"
            "\"buffers\":[{\"byteLength\":" +
            std::to_string(bin.size()) + "},{\"byteLength\":" + std::to_string(at) +
            ",\"extensions\":{\"EXT_meshopt_compression\":{\"fallback\":true}}}],"
            "\"bufferViews\":[" +
            views + "],\"accessors\":[{\"bufferView\":0,\"componentType\":5126,\"count\":" +
            std::to_string(n) +
            ",\"type\":\"VEC3\"},{\"bufferView\":1,\"componentType\":5126,\"count\":" +
            std::to_string(n) +
            ",\"type\":\"VEC3\"},{\"bufferView\":2,\"componentType\":5126,\"count\":" +
            std::to_string(n) +
            ",\"type\":\"VEC2\"},{\"bufferView\":3,\"componentType\":5125,\"count\":" +
            std::to_string(ni) + ",\"type\":\"SCALAR\"}]}";
        while (json.size() % 4)
            json += ' ';
        put32(m.glb, 0x46546C67);
        put32(m.glb, 2);
        put32(m.glb, static_cast<uint32_t>(12 + 8 + json.size() + 8 + bin.size()));
        put32(m.glb, static_cast<uint32_t>(json.size()));
        put32(m.glb, 0x4E4F534A);
        m.glb.insert(m.glb.end(), json.begin(), json.end());
        put32(m.glb, static_cast<uint32_t>(bin.size()));
        put32(m.glb, 0x004E4942);
        m.glb.insert(m.glb.end(), bin.begin(), bin.end());
        return m;
    }();
    return in;
}

// Output of the direct cases: allocated once and reused (the decoders alone: the strict
// baseline), or fresh and uninitialised every iteration (as qel's arena gives it, page
// faults of new memory included).
struct outputs {
    bool fresh;
    std::unique_ptr<uint8_t[]> slot[4];
    template <typename T> T* get(int i, size_t count) {
        if (fresh || !slot[i]) slot[i].reset(new uint8_t[count * sizeof(T)]);
        return reinterpret_cast<T*>(slot[i].get());
    }
};

void meshopt_direct(benchmark::State& state, bool fresh) {
    const meshopt_input& in = meshopt_streams();
    const size_t n = source().points(), ni = source().indices.size();
    outputs out{fresh, {}};
    for (auto _ : state) {
        uint8_t* idx = out.get<uint8_t>(3, ni * 4);
        int rc = meshopt_decodeVertexBuffer(out.get<uint8_t>(0, n * 12), n, 12, in.pos.data(),
                                            in.pos.size());
        rc |= meshopt_decodeVertexBuffer(out.get<uint8_t>(1, n * 12), n, 12, in.nrm.data(),
                                         in.nrm.size());
        rc |= meshopt_decodeVertexBuffer(out.get<uint8_t>(2, n * 8), n, 8, in.uv.data(),
                                         in.uv.size());
        rc |= meshopt_decodeIndexBuffer(idx, ni, 4, in.idx.data(), in.idx.size());
        if (rc != 0) state.SkipWithError("meshopt decoding failed");
        benchmark::DoNotOptimize(idx);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * vertex_bytes()));
}
void BM_MeshoptDirect(benchmark::State& state) {
    meshopt_direct(state, false);
}
void BM_MeshoptDirectFresh(benchmark::State& state) {
    meshopt_direct(state, true);
}

// Times qel_decode_model on a model freshly parsed from `bytes` (the parse is not timed).
void time_qel_decode(benchmark::State& state, const uint8_t* bytes, size_t size) {
    for (auto _ : state) {
        state.PauseTiming();
        qel_model m;
        if (qel_parse_auto(&m, nullptr, bytes, size, nullptr, 0, nullptr) != QEL_OK)
            state.SkipWithError("parse failed");
        state.ResumeTiming();
        if (qel_decode_model(&m, nullptr, nullptr) != QEL_OK) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(m.buffers);
        state.PauseTiming();
        qel_model_free(&m);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations() * vertex_bytes()));
}

void BM_MeshoptQel(benchmark::State& state) {
    const meshopt_input& in = meshopt_streams();
    time_qel_decode(state, in.glb.data(), in.glb.size());
}

// ---- Draco --------------------------------------------------------------------------------

struct draco_input {
    int ids[3];
    std::vector<uint8_t> stream;
    std::string json;
};

const draco_input& draco_stream() {
    static draco_input in = [] {
        draco_input d;
        d.stream = draco_fixture::encode(source(), d.ids, true);
        d.json = draco_fixture::document(d.stream, d.ids, source());
        return d;
    }();
    return in;
}

template <typename T>
void copy_out(const draco::PointAttribute* a, uint32_t points, int comps, T* out) {
    for (uint32_t p = 0; p < points; ++p)
        a->ConvertValue<T>(a->mapped_index(draco::PointIndex(p)), static_cast<int8_t>(comps),
                           out + size_t(p) * comps);
}

void draco_direct(benchmark::State& state, bool fresh) {
    const draco_input& in = draco_stream();
    outputs out{fresh, {}};
    for (auto _ : state) {
        draco::DecoderBuffer buf;
        buf.Init(reinterpret_cast<const char*>(in.stream.data()), in.stream.size());
        draco::Decoder dec;
        auto st = dec.DecodeMeshFromBuffer(&buf);
        if (!st.ok()) {
            state.SkipWithError("draco decoding failed");
            break;
        }
        std::unique_ptr<draco::Mesh> mesh = std::move(st).value();
        const uint32_t n = mesh->num_points();
        copy_out(mesh->GetAttributeByUniqueId(in.ids[0]), n, 3, out.get<float>(0, n * 3));
        copy_out(mesh->GetAttributeByUniqueId(in.ids[1]), n, 3, out.get<float>(1, n * 3));
        copy_out(mesh->GetAttributeByUniqueId(in.ids[2]), n, 2, out.get<float>(2, n * 2));
        uint32_t* idx = out.get<uint32_t>(3, mesh->num_faces() * size_t(3));
        for (uint32_t f = 0; f < mesh->num_faces(); ++f)
            for (int k = 0; k < 3; ++k)
                idx[f * 3 + k] = mesh->face(draco::FaceIndex(f))[k].value();
        benchmark::DoNotOptimize(idx);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * vertex_bytes()));
}
void BM_DracoDirect(benchmark::State& state) {
    draco_direct(state, false);
}
void BM_DracoDirectFresh(benchmark::State& state) {
    draco_direct(state, true);
}

void BM_DracoQel(benchmark::State& state) {
    const draco_input& in = draco_stream();
    time_qel_decode(state, reinterpret_cast<const uint8_t*>(in.json.data()), in.json.size());
}

// ---- base64 ----------------------------------------------------------------------------

// The text of a 40 MiB buffer, from a fixed generator, optionally in lines of 76.
const std::string& base64_text(bool lines) {
    static const std::string clean = [] {
        static const char alphabet[] =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        const size_t chars = ((size_t(40) << 20) + 2) / 3 * 4;
        std::string t(chars, 'A');
        uint64_t r = 1;
        for (char& c : t) {
            r = r * 6364136223846793005ull + 1442695040888963407ull;
            c = alphabet[(r >> 33) & 63];
        }
        return t;
    }();
    static const std::string broken = [] {
        std::string t;
        t.reserve(clean.size() + clean.size() / 76 * 2);
        for (size_t i = 0; i < clean.size(); i += 76)
            t.append(clean, i, 76).append("\r\n");
        return t;
    }();
    return lines ? broken : clean;
}

void base64_decode(benchmark::State& state, bool lines) {
    const std::string& text = base64_text(lines);
    std::vector<uint8_t> out(text.size() / 4 * 3 + 3);
    for (auto _ : state) {
        benchmark::DoNotOptimize(qel__b64_decode_raw(text.data(), text.size(), out.data()));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations() * text.size()));
}
void BM_Base64Clean(benchmark::State& state) {
    base64_decode(state, false);
}
void BM_Base64Lines(benchmark::State& state) {
    base64_decode(state, true);
}

// The fastest repetition: on a shared machine the least disturbed one.
double min_of(const std::vector<double>& v) {
    return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end());
}

BENCHMARK(BM_MeshoptDirect)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(15)
    ->ComputeStatistics("min", min_of)
    ->ReportAggregatesOnly();
BENCHMARK(BM_MeshoptDirectFresh)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(15)
    ->ComputeStatistics("min", min_of)
    ->ReportAggregatesOnly();
BENCHMARK(BM_MeshoptQel)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(15)
    ->ComputeStatistics("min", min_of)
    ->ReportAggregatesOnly();
BENCHMARK(BM_DracoDirect)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(15)
    ->ComputeStatistics("min", min_of)
    ->ReportAggregatesOnly();
BENCHMARK(BM_DracoDirectFresh)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(15)
    ->ComputeStatistics("min", min_of)
    ->ReportAggregatesOnly();
BENCHMARK(BM_DracoQel)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(15)
    ->ComputeStatistics("min", min_of)
    ->ReportAggregatesOnly();

BENCHMARK(BM_Base64Clean)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(15)
    ->ComputeStatistics("min", min_of)
    ->ReportAggregatesOnly();
BENCHMARK(BM_Base64Lines)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(15)
    ->ComputeStatistics("min", min_of)
    ->ReportAggregatesOnly();

// Collects the median CPU time of each case for the ratio summary.
class summary : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.aggregate_name == "median")
                medians_[r.run_name.function_name] = r.GetAdjustedCPUTime();
            if (r.aggregate_name == "min") mins_[r.run_name.function_name] = r.GetAdjustedCPUTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("==== summary (CPU time of 15 repetitions, %.1f MB of decoded vertex data)\n",
                    vertex_bytes() / 1e6);
        // Against the decoders alone (reused output), then against fresh output.
        for (const char* k : {"Meshopt", "Draco"}) {
            const std::string q = std::string("BM_") + k + "Qel";
            const std::string d = std::string("BM_") + k + "Direct", f = d + "Fresh";
            std::printf("%s:\n", k);
            print("  median", medians_[q], medians_[d]);
            print("  min", mins_[q], mins_[d]);
            print("  median fresh", medians_[q], medians_[f]);
            print("  min fresh", mins_[q], mins_[f]);
        }
        for (const char* k : {"Clean", "Lines"}) {
            const std::string b = std::string("BM_Base64") + k;
            const double gb = base64_text(std::string(k) == "Lines").size() / 1e9;
            if (medians_[b] > 0 && mins_[b] > 0)
                std::printf("base64 %s: median %.2f GB/s, min %.2f GB/s of text\n", k,
                            gb / (medians_[b] / 1e3), gb / (mins_[b] / 1e3));
        }
    }

  private:
    static void print(const char* what, double qel, double direct) {
        if (qel <= 0 || direct <= 0) return;
        const double mb = vertex_bytes() / 1e6;
        std::printf(
            "%-15s qel %8.1f MB/s  direct %8.1f MB/s  qel/direct time %.3f (overhead %+.1f%%)\n",
            what, mb / (qel / 1e3), mb / (direct / 1e3), qel / direct, (qel / direct - 1) * 100);
    }
    std::map<std::string, double> medians_, mins_;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    summary reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
