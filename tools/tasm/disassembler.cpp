// The disassembler: prints an icode file as assembler source. It tries the symbolic form
// first and keeps it only if assembling it gives back the same bytes; otherwise it keeps
// the header and code area as raw bytes, and failing that the whole file.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "icode_reader.h"
#include "opcode.h"
#include "tasm.h"
#include "tasm_syntax.h"

namespace tasm {

namespace {

// The file is not one the symbolic form can describe.
struct NotSymbolic {};

// The cast to unsigned makes a negative word print as its two's complement bits: -1 gives
// 0xffffffff. That is ten characters, so the buffer has room to spare.
std::string hex(int32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08x", static_cast<uint32_t>(v));
    return buf;
}

// A name as the source writes it: bare if it is an identifier, quoted otherwise.
std::string source_name(const std::string &n) {
    return is_identifier(n) ? n : quote(n);
}

// Each name goes through source_name by itself, so one list can mix bare and quoted names. An
// empty list gives an empty string.
std::string join(const std::vector<std::string> &names) {
    std::string out;
    for (const std::string &n : names)
        out += (out.empty() ? "" : ", ") + source_name(n);
    return out;
}

// Writes 32 bytes to a line, so 40 bytes give one line of 32 and one of 8. Empty input gives no
// line at all.
std::string bytes_lines(std::string_view bytes) {
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 32) {
        out += ".bytes";
        for (size_t j = i; j < bytes.size() && j < i + 32; ++j) {
            char buf[4];
            // The cast keeps a byte of 0x80 or more from being sign-extended to eight hex digits,
            // which would not fit: a space, two digits and the terminator fill buf exactly.
            std::snprintf(buf, sizeof buf, " %02x", static_cast<unsigned char>(bytes[j]));
            out += buf;
        }
        out += "\n";
    }
    return out;
}

// The config area to compare against: the version string filled up with zero bytes to the fixed
// size.
std::string canonical_config() {
    std::string c(ICODE_VERSION);
    c.resize(ICODE_CONFIG_SIZE, '\0');
    return c;
}

// Directives for the parts around the header that differ from what the writer makes.
std::string file_directives(const icode::FileParts &p) {
    std::string out;
    if (p.prefix != default_prefix) out += ".prefix " + quote(p.prefix) + "\n";
    if (!p.gap.empty()) out += ".gap " + quote(p.gap) + "\n";
    if (p.skipped != std::string(ICODE_SKIP, '\0')) out += ".skip " + quote(p.skipped) + "\n";
    if (p.config != canonical_config()) {
        std::string c = p.config;
        // Only the zero bytes at the end are dropped; one between other bytes stays and is written
        // as an escape.
        while (!c.empty() && c.back() == '\0')
            c.pop_back();
        out += ".config " + quote(c) + "\n";
    }
    if (!p.trailer.empty()) out += ".trailer " + quote(p.trailer) + "\n";
    return out;
}

// ---------------------------------------------------------------- symbolic form

class Symbolic {
  public:
    // The order of the steps matters. check_sections comes first because the later reads rely on
    // the section offsets, strcons_ must be filled before any name is looked up in it, and
    // find_blocks needs globals_. walk needs the blocks, and the order test needs the entries that
    // walk makes.
    explicit Symbolic(const icode::FileParts &p) : p_(p) {
        check_sections();
        strcons_ = p_.code.substr(static_cast<size_t>(hdr(HDR_STRCONS)));
        globals_ = descriptors(HDR_GLOBALS, HDR_GNAMES);
        gnames_ = names(HDR_GNAMES, HDR_STATICS);
        fnames_ = names(HDR_FNAMES, HDR_GLOBALS);
        // The two tables are parallel: global_decl uses one index for both, so a difference in
        // length rules out the symbolic form.
        if (gnames_.size() != globals_.size()) throw NotSymbolic{};
        // A later descriptor for the same offset replaces an earlier one in both maps. Such a loss
        // is not noticed here but by the comparison of bytes in symbolic_text.
        for (const auto &[ipc, name] : descriptors(HDR_FILENMS, HDR_LINENUMS))
            files_[ipc] = c_string(name);
        for (const auto &[ipc, pos] : descriptors(HDR_LINENUMS, HDR_STRCONS))
            lines_[ipc] = pos;
        find_blocks();
        walk();
        in_global_order_ = blocks_in_global_order();
        block_global_.assign(globals_.size(), false);
        // Only the first global that refers to a block is marked. A second global with the same
        // offset stays plain and is declared by its raw words.
        for (const Block &b : blocks_)
            block_global_[static_cast<size_t>(b.global)] = true;
        gnameable_ = nameable(gnames_);
        fnameable_ = nameable(fnames_);
    }

