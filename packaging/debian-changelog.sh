#!/usr/bin/env bash
# Writes NEWS.md as a Debian changelog, the form that the changelog.gz of a native package takes:
# an entry for each "## VERSION (DATE)" section, DATE as date(1) reads it, and each "- " item
# of it as a "  * " item.
# Usage: debian-changelog.sh NEWS.md MAINTAINER >changelog
set -euo pipefail
news=$1
maintainer=$2

date=
# trailer: ends the open entry, if any, with its maintainer and date.
trailer() {
  if [ -n "$date" ]; then printf '\n -- %s  %s\n' "$maintainer" "$(date -u -R -d "$date")"; fi
}

while IFS= read -r line; do
  case $line in
    '## '*)
      if [ -n "$date" ]; then trailer; echo; fi
      heading=${line#'## '}
      version=${heading%% *}
      date=${heading##*(}
      date=${date%)}
      printf 'classquery (%s) unstable; urgency=medium\n\n' "$version"
      ;;
    '- '*) [ -z "$date" ] || printf '  * %s\n' "${line#'- '}" ;;
    '  '*) [ -z "$date" ] || printf '    %s\n' "${line#'  '}" ;;
    '') ;;
    *) [ -z "$date" ] || printf '  %s\n' "$line" ;;
  esac
done <"$news"
trailer
