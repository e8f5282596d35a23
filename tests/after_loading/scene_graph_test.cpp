// Node transforms and the node hierarchy: local matrices, decomposition of composed
// transforms, the forest check on hostile hierarchies, and world matrices against an
// independent recursive composition on the fixtures and the corpus samples.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <dirent.h>
#include <functional>

#include "after_loading_support.h"

namespace {

using Mat = std::array<double, 16>;

// ---- an independent composition: R = I + 2w[v]x + 2[v]x^2, row-major maths ----------

Mat mul(const Mat& a, const Mat& b) { // column-major storage
    // Must start at zero, because the loops below add into it.
    Mat r{};
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col)
            for (int k = 0; k < 4; ++k)
                r[col * 4 + row] += a[k * 4 + row] * b[col * 4 + k];
    // The product applies b first and then a, so callers pass the parent on the left and the local
    // matrix on the right.
    return r;
}

// The quaternion is in x, y, z, w order and must have unit length, since the formula does not
// normalise it. The result scales first, then rotates, then translates.
Mat trs(const double* t, const double* q, const double* s) {
    const double x = q[0], y = q[1], z = q[2], w = q[3];
    // [v]x, the cross-product matrix of v = (x, y, z), as rows.
    const double K[3][3] = {{0, -z, y}, {z, 0, -x}, {-y, x, 0}};
    double R[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            // Element (i, j) of K squared.
            double k2 = 0;
            for (int k = 0; k < 3; ++k)
                k2 += K[i][k] * K[k][j];
            // For a quarter turn about y, q is (0, h, 0, h) with h squared equal to 0.5. R[2][0]
            // is then 2 * h * -h = -1, and an x scale of 2 turns it into -2 at m[2].
            R[i][j] = (i == j ? 1.0 : 0.0) + 2 * w * K[i][j] + 2 * k2;
        }
    Mat m{};
    // R is indexed by row and m by column. Multiplying a whole column by its scale factor is what
    // puts the scaling before the rotation.
    for (int col = 0; col < 3; ++col)
        for (int row = 0; row < 3; ++row)
            m[col * 4 + row] = R[row][col] * s[col];
    // Column 3 holds the translation. Elements 3, 7 and 11 keep their zeros from the initialiser,
    // which leaves the matrix affine.
    m[12] = t[0];
    m[13] = t[1];
    m[14] = t[2];
    m[15] = 1;
    return m;
}

// A matrix takes precedence over the separate parts. The choice is repeated here and not taken
// from qel_node_local_matrix, so the world matrix checks do not depend on the function under test.
Mat local_of(const qel_node& n) {
    if (n.has_matrix) {
        Mat m;
        std::copy(n.matrix, n.matrix + 16, m.begin());
        return m;
    }
    return trs(n.translation, n.rotation, n.scale);
}

// Reports each element that differs and carries on. A tolerance of 0 demands equal values.
void expect_near(const double* a, const double* b, int n, double tol, const char* what) {
    for (int i = 0; i < n; ++i)
        EXPECT_NEAR(a[i], b[i], tol) << what << "[" << i << "]";
}

// ---- local matrices and decomposition -----------------------------------------------

qel_node plain_node() {
    qel_node n;
    std::memset(&n, 0, sizeof n);
    // The quaternion's w comes last, so this is the identity rotation.
    n.rotation[3] = 1;
    n.scale[0] = n.scale[1] = n.scale[2] = 1;
    // Steps of 5 visit the diagonal elements 0, 5, 10 and 15.
    for (int i = 0; i < 16; i += 5)
        n.matrix[i] = 1;
    // Zero would refer to the first element of each array, so -1 stands for no reference.
    n.mesh = n.camera = n.skin = n.light = n.emitter = -1;
    return n;
}

TEST(NodeTransforms, LocalMatrixComposesTrsOrTakesTheMatrix) {
    qel_node n = plain_node();
    const double h = std::sqrt(0.5);
    const double t[3] = {1, 2, 3}, q[4] = {0, h, 0, h}, s[3] = {2, 3, 4};
    std::copy(t, t + 3, n.translation);
    std::copy(q, q + 4, n.rotation);
    std::copy(s, s + 3, n.scale);
    double m[16];
    qel_node_local_matrix(&n, m);
    expect_near(m, trs(t, q, s).data(), 16, 1e-12, "trs");
    // A quarter turn about y maps x to -z: column 0 is (0, 0, -2).
    EXPECT_NEAR(-2.0, m[2], 1e-12);

    // The translation, rotation and scale set above stay in place, so a match shows that they are
    // ignored once the matrix is flagged.
    n.has_matrix = 1;
    // Sixteen distinct values, so a transposed or shifted copy would fail.
    for (int i = 0; i < 16; ++i)
        n.matrix[i] = i + 0.5;
    qel_node_local_matrix(&n, m);
    expect_near(m, n.matrix, 16, 0, "matrix");

    // A null node gives the identity. The array still holds the previous matrix, so leaving it
    // untouched would fail the check.
    qel_node_local_matrix(nullptr, m);
    const Mat id = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    expect_near(m, id.data(), 16, 0, "identity");
}

