// scene_graph.cpp: node transforms (local matrices, decomposition into T, R, S), the check
// that the node hierarchy is a forest, and world matrices computed breadth-first from the
// roots, so that no document can make them recurse or loop.
#include "qel_internal.h"

namespace {

// ---- matrices ---------------------------------------------------------------------------

void identity(double* m) {
    for (int i = 0; i < 16; ++i)
        m[i] = (i % 5 == 0) ? 1.0 : 0.0;
}

// out = a * b, column-major; out may not alias a or b.
void multiply(const double* a, const double* b, double* out) {
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            double v = 0.0;
            for (int k = 0; k < 4; ++k)
                v += a[k * 4 + r] * b[c * 4 + k];
            out[c * 4 + r] = v;
        }
    }
}

// Square root by Newton's iteration: the library links no math library, and the
// freestanding build has none. Enough for float-tolerance results (exact to a few ulps).
double square_root(double x) {
    if (!(x > 0.0) || !qel__isfinite(x)) return x > 0.0 ? x : 0.0;
    // Start from a power of two near sqrt(x): halve the binary exponent.
    uint64_t bits;
    qel__memcpy(&bits, &x, sizeof bits);
    const int64_t exponent = static_cast<int64_t>((bits >> 52) & 0x7FF) - 1023;
    uint64_t guess_bits = static_cast<uint64_t>(exponent / 2 + 1023) << 52;
    double y;
    qel__memcpy(&y, &guess_bits, sizeof y);
    for (int i = 0; i < 8; ++i)
        y = 0.5 * (y + x / y);
    return y;
}

void cross(const double* a, const double* b, double* out) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

