// Builds a small document (one scene with two nodes) with the streaming writer and
// prints the text it delivers.
#include <qel.hpp>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Appends each delivered piece to the string behind user_data, so that string has to outlive the
// writer.
int32_t collect(const uint8_t* data, uint64_t size, void* user_data) {
    static_cast<std::string*>(user_data)->append(reinterpret_cast<const char*>(data), size);
    return 1;
}

// Borrows the characters without copying; the length leaves out the terminating zero.
qel_str str(const char* s) {
    return qel_str{s, (uint32_t)std::strlen(s)};
}

} // namespace

int main() {
    std::string text;
    qel::writer w(collect, &text);
    if (!w) return 1;

    qel_asset asset;
    std::memset(&asset, 0, sizeof asset);
    asset.version = str("2.0");
    asset.generator = str("qel stream_write example");
    if (qel_writer_begin(w.get(), &asset) != QEL_OK) return 1;

    // Records start from the library's defaults: zero, then -1 for absent references.
    const char* names[] = {"root", "child"};
    for (int i = 0; i < 2; ++i) {
        qel_node node;
        std::memset(&node, 0, sizeof node);
        node.name = str(names[i]);
        // Zero would be a valid index, so the cleared fields need -1 to mean no reference.
        node.mesh = node.skin = node.camera = node.light = node.emitter = -1;
        // Steps through 0, 5, 10 and 15, the diagonal of the 4x4 matrix, giving the identity.
        for (int k = 0; k < 16; k += 5)
            node.matrix[k] = 1.0;
        node.scale[0] = node.scale[1] = node.scale[2] = 1.0;
        node.rotation[3] = 1.0;
        node.translation[0] = i;
        // Node 0 names node 1 before it is added; this local lives until the iteration ends, past
        // the add call below.
        int32_t child = 1;
        if (i == 0) {
            node.children = &child;
            node.children_count = 1;
        }
        if (qel_writer_add_node(w.get(), &node) != QEL_OK) return 1;
    }
    qel_scene scene;
    std::memset(&scene, 0, sizeof scene);
    int32_t root = 0;
    scene.nodes = &root;
    scene.nodes_count = 1;
    if (qel_writer_add_scene(w.get(), &scene) != QEL_OK) return 1;
    // Printing waits for this to succeed, so a failure leaves stdout empty.
    if (qel_writer_end(w.get()) != QEL_OK) return 1;
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::printf("\n");
    return 0;
}
