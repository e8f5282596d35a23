// `qel info`: the listing of a hand-made document that has every kind of
// line (computed bounds, a cycle, a node with two parents, a light, served
// and unserved extensions), the bundled box, and the limits of the tree.
#include <gtest/gtest.h>

#include <string>

#include "command_test_util.h"

namespace {

using namespace qeltest;

#ifdef QELCLI_HAVE_DECODE
// Must stay a string literal: the expected listing below joins it with its neighbours at compile
// time. The wording depends on whether the add-on is built in, so one expectation serves both
// builds.
#define kDracoStatus "decoded by qel_decode"
#else
#define kDracoStatus "needs the qel_decode add-on"
#endif

TEST(InfoCommand, ListsEverySectionOfTheDocument) {
    // Running inside the fixture directory with a bare file name keeps machine-dependent paths out
    // of the first line of the listing.
    ProgramRun run = run_program(kQel, {"info", "info_tree.gltf"}, kFixtures);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // The whole output is compared, so wording, order and indentation all count. Node 2 is a child
    // of both node 1 and node 0: its second appearance is cut short as already shown. Node 0 below
    // node 2 is its own ancestor, so it is reported as a cycle instead.
    EXPECT_EQ(run.out,
              "info_tree.gltf\n"
              "  format: glTF JSON, 1440 bytes\n"
              "  asset: glTF 2.0, generator \"hand-made\"\n"
              "  copyright: \"nobody\"\n"
              "  contents: scenes 2, nodes 4, meshes 1, accessors 2, bufferViews 2, buffers 1, "
              "lights 1\n"
              "  extensions used: KHR_lights_punctual (read by qel), KHR_materials_unlit (read by "
              "qel), KHR_draco_mesh_compression (" kDracoStatus "), VENDOR_private (kept as "
              "data)\n"
              "  extensions required: VENDOR_private (kept as data)\n"
              "  buffers:\n"
              "    buffer 0: 44 bytes, data URI\n"
              "  meshes:\n"
              "    mesh 0 \"tri\": 1 primitive\n"
              "      primitive 0: triangles, 3 vertices, 3 indices (unsigned short)\n"
              "        attributes POSITION\n"
              "        bounds [-1, -4, -2] .. [3, 1, 2] (computed)\n"
              "  scenes:\n"
              "    scene 0 \"empty\": 0 root nodes\n"
              "    scene 1 \"main\" (default): 2 root nodes\n"
              "      node 0 \"root\"\n"
              "        node 1 \"arm\" mesh 0\n"
              "          node 2 \"hand\"\n"
              "            node 0 \"root\" (cycle: already above)\n"
              "        node 2 \"hand\" (shown above)\n"
              "      node 3 \"lamp\" light 0\n");
}

TEST(InfoCommand, BundledBoxShowsItsExternalBufferAndGivenBounds) {
    ProgramRun run = run_program(kQel, {"info", "samples/box.gltf"}, kRoot);
    EXPECT_EQ(run.status, 0) << run.err;
    // 840 bytes fit the primitive checked next: 24 vertices of 12 + 12 + 8 bytes make 768, and 36
    // indices of 2 bytes add 72.
    EXPECT_NE(run.out.find("    buffer 0: 840 bytes, file box.bin\n"), std::string::npos);
    // The line break directly after the last bracket matters: bounds worked out by the command
    // would have "(computed)" there.
    EXPECT_NE(run.out.find("      primitive 0: triangles, 24 vertices, 36 indices (unsigned "
                           "short), material 0\n"
                           "        attributes NORMAL POSITION TEXCOORD_0\n"
                           "        bounds [-0.5, -0.5, -0.5] .. [0.5, 0.5, 0.5]\n"),
              std::string::npos)
        << run.out;
}

TEST(InfoCommand, GlbBufferComesFromTheBinChunk) {
    ProgramRun run = run_program(kQel, {"info", "samples/skin_without_ibm.glb"}, kRoot);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("  format: GLB, 1300 bytes\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("    buffer 0: 96 bytes, GLB BIN chunk\n"), std::string::npos);
}

TEST(InfoCommand, DeepChainStopsAtTheDepthLimit) {
    TempDir dir;
    std::string nodes;
    // More than the 32 levels that the tree prints, so the chain has to be cut.
    const int kNodes = 40;
    for (int i = 0; i < kNodes; ++i) {
        if (i) nodes += ",";
        // Each node has the next one as its only child, and the last has none, so a node's number
        // equals its depth below the root.
        nodes += i + 1 < kNodes ? "{\"children\":[" + std::to_string(i + 1) + "]}" : "{}";
    }
    write_file(dir.path() + "/deep.gltf", "{\"asset\":{\"version\":\"2.0\"},\"scenes\":[{\"nodes\":"
                                          "[0]}],\"nodes\":[" +
                                              nodes + "]}");
    ProgramRun run = run_program(kQel, {"info", "deep.gltf"}, dir.path());
    EXPECT_EQ(run.status, 0) << run.err;
    // Depth counts from 0, so node 31 is on the 32nd and last level shown. The closing line counts
    // only the children cut off there, which is node 32 alone, not the seven nodes below it.
    EXPECT_NE(run.out.find("node 31\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("node 32\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("... 1 children deeper than 32 levels"), std::string::npos);
}

TEST(InfoCommand, BrokenReferencesAreShownAndCounted) {
    ProgramRun run = run_program(kQel, {"info", "bad_index.gltf"}, kFixtures);
    // The listing is still printed in full; the status is what tells a script that the document
    // has a problem.
    EXPECT_EQ(run.status, 1);
    // The mesh number is shown as the document gives it, although it refers to nothing.
    EXPECT_NE(run.out.find("        node 1 \"leaf\" mesh 2\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("  problems: 1 (see `qel validate bad_index.gltf`)\n"),
              std::string::npos)
        << run.out;
}

TEST(InfoCommand, UnreadableFilesGetOneLineEach) {
    ProgramRun run = run_program(
        kQel, {"info", "no_such_file.gltf", "syntax_error.gltf", "clean.gltf"}, kFixtures);
    // One unreadable file is enough for status 1, even when the last file is listed normally.
    EXPECT_EQ(run.status, 1);
    // An exact match, so the readable file must add nothing to standard error, and the messages
    // must follow the order of the arguments.
    EXPECT_EQ(run.err, "qel: cannot read no_such_file.gltf: No such file or directory\n"
                       "qel: cannot read syntax_error.gltf: Failed to parse JSON\n");
    // The readable file after them is still listed.
    EXPECT_NE(run.out.find("clean.gltf\n  format: glTF JSON"), std::string::npos) << run.out;
}

} // namespace
