// The entry point libFuzzer calls; replay_main.cpp calls it too, for each file of a corpus.
#pragma once

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace fuzz {

inline std::string bytes(const std::uint8_t* data, std::size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}

// The input as a program's arguments, each ended by a zero byte.
inline std::vector<std::string> arguments(const std::uint8_t* data, std::size_t size) {
    const std::string input = bytes(data, size);
    std::vector<std::string> args;
    for (std::size_t start = 0; start < input.size();) {
        const std::size_t end = std::min(input.find('\0', start), input.size());
        args.push_back(input.substr(start, end - start));
        start = end + 1;
    }
    return args;
}

// A property that does not hold: abort, so that the fuzzer keeps the input and the replay fails.
[[noreturn]] void broken(const std::string& what);

}  // namespace fuzz
