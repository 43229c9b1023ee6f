// The icode writer: checks instructions as they are emitted, then lays out the ten
// sections, resolves names, labels and constants, and encodes the file.
#include "icode_writer.h"

#include <cstring>
#include <unordered_map>

#include "outfile.h"

namespace icode {

// Byte c is bit c % 32 of word c / 32: 'A' is 65, so it sets bit 1 of word 2. The loop variable is
// unsigned so that bytes above 127 do not become negative indexes, and a repeated member changes
// nothing.
CsetBits cset_bits(std::string_view members) {
    CsetBits b{};
    for (unsigned char c : members)
        b[c / 32] |= 1u << (c % 32);
    return b;
}

// The form tells later steps which member holds the payload. A parameter, local or static name is
// resolved when the instruction is emitted, a global or field name only during layout.
Operand Operand::name(std::string n) {
    Operand o(0);
    o.form = Form::Name;
    o.text = std::move(n);
    return o;
}

// One such operand fills two operand words, the length and the pool offset. As the length is
// stored, the bytes may include NULs.
Operand Operand::string(std::string bytes) {
    Operand o(0);
    o.form = Form::String;
    o.text = std::move(bytes);
    return o;
}

Operand Operand::cset(const CsetBits &bits) {
    Operand o(0);
    o.form = Form::Cset;
    o.bits = bits;
    return o;
}

Operand Operand::real_number(double d) {
    Operand o(0);
    o.form = Form::Real;
    o.real = d;
    return o;
}

namespace {

// The bytes that identify a cset or real constant: equal constants have equal bytes.
std::string constant_bytes(const Operand &c) {
    // The leading letter keeps a cset key from ever equalling a real key. Reals are compared by
    // their bytes, so 0.0 and -0.0 become two constants.
    std::string key(1, c.form == Operand::Form::Cset ? 'c' : 'r');
    if (c.form == Operand::Form::Cset)
        key.append(reinterpret_cast<const char *>(c.bits.data()), sizeof c.bits);
    else
        key.append(reinterpret_cast<const char *>(&c.real), sizeof c.real);
    return key;
}

int32_t cset_size(const CsetBits &bits) {
    int32_t n = 0;
    for (uint32_t w : bits)
        n += __builtin_popcount(w);
    return n;
}

int constant_words(const Operand &c) {
    return c.form == Operand::Form::Cset ? int{FC_NWORDS} : int{FR_NWORDS};
}

int name_count(const ProcSpec &s) {
    return static_cast<int>(s.params.size() + s.locals.size() + s.statics.size());
}

// Each name's position in names; the first name met twice, if any, in *twice.
std::unordered_map<std::string, int> positions(const std::vector<std::string> &names,
                                               const std::string **twice) {
    // emplace keeps the first position of a repeated name: for a, b, a the map holds a = 0 and b =
    // 1, and *twice points to the third element. That pointer refers into names, which must
    // outlive it, and the caller must set *twice to null beforehand.
    std::unordered_map<std::string, int> at;
    for (size_t i = 0; i < names.size(); ++i)
        if (!at.emplace(names[i], static_cast<int>(i)).second && *twice == nullptr)
            *twice = &names[i];
    return at;
}

// Writes the lowest byte first whatever the byte order of the host: 0x01020304 becomes 04 03 02
// 01.
void put_word(std::string &out, uint32_t w) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((w >> (8 * i)) & 0xff));
}

} // namespace

// ---------------------------------------------------------------- declarations

Writer::Writer() = default;

int Writer::global_index(const std::string &name) const {
    auto it = global_ids_.find(name);
    return it == global_ids_.end() ? -1 : it->second;
}

// The first mention of a name fixes its place in the globals table, and a repeat does nothing. A
// global still reserved at output is written with its own dword and vword, like a plain one.
void Writer::declare_global(const std::string &name) {
    if (global_ids_.count(name)) return;
    global_ids_[name] = static_cast<int>(globals_.size());
    globals_.push_back(Global{name, Global::Kind::Reserved});
}

