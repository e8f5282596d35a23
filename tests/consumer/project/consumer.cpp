// C++17 consumer through the installed qel.hpp: parse a glTF file, write it back
// as GLB, read that again and check the element counts.
#include <qel.hpp>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    qel::error_stack errors;
    auto [rc, model] = qel::parse_file(argv[1], errors);
    if (rc != QEL_OK) {
        for (const qel_error_entry& e : errors)
            std::fprintf(stderr, "%s\n", e.message);
        return 1;
    }
    qel_write_options w;
    qel_write_options_init(&w);
    w.write_binary = 1;
    auto [wrc, out] = qel::write_to_memory(*model, errors, &w);
    if (wrc != QEL_OK) return 1;
    // A buffer with a uri keeps it in the GLB: resolve it beside the input.
    std::string path(argv[1]);
    std::string dir = path.substr(0, path.find_last_of('/') + 1);
    auto [rc2, again] = qel::parse_auto(out.data(), out.size(), errors, nullptr, dir);
    if (rc2 != QEL_OK) return 1;
    std::size_t prims = 0;
    for (const qel_mesh& m : qel::meshes(*again))
        prims += qel::primitives(m).size();
    std::printf("nodes %zu meshes %zu primitives %zu glb %llu bytes\n", qel::nodes(*again).size(),
                qel::meshes(*again).size(), prims, static_cast<unsigned long long>(out.size()));
    return qel::nodes(*again).size() == qel::nodes(*model).size() ? 0 : 1;
}
