// A hand-built model for the validation tests: one element of every kind,
// every reference valid, stored in vectors so that a test can break exactly
// the reference it is about and take a qel_model view of the result.
#pragma once

#include <cstring>
#include <vector>

#include "resources_test_support.h"

// Fixture data for checks on references between model elements, held flat: child lists such as
// node_children sit beside their parents, not inside them. valid() fills the vectors but does not
// link children to parents yet, so the object can still be returned or copied. A test then edits a
// vector, and model() writes the current addresses and sizes into the parents and into a
// qel_model. That view points into these vectors, so it holds only while this object lives and no
// vector is reallocated. All parents of one kind share the same child vectors.
struct TestModel {
    std::vector<qel_buffer> buffers;
    std::vector<qel_buffer_view> views;
    std::vector<qel_accessor> accessors;
    std::vector<qel_mesh> meshes;
    std::vector<qel_primitive> primitives; // of meshes[0]
    std::vector<qel_str_int_pair> attributes;
    std::vector<qel_str_int_pair> target0;
    std::vector<const qel_str_int_pair*> targets;
    std::vector<uint32_t> target_counts;
    std::vector<qel_node> nodes;
    std::vector<int32_t> node_children;
    std::vector<int32_t> node_lods;
    std::vector<qel_texture> textures;
    std::vector<qel_image> images;
    std::vector<qel_skin> skins;
    std::vector<int32_t> skin_joints;
    std::vector<qel_animation> animations;
    std::vector<qel_animation_channel> channels;
    std::vector<qel_animation_sampler> anim_samplers;
    std::vector<qel_scene> scenes;
    std::vector<int32_t> scene_nodes;
    std::vector<int32_t> scene_emitters;
    std::vector<qel_material> materials;
    std::vector<int32_t> material_lods;
    std::vector<qel_camera> cameras;
    std::vector<qel_sampler> samplers;
    std::vector<qel_light> lights;
    std::vector<qel_audio_source> audio_sources;
    std::vector<qel_audio_emitter> audio_emitters;
    // Index into scenes; 0 names the single scene that valid() adds. model() copies it, so a later
    // change needs a new view.
    int32_t default_scene = 0;

    // Clears the whole object bytewise, so T must be a plain C struct. Index fields come out as 0,
    // which here means a reference to element 0 and not "no reference"; this is why valid() needs
    // one element in every list.
    template <typename T> static T zeroed() {
        T t;
        std::memset(&t, 0, sizeof t);
        return t;
    }

    // Everything valid: one of each, every reference 0, a 16-byte buffer with
    // a 16-byte view, a float SCALAR accessor of count 1.
    static TestModel valid() {
        TestModel t;
        // Static because the buffer keeps a bare pointer to these bytes, which must outlive this
        // call and every copy of the returned TestModel.
        static const uint8_t kBytes[16] = {0};
        qel_buffer b = zeroed<qel_buffer>();
        b.byte_length = 16;
        b.data.data = kBytes;
        b.data.count = 16;
        t.buffers.push_back(b);
        qel_buffer_view v = zeroed<qel_buffer_view>();
        v.buffer = 0;
        v.byte_length = 16;
        t.views.push_back(v);
        qel_accessor a = zeroed<qel_accessor>();
        a.buffer_view = 0;
        a.component_type = 5126;
        a.type = QEL_TYPE_SCALAR;
        a.count = 1;
        // The sparse part is switched on so that its two view references exist and can be broken
        // too. One replaced element stays within the accessor's count of 1, and both parts read
        // from the same 16-byte view 0.
        a.sparse.is_sparse = 1;
        a.sparse.count = 1;
        a.sparse.indices.buffer_view = 0;
        a.sparse.indices.component_type = 5123;
        a.sparse.values.buffer_view = 0;
        t.accessors.push_back(a);
        qel_str_int_pair pos;
        pos.key.data = "POSITION";
        // The length leaves out the terminating zero: "POSITION" has 8 letters. The key points at
        // a string literal, so copies of the pair stay valid.
        pos.key.len = 8;
        pos.value = 0;
        t.attributes.push_back(pos);
        t.target0.push_back(pos);
        // Number of pairs in target0. model() passes this on as it is and does not derive it from
        // target0.size(), so a test that changes the size of target0 must set this entry as well.
        t.target_counts.push_back(1);
        qel_primitive p = zeroed<qel_primitive>();
        p.indices = 0;
        p.material = 0;
        p.mode = 4;
        t.primitives.push_back(p);
        t.meshes.push_back(zeroed<qel_mesh>());
        qel_node n;
        // Nodes start from the library's own initializer instead of zeroed(); only the five
        // references on the next line are then pointed at element 0.
        qel__init_node(&n);
        n.mesh = n.skin = n.camera = n.light = n.emitter = 0;
        t.nodes.push_back(n);
        t.node_children.push_back(0);
        t.node_lods.push_back(0);
        qel_texture tex = zeroed<qel_texture>();
        t.textures.push_back(tex);
        qel_image img = zeroed<qel_image>();
        img.buffer_view = 0;
        t.images.push_back(img);
        t.skins.push_back(zeroed<qel_skin>());
        t.skin_joints.push_back(0);
        qel_animation_channel ch = zeroed<qel_animation_channel>();
        t.channels.push_back(ch);
        t.anim_samplers.push_back(zeroed<qel_animation_sampler>());
        t.animations.push_back(zeroed<qel_animation>());
        t.scenes.push_back(zeroed<qel_scene>());
        t.scene_nodes.push_back(0);
        t.scene_emitters.push_back(0);
        t.materials.push_back(zeroed<qel_material>());
        t.material_lods.push_back(0);
        t.cameras.push_back(zeroed<qel_camera>());
        t.samplers.push_back(zeroed<qel_sampler>());
        t.lights.push_back(zeroed<qel_light>());
        qel_audio_source src = zeroed<qel_audio_source>();
        t.audio_sources.push_back(src);
        t.audio_emitters.push_back(zeroed<qel_audio_emitter>());
        return t;
    }

