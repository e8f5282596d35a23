/* Compiled as C99 with -pedantic: the public JSON header must stay plain C. */
#include "qeljson.h"

int qeljson_c99_header_check(void);
int qeljson_c99_header_check(void) {
    qeljson_value v;
    qeljson_parse_options o;
    o.depth_limit = 0;
    qeljson_value_init_null(&v);
    return (int)o.depth_limit + (int)v.type;
}
