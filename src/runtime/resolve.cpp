// Checking a loaded icode image and linking it: every offset the file gives is checked
// before anything is read through it, then the globals, statics, names and procedure blocks
// are converted into native arrays and blocks outside the collected regions.
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "errmsg.h"
#include "fdefs.h"
#include "init.h"
#include "interp.h"
#include "ralc.h"

char *ecode;
word *records;
word *ftabp;
descrip *fnames, *efnames;
descrip *globals, *eglobals;
descrip *gnames, *egnames;
descrip *statics, *estatics;
ipc_fname *filenms, *efilenms;
ipc_line *ilines, *elines;
char *strcons;
word n_globals, n_statics;

namespace {

// A 32-bit little-endian word of the file at p.
word getword(const char *p) {
    const auto *b = reinterpret_cast<const unsigned char *>(p);
    return static_cast<word>(static_cast<uword>(b[0]) | static_cast<uword>(b[1]) << 8 |
                             static_cast<uword>(b[2]) << 16 | static_cast<uword>(b[3]) << 24);
}

constexpr int64_t FILE_DESC = 8; // bytes of a descriptor in the file

// The image being checked or linked, with every section as [start, end) byte offsets.
struct Image {
    const char *code;
    int64_t hsize;
    int64_t records, ftab, fnames, globals, gnames, statics, filenms, linenums, strcons;
    int64_t nrecords; // R, the number of record types
    int64_t nfields, nglobals, nstatics;