// Claims a name that may already have been declared, keeping its index. Only a reserved entry can
// be claimed, so a second definition of whatever kind throws.
Writer::Global &Writer::define_global(const std::string &name, Global::Kind kind) {
    declare_global(name);
    Global &g = globals_[global_ids_[name]];
    if (g.kind != Global::Kind::Reserved)
        throw WriterError("global '" + name + "' is defined twice", tag_);
    g.kind = kind;
    return g;
}

void Writer::global(const std::string &name, int32_t dword, int32_t vword) {
    Global &g = define_global(name, Global::Kind::Plain);
    g.dword = dword;
    g.vword = vword;
}

void Writer::builtin(const std::string &name) {
    Global &g = define_global(name, Global::Kind::Builtin);
    g.dword = DW_PROC;
    g.vword = ICODE_BUILTIN;
}

// The pool item lands behind the last code of the procedure, which is where its constants go. The
// procedure still open at output has no such item; the layout places and encodes its pool
// separately.
void Writer::close_proc() {
    if (open_proc_ < 0) return;
    items_.push_back(Item(Item::Kind::Pool, open_proc_));
    open_proc_ = -1;
}

// The fields are checked before anything is stored, so a repeated one leaves the writer unchanged.
// An open procedure stays open: the record block simply takes its place in the item stream.
void Writer::record(const std::string &name, const std::vector<std::string> &fields) {
    const std::string *twice = nullptr;
    positions(fields, &twice);
    if (twice != nullptr)
        throw WriterError("record '" + name + "' has field '" + *twice + "' twice", tag_);
    define_global(name, Global::Kind::Record).block = static_cast<int>(records_.size());
    items_.push_back(Item(Item::Kind::RecordBlock, static_cast<int>(records_.size())));
    records_.push_back(Record{name, fields});
}

void Writer::procedure(const ProcSpec &decl) {
    // Parameters, locals and statics are checked as one list, because a name may belong to only
    // one of the three groups.
    std::vector<std::string> all = decl.params;
    all.insert(all.end(), decl.locals.begin(), decl.locals.end());
    all.insert(all.end(), decl.statics.begin(), decl.statics.end());
    const std::string *twice = nullptr;
    positions(all, &twice);
    if (twice != nullptr)
        throw WriterError("procedure '" + decl.name + "' declares '" + *twice + "' twice", tag_);
    if (decl.varargs && decl.params.empty())
        throw WriterError(
            "procedure '" + decl.name + "' has a variable argument list but no parameter", tag_);
    // Comes before close_proc so that a name already defined throws while the previous procedure
    // is still open and the item stream untouched.
    define_global(decl.name, Global::Kind::Proc).block = static_cast<int>(procs_.size());
    close_proc();
    open_proc_ = static_cast<int>(procs_.size());
    items_.push_back(Item(Item::Kind::ProcBlock, open_proc_));
    const std::string *unused = nullptr;
    procs_.push_back(Proc{decl,
                          nstatics_,
                          positions(decl.params, &unused),
                          positions(decl.locals, &unused),
                          positions(decl.statics, &unused),
                          {},
                          {}});
    // The statics of all procedures form one array. The count before this addition was stored as
    // the procedure's first index, so the addition must come after the push.
    nstatics_ += static_cast<int>(decl.statics.size());
}

// ---------------------------------------------------------------- code

Label Writer::label() {
    // The id is an index into bound_, and the layout sizes its table of label offsets by the same
    // vector.
    bound_.push_back(false);
    return Label{static_cast<int>(bound_.size()) - 1};
}

// A bind item takes no bytes, so the label gets the offset of whatever item comes next. Each label
// can be bound once, before or after the instructions that use it.
void Writer::bind(Label l) {
    if (l.id < 0 || l.id >= static_cast<int>(bound_.size()))
        throw WriterError("binding a label that was not made by this writer", tag_);
    if (bound_[l.id]) throw WriterError("label bound twice", tag_);
    bound_[l.id] = true;
    items_.push_back(Item(Item::Kind::Bind, l.id));
}

