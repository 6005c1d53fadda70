// BCAST and the path of the data file.
#include "app/run.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

static std::optional<std::string> path_for(const char *bcast, const char *name) {
    if (bcast == nullptr)
        unsetenv("BCAST");
    else
        setenv("BCAST", bcast, 1);
    load_data_dir();
    const char *p = make_data_path(name);
    if (p == nullptr)
        return std::nullopt;
    return std::string(p);
}

TEST(DataPath, Cases) {
    const std::string max_dir(kMaxDataDirLength, 'd');
    const std::string long_dir(kMaxDataDirLength + 1, 'd');
    const std::string huge_dir(300, 'h');
    struct Case {
        const char *name;
        const char *bcast; // null: unset
        const char *file;
        std::optional<std::string> path;
    } cases[] = {
        {"unset", nullptr, "datasets.dat", "datasets.dat"},
        {"empty", "", "datasets.dat", "datasets.dat"},
        {"directory", "/data/bcast", "datasets.dat", "/data/bcast/datasets.dat"},
        {"trailing separator kept", "/data/", "datasets.dat", "/data//datasets.dat"},
        {"drive letter", "C:", "datasets.dat", "C:/datasets.dat"},
        {"backslashes as they stand", "C:\\BCAST\\", "datasets.dat", "C:\\BCAST\\/datasets.dat"},
        {"blanks and case untouched", " My Dir ", "datasets.dat", " My Dir /datasets.dat"},
        {"name with slash", "/data", "sub/datasets.dat", "sub/datasets.dat"},
        {"name with backslash", "/data", "sub\\datasets.dat", "sub\\datasets.dat"},
        {"longest that fits", max_dir.c_str(), "datasets.dat", max_dir + "/datasets.dat"},
        {"one too long", long_dir.c_str(), "datasets.dat", std::nullopt},
        {"longer than the buffer", huge_dir.c_str(), "datasets.dat", std::nullopt},
        {"too long but name has a directory", huge_dir.c_str(), "./datasets.dat", "./datasets.dat"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.path, path_for(c.bcast, c.file)) << c.name;
    unsetenv("BCAST");
}

TEST(DataPath, TakenOnceAndRebuiltAlike) {
    setenv("BCAST", "/one", 1);
    load_data_dir();
    setenv("BCAST", "/two", 1);
    const char *first = make_data_path("datasets.dat");
    std::string copy = first;
    const char *second = make_data_path("datasets.dat");
    EXPECT_EQ(first, second); // the one path buffer, overwritten
    EXPECT_EQ("/one/datasets.dat", copy);
    EXPECT_EQ(copy, second);
    unsetenv("BCAST");
}

TEST(DataPath, LongestDirFitsTheBuffer) {
    EXPECT_EQ(242u, kMaxDataDirLength);
}
