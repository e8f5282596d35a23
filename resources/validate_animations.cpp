// validate_animations.cpp: the validation rules of animations: sampler input and output
// formats, counts matching the interpolation, key times strictly increasing, channel paths
// matching what the target node has, one channel per node and path, unit quaternions.
#include "qel_validate.h"

namespace {

// The values double as indices and bit numbers: check_channel uses them as the shift in a node's
// mask and as the column in a four-wide table, and path_name indexes its array with them. The four
// real paths must therefore stay 0 to 3, with P_UNKNOWN after them.
enum Path { P_TRANSLATION, P_ROTATION, P_SCALE, P_WEIGHTS, P_UNKNOWN };

// The match is exact. An empty path and "pointer" both come out as P_UNKNOWN, so check_channel
// tells those two apart from a misspelt path itself.
Path path_of(qel_str s) {
    if (qel_str_equals_cstr(s, "translation")) return P_TRANSLATION;
    if (qel_str_equals_cstr(s, "rotation")) return P_ROTATION;
    if (qel_str_equals_cstr(s, "scale")) return P_SCALE;
    if (qel_str_equals_cstr(s, "weights")) return P_WEIGHTS;
    return P_UNKNOWN;
}

enum Interp { I_LINEAR, I_STEP, I_CUBIC, I_UNKNOWN };

Interp interp_of(qel_str s) {
    // A sampler that leaves interpolation out is treated as LINEAR, the default in glTF, so an
    // empty string is not a finding.
    if (s.len == 0 || qel_str_equals_cstr(s, "LINEAR")) return I_LINEAR;
    if (qel_str_equals_cstr(s, "STEP")) return I_STEP;
    if (qel_str_equals_cstr(s, "CUBICSPLINE")) return I_CUBIC;
    return I_UNKNOWN;
}

// Decides by path which accessor formats may hold the output values. 5126 is FLOAT, accepted for
// each path; the integer codes depend on the normalized flag and on whether KHR_mesh_quantization
// is declared.
bool output_format_ok(Path p, const qel_accessor& a, bool quantized) {
    const int32_t ct = a.component_type;
    const bool f = ct == 5126, n = a.normalized != 0;
    const bool int_norm = n && (ct == 5120 || ct == 5121 || ct == 5122 || ct == 5123);
    switch (p) {
    case P_TRANSLATION:
    case P_SCALE:
        // With quantization the integer types pass here whether or not they are normalized, unlike
        // for rotations and weights.
        return a.type == QEL_TYPE_VEC3 &&
               (f || (quantized && (ct == 5120 || ct == 5121 || ct == 5122 || ct == 5123)));
    case P_ROTATION:
        // Normalized 5120 and 5122 pass without the extension; 5121 and 5123 need it and must be
        // normalized too. A non-normalized integer rotation is rejected in either case.
        return a.type == QEL_TYPE_VEC4 &&
               (f || (n && (ct == 5120 || ct == 5122)) || (quantized && int_norm));
    case P_WEIGHTS:
        return a.type == QEL_TYPE_SCALAR && (f || int_norm);
    default:
        return true;
    }
}

const char* path_name(Path p) {
    // One entry for each Path value, in the enum's order, since the value is used as the index
    // without a range check.
    static const char* const kNames[] = {"translation", "rotation", "scale", "weights", "?"};
    return kNames[p];
}

double abs_d(double v) {
    return v < 0 ? -v : v;
}

// Key times: not negative, strictly increasing; every element that is not is reported at
// the sampler's input (ctx->ptr). A clean accessor is walked once however many samplers
// share it; one with findings again for each further sampler.
void check_input_data(qel__vctx* ctx, int32_t ai) {
    const qel_accessor* a = qel__v_accessor(ctx, ai);
    // The mark byte is shared with check_rotation_data: bit 2 belongs to this walk and bit 4 to
    // that one, so one walk does not suppress the other on the same accessor. Without the array
    // there is no memory of earlier walks and the data is read each time.
    uint8_t* mark = ctx->used[VK_ACCESSOR] ? &ctx->used[VK_ACCESSOR][ai] : nullptr;
    uint8_t* found = ctx->acc_found ? &ctx->acc_found[ai] : nullptr;
    if (!a || (mark && (*mark & 2) && !(found && (*found & VF_ANIM_INPUT)))) return;
    // Set before the data is opened, so an accessor that has the wrong type or cannot be opened is
    // not tried again for the next sampler.
    if (mark) *mark |= 2;
    qel__vdata d;
    if (a->type != QEL_TYPE_SCALAR || !qel__v_data_open(ctx, a, &d)) return;
    // The sum of both counters is taken so that a finding which raises either one is noticed after
    // the loop. It is widened first, so the addition cannot wrap at 32 bits.
    const uint64_t before = uint64_t{ctx->r->count} + ctx->r->truncated;
    double prev = 0;
    // The helper picks the element where the detailed loop starts and fills prev for it; when it
    // returns d.count the loop does not run. prev has to match element e - 1, or the first
    // comparison would be against the wrong time.
    for (uint64_t e = qel__v_data_increasing(&d, &prev); e < d.count; ++e) {
        double v;
        qel__v_data_get(&d, e, &v);
        if (v < 0) {
            qel__v_issue(ctx, V_ACCESSOR_ANIMATION_INPUT_NEGATIVE,
                         "Animation input accessor element at index %llu is negative: %g.",
                         static_cast<unsigned long long>(e), v);
        } else if (e != 0 && v <= prev) {
            qel__v_issue(ctx, V_ACCESSOR_ANIMATION_INPUT_NON_INCREASING,
                         "Animation input accessor element at index %llu is less than or equal to "
                         "previous: %g <= %g.",
                         static_cast<unsigned long long>(e), v, prev);
        }
        // Updated after a bad element too, so each time is compared with its direct neighbour. For
        // 0, 5, 1, 2 just index 2 is reported: 1 <= 5 fails, while 2 is compared with 1 and
        // passes.
        prev = v;
    }
    // Remembering that there were findings makes the early return above let the next sampler
    // through, which then gets the same findings at its own location.
    if (found && uint64_t{ctx->r->count} + ctx->r->truncated != before) *found |= VF_ANIM_INPUT;
}

// Rotation outputs of unit length (for cubic splines only the values, not the tangents),
// every element that is not reported at the channel's sampler (ctx->ptr). A clean accessor
// is walked once however many channels read it; one with findings again for each.
void check_rotation_data(qel__vctx* ctx, int32_t ai, bool cubic) {
    const qel_accessor* a = qel__v_accessor(ctx, ai);
    // Same scheme as in check_input_data, with bit 4 for the walk and VF_ROTATION for its
    // findings.
    uint8_t* mark = ctx->used[VK_ACCESSOR] ? &ctx->used[VK_ACCESSOR][ai] : nullptr;
    uint8_t* found = ctx->acc_found ? &ctx->acc_found[ai] : nullptr;
    if (!a || (mark && (*mark & 4) && !(found && (*found & VF_ROTATION)))) return;
    if (mark) *mark |= 4;
    qel__vdata d;
    if (a->type != QEL_TYPE_VEC4 || !qel__v_data_open(ctx, a, &d)) return;
    const uint64_t before = uint64_t{ctx->r->count} + ctx->r->truncated;
    double q[4];
    // The helper may skip ahead only when every element is a quaternion to be tested, so cubic
    // data starts at 0. Its tolerance must equal the one in the loop, or the two would disagree on
    // which elements are bad.
    for (uint64_t e = cubic ? 0 : qel__v_data_unit4(&d, 0.00769 * 2); e < d.count; ++e) {
        qel__v_data_get(&d, e, q);
        // Cubic output stores an in-tangent, a value and an out-tangent for each key. With two
        // keys there are six elements, and just elements 1 and 4 are tested.
        if (cubic && e % 3 != 1) continue;
        double len2 = 0;
        for (int c = 0; c < 4; ++c) {
            // The stored component is passed on with its type and normalized flag, so the length
            // is that of the converted quaternion, not of raw integers.
            const double v = qel__v_component(q[c], a->component_type, a->normalized != 0);
            len2 += v * v;
        }
        // The squared length is compared, which avoids a square root; near 1 its error is about
        // twice that of the length, hence the doubled tolerance of 0.01538. A length of 1.005
        // gives 1.010025 and passes, while 1.01 gives 1.0201 and is reported.
        if (abs_d(len2 - 1.0) > 0.00769 * 2) {
            // The message counts components, not elements: element 2 is shown as indices 8..11.
            qel__v_issue(ctx, V_ACCESSOR_ANIMATION_SAMPLER_OUTPUT_NON_NORMALIZED_QUATERNION,
                         "Animation sampler output accessor element at indices %llu..%llu is not "
                         "of unit length: %g.",
                         static_cast<unsigned long long>(e * 4),
                         static_cast<unsigned long long>(e * 4 + 3), len2);
        }
    }
    if (found && uint64_t{ctx->r->count} + ctx->r->truncated != before) *found |= VF_ROTATION;
}

// Covers what can be judged from the sampler alone. Whether the output's format and count are
// right depends on the path and node of a channel, so check_channel decides that.
void check_sampler(qel__vctx* ctx, uint32_t ai, uint32_t si, const qel_animation_sampler& s) {
    const qel_model* m = ctx->m;
    // A missing array counts as empty, so no index is accepted against it and m->accessors is not
    // read through null.
    const uint32_t nacc = m->accessors ? m->accessors_count : 0;
    const Interp ip = interp_of(s.interpolation);
    // An unknown interpolation does not end the checks: input and output are still examined, just
    // without the cubic minimum.
    if (ip == I_UNKNOWN) {
        qel__v_ptr(ctx, "/animations/%u/samplers/%u/interpolation", ai, si);
        qel__v_issue(ctx, V_VALUE_NOT_IN_LIST,
                     "Invalid value '%.*s'. Valid values are ('LINEAR', 'STEP', 'CUBICSPLINE').",
                     static_cast<int>(s.interpolation.len), s.interpolation.data);
    }
    // qel__v_ref is given no path of its own, so the location has to be set before the call.
    qel__v_ptr(ctx, "/animations/%u/samplers/%u/input", ai, si);
    if (qel__v_ref(ctx, s.input, nacc)) {
        qel__v_use_accessor(ctx, s.input, VU_ANIM_INPUT, VV_OTHER);
        const qel_accessor& a = m->accessors[s.input];
        // Set again because the findings below, including those made in check_input_data, belong
        // to the input whatever the call above did with the location.
        qel__v_ptr(ctx, "/animations/%u/samplers/%u/input", ai, si);
        // Key times are walked only when the format is right, so a wrong format is not followed by
        // findings about values read from it.
        if (a.type != QEL_TYPE_SCALAR || a.component_type != 5126 || a.normalized) {
            qel__v_issue(ctx, V_ANIMATION_SAMPLER_INPUT_ACCESSOR_INVALID_FORMAT,
                         "Invalid Animation sampler input accessor format '{%s, %s}'. Must be one "
                         "of ('{SCALAR, FLOAT}').",
                         qel__v_type_name(a.type), qel__v_ctype_name(a.component_type));
        } else {
            check_input_data(ctx, s.input);
        }
        if (!a.min_values || !a.max_values) {
            qel__v_issue(
                ctx, V_ANIMATION_SAMPLER_INPUT_ACCESSOR_WITHOUT_BOUNDS,
                "accessor.min and accessor.max must be defined for animation input accessor.");
        }
        // A cubic segment runs between two keys, so a count of 0 or 1 is reported here.
        if (ip == I_CUBIC && a.count < 2) {
            qel__v_issue(ctx, V_ANIMATION_SAMPLER_INPUT_ACCESSOR_TOO_FEW_ELEMENTS,
                         "Animation sampler output accessor with 'CUBICSPLINE' interpolation must "
                         "have at least 2 elements. "
                         "Got %llu.",
                         static_cast<unsigned long long>(a.count));
        }
        const qel_buffer_view* v = qel__v_view_of(ctx, &a);
        // Any explicit stride counts, even one equal to the element size.
        if (v && v->byte_stride != 0) {
            qel__v_issue(ctx, V_ANIMATION_SAMPLER_ACCESSOR_WITH_BYTESTRIDE,
                         "bufferView.byteStride must not be defined for buffer views used by "
                         "animation sampler accessors.");
        }
    }
    qel__v_ptr(ctx, "/animations/%u/samplers/%u/output", ai, si);
    if (qel__v_ref(ctx, s.output, nacc)) {
        qel__v_use_accessor(ctx, s.output, VU_ANIM_OUTPUT, VV_OTHER);
        const qel_accessor& a = m->accessors[s.output];
        // The Khronos validator gives an output's view its kind a second time with the
        // output's own checks, so a view of another kind is reported there twice.
        qel__v_use_view(ctx, a.buffer_view, VV_OTHER);
        const qel_buffer_view* v = qel__v_view_of(ctx, &a);
        if (v && v->byte_stride != 0) {
            qel__v_ptr(ctx, "/animations/%u/samplers/%u/output", ai, si);
            qel__v_issue(ctx, V_ANIMATION_SAMPLER_ACCESSOR_WITH_BYTESTRIDE,
                         "bufferView.byteStride must not be defined for buffer views used by "
                         "animation sampler accessors.");
        }
    }
}

// A JSON pointer: empty, or segments each starting with '/', '~' only as "~0" or "~1".
bool pointer_syntax_ok(qel_str s) {
    // The length is tested first, so an empty string passes without its data being read.
    if (s.len && s.data[0] != '/') return false;
    // The end test comes before the look at the next character, so a trailing '~' is rejected
    // without reading past the string. "/a~1b" passes, "/a~2" and "/a~" do not.
    for (uint32_t i = 0; i < s.len; ++i)
        if (s.data[i] == '~' && (i + 1 == s.len || (s.data[i + 1] != '0' && s.data[i + 1] != '1')))
            return false;
    return true;
}

// A channel target with KHR_animation_pointer: the pointer names the animated property,
// so the target has no node and the path "pointer".
void check_pointer(qel__vctx* ctx, uint32_t ai, uint32_t ci, const qel_animation_channel_target& t,
                   const qel_value& x) {
    const char* where = "/animations/%u/channels/%u/target/extensions/KHR_animation_pointer";
    qel__v_at(ctx, V_INCOMPLETE_EXTENSION_SUPPORT,
              "Validation support for this extension is incomplete; the asset may have "
              "undetected issues.",
              where, ai, ci);
    if (t.node != -1) {
        qel__v_at(ctx, V_KHR_ANIMATION_POINTER_ANIMATION_CHANNEL_TARGET_NODE,
                  "This extension requires the animation channel target node to be undefined.",
                  where, ai, ci);
    }
    // An empty path is left out here because check_channel reports it as undefined.
    if (t.path.len && !qel_str_equals_cstr(t.path, "pointer")) {
        qel__v_ptr(ctx, where, ai, ci);
        // At most 64 bytes of the path go into the message.
        qel__v_issue(ctx, V_KHR_ANIMATION_POINTER_ANIMATION_CHANNEL_TARGET_PATH,
                     "This extension requires the animation channel target path to be "
                     "'pointer'. Found '%.*s' instead.",
                     static_cast<int>(t.path.len < 64 ? t.path.len : 64), t.path.data);
    }
    if (x.type != QEL_VALUE_OBJECT) return;
    static const char* const kMembers[] = {"pointer"};
    // The location must be set before the next call, which takes its text as an argument.
    qel__v_ptr(ctx, where, ai, ci);
    qel__v_members_known(ctx, &x, kMembers, 1, qel__v_ptr_text(ctx));
    const qel_value* ptr = qel__v_member(&x, "pointer");
    // The three cases exclude one another, so string_val is read only once the value is known to
    // be a string.
    if (!ptr) {
        qel__v_at(ctx, V_UNDEFINED_PROPERTY, "Property 'pointer' must be defined.", where, ai, ci);
    } else if (ptr->type != QEL_VALUE_STRING) {
        qel__v_at(ctx, V_TYPE_MISMATCH, "Type mismatch. Property value is not a 'string'.",
                  "/animations/%u/channels/%u/target/extensions/KHR_animation_pointer/pointer", ai,
                  ci);
    } else if (!pointer_syntax_ok(ptr->string_val)) {
        qel__v_at(ctx, V_PATTERN_MISMATCH,
                  "Value does not match regexp pattern '^(?:\\/(?:[^/~]|~0|~1)*)*$'.",
                  "/animations/%u/channels/%u/target/extensions/KHR_animation_pointer/pointer", ai,
                  ci);
    }
}

// Checks the target first, then the sampler against that target. It relies on the caller having
// raised ctx->stamp_id for this animation, and first_channel may be null.
void check_channel(qel__vctx* ctx, uint32_t ai, uint32_t ci, const qel_animation& an,
                   const qel_animation_channel& ch, bool quantized, bool pointers,
                   uint32_t* first_channel) {
    const qel_model* m = ctx->m;
    const uint32_t nnodes = m->nodes ? m->nodes_count : 0;
    const Path p = path_of(ch.target.path);
    // "pointer" is accepted as a path only if the model declares the extension; otherwise it is
    // reported below like any other unknown value.
    const bool pointer_path = qel_str_equals_cstr(ch.target.path, "pointer") && pointers;
    const qel_extension* pointer = qel__v_ext_find(&ch.target.ext, "KHR_animation_pointer");
    if (pointer && pointers) check_pointer(ctx, ai, ci, ch.target, pointer->value);
    if (ch.target.path.len == 0) {
        qel__v_at(ctx, V_UNDEFINED_PROPERTY, "Property 'path' must be defined.",
                  "/animations/%u/channels/%u/target", ai, ci);
    } else if (p == P_UNKNOWN && !pointer_path) {
        qel__v_ptr(ctx, "/animations/%u/channels/%u/target/path", ai, ci);
        qel__v_issue(ctx, V_VALUE_NOT_IN_LIST,
                     "Invalid value '%.*s'. Valid values are ('translation', 'rotation', 'scale', "
                     "'weights').",
                     static_cast<int>(ch.target.path.len), ch.target.path.data);
    }
    // Output elements per key: one for translation, rotation and scale, and the number of morph
    // targets for weights.
    uint32_t targets = 1;
    qel__v_ptr(ctx, "/animations/%u/channels/%u/target/node", ai, ci);
    if (qel__v_ref(ctx, ch.target.node, nnodes)) {
        qel__v_use(ctx, VK_NODE, ch.target.node);
        const qel_node& node = m->nodes[ch.target.node];
        // A matrix or a skin matters only for the three transform paths; weights act on the mesh
        // and are handled separately.
        if (p != P_WEIGHTS && p != P_UNKNOWN) {
            if (node.has_matrix) {
                qel__v_at(
                    ctx, V_ANIMATION_CHANNEL_TARGET_NODE_MATRIX,
                    "Animation channel cannot target TRS properties of a node with defined matrix.",
                    "/animations/%u/channels/%u/target", ai, ci);
            }
            if (node.skin >= 0) {
                qel__v_at(ctx, V_ANIMATION_CHANNEL_TARGET_NODE_SKIN,
                          "Animated TRS properties will not affect a skinned mesh.",
                          "/animations/%u/channels/%u/target/path", ai, ci);
            }
        }
        if (p == P_WEIGHTS) {
            const qel_mesh* mesh =
                node.mesh >= 0 && static_cast<uint32_t>(node.mesh) < m->meshes_count && m->meshes
                    ? &m->meshes[node.mesh]
                    : nullptr;
            // The first primitive stands for the whole mesh, as glTF requires all primitives of a
            // mesh to have the same number of targets. A node without a usable mesh gives 0.
            targets = mesh && mesh->primitives_count && mesh->primitives
                          ? mesh->primitives[0].targets_count
                          : 0;
            if (targets == 0) {
                qel__v_at(ctx, V_ANIMATION_CHANNEL_TARGET_NODE_WEIGHTS_NO_MORPHS,
                          "Animation channel cannot target WEIGHTS when mesh does not have morph "
                          "targets.",
                          "/animations/%u/channels/%u/target", ai, ci);
            }
        }
        // One channel per node and path within an animation.
        if (p != P_UNKNOWN && ctx->stamp && ctx->node_scratch) {
            // The mask has one bit per path already targeted on this node; translation and scale
            // together give 1 | 4 = 5. It is valid only while the node's stamp equals stamp_id, so
            // starting an animation needs no clearing of all nodes.
            int32_t& mask = ctx->node_scratch[ch.target.node];
            if (ctx->stamp[ch.target.node] != ctx->stamp_id) {
                ctx->stamp[ch.target.node] = ctx->stamp_id;
                mask = 0;
            }
            // Four slots per node: scale on node 3 is slot 4 * 3 + 2 = 14. The array is not
            // initialized, so a slot may be read only after its mask bit is set, which happens in
            // the same pass that writes it.
            uint32_t* first =
                first_channel ? &first_channel[4 * size_t(ch.target.node) + p] : nullptr;
            // The slot keeps the earliest channel. If channels 0, 2 and 5 share a target, channel
            // 0 gets two findings, naming 2 and 5. Without the table the finding falls back to the
            // current channel.
            if (mask & (1 << p)) {
                // Reported at the first channel of the target, naming this one.
                const uint32_t at = first ? *first : ci;
                qel__v_ptr(ctx, "/animations/%u/channels/%u/target", ai, at);
                qel__v_issue(ctx, V_ANIMATION_DUPLICATE_TARGETS,
                             "Animation channel has the same target as channel %u.", ci);
            } else if (first) {
                *first = ci;
            }
            mask |= 1 << p;
        }
    } else if (ch.target.node == -1 && !qel__v_ext_find(&ch.target.ext, "KHR_animation_pointer")) {
        // A channel without a node animates nothing; the standard allows it (extensions may
        // name the target instead), so it is not reported.
    }
    qel__v_ptr(ctx, "/animations/%u/channels/%u/sampler", ai, ci);
    if (!qel__v_ref(ctx, ch.sampler, an.samplers ? an.samplers_count : 0)) return;
    const qel_animation_sampler& s = an.samplers[ch.sampler];
    const qel_accessor* in = qel__v_accessor(ctx, s.input);
    const qel_accessor* out = qel__v_accessor(ctx, s.output);
    // Without a known path there is no format or count to expect, which also ends the work here
    // for "pointer" channels. A missing input does not stop the format check.
    if (!out || p == P_UNKNOWN) return;
    const Interp ip = interp_of(s.interpolation);
    if (!output_format_ok(p, *out, quantized)) {
        qel__v_ptr(ctx, "/animations/%u/channels/%u/sampler", ai, ci);
        qel__v_issue(ctx, V_ANIMATION_SAMPLER_OUTPUT_ACCESSOR_INVALID_FORMAT,
                     "Invalid animation sampler output accessor format '{%s, %s}' for path '%s'.",
                     qel__v_type_name(out->type), qel__v_ctype_name(out->component_type),
                     path_name(p));
    } else if (p == P_ROTATION && ip != I_UNKNOWN) {
        qel__v_ptr(ctx, "/animations/%u/channels/%u/sampler", ai, ci);
        check_rotation_data(ctx, s.output, ip == I_CUBIC);
    }
    if (in && ip != I_UNKNOWN) {
        // Ten keys with four morph targets need 40 elements, or 120 for cubic splines with their
        // two tangents per value.
        uint64_t want = in->count * targets;
        if (ip == I_CUBIC) want *= 3;
        // Weights on a mesh without targets were already reported above, so the count is not held
        // against them a second time.
        if (out->count != want && (targets != 0 || p != P_WEIGHTS)) {
            qel__v_ptr(ctx, "/animations/%u/channels/%u/sampler", ai, ci);
            qel__v_issue(ctx, V_ANIMATION_SAMPLER_OUTPUT_ACCESSOR_INVALID_COUNT,
                         "Animation sampler output accessor of count %llu expected. Found %llu.",
                         static_cast<unsigned long long>(want),
                         static_cast<unsigned long long>(out->count));
        }
    }
}

} // namespace