// The word goes into the stream without any check, travelling in the item's op field until it is
// encoded.
void Writer::word(uint32_t w) {
    items_.push_back(Item(Item::Kind::Raw, static_cast<int>(w)));
}

void Writer::file(const std::string &name) {
    file_ = name;
}

// Only remembers the position; the next emit attaches it to an instruction. Of several calls in a
// row, the last one counts. Each part must fit in 16 bits.
void Writer::line(int line, int column) {
    if (line < 0 || line > 0xffff || column < 0 || column > 0xffff)
        throw WriterError("source position out of range", tag_);
    position_ = pack_position(line, column);
}

int Writer::pool_index(const Operand &constant) {
    if (open_proc_ < 0) throw WriterError("a cset or real constant outside a procedure", tag_);
    Proc &p = procs_[open_proc_];
    // The size of the pool is offered as the new index, and emplace ignores it when the constant
    // is already there. Using 1.5 twice in one procedure gives one entry, while another procedure
    // gets an entry of its own.
    auto [at, added] =
        p.pool_ids.emplace(constant_bytes(constant), static_cast<int>(p.pool.size()));
    if (added) p.pool.push_back(constant);
    return at->second;
}

// Checks o against kind k and resolves the names that can be resolved now (a procedure's
// own parameters, locals and statics) to integers.
Operand Writer::check_operand(const Operand &o, OperandKind k, int op) const {
    using F = Operand::Form;
    std::string what = std::string("operand of ") + op_info(op).mnemonic;
    auto fail = [&](const std::string &why) -> Operand {
        throw WriterError(why + " as " + what, tag_);
    };
    // A plain integer is accepted for every operand kind, which lets a caller give a word's value
    // directly.
    if (o.form == F::Integer) return o;
    switch (k) {
    // Labels and pooled constants both end up as a distance within the code area, so a relative
    // operand takes either.
    case OK_REL:
        if (o.form == F::Label || o.form == F::Cset || o.form == F::Real) return o;
        break;
    case OK_CODEADDR:
        if (o.form == F::Label) return o;
        break;
    // These stay names for now, since the global or the record with the field may be declared
    // after this instruction.
    case OK_GLOBAL:
    case OK_FIELD:
        if (o.form == F::Name) return o;
        break;
    case OK_ARG:
    case OK_LOCAL:
    case OK_STATIC: {
        if (o.form != F::Name) break;
        if (open_proc_ < 0) return fail("a name outside a procedure");
        const Proc &p = procs_[open_proc_];
        const auto &names = k == OK_ARG ? p.params : k == OK_LOCAL ? p.locals : p.statics;
        auto found = names.find(o.text);
        int i = found == names.end() ? -1 : found->second;
        if (i < 0)
            return fail(std::string(k == OK_ARG     ? "no parameter"
                                    : k == OK_LOCAL ? "no local"
                                                    : "no static") +
                        " '" + o.text + "' in procedure '" + p.decl.name + "'");
        // Parameters and locals count from 0 in their procedure, statics through the whole
        // program: with fstatic 3, the second static becomes 4.
        return Operand(k == OK_STATIC ? p.fstatic + i : i);
    }
    default:
        break;
    }
    return fail("unsuitable operand");
}

void Writer::emit(int op, std::initializer_list<Operand> operands) {
    emit(op, std::vector<Operand>(operands));
}

