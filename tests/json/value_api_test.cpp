// The value tree API: initialisers, take/copy semantics, lookups, growth.
#include <gtest/gtest.h>

#include "json_test_util.h"

namespace {

// Goes over the whole record, kind field and padding included, not just the union. It thus holds
// only for a record that was cleared as a block.
bool all_payload_zero(const qeljson_value& v) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(&v);
    for (size_t i = 0; i < sizeof v; ++i) {
        if (p[i] != 0) return false;
    }
    return true;
}

// Frees the object when the scope ends, also when an ASSERT leaves the test early. It must not be
// copied, since both destructors would then release the same members.
struct Tree {
    qeljson_value v;
    Tree() { qeljson_value_init_object(&v); }
    ~Tree() { qeljson_value_free(&v); }
};

// ASSERT_EQ needs a function returning void, and on failure it leaves only this helper; the
// calling test goes on. The integer holds no heap block, so x needs no release either way.
void set_int(qeljson_value* obj, const char* key, int64_t n) {
    qeljson_value x;
    qeljson_value_init_int(&x, n);
    ASSERT_EQ(qeljson_object_set_take(obj, key, &x), 1);
}

TEST(JSON_SUITE(ValueApi), LookupsOnWrongKindsAndAbsentValues) {
    qeljson_value arr, str;
    qeljson_value_init_array(&arr);
    ASSERT_EQ(qeljson_value_init_string(&str, "x"), 1);
    // The same three lookups run on no value, an array and a string: the answer is null or a size
    // of 0, so callers may query without checking the kind first.
    for (const qeljson_value* v :
         {static_cast<const qeljson_value*>(nullptr), static_cast<const qeljson_value*>(&arr),
          static_cast<const qeljson_value*>(&str)}) {
        EXPECT_EQ(qeljson_object_get(v, "a"), nullptr);
        EXPECT_EQ(qeljson_object_size(v), 0u);
        EXPECT_EQ(qeljson_object_at(v, 0), nullptr);
    }
    EXPECT_EQ(qeljson_array_size(&str), 0u);
    EXPECT_EQ(qeljson_array_size(nullptr), 0u);
    EXPECT_EQ(qeljson_array_get(&arr, 0), nullptr); // index equal to the count
    qeljson_value one;
    qeljson_value_init_int(&one, 1);
    ASSERT_EQ(qeljson_array_append_take(&arr, &one), 1);
    EXPECT_NE(qeljson_array_get(&arr, 0), nullptr);
    EXPECT_EQ(qeljson_array_get(&arr, 1), nullptr);
    qeljson_value_free(&arr);
    qeljson_value_free(&str);
}

TEST(JSON_SUITE(ValueApi), SettingAnExistingKeyReplacesInPlace) {
    Tree t;
    set_int(&t.v, "a", 1);
    set_int(&t.v, "b", 2);
    set_int(&t.v, "a", 3);
    // Three sets with two distinct keys leave two members. The second set of "a" changes the value
    // where it stands, so the order remains a, b.
    ASSERT_EQ(qeljson_object_size(&t.v), 2u);
    EXPECT_EQ(std::string(qeljson_object_at(&t.v, 0)->key), "a");
    EXPECT_EQ(qeljson_object_at(&t.v, 0)->value->u.integer, 3);
    EXPECT_EQ(std::string(qeljson_object_at(&t.v, 1)->key), "b");
}

TEST(JSON_SUITE(ValueApi), KeysMatchByExactBytesAndLength) {
    Tree t;
    qeljson_value x, y;
    qeljson_value_init_int(&x, 1);
    qeljson_value_init_int(&y, 2);
    ASSERT_EQ(qeljson_object_set_take_n(&t.v, "a", 1, &x), 1);
    // The explicit length 2 makes the zero byte part of the key. Through the call without a length
    // it would end at the zero and replace the first member.
    ASSERT_EQ(qeljson_object_set_take_n(&t.v, "a\0", 2, &y), 1);
    EXPECT_EQ(qeljson_object_size(&t.v), 2u);
    EXPECT_EQ(qeljson_object_get_n(&t.v, "a\0", 2)->u.integer, 2);
    EXPECT_EQ(qeljson_object_get(&t.v, "a")->u.integer, 1); // cannot reach past the zero
    EXPECT_EQ(qeljson_object_get_n(&t.v, "A", 1), nullptr); // no case folding
    EXPECT_EQ(qeljson_object_get(&t.v, nullptr), nullptr);
}

