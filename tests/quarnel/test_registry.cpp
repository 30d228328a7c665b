// DATA_VECTORS: registration, replacement, sharing, lookups and their messages.
#include <gtest/gtest.h>

#include "quarnel/registry.h"

using namespace Quarnel;

namespace {

// DATA_VECTORS is shared by the whole process, so entries left by one test would change the
// lookups of the next. Clearing on both sides also protects against tests that stop early or run
// in another order.
class DataVectorsRegistry : public ::testing::Test {
protected:
    void SetUp() override { clear_data_vectors(); }
    void TearDown() override { clear_data_vectors(); }

    // Builds a record in memory without reading its path. Columns hold two values and start ten
    // apart: the first is {1, 2}, the second {11, 12}, so a value shows which column it came from.
    static ParquetDataFile table(const std::string& path, std::initializer_list<std::string> names) {
        ParquetDataFile f;
        f.path = path;
        double v = 1.0;
        for (const auto& n : names) {
            f.variables.set(n, DataArray::copy_of<double>({v, v + 1}));
            f.variable_names.push_back(n);
            v += 10.0;
        }
        return f;
    }
};

template <class E, class F>
void expect_error(F&& f, const std::string& message) {
    try {
        f();
        ADD_FAILURE() << "no error, expected: " << message;
    } catch (const E& e) {
        EXPECT_EQ(std::string(e.what()), message);
    }
}

TEST_F(DataVectorsRegistry, EmptyAndAmbiguousLookups) {
    expect_error<RegistryState>([] { (void)get_data_vector("x"); },
                                "No Parquet data in memory. Call read_parquet_file(...) first.");
    // Registered in this order so that the messages below show keys in order of registration and
    // not sorted.
    register_data_vectors("second", table("/d/second.parquet", {"a"}).variables);
    register_data_vectors("first", table("/d/first.parquet", {"a"}).variables);
    // Leaving out the key works with one entry alone. With two, the lookup refuses even before the
    // variable name matters, because both hold an "a".
    expect_error<RegistryState>([] { (void)get_data_vector("a"); },
                                "Multiple loads in DATA_VECTORS; pass a store key. Keys: ['second', 'first']");
    expect_error<NameMissing>([] { (void)get_data_vector("a", "third"); },
                              "Store key 'third' not found. Keys: ['second', 'first']");
    EXPECT_EQ(get_data_vector("a", "first").array().data<double>()[0], 1.0);
}

TEST_F(DataVectorsRegistry, SingleEntryAndMissingNames) {
    register_data_vectors("only", table("/d/only.parquet", {"a", "b"}).variables);
    // The value 11 is the start of the second column, so the right variable was found without a
    // key.
    EXPECT_EQ(get_data_vector("b").array().data<double>()[0], 11.0);
    expect_error<NameMissing>([] { (void)get_data_vector("z"); }, "Variable 'z' not found. Available: ['a', 'b']");
    expect_error<NameMissing>([] { (void)get_data_vector("z", "only"); },
                              "Variable 'z' not found. Available: ['a', 'b']");
    // Own empty-registry message for other record kinds.
    clear_data_vectors();
    // The caller supplies the text for the empty case, so lookups for other record kinds can name
    // their own source.
    expect_error<RegistryState>([] { (void)_lookup_data_vector("x", std::nullopt, "No CSV data."); }, "No CSV data.");
}

TEST_F(DataVectorsRegistry, RecordSourceUsesTheRecord) {
    const auto f = table("/d/t.parquet", {"a"});
    // Passing a record searches that record directly: nothing has been registered in this test,
    // and the lookup still succeeds.
    EXPECT_EQ(get_data_vector("a", f).array().data<double>()[1], 2.0);
    expect_error<NameMissing>([&] { (void)get_data_vector("q", f); }, "Variable 'q' not found. Available: ['a']");
}

TEST_F(DataVectorsRegistry, RegistrationReplacesWholeEntryInPlace) {
    register_data_vectors("s", table("/x/s.parquet", {"a", "b"}).variables);
    register_data_vectors("t", table("/x/t.parquet", {"a"}).variables);
    register_data_vectors("s", table("/y/s.parquet", {"c"}).variables);
    // Registering "s" again keeps its place ahead of "t", so replacement does not move an entry to
    // the end.
    EXPECT_EQ(DATA_VECTORS.keys(), (std::vector<std::string>{"s", "t"}));
    EXPECT_EQ(DATA_VECTORS.at("s").keys(), std::vector<std::string>{"c"});  // not merged
}

TEST_F(DataVectorsRegistry, SameStemFromDifferentFoldersShareOneKey) {
    EXPECT_EQ(registry_key("/one/data.parquet"), "data");
    EXPECT_EQ(registry_key("/two/data.parquet"), "data");
    // Just the last extension is removed, so "data.tar.parquet" keeps "data.tar".
    EXPECT_EQ(registry_key("/two/data.tar.parquet"), "data.tar");
    // An explicit key wins over the one taken from the path, which is how two files with the same
    // stem can stay side by side.
    EXPECT_EQ(registry_key("/two/data.parquet", std::string("mine")), "mine");
    const auto first = table("/one/data.parquet", {"a"});
    const auto second = table("/two/data.parquet", {"b"});
    register_data_vectors(registry_key(first.path), first.variables);
    register_data_vectors(registry_key(second.path), second.variables);
    // Both paths give the key "data", so the later registration replaces the earlier one and
    // column "a" is gone.
    ASSERT_EQ(DATA_VECTORS.size(), 1u);
    EXPECT_EQ(DATA_VECTORS.at("data").keys(), std::vector<std::string>{"b"});
}

TEST_F(DataVectorsRegistry, EntriesShareArraysWithTheRecord) {
    auto f = table("/d/shared.parquet", {"a"});
    // Registration copies the map but shares the arrays. Writing to an element through the record
    // is therefore visible in the registry, while adding a variable to the record is not.
    register_data_vectors("shared", f.variables);
    f.variables.at("a").data<double>()[0] = 42.0;  // change in place through the record
    EXPECT_EQ(get_data_vector("a").array().data<double>()[0], 42.0);
    EXPECT_TRUE(DATA_VECTORS.at("shared").at("a").array().shares_storage_with(f.get("a")));
    // Changing the record's map (not its arrays) does not touch the entry.
    f.variables.set("extra", DataArray());
    EXPECT_FALSE(DATA_VECTORS.at("shared").contains("extra"));
}

TEST_F(DataVectorsRegistry, Clearing) {
    register_data_vectors("a", ValueMap{{"x", DataValue(DataArray::scalar(1.0))}});
    register_data_vectors("b", ValueMap{{"y", DataValue(DataArray::scalar(2.0))}});
    clear_data_vectors(std::string("not-there"));  // not an error, nothing changes
    EXPECT_EQ(DATA_VECTORS.size(), 2u);
    // A key removes that one entry, and calling without a key empties the registry.
    clear_data_vectors(std::string("a"));
    EXPECT_EQ(DATA_VECTORS.keys(), std::vector<std::string>{"b"});
    clear_data_vectors();
    EXPECT_TRUE(DATA_VECTORS.empty());
}

}  // namespace
