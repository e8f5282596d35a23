// Index validation: every cross-reference of a parsed model must name an
// element that exists, so that code walking the model can index its arrays
// without checks of its own. The checks run in a fixed order and stop after
// 64 problems, so a hostile document with millions of bad references costs
// one walk and a bounded number of messages.
#include "qel_resources.h"

namespace {

// The cap covers the whole model, not one array: after 60 bad buffer views only 4 more problems of
// any kind are reported.
constexpr uint32_t kMaxProblems = 64;

// Carries the parse context and the running problem count through all the passes. The passes take
// it by reference so that they share one count; a copy would start its own tally and the cap would
// no longer hold for the whole model.
class IndexChecker {
  public:
    // The context is borrowed, never freed here, and must outlive the checker.
    explicit IndexChecker(qel__parse_ctx* ctx) : ctx_(ctx) {}

    // Loops test this in their conditions, so once the cap is reached every nested walk unwinds
    // without touching the remaining elements.
    bool full() const { return problems_ >= kMaxProblems; }
    // Stops growing at kMaxProblems, so a result of 64 means at least 64.
    uint32_t problems() const { return problems_; }

    // `args` are the message arguments that come before the offending value;
    // the value and the count are appended as the last two.
    template <typename... Args>
    void check(int32_t ref, uint32_t count, bool optional, const char* path, const char* fmt,
               Args... args) {
        // Loop bodies often make several checks in a row and only test full() between rounds. This
        // test keeps the count from passing the cap in the middle of a body.
        if (full()) return;
        // Only -1 stands for an absent reference. Any other negative value, such as -2, is
        // reported even where the reference is optional.
        if (optional && ref == -1) return;
        // The sign is tested before the cast, since -1 as unsigned would be 4294967295. With a
        // count of 3, references 0 to 2 pass and 3 fails; with a count of 0 no index passes.
        if (ref >= 0 && static_cast<uint32_t>(ref) < count) return;
        ++problems_;
        // The format must consume args in order, then the value with %d and the count with %u. A
        // mismatch between a format and its arguments is a printf-style error, so change both
        // together.
        qel__ctx_errorf(ctx_, QEL_ERR_INVALID_INDEX, path, fmt, args..., ref, count);
    }

    // Every entry of a reference list; list entries are never optional.
    template <typename... Args>
    void check_list(const int32_t* refs, uint32_t n, uint32_t count, const char* path,
                    const char* fmt, Args... args) {
        for (uint32_t j = 0; j < n && !full(); ++j) {
            // The position j goes after the caller's arguments. For nodes[4].children[2] holding 9
            // in a model of 5 nodes, args is 4 and j is 2, which gives "nodes[4].children[2] 9 out
            // of range [0,5)".
            check(refs[j], count, false, path, fmt, args..., j);
        }
    }