TEST(JSON_SUITE(ValueApi), TakeEmptiesTheSourceOnlyOnSuccess) {
    Tree t;
    qeljson_value s;
    ASSERT_EQ(qeljson_value_init_string(&s, "payload"), 1);
    qeljson_value not_array;
    qeljson_value_init_int(&not_array, 7);
    // A failed take leaves the source with its owner. The next three attempts, on a wrong target
    // kind or a null key, use the same string to show that it survives each refusal.
    EXPECT_EQ(qeljson_array_append_take(&not_array, &s), 0);
    EXPECT_EQ(s.type, QELJSON_STRING);
    EXPECT_EQ(std::string(s.u.string.ptr), "payload");
    EXPECT_EQ(qeljson_object_set_take(&t.v, nullptr, &s), 0);
    EXPECT_EQ(qeljson_object_set_take_n(&not_array, "k", 1, &s), 0);
    EXPECT_EQ(s.type, QELJSON_STRING);
    ASSERT_EQ(qeljson_object_set_take(&t.v, "k", &s), 1);
    // After success the source is cleared and the text belongs to the tree, whose destructor frees
    // it. That is why s has no release of its own at the end.
    EXPECT_TRUE(all_payload_zero(s));
    EXPECT_EQ(std::string(qeljson_object_get(&t.v, "k")->u.string.ptr), "payload");
}

TEST(JSON_SUITE(ValueApi), InitialisersNormalise) {
    qeljson_value v;
    qeljson_value_init_bool(&v, 5);
    EXPECT_EQ(v.u.boolean, 1);
    // Overwriting v without a release is fine here because a boolean owns nothing; the strings
    // below are freed before each reuse, as an initialiser does not look at the old content.
    ASSERT_EQ(qeljson_value_init_string(&v, nullptr), 1);
    EXPECT_EQ(v.type, QELJSON_STRING);
    EXPECT_EQ(v.u.string.len, 0u);
    // An empty string made this way still has a block holding the terminator, so its pointer can
    // be read as C text. The reader's empty strings may lack one.
    ASSERT_NE(v.u.string.ptr, nullptr);
    EXPECT_EQ(v.u.string.ptr[0], '\0');
    qeljson_value_free(&v);
    ASSERT_EQ(qeljson_value_init_string_n(&v, nullptr, 99), 1); // absent text: empty
    EXPECT_EQ(v.u.string.len, 0u);
    qeljson_value_free(&v);
    ASSERT_EQ(qeljson_value_init_string_n(&v, "a\0b", 3), 1);
    EXPECT_EQ(v.u.string.len, 3u);
    // Compares four bytes for a length of three: the last one is the terminator that the
    // initialiser adds beyond the counted text.
    EXPECT_EQ(std::memcmp(v.u.string.ptr, "a\0b\0", 4), 0);
    qeljson_value_free(&v);
    qeljson_value_init_null(nullptr); // ignored
}

TEST(JSON_SUITE(ValueApi), CopyCollapsesDuplicateKeysToTheLastValue) {
    Parsed p("{\"k\":1,\"j\":0,\"k\":2}");
    ASSERT_EQ(p.ok, 1);
    // The reader keeps each member as it came, repeated keys included; folding happens only on
    // copying.
    EXPECT_EQ(qeljson_object_size(&p.value), 3u);
    EXPECT_EQ(qeljson_object_get(&p.value, "k")->u.integer, 1); // first wins on lookup
    qeljson_value copy;
    ASSERT_EQ(qeljson_value_copy(&copy, &p.value), 1);
    // The copy behaves as if the members were set one after another: k=1, j=0, then k=2 into the
    // first slot. A lookup of "k" thus gives 1 in the original and 2 in the copy, so copying such
    // an object changes what callers see.
    ASSERT_EQ(qeljson_object_size(&copy), 2u);
    EXPECT_EQ(std::string(qeljson_object_at(&copy, 0)->key), "k");
    EXPECT_EQ(qeljson_object_at(&copy, 0)->value->u.integer, 2);
    EXPECT_EQ(std::string(qeljson_object_at(&copy, 1)->key), "j");
    qeljson_value_free(&copy);
}

