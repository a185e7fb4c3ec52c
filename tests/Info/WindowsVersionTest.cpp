/*
 * Checks how a version record, and for NT 4.0 also the registry, is turned into a line of text
 * naming the Windows version. The main test runs a table: QueryOf and RegistryOf split each Case
 * into a version query and an in-memory registry, and GetOSVersionDetailed gets both, so the real
 * system plays no part. The other tests cover a query without a result, the length limit of the
 * product type, the simple line and the order of the fallbacks.
 */
#include "Info/WindowsVersion.h"

#include <gtest/gtest.h>
#include <map>
#include <set>
#include <stdexcept>
#include <string_view>

using namespace std::literals;

namespace {

// FakeRegistry compares key names exactly, so a lookup under another spelling finds nothing and
// the expected line changes.
constexpr const char* kProductOptions = "SYSTEM\\CurrentControlSet\\Control\\ProductOptions";
constexpr const char* kHotfix = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Hotfix\\Q246009";

// A registry held in memory. Keys and the product type are stored apart, and ReadValue does not
// look at keys, so a test that wants a consistent registry has to fill both.
class FakeRegistry : public TRegistryReader {
public:
    std::set<std::string> keys;
    std::map<std::string, std::string> productType; // at most one entry: the ProductType value
    bool throws = false;

    bool KeyExists(const std::string& key) const override {
        Touch();
        return keys.count(key) != 0;
    }
    // Returns nullopt for a missing value, which is not the same as a value that is present but
    // empty.
    std::optional<std::string> ReadValue(const std::string& key,
                                         const std::string& name) const override {
        Touch();
        if (key != kProductOptions || name != "ProductType" || productType.empty()) {
            return std::nullopt;
        }
        return productType.begin()->second;
    }

private:
    // Runs first in both queries, so that a registry with throws set fails whichever of them is
    // called.
    void Touch() const {
        if (throws) {
            throw std::runtime_error("registry unavailable");
        }
    }
};

// One row of the decision table: the version record, the content of the registry and the expected
// line. Rows are filled by position, so a new or moved field has to be matched in each row.
struct Case {
    const char* what;
    std::uint32_t platform, major, minor, build;
    const char* servicePack;
    std::uint16_t suite;
    std::uint8_t productType;
    // False stands for a system that gives only the basic record. For NT 4.0 the product type is
    // then taken from the registry.
    bool extended;
    // A view carries its length, which one row needs because its text has a zero character in the
    // middle.
    std::optional<std::string_view> registryProductType; // nothing: the value is missing
    bool hotfixKey;
    const char* line;
};

// Sets the fields of the basic record only; the suite mask and product type keep their initial
// values until QueryOf sets them.
TOSVersionInfo Record(std::uint32_t platform, std::uint32_t major, std::uint32_t minor,
                      std::uint32_t build, const char* servicePack) {
    TOSVersionInfo info;
    info.dwPlatformId = platform;
    info.dwMajorVersion = major;
    info.dwMinorVersion = minor;
    info.dwBuildNumber = build;
    info.szCSDVersion = servicePack;
    return info;
}

// Copies the suite and product type whatever extended says; the rows without the extended record
// give zero for both.
TOSVersionQuery QueryOf(const Case& c) {
    TOSVersionInfo info = Record(c.platform, c.major, c.minor, c.build, c.servicePack);
    info.wSuiteMask = c.suite;
    info.wProductType = c.productType;
    return {info, c.extended};
}

// A product type brings in both its key and its value, and a missing one leaves out both. The
// hotfix key gets no value, because only its presence counts.
FakeRegistry RegistryOf(const Case& c) {
    FakeRegistry registry;
    if (c.registryProductType) {
        registry.keys.insert(kProductOptions);
        // The view's full length is copied, so ServerNT\0junk arrives with all 13 characters and
        // the cut at the zero is left to the code under test.
        registry.productType["ProductType"] = std::string(*c.registryProductType);
    }
    if (c.hotfixKey) {
        registry.keys.insert(kHotfix);
    }
    return registry;
}

} // namespace

