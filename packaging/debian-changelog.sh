#!/usr/bin/env bash
# Writes NEWS.md as a Debian changelog, the form that the changelog of the package takes: an
# entry for each "## VERSION (DATE)" section, DATE as date(1) reads it, and each "- " item of it
# as a "  * " item, signed by UPSTREAM. A site's rebuild gives a SITE file of three lines, its
# VERSION-REVISION, its maintainer and what the rebuild changes: an entry of its own then comes
# first, signed by the site's maintainer and dated SOURCE_DATE_EPOCH, else the time of the
# source's last commit, else now.
# Usage: debian-changelog.sh NEWS.md UPSTREAM [SITE] >changelog
set -euo pipefail
news=$1
upstream=$2
site=${3-}

if [ -s "$site" ]; then
  { IFS= read -r site_version; IFS= read -r site_maintainer; IFS= read -r site_change; } <"$site"
  epoch=${SOURCE_DATE_EPOCH-}
  if [ -z "$epoch" ]; then
    epoch=$(git -C "$(dirname "$news")" log -1 --format=%ct 2>/dev/null) || epoch=$(date +%s)
  fi
  printf 'classquery (%s) unstable; urgency=medium\n\n  * %s\n\n -- %s  %s\n\n' "$site_version" \
    "$site_change" "$site_maintainer" "$(date -u -R -d "@$epoch")"
fi

date=
# trailer: ends the open entry, if any, with upstream's name and the entry's date.
trailer() {
  if [ -n "$date" ]; then printf '\n -- %s  %s\n' "$upstream" "$(date -u -R -d "$date")"; fi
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
