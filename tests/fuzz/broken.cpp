/*
 * Prints the property that failed to stderr, then ends the process with abort.
 */
#include <cstdio>
#include <cstdlib>

#include "harness.h"

namespace fuzz {

void broken(const std::string& what) {
    std::fprintf(stderr, "property broken: %s\n", what.c_str());
    std::abort();
}

}  // namespace fuzz