    // The entries are printed in address order, since walk collected them that way. The trace word
    // gets its own directive only when it is not zero.
    std::string text() const {
        std::string out = file_directives(p_);
        if (p_.header[HDR_TRACE] != 0)
            out += ".trace " + std::to_string(p_.header[HDR_TRACE]) + "\n";
        out += declarations_before_blocks();
        for (const Entry &e : entries_)
            out += print(e);
        return out;
    }

  private:
    // A decoded procedure or record block. lnames holds the parameters, then the locals, then the
    // statics; for a record it holds the fields, counted by nparam. A negative nparam marks a
    // procedure whose last parameter is printed with []. size is in bytes.
    struct Block {
        int global;
        bool record;
        int32_t nparam, ndynam, nstatic, fstatic;
        std::string name;
        std::vector<std::string> lnames;
        int32_t size;
    };
    // One piece of the instruction section, starting at byte offset off. op and words are filled
    // in only for Instr, and block stays -1 for an instruction that comes before any procedure.
    struct Entry {
        enum class Kind { Block, Instr, Word, Const } kind;
        int32_t off;
        int op = 0;
        int32_t words[OP_MAX_OPERANDS] = {};
        int block = -1; // Block: its index; Instr: the procedure it belongs to
    };

    // Held by reference, so the file parts must outlive this object.
    const icode::FileParts &p_;
    std::string strcons_;
    std::vector<std::pair<int32_t, int32_t>> globals_;
    std::vector<std::string> gnames_, fnames_;
    std::map<int32_t, std::string> files_;
    std::map<int32_t, int32_t> lines_;
    std::map<int32_t, int> block_at_; // offset -> index in blocks_
    std::vector<Block> blocks_;
    std::vector<Entry> entries_;
    std::map<int32_t, int> const_at_; // offset of a constant block consumed by the walk -> kind
    // Keyed by offset. note_labels adds the keys with empty names, and the end of walk fills the
    // names in.
    std::map<int32_t, std::string> labels_;
    bool in_global_order_ = true;
    std::vector<bool> block_global_;          // the global holds a decoded block
    std::vector<bool> gnameable_, fnameable_; // the source can name this global or field

    int32_t hdr(HeaderField f) const { return p_.header[f]; }

    // Sections in address order, each a whole number of words, the last ending at the end
    // of the code area. (An hsize beyond the end of the file is kept as a forced header word.)
    void check_sections() const {
        // Starting from 0 also rejects a negative offset in the first section.
        int32_t prev = 0;
        for (HeaderField f : section_order) {
            int32_t at = hdr(f);
            if (at < prev || at % 4 || at > code_end()) throw NotSymbolic{};
            prev = at;
        }
        // These tables are made of two-word descriptors. A table of 12 bytes, for instance, leaves
        // 4 over that descriptors() would silently drop, so it is refused here.
        for (HeaderField f :
             {HDR_FNAMES, HDR_GLOBALS, HDR_GNAMES, HDR_STATICS, HDR_FILENMS, HDR_LINENUMS})
            if ((next_section(f) - hdr(f)) % 8) throw NotSymbolic{};
        if (hdr(HDR_FTAB) - hdr(HDR_RECORDS) != 4) throw NotSymbolic{};
    }

    int32_t code_end() const { return static_cast<int32_t>(p_.code.size()); }

    // The end of a section is the start of the one after it in section_order; the last one ends
    // with the code area.
    int32_t next_section(HeaderField f) const {
        for (size_t i = 0; i + 1 < std::size(section_order); ++i)
            if (section_order[i] == f) return hdr(section_order[i + 1]);
        return code_end();
    }