// The blanks in the expected lines are exact. With the extended record an empty service pack still
// leaves its own blank, hence two before "(Build 2600)". For NT 4.0 without that record no blank
// separates the name from the service pack, hence "4.0Service Pack 5".
TEST(WindowsVersionTest, DetailedLineFollowsTheDecisionTable) {
    // The suite is a bit mask in which 0x0080 goes before 0x0002: 0x0082 gives Datacenter and
    // 0x0002 alone Enterprise. Web Edition needs exactly 0x0400, as 0x0410 gives Standard. On NT
    // only the low 16 bits of the build count, so 0x0A280A28 becomes 0x0A28, which is 2600.
    const Case cases[] = {
        {"XP Professional SP2", 2, 5, 1, 2600, "Service Pack 2", 0x0100, 1, true, std::nullopt,
         false, "Microsoft Windows XP Professional Service Pack 2 (Build 2600)"},
        {"XP without service pack", 2, 5, 1, 2600, "", 0x0100, 1, true, std::nullopt, false,
         "Microsoft Windows XP Professional  (Build 2600)"},
        {"XP Home", 2, 5, 1, 2600, "Service Pack 3", 0x0300, 1, true, std::nullopt, false,
         "Microsoft Windows XP Home Edition Service Pack 3 (Build 2600)"},
        {"build number's high half dropped", 2, 5, 1, 0x0A280A28, "", 0, 1, true, std::nullopt,
         false, "Microsoft Windows XP Professional  (Build 2600)"},
        {"6.x workstation", 2, 6, 1, 7601, "Service Pack 1", 0x0100, 1, true, std::nullopt, false,
         "Windows NT product family? Professional Service Pack 1 (Build 7601)"},
        {"6.x home", 2, 6, 0, 6002, "Service Pack 2", 0x0200, 1, true, std::nullopt, false,
         "Windows NT product family? Home Edition Service Pack 2 (Build 6002)"},
        {"6.x server", 2, 6, 1, 7601, "", 0x0110, 3, true, std::nullopt, false,
         "Windows NT product family? Server 4.0  (Build 7601)"},
        {"6.x enterprise server", 2, 6, 0, 6001, "", 0x0112, 3, true, std::nullopt, false,
         "Windows NT product family? Server 4.0, Enterprise Edition  (Build 6001)"},
        {"5.3 counts as unknown NT", 2, 5, 3, 1, "", 0, 1, true, std::nullopt, false,
         "Windows NT product family? Professional  (Build 1)"},
        {"domain controller", 2, 5, 2, 3790, "Service Pack 1", 0x0002, 2, true, std::nullopt, false,
         "Microsoft Windows .NET Server 2003 family, Service Pack 1 (Build 3790)"},
        {"2003 Datacenter", 2, 5, 2, 3790, "", 0x0082, 3, true, std::nullopt, false,
         "Microsoft Windows .NET Server 2003 family, Datacenter Edition  (Build 3790)"},
        {"2003 Enterprise", 2, 5, 2, 3790, "", 0x0002, 3, true, std::nullopt, false,
         "Microsoft Windows .NET Server 2003 family, Enterprise Edition  (Build 3790)"},
        {"2003 Web Edition 0x0400", 2, 5, 2, 3790, "", 0x0400, 3, true, std::nullopt, false,
         "Microsoft Windows .NET Server 2003 family, Web Edition  (Build 3790)"},
        {"2003 with 0x0410 is Standard", 2, 5, 2, 3790, "", 0x0410, 3, true, std::nullopt, false,
         "Microsoft Windows .NET Server 2003 family, Standard Edition  (Build 3790)"},
        {"2000 Datacenter", 2, 5, 0, 2195, "Service Pack 4", 0x0080, 3, true, std::nullopt, false,
         "Microsoft Windows 2000 Datacenter Server Service Pack 4 (Build 2195)"},
        {"2000 Advanced", 2, 5, 0, 2195, "", 0x0002, 3, true, std::nullopt, false,
         "Microsoft Windows 2000 Advanced Server  (Build 2195)"},
        {"2000 Server", 2, 5, 0, 2195, "", 0, 3, true, std::nullopt, false,
         "Microsoft Windows 2000 Server  (Build 2195)"},
        {"NT 4.0 workstation, extended", 2, 4, 0, 1381, "Service Pack 6", 0, 1, true, std::nullopt,
         false, "Microsoft Windows NT Workstation 4.0 Service Pack 6 (Build 1381)"},
        {"NT 4.0 SP5 without the extended record", 2, 4, 0, 1381, "Service Pack 5", 0, 0, false,
         "WinNT", false, "Microsoft Windows NT Workstation 4.0Service Pack 5 (Build 1381)"},
        {"NT 4.0 without a service pack", 2, 4, 0, 1381, "", 0, 0, false, "WinNT", false,
         "Microsoft Windows NT Workstation 4.0 (Build 1381)"},
        {"NT 4.0 server from the registry", 2, 4, 0, 1381, "", 0, 0, false, "LanmanNT", false,
         "Microsoft Windows NT Server 4.0 (Build 1381)"},
        {"NT 4.0 advanced server, value cut at its zero", 2, 4, 0, 1381, "", 0, 0, false,
         "ServerNT\0junk"sv, false, "Microsoft Windows NT Advanced Server 4.0 (Build 1381)"},
        {"NT 4.0 with an unknown product type", 2, 4, 0, 1381, "", 0, 0, false, "Other", false,
         "Microsoft Windows NT 4.0 (Build 1381)"},
        {"NT 4.0 when the registry cannot tell", 2, 4, 0, 1381, "Service Pack 5", 0, 0, false,
         std::nullopt, false, "Microsoft Windows NT "},
        {"SP6a with the hotfix key", 2, 4, 0, 1381, "service pack 6", 0, 0, false, "WINNT", true,
         "Microsoft Windows NT Workstation 4.0Service Pack 6a (Build 1381)"},
        {"SP6 without the hotfix key", 2, 4, 0, 1381, "Service Pack 6", 0, 0, false, "WINNT", false,
         "Microsoft Windows NT Workstation 4.0Service Pack 6 (Build 1381)"},
        {"hotfix key only counts for NT 4", 2, 5, 0, 2195, "Service Pack 6", 0, 1, true,
         std::nullopt, true, "Microsoft Windows 2000 Professional Service Pack 6 (Build 2195)"},
        {"95", 1, 4, 0, 950, "", 0, 0, false, std::nullopt, false, "Microsoft Windows 95 "},
        {"95 OSR2", 1, 4, 0, 1111, " B", 0, 0, false, std::nullopt, false,
         "Microsoft Windows 95 OSR2 "},
        {"95 OSR2.5", 1, 4, 0, 1212, " C", 0, 0, false, std::nullopt, false,
         "Microsoft Windows 95 OSR2 "},
        {"98 SE with A", 1, 4, 10, 0x040A08AE, " A ", 0, 0, false, std::nullopt, false,
         "Microsoft Windows 98 SE "},
        {"98 with a lower-case a", 1, 4, 10, 0x040A07CE, " a ", 0, 0, false, std::nullopt, false,
         "Microsoft Windows 98 "},
        {"Millennium", 1, 4, 90, 3000, " ", 0, 0, false, std::nullopt, false,
         "Microsoft Windows Millennium Edition"},
        {"9x version outside the table", 1, 5, 0, 0, "", 0, 0, false, std::nullopt, false,
         "Unknown"},
        {"Win32s", 0, 1, 30, 0, "", 0, 0, false, std::nullopt, false, "Microsoft Win32s"},
        {"unknown platform", 3, 5, 1, 0, "", 0, 1, true, std::nullopt, false, "Unknown"},
    };
    // Letter case is treated in two ways in the rows above. WinNT and WINNT both mean Workstation,
    // and "service pack 6" in lower case still leads to 6a when the hotfix key is there. On
    // Windows 98, however, " A " means SE and " a " does not.
    for (const Case& c : cases) {
        const FakeRegistry registry = RegistryOf(c);
        EXPECT_EQ(GetOSVersionDetailed(QueryOf(c), registry), c.line) << c.what;
    }
}

