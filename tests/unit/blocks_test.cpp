// Descriptor tests and block tables: every block type is built, and walking it the way the
// collector does (through bsizes, firstd, firstp, ptrno) must find exactly its descriptors
// and block pointers and stop at its end.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "blocks.h"
#include "descrip.h"

namespace {

constexpr word MARK_DW = DW_INTEGER;
// Both words of a marked descriptor are nonzero, so a field that a sample forgot to mark, still
// zero from make, cannot pass for a marked one.
constexpr word MARK_INT = 0x5eed;
// This address is only stored and compared, never followed, so it need not point at a real block.
union block *const MARK_PTR = reinterpret_cast<union block *>(0x7e57b100);

void mark(descrip &d) {
    d = mk_int(MARK_INT);
}

// A block built for the walk, with the counts the layout says it has.
struct Sample {
    word tc;
    // The vector owns the block, so copying a Sample copies the block to another address; a
    // pointer from as() is good only for the Sample it came from. That is why each sample is
    // filled in completely before push_back.
    std::vector<unsigned char> bytes;
    int ndesc; // descriptor fields
    int nptr;  // block-pointer fields
    template <class T>
    T *as() {
        return reinterpret_cast<T *>(bytes.data());
    }
};

Sample make(word tc, size_t size, int ndesc, int nptr) {
    Sample s{tc, std::vector<unsigned char>(size), ndesc, nptr};
    reinterpret_cast<union block *>(s.bytes.data())->title = tc;
    return s;
}

// Every block type that lives in the block region, with three variable elements where
// the type has them.
std::vector<Sample> samples() {
    std::vector<Sample> v;
    {
        // Variable types take offsetof plus three elements instead of sizeof, so the size does not
        // hang on the array length declared in the struct. They must also store that size in
        // blksize, because walked_size reads it from there.
        Sample s = make(TC_LARGEINT, offsetof(b_bignum, digits) + 3 * sizeof(DIGIT), 0, 0);
        s.as<b_bignum>()->blksize = static_cast<word>(s.bytes.size());
        v.push_back(s);
    }
    v.push_back(make(TC_REAL, sizeof(b_real), 0, 0));
    v.push_back(make(TC_CSET, sizeof(b_cset), 0, 0));
    {
        Sample s = make(TC_FILE, sizeof(b_file), 1, 0);
        mark(s.as<b_file>()->fname);
        v.push_back(s);
    }
    {
        // The four descriptors are pname and three lnames. The walk steps from firstd to the block
        // end without gaps, so pname has to sit directly before lnames.
        Sample s = make(TC_PROC, offsetof(b_proc, lnames) + 3 * sizeof(descrip), 4, 0);
        auto *p = s.as<b_proc>();
        p->blksize = static_cast<word>(s.bytes.size());
        mark(p->pname);
        for (int i = 0; i < 3; i++)
            mark(p->lnames[i]);
        v.push_back(s);
    }
    {
        Sample s = make(TC_RECORD, offsetof(b_record, fields) + 3 * sizeof(descrip), 3, 1);
        auto *r = s.as<b_record>();
        r->blksize = static_cast<word>(s.bytes.size());
        r->recdesc = reinterpret_cast<b_proc *>(MARK_PTR);
        for (int i = 0; i < 3; i++)
            mark(r->fields[i]);
        v.push_back(s);
    }
    {
        Sample s = make(TC_LIST, sizeof(b_list), 0, 2);
        s.as<b_list>()->listhead = s.as<b_list>()->listtail = MARK_PTR;
        v.push_back(s);
    }
    {
        Sample s = make(TC_LELEM, offsetof(b_lelem, lslots) + 3 * sizeof(descrip), 3, 2);
        auto *e = s.as<b_lelem>();
        e->blksize = static_cast<word>(s.bytes.size());
        e->listprev = e->listnext = MARK_PTR;
        for (int i = 0; i < 3; i++)
            mark(e->lslots[i]);
        v.push_back(s);
    }
    {
        Sample s = make(TC_SET, sizeof(b_set), 0, HSEGS);
        for (auto &h : s.as<b_set>()->hdir)
            h = reinterpret_cast<b_slots *>(MARK_PTR);
        v.push_back(s);
    }
    {
        Sample s = make(TC_SELEM, sizeof(b_selem), 1, 1);
        s.as<b_selem>()->clink = MARK_PTR;
        mark(s.as<b_selem>()->setmem);
        v.push_back(s);
    }
    {
        Sample s = make(TC_TABLE, sizeof(b_table), 1, HSEGS);
        for (auto &h : s.as<b_table>()->hdir)
            h = reinterpret_cast<b_slots *>(MARK_PTR);
        mark(s.as<b_table>()->defvalue);
        v.push_back(s);
    }
    {
        Sample s = make(TC_TELEM, sizeof(b_telem), 2, 1);
        auto *t = s.as<b_telem>();
        t->clink = MARK_PTR;
        mark(t->tref);
        mark(t->tval);
        v.push_back(s);
    }
    {
        Sample s = make(TC_TVTBL, sizeof(b_tvtbl), 1, 1);
        s.as<b_tvtbl>()->clink = MARK_PTR;
        mark(s.as<b_tvtbl>()->tref);
        v.push_back(s);
    }
    {
        Sample s = make(TC_SLOTS, offsetof(b_slots, hslots) + 3 * sizeof(void *), 0, 3);
        auto *h = s.as<b_slots>();
        h->blksize = static_cast<word>(s.bytes.size());
        for (int i = 0; i < 3; i++)
            h->hslots[i] = MARK_PTR;
        v.push_back(s);
    }
    {
        Sample s = make(TC_TVSUBS, sizeof(b_tvsubs), 1, 0);
        mark(s.as<b_tvsubs>()->ssvar);
        v.push_back(s);
    }
    {
        Sample s = make(TC_REFRESH, offsetof(b_refresh, elems) + 3 * sizeof(descrip), 3, 0);
        auto *r = s.as<b_refresh>();
        r->blksize = static_cast<word>(s.bytes.size());
        for (int i = 0; i < 3; i++)
            mark(r->elems[i]);
        v.push_back(s);
    }
    {
        // The exdata words are raw data that the collector must not interpret, so nothing is
        // marked and both counts are zero.
        Sample s = make(TC_EXTERNAL, offsetof(b_external, exdata) + 3 * sizeof(word), 0, 0);
        s.as<b_external>()->blksize = static_cast<word>(s.bytes.size());
        v.push_back(s);
    }
    return v;
}

// Size of a block as the allocator and the collector see it.
size_t walked_size(const Sample &s) {
    // A positive entry is the size itself. Zero means that the block carries its size in the word
    // right after its title, so blksize must stay the second field of each variable-size type. A
    // negative entry would also fall through to that read, which is why the caller rules it out
    // first.
    int fixed = bsizes[s.tc];
    if (fixed > 0) return static_cast<size_t>(fixed);
    word blksize;
    std::memcpy(&blksize, s.bytes.data() + sizeof(title_t), sizeof blksize);
    return static_cast<size_t>(blksize);
}

TEST(BlockTables, WalkFindsExactlyTheDescriptorsAndPointers) {
    std::vector<bool> seen(NTYPECODES, false);
    for (const Sample &s : samples()) {
        SCOPED_TRACE(blkname[s.tc]);
        seen[s.tc] = true;
        ASSERT_GE(bsizes[s.tc], 0);
        size_t size = walked_size(s);
        // This must stop the test on a mismatch, since the loops below use size as the limit for
        // reading bytes.
        ASSERT_EQ(size, s.bytes.size());

        int ndesc = 0;
        if (firstd[s.tc] > 0) {
            // A remainder would mean that the last step reads past the block. With three list
            // slots the distance from firstd to the end is three descriptors and the loop runs
            // three times.
            ASSERT_EQ((size - firstd[s.tc]) % sizeof(descrip), 0u)
                << "descriptors end at the block end";
            for (size_t off = firstd[s.tc]; off < size; off += sizeof(descrip)) {
                descrip d;
                std::memcpy(&d, s.bytes.data() + off, sizeof d);
                EXPECT_EQ(d.dword, MARK_DW) << "offset " << off;
                EXPECT_EQ(d.vword.integr, MARK_INT) << "offset " << off;
                ndesc++;
            }
        }
        EXPECT_EQ(ndesc, s.ndesc);

        int nptr = 0;
        if (firstp[s.tc] > 0) {
            // With a count of -1 the end would lie before firstp and the loop would silently visit
            // nothing.
            ASSERT_NE(ptrno[s.tc], -1);
            // Zero means the pointers run to the block end; a positive count gives the end
            // directly, so 2 stops two pointers past firstp.
            size_t end = ptrno[s.tc] == 0 ? size : firstp[s.tc] + ptrno[s.tc] * sizeof(void *);
            for (size_t off = firstp[s.tc]; off < end; off += sizeof(void *)) {
                void *p;
                std::memcpy(&p, s.bytes.data() + off, sizeof p);
                EXPECT_EQ(p, MARK_PTR) << "offset " << off;
                nptr++;
            }
        } else {
            EXPECT_EQ(ptrno[s.tc], -1);
        }
        EXPECT_EQ(nptr, s.nptr);
    }
    // Every type code either was walked or has no block at all.
    for (int tc = 0; tc < NTYPECODES; tc++) {
        if (seen[tc]) continue;
        SCOPED_TRACE(tc);
        // A code without a sample must have -1 in all four tables. A new block type given table
        // entries but no sample fails here, which forces samples() to keep up.
        EXPECT_EQ(bsizes[tc], -1);
        EXPECT_EQ(firstd[tc], -1);
        EXPECT_EQ(firstp[tc], -1);
        EXPECT_EQ(ptrno[tc], -1);
    }
}

TEST(BlockTables, NamesForDiagnostics) {
    // Codes without a name of their own share "illegal object". Co-expressions do have one,
    // although samples() leaves them out and the tables must therefore hold -1 for them.
    const std::pair<int, const char *> names[] = {{TC_NULL, "illegal object"},
                                                  {TC_INTEGER, "illegal object"},
                                                  {TC_LARGEINT, "large integer"},
                                                  {TC_SLOTS, "hash block"},
                                                  {TC_TVTBL, "table element trapped variable"},
                                                  {TC_COEXPR, "co-expression"},
                                                  {TC_KWINT, "integer keyword variable"},
                                                  {TC_KWPOS, "&pos"},
                                                  {TC_KWSUBJECT, "&subject"},
                                                  {TC_KWWINDOW, "illegal object"},
                                                  {TC_KWEVENT, "illegal object"}};
    for (auto [tc, name] : names)
        EXPECT_STREQ(blkname[tc], name) << tc;
}

TEST(Descriptors, TestsLookOnlyAtTheFirstWord) {
    // An empty string has length 0 and a null pointer here, yet it must count as a string and not
    // as the null value.
    descrip empty = mk_str(0, nullptr);
    EXPECT_TRUE(is_string(empty));
    EXPECT_FALSE(is_null(empty));
    descrip odd_null = nulldesc;
    odd_null.vword.integr = 42;
    EXPECT_TRUE(is_null(odd_null));
    EXPECT_FALSE(is_null(zerodesc));
    EXPECT_TRUE(is_integer(zerodesc));
    EXPECT_EQ(static_cast<uword>(zerodesc.dword), 0xa0000001u);

    // The block pointer may be null because these predicates do not follow it; the variable, trap
    // and type information is all in dword.
    descrip tv = mk_block(DW_TVSUBS, nullptr);
    EXPECT_TRUE(is_var(tv) && is_tvar(tv) && is_typed(tv) && is_pointer(tv));
    EXPECT_EQ(type_of(tv), TC_TVSUBS);
    EXPECT_FALSE(is_var(mk_block(DW_LIST, nullptr)));
    EXPECT_FALSE(is_pointer(mk_int(7)));
}

TEST(Descriptors, VariablesNameTheirTarget) {
    descrip target = mk_int(1);
    descrip simple = mk_var(&target);
    EXPECT_TRUE(is_var(simple));
    EXPECT_FALSE(is_tvar(simple));
    EXPECT_EQ(var_offset(simple), 0);
    EXPECT_EQ(var_target(simple), &target);

    // An offset variable counts slots from the start of its block.
    std::vector<unsigned char> buf(offsetof(b_record, fields) + 2 * sizeof(descrip));
    auto *rec = reinterpret_cast<b_record *>(buf.data());
    // The offset is measured in units of VAR_SLOT, not bytes, and from the block start, so the
    // header before fields is included: fields[1] lies at the offset of fields plus one
    // descriptor.
    word slots = static_cast<word>((offsetof(b_record, fields) + sizeof(descrip)) / VAR_SLOT);
    descrip field = mk_offvar(as_block(rec), slots);
    EXPECT_TRUE(is_var(field));
    EXPECT_FALSE(is_tvar(field));
    EXPECT_EQ(var_offset(field), slots);
    EXPECT_EQ(var_target(field), &rec->fields[1]);
}

TEST(Descriptors, TendedRecordsLinkAndUnlinkInOrder) {
    tend_desc *before = tend;
    {
        Tended<2> outer;
        EXPECT_EQ(tend->num, 2);
        EXPECT_TRUE(is_null(outer[0]) && is_null(outer[1]));
        {
            Tended<1> inner;
            inner[0] = mk_int(3);
            // The inner record is now at the head and its previous link leads to the outer one.
            // Destructors do the unlinking, so these records have to be scoped objects that end
            // last in, first out.
            EXPECT_EQ(tend->previous->d, outer.d);
            EXPECT_EQ(tend->d[0].vword.integr, 3);
        }
        EXPECT_EQ(tend->d, outer.d);
    }
    EXPECT_EQ(tend, before);
}

TEST(StaticData, ConstantsCsetsAndAllchars) {
    for (int c = 0; c < 256; c++)
        ASSERT_EQ(static_cast<unsigned char>(allchars[c]), c);
    auto members = [](const b_cset &cs) {
        std::string s;
        // Character c is bit c % 32 of word c / 32, so '0' (48) is bit 16 of word 1. Scanning
        // upward gives the members in code order.
        for (int c = 0; c < 256; c++)
            if (cs.bits[c / 32] >> (c % 32) & 1) s += static_cast<char>(c);
        return s;
    };
    EXPECT_EQ(members(k_digits), "0123456789");
    EXPECT_EQ(members(k_letters), "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    EXPECT_EQ(members(blankcs), " ");
    EXPECT_EQ(fullcs.size, 256);
    EXPECT_EQ(k_letters.size, 52);
    EXPECT_EQ(std::string(lcase.vword.sptr, lcase.dword), "abcdefghijklmnopqrstuvwxyz");
    EXPECT_EQ(nullptrdesc.dword, DW_BLOCKREF);
    EXPECT_EQ(nullptrdesc.vword.bptr, nullptr);
}

} // namespace