    // Reads the two-word entries between the starts of two sections. What the pair means is up to
    // the caller: length and offset for names, d-word and v-word for globals, code offset and
    // value for files and lines.
    std::vector<std::pair<int32_t, int32_t>> descriptors(HeaderField from, HeaderField to) const {
        std::vector<std::pair<int32_t, int32_t>> d;
        for (int32_t off = hdr(from); off + 8 <= hdr(to); off += 8)
            d.emplace_back(p_.word_at(off), p_.word_at(off + 4));
        return d;
    }

    // The offset counts from the start of the string area. With 10 bytes there, length 4 at offset
    // 6 is accepted and at offset 7 it throws. The negative tests must come before the casts,
    // which would turn a negative value into a huge one.
    std::string string_at(int32_t len, int32_t off) const {
        if (len < 0 || off < 0 ||
            static_cast<size_t>(off) + static_cast<size_t>(len) > strcons_.size())
            throw NotSymbolic{};
        return strcons_.substr(static_cast<size_t>(off), static_cast<size_t>(len));
    }

    // Takes the bytes up to the next zero byte, or to the end of the string area if there is none,
    // because the copy in strcons_ is itself terminated.
    std::string c_string(int32_t off) const {
        if (off < 0 || static_cast<size_t>(off) >= strcons_.size()) throw NotSymbolic{};
        return std::string(strcons_.c_str() + off);
    }

    std::vector<std::string> names(HeaderField from, HeaderField to) const {
        std::vector<std::string> n;
        for (const auto &[len, off] : descriptors(from, to))
            n.push_back(string_at(len, off));
        return n;
    }

    // Here off is the place of a length and offset pair in the code area, not an offset into the
    // strings.
    std::string name_pair(int32_t off) const {
        return string_at(p_.word_at(off), p_.word_at(off + 4));
    }

    // Procedure and record blocks: those that globals hold, each decoded once.
    void find_blocks() {
        for (size_t g = 0; g < globals_.size(); ++g) {
            auto [dw, vw] = globals_[g];
            // A negative v-word cannot be an offset into the code area, and an offset already in
            // block_at_ was decoded for an earlier global.
            if (dw != DW_PROC || vw < 0 || block_at_.count(vw)) continue;
            // The fixed part must lie before the records section and carry the procedure title. A
            // candidate that fails is not an error: its global stays plain and its words are left
            // to walk.
            if (!p_.has_words(vw, FP_LNAMES) || vw + 4 * FP_LNAMES > hdr(HDR_RECORDS) ||
                p_.word_at(vw + 4 * FP_TITLE) != TC_PROC)
                continue;
            Block b{};
            b.global = static_cast<int>(g);
            b.nparam = p_.word_at(vw + 4 * FP_NPARAM);
            b.ndynam = p_.word_at(vw + 4 * FP_NDYNAM);
            b.nstatic = p_.word_at(vw + 4 * FP_NSTATIC);
            b.fstatic = p_.word_at(vw + 4 * FP_FSTATIC);
            // For a record the ndynam word holds a marker instead of a count, so it must not be
            // added to the number of names below.
            b.record = b.ndynam == FP_RECORD_MARK;
            // Computed in 64 bits, since the absolute value of the smallest int32_t and the sum of
            // three counts can exceed 32 bits. With nparam -2, ndynam 1 and nstatic 1, n is 4.
            int64_t n =
                b.record ? b.nparam : int64_t{std::abs(int64_t{b.nparam})} + b.ndynam + b.nstatic;
            // Each name takes 8 bytes, so n cannot be more than an eighth of the space left. This
            // has to be settled before n is narrowed for file_proc_size and before the names are
            // read.
            if ((b.record && b.nparam < 0) || (!b.record && (b.ndynam < 0 || b.nstatic < 0)) ||
                n > (hdr(HDR_RECORDS) - vw) / 8)
                throw NotSymbolic{};
            b.size = file_proc_size(static_cast<int32_t>(n));
            if (vw + b.size > hdr(HDR_RECORDS)) throw NotSymbolic{};
            b.name = name_pair(vw + 4 * FP_PNAME);
            for (int64_t i = 0; i < n; ++i)
                b.lnames.push_back(name_pair(static_cast<int32_t>(vw + 4 * FP_LNAMES + 8 * i)));
            // The index must be taken before push_back, while size() is still the position the
            // block will get.
            block_at_[vw] = static_cast<int>(blocks_.size());
            blocks_.push_back(std::move(b));
        }
    }

