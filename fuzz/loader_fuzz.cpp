// Fuzz target for the loader: any bytes as an icode file go through the header scan, the
// image checks and, when those accept it, linking and the check of the code; the linked
// names and blocks are then read back so that a bad pointer shows up under the address
// sanitizer.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fdefs.h"
#include "init.h"
#include "ralc.h"
#include "verify.h"

namespace {

// Reads everything linking produced, as diagnostics and invocation would.
size_t touch_linked() {
    size_t sum = 0;
    auto name = [&](const descrip &d) {
        sum += std::strlen(d.vword.sptr) + static_cast<size_t>(d.dword);
        sum += static_cast<unsigned char>(d.vword.sptr[d.dword]);
    };
    for (descrip *d = gnames; d < egnames; d++)
        name(*d);
    for (descrip *d = fnames; d < efnames; d++)
        name(*d);
    for (descrip *g = globals; g < eglobals; g++) {
        if (g->dword != DW_PROC) continue;
        b_proc *bp = &g->vword.bptr->proc;
        name(bp->pname);
        if (bp->ndynam == -1) continue; // a built-in function
        word n = bp->ndynam == -2
                     ? bp->nparam
                     : (bp->nparam < 0 ? -bp->nparam : bp->nparam) + bp->ndynam + bp->nstatic;
        for (word i = 0; i < n; i++)
            name(bp->lnames[i]);
        if (bp->ndynam >= 0) {
            sum += static_cast<size_t>(*bp->entryp.icode);
            for (word i = 0; i < bp->nstatic; i++)
                sum += statics[bp->fstatic + i].dword;
        }
    }
    for (ipc_fname *f = filenms; f < efilenms; f++)
        sum += std::strlen(strcons + f->fname);
    return sum;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool sorted = (sort_pntab(), true);
    (void)sorted;
    FILE *f = fmemopen(const_cast<uint8_t *>(data), size, "rb");
    if (f == nullptr) return 0;
    header hdr;
    if (size == 0 || scan_header(f, &hdr) != HeaderScan::ok || hdr.hsize < 0 ||
        static_cast<size_t>(hdr.hsize) > size) {
        std::fclose(f);
        return 0;
    }
    char *area = static_cast<char *>(std::malloc(static_cast<size_t>(hdr.hsize) + 1));
    size_t got = std::fread(area, 1, static_cast<size_t>(hdr.hsize), f);
    std::fclose(f);
    if (got == static_cast<size_t>(hdr.hsize) && check_icode(hdr, area) == nullptr) {
        code = area;
        set_sections(hdr);
        resolve();
        verify_code(hdr);
        volatile size_t sink = touch_linked();
        (void)sink;
        unload_program();
        code = nullptr;
    }
    std::free(area);
    return 0;
}
