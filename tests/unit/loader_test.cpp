// The loader and linker in-process (header scan, image checks, linking into native arrays
// and blocks), the path routines, and the command line and ICODE_TEMP through tarnx itself.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "errmsg.h"
#include "fdefs.h"
#include "filepart.h"
#include "icode.h"
#include "icode_writer.h"
#include "init.h"
#include "interp.h"
#include "munix.h"
#include "opcode.h"
#include "ralc.h"
#include "run_tools.h"

namespace {

namespace fs = std::filesystem;

// A program exercising everything linking touches.
std::string sample_program() {
    icode::Writer w;
    // Declaring main first gives it global index 0, although its procedure is written after the
    // built-ins and records; the tests rely on globals[0] being main.
    w.declare_global("main");
    w.builtin("write");
    // No built-in has this name, so linking has to leave the global null.
    w.builtin("nosuch");
    w.record("point", {"x", "y"});
    // Field x is shared with point but sits at index 2 here and at 0 there, so the two records
    // have five fields and four distinct field names.
    w.record("line", {"p", "q", "x"});
    w.global("n", DW_INTEGER, 42);
    // One parameter, two dynamic locals and two statics: five local names in the linked block, in
    // that order.
    w.procedure(icode::ProcSpec{"main", {"args"}, false, {"a", "b"}, {"s1", "s2"}});
    w.file("sample.tarn");
    w.line(1, 1);
    w.emit(OP_PFAIL);
    // The true flag makes the last parameter collect the remaining arguments, which shows after
    // linking as a parameter count of -2.
    w.procedure(icode::ProcSpec{"other", {"z", "rest"}, true, {}, {}});
    w.emit(OP_PFAIL);
    return w.image();
}

// An image split into its header and code area, as the loader reads it.
struct Image {
    header hdr{};
    std::string code;

