/*
 * qel.h: the public interface of the qel glTF 2.0 library (C99 and C++).
 *
 * Quick reference, in the order a caller uses it:
 *
 *   qel_error_stack errors;  qel_error_stack_init(&errors);     optional, caller-owned
 *   qel_parse_options opts;  qel_parse_options_init(&opts);     optional; adjust fields
 *   qel_model model;
 *   qel_parse_file(&model, &errors, "scene.gltf", 10, &opts);   or qel_parse / qel_parse_glb /
 *                                                               qel_parse_auto on bytes in memory
 *   ... read model.nodes[i], model.accessors[i], qel_accessor_read_float(...) ...
 *   for (i = 0; i < qel_errors_count(&errors); ++i) qel_errors_get(&errors, i)->message;
 *   qel_model_free(&model);           always, also after a failed parse; frees every string,
 *                                     array and formatted message of the model
 *   qel_error_stack_free(&errors);    frees the entry array (not the message texts)
 *
 *   Writing:  qel_write_options w; qel_write_options_init(&w);
 *             qel_write_to_memory(&model, &errors, &data, &size, &w); ... qel_write_free(data, &w);
 *             qel_write_to_file(&model, &errors, "out.gltf", 8, &w);
 *   Streaming: qel_writer_create(sink, ud, &w); qel_writer_begin(wr, &asset);
 *             qel_writer_add_node(wr, &node) ...; qel_writer_end(wr); qel_writer_destroy(wr);
 *
 * Ownership: parsed data lives in the model's arena until qel_model_free; output blocks are
 * released with qel_write_free; writers with qel_writer_destroy. Nothing is global: separate
 * models, stacks and writers may be used on separate threads; one object, one thread at a time.
 *
 * RESERVED: a few result codes, option fields and callback types are declared for source
 * compatibility with earlier versions but never returned, consulted or called by the
 * library. Each is marked RESERVED where it is declared; leave those fields at the values
 * the _init functions give them, and do not wait for those codes.
 *
 * Build configurations: the hosted library (VELMOR3_ENABLE_FS) has default file-system
 * callbacks; the freestanding library (QEL_FREESTANDING) has none and takes its heap from
 * qel_user_malloc / qel_user_realloc / qel_user_free, which the embedding program defines.
 */
#ifndef QEL_H
#define QEL_H

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__) || defined(__clang__)
#define QEL_API __attribute__((visibility("default")))
#else
#define QEL_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ======================================================================================
 * Core types and result codes
 * ====================================================================================== */

/* Non-owning string view. Empty: data NULL (or any pointer) with len 0. Strings made by the
 * reader are followed by a NUL that len does not count. */
typedef struct qel_str {
    const char* data; /* first byte, not owned; NULL for the empty string */
    uint32_t len;     /* number of bytes */
} qel_str;

/* Non-owning byte span. Empty: data NULL, count 0. */
typedef struct qel_span_u8 {
    const uint8_t* data; /* first byte, not owned */
    uint64_t count;      /* number of bytes */
} qel_span_u8;

/* Kind of a generic value (extras, unknown extensions). Note BINARY sits before OBJECT. */
typedef enum qel_value_type {
    QEL_VALUE_NULL = 0,   /* no payload */
    QEL_VALUE_BOOL = 1,   /* bool_val, 0 or 1 */
    QEL_VALUE_INT = 2,    /* int_val */
    QEL_VALUE_REAL = 3,   /* real_val */
    QEL_VALUE_STRING = 4, /* string_val */
    QEL_VALUE_ARRAY = 5,  /* array_data, array_count */
    QEL_VALUE_BINARY = 6, /* binary_val; never produced by the reader, written as null */
    QEL_VALUE_OBJECT = 7  /* object_data, object_count */
} qel_value_type;

struct qel_kv_pair;

/* One node of a generic value tree; only the field(s) that `type` names hold a value.
 * bool_val, int_val and real_val are separate fields rather than a union because C99
 * has no anonymous unions and callers name the fields directly. */
typedef struct qel_value {
    qel_value_type type;                   /* which field below is meaningful */
    int32_t bool_val;                      /* BOOL: 0 or 1 */
    int64_t int_val;                       /* INT */
    double real_val;                       /* REAL */
    qel_str string_val;                    /* STRING */
    const struct qel_value* array_data;    /* ARRAY elements in document order; NULL if empty */
    uint32_t array_count;                  /* ARRAY element count */
    const struct qel_kv_pair* object_data; /* OBJECT members in document order; NULL if empty */
    uint32_t object_count;                 /* OBJECT member count */
    qel_span_u8 binary_val;                /* BINARY bytes */
} qel_value;

/* One object member. */
typedef struct qel_kv_pair {
    qel_str key;     /* member name */
    qel_value value; /* member value */
} qel_kv_pair;

/* One named extension of an element. */
typedef struct qel_extension {
    qel_str name;    /* extension name (the member key) */
    qel_value value; /* its value; NULL kind with skip_extras_values */
} qel_extension;

/* Extras and extensions: the block that closes every element record. All empty by default. */
typedef struct qel_extras_ext {
    const qel_value* extras;         /* the `extras` value; NULL when absent or skipped */
    const qel_extension* extensions; /* one entry per `extensions` member, in order */
    uint32_t extensions_count;       /* number of entries */
    qel_str extras_json;             /* with store_original_json: extras as compact JSON */
    qel_str extensions_json;         /* with store_original_json: extensions as compact JSON */
} qel_extras_ext;

/* A named index: attribute name and accessor index. */
typedef struct qel_str_int_pair {
    qel_str key;   /* attribute name */
    int32_t value; /* accessor index */
} qel_str_int_pair;

/* Severity of a diagnostic; the library itself records only ERROR. */
typedef enum qel_severity {
    QEL_SEVERITY_INFO = 0,    /* for callers */
    QEL_SEVERITY_WARNING = 1, /* for callers */
    QEL_SEVERITY_ERROR = 2    /* every diagnostic of the library */
} qel_severity;

/* RESERVED: strictness of a parse; carried in the options, not consulted (the validation
 * pass, qel_validate_model, is where the glTF rules beyond parsing are checked). */
typedef enum qel_strictness {
    QEL_PERMISSIVE = 0, /* default */
    QEL_STRICT = 1      /* RESERVED: accepted, no effect */
} qel_strictness;

/* Result of every operation that can fail and code of every diagnostic. Values are fixed.
 * RESERVED codes (13, 32, 35, 37, 38, 39, 41 to 44, 52 to 54, 60, 81) are never returned or
 * recorded by the library (39 only by the qel_decode add-on); they stay declared so that
 * code testing for them keeps compiling. */
typedef enum qel_error_code {
    QEL_OK = 0,                        /* success */
    QEL_ERR_FILE_NOT_FOUND = 1,        /* the file entry point could not get the document */
    QEL_ERR_FILE_READ = 2,             /* an external resource file could not be read */
    QEL_ERR_FILE_WRITE = 3,            /* the write callback failed */
    QEL_ERR_FILE_TOO_LARGE = 4,        /* an external file exceeds max_external_file_size */
    QEL_ERR_JSON_PARSE = 10,           /* invalid JSON, non-object root, or a parse with errors */
    QEL_ERR_JSON_TYPE_MISMATCH = 11,   /* a member has the wrong kind or is out of range */
    QEL_ERR_JSON_MISSING_FIELD = 12,   /* a required member is absent */
    QEL_ERR_JSON_INVALID_VALUE = 13,   /* RESERVED */
    QEL_ERR_GLB_INVALID_MAGIC = 20,    /* GLB magic is not "glTF" */
    QEL_ERR_GLB_INVALID_VERSION = 21,  /* GLB version is not 2 */
    QEL_ERR_GLB_INVALID_HEADER = 22,   /* GLB shorter than its header, or no data */
    QEL_ERR_GLB_CHUNK_ERROR = 23,      /* GLB chunk walk failed */
    QEL_ERR_GLB_SIZE_MISMATCH = 24,    /* GLB declared length differs from the image size */
    QEL_ERR_MISSING_REQUIRED = 30,     /* a required top-level section is missing */
    QEL_ERR_INVALID_INDEX = 31,        /* a cross-reference is out of range */
    QEL_ERR_INVALID_TYPE = 32,         /* RESERVED */
    QEL_ERR_INVALID_VALUE = 33,        /* a value outside its allowed set */
    QEL_ERR_INVALID_ACCESSOR = 34,     /* an accessor's type, component type or range is bad */
    QEL_ERR_INVALID_BUFFER = 35,       /* RESERVED */
    QEL_ERR_INVALID_BUFFER_VIEW = 36,  /* range beyond its buffer; qel_decode: bad meshopt data */
    QEL_ERR_INVALID_IMAGE = 37,        /* RESERVED */
    QEL_ERR_INVALID_MATERIAL = 38,     /* RESERVED */
    QEL_ERR_INVALID_MESH = 39,         /* RESERVED in the library; qel_decode: bad Draco data */
    QEL_ERR_INVALID_NODE = 40,         /* hierarchy helpers: a node hierarchy is not a forest */
    QEL_ERR_INVALID_ANIMATION = 41,    /* RESERVED */
    QEL_ERR_INVALID_SKIN = 42,         /* RESERVED */
    QEL_ERR_INVALID_CAMERA = 43,       /* RESERVED */
    QEL_ERR_INVALID_SCENE = 44,        /* RESERVED */
    QEL_ERR_BUFFER_SIZE_MISMATCH = 45, /* BIN chunk missing/short, or fewer bytes than declared */
    QEL_ERR_OUT_OF_MEMORY = 50,        /* arena creation or an allocation failed */
    QEL_ERR_DATA_URI_DECODE = 51,      /* a buffer's data URI could not be decoded */
    QEL_ERR_BASE64_DECODE = 52,        /* RESERVED */
    QEL_ERR_EXTERNAL_RESOURCE = 53,    /* RESERVED */
    QEL_ERR_IMAGE_DECODE = 54,         /* RESERVED */
    QEL_ERR_CALLBACK_FAILED = 60,      /* RESERVED */
    QEL_ERR_FS_NOT_AVAILABLE = 61,     /* a needed file-system callback is absent */
    QEL_ERR_STREAM_ABORTED = 70,       /* a stream callback aborted the parse */
    QEL_ERR_WRITE_FAILED = 80,         /* a writer got unusable arguments or its sink failed */
    QEL_ERR_SERIALIZE_FAILED = 81      /* RESERVED */
} qel_error_code;

/* Byte size of one component of a glTF component type: 1 (5120, 5121), 2 (5122, 5123),
 * 4 (5124, 5125, 5126), 8 (5130); -1 for anything else. Pure; thread-safe; freestanding. */
QEL_API int32_t qel_component_size(int32_t component_type);

/* Number of components of an accessor type code (QEL_TYPE_*): SCALAR 1, VEC2 2, VEC3 3,
 * VEC4 4, MAT2 4, MAT3 9, MAT4 16; -1 for anything else. Pure; thread-safe; freestanding. */
QEL_API int32_t qel_num_components(int32_t type);

/* 1 when both views have the same length and (for a non-zero length) the same bytes, else 0.
 * Pointers are not read when the length is 0. */
QEL_API int32_t qel_str_equals(qel_str a, qel_str b);

/* 1 when the view equals the NUL-terminated text b; a NULL b equals exactly the empty views. */
QEL_API int32_t qel_str_equals_cstr(qel_str a, const char* b);

/* ======================================================================================
 * Error stack
 * ====================================================================================== */

/* One diagnostic. */
typedef struct qel_error_entry {
    qel_severity severity; /* ERROR for everything the library records */
    qel_error_code code;   /* kind of problem */
    const char* message;   /* NUL-terminated; static, or in the parsed model's arena */
    const char* json_path; /* static text naming the place ("/asset", "nodes"), or NULL */
    int64_t byte_offset;   /* offset in the JSON text for JSON syntax failures, else -1 */
} qel_error_entry;

