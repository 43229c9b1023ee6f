// The check of the instruction stream. Each procedure's code is walked from its entry and
// from every address an instruction can continue at (jumps, failure addresses, co-expression
// bodies, the instruction after each one that falls through), as a data-flow problem over
// the shape of the stack: at every instruction, the expression frames that are open inside
// the procedure and, for each, at least how many descriptors lie above its marker. Where
// paths meet, the frames must agree and the lower counts hold. An instruction is sound when
// its operands lie inside the tables they index and the values and frames it takes off the
// stack are there on every path.
#include "verify.h"

#include <algorithm>
#include <cstdio>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "init.h"
#include "interp.h"
#include "opcode.h"
#include "ralc.h"

namespace {

// A word the check marked as no instruction holds this value: 0, the number of no
// instruction, whose entry in the loop's jump table is its unimplemented-opcode report.
// So every word that can reach the dispatch indexes that table.
constexpr word MARKED = 0;

// Code offsets of the marked words, with the numbers they held.
std::unordered_map<int64_t, word> marks;

// Words of the code area are little-endian.
word word_at(const char *p) {
    const auto *b = reinterpret_cast<const unsigned char *>(p);
    return static_cast<word>(static_cast<uword>(b[0]) | static_cast<uword>(b[1]) << 8 |
                             static_cast<uword>(b[2]) << 16 | static_cast<uword>(b[3]) << 24);
}
void set_word_at(char *p, word v) {
    auto u = static_cast<uword>(v);
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<char>(u >> (8 * i));
}

// What a word of the instruction section has been found to be.
enum class Role : uint8_t { unknown, opcode, operand, constant };

// One open expression frame (or, first, the procedure's own level below every frame): the
// least number of descriptors above its marker, and whether the frame was made by a
// limitation, whose counter then lies directly below the marker.
struct Level {
    int32_t height;
    bool limit;
    // Bit k: descriptor k above the marker (k < 64) is the variable that a scan's beginning
    // left for its end, naming the saved subject and position.
    uint64_t scans = 0;

    // Descriptors from the k-th up are taken or replaced.
    void touch(int64_t k) {
        if (k < 64) scans &= k <= 0 ? 0 : ~uint64_t{0} >> (64 - k);
    }
    bool scan_at(int64_t k) const { return k >= 0 && k < 64 && (scans >> k & 1) != 0; }
};
using Shape = std::vector<Level>;

// What an instruction takes from and adds to the stack of the current level.
struct Effect {
    int32_t takes; // descriptors that must be there
    int32_t delta; // change of the count
};

class Verifier {
  public:
    Verifier(const header &h)
        : nwords_(h.Records / 4), strbase_(h.Strcons), hsize_(h.hsize),
          roles_(static_cast<size_t>(nwords_), Role::unknown) {}

    // Walks the procedure whose block is bp; false with the message in msg_ when it fails.
    bool procedure(const b_proc *bp) {
        proc_ = bp;
        shapes_.clear();
        levels_ = 0;
        work_.clear();
        int64_t entry = (reinterpret_cast<const char *>(bp->entryp.icode) - code) / 4;
        if (!reach(entry, Shape{{0, false}}, entry)) return false;
        while (!work_.empty()) {
            int64_t i = work_.back();
            work_.pop_back();
            // Procedures do not share code and an instruction is walked again only when a
            // path to it leaves less on the stack: the work stays near the size of the code,
            // unless a file makes many procedures of one stretch of code.
            if (++steps_ > STEPS_PER_WORD * nwords_ + STEPS_PER_WORD)
                return fail(i, "too much code shared between procedures to check");
            if (!step(i)) return false;
        }
        return true;
    }

    const char *message() const { return msg_; }