    // Splits the instruction section into blocks, instructions and words.
    void walk() {
        std::map<int32_t, int> pending; // constant blocks referenced ahead of the walk
        int proc = -1;
        for (int32_t off = 0; off < hdr(HDR_RECORDS);) {
            Entry e{Entry::Kind::Word, off};
            if (auto b = block_at_.find(off); b != block_at_.end()) {
                e.kind = Entry::Kind::Block;
                e.block = b->second;
                // Records leave proc alone, so the instructions after a record still belong to the
                // last procedure.
                if (!blocks_[b->second].record) proc = b->second;
                off += blocks_[b->second].size;
            } else if (auto c = pending.find(off); c != pending.end() && proc >= 0) {
                e.kind = Entry::Kind::Const;
                const_at_[off] = c->second;
                off += 4 * (c->second == TC_CSET ? int{FC_NWORDS} : int{FR_NWORDS});
            } else if (int32_t w = p_.word_at(off);
                       is_instruction(w) &&
                       off + 4 * (1 + op_info(w).noperands) <= hdr(HDR_RECORDS)) {
                e.kind = Entry::Kind::Instr;
                e.op = w;
                e.block = proc;
                for (int k = 0; k < op_info(w).noperands; ++k)
                    e.words[k] = p_.word_at(off + 4 * (1 + k));
                off += 4 * (1 + op_info(w).noperands);
                // off is already past the instruction here, and the operand counts from there. For
                // an instruction at 40 with operand 16, off is 48 and the constant is at 64, the
                // same result as target_of gives.
                if ((w == OP_CSET || w == OP_REAL) && proc >= 0)
                    note_constant(pending, off + e.words[0], w);
            } else {
                off += 4;
            }
            entries_.push_back(e);
        }
        // The offsets where a label can stand. Constants are left out because they print nothing
        // in their own place; a target inside an instruction is not a start either and stays a
        // number.
        std::set<int32_t> starts;
        for (const Entry &e : entries_)
            if (e.kind != Entry::Kind::Const) starts.insert(e.off);
        for (const Entry &e : entries_)
            note_labels(e, starts);
        int n = 0;
        // The map runs in order of offset, so the labels are numbered from the top of the listing
        // down: L1, L2 and so on.
        for (auto &[off, name] : labels_) {
            char buf[16];
            std::snprintf(buf, sizeof buf, "L%d", ++n);
            name = buf;
        }
    }

    // Remembers a constant for walk only if it lies wholly inside the section and starts with the
    // title word that fits the opcode. Otherwise nothing is noted, and the operand is printed as a
    // label or a number.
    void note_constant(std::map<int32_t, int> &pending, int64_t target, int op) const {
        int title = op == OP_CSET ? TC_CSET : TC_REAL;
        int words = op == OP_CSET ? int{FC_NWORDS} : int{FR_NWORDS};
        if (target < 0 || target + 4 * words > hdr(HDR_RECORDS) || p_.word_at(target) != title)
            return;
        pending[static_cast<int32_t>(target)] = title;
    }

    // A relative operand counts from the end of its own word, which is 2 + k words after the start
    // of the instruction: at offset 100 with k = 0 and value -20 the target is 100 + 8 - 20 = 88.
    // For operands that are not code addresses the result is -1, which the callers reject as out
    // of range.
    int64_t target_of(const Entry &e, int k) const {
        OperandKind kind = op_info(e.op).kinds[k];
        if (kind == OK_REL) return int64_t{e.off} + 4 * (2 + k) + e.words[k];
        if (kind == OK_CODEADDR) return e.words[k];
        return -1;
    }

    void note_labels(const Entry &e, const std::set<int32_t> &starts) {
        if (e.kind != Entry::Kind::Instr) return;
        for (int k = 0; k < op_info(e.op).noperands; ++k) {
            int64_t t = target_of(e, k);
            if (t >= 0 && t <= INT32_MAX && starts.count(static_cast<int32_t>(t)) &&
                !is_constant_operand(e, k))
                labels_[static_cast<int32_t>(t)];
        }
    }

