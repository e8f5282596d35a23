// Validation in the freestanding build: the same decisions and codes as the
// hosted build, with every formatted message left as its template.
#include <gtest/gtest.h>

#include "../validation_support.h"

namespace {

// Runs index and resource validation on models broken on purpose and compares the recorded
// messages with the raw format strings, placeholders included. Each model starts out valid, is
// altered, and then goes to a validator with a fresh context whose entries are inspected. The last
// test shows that the limit on recorded problems holds here too.
TEST(FreestandingValidation, MessagesAreTemplates) {
    TestModel t = TestModel::valid();
    t.accessors[0].buffer_view = 7;
    t.node_children[0] = 3;
    qel_model m = t.model();
    CtxHolder h;
    EXPECT_EQ(qel__validate_indices(h.ctx(), &m), 0);
    ASSERT_EQ(h.count(), 2u);
    EXPECT_EQ(h.message(0), "accessors[%u].bufferView %d out of range [0,%u)");
    EXPECT_EQ(h.message(1), "nodes[%u].children[%u] %d out of range [0,%u)");
    EXPECT_EQ(h.entry(1).code, QEL_ERR_INVALID_INDEX);

    TestModel u = TestModel::valid();
    // Adding a nonzero length to this offset wraps around in 64 bits, so a plain sum could look in
    // range.
    u.views[0].byte_offset = UINT64_MAX;
    u.accessors[0].component_type = 5130;
    m = u.model();
    CtxHolder r;
    EXPECT_EQ(qel__validate_resources(r.ctx(), &m), 0);
    ASSERT_EQ(r.count(), 2u);
    EXPECT_EQ(r.entry(0).code, QEL_ERR_INVALID_BUFFER_VIEW);
    EXPECT_EQ(r.message(0), "bufferViews[%u] byte range exceeds buffers[%d].byteLength");
    EXPECT_EQ(r.message(1), "accessors[%u].componentType %d is invalid");
}

TEST(FreestandingValidation, CapStillApplies) {
    TestModel t = TestModel::valid();
    // Index 2 is out of range here, which makes 70 problems, of which 64 are recorded.
    t.node_children.assign(70, 2);
    const qel_model m = t.model();
    CtxHolder h;
    EXPECT_EQ(qel__validate_indices(h.ctx(), &m), 0);
    EXPECT_EQ(h.count(), 64u);
}

} // namespace