  private:
    static constexpr int64_t STEPS_PER_WORD = 64;
    // The levels kept for one procedure, over all its instructions: every instruction keeps
    // the frames open at it, so frames nested deep over much code would take storage of the
    // order of the square of its size.
    static constexpr int64_t LEVELS_PER_WORD = 16, LEVELS_AT_LEAST = int64_t{1} << 22;
    int64_t nwords_, strbase_, hsize_;
    int64_t steps_ = 0;  // instructions walked, for all procedures
    int64_t levels_ = 0; // levels kept in shapes_
    std::vector<Role> roles_;
    const b_proc *proc_ = nullptr;
    std::unordered_map<int64_t, Shape> shapes_; // of this procedure's instructions
    std::vector<int64_t> work_;
    char msg_[256] = "";

    bool fail(int64_t at, const char *what) {
        const descrip &n = proc_->pname;
        std::snprintf(msg_, sizeof msg_, "procedure %.*s, code offset %lld: %s",
                      static_cast<int>(std::min<word>(n.dword, 64)), n.vword.sptr,
                      static_cast<long long>(at * 4), what);
        return false;
    }

    word at(int64_t i) const { return word_at(code + 4 * i); }

    // Control reaches instruction t with the stack shaped as s, from the instruction at
    // `from`; t is walked (again) when that tells something new about it.
    bool reach(int64_t t, const Shape &s, int64_t from) {
        if (t < 0 || t >= nwords_) return fail(from, "code continues outside the instructions");
        if (roles_[t] == Role::operand || roles_[t] == Role::constant)
            return fail(from, "jump into the middle of an instruction or a constant");
        auto [it, fresh] = shapes_.try_emplace(t, s);
        if (fresh) {
            levels_ += static_cast<int64_t>(s.size());
            if (levels_ > std::max(LEVELS_PER_WORD * nwords_, LEVELS_AT_LEAST))
                return fail(from, "expression frames nested too deeply to check");
        } else {
            Shape &old = it->second;
            if (old.size() != s.size())
                return fail(t, "paths meet with different expression frames");
            bool changed = false;
            for (size_t k = 0; k < s.size(); ++k) {
                Level m{std::min(old[k].height, s[k].height), old[k].limit && s[k].limit,
                        old[k].scans & s[k].scans};
                if (m.height != old[k].height || m.limit != old[k].limit || m.scans != old[k].scans)
                    changed = true;
                old[k] = m;
            }
            if (!changed) return true;
        }
        work_.push_back(t);
        return true;
    }

    // The target of the relative offset in the operand at i + 1 of a one-operand
    // instruction at i; -1 when it is no word of the instruction section.
    int64_t relative(int64_t i) const {
        int64_t rel = at(i + 1);
        if (rel % 4 != 0) return -1;
        int64_t t = i + 2 + rel / 4;
        return t >= 0 && t < nwords_ ? t : -1;
    }

    // The target of a code-area byte offset (the rewritten jumps); -1 as above.
    int64_t absolute(int64_t i) const {
        int64_t off = at(i + 1);
        return off % 4 == 0 && off >= 0 && off / 4 < nwords_ ? off / 4 : -1;
    }

    // The constant block of kind tc and n words that the operand at i + 1 addresses.
    bool constant(int64_t i, word tc, int64_t n) {
        int64_t t = relative(i);
        if (t < 0 || t + n > nwords_ || at(t) != tc) return fail(i, "no constant block there");
        for (int64_t k = t; k < t + n; ++k) {
            if (roles_[k] == Role::opcode || roles_[k] == Role::operand)
                return fail(i, "constant block inside the instructions");
            roles_[k] = Role::constant;
        }
        return true;
    }

    // Whether string bytes [off, off + len) of the code area lie in the string constants.
    bool in_strings(int64_t off, int64_t len) const {
        return len >= 0 && off >= strbase_ && off <= hsize_ && len <= hsize_ - off;
    }

