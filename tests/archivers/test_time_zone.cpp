// Times stored as local time (zip without its extra field, LZH header levels 0
// and 1, cabinets) come out as the reference tools read them in the caller's
// zone, not in the zone of an emptied environment.

#include "ModuleCall.h"
#include "TempDir.h"

#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace {

// Sets TZ for the test (and the processes it starts), restoring it afterwards.
class ZoneScope {
public:
    explicit ZoneScope(const char* zone) {
        if (const char* old = std::getenv("TZ")) {
            old_ = old;
        }
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ZoneScope() {
        if (old_) {
            setenv("TZ", old_->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    ZoneScope(const ZoneScope&) = delete;
    ZoneScope& operator=(const ZoneScope&) = delete;

private:
    std::optional<std::string> old_;
};

struct ZoneCase {
    ArchiverModule module;
    const char* archive;
    const char* make; // run in the folder holding a.txt, under the test's zone
};

TEST(TimeZone, LocalTimesMatchTheReferenceInAnotherZone) {
    const ZoneCase cases[] = {
        {ArchiverModule::SevenZip, "t.zip", "zip -q -X t.zip a.txt"},
        {ArchiverModule::Unlha, "t0.lzh", "jlha a0q t0.lzh a.txt </dev/null >/dev/null 2>&1"},
        {ArchiverModule::Unlha, "t1.lzh", "jlha a1q t1.lzh a.txt </dev/null >/dev/null 2>&1"},
        {ArchiverModule::Cab, "t.cab", "gcab -c t.cab a.txt"},
    };
    // Nine hours east of UTC: a time read in UTC instead is off by 32,400 s.
    ZoneScope zone("Asia/Tokyo");
    for (const ZoneCase& c : cases) {
        SCOPED_TRACE(c.archive);
        TempDir dir("zone");
        WriteTextFile(dir / "a.txt", "zone\n");
        ASSERT_EQ(Shell("cd " + ShellQuote(dir.path()) +
                        " && touch -d '2020-05-06 07:08:10 UTC' a.txt && " + c.make),
                  0);
        std::string report = ExtractWith(c.module, dir / c.archive, dir / "ours");
        ASSERT_FALSE(SaysError(report)) << report;
        ASSERT_EQ(BsdtarExtract(dir / c.archive, dir / "bsdtar"), 0);
        auto ours = FileTimes(dir / "ours");
        ASSERT_EQ(ours.count("a.txt"), 1u);
        EXPECT_EQ(ours, FileTimes(dir / "bsdtar"));
    }
}

} // namespace
