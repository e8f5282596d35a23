// Attribute lookup by name (primitive and morph targets) and the shape check of the
// attributes glTF defines, over a table of accessor shapes.
#include <gtest/gtest.h>

#include "after_loading_support.h"

namespace {

// Runs the attribute functions on small parsed documents that have accessors but no buffers, since
// names and shapes can be judged without any data. The lookup tests go from a name to an accessor
// index and from there to the accessor itself. The shape tests first judge single hand-built
// accessors from a table, then whole primitives, where two outputs tell the place of the failure:
// the morph target, or -1 for the primitive's own attributes, and the position in that attribute
// list.
const char* kDoc = R"({"asset":{"version":"2.0"},
 "accessors":[{"componentType":5126,"count":3,"type":"VEC3"},
              {"componentType":5126,"count":3,"type":"SCALAR"},
              {"componentType":5121,"normalized":true,"count":3,"type":"VEC2"}],
 "meshes":[{"primitives":[{"attributes":{"POSITION":0,"TEXCOORD_0":2,"_SPEED":1},
   "targets":[{"POSITION":0},{},{"NORMAL":0}]}]}]})";

TEST(AttributeLookup, ByNameInPrimitiveAndTargets) {
    Parsed p;
    ASSERT_EQ(QEL_OK, parse_json(p, kDoc)) << p.messages();
    const qel_primitive* prim = &p.model.meshes[0].primitives[0];
    EXPECT_EQ(0, qel_primitive_find_attribute(prim, "POSITION"));
    // The result is the accessor index, not the place in the list: TEXCOORD_0 is listed second but
    // refers to accessor 2.
    EXPECT_EQ(2, qel_primitive_find_attribute(prim, "TEXCOORD_0"));
    // NORMAL exists only in morph target 2, so this shows that the primitive lookup does not
    // search the targets.
    EXPECT_EQ(-1, qel_primitive_find_attribute(prim, "NORMAL"));
    EXPECT_EQ(-1, qel_primitive_find_attribute(prim, "POSITIO")); // no prefix matches
    EXPECT_EQ(-1, qel_primitive_find_attribute(prim, nullptr));
    EXPECT_EQ(-1, qel_primitive_find_attribute(nullptr, "POSITION"));
    EXPECT_EQ(0, qel_primitive_find_target_attribute(prim, 0, "POSITION"));
    EXPECT_EQ(-1, qel_primitive_find_target_attribute(prim, 1, "POSITION")); // empty target
    EXPECT_EQ(0, qel_primitive_find_target_attribute(prim, 2, "NORMAL"));
    // The targets are 0 to 2; an index past them gives the same -1 as a missing name.
    EXPECT_EQ(-1, qel_primitive_find_target_attribute(prim, 3, "NORMAL"));
    // Comparing addresses shows that the result is the model's own accessor and not a copy.
    EXPECT_EQ(&p.model.accessors[2],
              qel_primitive_attribute_accessor(&p.model, prim, "TEXCOORD_0"));
    EXPECT_EQ(nullptr, qel_primitive_attribute_accessor(&p.model, prim, "COLOR_0"));
}

TEST(AttributeLookup, OutOfRangeIndexGivesNoAccessor) {
    qel_parse_options opts;
    qel_parse_options_init(&opts);
    // The document has no accessors, so index 9 refers to nothing. Validation is off to let it
    // reach the model, where the functions have to cope with it.
    opts.validate_indices = 0;
    Parsed p;
    ASSERT_EQ(
        QEL_OK,
        parse_json(
            p,
            R"({"asset":{"version":"2.0"},"meshes":[{"primitives":[{"attributes":{"POSITION":9}}]}]})",
            &opts));
    const qel_primitive* prim = &p.model.meshes[0].primitives[0];
    // The name lookup hands out the stored index without a range check; the accessor lookup below
    // does check and gives null.
    EXPECT_EQ(9, qel_primitive_find_attribute(prim, "POSITION"));
    EXPECT_EQ(nullptr, qel_primitive_attribute_accessor(&p.model, prim, "POSITION"));
    // Both outputs start at a value that is wrong for this case, so the test notices if the check
    // does not write them.
    int32_t target = 5;
    uint32_t at = 5;
    EXPECT_EQ(QEL_ERR_INVALID_INDEX, qel_primitive_check_attributes(&p.model, prim, &target, &at));
    EXPECT_EQ(-1, target);
    EXPECT_EQ(0u, at);
}