    // Asks const_at_, which walk fills only when it really reaches the constant, so the answer is
    // final only after the walk's main loop.
    bool is_constant_operand(const Entry &e, int k) const {
        if (e.op != OP_CSET && e.op != OP_REAL) return false;
        return const_at_.count(static_cast<int32_t>(target_of(e, k))) > 0;
    }

    // Plain and built-in globals are declared after the global before them; that keeps the
    // order of globals as long as the blocks come in the order of their globals.
    bool blocks_in_global_order() const {
        int last = -1;
        for (const Entry &e : entries_)
            if (e.kind == Entry::Kind::Block) {
                if (blocks_[e.block].global < last) return false;
                last = blocks_[e.block].global;
            }
        return true;
    }

    // The two usual forms get short directives; anything else keeps its d-word in hex and its
    // v-word in decimal, so that no bits are lost.
    std::string global_decl(size_t g) const {
        auto [dw, vw] = globals_[g];
        std::string n = source_name(gnames_[g]);
        if (dw == DW_NULL && vw == 0) return ".global " + n + "\n";
        if (dw == DW_PROC && vw == ICODE_BUILTIN) return ".builtin " + n + "\n";
        return ".global " + n + " = " + hex(dw) + " " + std::to_string(vw) + "\n";
    }

    // Declarations of the plain globals that follow global g (up to the next block global).
    std::string plain_globals_after(int g) const {
        std::string out;
        for (size_t i = static_cast<size_t>(g + 1); i < globals_.size() && !block_global_[i]; ++i)
            out += global_decl(i);
        return out;
    }

    // When the blocks are out of order, .declare lists all names in their index order. The plain
    // globals then follow at once, and print adds none after the blocks.
    std::string declarations_before_blocks() const {
        if (in_global_order_) return plain_globals_after(-1);
        std::string out = ".declare " + join(gnames_) + "\n";
        for (size_t g = 0; g < globals_.size(); ++g)
            if (!block_global_[g]) out += global_decl(g);
        return out;
    }

    std::string print_block(const Block &b) const {
        std::string out;
        if (b.record) return ".record " + source_name(b.name) + "(" + join(b.lnames) + ")\n";
        size_t np = static_cast<size_t>(std::abs(int64_t{b.nparam}));
        // Cuts lnames at np and np + ndynam. Five names with nparam -2 and ndynam 1 give two
        // parameters, one local and two statics.
        std::vector<std::string> params(b.lnames.begin(), b.lnames.begin() + np);
        std::vector<std::string> locals(b.lnames.begin() + np, b.lnames.begin() + np + b.ndynam);
        std::vector<std::string> statics(b.lnames.begin() + np + b.ndynam, b.lnames.end());
        out = ".proc " + source_name(b.name) + "(" + join(params) + (b.nparam < 0 ? "[]" : "") +
              ")\n";
        if (!locals.empty()) out += "  .locals " + join(locals) + "\n";
        if (!statics.empty()) out += "  .statics " + join(statics) + "\n";
        return out;
    }

    std::string print(const Entry &e) const {
        std::string out;
        // The label goes before everything else the entry prints, including its .file and .line
        // directives.
        if (auto l = labels_.find(e.off); l != labels_.end()) out += l->second + ":\n";
        switch (e.kind) {
        case Entry::Kind::Block: {
            const Block &b = blocks_[e.block];
            out += print_block(b);
            if (in_global_order_) out += plain_globals_after(b.global);
            break;
        }
        // Nothing to print: the instruction that refers to the constant shows its value as an
        // operand.
        case Entry::Kind::Const:
            break;
        case Entry::Kind::Word:
            out += "  .word " + hex(p_.word_at(e.off)) + "\n";
            break;
        case Entry::Kind::Instr:
            out += positions(e.off) + "  " + instruction(e) + "\n";
            break;
        }
        return out;
    }

    std::string positions(int32_t off) const {
        std::string out;
        if (auto f = files_.find(off); f != files_.end())
            out += "  .file " + quote(f->second) + "\n";
        if (auto l = lines_.find(off); l != lines_.end()) {
            out += "  .line " + std::to_string(position_line(l->second));
            if (position_column(l->second)) out += ":" + std::to_string(position_column(l->second));
            out += "\n";
        }
        return out;
    }

