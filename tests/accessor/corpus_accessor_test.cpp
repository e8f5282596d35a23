// The sample corpus: every accessor of every model unpacks, float values respect the
// accessor's min and max, and SimpleSparseAccessor matches values decoded here from its
// .bin file.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "qel.h"

namespace {

namespace fs = std::filesystem;

// Tests the library on sample models found on disk under QEL_CORPUS_DIR, and skips when they are
// not there. Documents are parsed through Parsed, which owns the model and its error stack for one
// scope. One test unpacks the accessors of every document and checks float results against the
// declared bounds; the other rebuilds one sparse accessor by hand from its .bin bytes with f32_at
// and demands exact equality.
fs::path samples_dir() {
    return fs::path(QEL_CORPUS_DIR) / "samples";
}

// Looks only at files in the directories directly under samples and matches extensions
// case-sensitively. Iterating a missing directory throws, so callers must check that samples_dir()
// exists first.
std::vector<fs::path> documents() {
    std::vector<fs::path> out;
    for (const auto& dir : fs::directory_iterator(samples_dir())) {
        if (!dir.is_directory()) continue;
        for (const auto& f : fs::directory_iterator(dir.path())) {
            const std::string ext = f.path().extension().string();
            if (ext == ".gltf" || ext == ".glb") out.push_back(f.path());
        }
    }
    return out;
}

// The destructor also runs when a test leaves early through ASSERT_EQ on rc, so the model is freed
// after a failed parse too.
struct Parsed {
    qel_model model;
    qel_error_stack errors;
    qel_error_code rc;
    explicit Parsed(const fs::path& p) {
        qel_error_stack_init(&errors);
        const std::string s = p.string();
        rc = qel_parse_file(&model, &errors, s.c_str(), static_cast<uint32_t>(s.size()), nullptr);
    }
    ~Parsed() {
        qel_model_free(&model);
        qel_error_stack_free(&errors);
    }
};

TEST(AccessorCorpus, EveryAccessorUnpacksWithinMinMax) {
    if (!fs::is_directory(samples_dir())) GTEST_SKIP() << "no sample corpus at " << samples_dir();
    const std::vector<fs::path> docs = documents();
    ASSERT_FALSE(docs.empty());
    for (const fs::path& doc : docs) {
        SCOPED_TRACE(doc.string());
        Parsed p(doc);
        ASSERT_EQ(p.rc, QEL_OK);
        for (uint32_t i = 0; i < p.model.accessors_count; ++i) {
            const qel_accessor& a = p.model.accessors[i];
            const uint64_t need = qel_accessor_unpack_floats(&p.model, &a, nullptr, 0);
            const uint64_t k = static_cast<uint64_t>(qel_num_components(a.type));
            ASSERT_EQ(need, a.count * k) << "accessor " << i;
            std::vector<float> values(need);
            ASSERT_EQ(qel_accessor_unpack_floats(&p.model, &a, values.data(), need), need)
                << "accessor " << i;
            // The need == 0 exit also keeps j % k below from dividing by zero, since a component
            // count of 0 makes need 0.
            if (a.component_type != 5126 || need == 0) continue;
            for (uint64_t j = 0; j < need; ++j) {
                // Values are stored element by element, so for a VEC3 (k = 3) value 7 is component
                // 1 of element 2.
                const uint64_t c = j % k;
                const double v = values[j];
                // Bounds are decimal texts of binary32 values: allow a few float ulps.
                if (c < a.min_values_count) {
                    const double lo = a.min_values[c];
                    // The slack is about 4.8e-7 for bounds up to 1 in size and grows with the
                    // bound beyond that, to about 4.8e-5 at 100.
                    EXPECT_GE(v, lo - 4 * FLT_EPSILON * std::fmax(1.0, std::fabs(lo)))
                        << "accessor " << i << " value " << j;
                }
                if (c < a.max_values_count) {
                    const double hi = a.max_values[c];
                    EXPECT_LE(v, hi + 4 * FLT_EPSILON * std::fmax(1.0, std::fabs(hi)))
                        << "accessor " << i << " value " << j;
                }
            }
        }
    }
}

// Builds the bits byte by byte, so the result does not depend on the host's byte order, and copies
// them with memcpy, which needs no alignment. The caller must ensure that b holds 4 bytes from the
// given offset.
float f32_at(const std::vector<uint8_t>& b, size_t at) {
    const uint32_t u = static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) |
                       (static_cast<uint32_t>(b[at + 2]) << 16) |
                       (static_cast<uint32_t>(b[at + 3]) << 24);
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

TEST(AccessorCorpus, SimpleSparseAccessorMatchesItsBytes) {
    const fs::path dir = samples_dir() / "SimpleSparseAccessor";
    if (!fs::is_directory(dir)) GTEST_SKIP() << "no SimpleSparseAccessor in the corpus";
    std::ifstream in(dir / "SimpleSparseAccessor.bin", std::ios::binary);
    const std::vector<uint8_t> bin((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
    // This size makes the fixed offsets below valid: the last sparse value ends at 248 + 3 * 12 =
    // 284.
    ASSERT_EQ(bin.size(), 284u);
    // From the document: accessor 1 is VEC3 float, 14 elements in bytes [72, 240); sparse
    // count 3 with u16 indices at 240 and VEC3 float values at 248.
    std::vector<float> want(14 * 3);
    for (size_t i = 0; i < want.size(); ++i)
        want[i] = f32_at(bin, 72 + 4 * i);
    for (size_t s = 0; s < 3; ++s) {
        const size_t index = bin[240 + 2 * s] | (bin[241 + 2 * s] << 8);
        // The index comes from the file and decides where want is written, so it is bounded first.
        ASSERT_LT(index, 14u);
        for (size_t c = 0; c < 3; ++c)
            want[index * 3 + c] = f32_at(bin, 248 + 12 * s + 4 * c);
    }

    Parsed p(dir / "SimpleSparseAccessor.gltf");
    ASSERT_EQ(p.rc, QEL_OK);
    ASSERT_EQ(p.model.accessors_count, 2u);
    const qel_accessor& a = p.model.accessors[1];
    ASSERT_EQ(a.sparse.is_sparse, 1);
    std::vector<float> got(want.size());
    ASSERT_EQ(qel_accessor_unpack_floats(&p.model, &a, got.data(), got.size()), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i], want[i]) << i;
        float one[3];
        if (i % 3 == 0) {
            ASSERT_EQ(qel_accessor_read_float(&p.model, &a, i / 3, one, 3), QEL_OK);
            EXPECT_EQ(one[0], want[i]);
            EXPECT_EQ(one[1], want[i + 1]);
            EXPECT_EQ(one[2], want[i + 2]);
        }
    }
    // The substituted elements really differ from the base bytes.
    int changed = 0;
    // If substitution changed nothing, the comparison above would also pass for a reader that
    // ignores the sparse data.
    for (size_t i = 0; i < want.size(); ++i)
        changed += want[i] != f32_at(bin, 72 + 4 * i);
    EXPECT_GT(changed, 0);
}

} // namespace
