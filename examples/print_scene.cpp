// Prints the scene graph of a glTF or GLB file: every scene, its node tree with
// names, meshes and their primitives.
#include <qel.hpp>

#include <cstdio>

namespace {

void print_node(const qel_model& model, int32_t index, int depth) {
    // main() has checked that the hierarchy is a forest; the depth bound only keeps a very
    // deep (but finite) chain from using up the stack.
    const qel_node* node = qel::nodes(model).at(index);
    if (!node || depth > 64) return;
    std::printf("%*snode %d \"%.*s\"", depth * 2, "", index, (int)node->name.len,
                node->name.data ? node->name.data : "");
    if (const qel_mesh* mesh = qel::meshes(model).at(node->mesh)) {
        std::printf(" mesh %d (%zu primitives)", node->mesh, qel::primitives(*mesh).size());
    }
    std::printf("\n");
    for (int32_t child : qel::children(*node))
        print_node(model, child, depth + 1);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s file.gltf|file.glb\n", argv[0]);
        return 2;
    }
    qel::error_stack errors;
    auto [rc, model] = qel::parse_file(argv[1], errors);
    if (rc != QEL_OK) {
        for (const qel_error_entry& e : errors)
            std::fprintf(stderr, "error %d: %s (%s)\n", (int)e.code, e.message,
                         e.json_path ? e.json_path : "");
        return 1;
    }
    // The parse checks references, not the shape of the hierarchy: a cycle would make the
    // recursive walk below loop, a node with two parents would be printed twice.
    auto [hrc, report] = qel::check_hierarchy(*model, errors);
    if (hrc != QEL_OK) {
        std::fprintf(stderr, "%s: node %d\n", errors[errors.size() - 1].message, report.node);
        return 1;
    }
    int32_t index = 0;
    for (const qel_scene& scene : qel::scenes(*model)) {
        std::printf("scene %d%s\n", index, index == model->default_scene ? " (default)" : "");
        for (int32_t root : qel::nodes(scene))
            print_node(*model, root, 1);
        ++index;
    }
    return 0;
}
