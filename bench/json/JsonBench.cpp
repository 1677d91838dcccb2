// Parse and per-entry path reads of a large folder listing, against
// RapidJSON parsing the same listing and reading the same fields from its
// DOM. Also the peak heap the tree takes while parsing, and the tree's own
// figures (TreeCases).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "BenchTiming.h"
#include "HeapCount.h"
#include "TreeCases.h"
#include "json/JsonDocument.h"
#include "platform/CodePage.h"
#include "shareapi/ShareEntryReader.h"

namespace {

// RapidJSON's pool takes its chunks from here, so both sides are counted alike.
class CountingAllocator {
public:
    // Tells RapidJSON to call Free on chunks, so each counted allocation is also uncounted.
    static const bool kNeedFree = true;
    // A zero-byte request returns null without touching the counters.
    void* Malloc(size_t size) { return size != 0 ? bench::countedMalloc(size) : nullptr; }
    // The old size is ignored because the block's prefix holds it. A new size of 0 frees the block
    // and counts it as released.
    void* Realloc(void* p, size_t, size_t newSize) {
        if (newSize == 0) {
            bench::countedFree(p);
            return nullptr;
        }
        return bench::countedRealloc(p, newSize);
    }
    static void Free(void* p) { bench::countedFree(p); }
};

using RapidDocument =
    rapidjson::GenericDocument<rapidjson::UTF8<>, rapidjson::MemoryPoolAllocator<CountingAllocator>,
                               CountingAllocator>;

// ---- the listing ----

constexpr int ENTRIES = 100000;

const char* const KEYS[] = {"fs_id", "server_filename", "parent_path", "server_mtime",
                            "size",  "isdir",           "path"};

// The same entries in two encodings, built entry by entry in makeListing.
struct Listing {
    std::string ansi;  // what the share client parses (reply converted to ANSI)
    std::string utf8;  // the reply as the service sends it, for RapidJSON
};

std::string escapeUtf8AsU(const std::string& utf8) {
    // The names here are all in the BMP, so one \u per code point.
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        const char32_t cp = ((c & 0x0F) << 12) | ((utf8[i + 1] & 0x3F) << 6) | (utf8[i + 2] & 0x3F);
        char buffer[8];
        std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned>(cp));
        out += buffer;
        i += 3;
    }
    return out;
}

Listing makeListing() {
    // Common characters of Chinese file names; three UTF-8 bytes each.
    const std::vector<std::string> syllables = {
        "资", "料", "文", "件", "视", "频", "照", "片", "音", "乐", "学", "习",
        "工", "作", "项", "目", "备", "份", "电", "影", "课", "程", "笔", "记",
        "报", "告", "合", "同", "图", "纸", "新", "建", "夹", "压", "缩", "包"};
    // A fixed seed, so every run builds the same listing. next returns the top 24 bits of the
    // 32-bit state.
    std::uint32_t seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    // Both texts share this ASCII prefix and the ASCII suffix below.
    std::string utf8 = "{\"errno\":0,\"guid_info\":\"\",\"list\":[";
    std::string ansi = utf8;
    for (int n = 0; n < ENTRIES; ++n) {
        std::string folder = "/";
        for (int k = 0; k < 4; ++k) {
            folder += syllables[next() % syllables.size()];
        }
        folder += std::to_string(n % 97);
        std::string name;
        for (int k = 0; k < 6; ++k) {
            name += syllables[next() % syllables.size()];
        }
        name += "_" + std::to_string(n) + ".mp4";
        const bool escaped = n % 2 == 0;
        const auto text = [escaped](const std::string& s) {
            return escaped ? escapeUtf8AsU(s) : s;
        };
        // Every tenth entry, starting with entry 0, is marked as a folder.
        const std::string isdir = n % 10 == 0 ? "1" : "0";
        std::string entry =
            std::string(n == 0 ? "" : ",") +
            "{\"fs_id\":" + std::to_string(900000000000000ull + next()) +
            ",\"server_filename\":\"" + text(name) + "\",\"parent_path\":\"" + text(folder) +
            "\",\"server_mtime\":" + std::to_string(1500000000 + next() % 100000000) +
            ",\"size\":" + std::to_string(next() % 5000000000ull) + ",\"isdir\":" + isdir +
            ",\"path\":\"" + text(folder + "/" + name) + "\"}";
        utf8 += entry;
        // The ANSI text is converted from the same UTF-8 entry, so the two texts hold the same
        // values.
        ansi += linkhaul::platform::utf8ToAnsi(entry);
    }
    utf8 += "],\"request_id\":6751287374836295512}";
    ansi += "],\"request_id\":6751287374836295512}";
    return {std::move(ansi), std::move(utf8)};
}