TEST(JSON_SUITE(ValueApi), CopyIsDeepAndRejectsUnknownKinds) {
    Parsed p("{\"a\":[1,\"two\",{\"\":null}],\"b\":\"\"}");
    ASSERT_EQ(p.ok, 1);
    qeljson_value copy;
    ASSERT_EQ(qeljson_value_copy(&copy, &p.value), 1);
    // The source has no blanks and no repeated keys, so the compact text of the copy must equal it
    // byte for byte.
    EXPECT_EQ(stringify(&copy), p.text);
    const qeljson_value* b = qeljson_object_get(&copy, "b");
    ASSERT_NE(b->u.string.ptr, nullptr); // a blockless empty string gets its block
    // Different item blocks show that the copy shares no array storage with the source, so each
    // tree can be freed on its own.
    EXPECT_NE(qeljson_object_get(&copy, "a")->u.array.items,
              qeljson_object_get(&p.value, "a")->u.array.items);
    qeljson_value_free(&copy);

    qeljson_value bad;
    qeljson_value_init_null(&bad);
    bad.type = static_cast<qeljson_type>(7);
    EXPECT_EQ(qeljson_value_copy(&copy, &bad), 0);
    // The destination is set to null even on failure, so the caller has nothing to release and may
    // use it again. An absent source, by contrast, counts as null and succeeds.
    EXPECT_EQ(copy.type, QELJSON_NULL);
    EXPECT_EQ(qeljson_value_copy(&copy, nullptr), 1);
    EXPECT_EQ(copy.type, QELJSON_NULL);
}

TEST(JSON_SUITE(ValueApi), KindsOutsideTheEnumerationFailWithoutUndefinedBehaviour) {
    // A hand-built record may carry any integer in its kind field. Stored through its
    // bytes: assigning such a code to the enum type would itself be undefined.
    for (int32_t code : {7, 8, 255, -1, INT32_MAX}) {
        SCOPED_TRACE(code);
        qeljson_value bad;
        qeljson_value_init_null(&bad);
        std::memcpy(&bad.type, &code, sizeof code);
        qeljson_value copy;
        EXPECT_EQ(qeljson_value_copy(&copy, &bad), 0);
        EXPECT_EQ(qeljson_array_size(&bad), 0u);
        EXPECT_EQ(qeljson_object_size(&bad), 0u);
        EXPECT_EQ(qeljson_object_get(&bad, "k"), nullptr);
        // Starts from a value that no successful call would leave here, though the check that
        // failure resets the length is made in the writer's tests.
        size_t len = 99;
        EXPECT_EQ(qeljson_stringify(&bad, &len), nullptr);
        qeljson_value item;
        qeljson_value_init_int(&item, 1);
        EXPECT_EQ(qeljson_array_append_take(&bad, &item), 0);
        // Nested inside a valid tree the same holds.
        qeljson_value arr;
        qeljson_value_init_array(&arr);
        qeljson_value inner;
        qeljson_value_init_null(&inner);
        // The item is appended while its kind is still valid and altered afterwards in the array's
        // own storage, which puts an unknown kind inside a tree that was otherwise built through
        // the API.
        ASSERT_EQ(qeljson_array_append_take(&arr, &inner), 1);
        std::memcpy(&arr.u.array.items[0].type, &code, sizeof code);
        EXPECT_EQ(qeljson_stringify(&arr, &len), nullptr);
        // Here the copy fails below the root, when the new array may already exist. The test does
        // not free copy afterwards, so the function must release its partial work itself.
        EXPECT_EQ(qeljson_value_copy(&copy, &arr), 0);
        qeljson_value_free(&arr);
        qeljson_value_free(&bad);
        // Releasing a record of unknown kind leaves it as null, the same state as after releasing
        // a known one.
        EXPECT_EQ(bad.type, QELJSON_NULL);
    }
}

TEST(JSON_SUITE(ValueApi), ReleaseIsHarmlessOnNullAbsentAndRepeated) {
    qeljson_value v;
    qeljson_value_init_null(&v);
    qeljson_value_free(&v);
    qeljson_value_free(nullptr);
    Parsed p("[[1],{\"x\":\"y\"}]");
    ASSERT_EQ(p.ok, 1);
    qeljson_value_free(&p.value);
    // The release clears the root record as well as the blocks below it. The second call then
    // finds a null value and has nothing left to free.
    EXPECT_TRUE(all_payload_zero(p.value));
    qeljson_value_free(&p.value);
}