// The item is appended only after all its operands have passed, so a rejected instruction never
// enters the stream.
void Writer::emit(int op, const std::vector<Operand> &operands) {
    const OpInfo &info = op_info(op);
    if (!info.instruction)
        throw WriterError("opcode " + std::to_string(op) + " is not an instruction", tag_);
    Item it(Item::Kind::Instr, op);
    // Both are needed at layout, when other procedures may have been opened: proc selects the
    // constant pool, and tag lets a late error name the place of this instruction.
    it.proc = open_proc_;
    it.tag = tag_;
    size_t next = 0;
    // k counts operand words and next counts operands given. They part after a string: one string
    // for a two-word instruction leaves next at 1 and k at 2.
    for (int k = 0; k < info.noperands; ++k) {
        if (next == operands.size())
            throw WriterError(std::string("too few operands for ") + info.mnemonic, tag_);
        const Operand &o = operands[next++];
        if (o.form == Operand::Form::String) {
            if (info.kinds[k] != OK_STRLEN || info.kinds[k + 1] != OK_STROFF)
                throw WriterError(std::string("a string is no operand of ") + info.mnemonic, tag_);
            it.operands.push_back(o);
            ++k; // the string stands for the length word and the offset word
            continue;
        }
        Operand c = check_operand(o, info.kinds[k], op);
        // For a constant, value holds its pool index until encode_operand turns it into a
        // distance.
        if (c.form == Operand::Form::Cset || c.form == Operand::Form::Real) c.value = pool_index(c);
        it.operands.push_back(c);
    }
    if (next != operands.size())
        throw WriterError(std::string("too many operands for ") + info.mnemonic, tag_);
    // File and position are attached only when they differ from those last attached, so the two
    // tables get one entry per change instead of one per instruction.
    if (file_ && file_ != last_file_) it.file = last_file_ = file_;
    if (position_ && position_ != last_position_) it.position = last_position_ = position_;
    items_.push_back(std::move(it));
}

// ---------------------------------------------------------------- layout

// One build of the file: offsets of every item, label and constant, and the string pool.
class Writer::Layout {
  public:
    explicit Layout(const Writer &w) : w_(w) {}

    // The order matters. place gives every item its offset first, so forward labels need no
    // patching later, and intern_all fills the string pool before the words that refer to it are
    // written. The tables and then the strings follow the code, with each section's offset noted
    // as it begins.
    std::string code_area() {
        place();
        intern_all();
        std::string code;
        encode_instructions(code);
        // This word must land at the offset that place put in HDR_RECORDS, so the encoders above
        // have to write exactly as many bytes as place counted.
        put_word(code, static_cast<uint32_t>(w_.records_.size()));
        encode_tables(code);
        hdr_[HDR_STRCONS] = static_cast<int32_t>(code.size());
        code += strings_;
        // Rounds the area up to whole words, so 41 bytes become 44. The size in the header
        // includes the padding.
        while (code.size() % 4)
            code.push_back('\0');
        hdr_[HDR_HSIZE] = static_cast<int32_t>(code.size());
        return code;
    }

    // Meaningful only after code_area has run; until then every word is 0.
    int32_t header_word(int i) const { return hdr_[i]; }

  private:
    const Writer &w_;
    std::vector<int32_t> item_off_, label_off_;
    std::vector<std::vector<int32_t>> const_off_; // per procedure, per pool entry
    std::vector<int32_t> proc_off_, record_off_, entry_off_;
    int32_t hdr_[HDR_NWORDS] = {};
    std::vector<std::string> fnames_;
    std::unordered_map<std::string, int32_t> field_ids_; // position in fnames_
    std::string strings_;
    std::unordered_map<std::string, int32_t> names_, plain_;

    // Lays the constants of one procedure end to end from off and returns the offset behind them.
    // encode_pool has to write the same number of words for each constant.
    int32_t place_pool(int p, int32_t off) {
        for (const Operand &c : w_.procs_[p].pool) {
            const_off_[p].push_back(off);
            off += 4 * constant_words(c);
        }
        return off;
    }