    word at(int64_t off) const { return getword(code + off); }
    int64_t strsize() const { return hsize - strcons; }
};

Image image_of(const header &h, const char *code) {
    Image im{};
    im.code = code;
    im.hsize = h.hsize;
    im.records = h.Records;
    im.ftab = h.Ftab;
    im.fnames = h.Fnames;
    im.globals = h.Globals;
    im.gnames = h.Gnames;
    im.statics = h.Statics;
    im.filenms = h.Filenms;
    im.linenums = h.linenums;
    im.strcons = h.Strcons;
    im.nfields = (im.globals - im.fnames) / FILE_DESC;
    im.nglobals = (im.gnames - im.globals) / FILE_DESC;
    im.nstatics = (im.filenms - im.statics) / FILE_DESC;
    return im;
}

// ---- Checks; each returns null or what is wrong ----

const char *check_sections(const header &h) {
    if (h.hsize < 0) return "negative code size";
    int64_t prev = 0;
    for (HeaderField f : section_order) {
        word off32;
        std::memcpy(&off32, reinterpret_cast<const char *>(&h) + 4 * f, sizeof off32);
        int64_t off = off32;
        if (off < prev || off > h.hsize) return "sections out of order";
        if (off % 4 != 0) return "misaligned section";
        prev = off;
    }
    // Sections of descriptors and of two-word table entries hold whole entries.
    const int64_t paired[][2] = {{h.Fnames, h.Globals},   {h.Globals, h.Gnames},
                                 {h.Gnames, h.Statics},   {h.Statics, h.Filenms},
                                 {h.Filenms, h.linenums}, {h.linenums, h.Strcons}};
    for (const auto &s : paired)
        if ((s[1] - s[0]) % FILE_DESC != 0) return "partial entry in a section";
    if (h.Ftab - h.Records < 4) return "no record count";
    if (h.Statics - h.Gnames != h.Gnames - h.Globals) return "global names do not match globals";
    return nullptr;
}

// A name: length, then offset in the string constants; the characters and the NUL that
// ends them lie inside the string-constant section.
const char *check_name(const Image &im, int64_t off) {
    int64_t len = im.at(off), where = im.at(off + 4);
    if (len < 0 || where < 0 || where + len >= im.strsize()) return "name outside the strings";
    if (im.code[im.strcons + where + len] != '\0') return "name without NUL";
    return nullptr;
}

const char *check_names(const Image &im, int64_t from, int64_t to) {
    for (int64_t off = from; off < to; off += FILE_DESC)
        if (const char *e = check_name(im, off)) return e;
    return nullptr;
}

// A value a global or static may hold unchanged: null, an integer or the empty string.
// Anything with a pointer cannot be represented by a file offset.
const char *check_plain(const Image &im, int64_t off) {
    word dw = im.at(off);
    if (dw == DW_NULL || dw == DW_INTEGER || dw == 0) return nullptr;
    return "global or static value that cannot be linked";
}

const char *check_fieldtable(const Image &im) {
    int64_t r = im.at(im.records);
    if (r < 0) return "negative record count";
    if ((im.fnames - im.ftab) != im.nfields * r * 4) return "field table does not match";
    for (int64_t off = im.ftab; off < im.fnames; off += 4)
        if (im.at(off) < -1) return "bad field-table entry";
    return nullptr;
}

// A file name is used as a NUL-terminated string: a NUL must follow its start.
const char *check_filenames(const Image &im) {
    int64_t last_nul = im.strsize() - 1;
    while (last_nul >= 0 && im.code[im.strcons + last_nul] != '\0')
        last_nul--;
    for (int64_t off = im.filenms; off < im.linenums; off += FILE_DESC) {
        int64_t where = im.at(off + 4);
        if (where < 0 || where > last_nul) return "file name outside the strings";
    }
    return nullptr;
}

// Number of names in the block at off: the fields of a record constructor, or the
// parameters, locals and statics of a procedure.
int64_t block_names(const Image &im, int64_t off) {
    int64_t nparam = im.at(off + 4 * FP_NPARAM);
    if (im.at(off + 4 * FP_NDYNAM) == FP_RECORD_MARK) return nparam;
    return (nparam < 0 ? -nparam : nparam) + im.at(off + 4 * FP_NDYNAM) +
           im.at(off + 4 * FP_NSTATIC);
}

// Field counts of the record types that have constructors, by record number; a field
// table entry for such a type must name one of its fields.
using RecordFields = std::unordered_map<int64_t, int64_t>;

const char *check_record(const Image &im, int64_t off, RecordFields &fields) {
    int64_t nfields = im.at(off + 4 * FP_NPARAM), r = im.at(off + 4 * FP_NSTATIC);
    if (nfields < 0) return "negative field count";
    if (r < 1 || r > im.nrecords) return "bad record number";
    auto [it, fresh] = fields.emplace(r, nfields);
    if (!fresh && nfields < it->second) it->second = nfields;
    return nullptr;
}

const char *check_procedure(const Image &im, int64_t off) {
    int64_t ndynam = im.at(off + 4 * FP_NDYNAM), nstatic = im.at(off + 4 * FP_NSTATIC);
    int64_t fstatic = im.at(off + 4 * FP_FSTATIC), entry = im.at(off + 4 * FP_ENTRYP);
    if (ndynam < 0 || nstatic < 0 || fstatic < 0) return "negative procedure count";
    if (fstatic + nstatic > im.nstatics) return "statics outside the statics section";
    if (entry < 0 || entry >= im.records || entry % 4 != 0) return "bad procedure entry";
    return nullptr;
}

// A procedure or record-constructor block named by a global.
const char *check_block(const Image &im, int64_t off, RecordFields &fields) {
    if (off % 4 != 0 || off + file_proc_size(0) > im.records) return "block outside the code";
    if (im.at(off + 4 * FP_TITLE) != TC_PROC) return "not a procedure block";
    bool record = im.at(off + 4 * FP_NDYNAM) == FP_RECORD_MARK;
    if (const char *e = record ? check_record(im, off, fields) : check_procedure(im, off)) return e;
    int64_t names = block_names(im, off);
    if (off + 4 * FP_LNAMES + names * FILE_DESC > im.records) return "block outside the code";
    return check_names(im, off + 4 * FP_PNAME, off + 4 * FP_LNAMES + names * FILE_DESC);
}

const char *check_values(const Image &im, RecordFields &fields) {
    std::unordered_set<int64_t> checked; // a block named by several globals is checked once
    for (int64_t off = im.globals; off < im.gnames; off += FILE_DESC) {
        if (im.at(off) != DW_PROC) {
            if (const char *e = check_plain(im, off)) return e;
        } else if (int64_t block = im.at(off + 4); block >= 0 && checked.insert(block).second) {
            if (const char *e = check_block(im, block, fields)) return e;
        }
    }
    for (int64_t off = im.statics; off < im.filenms; off += FILE_DESC)
        if (const char *e = check_plain(im, off)) return e;
    return nullptr;
}

// Ofield uses a field-table entry as a field index into the record.
const char *check_field_positions(const Image &im, const RecordFields &fields) {
    for (int64_t i = 0; i < (im.fnames - im.ftab) / 4; i++) {
        auto it = fields.find(i % im.nrecords + 1);
        if (it != fields.end() && im.at(im.ftab + 4 * i) >= it->second)
            return "field table names a missing field";
    }
    return nullptr;
}

// ---- Linking ----

// Everything resolve allocates, so that unload_program can release it. Never destroyed:
// the program's blocks must stay reachable until the process has ended.
std::vector<void *> &linked_storage = *new std::vector<void *>;

void *link_alloc(size_t n) {
    void *p = std::calloc(n == 0 ? 1 : n, 1);
    if (p == nullptr) fatalerr(305, nullptr);
    linked_storage.push_back(p);
    return p;
}

// The file offsets of the sections resolve converts (set by set_sections).
Image linked;

descrip link_name(int64_t off) {
    return mk_str(linked.at(off), strcons + linked.at(off + 4));
}

descrip link_plain(int64_t off) {
    word dw = linked.at(off);
    if (dw == 0) return emptystr;
    descrip d{};
    d.dword = dw;
    d.vword.integr = linked.at(off + 4);
    return d;
}

descrip *link_array(int64_t from, int64_t count, descrip (*conv)(int64_t)) {
    auto *a = static_cast<descrip *>(link_alloc(static_cast<size_t>(count) * sizeof(descrip)));
    for (int64_t i = 0; i < count; i++)
        a[i] = conv(from + i * FILE_DESC);
    return a;
}

// The native block for the file block at off; a block named by several globals is
// converted once and shared.
b_proc *link_block(int64_t off, std::unordered_map<int64_t, b_proc *> &done) {
    if (auto it = done.find(off); it != done.end()) return it->second;
    int64_t names = block_names(linked, off);
    size_t size = offsetof(b_proc, lnames) + static_cast<size_t>(names) * sizeof(descrip);
    auto *bp = static_cast<b_proc *>(link_alloc(size));
    bp->title = TC_PROC;
    bp->blksize = static_cast<word>(size);
    bp->nparam = linked.at(off + 4 * FP_NPARAM);
    bp->ndynam = linked.at(off + 4 * FP_NDYNAM);
    bp->nstatic = linked.at(off + 4 * FP_NSTATIC);
    bp->fstatic = linked.at(off + 4 * FP_FSTATIC);
    if (bp->ndynam == FP_RECORD_MARK)
        bp->entryp.ccode = Omkrec;
    else
        bp->entryp.icode = reinterpret_cast<word *>(code + linked.at(off + 4 * FP_ENTRYP));
    bp->pname = link_name(off + 4 * FP_PNAME);
    for (int64_t i = 0; i < names; i++)
        bp->lnames[i] = link_name(off + 4 * FP_LNAMES + i * FILE_DESC);
    done.emplace(off, bp);
    return bp;
}

} // namespace