/* Caller-owned list of diagnostics. Zero-filled storage is a valid empty stack. */
typedef struct qel_error_stack {
    qel_error_entry* entries; /* entries in recording order; NULL until the first one */
    uint32_t count;           /* number of entries */
    uint32_t capacity;        /* room in `entries` */
    int32_t has_error;        /* 1 once an ERROR entry was recorded; never cleared by the library */
} qel_error_stack;

/* Zeroes every field. NULL is ignored. */
QEL_API void qel_error_stack_init(qel_error_stack* es);

/* Releases the entry array (not the message texts) and zeroes the stack, which may then be
 * reused without another init. NULL is ignored. */
QEL_API void qel_error_stack_free(qel_error_stack* es);

/* has_error of the stack; 0 for NULL. */
QEL_API int32_t qel_errors_has_error(const qel_error_stack* es);

/* Number of entries; 0 for NULL. */
QEL_API uint32_t qel_errors_count(const qel_error_stack* es);

/* Entry `index`, or NULL when es is NULL or index >= count. Valid until the next entry is
 * recorded or the stack is freed; formatted messages live until the model is freed. */
QEL_API const qel_error_entry* qel_errors_get(const qel_error_stack* es, uint32_t index);

/* ======================================================================================
 * Memory: allocator and memory configuration
 * ====================================================================================== */

/* Caller allocator for the model's arena. user_data is passed unchanged to every call. */
typedef struct qel_allocator {
    void* (*alloc)(size_t size, void* user_data); /* NULL selects the platform heap */
    void* (*realloc)(void* ptr, size_t old_size, size_t new_size,
                     void* user_data);                     /* never called */
    void (*free)(void* ptr, size_t size, void* user_data); /* size: the size requested for it */
    void* user_data;                                       /* passed to every call */
} qel_allocator;

/* Limits of the model's arena (and, translated, of the JSON reader). */
typedef struct qel_memory_config {
    uint64_t memory_budget;    /* bytes the arena may hold in blocks; 0: 1 GiB */
    uint64_t max_single_alloc; /* cap on one request and one block; 0: no cap */
    uint32_t arena_block_size; /* regular block data size; 0: 262144 */
    qel_allocator allocator;   /* where blocks come from; NULL alloc: platform heap */
} qel_memory_config;

/* The model's arena; opaque. */
typedef struct qel_arena qel_arena;

/* ======================================================================================
 * Model records
 * ====================================================================================== */

/* Accessor type codes (qel_accessor.type, argument of qel_num_components). */
#define QEL_TYPE_VEC2 2
#define QEL_TYPE_VEC3 3
#define QEL_TYPE_VEC4 4
#define QEL_TYPE_MAT2 34
#define QEL_TYPE_MAT3 35
#define QEL_TYPE_MAT4 36
#define QEL_TYPE_SCALAR 65

/* Document metadata (`asset`). */
typedef struct qel_asset {
    qel_str version;     /* `version`; empty when absent */
    qel_str generator;   /* `generator`; empty when absent */
    qel_str min_version; /* `minVersion`; empty when absent */
    qel_str copyright;   /* `copyright`; empty when absent */
    qel_extras_ext ext;  /* extras and extensions */
} qel_asset;

/* Where the sparse element indices are. */
typedef struct qel_accessor_sparse_indices {
    uint64_t byte_offset;   /* offset inside the buffer view; 0 */
    int32_t buffer_view;    /* buffer view of the indices; -1 */
    int32_t component_type; /* 5121, 5123 or 5125 are valid; 0 when absent */
    qel_extras_ext ext;     /* empty */
} qel_accessor_sparse_indices;

/* Where the sparse substitute values are (note: field order differs from the indices). */
typedef struct qel_accessor_sparse_values {
    int32_t buffer_view;  /* buffer view of the values; -1 */
    uint64_t byte_offset; /* offset inside the buffer view; 0 */
    qel_extras_ext ext;   /* empty */
} qel_accessor_sparse_values;

/* Sparse substitution of an accessor. */
typedef struct qel_accessor_sparse {
    int32_t count;                       /* number of substituted elements; 0 */
    int32_t is_sparse;                   /* 1 when the accessor has a `sparse` object; 0 */
    qel_accessor_sparse_indices indices; /* the element indices */
    qel_accessor_sparse_values values;   /* the substitute values */
    qel_extras_ext ext;                  /* empty */
} qel_accessor_sparse;

/* A typed view of buffer data. */
typedef struct qel_accessor {
    qel_str name;               /* empty */
    int32_t buffer_view;        /* -1: none (reads as zeros) */
    uint64_t byte_offset;       /* offset of the first element in the view; 0 */
    int32_t normalized;         /* integer components are normalised; 0 */
    int32_t component_type;     /* 5120..5126; -1 when absent */
    uint64_t count;             /* number of elements; 0 */
    int32_t type;               /* QEL_TYPE_*; -1 when absent or unknown */
    const double* min_values;   /* per-component minimum as given; NULL */
    uint32_t min_values_count;  /* 0 */
    const double* max_values;   /* per-component maximum as given; NULL */
    uint32_t max_values_count;  /* 0 */
    qel_accessor_sparse sparse; /* sparse substitution */
    qel_extras_ext ext;         /* empty */
} qel_accessor;

/* A buffer and its loaded bytes. */
typedef struct qel_buffer {
    qel_str name;         /* empty */
    uint64_t byte_length; /* length the document declares; 0 */
    qel_span_u8 data;     /* loaded bytes (data URI, file or GLB BIN chunk); empty if none */
    qel_str uri;          /* as given; empty */
    qel_extras_ext ext;   /* empty */
} qel_buffer;

/* A byte range of a buffer. */
typedef struct qel_buffer_view {
    qel_str name;          /* empty */
    int32_t buffer;        /* the buffer; -1 */
    uint64_t byte_offset;  /* offset in the buffer; 0 */
    uint64_t byte_length;  /* length in bytes; 0 */
    uint32_t byte_stride;  /* 0: tightly packed; else 4..252 */
    int32_t target;        /* glTF target number as given; 0: absent */
    int32_t draco_decoded; /* readers set 0; writers ignore it */
    qel_extras_ext ext;    /* empty */
} qel_buffer_view;

/* Texture reference. */
typedef struct qel_texture_info {
    int32_t index;      /* texture; -1 */
    int32_t tex_coord;  /* texture coordinate set; 0 */
    qel_extras_ext ext; /* empty; also holds KHR_texture_transform and the like */
} qel_texture_info;

/* Normal texture reference. */
typedef struct qel_normal_texture_info {
    int32_t index;      /* texture; -1 */
    int32_t tex_coord;  /* 0 */
    double scale;       /* 1.0 */
    qel_extras_ext ext; /* empty */
} qel_normal_texture_info;

/* Occlusion texture reference. */
typedef struct qel_occlusion_texture_info {
    int32_t index;      /* texture; -1 */
    int32_t tex_coord;  /* 0 */
    double strength;    /* 1.0 */
    qel_extras_ext ext; /* empty */
} qel_occlusion_texture_info;

/* Metallic-roughness parameters of a material. */
typedef struct qel_pbr_metallic_roughness {
    double base_color_factor[4];                 /* 1, 1, 1, 1 */
    qel_texture_info base_color_texture;         /* index -1 */
    double metallic_factor;                      /* 1.0 */
    double roughness_factor;                     /* 1.0 */
    qel_texture_info metallic_roughness_texture; /* index -1 */
    qel_extras_ext ext;                          /* of the pbrMetallicRoughness object */
} qel_pbr_metallic_roughness;

/* A material. */
typedef struct qel_material {
    qel_str name;                                      /* empty */
    double emissive_factor[3];                         /* 0, 0, 0 */
    qel_str alpha_mode;                                /* "OPAQUE" (arena copy) */
    double alpha_cutoff;                               /* 0.5 */
    int32_t double_sided;                              /* 0 */
    const int32_t* lods;                               /* MSFT_lod ids; NULL */
    uint32_t lods_count;                               /* 0 */
    qel_pbr_metallic_roughness pbr_metallic_roughness; /* see the record */
    qel_normal_texture_info normal_texture;            /* index -1, scale 1 */
    qel_occlusion_texture_info occlusion_texture;      /* index -1, strength 1 */
    qel_texture_info emissive_texture;                 /* index -1 */
    qel_extras_ext ext;                                /* empty */
} qel_material;

/* A mesh primitive. Morph target t is targets[t] with target_attribute_counts[t] pairs. */
typedef struct qel_primitive {
    const qel_str_int_pair* attributes;      /* name to accessor, in member order; NULL */
    uint32_t attributes_count;               /* 0 */
    int32_t material;                        /* -1 */
    int32_t indices;                         /* accessor of vertex indices; -1 */
    int32_t mode;                            /* topology; 4 (triangles) */
    const qel_str_int_pair* const* targets;  /* targets_count pair arrays; NULL */
    const uint32_t* target_attribute_counts; /* pairs per target; NULL */
    uint32_t targets_count;                  /* 0 */
    qel_extras_ext ext;                      /* empty */
} qel_primitive;

/* A mesh. */
typedef struct qel_mesh {
    qel_str name;                    /* empty */
    const qel_primitive* primitives; /* NULL */
    uint32_t primitives_count;       /* 0 */
    const double* weights;           /* default morph weights; NULL */
    uint32_t weights_count;          /* 0 */
    qel_extras_ext ext;              /* empty */
} qel_mesh;

/* A node. has_matrix decides which transform form is authoritative. */
typedef struct qel_node {
    qel_str name;            /* empty */
    int32_t camera;          /* -1 */
    int32_t skin;            /* -1 */
    int32_t mesh;            /* -1 */
    int32_t light;           /* KHR_lights_punctual light; -1 */
    int32_t emitter;         /* KHR_audio emitter; -1 */
    const int32_t* lods;     /* MSFT_lod ids; NULL */
    uint32_t lods_count;     /* 0 */
    const int32_t* children; /* child nodes; NULL */
    uint32_t children_count; /* 0 */
    double rotation[4];      /* x, y, z, w: 0, 0, 0, 1 */
    double scale[3];         /* 1, 1, 1 */
    double translation[3];   /* 0, 0, 0 */
    double matrix[16];       /* column-major; identity */
    int32_t has_matrix;      /* 1 when the JSON has a `matrix` member; 0 */
    const double* weights;   /* NULL */
    uint32_t weights_count;  /* 0 */
    qel_extras_ext ext;      /* empty */
} qel_node;

/* A texture. */
typedef struct qel_texture {
    qel_str name;       /* empty */
    int32_t sampler;    /* -1 */
    int32_t source;     /* image; -1 */
    qel_extras_ext ext; /* empty */
} qel_texture;

/* An image. The decoded fields are never filled by the reader. */
typedef struct qel_image {
    qel_str name;        /* empty */
    int32_t width;       /* -1 */
    int32_t height;      /* -1 */
    int32_t component;   /* -1 */
    int32_t bits;        /* -1 */
    int32_t pixel_type;  /* -1 */
    qel_span_u8 image;   /* decoded pixels; empty */
    int32_t buffer_view; /* -1 */
    qel_str mime_type;   /* empty */
    qel_str uri;         /* as given; empty */
    int32_t as_is;       /* 1 with the parse option images_as_is; 0 */
    qel_extras_ext ext;  /* empty */
} qel_image;

/* A skin. */
typedef struct qel_skin {
    qel_str name;                  /* empty */
    int32_t inverse_bind_matrices; /* accessor; -1 */
    int32_t skeleton;              /* root node; -1 */
    const int32_t* joints;         /* NULL */
    uint32_t joints_count;         /* 0 */
    qel_extras_ext ext;            /* empty */
} qel_skin;