    // Assigns a byte offset to every item of the stream.
    void place() {
        // -1 marks a label that has not been bound; the check at the end of this method relies on
        // it.
        label_off_.assign(w_.bound_.size(), -1);
        const_off_.resize(w_.procs_.size());
        proc_off_.resize(w_.procs_.size());
        entry_off_.resize(w_.procs_.size());
        record_off_.resize(w_.records_.size());
        int32_t off = 0;
        for (const Item &it : w_.items_) {
            item_off_.push_back(off);
            switch (it.kind) {
            case Item::Kind::Instr:
                // One word for the opcode and one for each operand word, so an instruction with
                // two takes 12 bytes. A string needs no special case, as its length and offset
                // words are both counted in noperands.
                off += 4 * (1 + op_info(it.op).noperands);
                break;
            case Item::Kind::Raw:
                off += 4;
                break;
            case Item::Kind::Bind:
                label_off_[it.op] = off;
                break;
            case Item::Kind::Pool:
                off = place_pool(it.op, off);
                break;
            case Item::Kind::ProcBlock:
                proc_off_[it.op] = off;
                off += file_proc_size(name_count(w_.procs_[it.op].decl));
                // Execution of a procedure starts right behind its block, at the first item
                // emitted after the declaration.
                entry_off_[it.op] = off;
                break;
            case Item::Kind::RecordBlock:
                record_off_[it.op] = off;
                off += file_proc_size(static_cast<int>(w_.records_[it.op].fields.size()));
                break;
            }
        }
        // The last procedure was never closed, so its constants go at the end of the stream, just
        // before the records count.
        if (w_.open_proc_ >= 0) off = place_pool(w_.open_proc_, off);
        hdr_[HDR_RECORDS] = off;
        // This has to wait until the whole stream is placed, because a label may be bound after
        // its use. The item's own tag is reported, not the writer's current one.
        for (const Item &it : w_.items_)
            for (const Operand &o : it.operands)
                if (o.form == Operand::Form::Label && label_off_[o.label.id] < 0)
                    throw WriterError("a label is used but never bound", it.tag);
    }

    // Offset of s in the pool, adding it (with a NUL if nul) when it is not there yet. The
    // empty string constant is always at offset 0.
    int32_t intern(const std::string &s, bool nul) {
        if (s.empty() && !nul) return 0;
        auto &map = nul ? names_ : plain_;
        auto found = map.find(s);
        if (found != map.end()) return found->second;
        int32_t off = static_cast<int32_t>(strings_.size());
        strings_ += s;
        if (nul) strings_.push_back('\0');
        map[s] = off;
        // A constant can share the text of a name, but a name cannot share that of a constant,
        // which has no NUL behind it. With "ab" first as a name, both use one copy; with the
        // constant first, the name adds a second copy and the constant keeps its offset.
        plain_.emplace(s, off);
        return off;
    }

    // Adds every string to the pool in file order, so that equal programs give equal files.
    void intern_all() {
        // Strings of the item stream come first, then field names, globals and source files. Every
        // later call of intern finds its string already in the pool.
        for (const Item &it : w_.items_) {
            if (it.kind == Item::Kind::ProcBlock) {
                const ProcSpec &s = w_.procs_[it.op].decl;
                intern(s.name, true);
                for (const auto *v : {&s.params, &s.locals, &s.statics})
                    for (const std::string &n : *v)
                        intern(n, true);
            } else if (it.kind == Item::Kind::RecordBlock) {
                intern(w_.records_[it.op].name, true);
                for (const std::string &f : w_.records_[it.op].fields)
                    intern(f, true);
            } else if (it.kind == Item::Kind::Instr) {
                for (const Operand &o : it.operands)
                    if (o.form == Operand::Form::String) intern(o.text, false);
            }
        }
        // Equal field names in different records share one number, given by first appearance:
        // records (x, y) and (y, z) give x = 0, y = 1, z = 2.
        for (const Record &r : w_.records_)
            for (const std::string &f : r.fields)
                if (field_ids_.emplace(f, static_cast<int32_t>(fnames_.size())).second)
                    fnames_.push_back(f);
        for (const std::string &f : fnames_)
            intern(f, true);
        for (const Global &g : w_.globals_)
            intern(g.name, true);
        for (const Item &it : w_.items_)
            if (it.file) intern(*it.file, true);
    }

