#include "indices/daily_inputs.h"

#include "correct/calendar.h"
#include "dates.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <functional>

namespace {

// Reads a block at a time into `reader`, until the file ends or the reader
// refuses a line (`taken` false then); false when a read fails, with errno
// set.
template <typename ReadAt>
bool feed(DailyIndicesReader &reader, const ReadAt &read_at, bool &taken) {
    static char block[1 << 16];
    off_t at = 0;
    ssize_t n;
    while ((n = read_at(block, sizeof block, at)) > 0) {
        if (!(taken = reader.take_bytes(block, static_cast<size_t>(n))))
            return true;
        at += n;
    }
    return n == 0;
}

// Reads the daily indices at `path` through `reader`, and sets `info` to
// the identity of the file read, asked of the handle that reads it. A
// regular file is read through the seam. One that is not (a pipe, a
// device) has no offsets to read at: it is read as a stream, opened again
// to block as a stream's reader does until its writer comes.
bool load_indices(SysCalls &calls, const char *path, DailyIndicesReader &reader, FileInfo &info,
                  std::string &error) {
    bool read = false, taken = true;
    int fd = sys_open(calls, path, Access::read);
    bool known = fd >= 0 && sys_fstat(calls, fd, info) == 0;
    if (known && info.regular) {
        read = feed(
            reader,
            [&](char *block, size_t size, off_t at) {
                return sys_pread_full(calls, fd, block, size, at);
            },
            taken);
    } else if (known) {
        sys_close(calls, fd);
        fd = -1;
        FILE *f = fopen(path, "rb");
        if (f != nullptr) {
            read = feed(
                reader,
                [f](char *block, size_t size, off_t) -> ssize_t {
                    size_t n = fread(block, 1, size, f);
                    return n == 0 && ferror(f) ? -1 : static_cast<ssize_t>(n);
                },
                taken);
            int err = errno;
            fclose(f);
            errno = err;
        }
    }
    int err = errno;
    if (fd >= 0)
        sys_close(calls, fd);
    if (!read) {
        error = std::string(path) + ": " + strerror(err);
        return false;
    }
    if (!taken || !reader.finish()) {
        error = std::string(path) + ":" + reader.error();
        return false;
    }
    return true;
}

// Where a row was read: its input, by its place on the command line, and
// its line.
struct Place {
    size_t input;
    int64_t line;
};

std::string place_text(const std::vector<const char *> &paths, const Place &p) {
    return std::string(paths[p.input]) + ":" + std::to_string(p.line);
}

// Merges the rows of input `input` into `days` and `places`, both in date
// order, by the rules of daily_inputs.h.
bool merge(const std::vector<const char *> &paths, size_t input, const DailyIndicesReader &reader,
           std::vector<InputDay> &days, std::vector<Place> &places, std::string &error) {
    const std::vector<InputDay> &rows = reader.rows();
    const std::vector<int64_t> &lines = reader.lines();
    std::vector<InputDay> merged_days;
    std::vector<Place> merged_places;
    merged_days.reserve(days.size() + rows.size());
    merged_places.reserve(days.size() + rows.size());
    size_t i = 0, j = 0;
    while (i < days.size() || j < rows.size()) {
        bool take_old = j == rows.size() || (i < days.size() && days[i].days < rows[j].days);
        bool take_new = i == days.size() || (j < rows.size() && rows[j].days < days[i].days);
        if (!take_old && !take_new) {
            // The same day in both.
            const InputDay &a = days[i], &b = rows[j];
            Place pb = {input, lines[j]};
            if (a.definitive && b.definitive && !same_indices(a.v, b.v)) {
                error = place_text(paths, pb) + ": " + iso_date(b.days) +
                        " has definitive values other than those of " +
                        place_text(paths, places[i]);
                return false;
            }
            // Definitive values stand; preliminary ones give way to the
            // later input's.
            bool newer = !a.definitive;
            merged_days.push_back(newer ? b : a);
            merged_places.push_back(newer ? pb : places[i]);
            ++i;
            ++j;
        } else if (take_old) {
            merged_days.push_back(days[i]);
            merged_places.push_back(places[i]);
            ++i;
        } else {
            merged_days.push_back(rows[j]);
            merged_places.push_back({input, lines[j]});
            ++j;
        }
    }
    days.swap(merged_days);
    places.swap(merged_places);
    return true;
}

// "Kp 7, Kp 8 or Ap": the fields a row lacks.
std::string fields_text(unsigned fields) {
    std::vector<std::string> names;
    for (size_t i = 0; i < record_format::kKpCount; ++i)
        if (fields & (1u << i))
            names.push_back("Kp " + std::to_string(i + 1));
    if (fields & kMissingAp)
        names.push_back("Ap");
    std::string text;
    for (size_t k = 0; k < names.size(); ++k)
        text += (k == 0 ? "" : k + 1 == names.size() ? " or " : ", ") + names[k];
    return text;
}

// A day that lacks an index in an input: the first such row of its day.
struct Gap {
    int64_t days;
    Place place;
    unsigned fields;
};

} // namespace