/* A texture sampler. */
typedef struct qel_sampler {
    qel_str name;       /* empty */
    int32_t min_filter; /* -1: not given */
    int32_t mag_filter; /* -1: not given */
    int32_t wrap_s;     /* 10497 (repeat) */
    int32_t wrap_t;     /* 10497 (repeat) */
    qel_extras_ext ext; /* empty */
} qel_sampler;

/* Perspective projection. */
typedef struct qel_perspective_camera {
    double aspect_ratio; /* 0 */
    double yfov;         /* 0 */
    double zfar;         /* 0 */
    double znear;        /* 0 */
    qel_extras_ext ext;  /* empty */
} qel_perspective_camera;

/* Orthographic projection. */
typedef struct qel_orthographic_camera {
    double xmag;        /* 0 */
    double ymag;        /* 0 */
    double zfar;        /* 0 */
    double znear;       /* 0 */
    qel_extras_ext ext; /* empty */
} qel_orthographic_camera;

/* A camera; only the sub-record named by type is filled. */
typedef struct qel_camera {
    qel_str name;                         /* empty */
    qel_str type;                         /* "perspective" / "orthographic" as given; empty */
    qel_perspective_camera perspective;   /* zeros */
    qel_orthographic_camera orthographic; /* zeros */
    qel_extras_ext ext;                   /* empty */
} qel_camera;

/* A scene. */
typedef struct qel_scene {
    qel_str name;                  /* empty */
    const int32_t* nodes;          /* root nodes; NULL */
    uint32_t nodes_count;          /* 0 */
    const int32_t* audio_emitters; /* KHR_audio emitters; NULL */
    uint32_t audio_emitters_count; /* 0 */
    qel_extras_ext ext;            /* empty */
} qel_scene;

/* What an animation channel animates. */
typedef struct qel_animation_channel_target {
    int32_t node;       /* -1 */
    qel_str path;       /* "translation", "rotation", "scale", "weights" as given; empty */
    qel_extras_ext ext; /* empty */
} qel_animation_channel_target;

/* An animation channel. */
typedef struct qel_animation_channel {
    int32_t sampler;                     /* index into the animation's samplers; -1 */
    qel_animation_channel_target target; /* see the record */
    qel_extras_ext ext;                  /* empty */
} qel_animation_channel;

/* An animation sampler. */
typedef struct qel_animation_sampler {
    int32_t input;         /* accessor of key times; -1 */
    int32_t output;        /* accessor of key values; -1 */
    qel_str interpolation; /* "LINEAR" (arena copy) */
    qel_extras_ext ext;    /* empty */
} qel_animation_sampler;

/* An animation. */
typedef struct qel_animation {
    qel_str name;                          /* empty */
    const qel_animation_channel* channels; /* NULL */
    uint32_t channels_count;               /* 0 */
    const qel_animation_sampler* samplers; /* NULL */
    uint32_t samplers_count;               /* 0 */
    qel_extras_ext ext;                    /* empty */
} qel_animation;

/* Spot light cone (KHR_lights_punctual). */
typedef struct qel_spot_light {
    double inner_cone_angle; /* 0 */
    double outer_cone_angle; /* 0.7853981634 */
    qel_extras_ext ext;      /* empty */
} qel_spot_light;

/* A punctual light (KHR_lights_punctual). */
typedef struct qel_light {
    qel_str name;        /* empty */
    double color[3];     /* 1, 1, 1 */
    double intensity;    /* 1.0 */
    qel_str type;        /* light type as given; empty */
    double range;        /* 0 */
    qel_spot_light spot; /* see the record */
    qel_extras_ext ext;  /* empty */
} qel_light;

/* Positional parameters of an audio emitter (KHR_audio). */
typedef struct qel_positional_emitter {
    double cone_inner_angle; /* 6.283185307179586 */
    double cone_outer_angle; /* 6.283185307179586 */
    double cone_outer_gain;  /* 0 */
    double max_distance;     /* 100.0 */
    double ref_distance;     /* 1.0 */
    double rolloff_factor;   /* 1.0 */
    qel_extras_ext ext;      /* empty */
} qel_positional_emitter;

/* An audio emitter (KHR_audio). */
typedef struct qel_audio_emitter {
    qel_str name;                      /* empty */
    double gain;                       /* 1.0 */
    int32_t loop;                      /* 0 */
    int32_t playing;                   /* 0 */
    qel_str type;                      /* empty */
    qel_str distance_model;            /* empty */
    qel_positional_emitter positional; /* see the record */
    int32_t source;                    /* index into audio_sources; -1 */
    qel_extras_ext ext;                /* empty */
} qel_audio_emitter;

/* An audio source (KHR_audio). */
typedef struct qel_audio_source {
    qel_str name;        /* empty */
    qel_str uri;         /* empty */
    int32_t buffer_view; /* -1 */
    qel_str mime_type;   /* empty */
    qel_extras_ext ext;  /* empty */
} qel_audio_source;

/* The document. Caller-owned storage; every array lives in arena_ (except borrowed GLB
 * bytes). Release with qel_model_free, also after a failed parse. */
typedef struct qel_model {
    qel_arena* arena_;             /* owner of all parsed data; NULL when not parsed */
    const qel_accessor* accessors; /* `accessors` */
    uint32_t accessors_count;
    const qel_animation* animations; /* `animations` */
    uint32_t animations_count;
    const qel_buffer* buffers; /* `buffers` */
    uint32_t buffers_count;
    const qel_buffer_view* buffer_views; /* `bufferViews` */
    uint32_t buffer_views_count;
    const qel_material* materials; /* `materials` */
    uint32_t materials_count;
    const qel_mesh* meshes; /* `meshes` */
    uint32_t meshes_count;
    const qel_node* nodes; /* `nodes` */
    uint32_t nodes_count;
    const qel_texture* textures; /* `textures` */
    uint32_t textures_count;
    const qel_image* images; /* `images` */
    uint32_t images_count;
    const qel_skin* skins; /* `skins` */
    uint32_t skins_count;
    const qel_sampler* samplers; /* `samplers` */
    uint32_t samplers_count;
    const qel_camera* cameras; /* `cameras` */
    uint32_t cameras_count;
    const qel_scene* scenes; /* `scenes` */
    uint32_t scenes_count;
    const qel_light* lights; /* root extensions.KHR_lights_punctual.lights */
    uint32_t lights_count;
    const qel_audio_emitter* audio_emitters; /* root extensions.KHR_audio.emitters */
    uint32_t audio_emitters_count;
    const qel_audio_source* audio_sources; /* root extensions.KHR_audio.sources */
    uint32_t audio_sources_count;
    int32_t default_scene;          /* `scene`; -1 */
    const qel_str* extensions_used; /* `extensionsUsed`; non-strings kept as empty */
    uint32_t extensions_used_count;
    const qel_str* extensions_required; /* `extensionsRequired`; same rule */
    uint32_t extensions_required_count;
    qel_asset asset;    /* the `asset` object */
    qel_extras_ext ext; /* root extras and extensions */
} qel_model;

/* Distance in bytes between consecutive elements: bv->byte_stride when bv is given with a
 * non-zero stride; otherwise component size times component count of the accessor, or -1
 * when either is unknown (or when accessor is NULL and no stride is available). */
QEL_API int32_t qel_accessor_byte_stride(const qel_accessor* accessor, const qel_buffer_view* bv);

/* ======================================================================================
 * Options and callbacks
 * ====================================================================================== */

/* Non-zero when the file exists. */
typedef int32_t (*qel_file_exists_fn)(const char* path, uint32_t path_len, void* user_data);
/* Reads a whole file; non-zero on success; the data stays valid until given to free_file. */
typedef int32_t (*qel_read_file_fn)(uint8_t** out_data, uint64_t* out_size, const char* path,
                                    uint32_t path_len, void* user_data);
/* Releases what read_file returned. */
typedef void (*qel_free_file_fn)(uint8_t* data, uint64_t size, void* user_data);
/* Writes a whole file; non-zero when all bytes were written. */
typedef int32_t (*qel_write_file_fn)(const char* path, uint32_t path_len, const uint8_t* data,
                                     uint64_t size, void* user_data);
/* RESERVED: not called by the library. */
typedef int32_t (*qel_resolve_path_fn)(char* out, uint32_t out_cap, uint32_t* out_len,
                                       const char* path, uint32_t path_len, void* user_data);
/* Size in bytes of the file `path` (NUL-terminated at path_len); non-zero on success. When
 * set, it is asked before an external buffer file is read: a failure is a read failure, and
 * a size over max_external_file_size or over the arena's remaining budget is refused
 * without calling read_file. */
typedef int32_t (*qel_get_file_size_fn)(uint64_t* out_size, const char* path, uint32_t path_len,
                                        void* user_data);

/* File-system callbacks. NULL entries get defaults in the hosted build (private copies only).
 * The default callbacks open files without blocking and read regular files only (FIFOs,
 * devices, sockets and directories fail as unreadable); the default read_file reads an
 * external buffer only when its resolved location lies inside the resolved base directory
 * (see follow_symlinks). Caller-supplied callbacks get no such checks. */
typedef struct qel_fs_callbacks {
    qel_file_exists_fn file_exists;     /* NULL: default (hosted) */
    qel_read_file_fn read_file;         /* NULL: default (hosted) */
    qel_free_file_fn free_file;         /* NULL: default (hosted), releases to the heap */
    qel_write_file_fn write_file;       /* NULL: default (hosted) */
    qel_resolve_path_fn resolve_path;   /* RESERVED: not consulted */
    qel_get_file_size_fn get_file_size; /* NULL: default only with the default read_file */
    void* user_data;                    /* last argument of every call */
} qel_fs_callbacks;

/* RESERVED: not called by the library. */
typedef int32_t (*qel_uri_encode_fn)(char* out, uint32_t out_cap, uint32_t* out_len,
                                     const char* uri, uint32_t uri_len, const char* reserved,
                                     void* user_data);
/* Decodes uri (uri_len bytes) into out (out_cap bytes), the decoded length in *out_len;
 * non-zero on success. Called by the parse, when set in the parse options, on every external
 * buffer URI before it is screened and joined; qel_uri_percent_decode is a ready one. */
typedef int32_t (*qel_uri_decode_fn)(char* out, uint32_t out_cap, uint32_t* out_len,
                                     const char* uri, uint32_t uri_len, void* user_data);

/* URI callbacks. Without decode, URIs are used byte for byte. */
typedef struct qel_uri_callbacks {
    qel_uri_encode_fn encode; /* RESERVED: not consulted */
    qel_uri_decode_fn decode; /* parse options: external buffer URIs; NULL: byte for byte */
    void* user_data;          /* last argument of decode */
} qel_uri_callbacks;

/* RESERVED: request handed to an image loader (not used by the library). */
typedef struct qel_image_request {
    const uint8_t* data;   /* encoded image bytes */
    uint64_t data_size;    /* their count */
    int32_t image_index;   /* index of the image */
    int32_t req_width;     /* requested width */
    int32_t req_height;    /* requested height */
    const char* mime_type; /* MIME type text */
} qel_image_request;

/* RESERVED: result of an image loader (not used by the library). */
typedef struct qel_image_result {
    uint8_t* pixels;    /* decoded pixels */
    int32_t width;      /* pixels */
    int32_t height;     /* pixels */
    int32_t component;  /* channels per pixel */
    int32_t bits;       /* bits per channel */
    int32_t pixel_type; /* component type */
} qel_image_result;

/* RESERVED: not called by the library. */
typedef int32_t (*qel_load_image_fn)(qel_image_result* result, const qel_image_request* request,
                                     void* user_data);