    // The operands of instruction op at i, each inside what it indexes.
    bool operands_sound(int64_t i, word op) {
        const OpInfo &info = op_info(op);
        int64_t a = info.noperands > 0 ? at(i + 1) : 0;
        int64_t nparams = proc_->nparam < 0 ? -static_cast<int64_t>(proc_->nparam) : proc_->nparam;
        bool ok = true;
        switch (info.kinds[0]) {
        case OK_COUNT:
            ok = a >= 0;
            break;
        case OK_GLOBAL:
            ok = a >= 0 && a < n_globals;
            break;
        case OK_STATIC:
            ok = a >= 0 && a < n_statics;
            break;
        case OK_ARG:
            ok = a >= 0 && a < nparams;
            break;
        case OK_LOCAL:
            ok = a >= 0 && a < proc_->ndynam;
            break;
        case OK_KEYWORD:
            ok = a > 0 && a < KEYTAB_SIZE;
            break;
        case OK_FIELD:
            ok = a >= -1 && a < efnames - fnames;
            break;
        case OK_STRLEN:
            // A string constant, given by its offset in the string constants or, rewritten,
            // in the code area.
            ok = in_strings((info.kinds[1] == OK_STROFF ? strbase_ : 0) + at(i + 2), a);
            break;
        case OK_CONSTNO:
            // Constant numbers are given out as the program runs: none exists yet.
            ok = false;
            break;
        default:
            break;
        }
        return ok || fail(i, "operand out of range");
    }

    // What the instruction op does to the count of the current level.
    // (INVOKE and LLIST take their count of descriptors more.)
    static Effect effect(word op) {
        if (op >= 1 && op <= N_OPERATORS) {
            // The result slot and the operands, replaced by the result.
            static constexpr int operands[] = {
                0,
#define OPDEF(opc, name, rtn, sym, n, prep, kind) n,
#include "odefs.def"
#undef OPDEF
            };
            return {operands[op] + 1, -operands[op]};
        }
        switch (op) {
        case OP_INVOKE:
        case OP_LLIST:
        case OP_BSCAN:
        case OP_CORET:
        case OP_PSUSP:
        case OP_PRET:
        case OP_LIMIT:
            return {1, 0};
        case OP_COACT:
        case OP_ESCAN:
        case OP_FIELD:
        case OP_APPLY:
            return {2, -1};
        case OP_CCASE:
            return {0, 2};
        case OP_DUP:
            return {1, 2};
        case OP_SDUP:
            return {1, 1};
        case OP_POP:
            return {1, -1};
        case OP_ERET:
        case OP_ESUSP:
        case OP_LSUSP:
            return {1, 0};
        case OP_CREATE:
        case OP_CSET:
        case OP_REAL:
        case OP_INT:
        case OP_KEYWORD:
        case OP_PNULL:
        case OP_PUSH1:
        case OP_PUSHN1:
        case OP_STR:
        case OP_ASTR:
        case OP_ARG:
        case OP_STATIC:
        case OP_ASTATIC:
        case OP_LOCAL:
        case OP_GLOBAL:
        case OP_AGLOBAL:
            return {0, 1};
        default:
            return {0, 0};
        }
    }

