#!/bin/sh
# Installs the ZORV HOLD launcher for the current user, then starts it. The self-extracting
# installer runs this from the directory it unpacked. With --passive (the launcher's own update)
# it asks nothing and only reports its progress.
set -eu

NAME="ZORV HOLD"
APP=zorv-launcher
DESKTOP_FILE=mn.zorvhold.launcher.desktop

passive=no
for arg in "$@"; do
  case "$arg" in
    --passive) passive=yes ;;
    *) echo "$NAME installer: unknown option $arg" >&2; exit 2 ;;
  esac
done

: "${HOME:?HOME is not set}"
version=$(cat VERSION)
lib_dir="$HOME/.local/lib/$APP"
bin_dir="$HOME/.local/bin"
data_dir="${XDG_DATA_HOME:-$HOME/.local/share}"

# The launcher's update downloads this package into a private directory of its own
# (zorv-launcher-update-XXXXXX) and hands it over; unpacked, the package is no longer needed.
# makeself names the package's directory in ARCHIVE_DIR. The directory also holds the lock
# that this installer holds while it runs (inherited from the launcher), which goes with it.
update_download=
if [ "$passive" = yes ]; then
  case "$(basename "${ARCHIVE_DIR:-.}")" in
    zorv-launcher-update-??????) update_download="$ARCHIVE_DIR/zorv-launcher-update.run" ;;
  esac
fi
remove_update_download() {
  [ -n "$update_download" ] || return 0
  rm -f "$update_download" "$(dirname "$update_download")/zorv-launcher-update.lock"
  rmdir "$(dirname "$update_download")" 2>/dev/null || true
}
trap remove_update_download EXIT

say() { echo "$NAME installer: $*"; }
notify() {
  if command -v notify-send >/dev/null 2>&1; then
    notify-send --app-name="$NAME" "$NAME" "$1" >/dev/null 2>&1 || true
  fi
}
fail() {
  echo "$NAME installer: $*" >&2
  notify "The update could not be installed: $*"
  exit 1
}

# Whether semantic version $1 comes before $2: pre-releases before their release, identifiers
# compared numerically or in ASCII order, build metadata ignored.
version_before() {
  LC_ALL=C awk -v a="$1" -v b="$2" '
    function number_order(x, y) {
      if (length(x) != length(y)) return length(x) < length(y) ? -1 : 1
      return x "" < y "" ? -1 : x "" > y ""
    }
    function identifier_order(x, y) {
      if (x ~ /^[0-9]+$/ && y ~ /^[0-9]+$/) return number_order(x, y)
      if (x ~ /^[0-9]+$/) return -1
      if (y ~ /^[0-9]+$/) return 1
      return x "" < y "" ? -1 : x "" > y ""
    }
    function version_order(a, b,   at, pre_a, pre_b, xa, xb, na, nb, i, c) {
      sub(/\+.*/, "", a); sub(/\+.*/, "", b)
      pre_a = ""; pre_b = ""
      if ((at = index(a, "-"))) { pre_a = substr(a, at + 1); a = substr(a, 1, at - 1) }
      if ((at = index(b, "-"))) { pre_b = substr(b, at + 1); b = substr(b, 1, at - 1) }
      split(a, xa, "."); split(b, xb, ".")
      for (i = 1; i <= 3; i++) if ((c = number_order(xa[i], xb[i]))) return c
      if (pre_a == "" || pre_b == "") return (pre_a == "") - (pre_b == "")
      na = split(pre_a, xa, "."); nb = split(pre_b, xb, ".")
      for (i = 1; i <= na && i <= nb; i++) if ((c = identifier_order(xa[i], xb[i]))) return c
      return na < nb ? -1 : na > nb
    }
    BEGIN { exit !(version_order(a, b) < 0) }'
}

# Copies $1 beside its destination $2 and renames it over the old file: a running launcher
# keeps its old file, and a failure never leaves a half-written one.
place() {
  mkdir -p "$(dirname "$2")" && cp "$1" "$2.new.$$" && chmod "$3" "$2.new.$$" && mv -f "$2.new.$$" "$2"
}

unattended=yes
[ "$passive" = no ] && [ -t 0 ] && unattended=no

# Unattended, an older version never replaces a newer one: an update offered under a false
# version would otherwise turn the launcher back.
installed=$(cat "$lib_dir/VERSION" 2>/dev/null || true)
older=no
[ -n "$installed" ] && version_before "$version" "$installed" && older=yes
if [ "$older" = yes ] && [ "$unattended" = yes ]; then
  fail "version $installed is installed; the older $version does not replace it"
fi

if [ "$unattended" = no ]; then
  if [ "$older" = yes ]; then
    printf 'Version %s is installed. Replace it with the older %s? [y/N] ' "$installed" "$version"
  else
    printf 'Install %s %s into %s? [Y/n] ' "$NAME" "$version" "$HOME/.local"
  fi
  read -r answer || answer=n
  case "$older:$answer" in
    no:"" | *:y | *:Y | *:yes) ;;
    *) say "nothing was installed"; exit 1 ;;
  esac
fi

say "installing version $version"
notify "Installing version $version…"

missing=$(ldd "./$APP" 2>/dev/null | grep "not found" || true)
[ -z "$missing" ] || fail "libraries missing on this system: $(echo "$missing" | awk '{print $1}' | tr '\n' ' ')"

say "copying the launcher to $lib_dir"
place "$APP" "$lib_dir/$APP" 755 || fail "cannot write $lib_dir"
place VERSION "$lib_dir/VERSION" 644 || fail "cannot write $lib_dir"
mkdir -p "$bin_dir"
ln -sfn "$lib_dir/$APP" "$bin_dir/$APP" || fail "cannot write $bin_dir"

say "adding the menu entry and icons under $data_dir"
# One icon per size, named zorv-launcher-SIZE.png.
for icon in "icons/$APP"-*.png; do
  size=${icon##*-}
  size=${size%.png}
  place "$icon" "$data_dir/icons/hicolor/${size}x$size/apps/$APP.png" 644 || fail "cannot write the icons"
done
# The menu entry starts the launcher by its full path where that path needs no quoting (it holds
# none of the characters a desktop entry reserves; letters beyond ASCII are fine), so it works
# even when ~/.local/bin is not on the PATH.
exec_line="Exec=$APP"
case "$bin_dir" in
  *[[:space:]\"\'\\\<\>~\|\&\;\$\*\?#\(\)\`%]*) ;;
  *) exec_line="Exec=$bin_dir/$APP" ;;
esac
sed "s|^Exec=$APP\$|$exec_line|" "$DESKTOP_FILE" > "$DESKTOP_FILE.installed"
place "$DESKTOP_FILE.installed" "$data_dir/applications/$DESKTOP_FILE" 644 || fail "cannot write the menu entry"

say "version $version installed; starting $NAME"
notify "Version $version installed"
cd "$HOME"
# Without the update's lock (descriptor 3), which is this installer's alone.
setsid -f "$lib_dir/$APP" </dev/null >/dev/null 2>&1 3>&-
