// The entry point libFuzzer calls; replay_main.cpp calls it too, for each file of a corpus.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace fuzz {

inline std::string bytes(const std::uint8_t* data, std::size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}

// A property that does not hold: abort, so that the fuzzer keeps the input and the replay fails.
[[noreturn]] void broken(const std::string& what);

}  // namespace fuzz
