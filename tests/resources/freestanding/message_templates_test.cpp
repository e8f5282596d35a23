// Validation in the freestanding build: the same decisions and codes as the
// hosted build, with every formatted message left as its template.
#include <gtest/gtest.h>

#include "../validation_support.h"

namespace {

TEST(FreestandingValidation, MessagesAreTemplates) {
    TestModel t = TestModel::valid();
    t.accessors[0].buffer_view = 7;
    t.node_children[0] = 3;
    qel_model m = t.model();
    CtxHolder h;
    EXPECT_EQ(0, qel__validate_indices(h.ctx(), &m));
    ASSERT_EQ(2u, h.count());
    EXPECT_EQ("accessors[%u].bufferView %d out of range [0,%u)", h.message(0));
    EXPECT_EQ("nodes[%u].children[%u] %d out of range [0,%u)", h.message(1));
    EXPECT_EQ(QEL_ERR_INVALID_INDEX, h.entry(1).code);

    TestModel u = TestModel::valid();
    u.views[0].byte_offset = UINT64_MAX;
    u.accessors[0].component_type = 5130;
    m = u.model();
    CtxHolder r;
    EXPECT_EQ(0, qel__validate_resources(r.ctx(), &m));
    ASSERT_EQ(2u, r.count());
    EXPECT_EQ(QEL_ERR_INVALID_BUFFER_VIEW, r.entry(0).code);
    EXPECT_EQ("bufferViews[%u] byte range exceeds buffers[%d].byteLength", r.message(0));
    EXPECT_EQ("accessors[%u].componentType %d is invalid", r.message(1));
}

TEST(FreestandingValidation, CapStillApplies) {
    TestModel t = TestModel::valid();
    t.node_children.assign(70, 2);
    const qel_model m = t.model();
    CtxHolder h;
    EXPECT_EQ(0, qel__validate_indices(h.ctx(), &m));
    EXPECT_EQ(64u, h.count());
}

} // namespace
