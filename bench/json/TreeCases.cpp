#include "TreeCases.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "BenchTiming.h"
#include "HeapCount.h"
#include "platform/CodePage.h"

namespace bench {

namespace {

constexpr double MIB = 1024.0 * 1024.0;

// Keeps the reads from being optimised away.
std::uint64_t sink = 0;

std::vector<std::string> entryPaths(int entries, const char* key) {
    std::vector<std::string> paths;
    paths.reserve(static_cast<std::size_t>(entries));
    for (int n = 1; n <= entries; ++n) {
        paths.push_back("list[" + std::to_string(n) + "]." + key);
    }
    return paths;
}

void printNanoseconds(const char* name, double seconds, int calls) {
    std::printf("%s_ns: %.1f\n", name, seconds * 1e9 / calls);
}

// One parse of text: the peak heap it took, including the document's own
// copy in the tree, and how it ended.
void reportDocument(const char* name, const std::string& text) {
    std::size_t peak = 0;
    bool parsed = false;
    std::string error;
    std::int32_t count = 0;
    {
        const HeapPeak heap;
        linkhaul::JsonDocument doc;
        parsed = doc.parse(text, error);
        count = doc.countAt("");
        peak = heap.peak();
    }
    const double size = static_cast<double>(text.size());
    std::printf("%s_document_mib: %.1f\n", name, size / MIB);
    std::printf("%s_result: %s\n", name,
                parsed ? ("parsed, " + std::to_string(count) + " elements").c_str()
                       : ("refused, " + linkhaul::platform::ansiToUtf8(error)).c_str());
    std::printf("%s_peak_mib: %.1f\n", name, static_cast<double>(peak) / MIB);
    std::printf("%s_peak_over_document: %.2f\n", name, static_cast<double>(peak) / size);
}

// A 64 MiB array of the same short element: the largest reply a body may
// hold, made of the values that cost the most per byte.
std::string repeated(const char* first, const char* next) {
    constexpr std::size_t BYTES = std::size_t{64} << 20;
    const std::string element(next);
    std::string text;
    text.reserve(BYTES);
    text = std::string("[") + first;
    while (text.size() + element.size() + 1 <= BYTES) {
        text += element;
    }
    text += "]";
    return text;
}

}  // namespace

void reportQueryKinds(const linkhaul::JsonDocument& listing, int entries) {
    const std::vector<std::string> texts = entryPaths(entries, "server_filename");
    const std::vector<std::string> integers = entryPaths(entries, "fs_id");
    const double textSeconds = bestSeconds([&] {
        for (const std::string& path : texts) {
            sink += listing.textAt(path).size();
        }
    });
    const double integerSeconds = bestSeconds([&] {
        for (const std::string& path : integers) {
            sink += static_cast<std::uint64_t>(listing.integerAt(path));
        }
    });
    const double countSeconds = bestSeconds([&] {
        for (int n = 0; n < entries; ++n) {
            sink += static_cast<std::uint64_t>(listing.countAt("list"));
        }
    });
    printNanoseconds("textAt", textSeconds, entries);
    printNanoseconds("integerAt", integerSeconds, entries);
    printNanoseconds("countAt", countSeconds, entries);
}

void reportSmallReply() {
    const std::string reply = "{\"errno\":-6,\"list\":[]}";
    std::size_t peak = 0;
    {
        const HeapPeak heap;
        linkhaul::JsonDocument doc;
        sink += doc.parse(reply) ? 1 : 0;
        peak = heap.peak();
    }
    std::printf("small_reply_bytes: %zu\n", reply.size());
    std::printf("small_reply_heap_bytes: %zu\n", peak);
}

void reportWorstCases() {
    // Tiny values ([0,0,...]): the most values per byte.
    reportDocument("tiny_values", repeated("0", ",0"));
    // Empty objects: each costs a value, a table entry and an element slot
    // for two bytes, the most any shape costs.
    reportDocument("empty_objects", repeated("{}", "{}"));
}

}  // namespace bench
