// quellar-db check's wording: the findings of the analysis as lines.
#include "check/check_report.h"

#include "app/console_text.h"
#include "correct/calendar.h"
#include "correct/kp_scale.h"
#include "db/record_format.h"
#include "say.h"

#include <cinttypes>
#include <cstdarg>
#include <cstring>
#include <string>

using record_format::kRecordSize;

namespace checking {

namespace {

// Holds one formatted date by value, so a call such as ymd(s).text can stand straight in an
// fprintf argument: the temporary lives until the whole call ends. Keep no pointer to its text
// beyond that statement. The extra byte is for the terminating NUL.
struct Ymd {
    char text[kStoredDateRoom + 1];
};

Ymd ymd(int yy, int mm, int dd) {
    Ymd s;
    // put_stored_date gives the length it wrote, which is where the NUL goes; it does not end the
    // text itself as far as this line relies on it.
    s.text[put_stored_date(s.text, yy, mm, dd)] = '\0';
    return s;
}

Ymd ymd(const Stamp &s) {
    return ymd(s.year, s.month, s.day);
}

// Serial days count through the century, so the date is worked out first and its year then cut to
// two digits, to read like the dates stored in the records.
Ymd ymd_of_serial(int64_t serial) {
    CivilDate c = civil_of_serial(serial);
    return ymd(two_digit_year(c.year), c.month, c.day);
}

// A target day as the pass names it: its year and day number.
Ymd named(int64_t year, int64_t day_of_year) {
    Ymd s;
    // Padding keeps these names in one shape: year 5 and day 7 give "05/007". The size bound cuts
    // a longer number instead of writing past the Ymd.
    snprintf(s.text, sizeof s.text, "%02d/%03d", static_cast<int>(year),
             static_cast<int>(day_of_year));
    return s;
}

Ymd ymd(const StoredDate &d) {
    return ymd(d.year, d.month, d.day);
}

// Gathers a comma-separated list in a fixed buffer. len is the index of the terminating NUL and
// stays at or below 511, so there is room for at least that NUL at each step.
struct Text {
    char buf[512] = "";
    size_t len = 0;
    int items = 0;

