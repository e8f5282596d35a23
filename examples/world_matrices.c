/* Prints the world transform of every node of a glTF or GLB file, scene by scene (all nodes
 * when the file has no scene), as the matrix and as translation, rotation and scale. Plain
 * C99 over qel.h; a hierarchy with a cycle or a node with two parents is reported, not
 * walked. */
#include <qel.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static void print_node(const qel_model* model, uint32_t i, const double* w) {
    const qel_node* n = &model->nodes[i];
    double t[3], r[4], s[3];
    int row;
    printf("  node %u \"%.*s\"\n", i, (int)n->name.len, n->name.len ? n->name.data : "");
    for (row = 0; row < 4; ++row)
        printf("    [%10.4f %10.4f %10.4f %10.4f]\n", w[row], w[4 + row], w[8 + row], w[12 + row]);
    if (qel_matrix_decompose(w, t, r, s) == QEL_OK)
        printf("    t (%g, %g, %g)  r (%g, %g, %g, %g)  s (%g, %g, %g)\n", t[0], t[1], t[2], r[0],
               r[1], r[2], r[3], s[0], s[1], s[2]);
}

/* World matrices of one scene (-1: every node); nodes outside the scene keep NaN. */
static int print_scene(const qel_model* model, int32_t scene, double* world) {
    qel_error_stack errors;
    qel_hierarchy_report report;
    uint32_t i;
    int ok = 1;
    for (i = 0; i < 16 * model->nodes_count; ++i)
        world[i] = NAN;
    qel_error_stack_init(&errors);
    if (qel_model_world_matrices(model, &errors, scene, world, 16 * (uint64_t)model->nodes_count) !=
        QEL_OK) {
        qel_model_check_hierarchy(model, NULL, &report);
        fprintf(stderr, "%s (node %d)\n", errors.count ? errors.entries[0].message : "bad scene",
                report.node);
        ok = 0;
    }
    for (i = 0; ok && i < model->nodes_count; ++i) {
        if (!isnan(world[16 * i])) print_node(model, i, world + 16 * i);
    }
    qel_error_stack_free(&errors);
    return ok;
}

int main(int argc, char** argv) {
    qel_model model;
    double* world;
    int32_t s;
    int status = 0;
    if (argc != 2) {
        fprintf(stderr, "usage: %s file.gltf|file.glb\n", argv[0]);
        return 2;
    }
    if (qel_parse_file(&model, NULL, argv[1], (uint32_t)strlen(argv[1]), NULL) != QEL_OK) {
        fprintf(stderr, "cannot load %s\n", argv[1]);
        qel_model_free(&model);
        return 1;
    }
    world = (double*)malloc((model.nodes_count ? model.nodes_count : 1) * 16 * sizeof *world);
    if (!world) status = 1;
    for (s = model.scenes_count ? 0 : -1; !status && s < (int32_t)model.scenes_count; ++s) {
        printf(s < 0 ? "all nodes\n" : "scene %d\n", s);
        if (!print_scene(&model, s, world)) status = 1;
        if (s < 0) break;
    }
    free(world);
    qel_model_free(&model);
    return status;
}
