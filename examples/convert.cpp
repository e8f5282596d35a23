// Converts a glTF file into a self-contained GLB and a single-file .gltf: writes <out>.glb
// (every buffer in its BIN chunk) and <out>.gltf (every buffer a data URI), then reads both
// back as they would be elsewhere, from memory with no file system, and checks that every
// accessor reads the same values.
#include <qel.hpp>

#include <cstdio>
#include <string>
#include <vector>

namespace {

int report(const char* what, qel_error_code rc, const qel::error_stack& errors) {
    std::fprintf(stderr, "%s failed: %s\n", what, qel::error_code_name(rc));
    for (const qel_error_entry& e : errors)
        std::fprintf(stderr, "  %s: %s\n", qel::error_code_name(e.code), e.message);
    return 1;
}

// Reads a written file back with no file callbacks worth the name: a reference to any
// other file fails the parse.
qel::result<qel::model> reload(const std::string& name, qel::error_stack& errors) {
    std::vector<std::uint8_t> bytes;
    if (std::FILE* f = std::fopen(name.c_str(), "rb")) {
        std::uint8_t chunk[65536];
        for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;)
            bytes.insert(bytes.end(), chunk, chunk + n);
        std::fclose(f);
    }
    qel_parse_options opts = qel::default_parse_options();
    opts.fs.read_file = [](std::uint8_t**, std::uint64_t*, const char*, std::uint32_t,
                           void*) -> std::int32_t { return 0; };
    return qel::parse_auto(bytes.data(), bytes.size(), errors, &opts);
}

bool same_data(const qel_model& a, const qel_model& b) {
    if (a.accessors_count != b.accessors_count) return false;
    for (std::uint32_t i = 0; i < a.accessors_count; ++i) {
        std::vector<float> x(qel_accessor_unpack_floats(&a, &a.accessors[i], nullptr, 0));
        std::vector<float> y(x.size());
        qel_accessor_unpack_floats(&a, &a.accessors[i], x.data(), x.size());
        if (qel_accessor_unpack_floats(&b, &b.accessors[i], y.data(), y.size()) != y.size() ||
            x != y)
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s input.gltf output-stem\n", argv[0]);
        return 2;
    }
    qel::error_stack errors;
    qel_parse_options in = qel::default_parse_options();
    qel::use_percent_decoding(in); // "Box%200.bin" names the file "Box 0.bin"
    auto [rc, model] = qel::parse_file(argv[1], errors, &in);
    if (rc != QEL_OK) return report("reading the input", rc, errors);
    auto [orc, original] = qel::parse_file(argv[1], errors, &in);
    if (orc != QEL_OK) return report("reading the input", orc, errors);
    rc = qel::pack_buffers(model, errors); // one buffer 0 without a uri
    if (rc != QEL_OK) return report("packing the buffers", rc, errors);

    const std::string stem = argv[2];
    for (const char* ext : {".glb", ".gltf"}) {
        const std::string name = stem + ext;
        qel_write_options w;
        qel_write_options_init(&w);
        w.write_binary = ext[3] == 'b';
        w.embed_buffers = !w.write_binary;
        rc = qel::write_to_file(*model, name.c_str(), errors, &w);
        if (rc != QEL_OK) return report(("writing " + name).c_str(), rc, errors);
        auto [brc, back] = reload(name, errors);
        if (brc != QEL_OK) return report(("reading back " + name).c_str(), brc, errors);
        if (!same_data(*original, *back)) {
            std::fprintf(stderr, "%s reads back different data\n", name.c_str());
            return 1;
        }
        std::printf("%s -> %s\n", argv[1], name.c_str());
    }
    return 0;
}
