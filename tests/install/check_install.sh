#!/bin/sh
# The installed tree as a user meets it: `cmake --install` into a temporary DESTDIR, then
# every program run from there, from a directory that holds no alphabet, and the files a
# desktop, man and a software centre read checked with their own tools. Each run has a
# directory of its own, so runs of the three builds (and of one build twice) do not meet;
# the install_manifest.txt that cmake --install rewrites in the build is read by none.
# usage: check_install.sh CMAKE BUILD_DIR SOURCE_DIR VERSION DESKTOP_FILE_VALIDATE APPSTREAMCLI
set -eu
cmake=$1 build=$(cd "$2" && pwd) source=$(cd "$3" && pwd)
version=$4 desktop_validate=$5 appstreamcli=$6
programs="kavel kavel-modem kavel-decode kavel-encode"
icon_sizes="16 22 24 32 48 64 128 256"

root=$(mktemp -d "${TMPDIR:-/tmp}/kavel-install.XXXXXX")
trap 'rm -rf "$root"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

DESTDIR=$root/dest "$cmake" --install "$build" --prefix /usr >"$root/install.log" ||
  { cat "$root/install.log" >&2; exit 1; }
usr=$root/dest/usr

# Nowhere the programs could find an alphabet but their install prefix, and no settings.
mkdir "$root/elsewhere"
cd "$root/elsewhere"
export XDG_CONFIG_HOME="$root/no-settings" HOME="$root/no-home"

installed=$(cd "$usr/bin" && ls | tr '\n' ' ')
[ "$installed" = "kavel kavel-decode kavel-encode kavel-modem " ] ||
  fail "bin/ holds '$installed', not the four programs"
[ -e "$usr/bin/alphabet.dat" ] && fail "an alphabet beside the installed programs hides the share/kavel one"
cmp -s "$usr/share/kavel/alphabet.dat" "$source/data/alphabet.dat" ||
  fail "share/kavel/alphabet.dat is not data/alphabet.dat"

# The manual page's text with troff's escaped hyphens plain, for looking options up.
page_text() { gzip -dc "$1" | sed 's/\\-/-/g'; }

for program in $programs; do
  exe=$usr/bin/$program
  [ -x "$exe" ] || { fail "$program is not installed as a program"; continue; }
  answer=$("$exe" --version) || fail "$program --version failed"
  [ "$answer" = "$program $version" ] || fail "$program --version says '$answer', not '$program $version'"

  page=$usr/share/man/man1/$program.1.gz
  gzip -t "$page" 2>/dev/null || { fail "no compressed manual page for $program"; continue; }
  page_text "$page" | grep -q "^\.TH .* \"kavel $version\"" ||
    fail "$program(1) does not carry version $version"
  # Every option the program's help names is in its manual page.
  for option in $("$exe" --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
    page_text "$page" | grep -q -F -- "$option" || fail "$program(1) does not mention $option"
  done
done

# A recording made and read back by the installed tools: both load the alphabet, which
# only their prefix's share/kavel/ holds.
echo "cq cq de pa3xyz pa3xyz k" >"$root/message.txt"
"$usr/bin/kavel-encode" "$root/message.txt" "$root/message.wav" || fail "kavel-encode failed"
decoded=$("$usr/bin/kavel-decode" "$root/message.wav") || fail "kavel-decode failed"
case $decoded in
  *"cq cq de pa3xyz pa3xyz k"*) ;;
  *) fail "kavel-decode read '$decoded' from kavel-encode's recording" ;;
esac

desktop=$usr/share/applications/kavel.desktop
"$desktop_validate" "$desktop" || fail "desktop-file-validate refuses kavel.desktop"
exec_program=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
[ -x "$usr/bin/$exec_program" ] || fail "the desktop entry starts '$exec_program', which is not installed"
icon=$(sed -n 's/^Icon=//p' "$desktop")
hicolor=$usr/share/icons/hicolor
[ -s "$hicolor/scalable/apps/$icon.svg" ] || fail "no scalable icon $icon.svg"
for size in $icon_sizes; do
  png=$hicolor/${size}x$size/apps/$icon.png
  [ -s "$png" ] || { fail "no ${size}x$size icon"; continue; }
  # A PNG's width and height are the big-endian words at bytes 16 and 20.
  dims=$(od -An -tu1 -j16 -N8 "$png" | awk '{ print $1*16777216+$2*65536+$3*256+$4 "x" $5*16777216+$6*65536+$7*256+$8 }')
  [ "$dims" = "${size}x$size" ] || fail "the ${size}x$size icon is $dims"
done

# The project has no domain of its own to name its component by, so the id is plain
# kavel, as the desktop entry's name; everything else must validate.
metainfo=$usr/share/metainfo/kavel.metainfo.xml
"$appstreamcli" validate --no-net --override=cid-desktopapp-is-not-rdns=info "$metainfo" >"$root/appstream.log" ||
  { cat "$root/appstream.log" >&2; fail "appstreamcli refuses kavel.metainfo.xml"; }
grep -q "<release version=\"$version\"" "$metainfo" || fail "the metainfo's release is not $version"

# The bash completion offers every option the program takes, and file names after one
# that takes a file.
completion=$usr/share/bash-completion/completions/kavel
if [ -s "$completion" ]; then
  offered=$(bash -c '. "$1"; COMP_WORDS=(kavel --); COMP_CWORD=1; _kavel; printf "%s\n" "${COMPREPLY[@]}"' sh "$completion")
  for flag in $("$usr/bin/kavel" --complete-options | cut -d' ' -f1); do
    printf '%s\n' "$offered" | grep -qx -- "$flag" || fail "the bash completion does not offer $flag"
  done
  touch "$root/recording.wav"
  after_keys=$(cd "$root" && bash -c '. "$1"; COMP_WORDS=(kavel --keys rec); COMP_CWORD=2; _kavel; printf "%s\n" "${COMPREPLY[@]}"' sh "$completion")
  [ "$after_keys" = recording.wav ] || fail "the bash completion gives '$after_keys' after --keys rec"
else
  fail "no bash completion for kavel"
fi

for doc in README.md copyright changelog.gz; do
  [ -s "$usr/share/doc/kavel/$doc" ] || fail "share/doc/kavel/$doc is missing"
done
gzip -dc "$usr/share/doc/kavel/changelog.gz" | head -n 1 | grep -q "^kavel ($version)" ||
  fail "the changelog's newest entry is not $version"

if [ "$failures" -ne 0 ]; then
  echo "$failures fault(s) in the installed tree" >&2
  exit 1
fi
echo "installed tree: all checked"
