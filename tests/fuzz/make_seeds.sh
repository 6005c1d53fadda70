#!/bin/sh
# Makes the seed corpus of the fuzz target again with quellar-db from the
# bundled indices; every seed is a sample database, some with a trailing
# piece. Run from the top of the tree after a build:
#
#   sh tests/fuzz/make_seeds.sh build/quellar-db data/kp_ap_daily.csv tests/fuzz/corpus
set -eu
db=$1
csv=$2
out=$3
seed() {
  name=$1
  shift
  "$db" build --sample "$@" "$csv" "$out/$name"
}
piece() { printf 'tail-of-a-record' >>"$out/$1"; }

# Less than one block of the cache (126 records) each.
: >"$out/empty"
seed file-start-1957 --from 1957-10-01 --to 1957-11-10     # targets before the first record
seed trailing-piece --from 1990-01-01 --to 1990-01-30 && piece trailing-piece
seed cutover-1992 --from 1992-02-01 --to 1992-03-31        # 26 days back, then 27
seed century-1999-2000 --from 1999-12-01 --to 2000-01-31   # year 00 follows 99
seed missing-dec31 --from 2003-12-01 --to 2004-01-31 --skip 12-31

# Four blocks and more, one more than the cache holds, so that blocks are
# evicted. A missing 31 December sends a search to the end of the file, and
# the next passes over the blocks that search read.
seed blocks-missing-dec31 --from 1989-12-01 --to 1991-06-30 --skip 12-31
# The record of 1989-12-31 stands out of order in the fifth block: the
# search for it starts in the first block and meets it there, while the walk
# holds the first block, whose source record a slot reused for the fifth
# would overwrite. A trailing piece ends the file.
seed blocks-late-target --from 1989-12-30 --to 1991-05-19 --skip 12-31
seed late-target --from 1989-12-31 --to 1989-12-31
seed after-late-target --from 1991-05-20 --to 1991-06-20
cat "$out/late-target" "$out/after-late-target" >>"$out/blocks-late-target"
rm "$out/late-target" "$out/after-late-target"
piece blocks-late-target

# Records that hold no date: a file of nothing else, of zero bytes and of
# 0xFF bytes, and a sound file behind a zeroed head longer than a block.
head -c 1036 /dev/zero >"$out/no-date"
head -c 518 /dev/zero | tr '\000' '\377' >>"$out/no-date"
seed zeroed-head --from 1990-01-01 --to 1990-05-31
dd if=/dev/zero of="$out/zeroed-head" bs=518 count=130 conv=notrunc 2>/dev/null
