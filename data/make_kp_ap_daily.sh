#!/bin/sh
# Makes kp_ap_daily.csv from CelesTrak's space-weather file
# (https://celestrak.org/SpaceData/SW-All.txt) as released on 2025-07-21:
#
#   sh data/make_kp_ap_daily.sh SW-All.txt > data/kp_ap_daily.csv
#
# It writes the header line, then for each day of the file's OBSERVED
# section up to the cut-off its date, its eight Kp in tenths and its daily
# Ap, each as the file gives it, and refuses a file of another release,
# whose days up to the cut-off need not be the same. The columns read are
# those of the file's own FORMAT line: year 1-4, month 5-7, day 8-10, the
# eight Kp in 19-42 (three each) and, after their sum and the eight ap, the
# daily Ap in 79-82.
set -eu

release='UPDATED 2025 Jul 21'
cutoff=2025-06-30

if [ $# -ne 1 ]; then
    echo "usage: sh make_kp_ap_daily.sh SW-All.txt > kp_ap_daily.csv" >&2
    exit 2
fi
if ! grep -q "^$release " "$1"; then
    echo "make_kp_ap_daily.sh: $1: not the release of 2025-07-21 ('$release')" >&2
    exit 1
fi

awk -v cutoff="$cutoff" '
    function field(first, width) { return substr($0, first, width) + 0 }
    /^END OBSERVED/ { observed = 0 }
    observed {
        date = sprintf("%04d-%02d-%02d", field(1, 4), field(5, 3), field(8, 3))
        if (date > cutoff)
            exit
        line = date
        for (i = 0; i < 8; ++i)
            line = line "," field(19 + 3 * i, 3)
        print line "," field(79, 4)
        last = date
    }
    /^BEGIN OBSERVED/ { observed = 1; print "date,kp1,kp2,kp3,kp4,kp5,kp6,kp7,kp8,ap" }
    END {
        if (last != cutoff) {
            print "make_kp_ap_daily.sh: the OBSERVED section does not reach " cutoff > "/dev/stderr"
            exit 1
        }
    }
' "$1"
