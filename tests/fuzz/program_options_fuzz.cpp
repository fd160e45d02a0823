// The program's arguments: the input is the arguments, each ended by a zero byte.
#include "app/program_options.h"
#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string> args = fuzz::arguments(data, size);
    try {
        const app::ProgramOptions options = app::parse_program_options(args);
        using Target = app::ProgramOptions::Target;
        if (options.target == Target::drive && (options.drive.size() != 1 || options.drive[0] < 'A' ||
                                                options.drive[0] > 'Z'))
            fuzz::broken("a drive that is not one upper-case letter");
    } catch (const app::UsageError&) {
    }
    return 0;
}
