// The icode writer: the one place that lays out and encodes icode files. The assembler and
// the translator describe a program through it (globals, records, procedures, instructions
// with symbolic operands, source positions) and it computes every offset and writes the file.
//
// Model. The instruction section is one stream, filled in call order: procedure() and
// record() place a block at the current end of the stream, emit() and word() append code,
// bind() marks the current end. Code after procedure() is that procedure's body until the
// next procedure() (a record block placed in between does not end it); its cset and real
// constants are pooled (one block per distinct value) right after its body. Names (globals, fields,
// labels) may be used before they are defined; they are resolved when the file is built.
//
// Errors (a wrong operand for an opcode, an unknown or duplicate name, an unbound label)
// throw WriterError. Errors found while building the file carry the tag that was current
// when the offending instruction was emitted (see set_tag), so a caller can point at its
// source line.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "icode.h"
#include "opcode.h"

namespace icode {

// A problem in the program given to the writer. tag: see Writer::set_tag (0 if none).
class WriterError : public std::runtime_error {
  public:
    WriterError(const std::string &what, int tag = 0) : std::runtime_error(what), tag(tag) {}
    int tag;
};

// A position in the instruction section, made by Writer::label() and bound once by bind().
struct Label {
    int id = -1;
};

// The membership map of a cset: character c is bit c % 32 of element c / 32.
using CsetBits = std::array<uint32_t, 8>;

// The map of the cset of the characters of members.
CsetBits cset_bits(std::string_view members);

// One operand of an instruction, in a form the writer resolves to its word(s). Which forms
// an opcode accepts follows its operand kinds (opcode.h):
//   integer  any kind but a name; a raw value, written unchanged
//   Label    REL (offset from the word after the operand) and CODEADDR (offset from 0)
//   name     GLOBAL (a global's name), FIELD (a field name: its number, or -1 if no record
//            type has that field), and in a procedure ARG, LOCAL, STATIC (the procedure's
//            own parameter, local or static; STATIC gives the index in the statics section)
//   string   the STRLEN and STROFF words of str: the length, then the offset of the
//            bytes in the string constants
//   cset, real  REL: a constant block in the current procedure's pool
struct Operand {
    enum class Form { Integer, Label, Name, String, Cset, Real };
    Form form = Form::Integer;
    int32_t value = 0;
    icode::Label label;
    std::string text; // name or string bytes
    CsetBits bits{};
    double real = 0;

    Operand(int32_t v) : value(v) {}
    Operand(icode::Label l) : form(Form::Label), label(l) {}
    static Operand name(std::string n);
    static Operand string(std::string bytes);
    static Operand cset(const CsetBits &bits);
    static Operand real_number(double d);
};

// A procedure declaration: parameter, local and static names, in the order their
// numbers follow. varargs: the last parameter receives the list of the remaining
// arguments (the block's nparam is then negative).
struct ProcSpec {
    std::string name;
    std::vector<std::string> params;
    bool varargs = false;
    std::vector<std::string> locals;
    std::vector<std::string> statics;
};

// Deliberate departures from a well-formed file, for testing the loader.
struct Hatches {
    std::optional<int32_t> header[HDR_NWORDS]; // header words written as given
    std::optional<std::string> config;         // config bytes (cut or NUL-padded to 64)
    bool marker = true;                        // false: no marker line at all
    std::string gap;                           // bytes between the marker line and the form feed
    std::string skipped = std::string(ICODE_SKIP, '\0'); // bytes after the form feed
    std::string trailer;                                 // bytes after the code area
    // The whole code area as given instead of the laid-out program (header words that are
    // not forced are then computed as for an empty program, with hsize its size).
    std::optional<std::string> raw_code;
    // The whole file as given, nothing else written.
    std::optional<std::string> raw_file;
    // Cut the file to this many bytes after the start of the file, header or code area.
    enum class From { File, Header, Code };
    struct Truncation {
        From from;
        size_t bytes;
    };
    std::optional<Truncation> truncate;
};

class Writer {
  public:
    Writer();

    // ---- Globals, in the order of their first declaration (globals[0] should be main). ----