// One row of the table: an accessor shape, the flags it is judged under and the expected code. The
// component types are the glTF numbers: 5120 and 5121 for signed and unsigned bytes, 5122 and 5123
// for signed and unsigned shorts, 5125 for unsigned int, 5126 for float.
struct ShapeCase {
    const char* name;
    int32_t type, component_type, normalized;
    uint32_t flags;
    qel_error_code rc;
};

TEST(AttributeShape, Table) {
    // The flags change the verdict on the same shape. An unsigned short VEC3 POSITION is refused
    // with no flags, accepted with Q and refused again with T | Q, where the normalized signed
    // short passes. A VEC3 TANGENT is the reverse: refused as a plain attribute, accepted with T.
    const uint32_t T = QEL_SHAPE_MORPH_TARGET, Q = QEL_SHAPE_QUANTIZED;
    const ShapeCase cases[] = {
        {"POSITION", QEL_TYPE_VEC3, 5126, 0, 0, QEL_OK},
        {"POSITION", QEL_TYPE_SCALAR, 5126, 0, 0, QEL_ERR_INVALID_ACCESSOR}, // 1 of 3 floats
        {"POSITION", QEL_TYPE_VEC4, 5126, 0, 0, QEL_ERR_INVALID_ACCESSOR},
        {"POSITION", QEL_TYPE_VEC3, 5123, 0, 0, QEL_ERR_INVALID_ACCESSOR},
        {"POSITION", QEL_TYPE_VEC3, 5123, 0, Q, QEL_OK},
        {"POSITION", QEL_TYPE_VEC3, 5123, 0, T | Q, QEL_ERR_INVALID_ACCESSOR},
        {"POSITION", QEL_TYPE_VEC3, 5122, 1, T | Q, QEL_OK},
        {"NORMAL", QEL_TYPE_VEC3, 5126, 0, 0, QEL_OK},
        {"NORMAL", QEL_TYPE_VEC3, 5120, 1, Q, QEL_OK},
        {"NORMAL", QEL_TYPE_VEC3, 5120, 0, Q, QEL_ERR_INVALID_ACCESSOR},
        {"TANGENT", QEL_TYPE_VEC4, 5126, 0, 0, QEL_OK},
        {"TANGENT", QEL_TYPE_VEC3, 5126, 0, 0, QEL_ERR_INVALID_ACCESSOR},
        {"TANGENT", QEL_TYPE_VEC3, 5126, 0, T, QEL_OK},
        {"TEXCOORD_0", QEL_TYPE_VEC2, 5126, 0, 0, QEL_OK},
        {"TEXCOORD_12", QEL_TYPE_VEC2, 5121, 1, 0, QEL_OK},
        {"TEXCOORD_1", QEL_TYPE_VEC2, 5121, 0, 0, QEL_ERR_INVALID_ACCESSOR},
        {"TEXCOORD_1", QEL_TYPE_VEC2, 5121, 0, Q, QEL_OK},
        {"TEXCOORD_1", QEL_TYPE_VEC3, 5126, 0, 0, QEL_ERR_INVALID_ACCESSOR},
        {"TEXCOORD_0", QEL_TYPE_VEC2, 5120, 1, T, QEL_OK},
        {"COLOR_0", QEL_TYPE_VEC3, 5126, 0, 0, QEL_OK},
        {"COLOR_0", QEL_TYPE_VEC4, 5123, 1, 0, QEL_OK},
        {"COLOR_0", QEL_TYPE_VEC2, 5126, 0, 0, QEL_ERR_INVALID_ACCESSOR},
        {"COLOR_0", QEL_TYPE_VEC4, 5125, 0, 0, QEL_ERR_INVALID_ACCESSOR},
        {"JOINTS_0", QEL_TYPE_VEC4, 5123, 0, 0, QEL_OK},
        {"JOINTS_0", QEL_TYPE_VEC4, 5126, 0, 0, QEL_ERR_INVALID_ACCESSOR},
        {"JOINTS_0", QEL_TYPE_VEC4, 5121, 0, T, QEL_ERR_INVALID_ACCESSOR}, // never morphed
        {"WEIGHTS_0", QEL_TYPE_VEC4, 5126, 0, 0, QEL_OK},
        {"WEIGHTS_0", QEL_TYPE_VEC4, 5121, 0, 0, QEL_ERR_INVALID_ACCESSOR},
        {"WEIGHTS_0", QEL_TYPE_VEC3, 5126, 0, 0, QEL_ERR_INVALID_ACCESSOR},
        {"_TEMPERATURE", QEL_TYPE_SCALAR, 5126, 0, 0, QEL_OK}, // application attribute
        {"TEXCOORD", QEL_TYPE_SCALAR, 5126, 0, 0, QEL_OK},     // no set number: no rule
        {"TEXCOORD_x", QEL_TYPE_SCALAR, 5126, 0, 0, QEL_OK},   // not a set number: no rule
        {"POSITION_0", QEL_TYPE_SCALAR, 5126, 0, 0, QEL_OK},   // not POSITION
    };
    for (const ShapeCase& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.name << " type " << c.type << " ct " << c.component_type << " n "
                     << c.normalized << " flags " << c.flags);
        qel_accessor a;
        // Just the three shape fields are filled in. Count, offset and the rest stay zero, so the
        // expected codes must not depend on them.
        std::memset(&a, 0, sizeof a);
        a.type = c.type;
        a.component_type = c.component_type;
        a.normalized = c.normalized;
        EXPECT_EQ(c.rc, qel_attribute_check_shape(
                            c.name, static_cast<uint32_t>(std::strlen(c.name)), &a, c.flags));
    }
    // A null accessor has its own code, distinct from the one for a wrong shape.
    EXPECT_EQ(QEL_ERR_INVALID_VALUE, qel_attribute_check_shape("POSITION", 8, nullptr, 0));
}

