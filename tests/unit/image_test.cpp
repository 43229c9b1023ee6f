// Images of values: the escapes, the abbreviations of outimage, the complete strings of
// getimage, the names of standard csets, serial-number naming and variables.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cnv.h"
#include "errmsg.h"
#include "ralc.h"
#include "rmisc.h"
#include "test_regions.h"

namespace {

// The explicit length keeps zero bytes inside the string. The one-argument form below measures
// with strlen and would stop at the first of them.
descrip str(const char *s, size_t n) {
    return mk_str(static_cast<word>(n), s);
}
descrip str(const char *s) {
    return str(s, strlen(s));
}
// Takes the length from dword rather than looking for a terminator, so zero bytes in the string
// are kept.
std::string text(const descrip &d) {
    return std::string(d.vword.sptr, static_cast<size_t>(d.dword));
}

// What outimage writes for *d at nesting level noimage.
std::string out(descrip d, int noimage = 0) {
    // open_memstream allocates buf, and buf and len are only settled once the stream is flushed or
    // closed. So fclose must come before the copy into s, and free after it.
    char *buf = nullptr;
    size_t len = 0;
    FILE *f = open_memstream(&buf, &len);
    outimage(f, &d, noimage);
    fclose(f);
    std::string s(buf, len);
    free(buf);
    return s;
}

// The string getimage makes of d.
std::string image(descrip d) {
    // Expects success, so it suits only values that have an image string. Values that getimage
    // rejects are tested by calling it directly.
    descrip r;
    EXPECT_EQ(getimage(&d, &r), RC_OK);
    return text(r);
}

// Sets one bit per member: the high bits of the character choose the 32-bit word, the low five the
// bit. '0' is 48, which gives word 1, bit 16. Reading as unsigned char keeps "\xff" at 255 (word
// 7, bit 31) instead of a negative index. Repeated members do no harm.
descrip cset_of(const std::string &members) {
    b_cset *cs = alccset();
    for (unsigned char c : members)
        cs->bits[c >> 5] |= 1u << (c & 31);
    return mk_block(DW_CSET, as_block(cs));
}

// Refers to cs in place, so cs must outlive the descriptor.
descrip cset_desc(b_cset &cs) {
    return mk_block(DW_CSET, as_block(&cs));
}

// A list of the integers vals, in one element block whose slots wrap around at `first`.
descrip int_list(std::initializer_list<word> vals, word first = 0) {
    // Value i goes to slot (first + i) % nslots. If nslots is 10, for instance, ten values from
    // first = 4 fill slots 4 to 9 and then 0 to 3. The block never has fewer than MINLISTSLOTS
    // slots, even for an empty list.
    word n = static_cast<word>(vals.size());
    b_list *lp = alclist(n);
    word nslots = n < MINLISTSLOTS ? MINLISTSLOTS : n;
    b_lelem *le = alclstb(nslots, first, n);
    word i = 0;
    for (word v : vals)
        le->lslots[(first + i++) % nslots] = mk_int(v);
    lp->listhead = lp->listtail = as_block(le);
    return mk_block(DW_LIST, as_block(lp));
}

// The digits must be too large for a plain integer; otherwise the check of DW_LARGEINT fails.
descrip large(const char *digits) {
    descrip s = str(digits), d;
    EXPECT_TRUE(cnv_eint(&s, &d));
    EXPECT_EQ(d.dword, DW_LARGEINT);
    return d;
}

// ndynam also tells the kind of procedure: the tests use 0 or more for a procedure, -1 for a
// built-in function and -2 for a record constructor.
b_proc make_proc(const char *name, word ndynam) {
    b_proc p{};
    p.title = TC_PROC;
    p.ndynam = ndynam;
    p.fstatic = 1;
    p.pname = str(name);
    return p;
}

// Restarts the list, set and table serial numbers before each test, so that expected names such as
// list_1 don't depend on which tests ran earlier. Within a test, the numbers follow the order of
// allocation, so moving an allocation changes the expected strings.
class Image : public ::testing::Test {
  protected:
    void SetUp() override {
        use_empty_regions();
        list_ser = set_ser = table_ser = 1;
    }
};

// ---- Characters and strings ----

TEST_F(Image, StringEscapes) {
    // value is a std::string so that the case starting with a zero byte can carry its length of 5.
    // The double quote is escaped because it delimits the image, while the apostrophe is not; for
    // csets it is the other way round.
    const struct {
        std::string value;
        const char *image;
    } cases[] = {
        {"abc", "\"abc\""},
        {"", "\"\""},
        {"a\tb", "\"a\\tb\""},
        {"\b\n\v\f\r\x1b\x7f", "\"\\b\\n\\v\\f\\r\\e\\d\""},
        {"\xc8", "\"\\xc8\""},
        {std::string("\0\x01\x1f\x80\xff", 5), "\"\\x00\\x01\\x1f\\x80\\xff\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"it's", "\"it's\""},
        {"back\\slash", "\"back\\\\slash\""},
    };
    for (const auto &c : cases) {
        descrip s = str(c.value.data(), c.value.size());
        EXPECT_EQ(out(s), c.image);
        EXPECT_EQ(image(s), c.image);
    }
}

TEST_F(Image, LongStringsAreAbbreviatedOnlyOnStreams) {
    const char *sixteen = "abcdefghijklmnop";
    EXPECT_EQ(out(str(sixteen)), "\"abcdefghijklmnop\"");
    EXPECT_EQ(out(str("abcdefghijklmnopq")), "\"abcdefghijklmnop...\"");
    EXPECT_EQ(image(str("abcdefghijklmnopq")), "\"abcdefghijklmnopq\"");
    // The abbreviation counts characters, not the bytes of their escapes.
    std::string tabs(20, '\t'), want = "\"";
    // Sixteen of the twenty tabs are shown, which makes 32 characters of output before the dots.
    for (int i = 0; i < 16; ++i)
        want += "\\t";
    EXPECT_EQ(out(str(tabs.data(), tabs.size())), want + "...\"");
}

TEST_F(Image, PrintableCharacters) {
    // '~' (126) is the last printable ASCII character and 127 the first after it; -1 checks that a
    // negative argument is refused too.
    EXPECT_TRUE(printable('~'));
    EXPECT_FALSE(printable(127));
    EXPECT_FALSE(printable(200));
    EXPECT_FALSE(printable(-1));
}

// ---- Csets ----

TEST_F(Image, StandardCsetNames) {
    // Four words of 32 bits cover characters 0 to 127.
    b_cset ascii{TC_CSET, -1, {}};
    for (int w = 0; w < 4; ++w)
        ascii.bits[w] = 0xffffffff;
    // The last two cases build fresh blocks with the members of a standard cset, so a name has to
    // be found by contents and not by the block's address.
    const struct {
        descrip cs;
        const char *name;
    } cases[] = {
        {cset_desc(k_digits), "&digits"},
        {cset_desc(k_lcase), "&lcase"},
        {cset_desc(k_ucase), "&ucase"},
        {cset_desc(k_letters), "&letters"},
        {cset_desc(fullcs), "&cset"},
        {cset_desc(ascii), "&ascii"},
        {cset_of("abcdefghijklmnopqrstuvwxyz"), "&lcase"},
        {cset_of("0123456789"), "&digits"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(out(c.cs), c.name);
        descrip r, cs = c.cs;
        // If getimage built the name in the string region, this free pointer would move.
        char *before = curstring->free;
        ASSERT_EQ(getimage(&cs, &r), RC_OK);
        EXPECT_EQ(text(r), c.name);
        EXPECT_EQ(curstring->free, before); // a static name
    }
    // Near misses have no name.
    descrip near[] = {cset_of("0123456789a"), cset_of("abcdefghijklmnopqrstuvwxyZ"),
                      cset_of("ABCDEFGHIJKLMNOPQRSTUVWXYz")};
    // The last two sets have 26 members, just as &lcase and &ucase do, so comparing sizes alone
    // would wrongly name them.
    for (descrip &d : near)
        EXPECT_EQ(csname(&d), nullptr);
    EXPECT_EQ(image(near[0]), "'0123456789a'");
}

TEST_F(Image, CsetMembers) {
    descrip cs = cset_of("c\"ab'\\");
    EXPECT_EQ(out(cs), "'\"\\'\\\\abc'");
    EXPECT_EQ(image(cs), "'\"\\'\\\\abc'");
    EXPECT_EQ(cssize(&cs), 6);
    EXPECT_EQ(cs.vword.bptr->cset.size, 6);
    EXPECT_EQ(out(cset_of("")), "''");
    EXPECT_EQ(image(cset_of("\x01\xff")), "'\\x01\\xff'");
    // On streams, members after the sixteenth give way to "...".
    EXPECT_EQ(out(cset_of("ABCDEFGHIJKLMNOP")), "'ABCDEFGHIJKLMNOP'");
    EXPECT_EQ(out(cset_of("ABCDEFGHIJKLMNOPQR")), "'ABCDEFGHIJKLMNOP...'");
    EXPECT_EQ(image(cset_of("ABCDEFGHIJKLMNOPQR")), "'ABCDEFGHIJKLMNOPQR'");
}

// ---- Numbers, null, procedures, files ----

TEST_F(Image, Scalars) {
    // Edge cases: INT32_MIN has no positive 32-bit counterpart, negative zero loses its sign, and
    // a whole real keeps its \".0\". The 31-digit integers, 2^100 and its negative, are given only
    // as a power of ten, without the sign.
    const struct {
        descrip v;
        const char *image;
    } cases[] = {
        {nulldesc, "&null"},
        {mk_int(0), "0"},
        {mk_int(-42), "-42"},
        {mk_int(INT32_MIN), "-2147483648"},
        {mk_block(DW_REAL, as_block(alcreal(1.0))), "1.0"},
        {mk_block(DW_REAL, as_block(alcreal(-0.0))), "0.0"},
        {mk_block(DW_REAL, as_block(alcreal(1e20))), "1e+20"},
        {mk_block(DW_REAL, as_block(alcreal(0.1))), "0.1"},
        {large("10000000000000000000000000000"), "10000000000000000000000000000"},
        {large("-99999999999999999999"), "-99999999999999999999"},
        {large("1267650600228229401496703205376"), "integer(~10^30)"},
        {large("-1267650600228229401496703205376"), "integer(~10^30)"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(out(c.v), c.image);
        EXPECT_EQ(image(c.v), c.image);
    }
}

TEST_F(Image, ProceduresAndFiles) {
    b_proc p = make_proc("p", 2), f = make_proc("write", -1), r = make_proc("point", -2);
    b_proc odd = make_proc("a\tb", 0);
    const struct {
        b_proc *bp;
        const char *out, *image;
    } cases[] = {
        {&p, "procedure p", "procedure p"},
        {&f, "function write", "function write"},
        {&r, "record constructor point", "record constructor point"},
        {&odd, "procedure a\\tb", "procedure a\tb"}, // image() copies the name as it is
    };
    for (const auto &c : cases) {
        descrip d = mk_block(DW_PROC, as_block(c.bp));
        EXPECT_EQ(out(d), c.out);
        EXPECT_EQ(image(d), c.image);
    }

    k_output.fd.fp = stdout;
    k_errout.fd.fp = stderr;
    descrip name = str("dir/a\"b\n");
    // The name is not enclosed in quotes, so its double quote stays bare while the newline is
    // still escaped. Unlike procedure names, file names are escaped by getimage as well.
    b_file *fb = alcfile(nullptr, FST_READ, &name);
    const struct {
        descrip v;
        const char *image;
    } files[] = {
        {mk_block(DW_FILE, as_block(&k_output)), "&output"},
        {mk_block(DW_FILE, as_block(&k_errout)), "&errout"},
        {mk_block(DW_FILE, as_block(fb)), "file(dir/a\"b\\n)"},
    };
    for (const auto &c : files) {
        EXPECT_EQ(out(c.v), c.image);
        EXPECT_EQ(image(c.v), c.image);
    }
}

// ---- Structures ----

TEST_F(Image, RecordsShowTheirFieldsOnlyAtTheTop) {
    b_proc ctor = make_proc("point", -2);
    // Record serial numbers count per constructor: inner is allocated first and becomes point_1,
    // outer point_2, and the first record of the other constructor is nothing_1.
    b_record *inner = alcrecd(2, &ctor);
    inner->fields[0] = mk_int(1);
    inner->fields[1] = mk_int(2);
    b_record *outer = alcrecd(2, &ctor);
    outer->fields[0] = mk_block(DW_RECORD, as_block(inner));
    outer->fields[1] = str("x");
    descrip o = mk_block(DW_RECORD, as_block(outer));
    // The inner record is printed one level down, so it shows its field count, 2, in place of its
    // fields.
    EXPECT_EQ(out(o), "record point_2(record point_1(2),\"x\")");
    EXPECT_EQ(out(o, 1), "record point_2(2)");
    EXPECT_EQ(image(o), "record point_2(2)");
    b_proc empty = make_proc("nothing", -2);
    descrip e = mk_block(DW_RECORD, as_block(alcrecd(0, &empty)));
    EXPECT_EQ(out(e), "record nothing_1()");
    EXPECT_EQ(image(e), "record nothing_1(0)");
}

TEST_F(Image, Lists) {
    // Seven is the shortest length that is abbreviated: the first three and last three elements
    // remain. Six elements, below, are still listed in full.
    descrip seven = int_list({1, 2, 3, 4, 5, 6, 7}, 5); // slots wrap around
    EXPECT_EQ(out(seven), "list_1 = [1,2,3,...,5,6,7]");
    EXPECT_EQ(out(seven, 1), "list_1(7)");
    EXPECT_EQ(image(seven), "list_1(7)");
    descrip ten = int_list({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 4);
    EXPECT_EQ(out(ten), "list_2 = [1,2,3,...,8,9,10]");
    descrip six = int_list({1, 2, 3, 4, 5, 6});
    EXPECT_EQ(out(six), "list_3 = [1,2,3,4,5,6]");
    descrip empty = int_list({});
    EXPECT_EQ(out(empty), "list_4 = []");
    // An empty list prints as [] at deeper levels too, where other lists give only their size.
    EXPECT_EQ(out(empty, 2), "list_4 = []");

    // Elements spread over two element blocks, one of them a nested list.
    b_list *lp = alclist(3);
    // The arguments are slots, first slot and slots in use. Block a therefore holds its single
    // element in slot 1, and b holds two from slot 0, which together make the 3 passed to alclist.
    b_lelem *a = alclstb(2, 1, 1), *b = alclstb(4, 0, 2);
    a->lslots[1] = six;
    b->lslots[0] = mk_int(8);
    b->lslots[1] = empty;
    a->listnext = as_block(b);
    b->listprev = as_block(a);
    lp->listhead = as_block(a);
    lp->listtail = as_block(b);
    EXPECT_EQ(out(mk_block(DW_LIST, as_block(lp))), "list_5 = [list_3(6),8,list_4 = []]");
}

TEST_F(Image, SerialNumbersOfSetsTablesAndCoexpressions) {
    descrip s = mk_block(DW_SET, alchash(TC_SET));
    union block *tb = alchash(TC_TABLE);
    // No elements are inserted: the image takes the count from the size field.
    tb->table.size = 3;
    descrip t = mk_block(DW_TABLE, tb);
    b_coexpr ce{};
    ce.title = TC_COEXPR;
    ce.id = 2;
    ce.size = 5;
    descrip c = mk_block(DW_COEXPR, as_block(&ce));
    const struct {
        descrip v;
        const char *image;
    } cases[] = {{s, "set_1(0)"}, {t, "table_1(3)"}, {c, "co-expression_2(5)"}};
    for (const auto &k : cases) {
        EXPECT_EQ(out(k.v), k.image);
        EXPECT_EQ(image(k.v), k.image);
    }
    // An external block varies in size, so it is laid out in an aligned buffer with 8 bytes beyond
    // the header. The number in the image is blksize, the whole block with its header.
    alignas(8) unsigned char ext[sizeof(b_external) + 8] = {};
    b_external *xp = reinterpret_cast<b_external *>(ext);
    xp->title = TC_EXTERNAL;
    xp->blksize = static_cast<word>(sizeof ext);
    descrip x = mk_block(DW_EXTERNAL, as_block(xp));
    std::string want = "external(" + std::to_string(sizeof ext) + ")";
    EXPECT_EQ(out(x), want);
    EXPECT_EQ(image(x), want);
}

// ---- Variables ----

TEST_F(Image, Variables) {
    descrip target = mk_int(5);
    EXPECT_EQ(out(mk_var(&target)), "(variable = 5)");

    k_pos = mk_int(3);
    k_subject = str("subject text");
    k_error = mk_int(0);
    k_progname = str("prog");
    // The braces can only initialise the first member of the vword union, so the descptr pointers
    // are set separately below.
    descrip pos{DW_KWPOS, {0}}, subj{DW_KWSUBJECT, {0}}, err{DW_KWINT, {0}}, prog{DW_KWSTRING, {0}};
    pos.vword.descptr = &k_pos;
    subj.vword.descptr = &k_subject;
    err.vword.descptr = &k_error;
    prog.vword.descptr = &k_progname;
    EXPECT_EQ(out(pos), "&pos = 3");
    EXPECT_EQ(out(subj), "&subject = \"subject text\"");
    EXPECT_EQ(out(err), "&error = 0");
    EXPECT_EQ(out(prog), "\"prog\"");

    // Substrings of a plain variable, of &subject, and one that no longer exists.
    descrip s = str("hello"), v = mk_var(&s);
    // alcsubs takes the length, the position counted from 1, and the variable. Length 3 at
    // position 2 of \"hello\" is \"ell\", written [2+:3]; a length of 1 is written as the position
    // alone.
    descrip one = mk_block(DW_TVSUBS, as_block(alcsubs(1, 2, &v)));
    descrip three = mk_block(DW_TVSUBS, as_block(alcsubs(3, 2, &v)));
    descrip insubj = mk_block(DW_TVSUBS, as_block(alcsubs(4, 1, &subj)));
    EXPECT_EQ(out(one), "\"hello\"[2] = \"e\"");
    EXPECT_EQ(out(three), "\"hello\"[2+:3] = \"ell\"");
    EXPECT_EQ(out(insubj), "&subject[1+:4] = \"subj\"");
    // The substring refers to the variable s, not to its old value. Positions 2 to 4 no longer fit
    // in two characters, so the image stops before the \" = \" part.
    s = str("he");
    EXPECT_EQ(out(three), "\"he\"[2+:3]");

    union block *tb = alchash(TC_TABLE);
    descrip tbl = mk_block(DW_TABLE, tb), key = str("k");
    // The key is not in the table, which still has size 0, so the image names the table and the
    // key but gives no value.
    descrip tv = mk_block(DW_TVTBL, as_block(alctvtbl(&tbl, &key, 1)));
    EXPECT_EQ(out(tv), "table_1(0)[\"k\"]");

    // Variables and internal blocks have no image string.
    descrip r, vars[] = {mk_var(&target), tv, mk_block(dw_block(TC_LELEM), nullptr)};
    for (descrip &d : vars) {
        // Cleared on each pass, so that 123 must come from this call and not from the one before.
        t_errornumber = 0;
        EXPECT_EQ(getimage(&d, &r), RC_PENDING_ERROR);
        EXPECT_EQ(t_errornumber, 123);
    }
    // The block pointer is null, so the name has to come from the type code alone.
    EXPECT_EQ(out(mk_block(dw_block(TC_LELEM), nullptr)), "list element");
}

} // namespace