    // Adds one item, after ", " when there is one before it; what does not
    // fit is cut.
    __attribute__((format(printf, 2, 3))) void item(const char *format, ...) {
        // The separator needs three bytes with its NUL, which memcpy copies too; the test keeps
        // the last of them at buf[511] or before. The item is counted even when its separator or
        // text is cut.
        if (items++ > 0 && len + 2 < sizeof buf) {
            memcpy(buf + len, ", ", 3);
            len += 2;
        }
        va_list ap;
        va_start(ap, format);
        vsnprintf(buf + len, sizeof buf - len, format, ap);
        va_end(ap);
        // vsnprintf returns the length the item would have had uncut, which could push len past
        // the buffer; measuring what was really written keeps the size passed for the next item
        // right.
        len += strlen(buf + len);
    }
};

// Only exactly 1 takes the singular, so 0 reads as "0 days".
const char *plural(int64_t n, const char *one, const char *many) {
    return n == 1 ? one : many;
}

// Each way in which a stored date is no real day of the century, or that
// its day number disagrees with it; nothing for a sound date.
Text date_problems(const Stamp &d) {
    // The tests are independent, not a chain, because one date can fail in more than one way; the
    // faults come out joined in this order. The limits printed, such as last_day and last_number,
    // come from date_faults with the flags.
    DateFaults f = date_faults(d);
    Text t;
    if (f.year)
        t.item("year %d is not 0-99", d.year);
    if (f.month)
        t.item("month %d is not 1-12", d.month);
    if (f.day)
        t.item("day of month %d is not 1-%d", d.day, f.last_day);
    if (f.day_number)
        t.item("day number %d is not 1-%d", d.day_of_year, f.last_number);
    if (f.disagrees)
        t.item("day number %d is not that of %s, day %d", d.day_of_year, ymd(d).text, f.own_number);
    return t;
}

void write_what(FILE *out, const Finding &, const Impossible &i, bool many) {
    // The Stamp's record number is 0 because this text prints only the date's fields; the record
    // numbers are written by write_finding before this is called.
    Stamp s{0, i.year, i.month, i.day, i.day_of_year};
    fprintf(out, "impossible %s: %s; ", many ? "dates" : "date", date_problems(s).buf);
    // What the pass makes of it, by its own rule.
    if (pass_takes_date(s)) {
        fprintf(out, "the pass takes %s as day %d of %02d", many ? "them" : "it", s.day_of_year,
                s.year);
        return;
    }
    // Four outcomes are told apart from here. A day number outside 1-366 rules out a meeting with
    // a search, so it is tested first; only then does i.searched decide whether a search did meet
    // the date or merely could.
    fprintf(out, "%s no day as a source", many ? "they name" : "it names");
    if (s.day_of_year < 1 || s.day_of_year > 366)
        fputs(many ? ", and no search can meet them" : ", and no search can meet it", out);
    else if (i.searched > 0)
        fprintf(out, ", but %s as day %d of %02d, and the pass corrects %s as that day",
                many ? "searches meet them" : "a search meets it", s.day_of_year, s.year,
                many ? "them" : "it");
    else
        fprintf(out, ", and no search meets %s, though one could as day %d of %02d",
                many ? "them" : "it", s.day_of_year, s.year);
}

// "records A-B" or "record A" of a number that runs on with the records.
void write_records(FILE *out, const Finding &f, int64_t first, bool many) {
    // The second number is moved by the length of the finding's own run: for a finding on records
    // 100-104 and first 73, this writes "records 73-77". It holds only for numbers that rise by
    // one with each record.
    if (many)
        fprintf(out, "records %" PRId64 "-%" PRId64, first,
                first + static_cast<int64_t>(f.last.record - f.first.record));
    else
        fprintf(out, "record %" PRId64, first);
}

// "its carrier, DATE, " or "their carriers, DATE to DATE, ": the days of
// the carriers, which run on with the records.
void write_carrier_days(FILE *out, const Finding &f, Along day, bool many) {
    // The span is the number of steps from the first record to the last, one less than their
    // count: records 100-104 give 4, so carriers from serial day 7000 end at 7004.
    const int64_t span = static_cast<int64_t>(f.last.record - f.first.record);
    if (many)
        fprintf(out, "their carriers, %s to %s, ", ymd_of_serial(day.at(f.first)).text,
                ymd_of_serial(day.at(f.first) + span).text);
    else
        fprintf(out, "its carrier, %s, ", ymd_of_serial(day.at(f.first)).text);
}

void write_what(FILE *out, const Finding &f, const Uncorrected &u, bool many) {
    fputs("the pass leaves ", out);
    fputs(many ? "them" : "it", out);
    fputs(" uncorrected: ", out);
    // Worked out for the run's first record before the reason is known. For kCarrierMissing it
    // must not be printed, as find_uncorrected sets only the carrier's day there, not its record.
    const int64_t carrier = u.carrier.at(f.first);
    switch (u.reason) {
    case kCarrierMissing:
        write_carrier_days(out, f, u.carrier_day, many);
        fputs(many ? "are missing" : "is missing", out);
        break;
    // Both fields are set for this reason: carrier_day says which day was wanted, and carrier
    // which record stands in its place with an impossible date.
    case kCarrierImpossible:
        write_carrier_days(out, f, u.carrier_day, many);
        fputs("would be ", out);
        write_records(out, f, carrier, many);
        fputs(many ? ", whose dates are impossible" : ", whose date is impossible", out);
        break;
    // The two search reasons share their opening words and part at the test below. search_start is
    // filled in only for kSearchStartsPast, so the other wording leaves it out.
    case kSearchStartsPast:
    case kSearchStopsBefore:
        fputs(many ? "their carriers, " : "its carrier, ", out);
        write_records(out, f, carrier, many);
        fprintf(out, ", %s, but %s", many ? "name them" : "names it",
                many ? "their searches" : "its search");
        if (u.reason == kSearchStartsPast)
            fprintf(out, " %s past %s, at record %" PRId64, many ? "start" : "starts",
                    many ? "them" : "it", u.search_start);
        else
            fprintf(out, " %s before %s", many ? "stop" : "stops", many ? "them" : "it");
        break;
    // Here carrier is not the record that carries the corrected values: find_uncorrected puts in
    // it the copy of the same day that a search did meet, which is the one the pass corrects.
    case kSecondCopy:
        fprintf(out, "%s of %s the pass corrects in ", many ? "second copies" : "a second copy",
                many ? "days" : "a day");
        write_records(out, f, carrier, many);
        break;
    }
}

// The values that fail, and what they fail, in parentheses: for a run, a
// value that all its records share is named as for one record, else the
// range of them.
void write_verdict(FILE *out, const FailedSet &v) {
    fputs("(", out);
    // Equal ends mean one value, whether from a single record or from a run that shares it; only
    // then can it be named without a range.
    const bool one_value = v.lowest == v.highest;
    if (v.verdict == IndexVerdict::kp_off_scale && one_value)
        fprintf(out, "Kp %" PRId64 " is not on the Kp scale", v.lowest);
    else if (v.verdict == IndexVerdict::kp_off_scale)
        fprintf(out, "a Kp of each, from %" PRId64 " to %" PRId64 ", is not on the Kp scale",
                v.lowest, v.highest);
    else {
        if (one_value)
            fprintf(out, "Ap %" PRId64, v.lowest);
        else
            fprintf(out, "the Ap of each, from %" PRId64 " to %" PRId64 ",", v.lowest, v.highest);
        // The mean is of eight values, so a sum of 100 is printed as 12.5; dividing as double
        // keeps the fraction. When the records of a run have different sums there is no one mean
        // to give, and the number is left out.
        fputs(" is more than 0.5 from ", out);
        if (!v.ap_sums_differ)
            fprintf(out, "%g, ", static_cast<double>(v.ap_sum) / 8);
        fputs("the mean of the ap its Kp stand for", out);
    }
    fputs(")", out);
}

void write_what(FILE *out, const Finding &f, const NotIndices &n, bool many) {
    fputs(many ? "their 27-day values are not indices " : "its 27-day values are not indices ",
          out);
    write_verdict(out, n.values);
    // The targets run on with the sources, so one record number is enough for write_records to
    // work out the range; their dates are kept apart as first_target and last_target.
    fputs("; the pass would copy them over ", out);
    write_records(out, f, n.target.at(f.first), many);
    if (many)
        fprintf(out, ", %s to %s", ymd(n.first_target).text, ymd(n.last_target).text);
    else
        fprintf(out, ", %s", ymd(n.first_target).text);
}

void write_what(FILE *out, const Finding &, const OwnNotIndices &o, bool many) {
    fputs(many ? "their own indices are not indices " : "its own indices are not indices ", out);
    write_verdict(out, o.values);
}

void write_what(FILE *out, const Finding &f, const SameDay &d, bool many) {
    // Several records may all repeat one earlier record. Records 11-13 that all hold the day of
    // record 10 must name record 10 alone, whereas records 20-22 that repeat 10-12 one by one need
    // the range written below.
    if (d.of_one_record) {
        fprintf(out, "the same day as record %" PRIu64, d.earlier);
        return;
    }
    fputs(many ? "the same days as " : "the same day as ", out);
    write_records(out, f, static_cast<int64_t>(d.earlier), many);
}

// The unnamed parameters keep the signature that write_finding calls for each kind of finding;
// this wording does not change with the number of records.
void write_what(FILE *out, const Finding &, const OutOfOrder &o, bool) {
    fprintf(out, "out of date order: after %s (record %" PRIu64 ")", ymd(o.after).text,
            o.after.record);
}

void write_what(FILE *out, const Finding &, const Trailing &t, bool) {
    fprintf(out, "last %" PRId64 " %s not a whole record; the pass leaves %s alone", t.bytes,
            t.bytes == 1 ? "byte is" : "bytes are", t.bytes == 1 ? "it" : "them");
}

// What the record's search does in the pass.
void write_what(FILE *out, const Finding &f, const MetAhead &m, bool) {
    // Counted in records, not days: a search for record 137 that meets record 140 is 3 ahead.
    const int64_t ahead = static_cast<int64_t>(m.met_record - f.first.record);
    fprintf(out,
            "in the pass: names %s and its search meets %s (record %" PRIu64 "), %" PRId64
            " %s ahead of it; the searches after it start there",
            named(m.named_year, m.named_day_of_year).text, ymd(m.met).text, m.met_record, ahead,
            plural(ahead, "record", "records"));
}

void write_what(FILE *out, const Finding &, const AfterJump &j, bool) {
    // Either part may be absent, so Text puts the comma in only when both are there. A single miss
    // is named by its earliest day alone; more give the range from earliest to latest.
    Text t;
    if (j.ahead > 0)
        t.item("%" PRId64 " more %s a record ahead of %s own", j.ahead,
               plural(j.ahead, "search meets", "searches meet"), plural(j.ahead, "its", "their"));
    if (j.misses == 1)
        t.item("1 search misses the day it names, %s", ymd_of_serial(j.earliest).text);
    else if (j.misses > 1)
        t.item("%" PRId64 " searches miss the day they name, %s to %s", j.misses,
               ymd_of_serial(j.earliest).text, ymd_of_serial(j.latest).text);
    fprintf(out, "in the pass: after it, %s", t.buf);
}

void write_what(FILE *out, const Finding &, const MetAgain &m, bool) {
    fprintf(out,
            "in the pass: its search meets %s (record %" PRIu64 ") as that of record %" PRIu64
            " did, with other corrected values: a second run may change it again",
            ymd(m.met).text, m.met_record, m.met_before_by);
}

void write_what(FILE *out, const Finding &, const Overrun &o, bool) {
    fprintf(out,
            "in the pass: the searches up to here have scanned %" PRIu64
            " times the file's length; check follows them no further",
            o.times);
}

void write_what(FILE *out, const Finding &, const Gap &g, bool) {
    // find_gaps places the finding on the record that follows the gap, hence "before it". The last
    // missing day is counted inclusively: 3 days from serial day 7000 end at 7002.
    if (g.days == 1)
        fprintf(out, "1 day missing before it, %s", ymd_of_serial(g.first_day).text);
    else
        fprintf(out, "%" PRId64 " days missing before it, %s to %s", g.days,
                ymd_of_serial(g.first_day).text, ymd_of_serial(g.first_day + g.days - 1).text);
}

void write_summary(const Analysis &c, FILE *out) {
    const Counts &n = c.n;
    fprintf(out, "%" PRIu64 " %s: ", c.records,
            plural(static_cast<long>(c.records), "record", "records"));
    // An empty file ends here, ahead of the "nothing found" test. One with trailing bytes but no
    // whole record goes on, so that the list can tell of both.
    if (c.records == 0 && n.trailing_bytes == 0) {
        fputs("the file holds no records\n", out);
        return;
    }
    if (!anything_found(c)) {
        fputs("nothing found\n", out);
        return;
    }
    // Zero counts add no item, so the summary names only what was found. The items follow one
    // fixed order, not that of the findings, and share the 512 bytes of Text.
    Text t;
    if (c.records == 0)
        t.item("the file holds no records");
    if (n.out_of_order > 0)
        t.item("%" PRId64 " out of date order", n.out_of_order);
    if (n.same_day > 0)
        t.item("%" PRId64 " %s an earlier record's day", n.same_day,
               plural(n.same_day, "repeats", "repeat"));
    if (n.impossible > 0)
        t.item("%" PRId64 " impossible %s", n.impossible, plural(n.impossible, "date", "dates"));
    // With one gap its own length is given; with more, gap_days is the total over them: gaps of 2
    // and 5 days read "2 gaps of 7 days in all".
    if (n.gaps == 1)
        t.item("1 gap of %" PRId64 " %s", n.gap_days, plural(n.gap_days, "day", "days"));
    else if (n.gaps > 1)
        t.item("%" PRId64 " gaps of %" PRId64 " days in all", n.gaps, n.gap_days);
    if (n.trailing_bytes > 0)
        t.item("a trailing piece of %" PRId64 " %s", n.trailing_bytes,
               plural(n.trailing_bytes, "byte", "bytes"));
    if (n.ahead > 0)
        t.item("%" PRId64 " %s a record ahead of %s own", n.ahead,
               plural(n.ahead, "search meets", "searches meet"), plural(n.ahead, "its", "their"));
    if (n.met_again > 0)
        t.item("%" PRId64 " %s the record met before with other corrected values", n.met_again,
               plural(n.met_again, "search meets", "searches meet"));
    if (n.misses > 0)
        t.item("%" PRId64 " %s a day the file holds", n.misses,
               plural(n.misses, "search misses", "searches miss"));
    const int64_t not_indices = not_indices_found(n);
    if (not_indices > 0)
        t.item("%" PRId64 " %s 27-day values that are not indices", not_indices,
               plural(not_indices, "carries", "carry"));
    const int64_t own = own_not_indices_found(n);
    if (own > 0)
        t.item("%" PRId64 " %s indices of %s own that are not indices", own,
               plural(own, "holds", "hold"), plural(own, "its", "their"));
    if (n.overrun > 0)
        t.item("searches that scan the file %" PRIu64 " times over by record %" PRIu64, n.overrun,
               n.overrun_at);
    fputs(t.buf, out);
    // An overrun takes the place of the uncorrected count, because check stopped following the
    // searches and could not tell which records they would have met.
    if (n.overrun > 0)
        fputs("; what the pass leaves uncorrected is not worked out", out);
    else if (n.uncorrected > 0)
        fprintf(out, "; the pass leaves %" PRId64 " %s uncorrected", n.uncorrected,
                plural(n.uncorrected, "record", "records"));
    fputc('\n', out);
}

} // namespace

void write_finding(FILE *out, const Finding &f) {
    const Stamp &s = f.first;
    // Both ends belong to the run, so a finding whose first and last record are the same counts 1
    // and is worded in the singular.
    const uint64_t count = f.last.record - f.first.record + 1;
    const bool many = count > 1;
    // The trailing piece is shorter than a record and so gets no date, only the offset where its
    // record would begin.
    if (f.kind == kTrailing)
        fprintf(out, "record %" PRIu64 " at offset %" PRIu64 ": ", s.record,
                s.record * kRecordSize);
    else if (many) {
        // Records all of one date give it once.
        Ymd from = ymd(s), to = ymd(f.last);
        // Compared as printed text, since the two stamps differ in record number even when their
        // date is the same. The offsets written next are where the first and last record begin,
        // not where the run ends.
        bool one_date = strcmp(from.text, to.text) == 0;
        fprintf(out,
                "records %" PRIu64 "-%" PRIu64 " at offsets %" PRIu64 "-%" PRIu64
                ", %s%s%s, %" PRIu64 " records: ",
                s.record, f.last.record, s.record * kRecordSize, f.last.record * kRecordSize,
                one_date ? "all " : "", from.text,
                one_date ? "" : (std::string(" to ") + to.text).c_str(), count);
    } else
        fprintf(out, "record %" PRIu64 " at offset %" PRIu64 ", %s day %d: ", s.record,
                s.record * kRecordSize, ymd(s).text, s.day_of_year);
    // The type held in f.what picks the write_what overload, so a new kind of finding needs its
    // own overload for this call to compile. Those overloads write no newline; the line is ended
    // here.
    std::visit([&](const auto &what) { write_what(out, f, what, many); }, f.what);
    fputc('\n', out);
}

void write_analysis(const Analysis &a, FILE *out) {
    // The scale has to be known before the first line is written, as it decides which findings are
    // shown. The kind is tested before std::get below, which would throw on a finding that holds
    // another type.
    const KpScale scale = file_scale(a.n);
    // On another scale, every set judged is indices there: the findings
    // that stand are the markers the pass would copy.
    for (const Finding &x : a.lines)
        if (scale == KpScale::tenths ||
            (x.kind != kOwnNotIndices &&
             (x.kind != kNotIndices || std::get<NotIndices>(x.what).markers)))
            write_finding(out, x);
    if (scale != KpScale::tenths)
        fprintf(out,
                "the 27-day values that the pass would copy and the records' own indices are Kp "
                "%s: all %" PRId64 " sets are indices on that scale, %" PRId64
                " of them not in tenths\n",
                kp_scale_name(scale), a.n.scales.sets(), a.n.scales.off_tenths());
    // The summary works from the counts and not from the lines written, so it comes last whichever
    // lines were held back.
    write_summary(a, out);
}

void write_not_a_database(FILE *err, const char *path, const FirstDates &first) {
    say(err, "%s: ", path);
    if (first.no_date()) {
        fputs("no record holds a date: ", err);
        if (first.zeros > 0)
            fprintf(err, "%" PRIu64 " %s of zero bytes", first.zeros,
                    plural(static_cast<int64_t>(first.zeros), "record", "records"));
        // The zero-byte count, if there is one, is already on the line without its newline. With 3
        // and 2 this completes "3 records of zero bytes and 2 of 0xFF bytes"; with no 0xFF records
        // the last branch only ends the line.
        if (first.zeros > 0 && first.ones > 0)
            fprintf(err, " and %" PRIu64 " of 0xFF bytes\n", first.ones);
        else if (first.ones > 0)
            fprintf(err, "%" PRIu64 " %s of 0xFF bytes\n", first.ones,
                    plural(static_cast<int64_t>(first.ones), "record", "records"));
        else
            fputc('\n', err);
        return;
    }
    // More than half of the records counted have impossible dates; records
    // that hold no date were passed over, and the line says so.
    const bool passed_over = first.zeros + first.ones > 0;
    const char *holding = passed_over ? " that hold a date" : "";
    // The word "first" goes in only when looked equals kFirstRecords; a smaller count is given as
    // that of the file's records, as in "3 of its 5 records".
    fputs("not a daily database: ", err);
    if (first.looked == 1)
        fprintf(err, "its one record%s has an impossible date\n",
                passed_over ? " that holds a date" : "");
    else
        fprintf(err, "%" PRIu64 " of its %s%" PRIu64 " records%s have impossible dates\n",
                first.impossible, first.looked == kFirstRecords ? "first " : "", first.looked,
                holding);
}

} // namespace checking
