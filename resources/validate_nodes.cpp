// validate_nodes.cpp: the validation rules of the node hierarchy (a forest: one parent per
// node, no loops, scene nodes are roots), node transforms and weights, skins (inverse bind
// matrices, joints with a common root, the skeleton) and cameras.
#include "qel_validate.h"

namespace {

// Upper bound for a perspective camera's yfov in check_camera, so that angle is read as radians.
constexpr double kPi = 3.14159265358979323846;

// Judges by value alone, with exact comparisons: zero translation, the identity quaternion (0, 0,
// 0, 1) and unit scale. check_node uses it both to see whether a matrix node also carries TRS
// values and to see whether a skinned node has a transform of its own.
bool trs_default(const qel_node& n) {
    return n.translation[0] == 0 && n.translation[1] == 0 && n.translation[2] == 0 &&
           n.rotation[0] == 0 && n.rotation[1] == 0 && n.rotation[2] == 0 && n.rotation[3] == 1 &&
           n.scale[0] == 1 && n.scale[1] == 1 && n.scale[2] == 1;
}

bool matrix_identity(const double* mx) {
    // The diagonal of a flat 4x4 array sits at 0, 5, 10 and 15, the indices divisible by 5, so the
    // test holds for row and column order alike. The comparison is exact: 1.0000001 on the
    // diagonal is not identity.
    for (int i = 0; i < 16; ++i)
        if (mx[i] != (i % 5 == 0 ? 1.0 : 0.0)) return false;
    return true;
}

double abs_d(double v) {
    return v < 0 ? -v : v;
}

// A matrix glTF can decompose into translation, rotation and scale: an affine last row and
// a non-singular upper 3x3.
bool matrix_trs(const double* mx) {
    // Matrices are stored column by column, so the last row is at 3, 7, 11 and 15, while
    // translation at 12 to 14 is free to take any value.
    if (mx[3] != 0 || mx[7] != 0 || mx[11] != 0 || mx[15] != 1) return false;
    const double det = mx[0] * (mx[5] * mx[10] - mx[9] * mx[6]) -
                       mx[4] * (mx[1] * mx[10] - mx[9] * mx[2]) +
                       mx[8] * (mx[1] * mx[6] - mx[5] * mx[2]);
    // The limit is on the determinant, not on a single scale. A uniform scale of 0.001 gives about
    // 1e-9 and passes; a zero scale on one axis gives 0 and fails.
    return abs_d(det) > 1e-12;
}

// The mesh's primitives carry skinning attributes.
bool mesh_skinned(const qel_mesh& mesh) {
    for (uint32_t p = 0; p < mesh.primitives_count && mesh.primitives; ++p) {
        const qel_primitive& pr = mesh.primitives[p];
        for (uint32_t a = 0; a < pr.attributes_count && pr.attributes; ++a) {
            const qel_str k = pr.attributes[a].key;
            // The length is tested first so that the comparison never reads past a shorter key.
            // Only the prefix counts, so JOINTS_0 and JOINTS_1 both match.
            if (k.len >= 7 && qel__memcmp(k.data, "JOINTS_", 7) == 0) return true;
        }
    }
    return false;
}

// The first primitive's target count stands for the whole mesh; a mesh without primitives has 0
// targets.
uint32_t mesh_targets(const qel_mesh& mesh) {
    return mesh.primitives_count && mesh.primitives ? mesh.primitives[0].targets_count : 0;
}

// 1 when `a` is n or one of its ancestors (depth-first numbers of the forest).
bool ancestor_or_self(const qel__vctx* ctx, int32_t a, int32_t n) {
    // Works because entry and exit numbers come from one clock, so a subtree's interval nests in
    // its ancestor's. For root 0 with child 1 the numbers are pre 1 and 2, post 4 and 3: (0, 1)
    // gives 1 <= 2 and 3 <= 4, true, while (1, 0) fails at 2 <= 1. Both arguments must be valid
    // node indices.
    return ctx->pre[a] <= ctx->pre[n] && ctx->post[n] <= ctx->post[a];
}

// 1 when node `nd` was already named by the list whose stamp is current.
bool seen(qel__vctx* ctx, int32_t nd) {
    // Callers raise stamp_id before each list, which forgets the previous list without clearing
    // the array. The test also records the node, so it must be called once per list entry.
    if (ctx->stamp[nd] == ctx->stamp_id) return true;
    ctx->stamp[nd] = ctx->stamp_id;
    return false;
}

// Fills parent, root, pre and post, which the node, skin and scene checks read later. It relies on
// parent holding -1, and pre and post holding 0, on entry. To save memory it borrows node_scratch,
// post and stamp for other uses along the way, so the order of its phases matters.
void check_hierarchy(qel__vctx* ctx) {
    const qel_model* m = ctx->m;
    const uint32_t n = m->nodes_count;
    if (!ctx->parent || !ctx->node_scratch) return;
    for (uint32_t i = 0; i < n; ++i) {
        const qel_node& node = m->nodes[i];
        for (uint32_t c = 0; c < node.children_count && node.children; ++c) {
            const int32_t ch = node.children[c];
            qel__v_ptr(ctx, "/nodes/%u/children/%u", i, c);
            if (!qel__v_ref(ctx, ch, n)) continue;
            qel__v_use(ctx, VK_NODE, ch);
            // The first node to name a child stays its parent. If node 2 lists child 5 twice, the
            // second entry is a duplicate; if node 4 then lists 5 as well, that is an override and
            // parent[5] stays 2.
            if (ctx->parent[ch] == static_cast<int32_t>(i)) {
                qel__v_issue(ctx, V_DUPLICATE_ELEMENTS, "Duplicate element.");
            } else if (ctx->parent[ch] >= 0) {
                qel__v_issue(ctx, V_NODE_PARENT_OVERRIDE, "Value overrides parent of node %d.", ch);
            } else {
                ctx->parent[ch] = static_cast<int32_t>(i);
            }
        }
    }
    // Loops: follow parents from each node, marking the walk with its start; meeting the
    // current walk's mark again is a loop, meeting an earlier walk's mark is not. Each
    // node is marked once, so the whole search is linear.
    int32_t* mark = ctx->node_scratch;
    // -1 means not walked yet; it can't clash with a walk's mark, which is a start index of 0 or
    // more.
    for (uint32_t i = 0; i < n; ++i)
        mark[i] = -1;
    // Nodes where a loop is cut, kept in `post` until the numbering below needs it.
    uint32_t* cut = ctx->post;
    if (!cut) return;
    // Example: parent[0] = 1, parent[1] = 2, parent[2] = 1. The walk from 0 marks 0, 1 and 2 with
    // 0 and meets node 1 again, so 1 and 2 are reported and node 0 is not. The walks from 1 and 2
    // stop at once on mark 0, which isn't their own, so the loop isn't reported again.
    for (uint32_t i = 0; i < n; ++i) {
        int32_t cur = static_cast<int32_t>(i);
        while (cur >= 0 && mark[cur] == -1) {
            mark[cur] = static_cast<int32_t>(i);
            cur = ctx->parent[cur];
        }
        // A walk that ended at a root leaves cur at -1, so the sign must be tested before mark is
        // indexed.
        if (cur >= 0 && mark[cur] == static_cast<int32_t>(i)) {
            // Every node of the loop is reported (each loop once: its nodes carry this
            // walk's mark only now); the nodes hanging below it are not part of it.
            int32_t at = cur;
            do {
                qel__v_at(ctx, V_NODE_LOOP, "Node is a part of a node loop.", "/nodes/%d", at);
                at = ctx->parent[at];
            } while (at != cur);
            cut[cur] = 1; // the walks below start here: they see a forest
        }
    }
    // Depth-first numbering of the forest, with an explicit stack (mark holds, per stack
    // slot, the next child position to visit; root reuses nothing).
    if (!ctx->root || !ctx->pre || !ctx->post || !ctx->stamp) return;
    // The stack can't outgrow n slots, because a node is pushed only while its pre is 0 and gets
    // its number as it is pushed. From here on mark is a cursor per stack slot and the loop marks
    // in it are lost.
    int32_t* stack = reinterpret_cast<int32_t*>(ctx->stamp); // n slots, reset below
    // Starts at 1 because a pre of 0 means not numbered yet.
    uint32_t clock = 1;
    for (uint32_t r = 0; r < n; ++r) {
        // A tree starts at a node without a parent or at a cut node. Since cut is the same memory
        // as post, a finished child also looks cut here; the pre test is what keeps it from being
        // numbered twice.
        if ((ctx->parent[r] != -1 && !cut[r]) || ctx->pre[r] != 0) continue;
        // Drops the flag before the walk, as this slot receives the node's exit number when the
        // walk leaves it.
        cut[r] = 0;
        uint32_t top = 0;
        stack[top] = static_cast<int32_t>(r);
        mark[top] = 0;
        ctx->pre[r] = clock++;
        ctx->root[r] = static_cast<int32_t>(r);
        ++top;
        while (top > 0) {
            const int32_t nd = stack[top - 1];
            const qel_node& node = m->nodes[nd];
            bool pushed = false;
            while (static_cast<uint32_t>(mark[top - 1]) < node.children_count && node.children) {
                // The cursor moves on before the child is judged, so both a skipped child and a
                // return from a pushed one resume at the next entry.
                const int32_t ch = node.children[mark[top - 1]++];
                // A child is entered only below its recorded parent, so one claimed by two nodes
                // is numbered once. The pre test drops repeated entries and the way back to the
                // loop's start; a cut child is left to begin a tree of its own.
                if (ch < 0 || static_cast<uint32_t>(ch) >= n || ctx->parent[ch] != nd ||
                    ctx->pre[ch] != 0 || cut[ch])
                    continue;
                ctx->pre[ch] = clock++;
                ctx->root[ch] = ctx->root[nd];
                stack[top] = ch;
                mark[top] = 0;
                ++top;
                pushed = true;
                break;
            }
            // Nothing left to enter: the exit number is taken after those of all descendants,
            // which is what ancestor_or_self depends on.
            if (!pushed) {
                ctx->post[nd] = clock++;
                --top;
            }
        }
    }
    // The borrowed stack left node numbers here, and one equal to a later stamp_id would make
    // seen() report a duplicate that isn't there.
    for (uint32_t i = 0; i < n; ++i)
        ctx->stamp[i] = 0;
}

// Largest joint index the mesh's JOINTS_n accessors hold, worked out once per mesh:
// *max_plus_one 0 when none could be read, *where the accessor holding it.
void mesh_joint_max(qel__vctx* ctx, int32_t mi, uint32_t* max_plus_one, int32_t* where) {
    uint64_t* memo = ctx->mesh_joints ? &ctx->mesh_joints[mi] : nullptr;
    // Bit 63 says the result is stored. It is needed because a low half of 0, no joint index read,
    // is itself a valid result.
    if (memo && (*memo >> 63)) {
        *max_plus_one = static_cast<uint32_t>(*memo);
        *where = static_cast<int32_t>((*memo >> 32) & 0x7FFFFFFF);
        return;
    }
    // Kept as maximum plus one, so that 0 can mean nothing was read while a largest index of 0
    // still gives 1.
    uint32_t best = 0;
    int32_t at = 0;
    const qel_mesh& mesh = ctx->m->meshes[mi];
    for (uint32_t p = 0; p < mesh.primitives_count && mesh.primitives; ++p) {
        const qel_primitive& pr = mesh.primitives[p];
        for (uint32_t a = 0; a < pr.attributes_count && pr.attributes; ++a) {
            const qel_str k = pr.attributes[a].key;
            if (k.len < 7 || qel__memcmp(k.data, "JOINTS_", 7) != 0) continue;
            const qel_accessor* acc = qel__v_accessor(ctx, pr.attributes[a].value);
            qel__vdata d;
            // An accessor that can't be found, is normalized, has another component type or whose
            // data can't be opened adds nothing to the maximum; the loop goes on with the other
            // attributes.
            if (!acc || acc->normalized ||
                (acc->component_type != 5121 && acc->component_type != 5123) ||
                !qel__v_data_open(ctx, acc, &d))
                continue;
            const double top = qel__v_data_max(&d);
            // Strictly greater, so on a tie the first accessor found is the one named in the
            // issue.
            if (top + 1 > best) {
                best = static_cast<uint32_t>(top) + 1;
                at = pr.attributes[a].value;
            }
        }
    }
    // Layout: bit 63 set, the accessor index in bits 32 to 62, maximum plus one in the low 32
    // bits. A largest index of 17 in accessor 5 is stored as the flag, 5 and 18.
    if (memo) *memo = (1ull << 63) | (static_cast<uint64_t>(at) << 32) | best;
    *max_plus_one = best;
    *where = at;
}

// Joint indices of a skinned mesh below its skin's joint count.
void check_joint_range(qel__vctx* ctx, int32_t mesh, uint32_t joints, int32_t skin) {
    uint32_t max_plus_one = 0;
    int32_t where = 0;
    mesh_joint_max(ctx, mesh, &max_plus_one, &where);
    // With 20 joints a largest index of 19 gives 20 <= 20 and passes; 20 gives 21 and is reported
    // against a maximum of 19. A skin without joints is left to check_skin, which also keeps
    // joints - 1 from wrapping below zero.
    if (max_plus_one <= joints || joints == 0) return;
    // Past the test above at least one accessor was read, so where is a real index. Bit 64 of its
    // use byte is this check's flag, and check_ibm_data keeps 128 in the same byte, so changes
    // must be made with |=.
    uint8_t* mark = ctx->used[VK_ACCESSOR] ? &ctx->used[VK_ACCESSOR][where] : nullptr;
    if (mark && (*mark & 64)) return; // said once per accessor
    if (mark) *mark |= 64;
    qel__v_ptr(ctx, "/accessors/%d", where);
    qel__v_issue(
        ctx, V_ACCESSOR_JOINTS_INDEX_OOB,
        "Joints accessor element has value %u that is greater than the maximum joint index "
        "(%u) set by skin %d.",
        max_plus_one - 1, joints - 1, skin);
}

// Inverse bind matrices with an affine last row.
void check_ibm_data(qel__vctx* ctx, int32_t ai) {
    const qel_accessor* a = qel__v_accessor(ctx, ai);
    uint8_t* mark = ctx->used[VK_ACCESSOR] ? &ctx->used[VK_ACCESSOR][ai] : nullptr;
    // An accessor shared by several skins is scanned for the first one only. The flag is set
    // before the data is opened, so a failed attempt isn't repeated either.
    if (!a || (mark && (*mark & 128))) return;
    if (mark) *mark |= 128;
    qel__vdata d;
    // el has room for 16 values, so elements of any other size are turned away before the first
    // read.
    if (!qel__v_data_open(ctx, a, &d) || d.k != 16) return;
    double el[16];
    for (uint64_t e = 0; e < d.count; ++e) {
        qel__v_data_get(&d, e, el);
        // The last row of a column-major matrix: components 3, 7 and 11 must be exactly 0 and
        // component 15 exactly 1. The scan ends at the first wrong value, giving at most one issue
        // per accessor.
        static const int kRow[4] = {3, 7, 11, 15};
        for (int r = 0; r < 4; ++r) {
            const double want = r == 3 ? 1.0 : 0.0;
            if (el[kRow[r]] != want) {
                qel__v_ptr(ctx, "/accessors/%d", ai);
                qel__v_issue(
                    ctx, V_ACCESSOR_INVALID_IBM,
                    "Matrix element at index %llu (component index %d) contains invalid value: %g.",
                    static_cast<unsigned long long>(e), kRow[r], el[kRow[r]]);
                return;
            }
        }
    }
}

// In mesh_flags bit 2 says the answer is known and bit 1 is the answer. Without the table, or with
// bit 2 unset, the mesh's attributes are searched again.
bool mesh_skinned_cached(const qel__vctx* ctx, int32_t mi, const qel_mesh& mesh) {
    return ctx->mesh_flags && (ctx->mesh_flags[mi] & 2) ? (ctx->mesh_flags[mi] & 1) != 0
                                                        : mesh_skinned(mesh);
}

// Runs after check_hierarchy, whose parent table it reads. Most rules are independent, so one node
// can raise several issues; is_joint may be null and is tested before use.
void check_node(qel__vctx* ctx, uint32_t i, const qel_node& node, const uint8_t* is_joint) {
    const qel_model* m = ctx->m;
    qel__v_ptr(ctx, "/nodes/%u/camera", i);
    if (qel__v_ref(ctx, node.camera, m->cameras ? m->cameras_count : 0))
        qel__v_use(ctx, VK_CAMERA, node.camera);
    qel__v_ptr(ctx, "/nodes/%u/mesh", i);
    const qel_mesh* mesh = nullptr;
    // A missing array counts as zero entries. mesh stays null unless the reference was accepted,
    // so the code below can tell a usable mesh from an index that is merely set.
    if (qel__v_ref(ctx, node.mesh, m->meshes ? m->meshes_count : 0)) {
        qel__v_use(ctx, VK_MESH, node.mesh);
        mesh = &m->meshes[node.mesh];
    }
    if (node.light != -1 && !qel__v_ext_find(&m->ext, "KHR_lights_punctual")) {
        // A light named without the document's list of lights.
        qel__v_at(ctx, V_UNSATISFIED_DEPENDENCY,
                  "Dependency failed. '/extensions/KHR_lights_punctual' must be defined.",
                  "/nodes/%u/extensions/KHR_lights_punctual", i);
    } else {
        qel__v_ptr(ctx, "/nodes/%u/extensions/KHR_lights_punctual/light", i);
        qel__v_ref(ctx, node.light, m->lights ? m->lights_count : 0);
    }
    qel__v_ptr(ctx, "/nodes/%u/skin", i);
    // has_skin means the reference is usable, while node.skin != -1 means only that one was given.
    // The rules below choose between the two so that a bad index isn't also reported as an absent
    // one.
    const bool has_skin = qel__v_ref(ctx, node.skin, m->skins ? m->skins_count : 0) != 0;
    if (has_skin) qel__v_use(ctx, VK_SKIN, node.skin);
    if (node.skin != -1 && node.mesh == -1) {
        qel__v_at(ctx, V_UNSATISFIED_DEPENDENCY, "Dependency failed. 'mesh' must be defined.",
                  "/nodes/%u/skin", i);
    }
    if (node.weights && node.mesh == -1) {
        qel__v_at(ctx, V_UNSATISFIED_DEPENDENCY, "Dependency failed. 'mesh' must be defined.",
                  "/nodes/%u/weights", i);
    }
    // A node with a skin draws its mesh in the joints' space, whatever its mesh holds.
    if (has_skin && (!mesh || mesh_skinned_cached(ctx, node.mesh, *mesh))) {
        if (ctx->parent && ctx->parent[i] >= 0) {
            qel__v_at(ctx, V_NODE_SKINNED_MESH_NON_ROOT,
                      "Node with a skinned mesh is not root. Parent transforms will not affect a "
                      "skinned mesh.",
                      "/nodes/%u", i);
        }
        // Only the form the node uses is looked at: the matrix when it has one, otherwise
        // translation, rotation and scale.
        if (node.has_matrix ? !matrix_identity(node.matrix) : !trs_default(node)) {
            qel__v_at(ctx, V_NODE_SKINNED_MESH_LOCAL_TRANSFORMS,
                      "Local transforms will not affect a skinned mesh.", "/nodes/%u", i);
        }
    }
    if (mesh) {
        const bool skinned = ctx->mesh_flags && (ctx->mesh_flags[node.mesh] & 2)
                                 ? (ctx->mesh_flags[node.mesh] & 1) != 0
                                 : mesh_skinned(*mesh);
        if (has_skin && !skinned) {
            qel__v_at(ctx, V_NODE_SKIN_WITH_NON_SKINNED_MESH,
                      "Node has skin defined, but mesh has no joints data.", "/nodes/%u", i);
        } else if (!has_skin && skinned && node.skin == -1) {
            qel__v_at(ctx, V_NODE_SKINNED_MESH_WITHOUT_SKIN,
                      "Node uses skinned mesh, but has no skin defined.", "/nodes/%u", i);
        }
        if (has_skin && skinned)
            check_joint_range(ctx, node.mesh, m->skins[node.skin].joints_count, node.skin);
        // Weights on the node replace one value per morph target, so the lengths must agree: 3
        // weights on a mesh with 2 targets is reported.
        if (node.weights && node.weights_count != mesh_targets(*mesh)) {
            qel__v_ptr(ctx, "/nodes/%u/weights", i);
            qel__v_issue(
                ctx, V_NODE_WEIGHTS_INVALID,
                "The length of weights array (%u) does not match the number of morph targets (%u).",
                node.weights_count, mesh_targets(*mesh));
        }
    }
    // At most one of the three issues is raised. TRS values beside a matrix come first, then an
    // identity matrix, and only a matrix that passes both is tested for decomposition.
    if (node.has_matrix) {
        if (!trs_default(node)) {
            qel__v_at(ctx, V_NODE_MATRIX_TRS,
                      "A node can have either a matrix or any combination of "
                      "translation/rotation/scale (TRS) properties.",
                      "/nodes/%u/matrix", i);
        } else if (matrix_identity(node.matrix)) {
            qel__v_at(ctx, V_NODE_MATRIX_DEFAULT, "Do not specify default transform matrix.",
                      "/nodes/%u/matrix", i);
        } else if (!matrix_trs(node.matrix)) {
            qel__v_at(ctx, V_NODE_MATRIX_NON_TRS, "Matrix must be decomposable to TRS.",
                      "/nodes/%u/matrix", i);
        }
    }
    const double* q = node.rotation;
    // The squared length is compared with 1, which needs no square root. (0, 0, 0.7, 0.7) gives
    // 0.98 and is reported; (0, 0, 0.70711, 0.70711) gives about 1.0000091 and is within the
    // tolerance.
    const double len2 = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
    bool in_range = true;
    for (int c = 0; c < 4; ++c) {
        if (q[c] < -1 || q[c] > 1) {
            qel__v_ptr(ctx, "/nodes/%u/rotation/%d", i, c);
            qel__v_issue(ctx, V_VALUE_NOT_IN_RANGE, "Value %g is out of range.", q[c]);
            in_range = false;
        }
    }
    // Skipped when a component was out of range, since such a quaternion can't have unit length
    // and would be reported twice.
    if (in_range && abs_d(len2 - 1.0) > 0.00001) {
        qel__v_at(ctx, V_ROTATION_NON_UNIT, "Rotation quaternion must be normalized.",
                  "/nodes/%u/rotation", i);
    }
    // Extras or an extension that may sit here give a node a purpose; an extension out of
    // place does not.
    bool used_by_extension = node.ext.extras != nullptr;
    for (uint32_t x = 0; x < node.ext.extensions_count && node.ext.extensions && !used_by_extension;
         ++x)
        used_by_extension = qel__v_ext_belongs(node.ext.extensions[x].name, VL_NODE) != 0;
    // A skin without a mesh draws nothing: it does not make a node useful.
    if (node.children_count == 0 && node.camera == -1 && node.mesh == -1 && node.light == -1 &&
        node.emitter == -1 && !used_by_extension && !(is_joint && is_joint[i])) {
        qel__v_at(ctx, V_NODE_EMPTY, "Empty node encountered.", "/nodes/%u", i);
    }
}

// Needs the root, pre and post numbers from check_hierarchy. A missing joints list is reported but
// doesn't end the check: the matrices and the skeleton are still looked at, and each loop over
// joints tests the pointer itself.
void check_skin(qel__vctx* ctx, uint32_t i, const qel_skin& s) {
    const qel_model* m = ctx->m;
    const uint32_t n = m->nodes ? m->nodes_count : 0;
    if (s.joints_count == 0 || !s.joints) {
        qel__v_at(ctx, V_UNDEFINED_PROPERTY, "Property 'joints' must be defined.", "/skins/%u", i);
    }
    qel__v_ptr(ctx, "/skins/%u/inverseBindMatrices", i);
    if (qel__v_ref(ctx, s.inverse_bind_matrices, m->accessors ? m->accessors_count : 0)) {
        qel__v_use_accessor(ctx, s.inverse_bind_matrices, VU_IBM, VV_IBM);
        const qel_accessor& a = m->accessors[s.inverse_bind_matrices];
        // Set again so that the issues below carry this path whatever the call that records the
        // use did with it.
        qel__v_ptr(ctx, "/skins/%u/inverseBindMatrices", i);
        if (a.type != QEL_TYPE_MAT4 || a.component_type != 5126 || a.normalized) {
            qel__v_issue(
                ctx, V_SKIN_IBM_INVALID_FORMAT,
                "Invalid IBM accessor format '{%s, %s}'. Must be one of ('{MAT4, FLOAT}').",
                qel__v_type_name(a.type), qel__v_ctype_name(a.component_type));
        } else {
            // More matrices than joints are allowed, fewer are not: with 4 joints a count of 5
            // passes and 3 is reported. Count and contents are checked only once the format is
            // right.
            if (a.count < s.joints_count) {
                qel__v_issue(ctx, V_INVALID_IBM_ACCESSOR_COUNT,
                             "IBM accessor must have at least %u elements. Found %llu.",
                             s.joints_count, static_cast<unsigned long long>(a.count));
            }
            check_ibm_data(ctx, s.inverse_bind_matrices);
        }
        const qel_buffer_view* v = qel__v_view_of(ctx, &a);
        if (v && v->byte_stride != 0) {
            qel__v_issue(ctx, V_SKIN_IBM_ACCESSOR_WITH_BYTESTRIDE,
                         "bufferView.byteStride must not be defined for buffer views used by "
                         "inverse bind matrices accessors.");
        }
    }
    // -2 is no node index, so it marks that no joint's root has been taken yet.
    int32_t common = -2;
    bool no_common = false;
    ++ctx->stamp_id;
    for (uint32_t j = 0; j < s.joints_count && s.joints; ++j) {
        const int32_t jn = s.joints[j];
        qel__v_ptr(ctx, "/skins/%u/joints/%u", i, j);
        if (!qel__v_ref(ctx, jn, n)) continue;
        qel__v_use(ctx, VK_NODE, jn);
        if (!ctx->stamp || !ctx->root) continue;
        if (seen(ctx, jn)) qel__v_issue(ctx, V_DUPLICATE_ELEMENTS, "Duplicate element.");
        const int32_t r = ctx->root[jn];
        // Comparing with the first root is enough, as all roots are equal only if each equals the
        // first. Roots 3, 3, 8 set no_common at the third joint, and the issue is raised once
        // after the loop.
        if (common == -2) {
            common = r;
        } else if (common != r) {
            no_common = true;
        }
    }
    if (no_common)
        qel__v_at(ctx, V_SKIN_NO_COMMON_ROOT, "Joints do not have a common root.",
                  "/skins/%u/joints", i);
    qel__v_ptr(ctx, "/skins/%u/skeleton", i);
    if (qel__v_ref(ctx, s.skeleton, n)) {
        qel__v_use(ctx, VK_NODE, s.skeleton);
        bool ok = ctx->pre != nullptr && ctx->root != nullptr;
        // The skeleton must be each joint itself or one of its ancestors; the loop stops at the
        // first joint outside its subtree. Joint indices are tested again because invalid ones
        // were only skipped above.
        for (uint32_t j = 0; j < s.joints_count && s.joints && ok; ++j) {
            const int32_t jn = s.joints[j];
            if (jn >= 0 && static_cast<uint32_t>(jn) < n)
                ok = ancestor_or_self(ctx, s.skeleton, jn);
        }
        // With joints in different trees no single node can be above them all, so the skeleton
        // isn't blamed on top of the missing common root.
        if (!ok && ctx->pre && !no_common) {
            qel__v_at(ctx, V_SKIN_SKELETON_INVALID, "Skeleton node is not a common root.",
                      "/skins/%u/skeleton", i);
        }
    }
}

// In the numeric fields 0 is taken as not given, so a required field at 0 is reported as undefined
// and a negative one as out of range. Only the projection named by type is examined.
void check_camera(qel__vctx* ctx, uint32_t i, const qel_camera& c) {
    const bool persp = qel_str_equals_cstr(c.type, "perspective") != 0;
    const bool ortho = qel_str_equals_cstr(c.type, "orthographic") != 0;
    if (c.type.len == 0) {
        qel__v_at(ctx, V_UNDEFINED_PROPERTY, "Property 'type' must be defined.", "/cameras/%u", i);
    } else if (!persp && !ortho) {
        qel__v_ptr(ctx, "/cameras/%u/type", i);
        qel__v_issue(ctx, V_VALUE_NOT_IN_LIST,
                     "Invalid value '%.*s'. Valid values are ('perspective', 'orthographic').",
                     static_cast<int>(c.type.len), c.type.data);
    }
    if (persp) {
        const qel_perspective_camera& p = c.perspective;
        // Zero, negative and too large exclude each other, so yfov raises at most one issue. An
        // angle written in degrees, such as 60, ends in the last case; the same angle in radians,
        // about 1.047, passes.
        if (p.yfov == 0) {
            qel__v_at(ctx, V_UNDEFINED_PROPERTY, "Property 'yfov' must be defined.",
                      "/cameras/%u/perspective", i);
        } else if (p.yfov < 0) {
            qel__v_at(ctx, V_VALUE_NOT_IN_RANGE, "Value is out of range.",
                      "/cameras/%u/perspective/yfov", i);
        } else if (p.yfov >= kPi) {
            qel__v_at(ctx, V_CAMERA_YFOV_GEQUAL_PI, "yfov should be less than Pi.",
                      "/cameras/%u/perspective", i);
        }
        if (p.znear == 0) {
            qel__v_at(ctx, V_UNDEFINED_PROPERTY, "Property 'znear' must be defined.",
                      "/cameras/%u/perspective", i);
        } else if (p.znear < 0) {
            qel__v_at(ctx, V_VALUE_NOT_IN_RANGE, "Value is out of range.",
                      "/cameras/%u/perspective/znear", i);
        }
        if (p.zfar < 0) {
            qel__v_at(ctx, V_VALUE_NOT_IN_RANGE, "Value is out of range.",
                      "/cameras/%u/perspective/zfar", i);
        } else if (p.zfar != 0 && p.znear > 0 && p.zfar <= p.znear) {
            qel__v_at(ctx, V_CAMERA_ZFAR_LEQUAL_ZNEAR, "zfar must be greater than znear.",
                      "/cameras/%u/perspective", i);
        }
        if (p.aspect_ratio < 0) {
            qel__v_at(ctx, V_VALUE_NOT_IN_RANGE, "Value is out of range.",
                      "/cameras/%u/perspective/aspectRatio", i);
        }
    }
    if (ortho) {
        const qel_orthographic_camera& o = c.orthographic;
        // Zero is tested before negative, so xmag 0 with ymag -1 raises only the zero issue. When
        // both are 0 the path names xmag.
        if (o.xmag == 0 || o.ymag == 0) {
            qel__v_at(
                ctx, V_CAMERA_XMAG_YMAG_ZERO, "xmag and ymag must not be zero.",
                o.xmag == 0 ? "/cameras/%u/orthographic/xmag" : "/cameras/%u/orthographic/ymag", i);
        } else if (o.xmag < 0 || o.ymag < 0) {
            qel__v_at(ctx, V_CAMERA_XMAG_YMAG_NEGATIVE, "xmag and ymag should not be negative.",
                      "/cameras/%u/orthographic", i);
        }
        // Unlike in the perspective case, a znear of 0 is accepted here.
        if (o.znear < 0) {
            qel__v_at(ctx, V_VALUE_NOT_IN_RANGE, "Value is out of range.",
                      "/cameras/%u/orthographic/znear", i);
        }
        // zfar is required here: 0 is reported as undefined and a negative value as out of range.
        // Only a positive one is compared with znear.
        if (o.zfar <= 0) {
            qel__v_at(ctx, o.zfar == 0 ? V_UNDEFINED_PROPERTY : V_VALUE_NOT_IN_RANGE,
                      "Value is out of range.", "/cameras/%u/orthographic/zfar", i);
        } else if (o.zfar <= o.znear) {
            qel__v_at(ctx, V_CAMERA_ZFAR_LEQUAL_ZNEAR, "zfar must be greater than znear.",
                      "/cameras/%u/orthographic", i);
        }
    }
    if (persp && ortho) {
        qel__v_at(ctx, V_ONE_OF_MISMATCH,
                  "Exactly one of ('orthographic', 'perspective') properties must be defined.",
                  "/cameras/%u", i);
    }
}

// A skinned node shown by a scene whose trees hold none of its joints: per scene, the
// roots it lists are stamped, then the skinned nodes under each of those roots are checked
// against the root of their skin's joints. Skinned nodes are chained per root so that a
// scene visits only its own; a total visit budget keeps many scenes over one big tree
// linear.
void check_skins_in_scenes(qel__vctx* ctx) {
    const qel_model* m = ctx->m;
    const uint32_t n = m->nodes ? m->nodes_count : 0;
    if (!n || !m->scenes || !ctx->root || !ctx->stamp || !m->skins) return;
    // One block for three tables of n entries, so there is a single failure to handle and a single
    // free. Without memory the check is skipped and ctx->oom records it.
    int32_t* block = static_cast<int32_t*>(qel__heap_alloc(sizeof(int32_t) * 3 * size_t{n}));
    if (!block) {
        ctx->oom = 1;
        return;
    }
    int32_t* head = block;            // per root: first skinned node under it, -1
    int32_t* next = block + n;        // per skinned node: the next one under the same root
    int32_t* visited = block + 2 * n; // per root: last scene (plus one) that visited it
    // Bytes of 0xFF make each int32_t -1, the end of a chain. Only head and next are filled this
    // way; visited starts at 0, which no scene matches because scenes are stored plus one.
    qel__memset(block, 0xFF, sizeof(int32_t) * 2 * size_t{n});
    qel__memset(visited, 0, sizeof(int32_t) * size_t{n});
    uint64_t entries = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const qel_node& node = m->nodes[i];
        if (node.skin < 0 || static_cast<uint32_t>(node.skin) >= m->skins_count || node.mesh < 0)
            continue;
        const int32_t r = ctx->root[i];
        if (r < 0 || static_cast<uint32_t>(r) >= n) continue;
        // Inserts at the front, so a chain runs from the highest node index down. Skinned nodes 3
        // and 8 under root 0 give head[0] = 8, next[8] = 3 and next[3] = -1.
        next[i] = head[r];
        head[r] = static_cast<int32_t>(i);
    }
    for (uint32_t s = 0; s < m->scenes_count; ++s)
        entries += m->scenes[s].nodes ? m->scenes[s].nodes_count : 0;
    // Two scenes listing one root each over 1000 nodes get 16 * 1002 + 1048576 = 1064608 visits.
    // When the budget runs out the remaining skinned nodes are passed over without an issue.
    uint64_t budget = 16 * (entries + n) + (uint64_t{1} << 20);
    for (uint32_t s = 0; s < m->scenes_count && budget; ++s) {
        const qel_scene& sc = m->scenes[s];
        if (!sc.nodes) continue;
        ++ctx->stamp_id;
        // All of the scene's entries are stamped before any skinned node is judged, because the
        // joints may hang under a root listed later than the node's own.
        for (uint32_t j = 0; j < sc.nodes_count; ++j)
            if (sc.nodes[j] >= 0 && static_cast<uint32_t>(sc.nodes[j]) < n)
                ctx->stamp[sc.nodes[j]] = ctx->stamp_id;
        for (uint32_t j = 0; j < sc.nodes_count && budget; ++j) {
            const int32_t r = sc.nodes[j];
            // Entries that aren't roots have no chain of their own and are reported by
            // qel__v_nodes. The visited test keeps a root listed twice in one scene from reporting
            // its nodes twice.
            if (r < 0 || static_cast<uint32_t>(r) >= n || ctx->root[r] != r ||
                visited[r] == static_cast<int32_t>(s + 1))
                continue;
            visited[r] = static_cast<int32_t>(s + 1);
            for (int32_t nd = head[r]; nd >= 0 && budget; nd = next[nd], --budget) {
                // The skin index needs no test here, since only nodes with a valid one were
                // chained.
                const qel_skin& sk = m->skins[m->nodes[nd].skin];
                if (!sk.joints || !sk.joints_count || sk.joints[0] < 0 ||
                    static_cast<uint32_t>(sk.joints[0]) >= n)
                    continue;
                // The first joint stands for the whole skin; check_skin reports joints that lie
                // under different roots. The node passes when this joint's root carries the
                // current scene's stamp.
                const int32_t jr = ctx->root[sk.joints[0]];
                if (jr < 0 || ctx->stamp[jr] == ctx->stamp_id) continue;
                qel__v_at(ctx, V_NODE_SKIN_NO_SCENE,
                          "A node with a skinned mesh is used in a scene that does not contain "
                          "joint nodes.",
                          "/nodes/%d", nd);
            }
        }
    }
    // Leaves an empty table and a fresh id, so the next list to use the stamps starts with nothing
    // marked.
    for (uint32_t i = 0; i < n; ++i)
        ctx->stamp[i] = 0;
    ++ctx->stamp_id;
    qel__heap_free(block);
}

} // namespace

