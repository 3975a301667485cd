#!/usr/bin/env bash
# Fails when the program renames, links or removes a file anywhere but through its two doors:
# PublishFile (platform/publish.cpp), which puts a new name on the disk before anyone is told,
# and RemoveMade (platform/madeitems.cpp), which removes only what the program can prove it
# made. A new path that goes around them is listed with its line and fails the build.
# Test programs, benchmarks, fuzzers and the stand-ins for outside programs are not the program.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
# The sources of the tree as it is, new files included (a copy without git: every file).
list_sources() {
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -z --cached --others --exclude-standard -- '*.cpp' '*.h'
  else
    find . -path ./build -prune -o \( -name '*.cpp' -o -name '*.h' \) -printf '%P\0'
  fi
}
list_sources | perl -0 -ne '
  BEGIN {
    $names = qr/\brename(?:at2?)?\s*\(|::link(?:at)?\s*\(|\bsymlink(?:at)?\s*\(|QFile::link\s*\(|\.link\s*\(/;
    $removals = qr/\bunlink(?:at)?\s*\(|\brmdir\s*\(|removeRecursively\s*\(|QFile::remove\s*\(|\bremove\s*\(\s*\)|\.rmdir\s*\(|QDir\([^)]*\)\.remove\s*\(|filesystem::remove(?:_all)?\s*\(|::remove\s*\(|::f?truncate\s*\(/;
    $bad = 0;
  }
  chomp; my $f = $_;
  next if $f =~ m{^(tests|bench|fuzz|standins|build[^/]*)/} || !-f $f;
  open(my $in, "<", $f) or next;
  local $/ = "\n";
  while (my $line = <$in>) {
    chomp $line;
    (my $code = $line) =~ s{//.*$}{};
    # The link + unlink of a move that must not replace completes a rename: the file stays.
    if ($f ne "platform/publish.cpp" && $code =~ $names) { print "$f:$.: $line    <- give names through PublishFile\n"; $bad = 1; }
    if ($f ne "platform/madeitems.cpp" && $f ne "platform/publish.cpp" && $code =~ $removals) { print "$f:$.: $line   <- remove through RemoveMade\n"; $bad = 1; }
  }
  close($in);
  END { exit $bad; }
'
