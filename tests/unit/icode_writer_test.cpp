// The icode writer: file framing, header and section offsets, static blocks, instruction
// encodings, the escape hatches and the errors it reports.
#include <gtest/gtest.h>

#include <cstring>

#include "icode_reader.h"
#include "icode_writer.h"

using namespace icode;

namespace {

// A decoded file with helpers to read its code area.
struct Decoded {
    FileParts p;
    int32_t w(int64_t off) const { return p.word_at(off); }
    int32_t h(HeaderField f) const { return p.header[f]; }
    std::string str(int32_t len, int32_t off) const {
        // The length comes from the descriptor instead of a search for a NUL, since a string
        // constant such as "hi" is stored without one.
        return p.code.substr(static_cast<size_t>(h(HDR_STRCONS) + off), static_cast<size_t>(len));
    }
    // The string of the descriptor at off, checked to be NUL-terminated as names must be.
    std::string name(int64_t off) const {
        // A descriptor is two words, the length and then the offset from the start of the string
        // constants. The length leaves out the NUL, so the terminator is looked for right after
        // the last character.
        std::string s = str(w(off), w(off + 4));
        EXPECT_EQ(p.code.at(static_cast<size_t>(h(HDR_STRCONS) + w(off + 4) + w(off))), '\0') << s;
        return s;
    }
};

// A bad image is recorded as a failure and yields an empty FileParts, because ASSERT cannot be
// used in a function with a result. The calling test goes on, so later failures may only follow
// from this one.
Decoded decode(const std::string &image) {
    std::string why;
    auto p = split_file(image, &why);
    EXPECT_TRUE(p.has_value()) << why;
    return Decoded{p ? *p : FileParts{}};
}

// A program that uses every kind of section: two procedures (the second with statics and a
// variable argument list), a record, a built-in and a plain global, strings, a cset, a real,
// labels in both directions and source positions.
struct Sample {
    Writer w;
    Sample() {
        w.set_prefix("#!/bin/sh\n");
        w.set_trace(-1);
        // The arguments are the name, parameters, variable-argument flag, locals and statics. A
        // block has nine fixed words and a two-word descriptor for each parameter, local and
        // static: here 9 + 2 * 2 = 13 words, the 52 bytes that put the first instruction at 0x34.
        w.procedure({"main", {"args"}, false, {"x"}, {}});
        w.builtin("write");
        w.global("limit", DW_INTEGER, 10);
        w.file("a.tarn");
        w.line(3, 7);
        // fail is used before it is bound and top after, which gives one forward and one backward
        // offset. The addresses noted beside the instructions depend on their sizes, so an
        // instruction added here moves the numbers expected in the tests below.
        Label fail = w.label(), top = w.label();
        w.emit(OP_MARK, {fail}); // 0x34 (after the 52-byte block)
        w.bind(top);
        w.emit(OP_GLOBAL, {Operand::name("write")});       // 0x3c
        w.emit(OP_STR, {Operand::string("hi")});           // 0x44
        w.emit(OP_CSET, {Operand::cset(cset_bits("ab"))}); // 0x50
        w.line(4, 0);
        w.emit(OP_REAL, {Operand::real_number(2.5)}); // 0x58
        w.emit(OP_INVOKE, {3});                       // 0x60
        w.emit(OP_GOTO, {top});                       // 0x68
        w.bind(fail);
        w.emit(OP_PFAIL);              // 0x70
        // The record is declared while main is still open, so its block lands between pfail and
        // main's constants. The pool waits for the end of the body, which comes only with the next
        // procedure.
        w.record("point", {"x", "y"}); // 0x74, 52 bytes
        // main's pool: cset 0xa8, real 0xd0
        w.procedure({"f", {"a", "rest"}, true, {}, {"s0", "s1"}}); // 0xdc, 68 bytes
        // Coming after the procedure call, the new file name applies from f's first instruction at
        // 0x120 and not from its block at 0xdc.
        w.file("b.tarn");
        w.emit(OP_STATIC, {Operand::name("s1")}); // 0x120
        w.emit(OP_FIELD, {Operand::name("y")});
        // A field that no record has is not an error; it is encoded as field number -1.
        w.emit(OP_FIELD, {Operand::name("nosuch")});
        w.emit(OP_STR, {Operand::string("x")}); // shares the bytes of the name x
        w.emit(OP_PRET);
    }
};

TEST(IcodeWriter, FramingAndHeader) {
    Sample s;
    std::string image = s.w.image();
    std::string start = std::string("#!/bin/sh\n") + ICODE_MARKER + "\n\f";
    ASSERT_EQ(image.substr(0, start.size()), start);
    size_t header_at = start.size() + ICODE_SKIP;
    EXPECT_EQ(image.substr(start.size(), ICODE_SKIP), std::string(ICODE_SKIP, '\0'));
    // The header's eleven words take 44 bytes and the configuration text follows them. Twelve
    // bytes are compared so that the two NULs after its ten characters are checked as well.
    EXPECT_EQ(std::memcmp(image.data() + header_at + 44, "I9.0.00/32\0\0", 12), 0);

    Decoded d = decode(image);
    EXPECT_EQ(d.p.code.size(), image.size() - header_at - ICODE_HEADER_SIZE);
    // Instructions end after the five of f, which start at 0x120.
    int32_t records = 0x120 + 8 + 8 + 8 + 12 + 4;
    const int nrec = 1, nfields = 2, nglobals = 5, nstatics = 2, nfiles = 2, nlines = 2;
    // Each section starts where the one before it ends. The instructions end at 328, so the field
    // table is at 332, after the single word that counts the records, the field names are at 340,
    // the globals at 356 and the string constants at 484. A change in one section's size moves all
    // the later ones.
    int32_t expect[HDR_NWORDS];
    expect[HDR_TRACE] = -1;
    expect[HDR_RECORDS] = records;
    expect[HDR_FTAB] = records + 4;
    expect[HDR_FNAMES] = expect[HDR_FTAB] + 4 * nrec * nfields;
    expect[HDR_GLOBALS] = expect[HDR_FNAMES] + 8 * nfields;
    expect[HDR_GNAMES] = expect[HDR_GLOBALS] + 8 * nglobals;
    expect[HDR_STATICS] = expect[HDR_GNAMES] + 8 * nglobals;
    expect[HDR_FILENMS] = expect[HDR_STATICS] + 8 * nstatics;
    expect[HDR_LINENUMS] = expect[HDR_FILENMS] + 8 * nfiles;
    expect[HDR_STRCONS] = expect[HDR_LINENUMS] + 8 * nlines;
    // String pool: main args x hi point y f a rest s0 s1 limit write a.tarn b.tarn (names with
    // NUL).
    std::string pool = std::string("main\0args\0x\0hi", 14) +
                       std::string("point\0y\0f\0a\0rest\0s0\0s1\0", 23) +
                       std::string("write\0limit\0a.tarn\0b.tarn\0", 26);
    // The pool's 63 bytes are padded to whole words, (63 + 3) / 4 * 4 = 64, which makes the total
    // size 484 + 64 = 548.
    expect[HDR_HSIZE] = expect[HDR_STRCONS] + static_cast<int32_t>((pool.size() + 3) / 4 * 4);
    for (int f = 0; f < HDR_NWORDS; ++f)
        EXPECT_EQ(d.h(HeaderField(f)), expect[f]) << header_field_names[f];
    // write and limit stand after s1 although they were declared earlier, so the names of such
    // globals join the pool later than those of procedures and records. x is stored once for the
    // local, the field and the string constant.
    EXPECT_EQ(d.p.code.substr(static_cast<size_t>(expect[HDR_STRCONS]), pool.size()), pool);
}

TEST(IcodeWriter, BlocksAndTables) {
    Sample s;
    Decoded d = decode(s.w.image());
    // main's block: entry right after it, one parameter, one local, no statics.
    const int32_t main_words[] = {TC_PROC, 52, 52, 1, 1, 0, 0};
    // The words are the type, the block's size in bytes, the entry offset, the numbers of
    // parameters, locals and statics, and the index of the first static.
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(d.w(4 * i), main_words[i]) << "main word " << i;
    EXPECT_EQ(d.name(4 * FP_PNAME), "main");
    EXPECT_EQ(d.name(4 * FP_LNAMES), "args");
    EXPECT_EQ(d.name(4 * FP_LNAMES + 8), "x");
    // The record constructor: fields, the record mark, record number 1.
    const int32_t rec_words[] = {TC_PROC, 52, 0, 2, FP_RECORD_MARK, 1, 1};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(d.w(0x74 + 4 * i), rec_words[i]) << "record word " << i;
    EXPECT_EQ(d.name(0x74 + 4 * FP_PNAME), "point");
    EXPECT_EQ(d.name(0x74 + 4 * FP_LNAMES + 8), "y");
    // f: varargs (negative nparam), two statics starting at static 0.
    const int32_t f_words[] = {TC_PROC, 68, 0x120, -2, 0, 2, 0};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(d.w(0xdc + 4 * i), f_words[i]) << "f word " << i;
    // Names are in the order parameters, locals, statics at 8 bytes each, so s1 is the fourth and
    // lies 24 bytes in.
    EXPECT_EQ(d.name(0xdc + 4 * FP_LNAMES + 24), "s1");
    // main's constant pool, after its body (the record block is part of the body's stream).
    EXPECT_EQ(d.w(0xa8), TC_CSET);
    EXPECT_EQ(d.w(0xac), 2);
    // The set is 256 bits in eight words from 0xb0, after the type and the number of members. The
    // code of a is 97, which is word 3, bit 1; b is bit 2 of the same word, so the word is 6.
    EXPECT_EQ(static_cast<uint32_t>(d.w(0xb0 + 4 * 3)), (1u << ('a' % 32)) | (1u << ('b' % 32)));
    EXPECT_EQ(d.w(0xd0), TC_REAL);
    // The low half comes first. Without the cast to uint32_t, a low half with its top bit set
    // would be sign-extended and fill the high half with ones.
    uint64_t bits =
        static_cast<uint32_t>(d.w(0xd4)) | (uint64_t{static_cast<uint32_t>(d.w(0xd8))} << 32);
    double real;
    std::memcpy(&real, &bits, sizeof real);
    EXPECT_EQ(real, 2.5);
    // Globals: main, write (built-in), limit, point, f.
    int32_t g = d.h(HDR_GLOBALS);
    // Each global is a type word and a value word. The value is the block's offset for a procedure
    // or record constructor, -1 for a built-in, which has no block here, and the number itself for
    // an integer.
    const int32_t globals[][2] = {
        {DW_PROC, 0}, {DW_PROC, -1}, {DW_INTEGER, 10}, {DW_PROC, 0x74}, {DW_PROC, 0xdc}};
    const char *gnames[] = {"main", "write", "limit", "point", "f"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(d.w(g + 8 * i), globals[i][0]) << gnames[i];
        EXPECT_EQ(d.w(g + 8 * i + 4), globals[i][1]) << gnames[i];
        EXPECT_EQ(d.name(d.h(HDR_GNAMES) + 8 * i), gnames[i]);
    }
    // Field table (one record type): x at 0, y at 1; field names in that order.
    EXPECT_EQ(d.w(d.h(HDR_RECORDS)), 1);
    EXPECT_EQ(d.w(d.h(HDR_FTAB)), 0);
    EXPECT_EQ(d.w(d.h(HDR_FTAB) + 4), 1);
    EXPECT_EQ(d.name(d.h(HDR_FNAMES) + 8), "y");
    // Statics are null.
    EXPECT_EQ(d.w(d.h(HDR_STATICS)), DW_NULL);
    // A static is a two-word descriptor, so offset 12 is the value word of the second one.
    EXPECT_EQ(d.w(d.h(HDR_STATICS) + 12), 0);
    // File and line tables.
    int32_t fn = d.h(HDR_FILENMS), ln = d.h(HDR_LINENUMS);
    // A file entry is a code offset and a string offset with no length, so the name is read
    // through c_str up to its NUL.
    EXPECT_EQ(d.w(fn), 0x34);
    EXPECT_EQ(std::string(d.p.code.c_str() + d.h(HDR_STRCONS) + d.w(fn + 4)), "a.tarn");
    EXPECT_EQ(d.w(fn + 8), 0x120);
    EXPECT_EQ(std::string(d.p.code.c_str() + d.h(HDR_STRCONS) + d.w(fn + 12)), "b.tarn");
    EXPECT_EQ(d.w(ln), 0x34);
    // The first argument of line goes in the low 16 bits and the second in the high 16: 3 + 7 *
    // 65536 = 458755.
    EXPECT_EQ(d.w(ln + 4), 3 | (7 << 16));
    EXPECT_EQ(d.w(ln + 8), 0x58);
    EXPECT_EQ(d.w(ln + 12), 4);
}

TEST(IcodeWriter, InstructionEncodings) {
    Sample s;
    Decoded d = decode(s.w.image());
    // Jumps and references to the pool count from the address after the operand. The goto at 0x68
    // is 8 bytes long, so its base is 0x70 and reaching 0x3c takes -52.
    struct {
        int32_t off;
        int32_t words[3];
        const char *what;
    } cases[] = {
        {0x34, {OP_MARK, 0x70 - 0x3c}, "forward relative offset from the word after the operand"},
        {0x3c, {OP_GLOBAL, 1}, "global index"},
        {0x50, {OP_CSET, 0xa8 - 0x58}, "cset in the pool after the body"},
        {0x58, {OP_REAL, 0xd0 - 0x60}, "real in the pool"},
        {0x60, {OP_INVOKE, 3}, "count"},
        {0x68, {OP_GOTO, 0x3c - 0x70}, "backward relative offset"},
        {0x120, {OP_STATIC, 1}, "static index includes the procedure's first static"},
        {0x128, {OP_FIELD, 1}, "field number"},
        {0x130, {OP_FIELD, -1}, "a field of no record type"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(d.w(c.off), c.words[0]) << c.what;
        EXPECT_EQ(d.w(c.off + 4), c.words[1]) << c.what;
    }
    // OP_STR has two operand words, a length and an offset in the string constants, so it is 12
    // bytes long and is checked apart from the table.
    EXPECT_EQ(d.w(0x44), OP_STR);
    EXPECT_EQ(d.str(d.w(0x48), d.w(0x4c)), "hi");
    EXPECT_EQ(d.w(0x138), OP_STR);
    // x is main's second name: its descriptor starts 8 bytes after the first, and the offset word
    // is 4 bytes further on, hence + 12.
    EXPECT_EQ(d.w(0x140), d.w(4 * FP_LNAMES + 12)) << "the string x shares the name's bytes";
}

TEST(IcodeWriter, EscapeHatches) {
    // set runs on the finished program just before image(), so each result differs from plain only
    // by what set does.
    auto with = [](auto set) {
        Writer w;
        w.procedure({"main", {}, false, {}, {}});
        w.emit(OP_PFAIL);
        set(w);
        return w.image();
    };
    std::string plain = with([](Writer &) {});
    // There is no prefix here, so the header follows the marker, its newline and form feed, and
    // the skipped bytes.
    size_t header_at = std::string(ICODE_MARKER).size() + 2 + ICODE_SKIP;
    size_t code_at = header_at + ICODE_HEADER_SIZE;

    EXPECT_EQ(with([](Writer &w) { w.hatches().marker = false; }).find(ICODE_MARKER),
              std::string::npos);
    // The count starts at the part that From names. Fifty bytes from the header keep its 44 bytes
    // of words and the first 6 of the configuration text.
    EXPECT_EQ(with([](Writer &w) {
                  w.hatches().truncate = {Hatches::From::Header, 50};
              }).size(),
              header_at + 50);
    EXPECT_EQ(with([](Writer &w) {
                  w.hatches().truncate = {Hatches::From::Code, 3};
              }).size(),
              code_at + 3);
    EXPECT_EQ(with([](Writer &w) {
                  w.hatches().truncate = {Hatches::From::File, 7};
              }),
              plain.substr(0, 7));

    Decoded forced = decode(with([](Writer &w) {
        // Forced values replace the computed words in the header alone. The size claims 4096
        // bytes, yet no byte is added to the code area.
        w.hatches().header[HDR_HSIZE] = 4096;
        w.hatches().header[HDR_GLOBALS] = -8;
    }));
    Decoded normal = decode(plain);
    EXPECT_EQ(forced.h(HDR_GLOBALS), -8);
    EXPECT_EQ(forced.h(HDR_HSIZE), 4096);
    EXPECT_EQ(forced.p.code, normal.p.code) << "forcing header words leaves the code area alone";

    Decoded odd = decode(with([](Writer &w) {
        w.hatches().config = "I9.0.00/32+";
        w.hatches().gap = "junk\n";
        w.hatches().skipped = "\xff\xfe";
        w.hatches().trailer = "tail";
    }));
    EXPECT_EQ(odd.p.config.substr(0, 12), std::string("I9.0.00/32+\0", 12));
    EXPECT_EQ(odd.p.gap, "junk\n");
    EXPECT_EQ(odd.p.skipped, "\xff\xfe");
    EXPECT_EQ(odd.p.trailer, "tail");

    Decoded raw = decode(with([](Writer &w) {
        // raw_code takes the place of the whole code area, so main's block, this word and the
        // tables all disappear. The header then gives the 5 bytes as they are, without padding to
        // a word.
        w.word(0xdeadbeef);
        w.hatches().raw_code = std::string("\1\2\3\4\5", 5);
    }));
    EXPECT_EQ(raw.p.code, std::string("\1\2\3\4\5", 5));
    EXPECT_EQ(raw.h(HDR_HSIZE), 5);

    // main has no names here, so its block is FP_LNAMES words long. pfail takes the next word and
    // the raw word the one after it.
    Decoded word = decode(with([](Writer &w) { w.word(0xdeadbeef); }));
    EXPECT_EQ(static_cast<uint32_t>(word.w(4 * FP_LNAMES + 4)), 0xdeadbeefu)
        << "raw word after pfail";
}

TEST(IcodeWriter, Errors) {
    struct {
        const char *what;
        void (*build)(Writer &);
        // The tag expected in the error is the last one set before the faulty operand was emitted,
        // or 0 when none was set.
        int tag;
    } cases[] = {
        {"label operand for an integer", [](Writer &w) { w.emit(OP_INT, {w.label()}); }, 0},
        {"too few operands", [](Writer &w) { w.emit(OP_INVOKE); }, 0},
        {"too many operands", [](Writer &w) { w.emit(OP_POP, {1}); }, 0},
        {"not an instruction", [](Writer &w) { w.emit(79); }, 0},
        {"local outside a procedure", [](Writer &w) { w.emit(OP_LOCAL, {Operand::name("x")}); }, 0},
        {"unknown local",
         [](Writer &w) {
             w.procedure({"main", {}, false, {"x"}, {}});
             w.emit(OP_LOCAL, {Operand::name("y")});
         },
         0},
        {"a parameter declared again as a static",
         [](Writer &w) {
             w.procedure({"main", {"a", "b"}, false, {"c"}, {"b"}});
         },
         0},
        {"a field named twice",
         [](Writer &w) {
             w.record("r", {"x", "y", "x"});
         },
         0},
        {"global defined twice",
         [](Writer &w) {
             w.global("g");
             w.builtin("g");
         },
         0},
        {"unknown global, found when building",
         [](Writer &w) {
             // A global may be defined after its use, so the name is looked up only in image().
             // The tag is 43 by then, and the error must still carry the 42 that held at the emit.
             w.set_tag(42);
             w.emit(OP_GLOBAL, {Operand::name("nowhere")});
             w.set_tag(43);
             w.image();
         },
         42},
        {"unbound label, found when building",
         [](Writer &w) {
             // A label may also be bound later than it is used, so a missing bind shows only when
             // the image is built.
             w.set_tag(7);
             w.emit(OP_GOTO, {w.label()});
             w.image();
         },
         7},
        {"cset outside a procedure", [](Writer &w) { w.emit(OP_CSET, {Operand::cset({})}); }, 0},
    };
    for (const auto &c : cases) {
        Writer w;
        try {
            // Returning without an exception counts as a failure. Only WriterError is caught, so
            // another exception type would end the loop and fail the test.
            c.build(w);
            ADD_FAILURE() << "no error: " << c.what;
        } catch (const WriterError &e) {
            EXPECT_EQ(e.tag, c.tag) << c.what;
        }
    }
}

} // namespace