namespace {

// read_daily_inputs, with `load` feeding input `input` to a reader.
bool merge_inputs(
    const std::vector<const char *> &paths, const DayRange &range, const ReaderOptions &options,
    const std::function<bool(size_t input, DailyIndicesReader &reader, std::string &error)> &load,
    DailyInputs &inputs, std::string &error) {
    inputs = DailyInputs{};
    inputs.sources.resize(paths.size());
    // One input is taken as its reader keeps it; several need the line of
    // each row, to name it in a refusal or a note.
    const bool several = paths.size() > 1;
    ReaderOptions reading = options;
    reading.keep_lines = several;
    std::vector<Place> places;
    std::vector<Gap> gaps;
    for (size_t input = 0; input < paths.size(); ++input) {
        DailyIndicesReader reader(range, reading);
        if (!load(input, reader, error))
            return false;
        if (reader.have_days()) {
            inputs.first_day = inputs.have_days ? std::min(inputs.first_day, reader.first_day())
                                                : reader.first_day();
            inputs.last_day =
                inputs.have_days ? std::max(inputs.last_day, reader.last_day()) : reader.last_day();
            inputs.have_days = true;
        }
        inputs.other_years += reader.other_years();
        for (const MissingDay &m : reader.missing())
            gaps.push_back({m.days, {input, m.line}, m.fields});
        if (!several) {
            // The reader's rows are the days: no copy of them is made.
            inputs.days = reader.take_rows();
        } else if (!merge(paths, input, reader, inputs.days, places, error)) {
            return false;
        }
    }
    // One note a day, for its first row that lacks an index.
    std::stable_sort(gaps.begin(), gaps.end(),
                     [](const Gap &a, const Gap &b) { return a.days < b.days; });
    for (size_t k = 0; k < gaps.size(); ++k) {
        const Gap &g = gaps[k];
        if (k > 0 && gaps[k - 1].days == g.days)
            continue;
        auto it = std::lower_bound(inputs.days.begin(), inputs.days.end(), g.days,
                                   [](const InputDay &d, int64_t day) { return d.days < day; });
        // One input never holds a day twice.
        bool whole = several && it != inputs.days.end() && it->days == g.days;
        std::string text = place_text(paths, g.place) + ": " + iso_date(g.days) + " has no " +
                           fields_text(g.fields) + "; ";
        text += whole
                    ? "the values of " +
                          place_text(paths, places[static_cast<size_t>(it - inputs.days.begin())]) +
                          " are taken"
                    : std::string("the day is left out");
        inputs.notes.push_back({g.days, text});
    }
    return true;
}

} // namespace

bool read_daily_inputs(SysCalls &calls, const std::vector<const char *> &paths,
                       const DayRange &range, const ReaderOptions &options, DailyInputs &inputs,
                       std::string &error) {
    auto load = [&](size_t input, DailyIndicesReader &reader, std::string &why) {
        return load_indices(calls, paths[input], reader, inputs.sources[input], why);
    };
    return merge_inputs(paths, range, options, load, inputs, error);
}

bool merge_daily_texts(const std::vector<const char *> &names,
                       const std::vector<std::string> &texts, const DayRange &range,
                       const ReaderOptions &options, DailyInputs &inputs, std::string &error) {
    auto load = [&](size_t input, DailyIndicesReader &reader, std::string &why) {
        if (read_daily_indices(texts[input].data(), texts[input].size(), reader))
            return true;
        why = std::string(names[input]) + ":" + reader.error();
        return false;
    };
    return merge_inputs(names, range, options, load, inputs, error);
}

bool reads_as_input(const char *head, size_t size) {
    const char *end = static_cast<const char *>(memchr(head, '\n', size));
    size_t length = end == nullptr ? size : static_cast<size_t>(end - head);
    if (length > 0 && head[length - 1] == '\r')
        --length;
    for (size_t i = 0; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(head[i]);
        if (c < ' ' && c != '\t')
            return false;
    }
    ReaderOptions options;
    options.leave_out_other_years = true;
    DailyIndicesReader reader(DayRange{}, options);
    return reader.take_line(head, length);
}