TEST(JSON_SUITE(ValueApi), ArrayItemsStayContiguousAndMemberPointersStable) {
    qeljson_value arr;
    qeljson_value_init_array(&arr);
    for (int i = 0; i < 100; ++i) {
        qeljson_value x;
        qeljson_value_init_int(&x, i);
        // A hundred appends force the item block to grow several times. Items are stored by value
        // in that block, so a pointer to one may go stale on growth, unlike the member pointer
        // checked below.
        ASSERT_EQ(qeljson_array_append_copy(&arr, &x), 1);
    }
    ASSERT_EQ(qeljson_array_size(&arr), 100u);
    for (size_t i = 0; i < 100; ++i)
        EXPECT_EQ(arr.u.array.items[i].u.integer, static_cast<int64_t>(i));
    qeljson_value_free(&arr);

    Tree t;
    set_int(&t.v, "keep", 42);
    // An object entry holds a pointer to its value, so the entry table can move while the value
    // stays put. Fifty further members make the table grow while this pointer is held.
    qeljson_value* keep = qeljson_object_get_mut(&t.v, "keep");
    for (int i = 0; i < 50; ++i)
        set_int(&t.v, ("k" + std::to_string(i)).c_str(), i);
    EXPECT_EQ(qeljson_object_get_mut(&t.v, "keep"), keep);
    EXPECT_EQ(keep->u.integer, 42);
}

TEST(JSON_SUITE(ValueApi), TakingAMemberIntoItsOwnPlaceOrAnItemIntoItsArray) {
    Parsed p("{\"a\":{\"b\":[1,2]}}");
    ASSERT_EQ(p.ok, 1);
    // Both the replaced value and its replacement hang from this member. The set must move [1,2]
    // out before it frees the old object, or it would store a value whose items are already
    // released.
    qeljson_value* a = qeljson_object_get_mut(&p.value, "a");
    // The new value lies inside the member it replaces.
    ASSERT_EQ(qeljson_object_set_take(&p.value, "a", qeljson_object_get_mut(a, "b")), 1);
    EXPECT_EQ(stringify(&p.value), "{\"a\":[1,2]}");
    qeljson_value* arr = qeljson_object_get_mut(&p.value, "a");
    // The source lies in the block that the append may have to enlarge, so its content has to be
    // taken before the block moves. Slot 0 is left as null and the 1 goes to the end: [1,2]
    // becomes [null,2,1].
    ASSERT_EQ(qeljson_array_append_take(arr, &arr->u.array.items[0]), 1);
    EXPECT_EQ(stringify(&p.value), "{\"a\":[null,2,1]}");
}

TEST(JSON_SUITE(ValueApi), GrowthRuleOfReserveBytes) {
    void* block = nullptr;
    size_t cap = 0;
    // The second argument is the element size and the third the number of elements needed.
    // Capacity counts elements, starts at 8 and doubles until it suffices: 8 needs no growth, 9
    // gives 16, and 100 passes 32 and 64 to reach 128.
    ASSERT_EQ(qeljson__reserve_bytes(&block, 4, 1, &cap), 1);
    EXPECT_EQ(cap, 8u);
    ASSERT_EQ(qeljson__reserve_bytes(&block, 4, 8, &cap), 1);
    EXPECT_EQ(cap, 8u);
    ASSERT_EQ(qeljson__reserve_bytes(&block, 4, 9, &cap), 1);
    EXPECT_EQ(cap, 16u);
    ASSERT_EQ(qeljson__reserve_bytes(&block, 4, 100, &cap), 1);
    EXPECT_EQ(cap, 128u);
    // A size that would overflow is refused and leaves the block alone.
    EXPECT_EQ(qeljson__reserve_bytes(&block, 16, SIZE_MAX / 8, &cap), 0);
    EXPECT_EQ(cap, 128u);
    qeljson__free(block);
}

TEST(JSON_SUITE(ValueApi), ByteFallbacksMatchThePlatformRoutines) {
    // The third byte decides, c before d, although the fourth bytes are ordered the other way; a
    // comparison that went on past the first difference would get the sign wrong.
    const char a[] = "abc\xff";
    const char b[] = "abd\x01";
    EXPECT_LT(qeljson__memcmp_fallback(a, b, 4), 0);
    EXPECT_GT(qeljson__memcmp_fallback("\xff", "\x01", 1), 0); // bytes compared unsigned
    EXPECT_EQ(qeljson__memcmp_fallback(a, a, 4), 0);
    EXPECT_EQ(qeljson__strlen_fallback("hello"), 5u);
    char buf[8];
    qeljson__memset_fallback(buf, 'x', 8);
    // The buffer is filled to its last byte and has no terminator, so the length must be given.
    // The copy below then changes five bytes and must leave the last three as x.
    EXPECT_EQ(std::string(buf, 8), "xxxxxxxx");
    qeljson__memcpy_fallback(buf, "12345", 5);
    EXPECT_EQ(std::string(buf, 8), "12345xxx");
}

} // namespace

