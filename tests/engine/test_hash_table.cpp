#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <typeindex>
#include <vector>

#include "engine/data_structures/oska_hash_table.h"

namespace {

using oska::HashTable;

// Sends every key to the bucket named by the key itself, so tests can place
// entries exactly.
struct IdentityHash {
    std::uint64_t operator()(std::uint64_t key) const { return key; }
};
// Keys sharing a home in tables of 128 and 256: the low 8 bits pick the home,
// the tag above them tells the keys apart (and splits them from 512 on).
constexpr std::uint64_t keyAt(std::uint64_t home, std::uint64_t tag) { return home | (tag << 8); }

using Placed = HashTable<std::uint64_t, int, 128, IdentityHash>;

std::vector<std::uint64_t> keysInOrder(const Placed& table) {
    std::vector<std::uint64_t> keys;
    for (const auto& bucket : table) keys.push_back(bucket.key);
    return keys;
}

TEST(HashTable, Fnv1aHashesKeyBytes) {
    EXPECT_EQ(oska::fnv1a("a"), 0xaf63dc4c8601ec8cull);
    EXPECT_EQ(oska::fnv1a(""), 0xcbf29ce484222325ull);
    // Strings hash without their terminator; integers as little-endian bytes.
    EXPECT_EQ(oska::DefaultHash<std::string>{}("a"), 0xaf63dc4c8601ec8cull);
    const unsigned char le[4] = {0x61, 0, 0, 0};
    EXPECT_EQ(oska::DefaultHash<std::int32_t>{}(0x61), oska::fnv1a(le, 4));
    const unsigned char le8[8] = {1, 2, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(oska::DefaultHash<std::uint64_t>{}(0x0201), oska::fnv1a(le8, 8));
    // A type index hashes by the platform's type hash.
    std::type_index t(typeid(int));
    EXPECT_EQ(oska::DefaultHash<std::type_index>{}(t), std::hash<std::type_index>{}(t));

    HashTable<std::string, int, 32> table;
    table.insert("a", 1);
    ASSERT_NE(table.find("a"), nullptr);
    EXPECT_EQ(table.indexOf(table.find("a")), 0xaf63dc4c8601ec8cull & 31);
}

TEST(HashTable, KeyHomedInLastBucketHasWindowOfOne) {
    Placed table;
    table.insert(keyAt(127, 1), 1);
    EXPECT_EQ(table.capacity(), 128u);
    EXPECT_EQ(table.indexOf(table.find(keyAt(127, 1))), 127u);
    table.insert(keyAt(127, 2), 2);  // no free bucket in a window of one
    EXPECT_GE(table.capacity(), 256u);
    EXPECT_EQ(*table.findValue(keyAt(127, 1)), 1);
    EXPECT_EQ(*table.findValue(keyAt(127, 2)), 2);
}

TEST(HashTable, SeventeenKeysWithOneHomeGrowTheTable) {
    Placed table;
    for (std::uint64_t i = 0; i < 16; ++i) table.insert(keyAt(5, i), static_cast<int>(i));
    EXPECT_EQ(table.capacity(), 128u);
    table.insert(keyAt(5, 16), 16);
    EXPECT_GE(table.capacity(), 256u);
    for (std::uint64_t i = 0; i <= 16; ++i) {
        ASSERT_NE(table.findValue(keyAt(5, i)), nullptr) << i;
        EXPECT_EQ(*table.findValue(keyAt(5, i)), static_cast<int>(i));
    }
    EXPECT_EQ(table.countEntries(), 17u);
}

TEST(HashTable, RemoveLeavesTombstoneThatLookupsStepOverAndInsertsReuse) {
    Placed table;
    table.insert(keyAt(3, 1), 1);
    table.insert(keyAt(3, 2), 2);
    EXPECT_EQ(table.indexOf(table.find(keyAt(3, 2))), 4u);
    table.remove(keyAt(3, 1));
    EXPECT_EQ(table.bucketAt(3).state, Placed::kRemoved);
    EXPECT_EQ(table.find(keyAt(3, 1)), nullptr);
    ASSERT_NE(table.find(keyAt(3, 2)), nullptr);
    table.insert(keyAt(3, 3), 3);
    EXPECT_EQ(table.indexOf(table.find(keyAt(3, 3))), 3u);
    // Removing an absent key changes nothing.
    table.remove(keyAt(3, 9));
    EXPECT_EQ(table.countEntries(), 2u);
}

TEST(HashTable, GrowthKeepsEveryKeyAndDropsTombstones) {
    Placed table;
    for (std::uint64_t i = 0; i < 10; ++i) table.insert(keyAt(120, i), static_cast<int>(i));
    table.remove(keyAt(120, 0));
    // Window of keys homed at 120 holds 8 buckets (120..127): growth follows.
    EXPECT_GE(table.capacity(), 256u);
    table.remove(keyAt(120, 1));
    EXPECT_EQ(table.bucketAt(121).state, Placed::kRemoved);
    const auto before = table.capacity();
    table.insert(keyAt(255, 50), 50);
    table.insert(keyAt(255, 51), 51);  // a window of one bucket: grows again
    EXPECT_GT(table.capacity(), before);
    for (std::uint64_t i = 2; i < 10; ++i) EXPECT_NE(table.find(keyAt(120, i)), nullptr) << i;
    EXPECT_NE(table.find(keyAt(255, 50)), nullptr);
    EXPECT_NE(table.find(keyAt(255, 51)), nullptr);
    for (std::size_t i = 0; i < table.capacity(); ++i) EXPECT_NE(table.bucketAt(i).state, Placed::kRemoved) << i;
}

TEST(HashTable, GrowsRepeatedlyUntilTheKeysSplit) {
    // Keys 3 + 512 i share home 3 in tables of 128, 256 and 512; only at 1024
    // do they split between homes 3 and 515.
    Placed table;
    std::vector<std::uint64_t> keys;
    for (std::uint64_t i = 0; i < 16; ++i) keys.push_back(3 + 512 * i);  // home 3 at 128, 256 and 512
    for (auto key : keys) table.insert(key, 1);
    EXPECT_EQ(table.capacity(), 128u);
    table.insert(3 + 512 * 16, 1);
    keys.push_back(3 + 512 * 16);
    EXPECT_EQ(table.capacity(), 1024u);
    for (auto key : keys) EXPECT_NE(table.find(key), nullptr) << key;
    EXPECT_EQ(table.countEntries(), keys.size());
}

TEST(HashTable, InsertReplacesAndEmplaceKeeps) {
    HashTable<std::string, std::string, 32> table;
    table.insert("k", "first");
    table.emplace("k", "second");
    EXPECT_EQ(*table.findValue("k"), "first");
    table.insert("k", "third");
    EXPECT_EQ(*table.findValue("k"), "third");
    EXPECT_EQ(table.countEntries(), 1u);
    EXPECT_EQ(table.findInsertSlot("k"), nullptr);
    auto* slot = table.findInsertSlot("other");
    ASSERT_NE(slot, nullptr);
    EXPECT_LT(slot->state, Placed::kUsed);
    table.findOrInsert("fresh") += "x";
    EXPECT_EQ(*table.findValue("fresh"), "x");
}

TEST(HashTable, IteratesUsedBucketsInIndexOrder) {
    HashTable<std::string, int, 32> empty;
    EXPECT_EQ(empty.begin(), empty.end());
    EXPECT_TRUE(empty.empty());

    Placed table;
    table.insert(keyAt(90, 0), 0);
    table.insert(keyAt(7, 0), 0);
    table.insert(keyAt(40, 0), 0);
    EXPECT_EQ(keysInOrder(table), (std::vector<std::uint64_t>{keyAt(7, 0), keyAt(40, 0), keyAt(90, 0)}));
}

TEST(HashTable, CopyKeepsCapacityAndBucketPositions) {
    HashTable<std::string, int, 32> table;
    for (int i = 0; i < 40; ++i) table.insert("key" + std::to_string(i), i);
    table.remove("key3");
    HashTable<std::string, int, 32> copy(table);
    EXPECT_EQ(copy.capacity(), table.capacity());
    for (std::size_t i = 0; i < table.capacity(); ++i) {
        ASSERT_EQ(copy.bucketAt(i).state, table.bucketAt(i).state) << i;
        if (table.bucketAt(i).isUsed()) {
            EXPECT_EQ(copy.bucketAt(i).key, table.bucketAt(i).key);
        }
    }
    HashTable<std::string, int, 32> assigned;
    assigned = table;
    EXPECT_EQ(assigned.capacity(), table.capacity());
    EXPECT_EQ(assigned.indexOf(assigned.find("key7")), table.indexOf(table.find("key7")));

    HashTable<std::string, int, 32> moved(std::move(copy));
    EXPECT_EQ(copy.capacity(), 0u);
    EXPECT_EQ(copy.find("key7"), nullptr);
    EXPECT_EQ(*moved.findValue("key7"), 7);
    copy.insert("again", 1);  // a moved-from table starts over
    EXPECT_EQ(*copy.findValue("again"), 1);
}

TEST(HashTable, ClearDestroysValuesAndMarksBucketsRemoved) {
    auto shared = std::make_shared<int>(5);
    HashTable<int, std::shared_ptr<int>, 32> table;
    table.insert(1, shared);
    table.insert(2, shared);
    EXPECT_EQ(shared.use_count(), 3);
    const std::size_t index = table.indexOf(table.find(1));
    table.clear();
    EXPECT_EQ(shared.use_count(), 1);
    EXPECT_EQ(table.bucketAt(index).state, 0);
    EXPECT_TRUE(table.empty());
    table.insert(1, shared);
    EXPECT_EQ(table.indexOf(table.find(1)), index);
    {
        HashTable<int, std::shared_ptr<int>, 32> other(table);
        EXPECT_EQ(shared.use_count(), 3);
    }
    EXPECT_EQ(shared.use_count(), 2);
}

TEST(HashTable, TypeIndexTableWithStandardHash) {
    HashTable<std::type_index, int, 128, std::hash<std::type_index>, std::equal_to<std::type_index>> table;
    table.insert(std::type_index(typeid(int)), 1);
    table.insert(std::type_index(typeid(float)), 2);
    EXPECT_EQ(*table.findValue(std::type_index(typeid(float))), 2);
    EXPECT_EQ(table.find(std::type_index(typeid(double))), nullptr);
}

}  // namespace

namespace {

// The placement rules written out plainly: home = hash & (capacity - 1);
// below 65,536 buckets a window of 16 that never wraps, the first free bucket
// in it, and doubling growth (re-placing in index order, regrowing) when a
// window is full; from 65,536 buckets on the first free bucket from the home
// on, wrapping around the end, and growth when more than 7/8 of the buckets
// would be used or removed (at the same capacity when no more than 3/4 of
// those are used). The table must put every entry exactly where this puts
// it, whatever it does to look entries up faster.
template <typename Hash>
struct PlainModel {
    static constexpr std::size_t kByLoad = 65536;
    std::vector<std::uint8_t> state = std::vector<std::uint8_t>(128, 1);
    std::vector<std::uint64_t> key = std::vector<std::uint64_t>(128, 0);
    std::size_t occupied = 0;  // buckets not empty

