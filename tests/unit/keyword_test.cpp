// Keyword routines called directly, where a program cannot reach the case yet: the time
// formats at chosen hours, the keywords of the last window event once one has arrived, the
// standard files, the host name and the failure of a string allocation.
#include <gtest/gtest.h>

#include <sys/utsname.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "errmsg.h"
#include "interp.h"
#include "ralc.h"
#include "tarn_time.h"
#include "test_regions.h"

// The state of the last window event, behind &x, &control ...
extern descrip amperX, lastEventWin;
extern int xmod_control;

namespace {

// Takes the year and month as people write them and shifts them to tm's bases: 2025 and 1 become
// tm_year 125 and tm_mon 0. The weekday (0 is Sunday) is stored as given, not worked out from the
// date, so the caller must pass a matching one.
std::tm at(int year, int mon, int mday, int wday, int hour, int min, int sec) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = mon - 1;
    t.tm_mday = mday;
    t.tm_wday = wday;
    t.tm_hour = hour;
    t.tm_min = min;
    t.tm_sec = sec;
    return t;
}

std::string dateline(const std::tm &t) {
    char buf[64];
    // The returned count becomes the string's length, so a count that took in the closing NUL
    // would make the comparisons fail.
    size_t n = fmt_dateline(t, buf, sizeof buf);
    return std::string(buf, n);
}

TEST(TimeFormats, DatelineUsesTwelveHourClock) {
    const struct {
        int hour, min;
        const char *want;
    } cases[] = {
        {0, 5, "Sunday, January 5, 2025  12:05 am"},  {11, 59, "Sunday, January 5, 2025  11:59 am"},
        {12, 0, "Sunday, January 5, 2025  12:00 pm"}, {13, 30, "Sunday, January 5, 2025  1:30 pm"},
        {23, 9, "Sunday, January 5, 2025  11:09 pm"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(dateline(at(2025, 1, 5, 0, c.hour, c.min, 0)), c.want) << c.hour << ":" << c.min;
    EXPECT_EQ(dateline(at(1999, 12, 31, 6, 9, 0, 0)), "Saturday, December 31, 1999  9:00 am");
    EXPECT_EQ(dateline(at(2024, 9, 18, 3, 15, 45, 0)), "Wednesday, September 18, 2024  3:45 pm");
}

TEST(TimeFormats, ClockAndDateArePaddedAndCutToTheBuffer) {
    // Year 987 is stored as tm_year -913 and has to come out as four digits, 0987.
    std::tm t = at(987, 3, 4, 1, 7, 8, 9);
    char buf[16];
    EXPECT_EQ(fmt_clock(t, buf, sizeof buf), 8u);
    EXPECT_STREQ(buf, "07:08:09");
    EXPECT_EQ(fmt_date(t, buf, sizeof buf), 10u);
    EXPECT_STREQ(buf, "0987/03/04");
    // Five bytes hold four characters and the NUL, so 07:08:09 is cut to 07:0, and the count is
    // what was stored, not the full 8.
    EXPECT_EQ(fmt_clock(t, buf, 5), 4u);
    EXPECT_STREQ(buf, "07:0");
}

TEST(TimeFormats, ProcessorTimeStartsAtZeroAndNeverGoesBack) {
    long first = millisec();
    EXPECT_GE(first, 0);
    // volatile keeps the compiler from dropping the loop, so that processor time really passes
    // between the two readings.
    volatile double x = 0;
    for (int i = 0; i < 2000000; ++i)
        x = x + i;
    EXPECT_GE(millisec(), first);
}

// ---- Keyword routines ----

pf_marker frame{}; // an active procedure, so that errors become failure

class Keywords : public ::testing::Test {
  protected:
    descrip slot[1];
    void SetUp() override {
        use_empty_regions();
        pfp = &frame;
        k_error = mk_int(-1);
        k_errornumber = 0;
        slot[0] = nulldesc;
    }
    void TearDown() override {
        pfp = nullptr;
        // The allocation test swaps sysmem and the event test sets the two event variables; these
        // are globals, so they must go back before another test runs.
        sysmem = malloc;
        lastEventWin = nulldesc;
        xmod_control = 0;
    }
};

TEST_F(Keywords, EventKeywordsOnceAnEventHasArrived) {
    EXPECT_EQ(Kx(0, slot), SIGNAL_FAIL);
    EXPECT_EQ(k_errornumber, 140);
    EXPECT_TRUE(have_errval && is_null(k_errorvalue));

    lastEventWin = mk_block(DW_FILE, as_block(&k_output)); // any non-null value will do
    k_errornumber = 0;
    ASSERT_EQ(Kx(0, slot), SIGNAL_RETURN);
    // The result is a keyword variable that points at amperX itself, not a copy of its value.
    EXPECT_EQ(slot[0].dword, DW_KWINT);
    EXPECT_EQ(slot[0].vword.descptr, &amperX);
    EXPECT_EQ(Kcontrol(0, slot), SIGNAL_FAIL) << "the control key was up";
    xmod_control = 1;
    ASSERT_EQ(Kcontrol(0, slot), SIGNAL_RETURN);
    EXPECT_TRUE(is_null(slot[0]));
    EXPECT_EQ(k_errornumber, 0);
}

TEST_F(Keywords, StandardFiles) {
    const struct {
        routine_t k;
        b_file *file;
    } cases[] = {{Kinput, &k_input}, {Koutput, &k_output}, {Kerrout, &k_errout}};
    for (const auto &c : cases) {
        ASSERT_EQ(c.k(0, slot), SIGNAL_RETURN);
        EXPECT_EQ(slot[0].dword, DW_FILE);
        EXPECT_EQ(&slot[0].vword.bptr->file, c.file);
    }
}

TEST_F(Keywords, HostIsTheNodeName) {
    utsname u;
    ASSERT_EQ(uname(&u), 0);
    ASSERT_EQ(Khost(0, slot), SIGNAL_RETURN);
    EXPECT_EQ(std::string(slot[0].vword.sptr, static_cast<size_t>(slot[0].dword)), u.nodename);
}

TEST_F(Keywords, NoRoomForTheStringIsTheAllocatorsError) {
    // Two steps make the allocation fail: the full current region leaves no room for the string,
    // and the refusing sysmem stops more memory from being obtained.
    curstring->free = curstring->end;
    sysmem = [](size_t) -> void * { return nullptr; };
    for (routine_t k : {Kclock, Kdate, Kdateline, Khost}) {
        // Cleared in each round so that a 306 left by the previous routine cannot pass for this
        // one's.
        k_errornumber = 0;
        EXPECT_EQ(k(0, slot), SIGNAL_FAIL);
        EXPECT_EQ(k_errornumber, 306);
    }
}

} // namespace
