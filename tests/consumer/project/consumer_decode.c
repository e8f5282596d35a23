/* Uses the installed decoding add-on: decodes a Draco-compressed document given on the
 * command line (or, without one, checks the entry point on an uncompressed document). */
#include <qel_decode.h>

#include <stdio.h>
#include <string.h>

int main(int argc, char** argv) {
    const char* doc = "{\"asset\":{\"version\":\"2.0\"}}";
    qel_model model;
    qel_error_code rc;
    if (qel_decode_model(NULL, NULL, NULL) != QEL_ERR_INVALID_VALUE) return 1;
    if (argc > 1)
        rc = qel_parse_file(&model, NULL, argv[1], (uint32_t)strlen(argv[1]), NULL);
    else
        rc = qel_parse(&model, NULL, (const uint8_t*)doc, strlen(doc), NULL, 0, NULL);
    if (rc == QEL_OK) rc = qel_decode_model(&model, NULL, NULL);
    if (rc == QEL_OK && argc > 1 && model.buffers_count < 2) rc = QEL_ERR_INVALID_VALUE;
    printf("qel_decode (meshoptimizer %d, draco %s): %d\n", (int)qel_decode_meshopt_version(),
           qel_decode_draco_version(), (int)rc);
    qel_model_free(&model);
    return rc == QEL_OK ? 0 : 1;
}