    std::size_t home(std::uint64_t k) const { return Hash{}(k) & (state.size() - 1); }
    // The buckets a key may lie in, in order, up to the first empty one.
    template <typename Visit>
    static void walk(const std::vector<std::uint8_t>& s, std::size_t h, Visit visit) {
        const std::size_t n = s.size() >= kByLoad ? s.size() : std::min<std::size_t>(16, s.size() - h);
        for (std::size_t step = 0; step < n; ++step) {
            const std::size_t i = (h + step) % s.size();
            if (visit(i)) return;
        }
    }
    long find(std::uint64_t k) const {
        long at = -1;
        walk(state, home(k), [&](std::size_t i) {
            if (state[i] == 2 && key[i] == k) at = static_cast<long>(i);
            return state[i] == 1 || at >= 0;
        });
        return at;
    }
    static long firstFree(const std::vector<std::uint8_t>& s, std::size_t h) {
        long at = -1;
        walk(s, h, [&](std::size_t i) {
            if (s[i] < 2) at = static_cast<long>(i);
            return at >= 0;
        });
        return at;
    }
    static void rebuild(std::vector<std::uint8_t>& s, std::vector<std::uint64_t>& k, std::size_t& filled,
                        std::size_t size) {
        std::vector<std::uint8_t> ns(size, 1);
        std::vector<std::uint64_t> nk(size, 0);
        filled = 0;
        for (std::size_t i = 0; i < s.size(); ++i) {
            if (s[i] != 2) continue;
            long at;
            while ((at = firstFree(ns, Hash{}(k[i]) & (ns.size() - 1))) < 0) rebuild(ns, nk, filled, ns.size() * 2);
            ns[static_cast<std::size_t>(at)] = 2;
            nk[static_cast<std::size_t>(at)] = k[i];
            ++filled;
        }
        s.swap(ns);
        k.swap(nk);
    }
    void grow() {
        std::size_t size = state.size() * 2;
        if (state.size() >= kByLoad &&
            static_cast<std::size_t>(std::count(state.begin(), state.end(), 2)) <=
                (state.size() - state.size() / 8) / 4 * 3) {
            size = state.size();
        }
        rebuild(state, key, occupied, size);
    }
    // The bucket an absent key goes to, growing first as the rules say.
    long slot(std::uint64_t k) {
        long at;
        while ((at = firstFree(state, home(k))) < 0) grow();
        if (state.size() >= kByLoad && state[static_cast<std::size_t>(at)] == 1 &&
            occupied + 1 > state.size() - state.size() / 8) {
            grow();
            at = firstFree(state, home(k));
        }
        return at;
    }
    void insert(std::uint64_t k) {
        if (find(k) >= 0) return;
        const auto at = static_cast<std::size_t>(slot(k));
        occupied += state[at] == 1;
        state[at] = 2;
        key[at] = k;
    }
    // findInsertSlot without filling the slot: only the growth it needs.
    void handOut(std::uint64_t k) {
        if (find(k) < 0) slot(k);
    }
    void remove(std::uint64_t k) {
        const long at = find(k);
        if (at >= 0) state[static_cast<std::size_t>(at)] = 0;
    }
};

// Every home in a small range and equal upper hash bits: lookups must tell
// keys apart by the keys themselves.
struct CrowdedHash {
    std::uint64_t operator()(std::uint64_t key) const { return (key * 7) & 0x3ff; }
};

template <typename Hash>
void checkAgainstModel(std::uint64_t keyRange, int operations, std::uint32_t seed, int copyEvery = 97) {
    HashTable<std::uint64_t, std::uint64_t, 128, Hash> table;
    PlainModel<Hash> model;
    std::uint32_t r = seed;
    auto next = [&r] { return r = r * 1664525u + 1013904223u; };
    for (int op = 0; op < operations; ++op) {
        const std::uint64_t k = (next() >> 8) % keyRange;
        switch ((next() >> 8) % 6) {
            case 0:
            case 1:
                table.insert(k, k * 3);
                model.insert(k);
                break;
            case 2:
                table.findOrInsert(k) = k * 3;
                model.insert(k);
                break;
            case 3:
                table.remove(k);
                model.remove(k);
                break;
            case 4:
                // A slot handed out and filled by the caller.
                if (auto* slot = table.findInsertSlot(k)) {
                    new (&slot->key) std::uint64_t(k);
                    new (&slot->value) std::uint64_t(k * 3);
                    slot->state = decltype(table)::kUsed;
                }
                model.insert(k);
                break;
            default:
                // A slot handed out and left free: it stays free.
                if (!table.find(k)) {
                    EXPECT_LT(table.findInsertSlot(k)->state, decltype(table)::kUsed);
                }
                model.handOut(k);
                break;
        }
        if (op % copyEvery == 0) {
            const auto copy = table;
            ASSERT_EQ(copy.capacity(), table.capacity());
        }
    }
    ASSERT_EQ(table.capacity(), model.state.size());
    for (std::size_t i = 0; i < model.state.size(); ++i) {
        const std::uint8_t state = table.bucketAt(i).state;
        ASSERT_EQ(state == 2, model.state[i] == 2) << "bucket " << i;
        if (state == 2) {
            ASSERT_EQ(table.bucketAt(i).key, model.key[i]) << "bucket " << i;
        }
    }
    for (std::uint64_t k = 0; k < keyRange; ++k) {
        const long at = model.find(k);
        const auto* bucket = table.find(k);
        ASSERT_EQ(bucket != nullptr, at >= 0) << "key " << k;
        if (bucket) {
            EXPECT_EQ(static_cast<long>(table.indexOf(bucket)), at);
            EXPECT_EQ(bucket->value, k * 3);
        }
    }
    const auto copy = table;
    for (std::uint64_t k = 0; k < keyRange; ++k) ASSERT_EQ(copy.find(k) != nullptr, model.find(k) >= 0);
}

}  // namespace

TEST(HashTable, PlacementLookupAndGrowthMatchThePlainRulesUnderRemovalsAndHandedOutSlots) {
    checkAgainstModel<oska::DefaultHash<std::uint64_t>>(3000, 20000, 1);
    checkAgainstModel<oska::DefaultHash<std::uint64_t>>(200, 20000, 2);
    checkAgainstModel<CrowdedHash>(400, 20000, 3);
    checkAgainstModel<IdentityHash>(5000, 20000, 4);
    // Enough keys to pass 65,536 buckets: the table then grows by its load.
    checkAgainstModel<oska::DefaultHash<std::uint64_t>>(120000, 300000, 5, 20011);
    checkAgainstModel<CrowdedHash>(400, 2000, 6);
}

TEST(HashTable, LargeTablesHoldUpToSevenEighthsOfTheirBucketsAndKeepTheirSizeUnderRemovals) {
    // The bucket count for N distinct keys: the smallest power of two of at
    // least 65,536 that N fills no more than 7/8 of.
    using Table = HashTable<std::uint64_t, std::uint64_t>;
    struct Case {
        std::size_t keys;
        std::uint64_t buckets;
    };
    for (const Case& c : {Case{60000, 1u << 17}, Case{229376, 1u << 18}, Case{229377, 1u << 19},
                          Case{1000000, 1u << 21}}) {
        Table table;
        std::uint64_t state = c.keys;
        auto next = [&state] { return state = state * 6364136223846793005ull + 1442695040888963407ull; };
        for (std::size_t i = 0; i < c.keys; ++i) table.insert(next(), i);
        EXPECT_EQ(table.capacity(), c.buckets) << c.keys << " keys";
        EXPECT_EQ(table.countEntries(), c.keys);
    }

    // Keys coming and going, never more than 80,000 at once: the removed
    // buckets are recycled and the table keeps its size.
    Table table;
    std::vector<std::uint64_t> live;
    for (std::uint64_t k = 1; k <= 80000; ++k) {
        table.insert(k * 0x9e3779b97f4a7c15ull, k);
        live.push_back(k * 0x9e3779b97f4a7c15ull);
    }
    const std::uint64_t buckets = table.capacity();
    EXPECT_EQ(buckets, 1u << 17);
    for (std::uint64_t k = 80001; k <= 1000000; ++k) {
        const std::size_t gone = static_cast<std::size_t>(k % live.size());
        table.remove(live[gone]);
        live[gone] = k * 0x9e3779b97f4a7c15ull;
        table.insert(live[gone], k);
    }
    EXPECT_EQ(table.capacity(), buckets);
    EXPECT_EQ(table.countEntries(), live.size());
    for (std::size_t i = 0; i < live.size(); i += 7) ASSERT_NE(table.find(live[i]), nullptr) << i;
    EXPECT_EQ(table.find(3), nullptr);
}

TEST(HashTable, SlotFilledByTheCallerIsFoundBeforeAndAfterTheTableChangesAgain) {
    using Table = HashTable<std::uint64_t, std::uint64_t, 128, IdentityHash>;
    Table table;
    table.insert(keyAt(9, 1), 1);
    auto* slot = table.findInsertSlot(keyAt(9, 2));
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(table.indexOf(slot), 10u);
    new (&slot->key) std::uint64_t(keyAt(9, 2));
    new (&slot->value) std::uint64_t(2);
    slot->state = Table::kUsed;
    // Nothing has changed the table since: lookups and copies see the entry.
    const Table& view = table;
    ASSERT_NE(view.find(keyAt(9, 2)), nullptr);
    EXPECT_EQ(*view.findValue(keyAt(9, 2)), 2u);
    EXPECT_EQ(view.find(keyAt(9, 3)), nullptr);
    const Table copy(table);
    ASSERT_NE(copy.find(keyAt(9, 2)), nullptr);
    // Later changes keep it: a new key goes after it, a removal finds it.
    table.insert(keyAt(9, 3), 3);
    EXPECT_EQ(table.indexOf(table.find(keyAt(9, 3))), 11u);
    EXPECT_EQ(*table.findValue(keyAt(9, 2)), 2u);
    table.remove(keyAt(9, 2));
    EXPECT_EQ(table.find(keyAt(9, 2)), nullptr);
    EXPECT_EQ(*table.findValue(keyAt(9, 3)), 3u);
    // A handed-out slot left free stays free and ends no search early.
    ASSERT_NE(table.findInsertSlot(keyAt(9, 4)), nullptr);
    EXPECT_EQ(*table.findValue(keyAt(9, 3)), 3u);
    EXPECT_EQ(table.find(keyAt(9, 4)), nullptr);
}

TEST(HashTable, LargeTablesPlaceEveryKeyAsThePlainRulesDo) {
    // Large enough for the bucket array to be mapped on its own.
    using Table = HashTable<std::uint64_t, std::uint64_t>;
    Table table;
    PlainModel<oska::DefaultHash<std::uint64_t>> model;
    std::uint64_t state = 99;
    std::vector<std::uint64_t> keys;
    for (int i = 0; i < 200000; ++i) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        keys.push_back(state >> 11);
    }
    for (std::uint64_t k : keys) {
        table.insert(k, k + 1);
        model.insert(k);
    }
    for (std::size_t i = 0; i < keys.size(); i += 3) {
        table.remove(keys[i]);
        model.remove(keys[i]);
    }
    ASSERT_EQ(table.capacity(), model.state.size());
    ASSERT_GE(table.capacity() * sizeof(Table::Bucket), std::size_t(2) << 20);
    for (std::size_t i = 0; i < model.state.size(); ++i) {
        ASSERT_EQ(table.bucketAt(i).state == 2, model.state[i] == 2) << "bucket " << i;
        if (model.state[i] == 2) {
            ASSERT_EQ(table.bucketAt(i).key, model.key[i]) << "bucket " << i;
        }
    }
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const auto* value = table.findValue(keys[i]);
        if (i % 3 == 0) {
            EXPECT_EQ(value, nullptr);
        } else {
            ASSERT_NE(value, nullptr);
            EXPECT_EQ(*value, keys[i] + 1);
        }
    }
    const Table copy(table);
    EXPECT_EQ(copy.countEntries(), table.countEntries());
    EXPECT_NE(copy.find(keys[1]), nullptr);
}