    std::string instruction(const Entry &e) const {
        const OpInfo &info = op_info(e.op);
        std::string out = info.mnemonic;
        for (int k = 0; k < info.noperands; ++k) {
            out += k ? ", " : " ";
            // A length followed by an offset is shown as one quoted literal. The literal stands
            // for both operands, so the loop ends there; if the pair does not lie inside the
            // string area, both are printed as numbers.
            if (info.kinds[k] == OK_STRLEN && info.kinds[k + 1] == OK_STROFF) {
                if (auto s = string_operand(e.words[k], e.words[k + 1])) {
                    out += *s;
                    break;
                }
            }
            out += operand(e, k);
        }
        return out;
    }

    // The same bounds as string_at, but a bad pair gives nullopt instead of giving up the symbolic
    // form for the whole file.
    std::optional<std::string> string_operand(int32_t len, int32_t off) const {
        if (len < 0 || off < 0 ||
            static_cast<size_t>(off) + static_cast<size_t>(len) > strcons_.size())
            return std::nullopt;
        return quote(strcons_.substr(static_cast<size_t>(off), static_cast<size_t>(len)));
    }

    // Which names the source can write bare and have resolved back to the same index:
    // identifiers at their first occurrence.
    static std::vector<bool> nameable(const std::vector<std::string> &names) {
        std::vector<bool> ok(names.size());
        std::set<std::string> seen;
        // For x, y, x, 2a the result is true, true, false, false. The insertion stands on the left
        // of && so that it happens for names that are not identifiers too.
        for (size_t i = 0; i < names.size(); ++i)
            ok[i] = seen.insert(names[i]).second && is_identifier(names[i]);
        return ok;
    }

    // names[v] if ok says the source can name it.
    static std::optional<std::string> name_if(const std::vector<std::string> &names,
                                              const std::vector<bool> &ok, int64_t v) {
        if (v < 0 || v >= static_cast<int64_t>(names.size()) || !ok[static_cast<size_t>(v)])
            return std::nullopt;
        return names[static_cast<size_t>(v)];
    }

    // The name at index v of a procedure's short name list.
    static std::optional<std::string> unique_name(const std::vector<std::string> &names,
                                                  int64_t v) {
        return name_if(names, nameable(names), v);
    }

    // Picks the part of lnames that belongs to the operand kind and looks v up there. Statics are
    // numbered across procedures, so fstatic is subtracted first: with fstatic 10, operand 12 is
    // the third static of this procedure. The difference is taken in 64 bits and may be negative,
    // which name_if turns away.
    std::optional<std::string> local_name(const Entry &e, OperandKind kind, int32_t v) const {
        if (e.block < 0) return std::nullopt;
        const Block &b = blocks_[e.block];
        size_t np = static_cast<size_t>(std::abs(int64_t{b.nparam}));
        auto first = b.lnames.begin();
        if (kind == OK_ARG) return unique_name({first, first + np}, v);
        if (kind == OK_LOCAL) return unique_name({first + np, first + np + b.ndynam}, v);
        return unique_name({first + np + b.ndynam, b.lnames.end()}, int64_t{v} - b.fstatic);
    }

    std::string constant(int op, int32_t at) const {
        // Character c is bit c % 32 of word c / 32, so A (65) is bit 1 of word 2. The members come
        // out in ascending order.
        if (op == OP_CSET) {
            std::string members;
            for (int c = 0; c < 256; ++c)
                if (static_cast<uint32_t>(p_.word_at(at + 4 * (FC_BITS + c / 32))) &
                    (1u << (c % 32)))
                    members.push_back(static_cast<char>(c));
            return quote(members, '\'');
        }
        // Both halves pass through uint32_t first; otherwise a low word with its top bit set would
        // be sign-extended over the high word.
        uint64_t bits = static_cast<uint32_t>(p_.word_at(at + 4 * FR_LOW)) |
                        (uint64_t{static_cast<uint32_t>(p_.word_at(at + 4 * FR_HIGH))} << 32);
        double d;
        std::memcpy(&d, &bits, sizeof d);
        // nan keeps neither sign nor payload, so a file with an unusual one is caught by the byte
        // comparison in symbolic_text.
        if (std::isnan(d)) return "nan";
        if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
        char buf[40];
        // Seventeen significant digits are enough for any double to be read back as the same
        // value.
        std::snprintf(buf, sizeof buf, "%.17g", d);
        return buf;
    }

