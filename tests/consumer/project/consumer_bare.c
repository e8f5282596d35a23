/* C99 consumer of the freestanding library: parses a document held in memory
 * (there are no file callbacks in this build) and checks what it read. */
#include <qel.h>
#include <string.h>

int main(void) {
    static const char doc[] = "{\"asset\":{\"version\":\"2.0\"},\"nodes\":[{\"name\":\"free\"}]}";
    qel_model model;
    qel_error_code rc = qel_parse(&model, NULL, (const uint8_t*)doc, sizeof doc - 1, NULL, 0, NULL);
    int ok = rc == QEL_OK && model.nodes_count == 1 && model.nodes[0].name.len == 4 &&
             memcmp(model.nodes[0].name.data, "free", 4) == 0;
    qel_model_free(&model);
    return ok ? 0 : 1;
}