TEST(WindowsVersionTest, BothQueriesFailingGivesUnknown) {
    // The table gives "Microsoft Win32s" for platform 0, so a query that brought nothing back has
    // to be told apart from that platform.
    EXPECT_EQ(GetOSVersionDetailed(TOSVersionQuery{}, FakeRegistry{}), "Unknown");
}

TEST(WindowsVersionTest, ATooLongProductTypeEndsTheLineAfterItsBaseName) {
    const Case c{"", 2, 4, 0, 1381, "Service Pack 5", 0, 0, false, std::nullopt, false, ""};
    FakeRegistry registry;
    registry.keys.insert(kProductOptions);
    // 255 characters are still read; the text is no known product type, so the line names plain NT
    // 4.0 and goes on to the build. With 256 the value counts as unreadable, and the line ends as
    // it does for a missing one.
    registry.productType["ProductType"] = std::string(255, 'A');
    EXPECT_EQ(GetOSVersionDetailed(QueryOf(c), registry),
              "Microsoft Windows NT 4.0Service Pack 5 (Build 1381)");
    registry.productType["ProductType"] = std::string(256, 'A');
    EXPECT_EQ(GetOSVersionDetailed(QueryOf(c), registry), "Microsoft Windows NT ");
}

TEST(WindowsVersionTest, SimpleLineAndPlatformNames) {
    // Platform 3 has an empty name instead of an error. The record with platform 7 below shows the
    // effect on the simple line, which then begins with a blank.
    EXPECT_EQ(GetPlatformName(0), "Windows 3.1");
    EXPECT_EQ(GetPlatformName(1), "Windows 95");
    EXPECT_EQ(GetPlatformName(2), "Windows NT");
    EXPECT_EQ(GetPlatformName(3), "");

    EXPECT_EQ(GetOSVersionSimple(Record(2, 5, 1, 2600, "Service Pack 2")),
              "Windows NT Version 5.1 (Build 2600 : Service Pack 2)");

    // A failed query leaves the record zero.
    EXPECT_EQ(GetOSVersionSimple(TOSVersionInfo{}), "Windows 3.1 Version 0.0 (Build 0 : )");

    // On the 9x platform the whole build number is shown, its high half
    // holding the version; numbers print signed.
    EXPECT_EQ(GetOSVersionSimple(Record(1, 4, 10, 0x040A08AE, " A ")),
              "Windows 95 Version 4.10 (Build 67766446 :  A )");
    // The top bit alone, read as a signed 32-bit number, is -2147483648. In the record above,
    // 0x040A08AE prints whole as 67766446, while its low half alone would be 2222.
    EXPECT_EQ(GetOSVersionSimple(Record(7, 4, 10, 0x80000000, " A ")),
              " Version 4.10 (Build -2147483648 :  A )");
}

