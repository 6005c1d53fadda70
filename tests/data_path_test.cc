// BCAST and the path of the data file.
#include "app/data_path.h"
#include "platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>

static std::optional<std::string> path_for(const char *data_dir, const char *name) {
    char buffer[kPathBufferSize];
    const char *p = make_data_path(data_dir, name, buffer);
    if (p == nullptr)
        return std::nullopt;
    return std::string(p);
}

TEST(DataPath, Cases) {
    // A path holds at most 255 characters: a directory of 242, the separator
    // and the 12 of datasets.dat. Around that bound and around the 256 bytes
    // of a buffer, every length is refused but the one that fits. "|" in an
    // expected path stands for the separator the platform inserts: the
    // backslash on Windows, the slash elsewhere.
    auto dir = [](size_t n) { return std::string(n, 'd'); };
    const std::string d242 = dir(242), d243 = dir(243), d255 = dir(255), d256 = dir(256),
                      d257 = dir(257);
    struct Case {
        const char *name;
        const char *data_dir;
        const char *file;
        std::optional<std::string> path;
    } cases[] = {
        {"empty", "", "datasets.dat", "datasets.dat"},
        {"directory", "/data/bcast", "datasets.dat", "/data/bcast|datasets.dat"},
        {"trailing separator kept", "/data/", "datasets.dat", "/data/|datasets.dat"},
        {"drive letter", "C:", "datasets.dat", "C:|datasets.dat"},
        {"drive and directory", "D:\\BCAST", "datasets.dat", "D:\\BCAST|datasets.dat"},
        {"trailing backslash kept", "C:\\BCAST\\", "datasets.dat", "C:\\BCAST\\|datasets.dat"},
        {"blanks and case untouched", " My Dir ", "datasets.dat", " My Dir |datasets.dat"},
        {"name with slash", "/data", "sub/datasets.dat", "sub/datasets.dat"},
        {"name with backslash", "C:\\data", "sub\\datasets.dat", "sub\\datasets.dat"},
        {"name with drive and backslash", "/data", "C:\\datasets.dat", "C:\\datasets.dat"},
        {"242 characters", d242.c_str(), "datasets.dat", d242 + "|datasets.dat"},
        {"243 characters", d243.c_str(), "datasets.dat", std::nullopt},
        {"255 characters", d255.c_str(), "datasets.dat", std::nullopt},
        {"256 characters", d256.c_str(), "datasets.dat", std::nullopt},
        {"257 characters", d257.c_str(), "datasets.dat", std::nullopt},
        {"too long but name has a directory", d257.c_str(), "./datasets.dat", "./datasets.dat"},
    };
    for (Case &c : cases) {
        if (c.path)
            std::replace(c.path->begin(), c.path->end(), '|', kExpectedSeparator);
        EXPECT_EQ(c.path, path_for(c.data_dir, c.file)) << c.name;
    }
}

TEST(DataPath, BcastAsItStands) {
    unset_env("BCAST");
    EXPECT_STREQ("", load_data_dir());
    set_env("BCAST", " Dir/ ");
    EXPECT_STREQ(" Dir/ ", load_data_dir());
    unset_env("BCAST");
}