    // Walks the instruction at i, with the shape the paths to it have in common.
    bool step(int64_t i) {
        if (roles_[i] == Role::operand || roles_[i] == Role::constant)
            return fail(i, "jump into the middle of an instruction or a constant");
        roles_[i] = Role::opcode;
        word op = at(i);
        if (!is_instruction(op)) {
            // Reported when reached, after whatever runs before it; nothing follows.
            if (op != MARKED || !marks.count(4 * i)) {
                marks.emplace(4 * i, op);
                set_word_at(code + 4 * i, MARKED);
            }
            return true;
        }
        const OpInfo &info = op_info(op);
        if (i + info.noperands >= nwords_)
            return fail(i, "instruction runs past the end of the instructions");
        for (int64_t k = i + 1; k <= i + info.noperands; ++k) {
            if (roles_[k] == Role::opcode || roles_[k] == Role::constant)
                return fail(i, "instructions overlap");
            roles_[k] = Role::operand;
        }
        if (!operands_sound(i, op)) return false;

        Shape s = shapes_.at(i);
        Level &top = s.back();
        Effect e = effect(op);
        int64_t n = info.kinds[0] == OK_COUNT ? at(i + 1) : 0;
        if (top.height < e.takes + n) return fail(i, "too few values on the stack");
        // The end of a scan takes the variable its beginning left, below the scan's result.
        if (op == OP_ESCAN && !top.scan_at(top.height - 2))
            return fail(i, "end of a scan that was not begun");
        if (op != OP_DUP && op != OP_SDUP) top.touch(top.height - e.takes - n);
        if (op == OP_BSCAN && top.height <= 64) top.scans |= uint64_t{1} << (top.height - 1);
        top.height += static_cast<int32_t>(e.delta - n);
        int64_t next = i + 1 + info.noperands;

        switch (op) {
        case OP_EFAIL:
        case OP_PFAIL:
        case OP_PRET:
        case OP_QUIT:
            return true;
        case OP_GOTO:
        case OP_AGOTO: {
            int64_t t = op == OP_GOTO ? relative(i) : absolute(i);
            return reach(t, s, i);
        }
        case OP_INIT:
            return reach(relative(i), s, i) && reach(next, s, i);
        case OP_MARK:
        case OP_AMARK: {
            if (!reach(op == OP_MARK ? relative(i) : absolute(i), s, i)) return false;
            s.push_back({0, false});
            return reach(next, s, i);
        }
        case OP_MARK0:
        case OP_LIMIT:
            s.push_back({0, op == OP_LIMIT});
            return reach(next, s, i);
        case OP_CREATE:
            return reach(relative(i), Shape{{0, false}}, i) && reach(next, s, i);
        case OP_CSET:
        case OP_REAL: {
            bool cs = op == OP_CSET;
            int64_t words = cs ? int64_t{FC_NWORDS} : int64_t{FR_NWORDS};
            return constant(i, cs ? TC_CSET : TC_REAL, words) && reach(next, s, i);
        }
        case OP_CHFAIL:
        case OP_CCASE: {
            if (s.size() < 2) return fail(i, "no expression frame");
            if (op == OP_CCASE) {
                if (s[s.size() - 2].height < 1) return fail(i, "no case value below the frame");
                return reach(next, s, i);
            }
            Shape outer(s.begin(), s.end() - 1);
            return reach(relative(i), outer, i) && reach(next, s, i);
        }
        case OP_UNMARK:
        case OP_ERET:
        case OP_ESUSP:
        case OP_LSUSP: {
            if (s.size() < 2) return fail(i, "no expression frame to leave");
            if (op == OP_LSUSP && !top.limit) return fail(i, "no limitation counter");
            s.pop_back();
            // The value left replaces the counter, or goes above the enclosing frame's values.
            s.back().touch(op == OP_LSUSP ? s.back().height - 1 : s.back().height);
            if (op == OP_ERET || op == OP_ESUSP) s.back().height += 1;
            return reach(next, s, i);
        }
        default:
            return reach(next, s, i);
        }
    }
};

} // namespace

const char *verify_code(const header &hdr) {
    static char msg[256];
    marks.clear();
    Verifier v(hdr);
    std::unordered_set<const b_proc *> done;
    for (word g = 0; g < n_globals; ++g) {
        if (globals[g].dword != DW_PROC) continue;
        const b_proc *bp = &globals[g].vword.bptr->proc;
        if (bp->ndynam < 0 || !done.insert(bp).second) continue;
        if (!v.procedure(bp)) {
            std::snprintf(msg, sizeof msg, "%s", v.message());
            return msg;
        }
    }
    return nullptr;
}

word marked_opcode(const word *w) {
    word op = word_at(reinterpret_cast<const char *>(w));
    if (op != MARKED) return op;
    auto it = marks.find(reinterpret_cast<const char *>(w) - code);
    return it != marks.end() ? it->second : op;
}