/* RESERVED: not called by the library. */
typedef void (*qel_free_image_fn)(uint8_t* pixels, void* user_data);

/* RESERVED: image callbacks; not consulted (the library never loads image bytes). */
typedef struct qel_image_callbacks {
    qel_load_image_fn load_image; /* not consulted */
    qel_free_image_fn free_image; /* not consulted */
    void* user_data;              /* not consulted */
} qel_image_callbacks;

/* Result of a stream callback. SKIP behaves as CONTINUE. */
typedef enum qel_stream_action {
    QEL_STREAM_CONTINUE = 0, /* go on */
    QEL_STREAM_ABORT = 1,    /* stop the parse with QEL_ERR_STREAM_ABORTED */
    QEL_STREAM_SKIP = 2      /* accepted; same as CONTINUE */
} qel_stream_action;

typedef qel_stream_action (*qel_on_asset_fn)(const qel_asset* asset, void* user_data);
typedef qel_stream_action (*qel_on_buffer_fn)(const qel_buffer* item, int32_t index,
                                              void* user_data);
typedef qel_stream_action (*qel_on_buffer_view_fn)(const qel_buffer_view* item, int32_t index,
                                                   void* user_data);
typedef qel_stream_action (*qel_on_accessor_fn)(const qel_accessor* item, int32_t index,
                                                void* user_data);
typedef qel_stream_action (*qel_on_mesh_fn)(const qel_mesh* item, int32_t index, void* user_data);
typedef qel_stream_action (*qel_on_node_fn)(const qel_node* item, int32_t index, void* user_data);
typedef qel_stream_action (*qel_on_material_fn)(const qel_material* item, int32_t index,
                                                void* user_data);
typedef qel_stream_action (*qel_on_texture_fn)(const qel_texture* item, int32_t index,
                                               void* user_data);
typedef qel_stream_action (*qel_on_image_fn)(const qel_image* item, int32_t index, void* user_data);
typedef qel_stream_action (*qel_on_sampler_fn)(const qel_sampler* item, int32_t index,
                                               void* user_data);
typedef qel_stream_action (*qel_on_animation_fn)(const qel_animation* item, int32_t index,
                                                 void* user_data);
typedef qel_stream_action (*qel_on_skin_fn)(const qel_skin* item, int32_t index, void* user_data);
typedef qel_stream_action (*qel_on_camera_fn)(const qel_camera* item, int32_t index,
                                              void* user_data);
typedef qel_stream_action (*qel_on_scene_fn)(const qel_scene* item, int32_t index, void* user_data);
typedef qel_stream_action (*qel_on_light_fn)(const qel_light* item, int32_t index, void* user_data);

/* Per-element notifications during a parse; any entry may be NULL. The table is used in
 * place (not copied) and must stay valid for the duration of the parse call. */
typedef struct qel_stream_callbacks {
    qel_on_asset_fn on_asset;
    qel_on_buffer_fn on_buffer;
    qel_on_buffer_view_fn on_buffer_view;
    qel_on_accessor_fn on_accessor;
    qel_on_mesh_fn on_mesh;
    qel_on_node_fn on_node;
    qel_on_material_fn on_material;
    qel_on_texture_fn on_texture;
    qel_on_image_fn on_image;
    qel_on_sampler_fn on_sampler;
    qel_on_animation_fn on_animation;
    qel_on_skin_fn on_skin;
    qel_on_camera_fn on_camera;
    qel_on_scene_fn on_scene;
    qel_on_light_fn on_light;
    void* user_data; /* last argument of every callback */
} qel_stream_callbacks;

/* RESERVED: progress report (not used by the library). */
typedef struct qel_progress_info {
    uint64_t bytes_processed;    /* bytes done */
    uint64_t bytes_total;        /* bytes in all */
    uint32_t elements_parsed;    /* elements done */
    const char* current_section; /* section name */
} qel_progress_info;

/* RESERVED: not called by the library. */
typedef int32_t (*qel_progress_fn)(const qel_progress_info* info, void* user_data);

/* Sink of the streaming writer; non-zero on success. */
typedef int32_t (*qel_write_chunk_fn)(const uint8_t* data, uint64_t size, void* user_data);

/* Parse options; fill with qel_parse_options_init, then adjust. Entry points never modify it. */
typedef struct qel_parse_options {
    uint32_t required_sections;         /* bit 0: `asset` required; default 1 */
    qel_strictness strictness;          /* RESERVED: not consulted; QEL_PERMISSIVE */
    qel_memory_config memory;           /* arena limits; also the JSON reader's budget and cap */
    qel_fs_callbacks fs;                /* all NULL: defaults in the hosted build */
    qel_uri_callbacks uri;              /* decode: external buffer URIs; NULL: byte for byte */
    qel_image_callbacks image;          /* RESERVED: not consulted */
    const qel_stream_callbacks* stream; /* per-element notifications; NULL */
    qel_progress_fn progress;           /* RESERVED: not consulted; NULL */
    void* progress_user_data;           /* RESERVED: not consulted; NULL */
    int32_t images_as_is;               /* mark every image as_is; 0 */
    int32_t preserve_image_channels;    /* RESERVED: not consulted; 0 */
    int32_t store_original_json;        /* keep extras/extensions as JSON text; 0 */
    int32_t skip_extras_values;         /* no value trees for extras/extensions; 0 */
    int32_t borrow_input_buffers;       /* reference the GLB BIN chunk instead of copying; 0 */
    int32_t parse_float32;              /* round JSON reals to binary32 precision; 0 */
    int32_t validate_indices;           /* run index validation; default 1 */
    uint64_t max_external_file_size;    /* cap on external buffer files; 0: no limit */
    /* Later additions; qel_parse_options_init sets each to 0. */
    int32_t structure_only;               /* load no external buffer file (data stays empty;
                                             URIs still screened); 0 */
    int32_t follow_symlinks;              /* default read_file may leave base_dir; 0 */
    int32_t require_supported_extensions; /* fail on extensionsRequired qel cannot serve; 0 */
    /* Longest JSON string or key the reader accepts, in decoded bytes; a buffer held in a
     * data URI is one such string. 0: 67108864 (64 MiB). Raise it for larger data URIs:
     * memory_budget still bounds the whole parse. */
    uint64_t max_json_string_length;
    /* Buffers held in base64 data URIs keep their decoded bytes only: uri is then the header
     * "data:<media type>;base64," alone (NUL-terminated, payload not kept), and every writer
     * encodes the buffer's bytes after that header again. With qel_parse_file and the default
     * file callbacks, a data URI kept in the file's heap block (see the guide) is decoded in
     * place there, so the model holds no second block for the bytes; elsewhere the bytes are
     * decoded into the arena straight from the document, without a copy of the URI's text.
     * Memory the caller passed in is never written. Images and other URIs are unchanged. 0 */
    int32_t data_uri_header_only;
} qel_parse_options;

/* Write options; fill with qel_write_options_init, then adjust. */
typedef struct qel_write_options {
    int32_t pretty_print;       /* indented JSON; default 1 */
    int32_t write_binary;       /* GLB instead of JSON text (model output only); 0 */
    int32_t embed_images;       /* RESERVED: no effect (image bytes are never loaded); 0 */
    int32_t embed_buffers;      /* buffers as base64 data URIs; 0 */
    int32_t serialize_defaults; /* also write members equal to their default; 0 */
    qel_fs_callbacks fs;        /* write_file used by qel_write_to_file; NULL: default (hosted) */
    qel_uri_callbacks uri;      /* RESERVED: not consulted */
    qel_memory_config memory;   /* RESERVED: not consulted; budget 1 GiB, block 262144 */
} qel_write_options;

/* Sets every field to zero, then required_sections 1, validate_indices 1, memory budget
 * 1073741824 and block size 262144. NULL is ignored. */
QEL_API void qel_parse_options_init(qel_parse_options* options);

/* Sets every field to zero, then pretty_print 1, memory budget 1073741824 and block size
 * 262144. NULL is ignored. */
QEL_API void qel_write_options_init(qel_write_options* options);

/* ======================================================================================
 * Parsing
 * ====================================================================================== */

/* Parses glTF JSON text (json_size bytes, no terminator needed) into *model. The model is
 * first put into its initial state; release it with qel_model_free whatever the result.
 * errors and options may be NULL (defaults); base_dir (external files are resolved against
 * it) may be NULL when base_dir_len is 0. Every problem of the document is recorded on errors
 * and the walk goes on; the result is decided at the end. Before the walk: QEL_ERR_JSON_PARSE
 * (NULL model or data, invalid JSON, a root that is not an object), QEL_ERR_OUT_OF_MEMORY (no
 * arena), QEL_ERR_MISSING_REQUIRED (no `asset`), QEL_ERR_STREAM_ABORTED (a stream callback
 * stopped it). After the walk, the first that applies: QEL_ERR_OUT_OF_MEMORY when any
 * allocation was refused, QEL_ERR_INVALID_INDEX when index validation failed,
 * QEL_ERR_INVALID_ACCESSOR when byte-range validation failed, QEL_ERR_JSON_PARSE when any
 * other problem was recorded (whatever its own code, e.g. QEL_ERR_FILE_READ for a missing
 * buffer file), else QEL_OK. The result does not depend on whether errors is given.
 * At most 65535 problems are recorded per parse, then one entry with the result code saying
 * how many more were not. QEL_ERR_OUT_OF_MEMORY comes from the arena (memory_budget,
 * max_single_alloc, the allocator). A JSON text the reader refuses for a limit (its own
 * memory_budget share, max_single_alloc, depth 512, strings of 64 MiB, a refused heap block)
 * fails with QEL_ERR_JSON_PARSE and "Failed to parse JSON" like a syntax error, and a second
 * entry names the limit ("JSON tree exceeds memory_budget", "JSON tree block exceeds
 * max_single_alloc", "Heap refused a block of the JSON tree", "JSON nesting deeper than 512
 * levels", "JSON string longer than 67108864 bytes"). */
QEL_API qel_error_code qel_parse(qel_model* model, qel_error_stack* errors,
                                 const uint8_t* json_data, uint64_t json_size, const char* base_dir,
                                 uint32_t base_dir_len, const qel_parse_options* options);

/* Parses a GLB image. The image must stay unchanged during the call, and for the model's
 * lifetime when options->borrow_input_buffers is set. Otherwise as qel_parse. */
QEL_API qel_error_code qel_parse_glb(qel_model* model, qel_error_stack* errors,
                                     const uint8_t* glb_data, uint64_t glb_size,
                                     const char* base_dir, uint32_t base_dir_len,
                                     const qel_parse_options* options);

/* Calls qel_parse_glb when data starts with "glTF", otherwise qel_parse. */
QEL_API qel_error_code qel_parse_auto(qel_model* model, qel_error_stack* errors,
                                      const uint8_t* data, uint64_t size, const char* base_dir,
                                      uint32_t base_dir_len, const qel_parse_options* options);

/* Reads a glTF or GLB file through options->fs.read_file (the default reads a NUL-terminated
 * name) and parses it with its directory as base directory. Freestanding without a caller
 * read_file: QEL_ERR_FS_NOT_AVAILABLE. */
QEL_API qel_error_code qel_parse_file(qel_model* model, qel_error_stack* errors,
                                      const char* filename, uint32_t filename_len,
                                      const qel_parse_options* options);

/* Releases the model's arena (everything parsed, formatted messages included) and returns
 * the model to its initial state. NULL and initial-state models are fine. */
QEL_API void qel_model_free(qel_model* model);

/* ======================================================================================
 * Output
 * ====================================================================================== */

