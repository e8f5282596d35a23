// Converts a glTF file to GLB and back: writes <out>.glb from the input, reads it
// again and writes <out>.gltf with the buffers embedded as data URIs.
#include <qel.hpp>

#include <cstdio>
#include <string>
#include <vector>

namespace {

int report(const char* what, qel_error_code rc, const qel::error_stack& errors) {
    std::fprintf(stderr, "%s failed with code %d\n", what, (int)rc);
    for (const qel_error_entry& e : errors)
        std::fprintf(stderr, "  %s\n", e.message);
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s input.gltf output-stem\n", argv[0]);
        return 2;
    }
    qel::error_stack errors;
    auto [rc, model] = qel::parse_file(argv[1], errors);
    if (rc != QEL_OK) return report("reading the input", rc, errors);

    // In a GLB the first buffer's bytes travel in the BIN chunk; a buffer that keeps its
    // uri would be loaded from that file instead, so write a view of the model whose
    // first buffer has none. The records themselves stay untouched.
    std::vector<qel_buffer> buffers(qel::buffers(*model).begin(), qel::buffers(*model).end());
    if (!buffers.empty()) buffers[0].uri = qel_str{nullptr, 0};
    qel_model view = *model;
    view.buffers = buffers.data();

    qel_write_options glb;
    qel_write_options_init(&glb);
    glb.write_binary = 1;
    std::string glb_name = std::string(argv[2]) + ".glb";
    rc = qel::write_to_file(view, glb_name.c_str(), errors, &glb);
    if (rc != QEL_OK) return report("writing the GLB", rc, errors);

    auto [rc2, again] = qel::parse_file(glb_name.c_str(), errors);
    if (rc2 != QEL_OK) return report("reading the GLB back", rc2, errors);

    qel_write_options text;
    qel_write_options_init(&text);
    text.embed_buffers = 1;
    std::string gltf_name = std::string(argv[2]) + ".gltf";
    rc = qel::write_to_file(*again, gltf_name.c_str(), errors, &text);
    if (rc != QEL_OK) return report("writing the glTF", rc, errors);
    std::printf("%s -> %s -> %s\n", argv[1], glb_name.c_str(), gltf_name.c_str());
    return 0;
}
