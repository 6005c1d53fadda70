#!/bin/sh
# cmake --install into a scratch prefix, then a run of the installed binaries.
#   install_test.sh CMAKE BUILD_DIR CSV
set -eu
cmake=$1
build=$2
csv=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
"$cmake" --install "$build" --prefix "$scratch/prefix" >/dev/null
for f in bin/quellar bin/quellar-db share/man/man1/quellar.1 share/man/man1/quellar-db.1 \
         share/quellar/kp_ap_daily.csv share/quellar/README.md; do
  [ -f "$scratch/prefix/$f" ] || { echo "not installed: $f"; exit 1; }
done
# quellar needs nothing of the C++ runtime (see CMakeLists.txt); a link that
# starts to need it loads another library at every run.
if command -v readelf >/dev/null; then
  readelf -d "$scratch/prefix/bin/quellar" >"$scratch/dynamic"
else
  objdump -p "$scratch/prefix/bin/quellar" >"$scratch/dynamic"
fi
grep -q NEEDED "$scratch/dynamic" || { echo "no NEEDED entries read from quellar"; exit 1; }
if grep NEEDED "$scratch/dynamic" | grep -E 'lib(std)?c\+\+|libgcc_s'; then
  echo "installed quellar needs the C++ runtime"
  exit 1
fi

# The installed pages name the bundled indices where this prefix put them,
# and nowhere else, and stay clean for mandoc.
page=$scratch/prefix/share/man/man1/quellar-db.1
grep -qF "$scratch/prefix/share/quellar/kp_ap_daily.csv" "$page" ||
  { echo "quellar-db(1) does not name the installed indices"; exit 1; }
if grep -n '/usr/local' "$page"; then
  echo "quellar-db(1) names the default prefix, not the one installed to"
  exit 1
fi
if command -v mandoc >/dev/null; then
  mandoc -Tlint -Wwarning "$scratch/prefix/share/man/man1/quellar.1" "$page" ||
    { echo "the installed manual pages are not clean"; exit 1; }
fi

# The manual's examples as someone who installed the package runs them, with
# no checkout and as printed, but for /tmp/s moved into the scratch folder.
# The first example is the one that runs on the installed files alone.
sed -n '/^\.Sh EXAMPLES/,/^\.Sh SEE/p' "$page" |
  awk '/^\.Bd -literal/ { inside = 1; next } /^\.Ed/ { if (inside) exit } inside' |
  sed -e "s|/tmp/s|$scratch/s|g" >"$scratch/examples.sh"
[ -s "$scratch/examples.sh" ] || { echo "no examples in quellar-db(1)"; exit 1; }
(cd "$scratch" && PATH="$scratch/prefix/bin:$PATH" sh -e "$scratch/examples.sh") \
  >"$scratch/examples.out" 2>"$scratch/examples.err" ||
  { echo "the examples of quellar-db(1) failed:"; cat "$scratch/examples.err"; exit 1; }
[ "$(tail -n 1 "$scratch/examples.out")" = 8248 ] ||
  { echo "the examples of quellar-db(1) did not count 8248 changed records"; cat "$scratch/examples.out"; exit 1; }
mkdir "$scratch/db"
"$scratch/prefix/bin/quellar-db" build --sample --from 2000-01-01 --to 2000-12-31 "$csv" "$scratch/db/datasets.dat"
status=0
BCAST="$scratch/db" "$scratch/prefix/bin/quellar" >"$scratch/out" 2>"$scratch/err" || status=$?
[ "$status" -eq 0 ] || { echo "installed quellar exited $status"; cat "$scratch/err"; exit 1; }
grep -q ' Made [0-9]* changes to the database file\.$' "$scratch/out" || { echo "no report"; exit 1; }
BCAST="$scratch/db" "$scratch/prefix/bin/quellar" >"$scratch/out" 2>/dev/null
tail -c 37 "$scratch/out" | grep -q '^ No changes made - data is accurate\.$' || { echo "second run changed data"; exit 1; }
echo "install: ok"