  private:
    qel__parse_ctx* ctx_;
    uint32_t problems_ = 0;
};

// Arrays are read only below their counts, so a null array is fine as long as its count is 0. The
// other passes rely on the same rule.
void check_buffer_views_and_accessors(IndexChecker& c, const qel_model* m) {
    for (uint32_t i = 0; i < m->buffer_views_count && !c.full(); ++i) {
        c.check(m->buffer_views[i].buffer, m->buffers_count, false, "/bufferViews",
                "bufferViews[%u].buffer %d out of range [0,%u)", i);
    }
    for (uint32_t i = 0; i < m->accessors_count && !c.full(); ++i) {
        const qel_accessor& a = m->accessors[i];
        // An accessor may have no buffer view of its own, so -1 passes here, while both views of
        // sparse storage are required below.
        c.check(a.buffer_view, m->buffer_views_count, true, "/accessors",
                "accessors[%u].bufferView %d out of range [0,%u)", i);
        // The sparse fields are examined only when is_sparse is set; otherwise their values do not
        // matter and must not cause a report.
        if (!a.sparse.is_sparse) continue;
        c.check(a.sparse.indices.buffer_view, m->buffer_views_count, false, "/accessors",
                "accessors[%u].sparse.indices.bufferView %d out of range [0,%u)", i);
        c.check(a.sparse.values.buffer_view, m->buffer_views_count, false, "/accessors",
                "accessors[%u].sparse.values.bufferView %d out of range [0,%u)", i);
    }
}

// Does the work of check_list for references that sit inside name and value pairs. The format
// needs three %u (mesh, primitive, position k) before the value and count; an attribute is
// identified by its position, not its name.
void check_pairs(IndexChecker& c, const qel_str_int_pair* pairs, uint32_t n, uint32_t count,
                 const char* fmt, uint32_t mesh, uint32_t prim) {
    for (uint32_t k = 0; k < n && !c.full(); ++k) {
        c.check(pairs[k].value, count, false, "/meshes", fmt, mesh, prim, k);
    }
}

void check_meshes(IndexChecker& c, const qel_model* m) {
    for (uint32_t i = 0; i < m->meshes_count && !c.full(); ++i) {
        const qel_mesh& mesh = m->meshes[i];
        for (uint32_t p = 0; p < mesh.primitives_count && !c.full(); ++p) {
            const qel_primitive& pr = mesh.primitives[p];
            c.check(pr.indices, m->accessors_count, true, "/meshes",
                    "meshes[%u].primitives[%u].indices %d out of range [0,%u)", i, p);
            c.check(pr.material, m->materials_count, true, "/meshes",
                    "meshes[%u].primitives[%u].material %d out of range [0,%u)", i, p);
            check_pairs(c, pr.attributes, pr.attributes_count, m->accessors_count,
                        "meshes[%u].primitives[%u].attributes[%u] %d out of range [0,%u)", i, p);
            for (uint32_t t = 0; t < pr.targets_count && !c.full(); ++t) {
                // A missing targets array, or a null entry in it, counts as a target without
                // attributes.
                const qel_str_int_pair* target = pr.targets ? pr.targets[t] : nullptr;
                if (!target) continue;
                // The lengths of the targets are in a parallel array. Without it a length is
                // unknown, so it is taken as 0 and the target's pairs are not read.
                const uint32_t n = pr.target_attribute_counts ? pr.target_attribute_counts[t] : 0;
                for (uint32_t k = 0; k < n && !c.full(); ++k) {
                    c.check(target[k].value, m->accessors_count, false, "/meshes",
                            "meshes[%u].primitives[%u].targets[%u][%u] %d out of range [0,%u)", i,
                            p, t, k);
                }
            }
        }
    }
}

// Covers the core references of nodes. The emitter and lods of the same nodes wait for
// check_extension_references, so their problems come after those of meshes, skins, animations and
// scenes.
void check_nodes_first_pass(IndexChecker& c, const qel_model* m) {
    for (uint32_t i = 0; i < m->nodes_count && !c.full(); ++i) {
        const qel_node& n = m->nodes[i];
        c.check(n.mesh, m->meshes_count, true, "/nodes", "nodes[%u].mesh %d out of range [0,%u)",
                i);
        c.check(n.skin, m->skins_count, true, "/nodes", "nodes[%u].skin %d out of range [0,%u)", i);
        c.check(n.camera, m->cameras_count, true, "/nodes",
                "nodes[%u].camera %d out of range [0,%u)", i);
        c.check(n.light, m->lights_count, true, "/nodes", "nodes[%u].light %d out of range [0,%u)",
                i);
        // Only the range is tested: a node that is listed twice, or that lists itself, passes.
        c.check_list(n.children, n.children_count, m->nodes_count, "/nodes",
                     "nodes[%u].children[%u] %d out of range [0,%u)", i);
    }
}

// A source, sampler, buffer view, skeleton or inverse bind matrix accessor may be absent; the
// joints of a skin may not.
void check_textures_images_skins(IndexChecker& c, const qel_model* m) {
    for (uint32_t i = 0; i < m->textures_count && !c.full(); ++i) {
        const qel_texture& t = m->textures[i];
        c.check(t.source, m->images_count, true, "/textures",
                "textures[%u].source %d out of range [0,%u)", i);
        c.check(t.sampler, m->samplers_count, true, "/textures",
                "textures[%u].sampler %d out of range [0,%u)", i);
    }
    for (uint32_t i = 0; i < m->images_count && !c.full(); ++i) {
        c.check(m->images[i].buffer_view, m->buffer_views_count, true, "/images",
                "images[%u].bufferView %d out of range [0,%u)", i);
    }
    for (uint32_t i = 0; i < m->skins_count && !c.full(); ++i) {
        const qel_skin& s = m->skins[i];
        c.check(s.inverse_bind_matrices, m->accessors_count, true, "/skins",
                "skins[%u].inverseBindMatrices %d out of range [0,%u)", i);
        c.check(s.skeleton, m->nodes_count, true, "/skins",
                "skins[%u].skeleton %d out of range [0,%u)", i);
        c.check_list(s.joints, s.joints_count, m->nodes_count, "/skins",
                     "skins[%u].joints[%u] %d out of range [0,%u)", i);
    }
}

void check_animations(IndexChecker& c, const qel_model* m) {
    for (uint32_t i = 0; i < m->animations_count && !c.full(); ++i) {
        const qel_animation& a = m->animations[i];
        for (uint32_t k = 0; k < a.channels_count && !c.full(); ++k) {
            const qel_animation_channel& ch = a.channels[k];
            // A channel's sampler indexes the samplers of its own animation, not the model's
            // texture samplers. In an animation with 2 samplers only 0 and 1 pass, whatever
            // m->samplers_count is.
            c.check(ch.sampler, a.samplers_count, false, "/animations",
                    "animations[%u].channels[%u].sampler %d out of range [0,%u)", i, k);
            // A channel may leave out its target node, so -1 passes.
            c.check(ch.target.node, m->nodes_count, true, "/animations",
                    "animations[%u].channels[%u].target.node %d out of range [0,%u)", i, k);
        }
        for (uint32_t k = 0; k < a.samplers_count && !c.full(); ++k) {
            const qel_animation_sampler& s = a.samplers[k];
            // Input and output are both required, so here -1 is a problem like any other bad
            // index.
            c.check(s.input, m->accessors_count, false, "/animations",
                    "animations[%u].samplers[%u].input %d out of range [0,%u)", i, k);
            c.check(s.output, m->accessors_count, false, "/animations",
                    "animations[%u].samplers[%u].output %d out of range [0,%u)", i, k);
        }
    }
}

void check_scenes(IndexChecker& c, const qel_model* m) {
    for (uint32_t i = 0; i < m->scenes_count && !c.full(); ++i) {
        const qel_scene& s = m->scenes[i];
        c.check_list(s.nodes, s.nodes_count, m->nodes_count, "/scenes",
                     "scenes[%u].nodes[%u] %d out of range [0,%u)", i);
        c.check_list(s.audio_emitters, s.audio_emitters_count, m->audio_emitters_count, "/scenes",
                     "scenes[%u].audio_emitters[%u] %d out of range [0,%u)", i);
    }
}

// Walks the nodes a second time, for the references the first node pass leaves out, then the
// materials and the audio arrays.
void check_extension_references(IndexChecker& c, const qel_model* m) {
    for (uint32_t i = 0; i < m->nodes_count && !c.full(); ++i) {
        const qel_node& n = m->nodes[i];
        c.check(n.emitter, m->audio_emitters_count, true, "/nodes",
                "nodes[%u].emitter %d out of range [0,%u)", i);
        c.check_list(n.lods, n.lods_count, m->nodes_count, "/nodes",
                     "nodes[%u].lods[%u] %d out of range [0,%u)", i);
    }
    for (uint32_t i = 0; i < m->materials_count && !c.full(); ++i) {
        const qel_material& mat = m->materials[i];
        // The lods of a material index materials, while those of a node index nodes.
        c.check_list(mat.lods, mat.lods_count, m->materials_count, "/materials",
                     "materials[%u].lods[%u] %d out of range [0,%u)", i);
    }
    for (uint32_t i = 0; i < m->audio_sources_count && !c.full(); ++i) {
        c.check(m->audio_sources[i].buffer_view, m->buffer_views_count, true,
                "/extensions/KHR_audio/sources",
                "audio_sources[%u].bufferView %d out of range [0,%u)", i);
    }
    for (uint32_t i = 0; i < m->audio_emitters_count && !c.full(); ++i) {
        c.check(m->audio_emitters[i].source, m->audio_sources_count, true,
                "/extensions/KHR_audio/emitters",
                "audio_emitters[%u].source %d out of range [0,%u)", i);
    }
}

// Material texture references. They are cross-references like any other, and code that
// trusts a validated model indexes `textures` with them, so they are checked too; they come
// last so that every other check keeps its place in the order.
void check_material_textures(IndexChecker& c, const qel_model* m) {
    for (uint32_t i = 0; i < m->materials_count && !c.full(); ++i) {
        const qel_material& mat = m->materials[i];
        // When the model has no textures this is 0, and any texture index other than -1 is
        // reported.
        const uint32_t n = m->textures_count;
        c.check(mat.pbr_metallic_roughness.base_color_texture.index, n, true, "/materials",
                "materials[%u].pbrMetallicRoughness.baseColorTexture.index %d out of range [0,%u)",
                i);
        c.check(mat.pbr_metallic_roughness.metallic_roughness_texture.index, n, true, "/materials",
                "materials[%u].pbrMetallicRoughness.metallicRoughnessTexture.index %d out of range "
                "[0,%u)",
                i);
        c.check(mat.normal_texture.index, n, true, "/materials",
                "materials[%u].normalTexture.index %d out of range [0,%u)", i);
        c.check(mat.occlusion_texture.index, n, true, "/materials",
                "materials[%u].occlusionTexture.index %d out of range [0,%u)", i);
        c.check(mat.emissive_texture.index, n, true, "/materials",
                "materials[%u].emissiveTexture.index %d out of range [0,%u)", i);
    }
}

} // namespace

// Returns 1 when no problem was found and 0 otherwise, with each counted problem already reported
// through ctx. The order of the calls decides which problems are reported once there are more than
// 64, so moving a pass changes the messages for such documents.
int32_t qel__validate_indices(qel__parse_ctx* ctx, const qel_model* m) {
    // A null model has no references to check and counts as valid.
    if (!m) return 1;
    IndexChecker c(ctx);
    // There is no element index to name, so args is empty and the format takes just the value and
    // the count.
    c.check(m->default_scene, m->scenes_count, true, "/scene",
            "default scene %d out of range [0,%u)");
    check_buffer_views_and_accessors(c, m);
    check_meshes(c, m);
    check_nodes_first_pass(c, m);
    check_textures_images_skins(c, m);
    check_animations(c, m);
    check_scenes(c, m);
    check_extension_references(c, m);
    check_material_textures(c, m);
    return c.problems() == 0 ? 1 : 0;
}
