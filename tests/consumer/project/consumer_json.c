/* C99 consumer of the JSON module alone. */
#include <qeljson.h>
#include <stdlib.h>
#include <string.h>

/* Parses a small document by explicit length, stringifies it and requires the same bytes back, a
   match that relies on the text having no whitespace. */
int main(void) {
    const char* text = "{\"a\":[1,2.5,\"x\"],\"b\":null}";
    qeljson_value v;
    const char* err = NULL;
    size_t len = 0;
    char* out;
    int ok;
    if (!qeljson_parse_n(text, strlen(text), 0, &v, &err)) return 1;
    out = qeljson_stringify(&v, &len);
    ok = out != NULL && len == strlen(text) && memcmp(out, text, len) == 0;
    free(out);
    qeljson_value_free(&v);
    return ok ? 0 : 1;
}