    std::string operand(const Entry &e, int k) const {
        OperandKind kind = op_info(e.op).kinds[k];
        int32_t v = e.words[k];
        std::optional<std::string> named;
        switch (kind) {
        case OK_REL:
        case OK_CODEADDR: {
            int64_t t = target_of(e, k);
            // Must come before the label test and the plain number: a constant prints nothing in
            // its own place, so its value would otherwise be missing from the text.
            if (is_constant_operand(e, k)) return constant(e.op, static_cast<int32_t>(t));
            if (t >= 0 && t <= INT32_MAX && labels_.count(static_cast<int32_t>(t)))
                return labels_.at(static_cast<int32_t>(t));
            std::string raw = std::to_string(v);
            // constant() prints a real as a bare number as well, so the % tells a raw offset such
            // as %5 from the value 5.
            if (e.op == OP_REAL) raw.insert(raw.begin(), '%');
            return raw;
        }
        case OK_GLOBAL:
            named = name_if(gnames_, gnameable_, v);
            break;
        case OK_FIELD:
            named = name_if(fnames_, fnameable_, v);
            break;
        case OK_ARG:
        case OK_LOCAL:
        case OK_STATIC:
            named = local_name(e, kind, v);
            break;
        case OK_KEYWORD:
            if (const char *n = keyword_name(v)) named = std::string("&") + n;
            break;
        default:
            break;
        }
        // Whatever has no usable name is written as its decimal value, including an index outside
        // its table.
        return named ? *named : std::to_string(v);
    }
};

// The header and code area kept as raw bytes.
std::string raw_code_text(const icode::FileParts &p) {
    std::string out = "# The code area is kept as raw bytes.\n" + file_directives(p) + ".header";
    for (int f = 0; f < HDR_NWORDS; ++f)
        out += std::string(" ") + header_field_names[f] + "=" + std::to_string(p.header[f]);
    return out + "\n.code\n" + bytes_lines(p.code);
}

// The whole file as raw bytes.
std::string raw_file_text(std::string_view bytes, const std::string &why) {
    return "# Not an icode file that can be taken apart (" + why + "): its bytes.\n.rawfile\n" +
           bytes_lines(bytes);
}

// The test that decides which form is kept. A text that does not assemble counts as not
// reproducing the file; exceptions other than AsmError pass through to the caller.
bool reproduces(const std::string &text, std::string_view bytes) {
    try {
        return assemble(text, "<disassembly>") == bytes;
    } catch (const AsmError &) {
        return false;
    }
}

// The symbolic text, with .header lines for the header words that the layout does not
// give by itself; nullopt if even that does not reproduce the file.
std::optional<std::string> symbolic_text(const icode::FileParts &p, std::string_view bytes) {
    std::string text;
    try {
        text = Symbolic(p).text();
    } catch (const NotSymbolic &) {
        return std::nullopt;
    }
    std::string rebuilt;
    try {
        rebuilt = assemble(text, "<disassembly>");
    } catch (const AsmError &) {
        return std::nullopt;
    }
    auto again = icode::split_file(rebuilt);
    if (!again) return std::nullopt;
    std::string forced;
    for (int f = 0; f < HDR_NWORDS; ++f)
        if (again->header[f] != p.header[f])
            forced += std::string(" ") + header_field_names[f] + "=" + std::to_string(p.header[f]);
    // The line is added only if some word differs, so a file laid out in the usual way gets no
    // .header at all.
    if (!forced.empty()) text = ".header" + forced + "\n" + text;
    if (!reproduces(text, bytes)) return std::nullopt;
    return text;
}

} // namespace

// Goes from the most readable form to the plainest. The first two are returned only after
// assembling back to the same bytes; the last one, which holds the bytes of the whole file, is
// returned without that check.
std::string disassemble(std::string_view bytes) {
    std::string why;
    auto parts = icode::split_file(bytes, &why);
    if (!parts) return raw_file_text(bytes, why);
    if (auto text = symbolic_text(*parts, bytes)) return *text;
    std::string raw = raw_code_text(*parts);
    if (reproduces(raw, bytes)) return raw;
    return raw_file_text(bytes, "its marker line or header cannot be rewritten");
}

} // namespace tasm