// The length must not be zero, as it is the divisor.
void normalise(double* q) {
    const double l = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    for (int i = 0; i < 4; ++i)
        q[i] /= l;
}

TEST(NodeTransforms, DecomposeGivesBackTranslationRotationScale) {
    struct Case {
        // The matrix alone cannot tell which axis was mirrored, because another axis with a
        // different rotation gives the same matrix. The rows put the negative factor on x, where
        // the decomposition is expected to report it.
        double t[3], q[4], s[3];
    } cases[] = {
        {{0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}},
        {{1, -2, 3.5}, {0.1, 0.7, -0.3, 0.6}, {2, 2, 2}},
        {{-4, 0.25, 9}, {-0.5, 0.5, 0.5, 0.5}, {0.5, 3, 7}},  // non-uniform
        {{0, 1, 0}, {0.9, 0.1, 0.1, 0.2}, {-2, 1, 3}},        // negative scale (mirror)
        {{10, 20, 30}, {0, 0, 1, 0}, {1e-3, 1e3, 1}},         // half turn, w = 0
        {{0, 0, 0}, {0.3, -0.2, 0.9, 0.1}, {-1, 0.25, 0.25}}, // mirror and non-uniform
    };
    for (const Case& c : cases) {
        double q[4] = {c.q[0], c.q[1], c.q[2], c.q[3]};
        normalise(q);
        // Brings the expected quaternion to the w >= 0 form that the result is held to.
        if (q[3] < 0)
            for (double& v : q)
                v = -v;
        const Mat m = trs(c.t, q, c.s);
        double t[3], r[4], s[3];
        ASSERT_EQ(QEL_OK, qel_matrix_decompose(m.data(), t, r, s));
        expect_near(t, c.t, 3, 1e-9, "t");
        // The tolerance grows with the y scale: for 1e3 it is about 1e-3.
        expect_near(s, c.s, 3, 1e-6 * std::fabs(c.s[1]) + 1e-6, "s");
        // q and -q are the same rotation; the result has w >= 0.
        EXPECT_GE(r[3], 0.0);
        // With w at zero the sign rule cannot choose between q and -q. For the half turn about z,
        // (0, 0, 1, 0) and (0, 0, -1, 0) are both right, so a negative dot product flips the
        // expected value.
        if (std::fabs(q[3]) < 1e-12 && r[0] * q[0] + r[1] * q[1] + r[2] * q[2] < 0)
            for (double& v : q)
                v = -v;
        expect_near(r, q, 4, 1e-6, "r");
        // And the parts compose back to the matrix.
        expect_near(trs(t, r, s).data(), m.data(), 16, 1e-6, "recomposed");
    }
}

TEST(NodeTransforms, DecomposeHandlesDegenerateAndRefusesNonAffine) {
    // A y scale of 0 makes column 1 all zeros, so its direction cannot be read from the matrix.
    // The identity rotation must still come back.
    const double t0[3] = {1, 2, 3}, q0[4] = {0, 0, 0, 1}, s0[3] = {2, 0, 5};
    const Mat flat = trs(t0, q0, s0);
    double t[3], r[4], s[3];
    ASSERT_EQ(QEL_OK, qel_matrix_decompose(flat.data(), t, r, s));
    expect_near(s, s0, 3, 1e-12, "s");
    expect_near(r, q0, 4, 1e-12, "r");

    Mat projective = flat;
    // Element 3 lies in the bottom row, which has to be 0, 0, 0, 1 for an affine matrix.
    projective[3] = 0.5;
    EXPECT_EQ(QEL_ERR_INVALID_VALUE, qel_matrix_decompose(projective.data(), t, r, s));
    Mat nan = flat;
    nan[5] = std::nan("");
    EXPECT_EQ(QEL_ERR_INVALID_VALUE, qel_matrix_decompose(nan.data(), t, r, s));
    EXPECT_EQ(QEL_ERR_INVALID_VALUE, qel_matrix_decompose(nullptr, t, r, s));
    // Each output may be null, so the call can also serve purely as a test of the matrix.
    EXPECT_EQ(QEL_OK, qel_matrix_decompose(flat.data(), nullptr, nullptr, nullptr));
}

