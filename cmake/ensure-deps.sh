#!/usr/bin/env bash
# Installs the Debian packages listed in cmake/packages.txt that are not yet
# installed. A machine that has them all pays one dpkg-query and nothing else.
# A line may name an option after the package ("clang fuzz"): such packages
# are installed only when the option is given (./cmake/ensure-deps.sh fuzz).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
options=" $* "
missing=()
while read -r pkg option _; do
  [[ -z "$pkg" || "$pkg" == \#* ]] && continue
  [[ -n "$option" && "$options" != *" $option "* ]] && continue
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$pkg")
done < "$here/packages.txt"
((${#missing[@]} == 0)) && exit 0
echo "Installing: ${missing[*]}"
sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then
  command -v sudo >/dev/null || { echo "Need root or sudo to install: ${missing[*]}" >&2; exit 1; }
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