// Runs each animation in a fixed order: samplers, a new stamp, channels, then unused samplers. The
// last step needs the marks of all the channels, and the duplicate test needs the stamp raised
// before the first of them.
void qel__v_animations(qel__vctx* ctx) {
    const qel_model* m = ctx->m;
    const bool quantized = qel__v_ext_declared(m, "KHR_mesh_quantization") != 0;
    const bool pointers = qel__v_ext_declared(m, "KHR_animation_pointer") != 0;
    // Samplers no channel names are unused: per sampler, the number of the last animation
    // (plus one) whose channels named it, in one array as long as the longest sampler list.
    uint32_t longest = 0;
    for (uint32_t ai = 0; ai < m->animations_count && m->animations; ++ai)
        if (m->animations[ai].samplers && m->animations[ai].samplers_count > longest)
            longest = m->animations[ai].samplers_count;
    uint32_t* used = nullptr;
    // Allocated only if the unused finding is wanted. A failed allocation sets ctx->oom and leaves
    // the pointer null, which switches off this one check while the others go on.
    if (longest && qel__v_wants(ctx, V_UNUSED_OBJECT)) {
        used = static_cast<uint32_t*>(qel__heap_alloc(sizeof(uint32_t) * size_t{longest}));
        if (!used) {
            ctx->oom = 1;
        } else {
            // Zero can stand for "never named" because marks are the animation number plus one.
            // Marks from earlier animations are smaller than the current one, so the array needs
            // no reset in between.
            qel__memset(used, 0, sizeof(uint32_t) * size_t{longest});
        }
    }
    // Per node and path: the first channel of the animation being checked that targets it
    // (valid where the node's stamp is the animation's).
    uint32_t* first_channel = nullptr;
    if (m->animations_count && m->nodes && m->nodes_count) {
        // Left unfilled on purpose, since the stamp and mask tell which slots hold a value. If it
        // cannot be allocated, duplicates are still found but placed at the later channel.
        first_channel =
            static_cast<uint32_t*>(qel__heap_alloc(sizeof(uint32_t) * 4 * size_t{m->nodes_count}));
        if (!first_channel) ctx->oom = 1;
    }
    for (uint32_t ai = 0; ai < m->animations_count && m->animations; ++ai) {
        const qel_animation& an = m->animations[ai];
        // An empty list and a missing array get the same finding, and the loops below then simply
        // do not run for it.
        if (an.channels_count == 0 || !an.channels) {
            qel__v_at(ctx, V_UNDEFINED_PROPERTY, "Property 'channels' must be defined.",
                      "/animations/%u", ai);
        }
        if (an.samplers_count == 0 || !an.samplers) {
            qel__v_at(ctx, V_UNDEFINED_PROPERTY, "Property 'samplers' must be defined.",
                      "/animations/%u", ai);
        }
        for (uint32_t si = 0; si < an.samplers_count && an.samplers; ++si)
            check_sampler(ctx, ai, si, an.samplers[si]);
        // Makes the masks of the previous animation stale at once, so the same node and path may
        // be targeted again in another animation.
        ++ctx->stamp_id;
        for (uint32_t ci = 0; ci < an.channels_count && an.channels; ++ci) {
            const qel_animation_channel& ch = an.channels[ci];
            check_channel(ctx, ai, ci, an, ch, quantized, pointers, first_channel);
            // The marks cover the sampler arrays there are (a count without one is not).
            if (used && an.samplers && ch.sampler >= 0 &&
                static_cast<uint32_t>(ch.sampler) < an.samplers_count)
                used[ch.sampler] = ai + 1;
        }
        // Samplers whose mark is not from this animation were named by none of its channels. In
        // animation 2 a sampler counts as used only if its mark is 3.
        for (uint32_t si = 0; used && si < an.samplers_count && an.samplers; ++si) {
            if (used[si] != ai + 1)
                qel__v_at(ctx, V_UNUSED_OBJECT, "This object may be unused.",
                          "/animations/%u/samplers/%u", ai, si);
        }
    }
    if (used) qel__heap_free(used);
    if (first_channel) qel__heap_free(first_channel);
}