// ---- hierarchy ------------------------------------------------------------------------

std::string doc_with_nodes(const std::string& nodes, const std::string& scenes = "") {
    return R"({"asset":{"version":"2.0"},"nodes":[)" + nodes + "]" +
           (scenes.empty() ? "" : R"(,"scenes":[)" + scenes + "]") + "}";
}

struct HierarchyCase {
    const char* name;
    const char* nodes;
    qel_error_code rc;
    qel_hierarchy_problem problem;
    // The meaning depends on the problem. For a child out of range, node is the one listing it and
    // parent holds the bad index, as in 1 and 7. For two parents, node is the shared child and
    // parent the later of the two. Otherwise parent is -1.
    int32_t node, parent;
    const char* message;
};

TEST(NodeHierarchy, HostileHierarchiesAreNamed) {
    const HierarchyCase cases[] = {
        {"forest", R"({"children":[1,2]},{},{"children":[3]},{},{})", QEL_OK, QEL_HIERARCHY_OK, -1,
         -1, nullptr},
        {"child out of range", R"({},{"children":[0,7]})", QEL_ERR_INVALID_INDEX,
         QEL_HIERARCHY_CHILD_OUT_OF_RANGE, 1, 7, "Node child index out of range"},
        {"negative child", R"({"children":[-1]})", QEL_ERR_INVALID_INDEX,
         QEL_HIERARCHY_CHILD_OUT_OF_RANGE, 0, -1, "Node child index out of range"},
        {"self parent", R"({},{},{"children":[2]})", QEL_ERR_INVALID_NODE,
         QEL_HIERARCHY_SELF_PARENT, 2, -1, "Node is its own child"},
        {"two parents", R"({"children":[2]},{"children":[2]},{})", QEL_ERR_INVALID_NODE,
         QEL_HIERARCHY_TWO_PARENTS, 2, 1, "Node has more than one parent"},
        {"listed twice", R"({"children":[1,1]},{})", QEL_ERR_INVALID_NODE,
         QEL_HIERARCHY_TWO_PARENTS, 1, 0, "Node has more than one parent"},
        {"cycle", R"({},{"children":[3]},{"children":[1]},{"children":[2]})", QEL_ERR_INVALID_NODE,
         QEL_HIERARCHY_CYCLE, 1, -1, "Node hierarchy contains a cycle"},
        // The lowest node outside the roots' trees hangs below the cycle 2 -> 3 -> 2.
        {"tail into cycle", R"({},{},{"children":[3]},{"children":[2,1]})", QEL_ERR_INVALID_NODE,
         QEL_HIERARCHY_CYCLE, 2, -1, "Node hierarchy contains a cycle"},
        {"all one cycle", R"({"children":[1]},{"children":[0]})", QEL_ERR_INVALID_NODE,
         QEL_HIERARCHY_CYCLE, 0, -1, "Node hierarchy contains a cycle"},
    };
    for (const HierarchyCase& c : cases) {
        SCOPED_TRACE(c.name);
        qel_parse_options opts;
        qel_parse_options_init(&opts);
        opts.validate_indices = 0; // the helpers must cope with what validation would refuse
        Parsed p;
        ASSERT_EQ(QEL_OK, parse_json(p, doc_with_nodes(c.nodes), &opts)) << p.messages();
        qel_error_stack errors;
        qel_error_stack_init(&errors);
        qel_hierarchy_report report;
        EXPECT_EQ(c.rc, qel_model_check_hierarchy(&p.model, &errors, &report));
        EXPECT_EQ(c.problem, report.problem);
        EXPECT_EQ(c.node, report.node);
        EXPECT_EQ(c.parent, report.parent);
        // -7 is a marker that shows whether any element was written.
        std::vector<double> world(16 * p.model.nodes_count, -7.0);
        // The world matrix call does its own hierarchy check and must agree with the one above. It
        // gets no error stack, so the count below covers the first call alone.
        EXPECT_EQ(c.rc,
                  qel_model_world_matrices(&p.model, nullptr, -1, world.data(), world.size()));
        if (c.message) {
            ASSERT_EQ(1u, errors.count);
            EXPECT_EQ(c.rc, errors.entries[0].code);
            EXPECT_STREQ(c.message, errors.entries[0].message);
            EXPECT_STREQ("/nodes", errors.entries[0].json_path);
            for (double v : world)
                ASSERT_EQ(-7.0, v); // nothing written for a hierarchy that is not a forest
        } else {
            EXPECT_EQ(0u, errors.count);
        }
        qel_error_stack_free(&errors);
    }
}