namespace {

// Gathered members joined at once give exactly the object that setting them one by one
// gives: the first position and the last value of a repeated key, members already in the
// object included. Both folding paths (pairwise below 16 members, sorted from 16 on).
TEST(JSON_SUITE(GatheredMembers), FoldLikeSuccessiveSets) {
    // The set holds an empty key, keys that begin with another key, one with an inner zero byte
    // and several of equal length, so ordering by length alone or by C string rules would merge or
    // misplace some.
    const char* keys[] = {"a", "", "bb", "a\0z", "k3", "b", "x", "ab", "ba"};
    const size_t key_lens[] = {1, 0, 2, 3, 2, 1, 1, 2, 2};
    // Declared outside the loops, so each size continues the same sequence and gets other keys,
    // while the fixed start keeps runs repeatable.
    uint32_t seed = 12345;
    // The sizes lie on both sides of the switch at 16. From ten members on, nine keys make repeats
    // certain.
    for (size_t n : {0, 1, 2, 5, 15, 16, 17, 200, 5000}) {
        for (int preexisting = 0; preexisting < 2; ++preexisting) {
            SCOPED_TRACE(std::to_string(n) + (preexisting ? " after two members" : ""));
            qeljson_value expected, actual;
            qeljson_value_init_object(&expected);
            qeljson_value_init_object(&actual);
            if (preexisting) {
                // "k3" is also among the drawn keys and may be replaced, while "zz" is not and
                // must stay as it is. Their values are strings, so a replacement by a gathered
                // integer shows in the text.
                for (const char* k : {"k3", "zz"}) {
                    qeljson_value a, b;
                    qeljson_value_init_string(&a, k);
                    qeljson_value_init_string(&b, k);
                    ASSERT_EQ(qeljson_object_set_take(&expected, k, &a), 1);
                    ASSERT_EQ(qeljson_object_set_take(&actual, k, &b), 1);
                }
            }
            qeljson__members members;
            qeljson__members_init(&members);
            for (size_t i = 0; i < n; ++i) {
                // The unsigned arithmetic wraps at 32 bits by definition. The upper half is used
                // for the choice because the low bits of such a generator repeat after short
                // periods.
                seed = seed * 1103515245u + 12345u;
                const size_t k = (seed >> 16) % 9;
                qeljson_value a, b;
                // The running number serves as the value, so the text shows which of several equal
                // keys won: it must be the one added last.
                qeljson_value_init_int(&a, static_cast<int64_t>(i));
                qeljson_value_init_int(&b, static_cast<int64_t>(i));
                ASSERT_EQ(qeljson_object_set_take_n(&expected, keys[k], key_lens[k], &a), 1);
                ASSERT_EQ(qeljson__members_add(&members, keys[k], key_lens[k], &b), 1);
                EXPECT_EQ(b.type, QELJSON_NULL); // taken
            }
            ASSERT_EQ(qeljson__members_finish(&members, &actual), 1);
            EXPECT_EQ(members.count, 0u);
            // Comparing text checks order as well as content, and since the writer prints repeated
            // keys as stored, a duplicate left unfolded would show.
            EXPECT_EQ(stringify(&actual), stringify(&expected));
            qeljson_value_free(&expected);
            qeljson_value_free(&actual);
        }
    }
    // A gatherer released without an object frees what it holds; finishing into a value
    // that is not an object fails and empties it too.
    qeljson__members members;
    qeljson__members_init(&members);
    qeljson_value v;
    qeljson_value_init_int(&v, 1);
    ASSERT_EQ(qeljson__members_add(&members, "k", 1, &v), 1);
    qeljson__members_release(&members);
    EXPECT_EQ(members.count, 0u);
    qeljson_value_init_int(&v, 2);
    ASSERT_EQ(qeljson__members_add(&members, nullptr, 5, &v), 1); // NULL key: ""
    EXPECT_EQ(members.items[0].key_len, 0u);
    qeljson_value not_object;
    qeljson_value_init_array(&not_object);
    // Unlike a failed take, a failed finish does not leave the gathered values with the caller:
    // they are released and the gatherer is empty, so no release call follows.
    EXPECT_EQ(qeljson__members_finish(&members, &not_object), 0);
    EXPECT_EQ(members.count, 0u);
}

} // namespace