TEST(WindowsVersionTest, FallsBackToTheSimpleLineThenToMicrosoftWindows) {
    // NT 4.0 without the extended record asks the registry.
    const TOSVersionInfo nt4 = Record(2, 4, 0, 1381, "");
    const TOSVersionQuery basic{nt4, false};
    FakeRegistry broken;
    broken.throws = true;
    // The lines are passed as callables, so that an exception is raised inside
    // GetWindowsVersionText, which can then turn to the next one.
    auto detailed = [&] { return GetOSVersionDetailed(basic, broken); };
    auto simple = [&] { return GetOSVersionSimple(nt4); };
    auto failing = []() -> std::string { throw std::runtime_error("no version"); };

    FakeRegistry working;
    // A short line is still a result: the empty registry raises nothing, so the simple line is not
    // used although it would say more.
    EXPECT_EQ(GetWindowsVersionText([&] { return GetOSVersionDetailed(basic, working); }, simple),
              "Microsoft Windows NT ");
    EXPECT_EQ(GetWindowsVersionText(detailed, simple), "Windows NT Version 4.0 (Build 1381 : )");
    // With the registry broken and the simple line raising as well, only the fixed text remains.
    EXPECT_EQ(GetWindowsVersionText(detailed, failing), "Microsoft Windows");
}