/* Writes the model as glTF JSON text, or as GLB with options->write_binary, into a new heap
 * block (*out_data, *out_size) released with qel_write_free. model is only read (it may be
 * assembled by the application). errors and options may be NULL. Data the output could not
 * carry is refused rather than dropped: QEL_ERR_WRITE_FAILED with an entry under "/buffers"
 * for a buffer without uri holding bytes that neither the GLB BIN chunk (first buffer only)
 * nor embed_buffers carries, or a GLB first buffer without uri holding fewer bytes than its
 * byteLength; under "/extensions/KHR_audio" or "scenes" for KHR_audio stored without its
 * values (skip_extras_values). The streaming writer's qel_writer_add_buffer refuses such a
 * buffer with QEL_ERR_WRITE_FAILED. */
QEL_API qel_error_code qel_write_to_memory(const qel_model* model, qel_error_stack* errors,
                                           uint8_t** out_data, uint64_t* out_size,
                                           const qel_write_options* options);

/* Writes the same bytes through options->fs.write_file (default in the hosted build);
 * filename is passed as given. Callback failure: QEL_ERR_FILE_WRITE. */
QEL_API qel_error_code qel_write_to_file(const qel_model* model, qel_error_stack* errors,
                                         const char* filename, uint32_t filename_len,
                                         const qel_write_options* options);

/* Releases a block returned by qel_write_to_memory; options is not consulted. NULL is fine. */
QEL_API void qel_write_free(uint8_t* data, const qel_write_options* options);

/* ======================================================================================
 * Streaming writer
 * ====================================================================================== */

/* A document under construction; opaque. One thread at a time. */
typedef struct qel_writer qel_writer;

/* New writer delivering its text to chunk_fn (may be NULL: the writer then cannot finish);
 * options copied, NULL for defaults. Returns NULL when allocation fails. Release with
 * qel_writer_destroy. */
QEL_API qel_writer* qel_writer_create(qel_write_chunk_fn chunk_fn, void* user_data,
                                      const qel_write_options* options);

/* Sets the document's "asset"; must precede every element. */
QEL_API qel_error_code qel_writer_begin(qel_writer* w, const qel_asset* asset);

/* Append one element of each kind to its array (converted at once; the record may be
 * discarded after the call). Lights go to extensions.KHR_lights_punctual.lights. */
QEL_API qel_error_code qel_writer_add_buffer(qel_writer* w, const qel_buffer* item);
QEL_API qel_error_code qel_writer_add_buffer_view(qel_writer* w, const qel_buffer_view* item);
QEL_API qel_error_code qel_writer_add_accessor(qel_writer* w, const qel_accessor* item);
QEL_API qel_error_code qel_writer_add_mesh(qel_writer* w, const qel_mesh* item);
QEL_API qel_error_code qel_writer_add_node(qel_writer* w, const qel_node* item);
QEL_API qel_error_code qel_writer_add_material(qel_writer* w, const qel_material* item);
QEL_API qel_error_code qel_writer_add_texture(qel_writer* w, const qel_texture* item);
QEL_API qel_error_code qel_writer_add_image(qel_writer* w, const qel_image* item);
QEL_API qel_error_code qel_writer_add_sampler(qel_writer* w, const qel_sampler* item);
QEL_API qel_error_code qel_writer_add_animation(qel_writer* w, const qel_animation* item);
QEL_API qel_error_code qel_writer_add_skin(qel_writer* w, const qel_skin* item);
QEL_API qel_error_code qel_writer_add_camera(qel_writer* w, const qel_camera* item);
QEL_API qel_error_code qel_writer_add_scene(qel_writer* w, const qel_scene* item);
QEL_API qel_error_code qel_writer_add_light(qel_writer* w, const qel_light* item);

/* Turns the document into text and delivers it through chunk_fn in one piece. */
QEL_API qel_error_code qel_writer_end(qel_writer* w);

/* Releases the document tree and the writer. NULL is ignored. */
QEL_API void qel_writer_destroy(qel_writer* w);

/* ======================================================================================
 * Resources
 * ====================================================================================== */

/* Non-zero when uri is non-NULL, len >= 5 and the text starts with "data:" (case-sensitive). */
QEL_API int32_t qel_is_data_uri(const char* uri, uint32_t len);

/* Accessor reading. These functions never read outside the bytes loaded into the model's
 * buffers (buffer.data.count), whatever the records say, and allocate nothing. model and
 * accessor must be given (NULL: QEL_ERR_INVALID_VALUE). Components convert by glTF's rules:
 * floats as they are; normalised integers to [0, 1] (unsigned) or [-1, 1] (signed,
 * max(c / (2^(n-1) - 1), -1)); other integers to their value. Matrix columns of 1-byte
 * MAT2 and of 1- and 2-byte MAT3 are padded to 4 bytes. An accessor without a buffer view
 * reads as zeros before sparse substitution; sparse indices must be strictly increasing.
 * Errors: QEL_ERR_INVALID_INDEX (index >= count; a buffer view or buffer reference out of
 * range; a sparse index out of range or out of order), QEL_ERR_INVALID_ACCESSOR (unknown
 * type or component type, stride smaller than the element, byte ranges outside the view,
 * bad sparse count or index type), QEL_ERR_BUFFER_SIZE_MISMATCH (a view reaching beyond
 * its buffer's loaded bytes), QEL_ERR_INVALID_VALUE (NULL arguments, out_count smaller
 * than the component count). Thread-safe on a finished model; in the freestanding build too. */

/* Reads element `index` into out[0 .. k-1], k = qel_num_components(accessor->type). */
QEL_API qel_error_code qel_accessor_read_float(const qel_model* model, const qel_accessor* accessor,
                                               uint64_t index, float* out, uint32_t out_count);

/* As qel_accessor_read_float, with double output (no rounding to single precision). */
QEL_API qel_error_code qel_accessor_read_double(const qel_model* model,
                                                const qel_accessor* accessor, uint64_t index,
                                                double* out, uint32_t out_count);

/* Writes all count * k values to out. With out NULL returns the number of floats required
 * (count * k). Otherwise returns the number written, or 0 when out_count is too small or
 * any element cannot be read (nothing meaningful is left in out then). */
QEL_API uint64_t qel_accessor_unpack_floats(const qel_model* model, const qel_accessor* accessor,
                                            float* out, uint64_t out_count);

/* Reads one element of an unsigned byte, short or int SCALAR accessor (primitive indices).
 * Other types: QEL_ERR_INVALID_ACCESSOR. */
QEL_API qel_error_code qel_accessor_read_index(const qel_model* model, const qel_accessor* accessor,
                                               uint64_t index, uint32_t* out);

/* ======================================================================================
 * After loading: attribute lookup, node transforms, index unpacking, hierarchy checks,
 * self-contained buffers, percent-decoding of URIs, result code names
 * ====================================================================================== */

/* Name of a result code as spelled in this header ("QEL_OK", "QEL_ERR_INVALID_INDEX", ...);
 * "QEL_ERR_UNKNOWN" for a value that is not one of the codes above. Never NULL; the text is
 * static. Pure; thread-safe; freestanding. */
QEL_API const char* qel_error_code_name(qel_error_code code);

/* --- Attributes ------------------------------------------------------------------------ */

/* Accessor index of the attribute `name` (NUL-terminated, compared byte for byte) of the
 * primitive, or -1 when the primitive has no such attribute. With a repeated name the first
 * pair wins. NULL primitive or name: -1. The index is as stored: it may be out of range in
 * a model parsed without index validation (see qel_primitive_attribute_accessor). Pure. */
QEL_API int32_t qel_primitive_find_attribute(const qel_primitive* primitive, const char* name);

/* As qel_primitive_find_attribute, within morph target `target` of the primitive; -1 also
 * when target >= targets_count. */
QEL_API int32_t qel_primitive_find_target_attribute(const qel_primitive* primitive, uint32_t target,
                                                    const char* name);

/* The accessor record of attribute `name`, or NULL when the attribute is absent or its
 * index does not name an accessor of the model. NULL model, primitive or name: NULL. */
QEL_API const qel_accessor* qel_primitive_attribute_accessor(const qel_model* model,
                                                             const qel_primitive* primitive,
                                                             const char* name);

/* Flags of qel_attribute_check_shape. */
#define QEL_SHAPE_MORPH_TARGET 1u /* the attribute belongs to a morph target */
#define QEL_SHAPE_QUANTIZED 2u    /* also accept the KHR_mesh_quantization types */

/* Checks an accessor against the type and component type that glTF 2.0 defines for the
 * attribute `name` (name_len bytes): POSITION and NORMAL VEC3 float; TANGENT VEC4 float
 * (VEC3 in a morph target); TEXCOORD_n VEC2 and COLOR_n VEC3 or VEC4, float or normalised
 * unsigned byte or short (morph targets also normalised signed ones); JOINTS_n VEC4 unsigned
 * byte or short; WEIGHTS_n VEC4 float or normalised unsigned byte or short. n is one or more
 * decimal digits. Names glTF does not define (application attributes such as "_TEMPERATURE")
 * have no rule and pass. QEL_OK, QEL_ERR_INVALID_ACCESSOR for a mismatch, QEL_ERR_INVALID_VALUE
 * for a NULL accessor (or a NULL name with a non-zero length). Pure; records nothing. */
QEL_API qel_error_code qel_attribute_check_shape(const char* name, uint32_t name_len,
                                                 const qel_accessor* accessor, uint32_t flags);

/* Checks every attribute of the primitive and of each of its morph targets with
 * qel_attribute_check_shape (QEL_SHAPE_QUANTIZED when the model's extensionsUsed lists
 * KHR_mesh_quantization). Stops at the first problem: QEL_ERR_INVALID_INDEX when an
 * attribute names no accessor of the model, QEL_ERR_INVALID_ACCESSOR for a wrong shape;
 * *out_target (-1 for the primitive's own attributes) and *out_attribute (position in the
 * pair list) then name it; both may be NULL and are set to -1 / 0 on success. NULL model or
 * primitive: QEL_ERR_INVALID_VALUE. Records nothing. */
QEL_API qel_error_code qel_primitive_check_attributes(const qel_model* model,
                                                      const qel_primitive* primitive,
                                                      int32_t* out_target, uint32_t* out_attribute);

/* --- Node transforms --------------------------------------------------------------------
 * Matrices are 16 doubles in glTF's column-major order: element (row r, column c) is at
 * [c * 4 + r], the translation in [12], [13], [14]. */

/* The node's local transform: its matrix when has_matrix is set, else T * R * S composed from
 * translation, rotation (used as given, not normalised) and scale. NULL node: identity. */
QEL_API void qel_node_local_matrix(const qel_node* node, double out[16]);

/* Splits an affine matrix into translation, rotation (unit quaternion x, y, z, w with w >= 0)
 * and scale such that T * R * S gives the matrix back (within rounding) when it has no shear.
 * A matrix with a negative determinant gets a negative x scale. An axis of zero length gets
 * scale 0; the rotation is then taken from the remaining axes, or is the identity when fewer
 * than two remain. Any of t, r, s may be NULL. QEL_ERR_INVALID_VALUE (outputs untouched) for
 * a NULL matrix, a value that is not finite, or a last row other than 0, 0, 0, 1. Pure. */
QEL_API qel_error_code qel_matrix_decompose(const double matrix[16], double t[3], double r[4],
                                            double s[3]);

/* Problems of a node hierarchy, in the order qel_model_check_hierarchy looks for them. */
typedef enum qel_hierarchy_problem {
    QEL_HIERARCHY_OK = 0,                 /* a forest: every node has at most one parent */
    QEL_HIERARCHY_CHILD_OUT_OF_RANGE = 1, /* a children entry names no node */
    QEL_HIERARCHY_SELF_PARENT = 2,        /* a node lists itself as a child */
    QEL_HIERARCHY_TWO_PARENTS = 3,        /* a node is the child of two nodes (or twice) */
    QEL_HIERARCHY_CYCLE = 4               /* following parents from a node comes back to it */
} qel_hierarchy_problem;

