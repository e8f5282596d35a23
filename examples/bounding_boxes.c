/* Prints the bounding box of every mesh of a glTF or GLB file, computed from the POSITION
 * data of its primitives (not from the accessors' min/max, which a file may leave out or get
 * wrong). Plain C99 over qel.h. */
#include <qel.h>

#include <float.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Widens lo/hi by the positions of one primitive; 0 when they cannot be read. */
static int add_positions(const qel_model* model, const qel_primitive* prim, float lo[3],
                         float hi[3]) {
    const qel_accessor* pos = qel_primitive_attribute_accessor(model, prim, "POSITION");
    uint64_t n, i;
    float* xyz;
    if (!pos) return 1; /* nothing to draw */
    if (qel_primitive_check_attributes(model, prim, NULL, NULL) != QEL_OK) return 0;
    n = qel_accessor_unpack_floats(model, pos, NULL, 0);
    xyz = (float*)malloc(n ? n * sizeof *xyz : 1);
    if (!xyz || qel_accessor_unpack_floats(model, pos, xyz, n) != n) {
        free(xyz);
        return 0;
    }
    for (i = 0; i < n; ++i) {
        const int c = (int)(i % 3);
        if (xyz[i] < lo[c]) lo[c] = xyz[i];
        if (xyz[i] > hi[c]) hi[c] = xyz[i];
    }
    free(xyz);
    return 1;
}

int main(int argc, char** argv) {
    qel_model model;
    qel_error_stack errors;
    qel_error_code rc;
    uint32_t m, p, i;
    int status = 0;
    if (argc != 2) {
        fprintf(stderr, "usage: %s file.gltf|file.glb\n", argv[0]);
        return 2;
    }
    qel_error_stack_init(&errors);
    rc = qel_parse_file(&model, &errors, argv[1], (uint32_t)strlen(argv[1]), NULL);
    for (i = 0; i < qel_errors_count(&errors); ++i) {
        const qel_error_entry* e = qel_errors_get(&errors, i);
        fprintf(stderr, "%s: %s\n", qel_error_code_name(e->code), e->message);
    }
    if (rc != QEL_OK) status = 1;
    for (m = 0; status == 0 && m < model.meshes_count; ++m) {
        const qel_mesh* mesh = &model.meshes[m];
        float lo[3] = {FLT_MAX, FLT_MAX, FLT_MAX}, hi[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
        for (p = 0; p < mesh->primitives_count; ++p) {
            if (!add_positions(&model, &mesh->primitives[p], lo, hi)) {
                fprintf(stderr, "mesh %u primitive %u: unreadable POSITION\n", m, p);
                status = 1;
            }
        }
        if (lo[0] > hi[0]) {
            printf("mesh %u \"%.*s\": no positions\n", m, (int)mesh->name.len,
                   mesh->name.len ? mesh->name.data : "");
            continue;
        }
        printf("mesh %u \"%.*s\": [%g, %g, %g] .. [%g, %g, %g]\n", m, (int)mesh->name.len,
               mesh->name.len ? mesh->name.data : "", lo[0], lo[1], lo[2], hi[0], hi[1], hi[2]);
    }
    qel_model_free(&model);
    qel_error_stack_free(&errors);
    return status;
}
