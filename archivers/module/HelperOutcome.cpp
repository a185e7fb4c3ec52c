#include "HelperOutcome.h"

#include <algorithm>
#include <cctype>

bool ReportSaysError(const std::string& report) {
    std::string lower = report;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower.find("error") != std::string::npos;
}

std::string DescribeHelperOutcome(const ChildOutcome& outcome, const std::string& helperPath) {
    switch (outcome.end) {
    case ChildOutcome::End::NotStarted:
        return "Error: the unpack helper " + helperPath +
               " cannot be started: " + DescribeStartError(outcome.code) + ".\r\n";
    case ChildOutcome::End::TimedOut:
        return "Error: the decoder exceeded its time limit of " + std::to_string(outcome.code) +
               " s and was stopped.\r\n";
    case ChildOutcome::End::Signaled:
        return "Error: the decoder was " + DescribeAbnormalEnd(outcome.code) + ".\r\n";
    case ChildOutcome::End::Exited:
        break;
    }
    // The helper writes its report last, in one piece: without one it did not
    // finish, whatever its status says (a caller that ignores SIGCHLD never sees it).
    if (outcome.output.empty() || (outcome.code != 0 && !ReportSaysError(outcome.output))) {
        return "Error: the decoder ended with status " + std::to_string(outcome.code) +
               " and no report.\r\n" + outcome.output;
    }
    return outcome.output;
}