    // scan_header leaves the stream at the first code byte, so the next hsize bytes are the code
    // area. The checks are EXPECT and not ASSERT because a fatal assertion returns from the
    // function, which a constructor does not permit.
    explicit Image(const std::string &file) {
        FILE *f = fmemopen(const_cast<char *>(file.data()), file.size(), "rb");
        EXPECT_EQ(scan_header(f, &hdr), HeaderScan::ok);
        code.resize(static_cast<size_t>(hdr.hsize));
        EXPECT_EQ(std::fread(code.data(), 1, code.size(), f), code.size());
        std::fclose(f);
    }
    word get(word off) const {
        word w;
        // Copied as bytes because an offset read from a damaged image need not be aligned for a
        // word.
        std::memcpy(&w, code.data() + off, 4);
        return w;
    }
    void put(word off, word w) { std::memcpy(code.data() + off, &w, 4); }
    // Byte offset of the descriptor of global i in the globals section.
    word global_at(int i) const { return hdr.Globals + 8 * i; }
    // Offset of the file block held by global i.
    word block_of(int i) const { return get(global_at(i) + 4); }
    // Works on the unlinked image. A name entry is two words, the length and then the offset from
    // Strcons, and the name section ends where Statics begins. An entry 16 bytes after Gnames is
    // therefore global 2. Gives -1 when the name is absent.
    int global_index(const std::string &name) const {
        for (word off = hdr.Gnames; off < hdr.Statics; off += 8) {
            std::string n(code.data() + hdr.Strcons + get(off + 4), static_cast<size_t>(get(off)));
            if (n == name) return (off - hdr.Gnames) / 8;
        }
        return -1;
    }
};

std::string str(const descrip &d) {
    return std::string(d.vword.sptr, static_cast<size_t>(d.dword));
}

// Links an image in place: `code` is the image's own buffer for the test's duration.
class Linked : public ::testing::Test {
  protected:
    // Orders the table of built-ins once for the suite, before linking has to match names such as
    // write to their blocks.
    static void SetUpTestSuite() { sort_pntab(); }
    // The order matters: the image is checked while its offsets are still untouched, then code is
    // pointed at it so that the sections can be located, and resolve comes last because it turns
    // offsets into pointers inside those sections. Afterwards the image's own get and block_of no
    // longer see file offsets in the converted places.
    void link(Image &im) {
        ASSERT_EQ(check_icode(im.hdr, im.code.data()), nullptr);
        code = im.code.data();
        set_sections(im.hdr);
        resolve();
    }
    void TearDown() override {
        unload_program();
        code = nullptr;
    }
    // Finds a global by its linked name, so it can be used after link and not before;
    // Image::global_index does the same job on the file form.
    int global(const std::string &name) {
        for (int i = 0; i < n_globals; i++)
            if (str(gnames[i]) == name) return i;
        return -1;
    }
};

TEST_F(Linked, GlobalsNamesAndBlocks) {
    Image im(sample_program());
    link(im);
    ASSERT_EQ(globals[0].dword, DW_PROC);
    EXPECT_EQ(str(gnames[0]), "main");
    // The length in a name's descriptor leaves out the NUL, yet the NUL must follow: for main,
    // dword is 4 and sptr[4] is zero. Names can thus also serve as C strings.
    for (descrip *d = gnames; d < egnames; d++)
        EXPECT_EQ(d->vword.sptr[d->dword], '\0');

    b_proc *mp = &globals[0].vword.bptr->proc;
    EXPECT_EQ(mp->title, TC_PROC);
    EXPECT_EQ(str(mp->pname), "main");
    EXPECT_EQ(mp->nparam, 1);
    EXPECT_EQ(mp->ndynam, 2);
    EXPECT_EQ(mp->nstatic, 2);
    // The size is the fixed part of the block up to lnames plus one descriptor for each of the 1 +
    // 2 + 2 names.
    EXPECT_EQ(mp->blksize, static_cast<word>(offsetof(b_proc, lnames) + 5 * sizeof(descrip)));
    std::vector<std::string> names;
    for (int i = 0; i < 5; i++)
        names.push_back(str(mp->lnames[i]));
    EXPECT_EQ(names, (std::vector<std::string>{"args", "a", "b", "s1", "s2"}));
    // entryp is the address of the procedure's first instruction.
    ASSERT_GE(reinterpret_cast<char *>(mp->entryp.icode), code);
    // Together with the check before it this keeps entryp inside the loaded code, so that reading
    // the opcode through it is valid.
    ASSERT_LT(reinterpret_cast<char *>(mp->entryp.icode), ecode);
    EXPECT_EQ(*mp->entryp.icode, OP_PFAIL);

    b_proc *op = &globals[global("other")].vword.bptr->proc;
    // Two parameters, negated because the last one takes the rest of the arguments.
    EXPECT_EQ(op->nparam, -2);
    EXPECT_EQ(str(op->lnames[1]), "rest");
    EXPECT_NE(op->entryp.icode, mp->entryp.icode);

    EXPECT_EQ(globals[global("write")].dword, DW_PROC);
    // A built-in global points at the interpreter's static block itself; nothing is built for it
    // in the image.
    EXPECT_EQ(globals[global("write")].vword.bptr, as_block(&Bwrite));
    EXPECT_TRUE(is_null(globals[global("nosuch")]));
    EXPECT_TRUE(is_integer(globals[global("n")]));
    EXPECT_EQ(globals[global("n")].vword.integr, 42);

    b_proc *pt = &globals[global("point")].vword.bptr->proc;
    // A record constructor uses the same block layout as a procedure but with other meanings: the
    // entry is the C routine Omkrec, ndynam is -2, nparam is the number of fields and nstatic is
    // the record's number, counted from 1.
    EXPECT_EQ(pt->entryp.ccode, &Omkrec);
    EXPECT_EQ(pt->ndynam, -2);
    EXPECT_EQ(pt->nparam, 2);
    EXPECT_EQ(pt->nstatic, 1);
    EXPECT_EQ(str(pt->pname), "point");
    EXPECT_EQ(str(pt->lnames[0]) + str(pt->lnames[1]), "xy");

    // Both statics are main's, since other has none, and they start out null.
    EXPECT_EQ(n_statics, 2);
    EXPECT_EQ(estatics - statics, 2);
    EXPECT_TRUE(is_null(statics[0]) && is_null(statics[1]));
    // The records section opens with the number of record types.
    EXPECT_EQ(records[0], 2);
    std::vector<std::string> fields;
    for (descrip *d = fnames; d < efnames; d++)
        fields.push_back(str(*d));
    EXPECT_EQ(fields.size(), 4u); // x, y, p, q in some order
    // A file name entry holds an offset from strcons, not a pointer, even after linking.
    EXPECT_EQ(std::string(strcons + filenms[0].fname), "sample.tarn");
}

TEST_F(Linked, BlockNamedByTwoGlobalsIsConvertedOnce) {
    Image im(sample_program());
    int other = im.global_index("other");
    // The second word of a global's descriptor is the block offset. Linking now meets main's block
    // twice; converting it a second time would treat pointers as offsets and spoil the name and
    // entry.
    im.put(im.global_at(other) + 4, im.block_of(0)); // "other" now names main's block too
    link(im);
    EXPECT_EQ(globals[other].vword.bptr, globals[0].vword.bptr);
    EXPECT_EQ(str(globals[other].vword.bptr->proc.pname), "main");
}

TEST_F(Linked, EmptyProgramStillHasAGlobalSlotForMain) {
    icode::Writer w;
    // Nothing is declared, so the global count is 0, but reading globals[0] must still give a null
    // descriptor.
    Image im(w.image());
    link(im);
    EXPECT_EQ(n_globals, 0);
    EXPECT_TRUE(is_null(globals[0]));
}

// Damage done to a good image; check_icode must refuse every one of them.
struct Damage {
    // Printed when a damaged image is accepted, to tell the cases apart.
    const char *what;
    std::function<void(Image &)> apply;
};

TEST(CheckIcode, RefusesEveryDamagedImage) {
    // Most cases move one value just past its limit. For example, the name length of main goes
    // from 4 to 5, so the byte that should be NUL is no longer the terminator; record number 3 is
    // one more than the two records; field table entry -2 is one below -1, the lowest value
    // allowed; and a static at index 1 leaves main's second static outside a section of two.
    // Others upset the order or alignment of sections, or store a descriptor type that a file may
    // not hold.
    const Damage cases[] = {
        {"negative hsize", [](Image &m) { m.hdr.hsize = -4; }},
        {"Records after Ftab", [](Image &m) { m.hdr.Records = m.hdr.Ftab + 4; }},
        {"Strcons beyond hsize", [](Image &m) { m.hdr.Strcons = m.hdr.hsize + 4; }},
        {"misaligned field table", [](Image &m) { m.hdr.Ftab += 2; }},
        {"no record count", [](Image &m) { m.hdr.Ftab = m.hdr.Records; }},
        {"globals and names differ", [](Image &m) { m.hdr.Gnames += 8; }},
        {"negative record count", [](Image &m) { m.put(m.hdr.Records, -1); }},
        {"field table entry past a record's fields", [](Image &m) { m.put(m.hdr.Ftab, 7); }},
        {"field table entry below -1", [](Image &m) { m.put(m.hdr.Ftab, -2); }},
        {"global name outside the strings", [](Image &m) { m.put(m.hdr.Gnames + 4, m.hdr.hsize); }},
        {"global name without NUL", [](Image &m) { m.put(m.hdr.Gnames, m.get(m.hdr.Gnames) + 1); }},
        {"negative name length", [](Image &m) { m.put(m.hdr.Gnames, -1); }},
        {"file name outside the strings",
         [](Image &m) { m.put(m.hdr.Filenms + 4, m.hdr.hsize - m.hdr.Strcons); }},
        {"block offset beyond the instructions",
         [](Image &m) { m.put(m.global_at(0) + 4, m.hdr.Records); }},
        {"misaligned block", [](Image &m) { m.put(m.global_at(0) + 4, m.block_of(0) + 2); }},
        {"block title", [](Image &m) { m.put(m.block_of(0) + 4 * FP_TITLE, TC_RECORD); }},
        {"local names past the instructions",
         [](Image &m) { m.put(m.block_of(0) + 4 * FP_NDYNAM, 1 << 20); }},
        {"negative local count", [](Image &m) { m.put(m.block_of(0) + 4 * FP_NDYNAM, -5); }},
        {"statics past the statics section",
         [](Image &m) { m.put(m.block_of(0) + 4 * FP_FSTATIC, 1); }},
        {"entry outside the instructions",
         [](Image &m) { m.put(m.block_of(0) + 4 * FP_ENTRYP, m.hdr.Records); }},
        {"local name outside the strings",
         [](Image &m) { m.put(m.block_of(0) + 4 * (FP_LNAMES + 1), 1 << 24); }},
        {"record number 0",
         [](Image &m) { m.put(m.block_of(m.global_index("point")) + 4 * FP_NSTATIC, 0); }},
        {"record number beyond the record count",
         [](Image &m) { m.put(m.block_of(m.global_index("point")) + 4 * FP_NSTATIC, 3); }},
        {"record with fewer fields than the field table says",
         [](Image &m) { m.put(m.block_of(m.global_index("line")) + 4 * FP_NPARAM, 1); }},
        {"global holding a list pointer",
         [](Image &m) { m.put(m.global_at(m.global_index("n")), DW_LIST); }},
        {"global holding a non-empty string",
         [](Image &m) { m.put(m.global_at(m.global_index("n")), 3); }},
        {"static holding a variable", [](Image &m) { m.put(m.hdr.Statics, DW_VARIABLE); }},
    };
    const std::string file = sample_program();
    // The undamaged image has to pass first, or a refusal below would prove nothing about the
    // damage. Both temporaries live until the whole expression has been evaluated.
    ASSERT_EQ(check_icode(Image(file).hdr, Image(file).code.data()), nullptr);
    for (const Damage &c : cases) {
        // A new image for each case, so that damage does not pile up and a refusal belongs to this
        // case alone.
        Image im(file);
        c.apply(im);
        EXPECT_NE(check_icode(im.hdr, im.code.data()), nullptr) << c.what;
    }
}

// ---- Built-in functions by name ----

descrip name_desc(const char *s) {
    return mk_str(static_cast<word>(std::strlen(s)), s);
}

TEST(BuiltinNames, EveryFunctionIsFoundByItsName) {
    sort_pntab();
    // Strictly less, not less or equal, so the check also rules out a name that appears twice.
    for (int i = 1; i < pnsize; i++)
        EXPECT_LT(std::strcmp(pntab[i - 1].pstrep, pntab[i].pstrep), 0) << pntab[i].pstrep;
    // The entry after the last name is a null terminator, so the array has pnsize + 1 entries.
    EXPECT_EQ(pntab[pnsize].pstrep, nullptr);
// Expanded once for each entry of fdefs.def. It looks the name up with arity 0, the value for
// functions, and then compares the block with the entry: parameter count, C routine and name, and
// nstatic as -1 when the arguments are to be passed without dereferencing, otherwise 0.
#define FDEF(fname, np, underef)                                                                   \
    {                                                                                              \
        descrip d = name_desc(#fname);                                                             \
        EXPECT_EQ(bi_strprc(&d, 0), as_block(&B##fname)) << #fname;                                \
        EXPECT_EQ(B##fname.nparam, np) << #fname;                                                  \
        EXPECT_EQ(B##fname.nstatic, (underef) ? -1 : 0) << #fname;                                 \
        EXPECT_EQ(B##fname.entryp.ccode, &Z##fname) << #fname;                                     \
        EXPECT_EQ(str(B##fname.pname), #fname);                                                    \
    }
#include "fdefs.def"
#undef FDEF
    // These two values are written out by hand, because the comparison above takes its expected
    // values from fdefs.def and could not notice a wrong entry there.
    EXPECT_EQ(Bname.nstatic, -1);
    EXPECT_EQ(Bopen.nparam, -3);
}

TEST(BuiltinNames, OperatorsByArityAndMisses) {
    sort_pntab();
    const struct {
        // A non-zero arity picks among operators of the same spelling: - gives Oneg with one
        // operand and Ominus with two. The misses cover a known operator with an unsupported
        // operand count, an empty name, a name cut short, one with a trailing blank and one in the
        // wrong case.
        const char *name;
        word arity;
        routine_t want; // null: no block
    } cases[] = {
        {"-", 1, Oneg},         {"-", 2, Ominus},     {"[]", 2, Osubsc},
        {"...", 3, Otoby},      {"+", 3, nullptr},    {"", 0, nullptr},
        {"nosuch", 1, nullptr}, {"writ", 1, nullptr}, {"writes ", 1, nullptr},
        {"Write", 1, nullptr},
    };
    for (const auto &c : cases) {
        descrip d = name_desc(c.name);
        union block *bp = bi_strprc(&d, c.arity);
        // Misses are handled apart because the other branch reads through the block pointer.
        if (c.want == nullptr) {
            EXPECT_EQ(bp, nullptr) << c.name;
        } else {
            ASSERT_NE(bp, nullptr) << c.name;
            EXPECT_EQ(bp->proc.entryp.ccode, c.want) << c.name;
        }
    }
}

// ---- Header scanning ----

TEST(ScanHeader, PrefixPiecesAndHeaderLength) {
    icode::Writer w;
    const std::string body = w.image();
    const std::string marker = ICODE_MARKER;
    // Cutting the writer's own prefix away lets each case put a prefix of its own before the
    // marker.
    const std::string tail = body.substr(body.find(marker)); // marker line onwards
    // The marker counts only at the start of a piece, and a piece ends at a line end or after 198
    // characters. With 198 characters in front, the second piece begins exactly at the marker;
    // with 199, it begins with the last x and the marker is missed, as it is after a single blank.
    // The 5000 characters are harmless because their line end starts a new piece. The last case
    // stops inside the header.
    struct Case {
        std::string file;
        HeaderScan want;
    } cases[] = {
        {tail, HeaderScan::ok},
        {std::string(5000, '#') + "\n" + tail, HeaderScan::ok},
        {std::string(198, 'x') + tail, HeaderScan::ok},
        {std::string(199, 'x') + tail, HeaderScan::no_marker},
        {" " + tail, HeaderScan::no_marker},
        {"", HeaderScan::no_marker},
        {tail.substr(0, marker.size() + 1 + 1 + ICODE_SKIP + 107), HeaderScan::short_header},
    };
    for (const Case &c : cases) {
        // fmemopen may refuse a size of zero, so the empty file is a real temporary one.
        FILE *f = c.file.empty() ? std::tmpfile()
                                 : fmemopen(const_cast<char *>(c.file.data()), c.file.size(), "rb");
        header hdr;
        // The message shows only the beginning, since one case is over 5000 characters long.
        EXPECT_EQ(scan_header(f, &hdr), c.want) << c.file.substr(0, 40);
        std::fclose(f);
    }
}

// ---- Environment values ----

TEST(EnvInt, ParsesSignsLimitsAndRejects) {
    const struct {
        const char *value;
        // When 1, a negative value is refused, and as out of range rather than as not numeric: see
        // -5.
        int non_neg;
        // The largest value accepted, itself included: 100 passes with limit 100 and 101 does not.
        // Zero means no limit, as +7 shows.
        uword limit;
        word want;         // when accepted
        const char *error; // null: accepted
    } cases[] = {
        {"42", 1, 100, 42, nullptr},
        {"+7", 1, 0, 7, nullptr},
        {"-7", 0, 0, -7, nullptr},
        {"-", 0, 0, 0, nullptr},
        {"+", 1, 0, 0, nullptr},
        {"100", 1, 100, 100, nullptr},
        {"4294967295", 1, 4294967295u, -1, nullptr}, // kept as the same 32 bits
        {"101", 1, 100, 0, "environment variable out of range: TARN_T=101"},
        {"4294967296", 1, 4294967295u, 0, "out of range"},
        {"-5", 1, 0, 0, "environment variable out of range: TARN_T=-5"},
        {"12k", 1, 0, 0, "environment variable not numeric: TARN_T=12k"},
        {" 1", 0, 0, 0, "not numeric"},
        {"1 ", 0, 0, 0, "not numeric"},
    };
    for (const auto &c : cases) {
        setenv("TARN_T", c.value, 1);
        // A start value that no case expects, so a call that stores nothing is noticed.
        word v = 99;
        if (c.error == nullptr) {
            env_int("TARN_T", &v, c.non_neg, c.limit);
            EXPECT_EQ(v, c.want) << c.value;
        } else {
            // The call runs in a child process, so its exit does not end the tests. The pattern is
            // matched against what the child writes to standard error.
            EXPECT_EXIT(env_int("TARN_T", &v, c.non_neg, c.limit), ::testing::ExitedWithCode(1),
                        std::string("error in startup code\n: ") + ".*" + c.error)
                << c.value;
        }
    }
    setenv("TARN_T", "", 1);
    word v = 5;
    env_int("TARN_T", &v, 1, 0);
    EXPECT_EQ(v, 5); // empty: unchanged
    // An unset variable must behave like an empty one and leave the value as it was.
    unsetenv("TARN_T");
    env_int("TARN_T", &v, 1, 0);
    EXPECT_EQ(v, 5);
}

TEST(EnvErr, TruncatesTheReportTo100Characters) {
    std::string longval(200, 'v');
    std::string shown = "environment variable not numeric: X=" + longval;
    // The full report would be 236 characters: 36 up to and including X= and then 200 times v. The
    // first 99 remain, 63 of them v. The line end anchored in the pattern makes a longer report
    // fail.
    shown.resize(99);
    EXPECT_EXIT(env_err("environment variable not numeric", "X", longval.c_str()),
                ::testing::ExitedWithCode(1), ": " + shown + "\n$");
}

TEST(ReadHdr, NullNameIsAStartupError) {
    header hdr;
    EXPECT_EXIT(readhdr(nullptr, &hdr), ::testing::ExitedWithCode(1),
                "error in startup code\nNo interpreter file supplied\n");
}

// ---- Path routines ----

TEST(Paths, Canonize) {
    // Inner double slashes and single dots disappear, but a leading // stays. A .. removes the
    // part before it if there is one: in a/../.. the first cancels a and the second has nothing
    // left to cancel, so it remains. An empty result is written as a single dot.
    const std::pair<const char *, const char *> cases[] = {{"/a//b/./c/", "/a/b/c"},
                                                           {"a/../..", ".."},
                                                           {"../x", "../x"},
                                                           {"//a", "//a"},
                                                           {"", "."},
                                                           {"./", "."},
                                                           {"/..", "/.."},
                                                           {"a/b/../../c", "c"},
                                                           {"/a/b/..", "/a"},
                                                           {"a/./b/.", "a/b"},
                                                           {"../../a/..", "../.."}};
    for (auto [in, out] : cases) {
        // canonize edits the buffer it is given, so the literal is first copied into a writable
        // string.
        std::string s = in;
        EXPECT_STREQ(canonize(s.data()), out) << in;
    }
}

class PathsOnDisk : public ::testing::Test {
  protected:
    fs::path dir;
    void SetUp() override {
        char tmpl[] = "/tmp/tarn-paths.XXXXXX";
        // Resolved at once in case the temporary directory is reached through a link; the path
        // routines return resolved paths, and the comparisons would otherwise differ.
        dir = fs::canonical(mkdtemp(tmpl));
    }
    void TearDown() override { fs::remove_all(dir); }
    // The content does not matter to the searches, which look for the execute permission set here.
    void make_exe(const fs::path &p) {
        std::ofstream(p) << "#!/bin/sh\n";
        fs::permissions(p, fs::perms::owner_all);
    }
};

TEST_F(PathsOnDisk, FollowsLinkChainsAndStopsAtLoops) {
    make_exe(dir / "real");
    fs::create_directory(dir / "sub");
    fs::create_symlink("../real", dir / "sub" / "rel"); // relative: replaces the last part
    // Makes a chain of two: abs leads to sub/rel, whose relative target replaces rel and gives
    // sub/../real, which reduces to real in the test directory.
    fs::create_symlink(dir / "sub" / "rel", dir / "abs");
    // A link may be made before its target exists, which is how the two can point at each other.
    fs::create_symlink("loop2", dir / "loop1");
    fs::create_symlink("loop1", dir / "loop2");
    char buf[256];
    EXPECT_STREQ(followsym((dir / "abs").c_str(), buf, sizeof buf), (dir / "real").c_str());
    EXPECT_EQ(followsym((dir / "real").c_str(), buf, sizeof buf), nullptr); // no link
    EXPECT_EQ(followsym((dir / "loop1").c_str(), buf, sizeof buf), nullptr);
    EXPECT_EQ(followsym((dir / "abs").c_str(), buf, 8), nullptr); // does not fit
}

TEST_F(PathsOnDisk, FindsExecutablesOnPathAndRelativeNames) {
    make_exe(dir / "prog");
    std::ofstream(dir / "plain") << "not executable\n";
    const char *old = std::getenv("PATH");
    // Copied now because the pointer from getenv may stop being valid once setenv changes the
    // variable.
    std::string saved = old ? old : "";
    // The search has to pass over a directory that does not exist and an empty entry before it
    // reaches the one holding prog.
    setenv("PATH", ("/nonexistent::" + dir.string()).c_str(), 1);
    char buf[256];
    EXPECT_STREQ(findexe("prog", buf, sizeof buf), (dir / "prog").c_str());
    // The file is there but has no execute permission, so it does not count as found.
    EXPECT_EQ(findexe("plain", buf, sizeof buf), nullptr);
    EXPECT_EQ(findonpath("prog", buf, 10), nullptr); // a candidate does not fit
    // Put back because later tests run shell commands that depend on it.
    setenv("PATH", saved.c_str(), 1);

    fs::path cwd = fs::current_path();
    fs::current_path(dir);
    // No directory sub exists here, so the name works only if sub/.. is removed from the text
    // before the file is looked for.
    EXPECT_STREQ(findexe("./sub/../prog", buf, sizeof buf), (dir / "prog").c_str());
    // Leaves the directory before TearDown deletes it.
    fs::current_path(cwd);
    EXPECT_EQ(findexe(nullptr, buf, sizeof buf), nullptr);
}

TEST(Paths, RelfileJoinsTheInterpretersDirectory) {
    const std::string exe = std::string(TARN_BIN_DIR) + "/tarnx";
    const std::string bindir = fs::canonical(TARN_BIN_DIR).string();
    // The path is appended to the interpreter's own file name, so /.. drops tarnx and leaves its
    // directory.
    char *dir = relfile(exe.c_str(), "/..");
    EXPECT_EQ(std::string(dir), bindir);
    // The interpreter's location is remembered from the first call, so the name passed here has no
    // effect and the order of the two calls matters. A trailing slash in the request is kept.
    char *slash = relfile("ignored once found", "/../lib/");
    EXPECT_EQ(std::string(slash), bindir + "/lib/");
    // The returned strings belong to the caller.
    std::free(dir);
    std::free(slash);
}

// ---- tarnx as a process ----

using run_tools::Outcome;

// Runs a shell command line; returns its exit status and what it wrote.
Outcome run(const std::string &cmd) {
    // The process number keeps the output files of test programs running at the same time apart.
    const std::string base = fs::temp_directory_path() / ("tarn-run-" + std::to_string(getpid()));
    Outcome o = run_tools::run_shell(cmd, base + ".out", base + ".err");
    fs::remove(base + ".out");
    fs::remove(base + ".err");
    return o;
}

const std::string tarnx = std::string(TARN_BIN_DIR) + "/tarnx";
const std::string version_line =
    "Tarn Version 9.4.3, November 14, 2005  (gnu, rswitch.c, Dec 29 2011)\n";

class CommandLine : public PathsOnDisk {
  protected:
    std::string prog;
    void SetUp() override {
        // The base set-up creates dir, which the program file needs.
        PathsOnDisk::SetUp();
        icode::Writer w;
        // The smallest program that runs: main fails at once, and the run still ends with status
        // 0.
        w.procedure(icode::ProcSpec{"main", {}, false, {}, {}});
        w.emit(OP_PFAIL);
        prog = (dir / "prog").string();
        w.write_file(prog);
    }
};

TEST_F(CommandLine, OptionsAndMissingFile) {
    EXPECT_EQ(run(tarnx + " -V").status, 0);
    // The version goes to standard error and is compared in full.
    EXPECT_EQ(run(tarnx + " -V").err, version_line);
    // With -V before a program name, the version is printed and the program still runs with its
    // arguments.
    Outcome r = run(tarnx + " -x -V " + prog + " a b");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, version_line);
    EXPECT_EQ(run(tarnx + " -x " + prog + " a b").status, 0);
    r = run(tarnx + " -x");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "error in startup code\nno icode file specified\n");
    r = run(tarnx + " " + (dir / "absent").string());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "error in startup code\n" + (dir / "absent").string() +
                         ": cannot open interpreter file\n");
}

TEST_F(CommandLine, OwnLocationMustBeFound) {
    // exec -a starts tarnx under a made-up argument zero. That name has no slash and PATH leads
    // nowhere, so start-up cannot work out where it lives. The shell and tarnx are given by path
    // because PATH cannot find them.
    Outcome r =
        run("PATH=/nonexistent /bin/bash -c 'exec -a nosuchtarnx " + tarnx + " " + prog + "'");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "cannot find location of nosuchtarnx\n");
}

// After start-up the arithmetic and memory-violation signals are fatal run-time errors;
// with TARNCORE they are left to the system.
TEST_F(CommandLine, SignalsAfterStartup) {
    char *argv[] = {const_cast<char *>("tarnx"), prog.data(), nullptr};
    // Start-up happens inside the child, so its signal handlers and memory regions do not reach
    // the test process or the next check.
    EXPECT_EXIT(
        {
            tarn_init(prog.data(), nullptr, argv);
            std::raise(SIGFPE);
        },
        ::testing::ExitedWithCode(1), "Run-time error 204");
    // The sanitizer build leaves the fault to the sanitizer, which reports it.
    EXPECT_EXIT(
        {
            tarn_init(prog.data(), nullptr, argv);
            std::raise(SIGSEGV);
        },
        ::testing::ExitedWithCode(1),
        faults_to_sanitizer ? "AddressSanitizer: SEGV" : "Run-time error 302");
    // The variable is set in the child as well, and before tarn_init, which decides there whether
    // to take over the signal.
    EXPECT_EXIT(
        {
            setenv("TARNCORE", "1", 1);
            tarn_init(prog.data(), nullptr, argv);
            std::raise(SIGSEGV);
        },
        ::testing::KilledBySignal(SIGSEGV), "");
}

// Runs tarn_init on prog with the environment `env` in a child process, then compares the
// start-up state with `want` (name, actual) pairs; the child exits 0 when all match.
void expect_state(const std::string &prog,
                  const std::vector<std::pair<std::string, std::string>> &env,
                  std::function<std::vector<std::pair<std::string, long>>()> actual,
                  const std::vector<long> &want) {
    char *argv[] = {const_cast<char *>("tarnx"), const_cast<char *>(prog.c_str()), nullptr};
    // actual is called in the child after start-up, and its pairs are matched to want by position,
    // so both lists must have the same order and length. A mismatch is printed and also gives
    // status 1; the pattern demands empty standard error, so the failure message shows the
    // differing values. _Exit skips exit handlers and does not flush, hence the fflush before it.
    EXPECT_EXIT(
        {
            for (auto &[k, v] : env)
                setenv(k.c_str(), v.c_str(), 1);
            tarn_init(argv[1], nullptr, argv);
            auto got = actual();
            bool ok = true;
            for (size_t i = 0; i < got.size(); i++)
                if (got[i].second != want[i]) {
                    std::fprintf(stderr, "%s is %ld, not %ld\n", got[i].first.c_str(),
                                 got[i].second, want[i]);
                    ok = false;
                }
            std::fflush(stderr);
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "^$");
}

TEST_F(CommandLine, EnvironmentAndHeaderSetTheStartupState) {
    // The order of these entries is the order of the numbers passed as want below.
    auto state = [] {
        return std::vector<std::pair<std::string, long>>{
            {"&trace", k_trace.vword.integr},
            {"stksize", static_cast<long>(stksize)},
            {"mstksize", static_cast<long>(mstksize)},
            {"memcushion", memcushion},
            {"memgrowth", memgrowth},
            {"string region", static_cast<long>(rootstring.size)},
            {"block region", static_cast<long>(rootblock.size)},
            {"noerrbuf", noerrbuf},
            {"main stack is &main's", long{k_main.vword.bptr == as_block(mainhead) &&
                                           k_current.vword.bptr == as_block(mainhead)}},
            {"&main serial", mainhead->id},
            {"&main activator", long{mainhead->es_actstk->arec[0].activator == mainhead}}};
    };
    // Defaults: sizes in slots become bytes (8 per slot).
    expect_state(prog, {}, state, {0, 2000 * 8, 1000000 * 8, 10, 200, 500000, 500000, 0, 1, 1, 1});
    // The two stack sizes are in slots, so 100 becomes 800 bytes and +20000 becomes 160000, while
    // the region sizes are taken as bytes. NOERRBUF counts by being set, even to an empty value.
    expect_state(prog,
                 {{"TRACE", "-1"},
                  {"COEXPSIZE", "100"},
                  {"MSTKSIZE", "+20000"},
                  {"IXCUSHION", "100"},
                  {"IXGROWTH", "10000"},
                  {"STRSIZE", "65536"},
                  {"BLKSIZE", "70000"},
                  {"NOERRBUF", ""}},
                 state, {-1, 800, 160000, 100, 10000, 65536, 70000, 1, 1, 1, 1});
}

TEST_F(CommandLine, TraceComesFromTheHeaderUnlessTraceIsSet) {
    icode::Writer w;
    w.procedure(icode::ProcSpec{"main", {}, false, {}, {}});
    w.emit(OP_PFAIL);
    w.set_trace(5);
    std::string traced = (dir / "traced").string();
    w.write_file(traced);
    auto trace = [] {
        return std::vector<std::pair<std::string, long>>{{"&trace", k_trace.vword.integr}};
    };
    expect_state(traced, {}, trace, {5});
    // A TRACE of 0 still replaces the header's 5, so being set is what decides, not being
    // non-zero.
    expect_state(traced, {{"TRACE", "0"}}, trace, {0});
}

TEST_F(CommandLine, IcodeTempRenamesTheProgram) {
    auto name = [] {
        return std::vector<std::pair<std::string, long>>{
            {"&progname is realname", long{str(k_progname) == "realname"}}};
    };
    // The value is a file path, a colon and the name the program is to see.
    expect_state(prog, {{"ICODE_TEMP", prog + ":realname"}}, name, {1});
}

TEST_F(CommandLine, IcodeTempDeletesTheFileOnlyWhenItNamesIt) {
    // The path differs from the running file by one letter, so the file must survive. This case
    // comes first because the matching one removes the program.
    EXPECT_EQ(run("ICODE_TEMP=" + prog + "x:other " + tarnx + " " + prog).status, 0);
    EXPECT_TRUE(fs::exists(prog));
    EXPECT_EQ(run("ICODE_TEMP=" + prog + ":realname " + tarnx + " " + prog).status, 0);
    EXPECT_FALSE(fs::exists(prog));
}

// A header claiming far more code than follows it is a short read found before anything is
// allocated for the claim: the run ends with the short read's report even where a limit on
// the data segment would refuse the claimed size, from a file as from a pipe.
TEST_F(CommandLine, CodeClaimedBeyondTheFileIsAShortRead) {
    const std::string base = (dir / "huge").string(), huge = base + ".icode";
    // Thirty-two zero digits are 16 bytes of code, the count the report has to name against the
    // claimed 2000000000.
    Outcome as = run_tools::assemble(
        ".header hsize=2000000000\n.code\n.bytes " + std::string(32, '0') + "\n", base);
    ASSERT_EQ(as.status, 0) << as.err;
#ifdef __SANITIZE_ADDRESS__
    const std::string limit; // the sanitizer's own reservations exceed any such limit
#else
    // The unit is kilobytes, so about 100 MB is allowed, well below the claimed size: allocating
    // before reading would fail with another error.
    const std::string limit = "ulimit -d 100000; ";
#endif
    const std::string report = "Tried to read 2000000000 bytes of code, got 16\n"
                               "error in startup code\n";
    struct Case {
        std::string cmd, name;
    };
    // Through the pipe the size cannot be learned in advance, so the shortage has to come out of
    // the reading itself.
    for (const Case &c : {Case{tarnx + " " + huge, huge},
                          Case{"cat " + huge + " | " + tarnx + " /dev/stdin", "/dev/stdin"}}) {
        Outcome r = run(limit + c.cmd);
        EXPECT_EQ(r.status, 1) << c.cmd;
        EXPECT_EQ(r.err, report + c.name + ": bad icode file\n") << c.cmd;
    }
}

} // namespace

// ---- Start-up allocations the system refuses ----

namespace {

// A system allocator that grants the first `grants` requests and refuses the rest.
int grants;
// With grants at 1 the first call gets memory and the next gets null. The counter keeps falling
// below zero, and requests stay refused.
void *rationed(size_t n) {
    return grants-- > 0 ? std::malloc(n) : nullptr;
}

} // namespace

TEST(StartupMemory, RefusedRequestsEndTheRunWithTheirErrors) {
    sysmem = rationed;
    // Error 303 is expected here and not 305, so the failure has to be reported as the stack's
    // own.
    mstksize = uint64_t{1} << 60; // more address space than the system has
    EXPECT_EXIT(init_mainstack(), ::testing::ExitedWithCode(1),
                "^\nRun-time error 303 in startup code\ninadequate space for evaluation stack\n");
    mstksize = 1 << 16;
    grants = 0; // the stack, but not &main's activator block
    EXPECT_EXIT(init_mainstack(), ::testing::ExitedWithCode(1),
                "^\nRun-time error 305 in startup code\ninadequate space for static allocation\n");
    grants = 0; // the standard-error buffer
    // Zero means that the buffer is wanted, so set_errbuf has to ask for memory and meets the
    // refusal.
    noerrbuf = 0;
    EXPECT_EXIT(set_errbuf(), ::testing::ExitedWithCode(1),
                "^\nRun-time error 305 in startup code\ninadequate space for static allocation\n");
    // The real allocator goes back for the tests that run later in this process.
    sysmem = std::malloc;
}