/* The first problem found by qel_model_check_hierarchy. */
typedef struct qel_hierarchy_report {
    qel_hierarchy_problem problem; /* QEL_HIERARCHY_OK when there is none */
    int32_t node;   /* the offending node: the parent whose entry is out of range, the node
                       listing itself, the child with two parents, the lowest-numbered node
                       of the cycle found; -1 when there is no problem */
    int32_t parent; /* TWO_PARENTS: the second parent; CHILD_OUT_OF_RANGE: the bad entry's
                       value; else -1 */
} qel_hierarchy_report;

/* Checks that the nodes' children lists form a forest: every entry in range, no node its
 * own child, no node with two parents, no cycle. Nodes are visited in index order and each
 * children list in order, so the report names the first offending node that order meets
 * (cycles are looked for last). Returns QEL_OK, QEL_ERR_INVALID_INDEX for an out-of-range
 * entry, QEL_ERR_INVALID_NODE for the other problems, QEL_ERR_OUT_OF_MEMORY when the scratch
 * block (8 bytes per node, from the heap of the build configuration, released before
 * returning) is refused, QEL_ERR_INVALID_VALUE for a NULL model. On a problem one entry with
 * a static message and path "/nodes" goes to errors (may be NULL); report (may be NULL) gets
 * the details. Thread-safe on a finished model; freestanding. */
QEL_API qel_error_code qel_model_check_hierarchy(const qel_model* model, qel_error_stack* errors,
                                                 qel_hierarchy_report* report);

/* World matrices: out[16 * i .. 16 * i + 15] becomes the world transform of node i, the
 * product of the local matrices from its root down to it, computed without recursion.
 * scene -1 computes every node of the model; scene >= 0 only the nodes of that scene's
 * trees, leaving the other entries of out as they were (a node the scene lists is taken as
 * a root, as a renderer walking the scene does, even if it also has a parent; glTF requires
 * scene nodes to be roots, so valid files never notice). out_count is the number of doubles
 * out holds and must be at least 16 * nodes_count. The hierarchy is checked first (as
 * qel_model_check_hierarchy, whose codes, entry and scratch block apply); nothing is
 * written unless it is a forest. Further errors: QEL_ERR_INVALID_INDEX for a scene index or
 * a scene's node out of range, QEL_ERR_INVALID_VALUE for NULL model or out or a short
 * out_count. Thread-safe on a finished model; freestanding. */
QEL_API qel_error_code qel_model_world_matrices(const qel_model* model, qel_error_stack* errors,
                                                int32_t scene, double* out, uint64_t out_count);

/* --- Indices --------------------------------------------------------------------------- */

/* Unpacks every element of an index accessor (SCALAR, unsigned byte, short or int, with its
 * sparse substitutions) into out[0 .. count - 1], count = accessor->count. out_count must be
 * at least count. Checked as qel_accessor_read_index and with its codes; further
 * QEL_ERR_INVALID_VALUE for a NULL out or a short out_count. On failure the content of out
 * is unspecified. Allocates nothing; thread-safe on a finished model; freestanding. */
QEL_API qel_error_code qel_accessor_unpack_indices_u32(const qel_model* model,
                                                       const qel_accessor* accessor, uint32_t* out,
                                                       uint64_t out_count);

/* As qel_accessor_unpack_indices_u32 into 16-bit storage; a value above 65535 (possible
 * with unsigned int indices) gives QEL_ERR_INVALID_VALUE. */
QEL_API qel_error_code qel_accessor_unpack_indices_u16(const qel_model* model,
                                                       const qel_accessor* accessor, uint16_t* out,
                                                       uint64_t out_count);

/* --- Self-contained buffers ------------------------------------------------------------ */

/* Makes the model's buffer data self-contained: the bytes of every buffer view are copied,
 * in view order and each at an offset aligned to 4 bytes, into one new buffer 0 that has no
 * uri (it keeps the old buffer 0's name and extras/extensions); every view is re-pointed at
 * it; the other buffers are gone. Written with write_binary the model then gives a GLB whose
 * BIN chunk holds all bytes, with embed_buffers a single .gltf. Bytes no view covers are
 * dropped; image and audio URIs are not touched (the library does not load them). A model
 * that already has exactly one buffer without a uri is left as it is. The new arrays and
 * bytes come from the model's arena; a model without one (assembled by the application) gets
 * an arena with default limits, released by qel_model_free. Errors, with the model left
 * unchanged: QEL_ERR_INVALID_INDEX (a view's buffer out of range), QEL_ERR_BUFFER_SIZE_MISMATCH
 * (a view reaches beyond its buffer's loaded bytes, e.g. after a structure-only parse),
 * QEL_ERR_OUT_OF_MEMORY, QEL_ERR_INVALID_VALUE (NULL model); one entry with a static message
 * goes to errors (may be NULL). Not thread-safe on the model; freestanding. */
QEL_API qel_error_code qel_model_pack_buffers(qel_model* model, qel_error_stack* errors);

/* --- URIs ------------------------------------------------------------------------------ */

/* Percent-decoding by RFC 3986, shaped as a qel_uri_decode_fn so that it plugs straight into
 * qel_parse_options.uri.decode: every "%XX" (two hexadecimal digits, either case) becomes the
 * byte XX, every other byte (including '+') is copied. Writes the decoded bytes and a NUL to
 * out and their number (without the NUL) to *out_len. Returns 1 on success; 0 for a '%' not
 * followed by two hexadecimal digits, for an encoded NUL ("%00"), or when out_cap is smaller
 * than the decoded length plus one (then *out_len gets the decoded length, so the caller can
 * size a buffer; it is 0 for the other failures). out may be NULL when out_cap is 0; out_len
 * may be NULL; user_data is ignored. Pure; thread-safe; freestanding. */
QEL_API int32_t qel_uri_percent_decode(char* out, uint32_t out_cap, uint32_t* out_len,
                                       const char* uri, uint32_t uri_len, void* user_data);

/* The file path of a relative URI as the parse builds it for an external buffer, for
 * callers that load images or other referenced files themselves: decoded with
 * uri->decode when given (NULL uri or decode: used byte for byte), screened (refused when
 * empty, absolute, with a drive letter, a NUL or a ".." segment, after decoding), and
 * joined to base_dir (base_dir_len bytes, may be 0). Writes the path and a NUL to out and
 * its length to *out_len. QEL_OK; QEL_ERR_INVALID_VALUE when decoding fails or screening
 * refuses; QEL_ERR_FILE_READ when the path needs more than out_cap - 1 bytes or 4095;
 * QEL_ERR_INVALID_VALUE for NULL out or out_len. Meant for file references: a data: URI is
 * not recognised here (test it with qel_is_data_uri first). Pure; thread-safe; freestanding. */
QEL_API qel_error_code qel_uri_to_path(char* out, uint32_t out_cap, uint32_t* out_len,
                                       const char* base_dir, uint32_t base_dir_len, const char* uri,
                                       uint32_t uri_len, const qel_uri_callbacks* uri_callbacks);

/* ======================================================================================
 * Extensions: typed views of the extensions qel understands, and required extensions
 * ====================================================================================== */

/*
 * Every typed view below is computed on demand from the element's stored extension entry
 * (qel_extras_ext): nothing is added to the records, and writing a model back writes the
 * entries exactly as they were read. The getters share one contract:
 *   - model and the element must be given (NULL: QEL_ERR_INVALID_VALUE, nothing recorded);
 *     errors may be NULL.
 *   - `out` is always filled: with the glTF defaults when the extension is absent (present
 *     0, result QEL_OK), otherwise with every member that is well-formed (present 1).
 *   - A malformed member keeps its default and is recorded on errors as one ERROR entry with
 *     a static message and a static json_path naming the element kind, the extension and the
 *     member ("/material/extensions/KHR_materials_clearcoat/clearcoatFactor"):
 *     QEL_ERR_JSON_TYPE_MISMATCH (wrong JSON kind), QEL_ERR_INVALID_VALUE (a number outside
 *     its allowed range, an unknown enumeration text), QEL_ERR_INVALID_INDEX (an index
 *     outside the model: a view never hands out an index that is out of range; such an index
 *     reads as -1), QEL_ERR_JSON_MISSING_FIELD (a required member is absent). The result is
 *     the first such code.
 *   - skip_extras_values leaves every entry's own value NULL as always, but the parse keeps
 *     the value trees of the extensions listed here beside them (in the arena, counted
 *     against the budget), so the views read the same with and without the option. Only a
 *     model whose entries have no values at all (built by hand that way) reads as present
 *     with defaults, QEL_ERR_JSON_MISSING_FIELD ("Extension values were not kept
 *     (skip_extras_values)").
 *   - Views point into the model (no allocation, no copies) and stay valid until the model
 *     is freed. Thread-safe on a finished model; available in the freestanding build.
 *
 * The setters (qel_*_set) build the stored entry of a hand-assembled model: they write the
 * members that differ from their glTF default into a new qel_extension whose value lives in
 * the model's arena (created with default limits when the model has none; qel_model_free
 * releases it). The caller places the entry into the element's extensions array. Indices are
 * written as given. Errors: QEL_ERR_INVALID_VALUE (NULL arguments), QEL_ERR_OUT_OF_MEMORY.
 */

/* KHR_texture_transform of one texture reference. */
typedef struct qel_texture_transform {
    int32_t present;   /* 1 when the reference carries the extension; 0 */
    double offset[2];  /* UV offset; 0, 0 */
    double rotation;   /* radians, counter-clockwise; 0 */
    double scale[2];   /* UV scale; 1, 1 */
    int32_t tex_coord; /* texCoord override, >= 0; -1 when absent (use the reference's own) */
} qel_texture_transform;

/* A texture reference inside a material extension. */
typedef struct qel_ext_texture_info {
    int32_t index;                   /* texture, checked against the model; -1: none */
    int32_t tex_coord;               /* texture coordinate set, >= 0; 0 */
    double scale;                    /* normal scale of normal-texture references; 1 */
    qel_texture_transform transform; /* KHR_texture_transform of this reference */
} qel_ext_texture_info;

/* KHR_materials_emissive_strength. */
typedef struct qel_material_emissive_strength {
    int32_t present;          /* 0 */
    double emissive_strength; /* >= 0; 1 */
} qel_material_emissive_strength;

/* KHR_materials_ior. */
typedef struct qel_material_ior {
    int32_t present; /* 0 */
    double ior;      /* 0 or >= 1; 1.5 */
} qel_material_ior;

/* KHR_materials_specular. */
typedef struct qel_material_specular {
    int32_t present;                             /* 0 */
    double specular_factor;                      /* [0, 1]; 1 */
    qel_ext_texture_info specular_texture;       /* index -1 */
    double specular_color_factor[3];             /* each >= 0; 1, 1, 1 */
    qel_ext_texture_info specular_color_texture; /* index -1 */
} qel_material_specular;

/* KHR_materials_transmission. */
typedef struct qel_material_transmission {
    int32_t present;                           /* 0 */
    double transmission_factor;                /* [0, 1]; 0 */
    qel_ext_texture_info transmission_texture; /* index -1 */
} qel_material_transmission;

/* KHR_materials_volume. */
typedef struct qel_material_volume {
    int32_t present;                        /* 0 */
    double thickness_factor;                /* >= 0; 0 */
    qel_ext_texture_info thickness_texture; /* index -1 */
    double attenuation_distance;            /* > 0; +infinity */
    double attenuation_color[3];            /* [0, 1] each; 1, 1, 1 */
} qel_material_volume;

