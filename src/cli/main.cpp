// linkhaul-cli: the share workflow from a terminal.
#include <iostream>

#include <unistd.h>
#include "cli/CliArguments.h"
#include "cli/CliCommands.h"
#include "cli/Interrupts.h"
#include "cli/ResultOutput.h"

#include "http/ConnectTo.h"
#include "http/TrustedCertificates.h"
#include "shareapi/ShareClient.h"

int main(int argc, char** argv) {
    using namespace linkhaul::cli;
    const ParseOutcome parsed = parseArguments(argc, argv);
    if (!parsed.arguments) {
        std::cerr << "linkhaul-cli: " << parsed.error << "\n\n" << usageText();
        return EXIT_USAGE;
    }
    const CliArguments& args = *parsed.arguments;
    if (args.command == Command::Help) {
        std::cout << usageText();
        return endOfResults(std::cout, std::cerr, EXIT_OK);
    }
    if (args.command == Command::Version) {
        std::cout << "linkhaul-cli " LINKHAUL_VERSION "\n" LINKHAUL_LICENSE_LINE "\n";
        return endOfResults(std::cout, std::cerr, EXIT_OK);
    }

    // The client's HTTP session takes the mapping from the environment itself;
    // here a malformed one is refused before any request.
    if (const auto mapping = linkhaul::readConnectToVariable(); mapping && !mapping->entries) {
        std::cerr << "linkhaul-cli: " << linkhaul::CONNECT_TO_VARIABLE
                  << " is malformed: " << mapping->text << '\n';
        return EXIT_USAGE;
    }
    if (const auto caFile = linkhaul::readCaFileVariable();
        caFile && ::access(caFile->c_str(), R_OK) != 0) {
        std::cerr << "linkhaul-cli: " << linkhaul::CA_FILE_VARIABLE
                  << " names a file that cannot be read: " << *caFile << '\n';
        return EXIT_USAGE;
    }
    linkhaul::ShareClient client;
    watchForInterrupts(client);
    // Captcha answers: a Ctrl-C at the prompt ends the wait at once.
    InterruptibleInput answers(STDIN_FILENO);
    std::istream in(&answers);
    return runCommand(args, client, in, std::cout, std::cerr);
}
