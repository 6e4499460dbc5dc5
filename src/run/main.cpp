/*
 * Prepares the standard streams, gathers the arguments and returns Main's result as exit code.
 */
#include <string>
#include <vector>

#include "common/platform_io.h"
#include "run/run_sequence.h"

int main(int argc, char** argv) {
    vondrik::PrepareStandardStreams();
    const std::vector<std::string> arguments = vondrik::ProgramArguments(argc, argv);
    return vondrik::Main(arguments);
}