/* KHR_materials_clearcoat. */
typedef struct qel_material_clearcoat {
    int32_t present;                                  /* 0 */
    double clearcoat_factor;                          /* [0, 1]; 0 */
    qel_ext_texture_info clearcoat_texture;           /* index -1 */
    double clearcoat_roughness_factor;                /* [0, 1]; 0 */
    qel_ext_texture_info clearcoat_roughness_texture; /* index -1 */
    qel_ext_texture_info clearcoat_normal_texture;    /* index -1, scale 1 */
} qel_material_clearcoat;

/* KHR_materials_sheen. */
typedef struct qel_material_sheen {
    int32_t present;                              /* 0 */
    double sheen_color_factor[3];                 /* [0, 1] each; 0, 0, 0 */
    qel_ext_texture_info sheen_color_texture;     /* index -1 */
    double sheen_roughness_factor;                /* [0, 1]; 0 */
    qel_ext_texture_info sheen_roughness_texture; /* index -1 */
} qel_material_sheen;

/* KHR_materials_iridescence. */
typedef struct qel_material_iridescence {
    int32_t present;                                    /* 0 */
    double iridescence_factor;                          /* [0, 1]; 0 */
    qel_ext_texture_info iridescence_texture;           /* index -1 */
    double iridescence_ior;                             /* >= 1; 1.3 */
    double iridescence_thickness_minimum;               /* nanometres, >= 0; 100 */
    double iridescence_thickness_maximum;               /* nanometres, >= 0; 400 */
    qel_ext_texture_info iridescence_thickness_texture; /* index -1 */
} qel_material_iridescence;

/* KHR_materials_anisotropy. */
typedef struct qel_material_anisotropy {
    int32_t present;                         /* 0 */
    double anisotropy_strength;              /* [0, 1]; 0 */
    double anisotropy_rotation;              /* radians; 0 */
    qel_ext_texture_info anisotropy_texture; /* index -1 */
} qel_material_anisotropy;

/* KHR_materials_dispersion. */
typedef struct qel_material_dispersion {
    int32_t present;   /* 0 */
    double dispersion; /* >= 0; 0 */
} qel_material_dispersion;

/* KHR_materials_unlit (no members). */
typedef struct qel_material_unlit {
    int32_t present; /* 0 */
} qel_material_unlit;

/* KHR_materials_diffuse_transmission. */
typedef struct qel_material_diffuse_transmission {
    int32_t present;                                         /* 0 */
    double diffuse_transmission_factor;                      /* [0, 1]; 0 */
    qel_ext_texture_info diffuse_transmission_texture;       /* index -1 */
    double diffuse_transmission_color_factor[3];             /* [0, 1] each; 1, 1, 1 */
    qel_ext_texture_info diffuse_transmission_color_texture; /* index -1 */
} qel_material_diffuse_transmission;

/* KHR_materials_pbrSpecularGlossiness (archived, still found in older files). */
typedef struct qel_material_pbr_specular_glossiness {
    int32_t present;                                  /* 0 */
    double diffuse_factor[4];                         /* [0, 1] each; 1, 1, 1, 1 */
    qel_ext_texture_info diffuse_texture;             /* index -1 */
    double specular_factor[3];                        /* [0, 1] each; 1, 1, 1 */
    double glossiness_factor;                         /* [0, 1]; 1 */
    qel_ext_texture_info specular_glossiness_texture; /* index -1 */
} qel_material_pbr_specular_glossiness;

/* KHR_texture_transform of a core texture reference: pass the reference's ext block
 * (material->pbr_metallic_roughness.base_color_texture.ext, normal_texture.ext, ...). */
QEL_API qel_error_code qel_texture_transform_get(const qel_model* model,
                                                 const qel_extras_ext* texture_info_ext,
                                                 qel_error_stack* errors,
                                                 qel_texture_transform* out);
QEL_API qel_error_code qel_texture_transform_set(qel_model* model, const qel_texture_transform* in,
                                                 qel_extension* out);

/* Material extensions: one getter and one setter per extension. */
QEL_API qel_error_code qel_material_emissive_strength_get(const qel_model* model,
                                                          const qel_material* material,
                                                          qel_error_stack* errors,
                                                          qel_material_emissive_strength* out);
QEL_API qel_error_code qel_material_ior_get(const qel_model* model, const qel_material* material,
                                            qel_error_stack* errors, qel_material_ior* out);
QEL_API qel_error_code qel_material_specular_get(const qel_model* model,
                                                 const qel_material* material,
                                                 qel_error_stack* errors,
                                                 qel_material_specular* out);
QEL_API qel_error_code qel_material_transmission_get(const qel_model* model,
                                                     const qel_material* material,
                                                     qel_error_stack* errors,
                                                     qel_material_transmission* out);
QEL_API qel_error_code qel_material_volume_get(const qel_model* model, const qel_material* material,
                                               qel_error_stack* errors, qel_material_volume* out);
QEL_API qel_error_code qel_material_clearcoat_get(const qel_model* model,
                                                  const qel_material* material,
                                                  qel_error_stack* errors,
                                                  qel_material_clearcoat* out);
QEL_API qel_error_code qel_material_sheen_get(const qel_model* model, const qel_material* material,
                                              qel_error_stack* errors, qel_material_sheen* out);
QEL_API qel_error_code qel_material_iridescence_get(const qel_model* model,
                                                    const qel_material* material,
                                                    qel_error_stack* errors,
                                                    qel_material_iridescence* out);
QEL_API qel_error_code qel_material_anisotropy_get(const qel_model* model,
                                                   const qel_material* material,
                                                   qel_error_stack* errors,
                                                   qel_material_anisotropy* out);
QEL_API qel_error_code qel_material_dispersion_get(const qel_model* model,
                                                   const qel_material* material,
                                                   qel_error_stack* errors,
                                                   qel_material_dispersion* out);
QEL_API qel_error_code qel_material_unlit_get(const qel_model* model, const qel_material* material,
                                              qel_error_stack* errors, qel_material_unlit* out);
QEL_API qel_error_code qel_material_diffuse_transmission_get(
    const qel_model* model, const qel_material* material, qel_error_stack* errors,
    qel_material_diffuse_transmission* out);
QEL_API qel_error_code qel_material_pbr_specular_glossiness_get(
    const qel_model* model, const qel_material* material, qel_error_stack* errors,
    qel_material_pbr_specular_glossiness* out);

QEL_API qel_error_code qel_material_emissive_strength_set(qel_model* model,
                                                          const qel_material_emissive_strength* in,
                                                          qel_extension* out);
QEL_API qel_error_code qel_material_ior_set(qel_model* model, const qel_material_ior* in,
                                            qel_extension* out);
QEL_API qel_error_code qel_material_specular_set(qel_model* model, const qel_material_specular* in,
                                                 qel_extension* out);
QEL_API qel_error_code qel_material_transmission_set(qel_model* model,
                                                     const qel_material_transmission* in,
                                                     qel_extension* out);
QEL_API qel_error_code qel_material_volume_set(qel_model* model, const qel_material_volume* in,
                                               qel_extension* out);
QEL_API qel_error_code qel_material_clearcoat_set(qel_model* model,
                                                  const qel_material_clearcoat* in,
                                                  qel_extension* out);
QEL_API qel_error_code qel_material_sheen_set(qel_model* model, const qel_material_sheen* in,
                                              qel_extension* out);
QEL_API qel_error_code qel_material_iridescence_set(qel_model* model,
                                                    const qel_material_iridescence* in,
                                                    qel_extension* out);
QEL_API qel_error_code qel_material_anisotropy_set(qel_model* model,
                                                   const qel_material_anisotropy* in,
                                                   qel_extension* out);
QEL_API qel_error_code qel_material_dispersion_set(qel_model* model,
                                                   const qel_material_dispersion* in,
                                                   qel_extension* out);
QEL_API qel_error_code qel_material_unlit_set(qel_model* model, const qel_material_unlit* in,
                                              qel_extension* out);
QEL_API qel_error_code qel_material_diffuse_transmission_set(
    qel_model* model, const qel_material_diffuse_transmission* in, qel_extension* out);
QEL_API qel_error_code qel_material_pbr_specular_glossiness_set(
    qel_model* model, const qel_material_pbr_specular_glossiness* in, qel_extension* out);

/* KHR_materials_variants, root part: the list of variants. Each entry of `variants` is an
 * object whose name qel_material_variant_name returns. */
typedef struct qel_material_variants {
    int32_t present;           /* 0 */
    const qel_value* variants; /* variant objects in document order; NULL */
    uint32_t variants_count;   /* 0 */
} qel_material_variants;

/* One mapping of a primitive's KHR_materials_variants. */
typedef struct qel_variant_mapping {
    int32_t material;          /* material, checked against the model; -1 when invalid */
    const qel_value* variants; /* variant indices (INT values, each checked); NULL */
    uint32_t variants_count;   /* 0 */
    qel_str name;              /* optional name; empty */
} qel_variant_mapping;

/* The root variant list. Each variant must be an object with a string `name`. */
QEL_API qel_error_code qel_material_variants_get(const qel_model* model, qel_error_stack* errors,
                                                 qel_material_variants* out);
/* Name of variant `index` of a list from qel_material_variants_get; empty when out of range. */
QEL_API qel_str qel_material_variant_name(const qel_material_variants* variants, uint32_t index);
/* Number of mappings of the primitive's KHR_materials_variants (0 when absent or malformed). */
QEL_API uint32_t qel_primitive_variant_mappings_count(const qel_model* model,
                                                      const qel_primitive* primitive);
/* Mapping `index` of the primitive, validated (material, every variant index). An index
 * beyond the mappings: QEL_ERR_INVALID_INDEX with *out cleared (material -1). */
QEL_API qel_error_code qel_primitive_variant_mapping_get(const qel_model* model,
                                                         const qel_primitive* primitive,
                                                         uint32_t index, qel_error_stack* errors,
                                                         qel_variant_mapping* out);
/* The material the primitive uses under variant `variant`: the first valid mapping naming
 * it, else primitive->material (which may be -1). A variant outside the root list:
 * QEL_ERR_INVALID_INDEX. */
QEL_API qel_error_code qel_primitive_variant_material(const qel_model* model,
                                                      const qel_primitive* primitive,
                                                      uint32_t variant, qel_error_stack* errors,
                                                      int32_t* out_material);
/* Builds the root entry from `count` NUL-terminated names (NULL names are written as ""). */
QEL_API qel_error_code qel_material_variants_set(qel_model* model, const char* const* names,
                                                 uint32_t count, qel_extension* out);
/* Builds a primitive entry from `count` mappings (their variants arrays hold INT values). */
QEL_API qel_error_code qel_primitive_variants_set(qel_model* model,
                                                  const qel_variant_mapping* mappings,
                                                  uint32_t count, qel_extension* out);

/* EXT_mesh_gpu_instancing of a node. `attributes` lists every attribute as given (values are
 * INT accessor indices, each checked); the three standard ones are also broken out. */
typedef struct qel_mesh_gpu_instancing {
    int32_t present;               /* 0 */
    int32_t translation;           /* accessor of TRANSLATION; -1 */
    int32_t rotation;              /* accessor of ROTATION; -1 */
    int32_t scale;                 /* accessor of SCALE; -1 */
    const qel_kv_pair* attributes; /* all attributes in document order; NULL */
    uint32_t attributes_count;     /* 0 */
} qel_mesh_gpu_instancing;

QEL_API qel_error_code qel_node_gpu_instancing_get(const qel_model* model, const qel_node* node,
                                                   qel_error_stack* errors,
                                                   qel_mesh_gpu_instancing* out);
/* Builds the entry from `count` attribute name / accessor pairs. */
QEL_API qel_error_code qel_node_gpu_instancing_set(qel_model* model,
                                                   const qel_str_int_pair* attributes,
                                                   uint32_t count, qel_extension* out);

