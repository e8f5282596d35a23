/* C99 consumer: parse a glTF file, write it back as JSON, parse the text again,
 * and check that the counts agree. */
#include <qel.h>
#include <stdio.h>
#include <string.h>

int main(int argc, char** argv) {
    qel_error_stack errors;
    qel_model model, again;
    uint8_t* text = NULL;
    uint64_t size = 0;
    qel_error_code rc;
    uint32_t i, dir_len;
    if (argc < 2) return 2;
    qel_error_stack_init(&errors);
    rc = qel_parse_file(&model, &errors, argv[1], (uint32_t)strlen(argv[1]), NULL);
    if (rc != QEL_OK) {
        for (i = 0; i < qel_errors_count(&errors); ++i)
            fprintf(stderr, "%s\n", qel_errors_get(&errors, i)->message);
        qel_model_free(&model);
        qel_error_stack_free(&errors);
        return 1;
    }
    /* Relative buffer URIs of the written text resolve against the input's directory. */
    dir_len = 0;
    for (i = 0; argv[1][i]; ++i)
        if (argv[1][i] == '/') dir_len = i + 1;
    rc = qel_write_to_memory(&model, &errors, &text, &size, NULL);
    if (rc == QEL_OK)
        rc = qel_parse(&again, &errors, text, size, argv[1], dir_len, NULL);
    else
        memset(&again, 0, sizeof again);
    if (rc == QEL_OK &&
        (again.nodes_count != model.nodes_count || again.meshes_count != model.meshes_count))
        rc = QEL_ERR_INVALID_VALUE;
    printf("nodes %u meshes %u bytes %llu\n", (unsigned)model.nodes_count,
           (unsigned)model.meshes_count, (unsigned long long)size);
    qel_write_free(text, NULL);
    qel_model_free(&again);
    qel_model_free(&model);
    qel_error_stack_free(&errors);
    return rc == QEL_OK ? 0 : 1;
}