    // Reserves the next global slot for name without giving it a value; a later procedure(),
    // record(), builtin() or global() of that name fills it. A name never filled is null.
    void declare_global(const std::string &name);
    // A global holding the descriptor (dword, vword); by default the null value.
    void global(const std::string &name, int32_t dword = DW_NULL, int32_t vword = 0);
    // A global bound at link time to the built-in function of the same name.
    void builtin(const std::string &name);
    // A record type: its constructor block goes at the current end of the stream, and the
    // global name holds the constructor. Record numbers count from 1 in call order.
    void record(const std::string &name, const std::vector<std::string> &fields);
    // A procedure: its block goes at the current end of the stream, the global decl.name
    // holds it, and the code that follows is its body. Its statics take the next
    // decl.statics.size() slots of the statics section.
    void procedure(const ProcSpec &decl);

    // ---- Code. ----

    // A new, unbound label.
    Label label();
    // Binds l to the current end of the stream (the next word written).
    void bind(Label l);
    // Appends an instruction; operands as described at Operand.
    void emit(int op, std::initializer_list<Operand> operands = {});
    void emit(int op, const std::vector<Operand> &operands);
    // Appends one raw word.
    void word(uint32_t w);

    // ---- Source positions: they apply from the next instruction emitted. ----

    // The source file name. A file-table entry is written where the name changes.
    void file(const std::string &name);
    // Line and column (each 0..65535). A line-table entry is written where they change.
    void line(int line, int column = 0);

    // ---- File-level settings. ----

    // Tag recorded with every following instruction and reported by errors found later.
    void set_tag(int tag) { tag_ = tag; }
    // The header's trace word: the initial &trace.
    void set_trace(int32_t t) { trace_ = t; }
    // The text before the marker line (normally ends with a newline). Default: empty.
    void set_prefix(std::string text) { prefix_ = std::move(text); }
    // The escape hatches; all off by default.
    Hatches &hatches() { return hatches_; }

    // Number of globals so far, and the index of a global by name (-1 if none).
    int global_count() const { return static_cast<int>(globals_.size()); }
    int global_index(const std::string &name) const;

    // ---- Output. ----

    // The complete file.
    std::string image() const;
    // Writes image() to path (made executable if executable is true); throws
    // std::runtime_error if the file cannot be written.
    void write_file(const std::string &path, bool executable = false) const;

  private:
    struct Global {
        std::string name;
        enum class Kind { Reserved, Plain, Builtin, Proc, Record } kind;
        int32_t dword = DW_NULL, vword = 0;
        int block = -1; // index of the procedure or record
    };
    struct Proc {
        ProcSpec decl;
        int fstatic = 0;
        // Each name's position among the parameters, the locals or the statics.
        std::unordered_map<std::string, int> params, locals, statics;
        std::vector<Operand> pool;                     // distinct constants in order of first use
        std::unordered_map<std::string, int> pool_ids; // a constant's bytes: its pool index
    };
    struct Record {
        std::string name;
        std::vector<std::string> fields;
    };
    struct Item {
        enum class Kind { Instr, Raw, ProcBlock, RecordBlock, Pool, Bind };
        Item(Kind k, int op) : kind(k), op(op) {}
        Kind kind;
        int op;        // Instr: opcode; Raw: the word; blocks, Pool: index; Bind: label id
        int proc = -1; // Instr: the procedure it belongs to
        int tag = 0;
        std::vector<Operand> operands;   // Instr, after checking
        std::optional<std::string> file; // Instr: a file-table entry starts here
        std::optional<int32_t> position; // Instr: a line-table entry starts here
    };
    class Layout;

    Global &define_global(const std::string &name, Global::Kind kind);
    void close_proc();
    Operand check_operand(const Operand &o, OperandKind k, int op) const;
    int pool_index(const Operand &constant);

    std::vector<Global> globals_;
    std::map<std::string, int> global_ids_;
    std::vector<Proc> procs_;
    std::vector<Record> records_;
    std::vector<Item> items_;
    std::vector<bool> bound_;
    int open_proc_ = -1;
    int nstatics_ = 0;
    std::optional<std::string> file_, last_file_;
    std::optional<int32_t> position_, last_position_;
    int tag_ = 0;
    int32_t trace_ = 0;
    std::string prefix_;
    Hatches hatches_;
};

} // namespace icode