/* Alternative image sources of a texture (each an image index, checked; -1 when absent). */
typedef struct qel_texture_sources {
    int32_t basisu; /* KHR_texture_basisu (KTX2); -1 */
    int32_t webp;   /* EXT_texture_webp; -1 */
    int32_t avif;   /* EXT_texture_avif; -1 */
    int32_t dds;    /* MSFT_texture_dds; -1 */
} qel_texture_sources;

QEL_API qel_error_code qel_texture_sources_get(const qel_model* model, const qel_texture* texture,
                                               qel_error_stack* errors, qel_texture_sources* out);
/* Builds the entry `extension` ("KHR_texture_basisu", "EXT_texture_webp", "EXT_texture_avif"
 * or "MSFT_texture_dds"; another name: QEL_ERR_INVALID_VALUE) naming image `source`. */
QEL_API qel_error_code qel_texture_source_set(qel_model* model, const char* extension,
                                              int32_t source, qel_extension* out);

/* Mode and filter of a meshopt-compressed buffer view. */
typedef enum qel_meshopt_mode {
    QEL_MESHOPT_ATTRIBUTES = 0, /* "ATTRIBUTES" */
    QEL_MESHOPT_TRIANGLES = 1,  /* "TRIANGLES" */
    QEL_MESHOPT_INDICES = 2     /* "INDICES" */
} qel_meshopt_mode;
typedef enum qel_meshopt_filter {
    QEL_MESHOPT_FILTER_NONE = 0,        /* "NONE" (default) */
    QEL_MESHOPT_FILTER_OCTAHEDRAL = 1,  /* "OCTAHEDRAL" */
    QEL_MESHOPT_FILTER_QUATERNION = 2,  /* "QUATERNION" */
    QEL_MESHOPT_FILTER_EXPONENTIAL = 3, /* "EXPONENTIAL" */
    QEL_MESHOPT_FILTER_COLOR = 4        /* "COLOR" (KHR_meshopt_compression only) */
} qel_meshopt_filter;

/* EXT_meshopt_compression / KHR_meshopt_compression of a buffer view (KHR wins when a view
 * carries both). The compressed bytes are buffer[byte_offset, +byte_length); they decode into
 * count * byte_stride bytes that stand for the view's own range. */
typedef struct qel_meshopt_compression {
    int32_t present;      /* 0 */
    int32_t khr;          /* 1 for KHR_meshopt_compression, 0 for EXT_meshopt_compression */
    int32_t buffer;       /* buffer of the compressed bytes, checked; -1 */
    uint64_t byte_offset; /* 0 */
    uint64_t byte_length; /* required, >= 1; 0 */
    uint32_t byte_stride; /* required, 2..256; 0 */
    uint64_t count;       /* required, >= 1; 0 */
    int32_t mode;         /* qel_meshopt_mode, required; 0 */
    int32_t filter;       /* qel_meshopt_filter; NONE */
} qel_meshopt_compression;

QEL_API qel_error_code qel_buffer_view_meshopt_get(const qel_model* model,
                                                   const qel_buffer_view* view,
                                                   qel_error_stack* errors,
                                                   qel_meshopt_compression* out);
/* 1 when the buffer is a meshopt fallback buffer (`fallback` true in either extension). */
QEL_API int32_t qel_buffer_is_meshopt_fallback(const qel_model* model, const qel_buffer* buffer);
/* Builds the entry (KHR_ or EXT_meshopt_compression after in->khr). */
QEL_API qel_error_code qel_buffer_view_meshopt_set(qel_model* model,
                                                   const qel_meshopt_compression* in,
                                                   qel_extension* out);

/* KHR_draco_mesh_compression of a primitive: the compressed bytes and the Draco attribute id
 * of each glTF attribute (INT values, each checked to be in 0 .. 2^31 - 1). */
typedef struct qel_draco_compression {
    int32_t present;               /* 0 */
    int32_t buffer_view;           /* required, checked; -1 */
    const qel_kv_pair* attributes; /* attribute name to Draco id, in document order; NULL */
    uint32_t attributes_count;     /* 0 */
} qel_draco_compression;

QEL_API qel_error_code qel_primitive_draco_get(const qel_model* model,
                                               const qel_primitive* primitive,
                                               qel_error_stack* errors, qel_draco_compression* out);
/* Builds the entry from the buffer view and `count` attribute name / Draco id pairs. */
QEL_API qel_error_code qel_primitive_draco_set(qel_model* model, int32_t buffer_view,
                                               const qel_str_int_pair* attributes, uint32_t count,
                                               qel_extension* out);

/* Memory for add-ons that extend a model (the qel_decode add-on puts decoded bytes here):
 * size bytes, 8-aligned, uninitialised, from the model's arena (created with default limits
 * when the model has none), counted against its memory budget and released by
 * qel_model_free. NULL when model is NULL, size is 0 or the arena refuses. One thread at a
 * time per model. */
QEL_API void* qel_model_alloc(qel_model* model, uint64_t size);

/* Appends one ERROR entry with `code`, `message` and `json_path` (may be NULL) stored as
 * given (not copied: static texts, or texts in qel_model_alloc memory) and byte offset -1.
 * NULL errors or message: nothing recorded. For add-ons reporting like the library. */
QEL_API void qel_errors_record(qel_error_stack* errors, qel_error_code code, const char* message,
                               const char* json_path);

/* The element's extension entry named `name` (NUL-terminated), or NULL. */
QEL_API const qel_extension* qel_extension_find(const qel_extras_ext* ext, const char* name);

/* Required extensions. qel serves an extension when it types it (the ones above,
 * KHR_lights_punctual, KHR_audio, MSFT_lod) or reads it through the plain records
 * (KHR_mesh_quantization: the accessor readers normalise quantized attributes), and counts
 * the compression extensions (EXT_/KHR_meshopt_compression, KHR_draco_mesh_compression) as
 * served because the qel_decode add-on decodes them, unless flags has
 * QEL_REQUIRE_NO_DECODING. */
#define QEL_REQUIRE_NO_DECODING 2u

/* Writes the model's extensionsRequired entries that qel cannot serve, in document order, to
 * out[0 .. out_cap - 1] (out may be NULL with out_cap 0) and returns how many there are in
 * all (an entry given twice is listed twice). NULL model: 0. Pure; thread-safe; freestanding. The
 * parse option require_supported_extensions runs the same test (its value is the flags: 1, or 2 for
 * QEL_REQUIRE_NO_DECODING) right after reading extensionsRequired, records one entry per name
 * ("Required extension not supported: NAME", code QEL_ERR_INVALID_VALUE, path
 * "/extensionsRequired") and ends the parse with QEL_ERR_INVALID_VALUE. */
QEL_API uint32_t qel_unsupported_required_extensions(const qel_model* model, uint32_t flags,
                                                     qel_str* out, uint32_t out_cap);
/* 1 when qel serves the extension `name` under flags (see above), else 0. */
QEL_API int32_t qel_extension_is_supported(qel_str name, uint32_t flags);

/* KHR_audio's document-level elements in the streaming writer: each source or emitter is
 * appended to the root's extensions.KHR_audio.sources or .emitters (in the same
 * "extensions" member as the lights), converted at once like every qel_writer_add_*
 * element and with the same results. A scene's emitter list and a node's emitter are
 * written by qel_writer_add_scene and qel_writer_add_node. qel_write_to_memory writes a
 * model's audio_sources and audio_emitters the same way when the model's own extensions
 * hold no KHR_audio entry (a parsed document's audio is written from that entry), and a
 * scene's audio_emitters when the scene's hold none. */
QEL_API qel_error_code qel_writer_add_audio_source(qel_writer* w, const qel_audio_source* item);
QEL_API qel_error_code qel_writer_add_audio_emitter(qel_writer* w, const qel_audio_emitter* item);

/* ======================================================================================
 * Model validation: the glTF rules beyond references and byte ranges
 * ====================================================================================== */

/* The validation pass checks a model against the glTF 2.0 standard's rules beyond what
 * parsing checks: accessor formats per attribute semantic, min/max equal to the data,
 * indices, morph targets, byte strides, animation samplers and channels, skins, the node
 * hierarchy, cameras, materials, samplers, image MIME types and signatures, extension
 * declarations, unused objects. Each finding carries the Khronos glTF-Validator's issue
 * code and severity, so reports can be compared with (and replace) that validator's.
 * The pass only reads the model: parsed or assembled by the application, with any values
 * in its records (indices out of range, counts larger than the data) and reads buffer
 * bytes only inside buffer.data. */

/* One finding of the validation pass. */
typedef struct qel_validation_issue {
    const char* code;      /* Khronos validator issue code, static ("ACCESSOR_MIN_MISMATCH") */
    qel_severity severity; /* ERROR, WARNING or INFO, as that validator ranks the code */
    const char* message;   /* NUL-terminated explanation, owned by the report */
    const char* pointer;   /* JSON pointer with indices ("/accessors/3/min/0"), owned by the
                              report; "" for the document as a whole */
} qel_validation_issue;

/* Caller-owned list of findings. Zero-filled storage is a valid empty report. */
typedef struct qel_validation_report {
    qel_validation_issue* issues; /* in the order found; NULL until the first one */
    uint32_t count;               /* number of issues */
    uint32_t capacity;            /* room in `issues` */
    uint32_t num_errors;          /* issues of severity ERROR */
    uint32_t num_warnings;        /* issues of severity WARNING */
    uint32_t num_infos;           /* issues of severity INFO */
    uint32_t truncated;           /* findings not kept (max_issues reached or no memory) */
    void* text_;                  /* private: the blocks holding messages and pointers */
} qel_validation_report;

/* Options of the validation pass; fill with qel_validate_options_init, then adjust. */
typedef struct qel_validate_options {
    uint32_t max_issues;        /* findings kept at most; 0: no limit; default 10000 */
    int32_t check_data;         /* read accessor and image bytes (min/max, indices, weights,
                                   animation times, signatures); default 1 */
    int32_t include_infos;      /* also report INFO findings (unused objects ...); default 1 */
    qel_read_file_fn read_file; /* reads external image files for the signature checks
                                   (NULL: external images are not read) */
    qel_free_file_fn free_file; /* hands back what read_file returned; may be NULL */
    void* fs_user_data;         /* last argument of read_file and free_file */
    const char* base_dir;       /* directory external URIs are resolved against */
    uint32_t base_dir_len;      /* its length; 0: URIs are used as they are */
} qel_validate_options;

/* Sets every field to zero, then max_issues 10000, check_data 1 and include_infos 1. NULL
 * is ignored. */
QEL_API void qel_validate_options_init(qel_validate_options* options);

/* Zeroes every field. NULL is ignored. */
QEL_API void qel_validation_report_init(qel_validation_report* report);

/* Releases the issue array and every message and pointer text, and zeroes the report,
 * which may then be reused. NULL is ignored. */
QEL_API void qel_validation_report_free(qel_validation_report* report);

/* Runs the validation pass over model and appends its findings to report (options NULL:
 * defaults). Memory: the report's issues and texts, and scratch arrays proportional to the
 * model's element counts, all from the heap of the build configuration; nothing of the
 * model is allocated or changed. Returns QEL_OK when no ERROR finding was made,
 * QEL_ERR_INVALID_VALUE when at least one was (or model or report is NULL), and
 * QEL_ERR_OUT_OF_MEMORY when scratch memory could not be had (the report then holds what
 * was found before). Thread-safe on separate reports over a finished model. */
QEL_API qel_error_code qel_validate_model(const qel_model* model, qel_validation_report* report,
                                          const qel_validate_options* options);

/* Number of issue codes the pass can report, and code `index` of them (NULL past the end)
 * with its severity: the vocabulary of the report, for tools and documentation. */
QEL_API uint32_t qel_validation_code_count(void);
QEL_API const char* qel_validation_code_name(uint32_t index, qel_severity* severity);

#ifdef __cplusplus
}
#endif

#endif /* QEL_H */
