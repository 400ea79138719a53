#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Unpacks Debian packages of a foreign architecture into a folder, without
# installing them: headers and libraries for compiling against another ABI.
#
#   scripts/debroot.sh ARCH DEST [PACKAGE | --deps PACKAGE]...
#
# The packages land in DEST/root (as dpkg -x lays them out); absolute symlinks
# inside it are turned into links within DEST/root. A package named after
# --deps comes with its run-time dependencies of the same architecture, the C
# and C++ run-time libraries among them, so that programs run under qemu with
# the root's own dynamic linker and libraries, as on a panel.
#
# DEST/root/var/lib/dpkg is a dpkg database of the unpacked packages (their
# status, file lists with the paths inside DEST/root, shlibs and symbols
# files): with DPKG_ADMINDIR pointing there, dpkg-shlibdeps finds which
# package of this architecture holds a library of the root, and so computes
# the Depends of packages cross-built against it (cmake/Packaging.cmake).
#
# The architecture must be known to apt (scripts/deps.sh abi / arm does that).
# DEST/packages.txt records the versions unpacked; a second run with the same
# versions does nothing.
set -euo pipefail

log() { printf 'debroot: %s\n' "$*"; }

if [ $# -lt 3 ]; then
  echo "usage: $0 ARCH DEST [PACKAGE | --deps PACKAGE]..." >&2
  exit 2
fi
arch=$1
dest=$2
shift 2

if ! compgen -G "/var/lib/apt/lists/*_binary-${arch}_Packages*" >/dev/null; then
  log "apt has no package index for $arch; run scripts/deps.sh with the group that adds it" >&2
  exit 1
fi

# Not needed to compile and run a program.
skip_re='^(gcc-[0-9]+-base|shared-mime-info|debconf|tzdata)$'

alone=()
closure=()
while [ $# -gt 0 ]; do
  if [ "$1" = "--deps" ]; then
    [ $# -ge 2 ] || { echo "debroot: --deps needs a package" >&2; exit 2; }
    closure+=("$2:$arch")
    shift 2
  else
    alone+=("$1:$arch")
    shift
  fi
done

pkgs=("${alone[@]}")
if [ ${#closure[@]} -gt 0 ]; then
  mapfile -t -O ${#pkgs[@]} pkgs < <(
    apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts \
      --no-breaks --no-replaces --no-enhances "${closure[@]}" 2>/dev/null |
      grep -E "^[^ <].*:${arch}\$" | sed "s/:${arch}\$//" | grep -Ev "$skip_re" |
      sed "s/\$/:${arch}/")
fi
mapfile -t pkgs < <(printf '%s\n' "${pkgs[@]}" | sort -u)

# Versions apt would download now, so an unchanged tree is kept.
candidates() {
  apt-cache policy "${pkgs[@]}" |
    awk '/^[^ ]/ { name = $1; sub(/:$/, "", name) } /Candidate:/ { print name "=" $2 }' | sort
}
want=$(candidates)
for p in "${pkgs[@]}"; do
  version=$(awk -F= -v p="$p" '$1 == p { print $2 }' <<<"$want")
  if [ -z "$version" ] || [ "$version" = "(none)" ]; then
    log "no $arch package to download for ${p%:*}" >&2
    exit 1
  fi
done

mkdir -p "$dest"
dest=$(cd "$dest" && pwd)
if [ -f "$dest/packages.txt" ] && [ "$(cat "$dest/packages.txt")" = "$want" ] \
  && [ -f "$dest/root/var/lib/dpkg/status" ]; then
  log "$dest is up to date (${#pkgs[@]} packages)"
  exit 0
fi

log "downloading ${#pkgs[@]} $arch packages into $dest"
rm -rf "$dest/debs" "$dest/root" "$dest/packages.txt"
mkdir -p "$dest/debs" "$dest/root"
# Downloading as root into a folder the _apt user cannot write to needs the
# sandbox user set, or apt warns on every file.
download() {
  local -a names
  mapfile -t names <<<"$want"
  (cd "$dest/debs" && apt-get download -qq -o APT::Sandbox::User=root "${names[@]}")
}
if ! download; then
  # An old package index names versions the mirror no longer has.
  log "download failed; refreshing the package index and trying once more"
  apt-get -qq -o DPkg::Lock::Timeout=600 update
  want=$(candidates)
  rm -f "$dest"/debs/*.deb
  download
fi

for deb in "$dest"/debs/*.deb; do
  dpkg -x "$deb" "$dest/root"
done

# Absolute links point into the host's tree; point them into the root instead.
while IFS= read -r -d '' link; do
  target=$(readlink "$link")
  case "$target" in
    /*) ln -sfn "$dest/root$target" "$link" ;;
  esac
done < <(find "$dest/root" -type l -print0)

# The dpkg database of what was unpacked. A Multi-Arch: same package is
# known as name:arch, as dpkg names it.
admin="$dest/root/var/lib/dpkg"
mkdir -p "$admin/info" "$admin/updates" "$admin/triggers"
echo 1 >"$admin/info/format"   # the multiarch layout of info/ (name:arch.list)
: >"$admin/status"
: >"$admin/available"
control=$(mktemp -d)
for deb in "$dest"/debs/*.deb; do
  name=$(dpkg-deb -f "$deb" Package)
  key=$name
  if [ "$(dpkg-deb -f "$deb" Multi-Arch)" = same ]; then
    key="$name:$(dpkg-deb -f "$deb" Architecture)"
  fi
  dpkg-deb -f "$deb" | sed '/^Package:/a Status: install ok installed' >>"$admin/status"
  echo >>"$admin/status"
  dpkg-deb -c "$deb" | awk '{ print $6 }' | sed -e 's|^\./|/|' -e 's|/$||' -e '/^$/d' |
    sed "s|^|$dest/root|" >"$admin/info/$key.list"
  rm -rf "${control:?}"/*
  dpkg-deb -e "$deb" "$control"
  for f in shlibs symbols; do
    if [ -f "$control/$f" ]; then
      cp "$control/$f" "$admin/info/$key.$f"
    fi
  done
done
rm -rf "$control"

echo "$want" >"$dest/packages.txt"
log "unpacked into $dest/root"
