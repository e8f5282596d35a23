// The streaming writer's text depends only on which elements were added to which array
// and in which order the arrays were first used, not on how the adds of different
// arrays interleave: any interleaving gives the text of adding the same elements array
// by array. Also with the asset replaced, ends in between and refused elements.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "qel.h"

namespace {

int32_t keep_text(const uint8_t* data, uint64_t size, void* ud) {
    static_cast<std::string*>(ud)->assign(reinterpret_cast<const char*>(data), size);
    return 1;
}

// Lights, sources and emitters share the root's "extensions" member.
enum Kind { kNode, kLight, kScene, kSource, kMaterial, kEmitter, kCamera, kKinds };

struct Records {
    std::vector<std::string> names;
    std::vector<qel_node> nodes;
    std::vector<qel_light> lights;
    std::vector<qel_scene> scenes;
    std::vector<qel_material> materials;
    std::vector<qel_camera> cameras;
    std::vector<qel_audio_source> sources;
    std::vector<qel_audio_emitter> emitters;
    qel_value bad; // an extras value no writer can convert
    qel_asset assets[2];

    explicit Records(uint32_t n) : names(n) {
        for (uint32_t i = 0; i < n; ++i)
            names[i] = "e" + std::to_string(i);
        nodes.resize(n);
        lights.resize(n);
        scenes.resize(n);
        materials.resize(n);
        cameras.resize(n);
        sources.resize(n);
        emitters.resize(n);
        for (uint32_t i = 0; i < n; ++i) {
            const qel_str name{names[i].c_str(), static_cast<uint32_t>(names[i].size())};
            qel_node& nd = nodes[i];
            std::memset(&nd, 0, sizeof nd);
            nd.name = name;
            nd.camera = nd.skin = nd.mesh = nd.emitter = -1;
            nd.light = i % 3 == 0 ? static_cast<int32_t>(i) : -1; // some through their trees
            nd.rotation[3] = 1;
            nd.scale[0] = nd.scale[1] = nd.scale[2] = 1.5;
            nd.translation[1] = i * 0.25;
            qel_light& l = lights[i];
            std::memset(&l, 0, sizeof l);
            l.name = name;
            l.type = qel_str{"point", 5};
            l.intensity = 1;
            qel_scene& sc = scenes[i];
            std::memset(&sc, 0, sizeof sc);
            sc.name = name;
            qel_material& m = materials[i];
            std::memset(&m, 0, sizeof m);
            m.name = name;
            qel_camera& c = cameras[i];
            std::memset(&c, 0, sizeof c);
            c.type = qel_str{"perspective", 11};
            c.perspective.yfov = 0.5 + i;
            qel_audio_source& src = sources[i];
            std::memset(&src, 0, sizeof src);
            src.uri = name;
            src.buffer_view = -1;
            qel_audio_emitter& e = emitters[i];
            std::memset(&e, 0, sizeof e);
            e.name = name;
            e.gain = 0.5;
            e.source = static_cast<int32_t>(i);
        }
        std::memset(&bad, 0, sizeof bad);
        bad.type = static_cast<qel_value_type>(8);
        std::memset(assets, 0, sizeof assets);
        assets[0].version = qel_str{"2.0", 3};
        assets[1].version = qel_str{"2.0", 3};
        assets[1].generator = qel_str{"a longer generator name", 23};
    }

    qel_error_code add(qel_writer* w, Kind k, uint32_t i) {
        switch (k) {
        case kNode:
            return qel_writer_add_node(w, &nodes[i]);
        case kLight:
            return qel_writer_add_light(w, &lights[i]);
        case kScene:
            return qel_writer_add_scene(w, &scenes[i]);
        case kMaterial:
            return qel_writer_add_material(w, &materials[i]);
        case kSource:
            return qel_writer_add_audio_source(w, &sources[i]);
        case kEmitter:
            return qel_writer_add_audio_emitter(w, &emitters[i]);
        default:
            return qel_writer_add_camera(w, &cameras[i]);
        }
    }
};

struct Step {
    Kind kind;
    uint32_t index;
};

// Begins with `first`, adds the steps in the given order, begins again with `last`
// (replacing the asset) and ends; returns the delivered text.
std::string stream(Records& r, const std::vector<Step>& steps, int pretty, const qel_asset* first,
                   const qel_asset* last, bool ends_between) {
    qel_write_options o;
    qel_write_options_init(&o);
    o.pretty_print = pretty;
    std::string text;
    qel_writer* w = qel_writer_create(keep_text, &text, &o);
    EXPECT_EQ(qel_writer_begin(w, first), QEL_OK);
    for (size_t i = 0; i < steps.size(); ++i) {
        const qel_error_code rc = r.add(w, steps[i].kind, steps[i].index);
        const bool refused = steps[i].kind == kScene && r.scenes[steps[i].index].ext.extras;
        EXPECT_EQ(rc, refused ? QEL_ERR_OUT_OF_MEMORY : QEL_OK);
        if (ends_between && i % 7 == 3) {
            EXPECT_EQ(qel_writer_end(w), QEL_OK);
        }
    }
    EXPECT_EQ(qel_writer_begin(w, last), QEL_OK);
    EXPECT_EQ(qel_writer_end(w), QEL_OK);
    qel_writer_destroy(w);
    return text;
}

TEST(StreamOrder, AnyInterleavingGivesTheTextOfAddingArrayByArray) {
    const uint32_t kPerKind = 24;
    Records r(kPerKind);
    r.scenes[5].ext.extras = &r.bad; // refused, and the only scene of its first step below
    std::mt19937 rng(17);
    for (int round = 0; round < 40; ++round) {
        std::vector<Step> steps;
        uint32_t next[kKinds] = {};
        const int kinds = 1 + round % kKinds;
        while (steps.size() < kPerKind * static_cast<uint32_t>(kinds)) {
            // Runs of one kind, of random length, so that arrays are closed and reopened.
            Kind k = static_cast<Kind>(rng() % static_cast<uint32_t>(kinds));
            while (next[k] == kPerKind)
                k = static_cast<Kind>((k + 1) % kinds);
            const uint32_t run = 1 + rng() % 5;
            for (uint32_t j = 0; j < run && next[k] < kPerKind; ++j)
                steps.push_back({k, next[k]++});
        }
        if (round % 4 == 0) steps.insert(steps.begin(), Step{kScene, 5});
        // The same elements array by array, arrays in order of first use; a refused
        // element still marks its array as used only if it was converted, which the bad
        // scene never is.
        std::vector<Step> grouped;
        std::vector<Kind> first_use;
        for (const Step& s : steps) {
            const bool refused = s.kind == kScene && r.scenes[s.index].ext.extras;
            if (refused) continue;
            bool seen = false;
            for (Kind k : first_use)
                seen = seen || k == s.kind;
            if (!seen) first_use.push_back(s.kind);
        }
        for (Kind k : first_use) {
            for (const Step& s : steps) {
                if (s.kind == k) grouped.push_back(s);
            }
        }
        for (int pretty : {0, 1}) {
            SCOPED_TRACE("round " + std::to_string(round) + " pretty " + std::to_string(pretty));
            const qel_asset* last = &r.assets[round % 2];
            const std::string want = stream(r, grouped, pretty, last, last, false);
            EXPECT_EQ(stream(r, steps, pretty, &r.assets[0], last, round % 3 == 0), want);
        }
    }
}

} // namespace