// What one listing read keeps (the share client's own entries), so that the
// reads cannot be optimised away.
using linkhaul::ShareEntry;
using linkhaul::ShareEntryList;

// Adds the numeric fields and the lengths of the texts, but not their contents. Two reads match
// only if they agree on these sums.
std::uint64_t checksum(const ShareEntryList& entries) {
    std::uint64_t sum = 0;
    for (const ShareEntry& e : entries) {
        sum += static_cast<std::uint64_t>(e.fs_id) + static_cast<std::uint64_t>(e.size) +
               static_cast<std::uint64_t>(e.server_mtime) + static_cast<std::uint64_t>(e.isdir) +
               e.server_filename.size() + e.parent_path.size() + e.path.size();
    }
    return sum;
}

// The share client's way: count the list, then seven reads by path per entry.
std::uint64_t readTree(const linkhaul::JsonDocument& doc) {
    ShareEntryList entries;
    // Paths into the tree count from 1, so the loop runs from n = 1 through count.
    const std::int32_t count = doc.countAt("list");
    entries.reserve(static_cast<std::size_t>(count));
    for (std::int32_t n = 1; n <= count; ++n) {
        // For example, n = 3 gives "list[3]." and then seven lookups such as "list[3].fs_id".
        const std::string prefix = "list[" + std::to_string(n) + "].";
        ShareEntry e;
        e.fs_id = doc.integerAt(prefix + "fs_id");
        e.server_filename = doc.textAt(prefix + "server_filename");
        e.parent_path = doc.textAt(prefix + "parent_path");
        e.server_mtime = doc.integerAt(prefix + "server_mtime");
        e.size = doc.integerAt(prefix + "size");
        e.isdir = static_cast<std::int32_t>(doc.integerAt(prefix + "isdir"));
        e.path = doc.textAt(prefix + "path");
        entries.push_back(std::move(e));
    }
    return checksum(entries);
}

// The share client's own reader: the same fields from each entry's value
// index instead of walking the whole path every time.
std::uint64_t readTreeByNode(const linkhaul::JsonDocument& doc) {
    ShareEntryList entries;
    const std::int32_t count = doc.countAt("list");
    entries.reserve(static_cast<std::size_t>(count));
    // main checks its result against readTree's, so the two readers must fill the same fields.
    linkhaul::readEntries(doc, "list", count, entries);
    return checksum(entries);
}

// RapidJSON reads the UTF-8 reply, so its texts are converted for the
// comparison with the tree's ANSI texts (not in the timed runs).
std::uint64_t readRapid(const RapidDocument& doc, bool asAnsi = false) {
    ShareEntryList entries;
    // Indices here count from 0, unlike the tree's paths.
    const auto& list = doc["list"];
    entries.reserve(list.Size());
    for (rapidjson::SizeType n = 0; n < list.Size(); ++n) {
        const auto& item = list[n];
        ShareEntry e;
        e.fs_id = item["fs_id"].GetInt64();
        e.server_filename.assign(item["server_filename"].GetString(),
                                 item["server_filename"].GetStringLength());
        e.parent_path.assign(item["parent_path"].GetString(),
                             item["parent_path"].GetStringLength());
        e.server_mtime = item["server_mtime"].GetInt64();
        e.size = item["size"].GetInt64();
        e.isdir = item["isdir"].GetInt();
        e.path.assign(item["path"].GetString(), item["path"].GetStringLength());
        // Only the correctness pass converts the texts. The checksum adds text lengths, and these
        // can differ between UTF-8 and ANSI.
        if (asAnsi) {
            e.server_filename = linkhaul::platform::utf8ToAnsi(e.server_filename);
            e.parent_path = linkhaul::platform::utf8ToAnsi(e.parent_path);
            e.path = linkhaul::platform::utf8ToAnsi(e.path);
        }
        entries.push_back(std::move(e));
    }
    return checksum(entries);
}

// Exits the whole process, including when called from inside a timed run.
void fail(const char* what) {
    std::fprintf(stderr, "bench-json: %s\n", what);
    std::exit(1);
}

}  // namespace

