#pragma once

// The tree's figures beyond the listing race with RapidJSON: the cost of one
// read per query kind, the heap of a small reply, and the documents that
// cost the tree the most memory per byte.
#include "json/JsonDocument.h"

namespace bench {

// Nanoseconds per textAt, integerAt and countAt over the listing's entries.
void reportQueryKinds(const linkhaul::JsonDocument& listing, int entries);
void reportSmallReply();
void reportWorstCases();

}  // namespace bench
