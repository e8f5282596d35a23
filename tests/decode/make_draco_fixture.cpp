// Writes the Draco fixture document of draco_fixture.h (a grid of n x n quads) to a file:
//   make_draco_fixture OUT.gltf [n]
// tests/fixtures/decode/draco_grid.gltf was made with n = 3; the tests build their own
// documents in process, the committed file seeds the fuzz harness.
#include <cstdio>
#include <cstdlib>

#include "draco_fixture.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: make_draco_fixture OUT.gltf [n]\n");
        return 2;
    }
    const int n = argc > 2 ? std::atoi(argv[2]) : 3;
    const draco_fixture::grid g = draco_fixture::make_grid(n > 0 ? n : 3);
    int ids[3];
    const std::vector<uint8_t> stream = draco_fixture::encode(g, ids);
    if (stream.empty()) return 1;
    const std::string doc = draco_fixture::document(stream, ids, g);
    std::FILE* f = std::fopen(argv[1], "wb");
    if (!f || std::fwrite(doc.data(), 1, doc.size(), f) != doc.size()) return 1;
    std::fclose(f);
    return 0;
}
