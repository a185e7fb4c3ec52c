// The unpack helper: decodes one archive (or packs one) for an archiver
// module, in a process of its own, so that a decoder that crashes, hangs or
// runs away on a hostile archive costs only this process.

#include "../UnpackProtocol.h"
#include "HandedFiles.h"
#include "HelperCommand.h"
#include "UniqueMapping.h"
#include "os/CommandChannel.h"
#include "os/HelperProcess.h"
#include "os/ResourceLimits.h"
#ifdef AUTOUNPACK_TEST_FAULTS
#include "TestFault.h" // the test tree's build of the helper only
#endif
#include "ZipParallel.h"

#include <optional>
#include <vector>

int main(int argc, char** argv) {
    namespace up = unpack_protocol;
    if (!TieToParent()) {
        return 1;
    }
    EndOnMappedReadFault();
    // Processor time for the whole wall-clock limit on every thread a zip is decoded on.
    ApplyResourceLimits(up::NumberFromEnvironment(up::kTimeLimitVariable, up::kDefaultTimeLimit) *
                        ZipDecodeThreads());
    PrepareHelperProcess();
    // One command, then the end: the archive's mapping goes with the process.
    UniqueMapping::LeaveAllToProcessEnd();

    std::vector<std::string> words(argv + (argc > 0 ? 1 : 0), argv + argc);
    std::optional<ReceivedCommand> command;
    if (words.size() == 1 && words.front() == up::kWaitForCommand) {
        // Started ahead of need: everything above is done before the command comes.
        command = ReceiveCommand();
        if (!command) {
            return 0;
        }
    } else {
        command = CommandFromArguments(std::move(words));
    }
    words = std::move(command->words);
    const HandedFiles handed(std::move(command->handed));

    std::string report;
    int status = 0;
#ifdef AUTOUNPACK_TEST_FAULTS
    if (!RunTestFault(words, handed, report, status))
#endif
    {
        status = RunHelperCommand(words, handed, report);
    }
    // One write, so that the caller has the report and the status together.
    report.push_back(up::kReportEnd);
    report.push_back(static_cast<char>('0' + status));
    WriteToOutput(report);
#ifdef AUTOUNPACK_TEST_FAULTS
    LingerIfAsked();
#endif
    return status;
}