// check_hierarchy must come first: it builds the tables the other checks read, and only after it
// returns is node_scratch free to be reused for the joint flags.
void qel__v_nodes(qel__vctx* ctx) {
    const qel_model* m = ctx->m;
    const uint32_t n = m->nodes ? m->nodes_count : 0;
    check_hierarchy(ctx);
    // Joints, for the empty-node rule (a joint with nothing else is a bone, not waste).
    uint8_t* is_joint = ctx->node_scratch ? reinterpret_cast<uint8_t*>(ctx->node_scratch) : nullptr;
    if (is_joint) {
        // One byte per node in a buffer that held one int32_t per node, so n bytes fit. Clearing
        // is needed because the numbering left its cursors here.
        qel__memset(is_joint, 0, n);
        for (uint32_t s = 0; s < m->skins_count && m->skins; ++s)
            for (uint32_t j = 0; j < m->skins[s].joints_count && m->skins[s].joints; ++j)
                if (m->skins[s].joints[j] >= 0 && static_cast<uint32_t>(m->skins[s].joints[j]) < n)
                    is_joint[m->skins[s].joints[j]] = 1;
    }
    for (uint32_t i = 0; i < n; ++i)
        check_node(ctx, i, m->nodes[i], is_joint);
    for (uint32_t i = 0; i < m->skins_count && m->skins; ++i)
        check_skin(ctx, i, m->skins[i]);
    for (uint32_t i = 0; i < m->cameras_count && m->cameras; ++i)
        check_camera(ctx, i, m->cameras[i]);

    qel__v_ptr(ctx, "/scene");
    qel__v_ref(ctx, m->default_scene, m->scenes ? m->scenes_count : 0);
    for (uint32_t s = 0; s < m->scenes_count && m->scenes; ++s) {
        const qel_scene& sc = m->scenes[s];
        // A new stamp for each scene: a node may appear in several scenes, but only once in the
        // same one.
        ++ctx->stamp_id;
        for (uint32_t j = 0; j < sc.nodes_count && sc.nodes; ++j) {
            const int32_t nd = sc.nodes[j];
            qel__v_ptr(ctx, "/scenes/%u/nodes/%u", s, j);
            if (!qel__v_ref(ctx, nd, n)) continue;
            qel__v_use(ctx, VK_NODE, nd);
            // A repeated entry is reported only as a duplicate. A node with a parent that is
            // listed twice therefore gets the non-root issue at its first entry and the duplicate
            // issue at its second.
            if (ctx->stamp && seen(ctx, nd)) {
                qel__v_issue(ctx, V_DUPLICATE_ELEMENTS, "Duplicate element.");
            } else if (ctx->parent && ctx->parent[nd] >= 0) {
                qel__v_issue(ctx, V_SCENE_NON_ROOT_NODE, "Node %d is not a root node.", nd);
            }
        }
    }
    check_skins_in_scenes(ctx);
}