TEST(AttributeShape, PrimitiveCheckNamesTheFirstBadAttribute) {
    Parsed p;
    ASSERT_EQ(QEL_OK, parse_json(p, kDoc)) << p.messages();
    const qel_primitive* prim = &p.model.meshes[0].primitives[0];
    int32_t target = 7;
    uint32_t at = 7;
    // This passes although _SPEED is a scalar and target 1 is empty: application names have no
    // shape rule, and an empty target has nothing to check.
    EXPECT_EQ(QEL_OK, qel_primitive_check_attributes(&p.model, prim, &target, &at));
    EXPECT_EQ(-1, target);

    // The primitive's POSITION, target 0 and the NORMAL of target 1 all use the float VEC3. Only
    // the POSITION of target 1 uses the scalar accessor, so the check has to pass over three good
    // attributes before it fails.
    const std::string bad = R"({"asset":{"version":"2.0"},
     "accessors":[{"componentType":5126,"count":3,"type":"VEC3"},{"componentType":5126,"count":3,"type":"SCALAR"}],
     "meshes":[{"primitives":[{"attributes":{"POSITION":0},"targets":[{"POSITION":0},{"NORMAL":0,"POSITION":1}]}]}]})";
    Parsed q;
    ASSERT_EQ(QEL_OK, parse_json(q, bad)) << q.messages();
    EXPECT_EQ(
        QEL_ERR_INVALID_ACCESSOR,
        qel_primitive_check_attributes(&q.model, &q.model.meshes[0].primitives[0], &target, &at));
    // Target 1, and position 1 in its list, after NORMAL at position 0.
    EXPECT_EQ(1, target);
    EXPECT_EQ(1u, at);
}

TEST(AttributeShape, QuantizationFollowsExtensionsUsed) {
    // The %s is a plain marker for the replace call below, not a printf format. Each round works
    // on a fresh copy, so the marker is there again.
    const std::string doc = std::string(R"({"asset":{"version":"2.0"},)") + "%s" +
                            R"("accessors":[{"componentType":5123,"count":3,"type":"VEC3"}],
     "meshes":[{"primitives":[{"attributes":{"POSITION":0}}]}]})";
    for (bool quantized : {false, true}) {
        std::string text = doc;
        text.replace(text.find("%s"), 2,
                     quantized ? R"("extensionsUsed":["KHR_mesh_quantization"],)" : "");
        Parsed p;
        ASSERT_EQ(QEL_OK, parse_json(p, text)) << p.messages();
        // No flag is passed here: the check has to learn from the model's extensionsUsed whether
        // the unsigned short POSITION is allowed. Null is accepted for both outputs.
        EXPECT_EQ(quantized ? QEL_OK : QEL_ERR_INVALID_ACCESSOR,
                  qel_primitive_check_attributes(&p.model, &p.model.meshes[0].primitives[0],
                                                 nullptr, nullptr));
    }
}

} // namespace
