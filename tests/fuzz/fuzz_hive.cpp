// The hive reader and writer: whatever text is read, what is written from it reads back
// to the same hive, so writing it again gives the same text.
#include "platform/registry/registry_hive.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace platform::registry;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string first = SerializeHive(ParseHive(text));
    std::string second = SerializeHive(ParseHive(first));
    if (first != second) {
        std::fprintf(stderr, "hive text changed when read again:\n--- first\n");
        std::fwrite(first.data(), 1, first.size(), stderr);
        std::fprintf(stderr, "\n--- second\n");
        std::fwrite(second.data(), 1, second.size(), stderr);
        std::abort();
    }
    return 0;
}