    // A name is a length word, which leaves out the NUL, and the offset of its text in the string
    // pool.
    void put_name(std::string &out, const std::string &n) {
        put_word(out, static_cast<uint32_t>(n.size()));
        put_word(out, static_cast<uint32_t>(intern(n, true)));
    }

    void encode_proc_block(std::string &out, int p) {
        const ProcSpec &s = w_.procs_[p].decl;
        int32_t np = static_cast<int32_t>(s.params.size());
        // A variable argument list shows as a negative parameter count, so two parameters are
        // stored as -2. Zero has no negative, which is why procedure() insists on at least one
        // parameter here.
        int32_t words[] = {TC_PROC,
                           file_proc_size(name_count(s)),
                           entry_off_[p],
                           s.varargs ? -np : np,
                           static_cast<int32_t>(s.locals.size()),
                           static_cast<int32_t>(s.statics.size()),
                           w_.procs_[p].fstatic};
        for (int32_t v : words)
            put_word(out, static_cast<uint32_t>(v));
        put_name(out, s.name);
        for (const auto *v : {&s.params, &s.locals, &s.statics})
            for (const std::string &n : *v)
                put_name(out, n);
    }

    void encode_record_block(std::string &out, int r) {
        const Record &rec = w_.records_[r];
        int32_t n = static_cast<int32_t>(rec.fields.size());
        // The entry word is 0 because a record has no code of its own. Record numbers start at 1,
        // while r starts at 0.
        int32_t words[] = {TC_PROC, file_proc_size(n), 0, n, FP_RECORD_MARK, r + 1, 1};
        for (int32_t v : words)
            put_word(out, static_cast<uint32_t>(v));
        put_name(out, rec.name);
        for (const std::string &f : rec.fields)
            put_name(out, f);
    }

    void encode_pool(std::string &out, int p) {
        for (const Operand &c : w_.procs_[p].pool) {
            if (c.form == Operand::Form::Cset) {
                put_word(out, TC_CSET);
                put_word(out, static_cast<uint32_t>(cset_size(c.bits)));
                for (uint32_t b : c.bits)
                    put_word(out, b);
            } else {
                // The bits are copied unchanged and split with the low half first: 1.0 is
                // 0x3ff0000000000000, so the words after the type are 0 and 0x3ff00000.
                uint64_t bits;
                std::memcpy(&bits, &c.real, sizeof bits);
                put_word(out, TC_REAL);
                put_word(out, static_cast<uint32_t>(bits));
                put_word(out, static_cast<uint32_t>(bits >> 32));
            }
        }
    }

    // By now all declarations are known, so a missing name is an error, reported with the tag of
    // the instruction that uses it.
    int32_t global_of(const Operand &o, int tag) const {
        int g = w_.global_index(o.text);
        if (g < 0) throw WriterError("no global named '" + o.text + "'", tag);
        return g;
    }

    // Unlike an unknown global, a field name that no record declares is no error here: it is
    // encoded as -1.
    int32_t field_of(const Operand &o) const {
        auto f = field_ids_.find(o.text);
        return f == field_ids_.end() ? -1 : f->second;
    }

