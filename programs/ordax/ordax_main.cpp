// ordax: sort(1)'s command line on the ORDAX engine.
#include <clocale>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/exit.h"
#include "platform/standard_options.h"
#include "programs/ordax/ordax_job.h"
#include "programs/ordax/ordax_options.h"
#include "programs/ordax/ordax_partition.h"
#include "programs/ordax/ordax_record_input.h"
#include "programs/ordax/ordax_usage.h"

int main(int argument_count, char** arguments) {
    std::setlocale(LC_ALL, "");
    std::vector<std::string> words(arguments, arguments + argument_count);
    ParsedOptions parsed = parse_ordax_command_line(words, current_option_environment());
    if (parsed.status != 0) {
        // The parser's refusals bring their own line end, so the format adds none. The "ordax: "
        // prefix is put before the first line of the message only.
        std::fprintf(stderr, "ordax: %s", parsed.message.c_str());
        if (parsed.show_try_help)
            std::fputs("Try 'ordax --help' for more information.\n", stderr);
        end_program(parsed.status);
    }
    // Help and version are answered before the signal handlers are installed and before an input
    // is opened.
    if (parsed.options.help) {
        std::fputs(kOrdaxUsage, stdout);
        end_program(0);
    }
    if (parsed.options.version) {
        std::printf("ordax (ORDAX for Linux) %s\n", toolset_version());
        end_program(0);
    }
    install_interrupt_handlers();
    install_broken_pipe_handler();
    // With splitters given, the partition run takes the place of the sort, and its result is the
    // exit status.
    if (parsed.options.partition.splitters) end_program(run_partition(parsed.options));
    end_program(run_ordax_job(parsed.options));
}