double dot(const double* a, const double* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Unit quaternion (x, y, z, w) with w >= 0 of an orthonormal basis given as columns.
void quaternion_of(const double col[3][3], double* q) {
    // m(r, c) = col[c][r]
    const double m00 = col[0][0], m11 = col[1][1], m22 = col[2][2];
    const double trace = m00 + m11 + m22;
    double x, y, z, w;
    if (trace > 0.0) {
        const double s = square_root(trace + 1.0) * 2.0;
        w = 0.25 * s;
        x = (col[1][2] - col[2][1]) / s;
        y = (col[2][0] - col[0][2]) / s;
        z = (col[0][1] - col[1][0]) / s;
    } else if (m00 > m11 && m00 > m22) {
        const double s = square_root(1.0 + m00 - m11 - m22) * 2.0;
        w = (col[1][2] - col[2][1]) / s;
        x = 0.25 * s;
        y = (col[1][0] + col[0][1]) / s;
        z = (col[2][0] + col[0][2]) / s;
    } else if (m11 > m22) {
        const double s = square_root(1.0 + m11 - m00 - m22) * 2.0;
        w = (col[2][0] - col[0][2]) / s;
        x = (col[1][0] + col[0][1]) / s;
        y = 0.25 * s;
        z = (col[2][1] + col[1][2]) / s;
    } else {
        const double s = square_root(1.0 + m22 - m00 - m11) * 2.0;
        w = (col[0][1] - col[1][0]) / s;
        x = (col[2][0] + col[0][2]) / s;
        y = (col[2][1] + col[1][2]) / s;
        z = 0.25 * s;
    }
    const double len = square_root(x * x + y * y + z * z + w * w);
    const double sign = w < 0.0 ? -1.0 : 1.0;
    q[0] = sign * x / len;
    q[1] = sign * y / len;
    q[2] = sign * z / len;
    q[3] = sign * w / len;
}

// ---- hierarchy --------------------------------------------------------------------------

const int32_t* children_of(const qel_node& n, uint32_t* count) {
    *count = n.children ? n.children_count : 0;
    return n.children;
}

// Scratch of the hierarchy passes: per node its parent and a breadth-first queue.
struct Scratch {
    int32_t* parent; // -1: root; after the walk, kVisited for every node reached
    int32_t* queue;
    uint32_t n;
};
constexpr int32_t kVisited = -2;

bool scratch_alloc(Scratch* s, uint32_t n) {
    s->n = n;
    s->parent = nullptr;
    s->queue = nullptr;
    if (n == 0) return true;
    void* block = qel__heap_alloc(static_cast<size_t>(n) * 2 * sizeof(int32_t));
    if (!block) return false;
    s->parent = static_cast<int32_t*>(block);
    s->queue = s->parent + n;
    return true;
}

void scratch_free(Scratch* s) {
    qel__heap_free(s->parent);
}

qel_hierarchy_report make_report(qel_hierarchy_problem problem, int32_t node, int32_t parent) {
    qel_hierarchy_report r;
    r.problem = problem;
    r.node = node;
    r.parent = parent;
    return r;
}

// Parents from the children lists; the first bad entry in node order ends the pass.
qel_hierarchy_report link_parents(const qel_model* m, Scratch* s) {
    for (uint32_t i = 0; i < s->n; ++i)
        s->parent[i] = -1;
    for (uint32_t p = 0; p < s->n; ++p) {
        uint32_t count;
        const int32_t* kids = children_of(m->nodes[p], &count);
        for (uint32_t k = 0; k < count; ++k) {
            const int32_t c = kids[k];
            const int32_t pi = static_cast<int32_t>(p);
            if (c < 0 || static_cast<uint32_t>(c) >= s->n)
                return make_report(QEL_HIERARCHY_CHILD_OUT_OF_RANGE, pi, c);
            if (c == pi) return make_report(QEL_HIERARCHY_SELF_PARENT, pi, -1);
            if (s->parent[c] != -1) return make_report(QEL_HIERARCHY_TWO_PARENTS, c, pi);
            s->parent[c] = pi;
        }
    }
    return make_report(QEL_HIERARCHY_OK, -1, -1);
}

// With every node's single parent known, nodes that the roots do not reach lie on a cycle
// or below one. Marks the reached ones kVisited.
qel_hierarchy_report find_cycle(const qel_model* m, Scratch* s) {
    uint32_t head = 0, tail = 0;
    for (uint32_t i = 0; i < s->n; ++i) {
        if (s->parent[i] == -1) {
            s->parent[i] = kVisited;
            s->queue[tail++] = static_cast<int32_t>(i);
        }
    }
    while (head < tail) {
        uint32_t count;
        const int32_t* kids = children_of(m->nodes[s->queue[head++]], &count);
        for (uint32_t k = 0; k < count; ++k) {
            s->parent[kids[k]] = kVisited; // each node has one parent: enqueued once
            s->queue[tail++] = kids[k];
        }
    }
    if (tail == s->n) return make_report(QEL_HIERARCHY_OK, -1, -1);
    uint32_t u = 0;
    while (s->parent[u] == kVisited)
        ++u;
    // Parents of unreached nodes are unreached too; n steps up certainly land on the cycle.
    int32_t c = static_cast<int32_t>(u);
    for (uint32_t step = 0; step < s->n; ++step)
        c = s->parent[c];
    int32_t lowest = c;
    for (int32_t v = s->parent[c]; v != c; v = s->parent[v])
        lowest = v < lowest ? v : lowest;
    return make_report(QEL_HIERARCHY_CYCLE, lowest, -1);
}

qel_error_code report_problem(const qel_hierarchy_report& r, qel_error_stack* errors) {
    static const char* const kMessages[] = {
        nullptr,
        "Node child index out of range",
        "Node is its own child",
        "Node has more than one parent",
        "Node hierarchy contains a cycle",
    };
    if (r.problem == QEL_HIERARCHY_OK) return QEL_OK;
    const qel_error_code code = r.problem == QEL_HIERARCHY_CHILD_OUT_OF_RANGE
                                    ? QEL_ERR_INVALID_INDEX
                                    : QEL_ERR_INVALID_NODE;
    qel__error_push(errors, QEL_SEVERITY_ERROR, code, kMessages[r.problem], "/nodes", -1);
    return code;
}

// The whole check into caller-provided scratch; QEL_OK leaves every node marked kVisited.
qel_error_code check(const qel_model* m, Scratch* s, qel_error_stack* errors,
                     qel_hierarchy_report* out) {
    qel_hierarchy_report r = link_parents(m, s);
    if (r.problem == QEL_HIERARCHY_OK) r = find_cycle(m, s);
    if (out) *out = r;
    return report_problem(r, errors);
}

// World matrices of the trees under `roots` (all: under every node without a parent),
// breadth-first: a node's matrix is written when it is reached, from its parent's.
// s->parent is reused as the mark: 0 not reached, 1 reached, 2 has a parent (all).
void world_walk(const qel_model* m, Scratch* s, bool all, const int32_t* roots,
                uint32_t roots_count, double* out) {
    int32_t* mark = s->parent;
    for (uint32_t i = 0; i < s->n; ++i)
        mark[i] = 0;
    uint32_t head = 0, tail = 0;
    auto reach_root = [&](int32_t r) {
        if (mark[r] == 1) return; // listed twice
        mark[r] = 1;
        s->queue[tail++] = r;
        qel_node_local_matrix(&m->nodes[r], out + static_cast<size_t>(r) * 16);
    };
    if (all) {
        for (uint32_t p = 0; p < s->n; ++p) {
            uint32_t count;
            const int32_t* kids = children_of(m->nodes[p], &count);
            for (uint32_t k = 0; k < count; ++k)
                mark[kids[k]] = 2;
        }
        for (uint32_t i = 0; i < s->n; ++i) {
            if (mark[i] == 0) reach_root(static_cast<int32_t>(i));
        }
    } else {
        for (uint32_t i = 0; i < roots_count; ++i)
            reach_root(roots[i]);
    }
    double local[16];
    while (head < tail) {
        const int32_t u = s->queue[head++];
        uint32_t count;
        const int32_t* kids = children_of(m->nodes[u], &count);
        for (uint32_t k = 0; k < count; ++k) {
            const int32_t c = kids[k];
            if (mark[c] == 1) continue; // a scene root below another scene root
            mark[c] = 1;
            s->queue[tail++] = c;
            qel_node_local_matrix(&m->nodes[c], local);
            multiply(out + static_cast<size_t>(u) * 16, local, out + static_cast<size_t>(c) * 16);
        }
    }
}

} // namespace