    // The word(s) of one operand; after is the offset of the word that follows it.
    void encode_operand(std::string &out, const Item &it, const Operand &o, OperandKind k,
                        int32_t after) {
        using F = Operand::Form;
        // Already final for integers, including the parameters, locals and statics that
        // check_operand resolved.
        int32_t v = o.value;
        switch (o.form) {
        case F::Integer:
            break;
        case F::Label:
            // A relative operand is counted from the word behind it, a code address from the start
            // of the area. For a label at 100 and after = 60 the results are 40 and 100; a
            // backward jump comes out negative.
            v = label_off_[o.label.id] - (k == OK_REL ? after : 0);
            break;
        case F::Cset:
        case F::Real:
            // o.value is the index in the pool of the procedure that was open when the instruction
            // was emitted. Constants pass check_operand only as relative operands, so the distance
            // is always the right form.
            v = const_off_[it.proc][o.value] - after;
            break;
        case F::Name:
            // Only global and field names get this far, as the other names became integers in
            // check_operand.
            v = k == OK_GLOBAL ? global_of(o, it.tag) : field_of(o);
            break;
        case F::String:
            // The length is written here and the offset by the common put_word below, which makes
            // the two words of a string.
            put_word(out, static_cast<uint32_t>(o.text.size()));
            v = intern(o.text, false);
            break;
        }
        put_word(out, static_cast<uint32_t>(v));
    }

    void encode_instruction(std::string &out, const Item &it, int32_t off) {
        const OpInfo &info = op_info(it.op);
        put_word(out, static_cast<uint32_t>(it.op));
        int k = 0;
        for (const Operand &o : it.operands) {
            int words = o.form == Operand::Form::String ? 2 : 1;
            // The opcode word, the k operand words before this one and its own words are added to
            // off: the first operand of an instruction at 40 gives 48 when it is one word long.
            int32_t after = off + 4 * (1 + k + words);
            encode_operand(out, it, o, info.kinds[k], after);
            k += words;
        }
    }

    void encode_instructions(std::string &out) {
        // Goes through the same items in the same order as place. A new item kind or a changed
        // size has to be handled in both, or every later offset is wrong.
        for (size_t i = 0; i < w_.items_.size(); ++i) {
            const Item &it = w_.items_[i];
            switch (it.kind) {
            case Item::Kind::Instr:
                encode_instruction(out, it, item_off_[i]);
                break;
            case Item::Kind::Raw:
                put_word(out, static_cast<uint32_t>(it.op));
                break;
            case Item::Kind::Bind:
                break;
            case Item::Kind::Pool:
                encode_pool(out, it.op);
                break;
            case Item::Kind::ProcBlock:
                encode_proc_block(out, it.op);
                break;
            case Item::Kind::RecordBlock:
                encode_record_block(out, it.op);
                break;
            }
        }
        if (w_.open_proc_ >= 0) encode_pool(out, w_.open_proc_);
    }

    // Valid only for procedures and records, as block is an index into the one list or the other.
    int32_t global_block_offset(const Global &g) const {
        return g.kind == Global::Kind::Proc ? proc_off_[g.block] : record_off_[g.block];
    }