int main() {
    const Listing listing = makeListing();
    (void)KEYS;

    // Correctness first: both sides must read the same listing.
    std::uint64_t ours = 0;
    std::uint64_t theirs = 0;
    {
        // Each side parses in this block, and both documents are freed before the heap
        // measurements.
        linkhaul::JsonDocument doc;
        if (!doc.parse(listing.ansi)) {
            fail("the tree rejected the listing");
        }
        if (doc.countAt("list") != ENTRIES) {
            fail("the tree lost entries");
        }
        ours = readTree(doc);
        // Compares the checksums of the two tree readers on the same document.
        if (readTreeByNode(doc) != ours) {
            fail("reads by value index differ from reads by path");
        }
        RapidDocument rapid;
        rapid.Parse(listing.utf8.c_str(), listing.utf8.size());
        if (rapid.HasParseError()) {
            fail("RapidJSON rejected the listing");
        }
        // Converted to ANSI, so that its checksum can be compared with ours.
        theirs = readRapid(rapid, true);
    }

    // Peak heap of one parse, over what was allocated before it.
    std::size_t treePeak = 0;
    std::size_t treeKept = 0;
    {
        // Built before the document, so the parse and the document's own allocations are all
        // counted.
        const bench::HeapPeak heap;
        linkhaul::JsonDocument doc;
        if (!doc.parse(listing.ansi)) {
            fail("the tree rejected the listing");
        }
        // Read while doc is still alive. kept() is what the parsed tree holds afterwards.
        treePeak = heap.peak();
        treeKept = heap.kept();
    }
    std::size_t rapidPeak = 0;
    {
        const bench::HeapPeak heap;
        RapidDocument rapid;
        rapid.Parse(listing.utf8.c_str(), listing.utf8.size());
        // Taken before rapid is destroyed. RapidJSON's pool chunks count through
        // CountingAllocator.
        rapidPeak = heap.peak();
    }

    // Each run builds and destroys its own document, so the destruction falls inside the timed
    // span.
    const double treeParse = bench::bestSeconds([&] {
        linkhaul::JsonDocument doc;
        if (!doc.parse(listing.ansi)) {
            fail("parse failed");
        }
    });
    const double rapidParse = bench::bestSeconds([&] {
        RapidDocument rapid;
        rapid.Parse(listing.utf8.c_str(), listing.utf8.size());
    });
    // Collects every read's checksum, so the reads have a visible use. It is printed at the end as
    // a value modulo 1000000007.
    std::uint64_t sink = 0;
    const double treeTotal = bench::bestSeconds([&] {
        linkhaul::JsonDocument doc;
        if (!doc.parse(listing.ansi)) {
            fail("parse failed");
        }
        sink += readTree(doc);
    });
    const double treeByNode = bench::bestSeconds([&] {
        linkhaul::JsonDocument doc;
        if (!doc.parse(listing.ansi)) {
            fail("parse failed");
        }
        sink += readTreeByNode(doc);
    });
    const double rapidTotal = bench::bestSeconds([&] {
        RapidDocument rapid;
        rapid.Parse(listing.utf8.c_str(), listing.utf8.size());
        sink += readRapid(rapid);
    });

    const double mb = 1024.0 * 1024.0;
    std::printf("entries: %d\n", ENTRIES);
    std::printf("document_ansi_bytes: %zu\n", listing.ansi.size());
    std::printf("document_utf8_bytes: %zu\n", listing.utf8.size());
    std::printf("same_fields_read: %s\n", ours == theirs ? "yes" : "no");
    std::printf("tree_parse_ms: %.2f\n", treeParse * 1000);
    std::printf("rapidjson_parse_ms: %.2f\n", rapidParse * 1000);
    std::printf("parse_ratio: %.2f\n", treeParse / rapidParse);
    std::printf("tree_parse_reads_ms: %.2f\n", treeTotal * 1000);
    std::printf("tree_parse_reads_by_entry_index_ms: %.2f\n", treeByNode * 1000);
    std::printf("rapidjson_parse_reads_ms: %.2f\n", rapidTotal * 1000);
    std::printf("tree_peak_mib: %.1f\n", static_cast<double>(treePeak) / mb);
    std::printf("tree_retained_mib: %.1f\n", static_cast<double>(treeKept) / mb);
    std::printf("rapidjson_peak_mib: %.1f\n", static_cast<double>(rapidPeak) / mb);
    // Peak heap per byte of ANSI input. For example, 2.00 means the parse needed twice the
    // document's size.
    std::printf("tree_peak_over_document: %.2f\n",
                static_cast<double>(treePeak) / static_cast<double>(listing.ansi.size()));
    {
        linkhaul::JsonDocument doc;
        if (!doc.parse(listing.ansi)) {
            fail("parse failed");
        }
        // A fresh document for the per-query timings, parsed outside every timed and measured
        // block above.
        bench::reportQueryKinds(doc, ENTRIES);
    }
    bench::reportSmallReply();
    bench::reportWorstCases();
    std::printf("checksum: %llu\n", static_cast<unsigned long long>(sink % 1000000007ull));
    std::printf("ratio: %.2f\n", treeTotal / rapidTotal);
    // The process fails when the tree and RapidJSON disagree, but only after everything has been
    // printed.
    return ours == theirs ? 0 : 1;
}
