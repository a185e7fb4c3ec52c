#include "../ResourceLimits.h"

#include <cstdio>
#include <string_view>
#include <sys/resource.h>

namespace {

[[maybe_unused]] constexpr rlim_t kAddressSpace = 2ull << 30;

void Limit(int resource, rlim_t soft, rlim_t hard) {
    rlimit current{};
    if (getrlimit(resource, &current) == 0) {
        // Never above a limit the caller set lower.
        if (current.rlim_max != RLIM_INFINITY && hard > current.rlim_max) {
            hard = current.rlim_max;
        }
        if (soft > hard) {
            soft = hard;
        }
    }
    rlimit wanted{soft, hard};
    setrlimit(resource, &wanted);
}

std::string_view Value(rlim_t value, char* buffer, std::size_t size) {
    if (value == RLIM_INFINITY) {
        std::snprintf(buffer, size, "unlimited");
    } else {
        std::snprintf(buffer, size, "%llu", static_cast<unsigned long long>(value));
    }
    return buffer;
}

} // namespace

void ApplyResourceLimits(unsigned long long cpuSeconds) {
#ifndef AUTOUNPACK_SANITIZED
    // A sanitized build's shadow memory alone takes terabytes of address space.
    Limit(RLIMIT_AS, kAddressSpace, kAddressSpace);
#endif
    Limit(RLIMIT_CORE, 0, 0);
    // The soft limit sends SIGXCPU; the hard one, a little later, SIGKILL.
    Limit(RLIMIT_CPU, cpuSeconds, cpuSeconds + 5);
}

const char* DescribeResourceLimits() {
    static char text[160];
    rlimit as{};
    rlimit core{};
    rlimit cpu{};
    getrlimit(RLIMIT_AS, &as);
    getrlimit(RLIMIT_CORE, &core);
    getrlimit(RLIMIT_CPU, &cpu);
    char a[24];
    char c[24];
    char p[24];
    std::snprintf(text, sizeof text, "address space %s, core %s, cpu %s s.\r\n",
                  Value(as.rlim_cur, a, sizeof a).data(), Value(core.rlim_cur, c, sizeof c).data(),
                  Value(cpu.rlim_cur, p, sizeof p).data());
    return text;
}