    // Everything after the records count: field table and names, globals, statics, tables.
    void encode_tables(std::string &out) {
        hdr_[HDR_FTAB] = static_cast<int32_t>(out.size());
        std::vector<std::unordered_map<std::string, int>> fields;
        const std::string *unused = nullptr;
        for (const Record &r : w_.records_)
            fields.push_back(positions(r.fields, &unused));
        // One row per field name and one column per record, holding the field's position or -1.
        // For records (x, y) and (y, z) the row of y is 1, 0 and that of x is 0, -1.
        for (const std::string &f : fnames_)
            for (const auto &in_record : fields) {
                auto found = in_record.find(f);
                put_word(out, static_cast<uint32_t>(found == in_record.end() ? -1 : found->second));
            }
        hdr_[HDR_FNAMES] = static_cast<int32_t>(out.size());
        for (const std::string &f : fnames_)
            put_name(out, f);
        hdr_[HDR_GLOBALS] = static_cast<int32_t>(out.size());
        for (const Global &g : w_.globals_) {
            bool block = g.kind == Global::Kind::Proc || g.kind == Global::Kind::Record;
            // Procedures and records point to their block in the code area; the other kinds bring
            // both words with them.
            put_word(out, static_cast<uint32_t>(block ? DW_PROC : g.dword));
            put_word(out, static_cast<uint32_t>(block ? global_block_offset(g) : g.vword));
        }
        hdr_[HDR_GNAMES] = static_cast<int32_t>(out.size());
        for (const Global &g : w_.globals_)
            put_name(out, g.name);
        hdr_[HDR_STATICS] = static_cast<int32_t>(out.size());
        // Every static variable starts out as null, in a descriptor of two words.
        for (int s = 0; s < w_.nstatics_; ++s) {
            put_word(out, static_cast<uint32_t>(DW_NULL));
            put_word(out, 0);
        }
        hdr_[HDR_FILENMS] = static_cast<int32_t>(out.size());
        // Following the stream keeps the entries in ascending order of code offset.
        for (size_t i = 0; i < w_.items_.size(); ++i)
            if (w_.items_[i].file) {
                put_word(out, static_cast<uint32_t>(item_off_[i]));
                put_word(out, static_cast<uint32_t>(intern(*w_.items_[i].file, true)));
            }
        hdr_[HDR_LINENUMS] = static_cast<int32_t>(out.size());
        // An instruction without an entry has the position of the nearest entry before it, since
        // emit leaves out repeats.
        for (size_t i = 0; i < w_.items_.size(); ++i)
            if (w_.items_[i].position) {
                put_word(out, static_cast<uint32_t>(item_off_[i]));
                put_word(out, static_cast<uint32_t>(*w_.items_[i].position));
            }
    }
};

// ---------------------------------------------------------------- output

std::string Writer::image() const {
    const Hatches &h = hatches_;
    // Returned before any layout, so unbound labels or missing globals raise no error in this
    // case.
    if (h.raw_file) return *h.raw_file;
    Layout layout(*this);
    std::string code = layout.code_area();
    int32_t words[HDR_NWORDS];
    for (int i = 0; i < HDR_NWORDS; ++i)
        words[i] = layout.header_word(i);
    // The layout does not know the trace setting, so it is added to the header here.
    words[HDR_TRACE] = trace_;
    // The section offsets describe the code that was laid out, not the replacement, so they are
    // cleared and the size is taken from the new bytes. The layout has still run, and its errors
    // still count.
    if (h.raw_code) {
        code = *h.raw_code;
        for (int i = HDR_RECORDS; i < HDR_NWORDS; ++i)
            words[i] = 0;
        words[HDR_HSIZE] = static_cast<int32_t>(code.size());
    }
    std::string out = prefix_;
    if (h.marker) out += std::string(ICODE_MARKER) + "\n";
    out += h.gap;
    out.push_back(ICODE_FORMFEED);
    out += h.skipped;
    size_t header_at = out.size();
    // A header word set by hand wins over the computed one, even when it then disagrees with the
    // code area.
    for (int i = 0; i < HDR_NWORDS; ++i)
        put_word(out, static_cast<uint32_t>(h.header[i] ? *h.header[i] : words[i]));
    std::string config = h.config ? *h.config : std::string(ICODE_VERSION);
    // Pads a short config with NULs and cuts a long one, so that the code area always starts at
    // the same distance from the header.
    config.resize(ICODE_CONFIG_SIZE, '\0');
    out += config;
    size_t code_at = out.size();
    out += code;
    out += h.trailer;
    if (h.truncate) {
        // The bytes to keep are counted from the chosen start: 8 from the header keeps its first
        // two words. A cut beyond the end changes nothing, so the file is never lengthened.
        size_t base = h.truncate->from == Hatches::From::File     ? 0
                      : h.truncate->from == Hatches::From::Header ? header_at
                                                                  : code_at;
        if (base + h.truncate->bytes < out.size()) out.resize(base + h.truncate->bytes);
    }
    return out;
}

// The image is complete before outfile::write is called, so a WriterError from the layout leaves
// the path untouched.
void Writer::write_file(const std::string &path, bool executable) const {
    outfile::write(path, image(), executable);
}

} // namespace icode