extern "C" {

QEL_API void qel_node_local_matrix(const qel_node* node, double out[16]) {
    if (!out) return;
    if (!node) {
        identity(out);
        return;
    }
    if (node->has_matrix) {
        for (int i = 0; i < 16; ++i)
            out[i] = node->matrix[i];
        return;
    }
    const double x = node->rotation[0], y = node->rotation[1], z = node->rotation[2],
                 w = node->rotation[3];
    const double sx = node->scale[0], sy = node->scale[1], sz = node->scale[2];
    // Columns of R scaled by S, then the translation.
    out[0] = (1 - 2 * (y * y + z * z)) * sx;
    out[1] = (2 * (x * y + z * w)) * sx;
    out[2] = (2 * (x * z - y * w)) * sx;
    out[3] = 0;
    out[4] = (2 * (x * y - z * w)) * sy;
    out[5] = (1 - 2 * (x * x + z * z)) * sy;
    out[6] = (2 * (y * z + x * w)) * sy;
    out[7] = 0;
    out[8] = (2 * (x * z + y * w)) * sz;
    out[9] = (2 * (y * z - x * w)) * sz;
    out[10] = (1 - 2 * (x * x + y * y)) * sz;
    out[11] = 0;
    out[12] = node->translation[0];
    out[13] = node->translation[1];
    out[14] = node->translation[2];
    out[15] = 1;
}

QEL_API qel_error_code qel_matrix_decompose(const double matrix[16], double t[3], double r[4],
                                            double s[3]) {
    if (!matrix) return QEL_ERR_INVALID_VALUE;
    for (int i = 0; i < 16; ++i) {
        if (!qel__isfinite(matrix[i])) return QEL_ERR_INVALID_VALUE;
    }
    if (matrix[3] != 0.0 || matrix[7] != 0.0 || matrix[11] != 0.0 || matrix[15] != 1.0)
        return QEL_ERR_INVALID_VALUE;
    double col[3][3];
    double scale[3];
    int zero_axes = 0;
    for (int c = 0; c < 3; ++c) {
        for (int k = 0; k < 3; ++k)
            col[c][k] = matrix[c * 4 + k];
        scale[c] = square_root(dot(col[c], col[c]));
        zero_axes += scale[c] == 0.0;
    }
    double axis[3];
    cross(col[0], col[1], axis);
    if (dot(axis, col[2]) < 0.0) scale[0] = -scale[0]; // a mirror: negative x scale
    for (int c = 0; c < 3; ++c) {
        if (scale[c] == 0.0) continue;
        for (int k = 0; k < 3; ++k)
            col[c][k] /= scale[c];
    }
    double q[4] = {0.0, 0.0, 0.0, 1.0};
    if (zero_axes == 1) {
        // The missing axis is the one that completes a right-handed basis.
        const int c = scale[0] == 0.0 ? 0 : (scale[1] == 0.0 ? 1 : 2);
        cross(col[(c + 1) % 3], col[(c + 2) % 3], col[c]);
    }
    if (zero_axes <= 1) quaternion_of(col, q);
    for (int k = 0; k < 3; ++k) {
        if (t) t[k] = matrix[12 + k];
        if (s) s[k] = scale[k];
    }
    for (int k = 0; r && k < 4; ++k)
        r[k] = q[k];
    return QEL_OK;
}

QEL_API qel_error_code qel_model_check_hierarchy(const qel_model* model, qel_error_stack* errors,
                                                 qel_hierarchy_report* report) {
    if (report) *report = make_report(QEL_HIERARCHY_OK, -1, -1);
    if (!model) return QEL_ERR_INVALID_VALUE;
    Scratch s;
    if (!scratch_alloc(&s, model->nodes ? model->nodes_count : 0)) {
        qel__error_push(errors, QEL_SEVERITY_ERROR, QEL_ERR_OUT_OF_MEMORY,
                        "OOM for the node hierarchy check", "/nodes", -1);
        return QEL_ERR_OUT_OF_MEMORY;
    }
    const qel_error_code rc = check(model, &s, errors, report);
    scratch_free(&s);
    return rc;
}

QEL_API qel_error_code qel_model_world_matrices(const qel_model* model, qel_error_stack* errors,
                                                int32_t scene, double* out, uint64_t out_count) {
    if (!model || !out) return QEL_ERR_INVALID_VALUE;
    const uint32_t n = model->nodes ? model->nodes_count : 0;
    if (out_count / 16 < n) return QEL_ERR_INVALID_VALUE;
    const int32_t* roots = nullptr;
    uint32_t roots_count = 0;
    if (scene >= 0) {
        if (static_cast<uint32_t>(scene) >= model->scenes_count || !model->scenes)
            return QEL_ERR_INVALID_INDEX;
        const qel_scene& sc = model->scenes[scene];
        roots = sc.nodes;
        roots_count = sc.nodes ? sc.nodes_count : 0;
        for (uint32_t i = 0; i < roots_count; ++i) {
            if (roots[i] < 0 || static_cast<uint32_t>(roots[i]) >= n) return QEL_ERR_INVALID_INDEX;
        }
    } else if (scene != -1) {
        return QEL_ERR_INVALID_INDEX;
    }
    Scratch s;
    if (!scratch_alloc(&s, n)) {
        qel__error_push(errors, QEL_SEVERITY_ERROR, QEL_ERR_OUT_OF_MEMORY,
                        "OOM for the node hierarchy check", "/nodes", -1);
        return QEL_ERR_OUT_OF_MEMORY;
    }
    const qel_error_code rc = check(model, &s, errors, nullptr);
    if (rc == QEL_OK) world_walk(model, &s, scene == -1, roots, roots_count, out);
    scratch_free(&s);
    return rc;
}

} // extern "C"