// A long chain would overflow the stack of a recursive walker; a long cycle would hang it.
TEST(NodeHierarchy, DeepChainsAndLongCyclesNeedNoRecursion) {
    const uint32_t n = 200000;
    std::vector<qel_node> nodes(n, plain_node());
    // Each node's children pointer refers to one element here, so the vector is sized up front and
    // must not be resized while the nodes are in use.
    std::vector<int32_t> next(n);
    for (uint32_t i = 0; i < n; ++i) {
        // The last entry is n, which is out of range, but nothing points at it until the cycle is
        // closed below.
        next[i] = static_cast<int32_t>(i + 1);
        // Each node moves one unit along x, so the last one ends at x = 200000. Sums of whole
        // numbers this small are exact in a double, which allows an exact comparison.
        nodes[i].translation[0] = 1;
        if (i + 1 < n) {
            nodes[i].children = &next[i];
            nodes[i].children_count = 1;
        }
    }
    qel_model m;
    std::memset(&m, 0, sizeof m);
    m.default_scene = -1;
    m.nodes = nodes.data();
    m.nodes_count = n;
    std::vector<double> world(16 * static_cast<size_t>(n));
    ASSERT_EQ(QEL_OK, qel_model_world_matrices(&m, nullptr, -1, world.data(), world.size()));
    EXPECT_EQ(static_cast<double>(n), world[16 * (n - 1) + 12]);

    next[n - 1] = 0; // the last node points back at the first: one cycle of every node
    nodes[n - 1].children = &next[n - 1];
    nodes[n - 1].children_count = 1;
    qel_hierarchy_report report;
    EXPECT_EQ(QEL_ERR_INVALID_NODE, qel_model_check_hierarchy(&m, nullptr, &report));
    EXPECT_EQ(QEL_HIERARCHY_CYCLE, report.problem);
    // No node is a root in a full cycle, so the lowest node outside every tree is node 0.
    EXPECT_EQ(0, report.node);
}

TEST(NodeHierarchy, NullChildrenAndEmptyModelsAreFine) {
    qel_model m;
    std::memset(&m, 0, sizeof m);
    m.default_scene = -1;
    double one[16];
    EXPECT_EQ(QEL_OK, qel_model_check_hierarchy(&m, nullptr, nullptr));
    // With no nodes, a capacity of zero is enough.
    EXPECT_EQ(QEL_OK, qel_model_world_matrices(&m, nullptr, -1, one, 0));
    qel_node n = plain_node();
    n.children_count = 5; // a count without an array: treated as no children
    m.nodes = &n;
    m.nodes_count = 1;
    EXPECT_EQ(QEL_OK, qel_model_world_matrices(&m, nullptr, -1, one, 16));
    // The capacity counts doubles, 16 for each node, so 15 is one short.
    EXPECT_EQ(QEL_ERR_INVALID_VALUE, qel_model_world_matrices(&m, nullptr, -1, one, 15));
    EXPECT_EQ(QEL_ERR_INVALID_VALUE, qel_model_check_hierarchy(nullptr, nullptr, nullptr));
}

// ---- world matrices against a recursive composition -----------------------------------