    // Links the arrays into their parents and returns the model view. Call
    // again after changing any vector.
    qel_model model() {
        // Rebuilt on each call because target0 may have moved since the last one. There is one
        // morph target whatever target0 holds; an empty target0 gives a null entry.
        targets.assign(1, target0.empty() ? nullptr : target0.data());
        for (qel_primitive& p : primitives) {
            p.attributes = attributes.data();
            p.attributes_count = static_cast<uint32_t>(attributes.size());
            p.targets = targets.data();
            p.target_attribute_counts = target_counts.data();
            p.targets_count = static_cast<uint32_t>(targets.size());
        }
        // Each mesh receives the whole primitives vector, so a test that adds a second mesh gets
        // two meshes with the same primitives.
        for (qel_mesh& m : meshes) {
            m.primitives = primitives.data();
            m.primitives_count = static_cast<uint32_t>(primitives.size());
        }
        for (qel_node& n : nodes) {
            n.children = node_children.data();
            n.children_count = static_cast<uint32_t>(node_children.size());
            n.lods = node_lods.data();
            n.lods_count = static_cast<uint32_t>(node_lods.size());
        }
        for (qel_skin& s : skins) {
            s.joints = skin_joints.data();
            s.joints_count = static_cast<uint32_t>(skin_joints.size());
        }
        for (qel_animation& a : animations) {
            a.channels = channels.data();
            a.channels_count = static_cast<uint32_t>(channels.size());
            a.samplers = anim_samplers.data();
            a.samplers_count = static_cast<uint32_t>(anim_samplers.size());
        }
        for (qel_scene& s : scenes) {
            s.nodes = scene_nodes.data();
            s.nodes_count = static_cast<uint32_t>(scene_nodes.size());
            s.audio_emitters = scene_emitters.data();
            s.audio_emitters_count = static_cast<uint32_t>(scene_emitters.size());
        }
        for (qel_material& m : materials) {
            m.lods = material_lods.data();
            m.lods_count = static_cast<uint32_t>(material_lods.size());
        }
        // Fields not assigned below, such as the asset and the extension lists, keep what
        // qel__model_init gives them.
        qel_model m;
        qel__model_init(&m);
        m.buffers = buffers.data();
        m.buffers_count = static_cast<uint32_t>(buffers.size());
        m.buffer_views = views.data();
        m.buffer_views_count = static_cast<uint32_t>(views.size());
        m.accessors = accessors.data();
        m.accessors_count = static_cast<uint32_t>(accessors.size());
        m.meshes = meshes.data();
        m.meshes_count = static_cast<uint32_t>(meshes.size());
        m.nodes = nodes.data();
        m.nodes_count = static_cast<uint32_t>(nodes.size());
        m.textures = textures.data();
        m.textures_count = static_cast<uint32_t>(textures.size());
        m.images = images.data();
        m.images_count = static_cast<uint32_t>(images.size());
        m.skins = skins.data();
        m.skins_count = static_cast<uint32_t>(skins.size());
        m.animations = animations.data();
        m.animations_count = static_cast<uint32_t>(animations.size());
        m.scenes = scenes.data();
        m.scenes_count = static_cast<uint32_t>(scenes.size());
        m.materials = materials.data();
        m.materials_count = static_cast<uint32_t>(materials.size());
        m.cameras = cameras.data();
        m.cameras_count = static_cast<uint32_t>(cameras.size());
        m.samplers = samplers.data();
        m.samplers_count = static_cast<uint32_t>(samplers.size());
        m.lights = lights.data();
        m.lights_count = static_cast<uint32_t>(lights.size());
        m.audio_sources = audio_sources.data();
        m.audio_sources_count = static_cast<uint32_t>(audio_sources.size());
        m.audio_emitters = audio_emitters.data();
        m.audio_emitters_count = static_cast<uint32_t>(audio_emitters.size());
        m.default_scene = default_scene;
        // Only pointers and counts are copied out. The elements remain in this object, so editing
        // one in place shows through the view, while growing a vector can leave the view with a
        // stale pointer.
        return m;
    }
};
