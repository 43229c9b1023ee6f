// String scanning in-process: the results of the analysis and matching routines that return
// without suspending, their failures, their defaults from &subject and &pos, and the errors
// their arguments raise (converted into failure, so the error number and value can be read).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cnv.h"
#include "errmsg.h"
#include "fdefs.h"
#include "interp.h"
#include "ralc.h"
#include "test_regions.h"

namespace {

pf_marker frame{}; // stands for an active procedure, so that errors can become failure

descrip str(const char *s) {
    return mk_str(static_cast<word>(std::char_traits<char>::length(s)), s);
}
descrip cset_of(const char *members) {
    b_cset *cs = alccset();
    for (const char *p = members; *p; ++p) {
        auto c = static_cast<unsigned char>(*p);
        cs->bits[c >> 5] |= 1u << (c & 31);
    }
    return mk_block(DW_CSET, as_block(cs));
}
const descrip null = {DW_NULL, {0}};

// One call of a routine: the argument area, its signal and its result. As in a call by the
// interpreter, missing arguments are null (up to six, the most any routine here takes).
struct Call {
    static constexpr size_t max_args = 6;
    std::vector<descrip> area;
    signal_t sig;
    Call(routine_t r, std::vector<descrip> args) : area{null} {
        area.insert(area.end(), args.begin(), args.end());
        area.resize(max_args + 1, null);
        sig = r(static_cast<int>(args.size()), area.data());
    }
    // The integer result, or 0 when the routine failed.
    word position() const {
        if (sig == SIGNAL_FAIL) return 0;
        EXPECT_EQ(sig, SIGNAL_RETURN);
        EXPECT_TRUE(is_integer(area[0]));
        return area[0].vword.integr;
    }
};

class Scan : public ::testing::Test {
  protected:
    void SetUp() override {
        use_empty_regions();
        pfp = &frame;
        frame.pf_scan = nullptr;
        k_error = mk_int(0);
        set_env("", 1);
    }
    static void set_env(const char *subject, word pos) {
        k_subject = str(subject);
        k_pos = mk_int(pos);
    }
    // Checks that a failing routine left the environment as it found it.
    static void expect_env(const char *subject, word pos) {
        EXPECT_EQ(std::string(k_subject.vword.sptr, static_cast<size_t>(k_subject.dword)), subject);
        EXPECT_EQ(k_pos.vword.integr, pos);
    }
};

struct PositionCase {
    const char *what;
    routine_t routine;
    std::vector<descrip> args;
    word expect; // 0: fails
};

TEST_F(Scan, AnalysisResultsAndFailures) {
    descrip vowels = cset_of("aeiou"), ab = cset_of("ab");
    const PositionCase cases[] = {
        {"any at 1", Zany, {ab, str("abc")}, 2},
        {"any not in c", Zany, {vowels, str("xyz")}, 0},
        {"any at the end", Zany, {ab, str("ab"), mk_int(3)}, 0},
        {"any, empty range", Zany, {ab, str("ab"), mk_int(2), mk_int(2)}, 0},
        {"any, range reversed", Zany, {ab, str("ab"), mk_int(3), mk_int(2)}, 3},
        {"any from the right", Zany, {ab, str("cab"), mk_int(-1)}, 4},
        {"any, i out of range", Zany, {ab, str("ab"), mk_int(4)}, 0},
        {"any, j out of range", Zany, {ab, str("ab"), mk_int(1), mk_int(-3)}, 0},
        {"any, cset as a string", Zany, {str("xa"), str("abc")}, 2},
        {"many, longest run", Zmany, {ab, str("abacus")}, 4},
        {"many to the end", Zmany, {ab, str("abba")}, 5},
        {"many stops at j", Zmany, {ab, str("abba"), mk_int(1), mk_int(3)}, 3},
        {"many, no run", Zmany, {ab, str("cab")}, 0},
        {"many, empty subject", Zmany, {ab, str("")}, 0},
        {"match a prefix", Zmatch, {str("ab"), str("abc")}, 3},
        {"match longer than the subject", Zmatch, {str("abc"), str("ab")}, 0},
        {"match the empty string", Zmatch, {str(""), str("abc"), mk_int(3)}, 3},
        {"match beyond j", Zmatch, {str("bc"), str("abc"), mk_int(2), mk_int(3)}, 0},
        {"match differs", Zmatch, {str("ac"), str("abc")}, 0},
        {"match an integer", Zmatch, {mk_int(12), mk_int(123)}, 3},
        {"find nothing", Zfind, {str("x"), str("banana")}, 0},
        {"find beyond j", Zfind, {str("na"), str("banana"), mk_int(1), mk_int(3)}, 0},
        {"find, i out of range", Zfind, {str(""), str("ab"), mk_int(5)}, 0},
        {"upto, none in c", Zupto, {vowels, str("xyz")}, 0},
        {"upto, empty range", Zupto, {vowels, str("abc"), mk_int(0)}, 0},
        {"bal, an unmatched closer ends it", Zbal, {cset_of("x"), null, null, str(")x")}, 0},
        {"bal, empty subject", Zbal, {null, null, null, str("")}, 0},
    };
    for (const auto &c : cases) {
        set_env("unchanged", 4);
        EXPECT_EQ(Call(c.routine, c.args).position(), c.expect) << c.what;
        expect_env("unchanged", 4);
    }
}

TEST_F(Scan, DefaultSubjectAndPosition) {
    descrip n = cset_of("n");
    set_env("banana", 3);
    EXPECT_EQ(Call(Zany, {n}).position(), 4);
    EXPECT_EQ(Call(Zmany, {n}).position(), 4);
    EXPECT_EQ(Call(Zmatch, {str("nan")}).position(), 6);
    // A given i counts in &subject, not from &pos.
    EXPECT_EQ(Call(Zany, {cset_of("b"), null, mk_int(1)}).position(), 2);
    EXPECT_EQ(Call(Zmatch, {str("ana"), null, mk_int(-3)}).position(), 7);
    // An explicit subject starts at 1 whatever &pos is.
    EXPECT_EQ(Call(Zany, {cset_of("x"), str("xy")}).position(), 2);
    EXPECT_EQ(Call(Zany, {n}).position(), 4);
    set_env("banana", 7);
    EXPECT_EQ(Call(Zany, {n}).position(), 0);
    EXPECT_EQ(Call(Zmany, {n}).position(), 0);
    EXPECT_EQ(Call(Zmatch, {str("")}).position(), 7);
    EXPECT_EQ(Call(Zupto, {n}).position(), 0);
    expect_env("banana", 7);
}

TEST_F(Scan, PosAndMatchingFailures) {
    set_env("abc", 4);
    EXPECT_EQ(Call(Zpos, {mk_int(0)}).position(), 4);
    EXPECT_EQ(Call(Zpos, {mk_int(4)}).position(), 4);
    EXPECT_EQ(Call(Zpos, {str("4")}).position(), 4);
    EXPECT_EQ(Call(Zpos, {mk_int(-3)}).position(), 0);
    EXPECT_EQ(Call(Zpos, {mk_int(10)}).position(), 0);
    set_env("abc", 1);
    EXPECT_EQ(Call(Zpos, {mk_int(-3)}).position(), 1);
    EXPECT_EQ(Call(Zpos, {mk_int(0)}).position(), 0);
    // Out of range or not matching: failure, before anything is suspended.
    set_env("abc", 2);
    EXPECT_EQ(Call(Ztab, {mk_int(5)}).sig, SIGNAL_FAIL);
    EXPECT_EQ(Call(Ztab, {mk_int(-4)}).sig, SIGNAL_FAIL);
    EXPECT_EQ(Call(Zmove, {mk_int(3)}).sig, SIGNAL_FAIL);
    EXPECT_EQ(Call(Zmove, {mk_int(-2)}).sig, SIGNAL_FAIL);
    EXPECT_EQ(Call(Zmove, {mk_int(INT32_MAX)}).sig, SIGNAL_FAIL);
    EXPECT_EQ(Call(Zmove, {mk_int(INT32_MIN)}).sig, SIGNAL_FAIL);
    EXPECT_EQ(Call(Otabmat, {str("bcd")}).sig, SIGNAL_FAIL);
    EXPECT_EQ(Call(Otabmat, {str("c")}).sig, SIGNAL_FAIL);
    expect_env("abc", 2);
}

struct ErrorCase {
    const char *what;
    routine_t routine;
    std::vector<descrip> args;
    int error;
    int culprit; // the offending value: 0 is the result slot, 1 the first argument
};

TEST_F(Scan, ArgumentErrors) {
    descrip c = cset_of("a"), list = mk_block(DW_LIST, nullptr);
    descrip two = str("two");
    const ErrorCase cases[] = {
        // Obscan's slot 0 is the new subject (&null here), then the saved environment.
        {"subject of ?", Obscan, {str("old"), mk_int(1)}, 103, 0},
        {"move", Zmove, {two}, 101, 1},
        {"move, large", Zmove, {str("99999999999")}, 101, 1},
        {"tab", Ztab, {two}, 101, 1},
        {"pos", Zpos, {null}, 101, 1},
        {"=s", Otabmat, {list}, 103, 1},
        {"any: c", Zany, {list, str("a")}, 104, 1},
        {"any: s", Zany, {c, list}, 103, 2},
        {"many: i", Zmany, {c, str("a"), two}, 101, 3},
        {"many: j", Zmany, {c, str("a"), mk_int(1), two}, 101, 4},
        {"upto: c", Zupto, {list}, 104, 1},
        {"find: s1", Zfind, {list, str("a")}, 103, 1},
        {"find: s2", Zfind, {str("a"), list}, 103, 2},
        {"match: s1", Zmatch, {list}, 103, 1},
        {"bal: c1", Zbal, {list}, 104, 1},
        {"bal: c2", Zbal, {null, list}, 104, 2},
        {"bal: c3", Zbal, {null, null, list}, 104, 3},
        {"bal: s", Zbal, {null, null, null, list}, 103, 4},
        // The subject and range are checked before the other arguments.
        {"any: s before c", Zany, {list, list}, 103, 2},
        {"find: i before s1", Zfind, {list, str("a"), two}, 101, 3},
    };
    for (const auto &k : cases) {
        set_env("unchanged", 2);
        k_error = mk_int(-1);
        Call call(k.routine, k.args);
        EXPECT_EQ(call.sig, SIGNAL_FAIL) << k.what;
        EXPECT_EQ(k_errornumber, k.error) << k.what;
        const descrip &culprit = k.culprit == 0 ? null : k.args[k.culprit - 1];
        EXPECT_EQ(k_errorvalue.dword, culprit.dword) << k.what;
        EXPECT_EQ(k_errorvalue.vword.bptr, culprit.vword.bptr) << k.what;
        expect_env("unchanged", 2);
        EXPECT_EQ(frame.pf_scan, nullptr) << k.what;
    }
}

} // namespace