void expect_world_matches(const qel_model& m, int32_t scene) {
    std::vector<double> world(16 * static_cast<size_t>(m.nodes_count), -7.0);
    // This has to succeed before the walk starts: the recursion below has no cycle check and
    // relies on the call having refused anything but a forest.
    ASSERT_EQ(QEL_OK, qel_model_world_matrices(&m, nullptr, scene, world.data(), world.size()));
    std::vector<char> seen(m.nodes_count, 0);
    std::function<void(int32_t, const Mat&)> walk = [&](int32_t i, const Mat& parent) {
        const Mat w = mul(parent, local_of(m.nodes[i]));
        seen[i] = 1;
        // The tolerance is relative to the size of the translation, so distant nodes are allowed a
        // larger rounding error.
        expect_near(&world[16 * static_cast<size_t>(i)], w.data(), 16,
                    1e-9 * (1 + std::fabs(w[12]) + std::fabs(w[13]) + std::fabs(w[14])), "world");
        for (uint32_t k = 0; k < m.nodes[i].children_count; ++k)
            walk(m.nodes[i].children[k], w);
    };
    const Mat id = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    if (scene >= 0) {
        for (uint32_t r = 0; r < m.scenes[scene].nodes_count; ++r)
            walk(m.scenes[scene].nodes[r], id);
        for (uint32_t i = 0; i < m.nodes_count; ++i) {
            // Nodes the scene does not reach must keep the marker.
            if (!seen[i]) {
                EXPECT_EQ(-7.0, world[16 * static_cast<size_t>(i)]) << "node " << i;
            }
        }
    } else {
        // Scene -1 covers the whole model, so the walk starts from the nodes that no other node
        // lists as a child.
        std::vector<char> has_parent(m.nodes_count, 0);
        for (uint32_t i = 0; i < m.nodes_count; ++i)
            for (uint32_t k = 0; k < m.nodes[i].children_count; ++k)
                has_parent[m.nodes[i].children[k]] = 1;
        for (uint32_t i = 0; i < m.nodes_count; ++i)
            if (!has_parent[i]) walk(static_cast<int32_t>(i), id);
    }
}

TEST(WorldMatrices, FixtureWithTwoScenes) {
    // Nodes 0, 1 and 2 form a chain of a rotation, a uniform scale and a plain matrix; node 3
    // stands alone in the second scene. Node 2's origin (5, 6, 7) becomes (10, 15, 14) under node
    // 1, then the quarter turn and shift of node 0 take it to (15, 15, -10).
    const std::string doc = doc_with_nodes(
        R"({"translation":[1,0,0],"rotation":[0,0.7071067811865476,0,0.7071067811865476],"children":[1]},)"
        R"({"scale":[2,2,2],"translation":[0,3,0],"children":[2]},)"
        R"({"matrix":[1,0,0,0,0,0,1,0,0,-1,0,0,5,6,7,1]},)"
        R"({"translation":[9,9,9]})",
        R"({"nodes":[0]},{"nodes":[3]})");
    Parsed p;
    ASSERT_EQ(QEL_OK, parse_json(p, doc)) << p.messages();
    expect_world_matches(p.model, -1);
    expect_world_matches(p.model, 0);
    expect_world_matches(p.model, 1);
    std::vector<double> world(16 * 4);
    // Two scenes make 1 the last valid index.
    EXPECT_EQ(QEL_ERR_INVALID_INDEX,
              qel_model_world_matrices(&p.model, nullptr, 2, world.data(), world.size()));
}

TEST(WorldMatrices, CorpusSamplesWithHierarchies) {
    const std::string root = corpus_dir() + "/samples";
    DIR* d = opendir(root.c_str());
    if (!d) GTEST_SKIP() << "corpus not found at " << root;
    int with_children = 0;
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        // Passes over the "." and ".." entries as well as hidden ones.
        if (name[0] == '.') continue;
        Parsed p;
        // Entries without a .gltf of the same name, or whose file does not parse, are passed over
        // and not counted.
        if (parse_path(p, root + "/" + name + "/" + name + ".gltf") != QEL_OK) continue;
        bool children = false;
        for (uint32_t i = 0; i < p.model.nodes_count; ++i)
            children = children || p.model.nodes[i].children_count != 0;
        if (!children) continue;
        ++with_children;
        SCOPED_TRACE(name);
        expect_world_matches(p.model, -1);
        for (uint32_t s = 0; s < p.model.scenes_count; ++s)
            expect_world_matches(p.model, static_cast<int32_t>(s));
        // Every node's local transform decomposes and composes back.
        for (uint32_t i = 0; i < p.model.nodes_count; ++i) {
            double local[16], t[3], r[4], s[3];
            qel_node_local_matrix(&p.model.nodes[i], local);
            ASSERT_EQ(QEL_OK, qel_matrix_decompose(local, t, r, s));
            // The recomposed matrix is compared and not the parts, because different scales and
            // rotations can describe the same transform.
            expect_near(trs(t, r, s).data(), local, 16, 1e-5, "recomposed");
        }
    }
    closedir(d);
    // Guards against a corpus directory that exists but yields too few samples for the loop to
    // have tested much.
    EXPECT_GT(with_children, 5);
}

} // namespace