const char *check_icode(const header &hdr, const char *code_area) {
    if (const char *e = check_sections(hdr)) return e;
    Image im = image_of(hdr, code_area);
    if (const char *e = check_fieldtable(im)) return e;
    im.nrecords = im.at(im.records);
    if (const char *e = check_names(im, im.fnames, im.globals)) return e;
    if (const char *e = check_names(im, im.gnames, im.statics)) return e;
    if (const char *e = check_filenames(im)) return e;
    RecordFields fields;
    if (const char *e = check_values(im, fields)) return e;
    return check_field_positions(im, fields);
}

void set_sections(const header &hdr) {
    linked = image_of(hdr, code);
    linked.nrecords = linked.at(linked.records);
    ecode = code + hdr.Records;
    records = reinterpret_cast<word *>(code + hdr.Records);
    ftabp = reinterpret_cast<word *>(code + hdr.Ftab);
    filenms = reinterpret_cast<ipc_fname *>(code + hdr.Filenms);
    efilenms = reinterpret_cast<ipc_fname *>(code + hdr.linenums);
    ilines = reinterpret_cast<ipc_line *>(code + hdr.linenums);
    elines = reinterpret_cast<ipc_line *>(code + hdr.Strcons);
    strcons = code + hdr.Strcons;
    n_globals = static_cast<word>(linked.nglobals);
    n_statics = static_cast<word>(linked.nstatics);
}

void resolve() {
    gnames = link_array(linked.gnames, linked.nglobals, link_name);
    egnames = gnames + n_globals;
    fnames = link_array(linked.fnames, linked.nfields, link_name);
    efnames = fnames + linked.nfields;
    statics = link_array(linked.statics, linked.nstatics, link_plain);
    estatics = statics + n_statics;
    // At least one slot, so that globals[0] (main) can be looked at even in an empty
    // program: it then holds &null.
    globals = static_cast<descrip *>(
        link_alloc(static_cast<size_t>(n_globals > 0 ? n_globals : 1) * sizeof(descrip)));
    globals[0] = nulldesc;
    eglobals = globals + n_globals;
    std::unordered_map<int64_t, b_proc *> done;
    for (word i = 0; i < n_globals; i++) {
        int64_t off = linked.globals + i * FILE_DESC;
        if (linked.at(off) != DW_PROC) {
            globals[i] = link_plain(off);
        } else if (linked.at(off + 4) < 0) {
            union block *bp = bi_strprc(&gnames[i], 0);
            globals[i] = bp != nullptr ? mk_block(DW_PROC, bp) : nulldesc;
        } else {
            globals[i] = mk_block(DW_PROC, as_block(link_block(linked.at(off + 4), done)));
        }
    }
}

void unload_program() {
    for (void *p : linked_storage)
        std::free(p);
    linked_storage.clear();
    globals = eglobals = gnames = egnames = fnames = efnames = statics = estatics = nullptr;
    n_globals = n_statics = 0;
}
