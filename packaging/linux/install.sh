#!/bin/sh
# Installs the ZORV HOLD launcher for the current user, then starts it. The self-extracting
# installer runs this from the directory it unpacked. With --passive (the launcher's own update)
# it asks nothing and only reports its progress.
set -eu

NAME="ZORV HOLD"
APP=zorv-launcher
DESKTOP_FILE=mn.zorvhold.launcher.desktop
ICON_SIZES="16 24 32 48 64 256"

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
# makeself names the package's directory in ARCHIVE_DIR.
update_download=
if [ "$passive" = yes ]; then
  case "$(basename "${ARCHIVE_DIR:-.}")" in
    zorv-launcher-update-??????) update_download="$ARCHIVE_DIR/zorv-launcher-update.run" ;;
  esac
fi
remove_update_download() {
  [ -n "$update_download" ] || return 0
  rm -f "$update_download"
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

# Copies $1 beside its destination $2 and renames it over the old file: a running launcher
# keeps its old file, and a failure never leaves a half-written one.
place() {
  mkdir -p "$(dirname "$2")" && cp "$1" "$2.new.$$" && chmod "$3" "$2.new.$$" && mv -f "$2.new.$$" "$2"
}

if [ "$passive" = no ] && [ -t 0 ]; then
  printf 'Install %s %s into %s? [Y/n] ' "$NAME" "$version" "$HOME/.local"
  read -r answer || answer=n
  case "$answer" in
    "" | y | Y | yes) ;;
    *) say "nothing was installed"; exit 1 ;;
  esac
fi

say "installing version $version"
notify "Installing version $version…"

missing=$(ldd "./$APP" 2>/dev/null | grep "not found" || true)
[ -z "$missing" ] || fail "libraries missing on this system: $(echo "$missing" | awk '{print $1}' | tr '\n' ' ')"

say "copying the launcher to $lib_dir"
place "$APP" "$lib_dir/$APP" 755 || fail "cannot write $lib_dir"
mkdir -p "$bin_dir"
ln -sfn "$lib_dir/$APP" "$bin_dir/$APP" || fail "cannot write $bin_dir"

say "adding the menu entry and icons under $data_dir"
for size in $ICON_SIZES; do
  place "icons/$APP-$size.png" "$data_dir/icons/hicolor/${size}x$size/apps/$APP.png" 644 || fail "cannot write the icons"
done
# The menu entry starts the launcher by its full path where that path needs no quoting, so it
# works even when ~/.local/bin is not on the PATH.
exec_line="Exec=$APP"
case "$bin_dir" in
  *[!A-Za-z0-9/._-]*) ;;
  *) exec_line="Exec=$bin_dir/$APP" ;;
esac
sed "s|^Exec=$APP\$|$exec_line|" "$DESKTOP_FILE" > "$DESKTOP_FILE.installed"
place "$DESKTOP_FILE.installed" "$data_dir/applications/$DESKTOP_FILE" 644 || fail "cannot write the menu entry"

say "version $version installed; starting $NAME"
notify "Version $version installed"
cd "$HOME"
setsid -f "$lib_dir/$APP" </dev/null >/dev/null 2>&1
